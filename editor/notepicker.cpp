#include "editor/notepicker.h"

#include "controls/controlkit.h"
#include "controls/qjpianokeyboard.h"
#include "editor/screenplace.h"
#include "patch/pitch.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

TPianoNotes::TPianoNotes(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Select A Note..."));
    const QFont f = controlkit::FormFont();
    setFont(f);
    setFixedSize(383, 88);

    Keyboard = new QJPianoKeyboard(this);
    Keyboard->setGeometry(0, 0, 383, 65);
    Keyboard->SetInputMode(kbSingle);
    Keyboard->SetBottomKey(12);
    Keyboard->SetKeyRange(65);
    Keyboard->SetAutoSize(true);
    Keyboard->SetSelectedKey(12);
    Keyboard->OnChange = [this](QObject*) { ShowNoteName(); };
    Keyboard->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        // The key under selection when the button comes up counts, wherever the press began.
        done(Keyboard->SelectedKey());
    };

    Panel2 = new QLabel(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setGeometry(0, 67, 41, 21);

    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setFocusPolicy(Qt::NoFocus);
    Button1->setAutoDefault(false);
    Button1->setGeometry(43, 67, 340, 21);
    connect(Button1, &QPushButton::clicked, this, [this] { done(-1); });

    ShowNoteName();
}

void TPianoNotes::ShowNoteName() { Panel2->setText(QString::fromStdString(NoteName(Keyboard->SelectedKey()))); }

void TPianoNotes::Setup(int key, int bottomKey, int keyRange)
{
    Keyboard->SetBottomKey(bottomKey);
    Keyboard->SetKeyRange(keyRange);
    Keyboard->SetSelectedKey(key);
    Panel2->setText(QString::fromStdString(NoteName(key)));
    const int kw = Keyboard->width();
    // The Cancel button runs from beside the name to the window's right edge.
    setFixedSize(kw + 1, height());
    Button1->resize(kw - 42, Button1->height());
}

void TPianoNotes::CentreOn(QPoint p)
{
    Centre = p;
    Centred = true;
    // Until the desktop has framed the window its frame is not known, and the title bar it then adds
    // above the client would push the window's foot off the screen: the frames of the program's
    // framed windows stand in for it until then.
    QRect frame = frameGeometry();
    if (frame == geometry())
        frame = frame.marginsAdded(screenplace::FrameMarginsOfOtherWindows(this));
    const QPoint topLeft(p.x() - frame.width() / 2, p.y() - frame.height() / 2);
    const QPoint placed = screenplace::KeepOnScreen(topLeft, frame.size(), screenplace::ScreenAt(p));
    if (placed != pos())
        move(placed);
}

void TPianoNotes::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Answered = false;
    if (Centred)
        CentreOn(Centre);
}

void TPianoNotes::done(int r)
{
    // The first answer stands: hiding the window with it deactivates the window, on some platforms
    // while it still counts as visible, and that cancel must not replace the key just chosen.
    if (Answered)
        return;
    Answered = true;
    QDialog::done(r);
}

bool TPianoNotes::event(QEvent* e)
{
    // Switching to another window or program before choosing is a cancel.
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        done(-1);
    const bool result = QDialog::event(e);
    // Once framed, the window is placed again by its real frame, if that leaves the screen.
    if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && Centred && isVisible() && !Placing) {
        const QRect screen = screenplace::ScreenAt(Centre);
        if (!screen.isEmpty() && !screen.contains(frameGeometry())) {
            Placing = true;
            CentreOn(Centre);
            Placing = false;
        }
    }
    return result;
}

int PickNote(int x, int y, int key, int bottomKey, int keyRange)
{
    TPianoNotes picker(QApplication::activeWindow());
    picker.Setup(key, bottomKey, keyRange);
    picker.CentreOn(QPoint(x, y));
    const int result = picker.exec();
    return result >= 1 && result <= 127 ? result : -1;
}
