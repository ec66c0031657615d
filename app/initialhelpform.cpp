#include "app/initialhelpform.h"

#include "resources/pictures.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

TInitialHelpForm* InitialHelpForm = nullptr;

TInitialHelpForm* MakeInitialHelpForm()
{
    if (!InitialHelpForm)
        InitialHelpForm = new TInitialHelpForm;
    return InitialHelpForm;
}

void FreeInitialHelpForm()
{
    delete InitialHelpForm;
    InitialHelpForm = nullptr;
}

TInitialHelpForm::TInitialHelpForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Welcome to Skellidorn"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(434, 141);

    Image1 = new QLabel(this);
    Image1->setGeometry(10, 10, 32, 32);
    Image1->setPixmap(QPixmap::fromImage(ProgramIcon(32)));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(52, 10, 372, 64);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->viewport()->setCursor(Qt::ArrowCursor);
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    Memo1->setPalette(p);
    Memo1->setPlainText(QStringLiteral("Welcome to Skellidorn, the modular music studio.\n"
                                       "The help begins with a short walk through building your first patch. "
                                       "Would you like to read it now?"));
    Memo1->viewport()->installEventFilter(this);

    NoFutureCheckBox = new QCheckBox(QStringLiteral("Don't display this message in the future"), this);
    NoFutureCheckBox->setGeometry(52, 82, 372, 17);

    Button1 = new QPushButton(QStringLiteral("&Yes"), this);
    Button1->setGeometry(262, 108, 75, 23);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&No"), this);
    Button2->setGeometry(345, 108, 75, 23);
    connect(Button1, &QPushButton::clicked, this, [this] { done(ResultYes); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(ResultNo); });

    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TInitialHelpForm::Memo1MouseDown() { Button1->setFocus(Qt::OtherFocusReason); }

void TInitialHelpForm::reject() { done(ResultNo); }

bool TInitialHelpForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Memo1->viewport() && e->type() == QEvent::MouseButtonPress) {
        Memo1MouseDown();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
