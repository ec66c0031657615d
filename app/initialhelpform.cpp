/*
 * Builds the welcome dialog as a single shared instance whose Yes, No and close give the
 * QMessageBox Yes and No codes. Clicks on the text are caught by an event filter and move the
 * focus to Yes instead.
 */
#include "app/initialhelpform.h"

#include "app/dialogparts.h"
#include "resources/pictures.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

TInitialHelpForm* InitialHelpForm = nullptr;

// Creates the dialog on the first call only; Free deletes it and nulls the pointer, so it can be
// made again.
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
    UseDesignFont(this);
    setFixedSize(434, 141);

    Image1 = new QLabel(this);
    Image1->setGeometry(10, 10, 32, 32);
    Image1->setPixmap(QPixmap::fromImage(ProgramIcon(32)));

    Memo1 = MakeReadOnlyMemo(this, QRect(52, 10, 372, 64),
                             QStringLiteral("Welcome to Skellidorn, the modular music studio.\n"
                                            "The help begins with a short walk through building your first "
                                            "patch. Would you like to read it now?"));
    // The filter watches the viewport because the memo's mouse presses arrive there rather than at
    // the memo itself.
    Memo1->viewport()->installEventFilter(this);

    NoFutureCheckBox = new QCheckBox(QStringLiteral("Don't display this message in the future"), this);
    NoFutureCheckBox->setGeometry(52, 82, 372, 17);

    Button1 = new QPushButton(QStringLiteral("&Yes"), this);
    Button1->setGeometry(262, 108, 75, 23);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&No"), this);
    Button2->setGeometry(345, 108, 75, 23);
    // The result codes reach the caller of exec().
    connect(Button1, &QPushButton::clicked, this, [this] { done(ResultYes); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(ResultNo); });

    CentreOnScreen(this);
}

void TInitialHelpForm::Memo1MouseDown() { Button1->setFocus(Qt::OtherFocusReason); }

// Escape and closing the window give No rather than the usual Rejected code.
void TInitialHelpForm::reject() { done(ResultNo); }

bool TInitialHelpForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Memo1->viewport() && e->type() == QEvent::MouseButtonPress) {
        Memo1MouseDown();
        // Consumed, so the text never takes the focus or a caret from the click.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
