/*
 * Helpers the dialogs call while they are being built, plus a loop around the save dialog and the
 * rejection of every open modal dialog.
 */
#include "app/dialogparts.h"

#include "controls/controlkit.h"
#include "editor/editorhost.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

void UseDesignFont(QWidget* widget) { widget->setFont(controlkit::FormFont()); }

void CentreOnScreen(QWidget* window)
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        window->move(s->availableGeometry().center() - window->rect().center());
}

QPlainTextEdit* MakeReadOnlyMemo(QWidget* parent, const QRect& geometry, const QString& text)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setGeometry(geometry);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setFocusPolicy(Qt::ClickFocus);
    memo->viewport()->setCursor(Qt::ArrowCursor);
    QPalette p = memo->palette();
    // The text area's background takes the button-face colour, so the memo looks like part of the
    // dialog.
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    memo->setPalette(p);
    memo->setPlainText(text);
    return memo;
}

QString ChooseSaveName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                       const std::function<QString(const QString& chosen)>& withExtension)
{
    QString from = start;
    for (;;) {
        const QString chosen = EditorHost().SaveFileName(parent, caption, from, filter);
        if (chosen.isEmpty())
            return {};
        const QString name = withExtension(chosen);
        // An unchanged name was already confirmed by the dialog. A changed one, such as "take"
        // becoming "take.wav", goes to ConfirmReplace, and a refusal reopens the dialog from that
        // name.
        if (name == chosen || ConfirmReplace(parent, name, caption))
            return name;
        from = name;
    }
}

void RejectModalDialogs()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}
