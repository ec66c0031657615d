#include "editor/dialogfocus.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

class TFirstFocus : public QObject
{
public:
    TFirstFocus(QWidget* dialog, std::function<QWidget*()> first) : QObject(dialog), Dialog(dialog), First(std::move(first))
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == Dialog && (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate)) {
            // A showing starts at the first control; an activation only gives it the focus when none
            // of the dialog's controls has it.
            QWidget* now = QApplication::focusWidget();
            if (e->type() == QEvent::Show || now == nullptr || !Dialog->isAncestorOf(now))
                if (QWidget* w = First(); w != nullptr && w->isEnabled()) {
                    // Shown at once, as a Tab would show it: the style draws the focus only in a
                    // window whose focus the keyboard moved.
                    Dialog->setAttribute(Qt::WA_KeyboardFocusChange);
                    w->setFocus(Qt::TabFocusReason);
                    w->update();
                }
        }
        return false;
    }

private:
    QWidget* Dialog;
    std::function<QWidget*()> First;
};

} // namespace

void KeepFirstFocus(QWidget* dialog, std::function<QWidget*()> first) { new TFirstFocus(dialog, std::move(first)); }
