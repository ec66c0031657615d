/*
 * Builds and runs the export-as-wave dialog, one instance shared through a global pointer. The
 * mode buttons switch the two edits between bars and seconds, converting the values they hold.
 * Export checks the length, asks for a file over the dialog and checks the free space before it
 * closes the dialog. It then renders with the progress window up, reporting each block through
 * TFormProgress. Each showing re-checks whether the sound-in file can be exported.
 */
#include "app/exportwaveform.h"

#include "app/dialogparts.h"
#include "app/mainform.h"
#include "app/progressform.h"
#include "app/waveexport.h"
#include "audio/engine.h"
#include "controls/QJNumberEdit.h"
#include "editor/dialogfocus.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <iterator>

TExportAsWaveForm* ExportAsWaveForm = nullptr;

// Creates the dialog on the first call only; later calls return it unchanged and ignore `engine`.
TExportAsWaveForm* MakeExportAsWaveForm(TAudioEngineModule* engine)
{
    if (!ExportAsWaveForm)
        ExportAsWaveForm = new TExportAsWaveForm(engine);
    return ExportAsWaveForm;
}

void FreeExportAsWaveForm()
{
    // Nulled after deletion so that a later Make builds a new dialog and the export hook does
    // nothing meanwhile.
    delete ExportAsWaveForm;
    ExportAsWaveForm = nullptr;
}

void ConnectExport(TMainForm& form)
{
    MakeExportAsWaveForm(form.Engine);
    MakeProgressForm(&form);
    // The hook runs the dialog modally and returns once it closes, by Cancel, by Help or by
    // Export's accept().
    form.Hooks.ShowExportDialog = [] {
        if (ExportAsWaveForm)
            ExportAsWaveForm->exec();
    };
    // Refreshes the menu and buttons, which depend on whether the export hook is set.
    form.UpdateCommandStates();
}

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int width = 60)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, width, 14);
    return l;
}

// The step is 1, and typing must stay within [min, max]; the value is set after the limits so it
// is checked against them.
QJNumberEdit* MakeEdit(QWidget* parent, double min, double max, double value, int x, int y)
{
    auto* e = new QJNumberEdit(parent);
    e->SetMin(min);
    e->SetMax(max);
    e->SetIncrement(1.0);
    e->SetAutoIncrement(false);
    e->SetKeptDecimals(3); // thousandths when they are converted between bars and seconds
    e->setGeometry(x, y, 73, QJNumberEdit::kHeight);
    e->SetValue(value);
    e->SetEditTabStop(true);
    return e;
}

// Runs the progress window over the render and lets the user interface through between blocks.
class TFormProgress : public TExportProgress
{
public:
    // Holds a reference: the progress form must outlive this object, which ExportButtonClick
    // ensures by keeping both within one call.
    explicit TFormProgress(TProgressForm& form) : Form(form) {}
    void Recording(const std::string& fileName) override
    {
        Form.Label1->setText(QStringLiteral("Exporting to:"));
        Form.Label2->setText(QString::fromStdString(fileName));
        QApplication::processEvents();
    }
    void Step(float increment) override
    {
        // Adds to the current position, so the increments of one render add up to its whole bar.
        Form.SetProgress(Form.Progress + increment);
        // Lets paints and the Cancel click through between blocks, so Cancelled() can see the flag
        // change.
        QApplication::processEvents();
    }
    bool Cancelled() override { return Form.Cancelled; }
    void Cancelling() override
    {
        Form.Label1->setText(QStringLiteral("Cancelling..."));
        Form.Label2->clear();
        // Fills the bar at once while the render winds down.
        Form.SetProgress(1.0f);
    }

private:
    TProgressForm& Form;
};

} // namespace

TExportAsWaveForm::TExportAsWaveForm(TAudioEngineModule* engine, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Engine(engine)
{
    setWindowTitle(QStringLiteral("Export as Wave File..."));
    UseDesignFont(this);
    setFixedSize(359, 175);

    Label5 = MakeLabel(this, QStringLiteral("Export:"), 12, 10);
    PatternRadioButton = new QRadioButton(QStringLiteral("&Clock Syncronised Pattern"), this);
    PatternRadioButton->setGeometry(24, 28, 220, 17);
    PatternRadioButton->setChecked(true);
    TimedSegmentRadioButton = new QRadioButton(QStringLiteral("&Timed Segment"), this);
    TimedSegmentRadioButton->setGeometry(24, 47, 220, 17);
    InputFileRadioButton = new QRadioButton(QStringLiteral("&Processed SoundIn File"), this);
    InputFileRadioButton->setGeometry(24, 66, 220, 17);
    SoundInDurationLabel = MakeLabel(this, QString(), 42, 85, 230);

    PreRollLabel = MakeLabel(this, QStringLiteral("Pre-roll:"), 24, 111);
    // Pre-roll from 0 to 1000, starting at 0; Record from 0.1 to 10000, starting at 1; both begin
    // in bars, as BarsMode does.
    PreRollNumberEdit = MakeEdit(this, 0.0, 1000.0, 0.0, 84, 107);
    RecordLabel = MakeLabel(this, QStringLiteral("Record:"), 24, 140);
    RecordNumberEdit = MakeEdit(this, 0.1, 10000.0, 1.0, 84, 136);
    // One column, as wide as the wider range's widest value needs.
    const int editWidth =
        std::max({73, PreRollNumberEdit->sizeHint().width(), RecordNumberEdit->sizeHint().width()});
    for (QJNumberEdit* e : {PreRollNumberEdit, RecordNumberEdit})
        e->resize(editWidth, QJNumberEdit::kHeight);
    // The unit captions stand 8 pixels right of the widened edits, so a wide font never covers
    // them.
    const int units = PreRollNumberEdit->geometry().right() + 8;
    PreRollUnitsLabel = MakeLabel(this, QStringLiteral("(bars)"), units, 111);
    RecordUnitsLabel = MakeLabel(this, QStringLiteral("(bars)"), units, 140);

    ExportButton = new QPushButton(QStringLiteral("Export"), this);
    ExportButton->setGeometry(272, 12, 75, 25);
    ExportButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(272, 43, 75, 25);
    HelpButton = new QPushButton(QStringLiteral("&Help"), this);
    HelpButton->setGeometry(272, 74, 75, 25);

    // All three modes go to the same handler, which reads which one is checked.
    for (QRadioButton* b : {PatternRadioButton, TimedSegmentRadioButton, InputFileRadioButton})
        connect(b, &QRadioButton::clicked, this, [this] { PatternRadioButtonClick(); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(HelpButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

    // Tab goes down the dialog, then along the buttons; the three modes are one stop, the arrows
    // choose among them.
    QWidget* order[] = {PatternRadioButton, TimedSegmentRadioButton, InputFileRadioButton, PreRollNumberEdit->Edit(),
                        RecordNumberEdit->Edit(),  ExportButton,           CancelButton,         HelpButton};
    // Pairs each entry with the next, giving seven links for the eight widgets.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // Each showing starts at the chosen mode.
    KeepFirstFocus(this, [this]() -> QWidget* {
        // An input-file choice that FormShow has disabled falls back to Pattern, as does Pattern
        // itself.
        for (QRadioButton* b : {TimedSegmentRadioButton, InputFileRadioButton})
            if (b->isChecked() && b->isEnabled())
                return b;
        return PatternRadioButton;
    });

    CentreOnScreen(this);
}

void TExportAsWaveForm::showEvent(QShowEvent* e)
{
    // The base runs first; FormShow then brings the mode and units up to date on every showing,
    // not only the first.
    QDialog::showEvent(e);
    FormShow();
}

void TExportAsWaveForm::FormShow()
{
    const SKSoundIn& in = *Engine->SoundIn;
    // The file mode needs an engine with sound-in, that module in the signal context's order, ADC
    // input off and a good file; otherwise its button is disabled and the duration caption
    // emptied.
    const bool usable = Engine->HasSoundIn() && Engine->GetSignalContext()->InOrder(&in) && !in.UseADC.Get() &&
                        in.FileIsGood.Get();
    InputFileRadioButton->setEnabled(usable);
    SoundInDurationLabel->setText(
        usable ? QString::asprintf("SoundIn file duration is %0.2f seconds", in.Duration.Get() / 1000.0) : QString());
    PatternRadioButtonClick();
}

void TExportAsWaveForm::PatternRadioButtonClick()
{
    // The conversion rate at the current tempo.
    const double s = Engine->GetSignalContext()->SamplesPerTick.load();
    double pre = PreRollNumberEdit->Value();
    double rec = RecordNumberEdit->Value();
    if (PatternRadioButton->isChecked()) {
        PreRollUnitsLabel->setText(QStringLiteral("(bars)"));
        RecordUnitsLabel->setText(QStringLiteral("(bars)"));
        SoundInDurationLabel->setVisible(false);
        // Converts only when the units change: clicking the mode that is already chosen, or moving
        // between the two seconds modes, leaves the values alone.
        if (!BarsMode) {
            SecondsToBars(pre, rec, s);
            PreRollNumberEdit->SetValue(pre);
            RecordNumberEdit->SetValue(rec);
        }
        BarsMode = true;
    } else {
        PreRollUnitsLabel->setText(QStringLiteral("(seconds)"));
        RecordUnitsLabel->setText(QStringLiteral("(seconds)"));
        SoundInDurationLabel->setVisible(true);
        if (BarsMode) {
            BarsToSeconds(pre, rec, s);
            PreRollNumberEdit->SetValue(pre);
            RecordNumberEdit->SetValue(rec);
        }
        BarsMode = false;
    }
}

void TExportAsWaveForm::CancelButtonClick() { reject(); }

void TExportAsWaveForm::ExportButtonClick()
{
    KVDynSigContext* c = Engine->GetSignalContext();
    // Turns the edits' values, in bars or seconds as BarsMode says, into frame counts at the
    // current tempo.
    const TExportLengths lengths =
        ExportLengths(BarsMode, PreRollNumberEdit->Value(), RecordNumberEdit->Value(), c->SamplesPerTick.load());
    // Refused before a file is chosen: the length alone decides it.
    if (lengths.Record > MaxWaveFileFrames) {
        EditorHost().MessageBox(this,
                                QStringLiteral("The export is longer than a wave file can hold (%1 seconds at "
                                               "most).\nReduce the export duration.")
                                    .arg(static_cast<qulonglong>(MaxWaveFileFrames / 44100)),
                                QStringLiteral("Export too long"), QMessageBox::Ok, QMessageBox::Critical);
        return;
    }

    // Over this dialog, which stays open: cancelling the choice comes back here.
    const QString start = QString::fromStdString(GetSoundOutFolder()) + QStringLiteral("/Untitled.wav");
    const auto withExtension = [](const QString& chosen) {
        return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".wav") : chosen;
    };
    const QString name = ChooseSaveName(this, QStringLiteral("Save Pattern as..."), start,
                                        QStringLiteral("Wave file (*.wav)"), withExtension);
    // An empty name means the user cancelled the choice, and the dialog stays open.
    if (name.isEmpty())
        return;
    FlushMouseUp();
    // The chosen folder is remembered even if the disk check below refuses the export.
    SetSoundOutFolder(name.toStdString());
    const std::string fileName = name.toStdString();

    const uint64_t free = GetDiskFreeBytes(fileName);
    // An all-ones free count skips the check; otherwise the need is four bytes per recorded frame
    // plus 2048. For example, 441000 frames need 1766048 bytes.
    if (free != ~uint64_t{0} && free < lengths.Record * 4 + 2048) {
        EditorHost().MessageBox(this,
                                QStringLiteral("There is not enough space on the specified drive to export\nthe "
                                               "file. Reduce the export duration or select another drive."),
                                QStringLiteral("Not enough disk space"), QMessageBox::Ok, QMessageBox::Critical);
        return;
    }

    // Closes the dialog before the render, so only the progress window stays up.
    accept();

    TProgressForm& progress = *MakeProgressForm();
    progress.setWindowTitle(QStringLiteral("Exporting Wave File..."));
    progress.Label1->setText(QStringLiteral("Pre-rolling..."));
    progress.Label2->clear();
    progress.Start();
    QApplication::processEvents();

    TFormProgress steps(progress);
    const TExportReport report = RenderWaveExport(*Engine, fileName, lengths.PreRoll, lengths.Record,
                                                  InputFileRadioButton->isChecked(), &steps);
    // Only a failed create or write is reported; a cancelled render or a finished one ends
    // silently.
    if (report.Outcome == TExportOutcome::CreateFailed || report.Outcome == TExportOutcome::WriteFailed)
        EditorHost().MessageBox(&progress, QStringLiteral("An error occurred while saving the file.\n"),
                                QStringLiteral("Skellidorn"), QMessageBox::Ok, QMessageBox::NoIcon);
    // Runs after any error box, so the progress window stays up while the box shows.
    progress.Finish();
}
