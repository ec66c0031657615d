// What the shell's dialogs share: their design font, their place in the middle of the screen, the
// read-only text in the button-face colour that explains or introduces, and the choice of a name to
// save under.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QPlainTextEdit;
class QWidget;

// The forms' font, which the dialogs are laid out for (controlkit::FormFont).
void UseDesignFont(QWidget* widget);
// Moves a top-level window to the middle of the primary screen's free area.
void CentreOnScreen(QWidget* window);
// Ends every modal dialog and message box that is up, as their Cancel or Escape does: the nested
// loops they run return. For a session's end, which waits for no answer.
void RejectModalDialogs();
// Borderless read-only text in the button-face colour with the arrow cursor; it takes the focus only
// when clicked, so the dialogs can hand it on.
QPlainTextEdit* MakeReadOnlyMemo(QWidget* parent, const QRect& geometry, const QString& text);
// The save dialog (EditorHost().SaveFileName) until the user settles on a name: `withExtension`
// gives the name to save under from the one chosen. The dialog asked before replacing the name
// typed; when the extension changes it, an existing file of the new name is asked about here, and
// "No" goes back to the dialog with that name, as the dialog's own question does. "" when the
// dialog was cancelled.
QString ChooseSaveName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                       const std::function<QString(const QString& chosen)>& withExtension);
