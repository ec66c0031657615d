// What the shell's dialogs share: their design font, their place in the middle of the screen, and
// the read-only text in the button-face colour that explains or introduces.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QString>

class QPlainTextEdit;
class QWidget;

// The forms' font, which the dialogs are laid out for (controlkit::FormFont).
void UseDesignFont(QWidget* widget);
// Moves a top-level window to the middle of the primary screen's free area.
void CentreOnScreen(QWidget* window);
// Borderless read-only text in the button-face colour with the arrow cursor; it takes the focus only
// when clicked, so the dialogs can hand it on.
QPlainTextEdit* MakeReadOnlyMemo(QWidget* parent, const QRect& geometry, const QString& text);
