/*
 * Makes the one about box on demand and lays it out at fixed pixel positions: the icon, a
 * read-only memo whose text gets the Qt version and, on its second line, the program's version,
 * and an OK button. The memo is watched so that focus it takes by a click moves on to OK, and
 * every way out ends the dialog as accepted.
 */
#include "app/aboutform.h"

#include "app/dialogparts.h"
#include "app/version.h"
#include "editor/dialogfocus.h"
#include "resources/pictures.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

TAboutForm* AboutForm = nullptr;

// Creates the box on the first call only; later calls return the same object until FreeAboutForm
// has deleted it.
TAboutForm* MakeAboutForm()
{
    if (!AboutForm)
        AboutForm = new TAboutForm;
    return AboutForm;
}

void FreeAboutForm()
{
    delete AboutForm;
    // Reset so that a later MakeAboutForm builds a new box instead of returning the deleted one.
    AboutForm = nullptr;
}

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("About Skellidorn"));
    UseDesignFont(this);
    // The children are placed to fit this size: OK spans x 215 to 328 and y 261 to 284, leaving 10
    // pixels on the right and 9 below.
    setFixedSize(338, 293);

    IconImage = new QLabel(this);
    IconImage->setGeometry(8, 9, 32, 32);
    IconImage->setPixmap(QPixmap::fromImage(ProgramIcon(32)));

    Memo1 = MakeReadOnlyMemo(this, QRect(50, 14, 275, 240),
                             QStringLiteral("Skellidorn\n"
                                            "\n"
                                            "\n"
                                            "A modular music studio. Build a patch of sound modules, wire them "
                                            "with cords, play it through the sound card, reshape it while it "
                                            "sounds, and record or export it as a wave file.\n"
                                            "\n"
                                            "Copyright \u00a9 Fallowmere.\n"
                                            "\n"
                                            "Sound devices through PortAudio; user interface on Qt %1.")
                                 .arg(QString::fromLatin1(qVersion())));
    // The second line gets the version once, here: showing the box again adds nothing.
    QTextCursor line(Memo1->document()->findBlockByNumber(1));
    line.movePosition(QTextCursor::EndOfBlock);
    line.insertText(QString::fromLatin1(SkellidornVersionText));
    // Lets eventFilter see the memo's FocusIn events.
    Memo1->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(215, 261, 113, 23);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    KeepFirstFocus(this, [this] { return static_cast<QWidget*>(Button1); });
    CentreOnScreen(this);
}

// QDialog's close handling goes through reject, so OK ends the box with the same Accepted result
// as the close box and Escape.
void TAboutForm::Button1Click() { close(); }

void TAboutForm::Memo1Enter() { Button1->setFocus(Qt::OtherFocusReason); }

void TAboutForm::reject()
{
    // The close box and Escape end the box as OK does.
    done(QDialog::Accepted);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Memo1 && e->type() == QEvent::FocusIn)
        Memo1Enter();
    // The event is passed on unchanged, so the memo still receives it.
    return QDialog::eventFilter(watched, e);
}
