/*
 * The SoundIn module's maker, contraption and editor. The maker checks for an engine and refuses a
 * second instance, empties the engine's stage's file and wraps that stage in a contraption, whose
 * destructor empties the file again and clears the presence flag. The form builds its controls,
 * registers itself as the engine's SoundInForm, and writes the stage's properties from its
 * handlers; UpdateControls reads them back into the controls. While a file plays, a one-second
 * timer moves the track bar from the stage's Location and stops itself once Active turns false.
 */
#include "modules/io/soundin.h"

#include "audio/engine.h"
#include "audio/soundin.h"
#include "controls/QJNumberEdit.h"
#include "controls/controlkit.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "modules/io/iocontrols.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTimer>

#include <exception>

namespace {

// Height fixed at 17; a width of 0 is for boxes that PlaceInRow sizes later from their size hint.
QCheckBox* CheckBox(QWidget* parent, const char* text, int left, int top, int width)
{
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    box->setGeometry(left, top, width, 17);
    return box;
}

} // namespace

// ---- maker and contraption

SoundInMaker::SoundInMaker() : TContraptionMaker("SoundIn", "Input / Output", 1000, true) {}

TSkellingContraption* SoundInMaker::CreateContraption(TEngineHost* engine, const char* name)
{
    // Null both for a host that is not an engine and for a second SoundIn (after the message);
    // either way no contraption is made.
    TAudioEngineModule* audio = EngineForTheOneInstance(engine, &TAudioEngineModule::HasSoundIn, "SoundIn");
    if (audio == nullptr)
        return nullptr;
    // With the file name emptied first, Reset leaves the new contraption's stage with no file open
    // and nothing playing.
    audio->SoundIn->InputFile.Set("");
    audio->SoundIn->Reset(); // no file: FileIsGood and Active false
    auto* contraption = new TEngineSoundIn(audio, this, name);
    // Set only once the contraption exists; the destructor clears it.
    audio->SoundInPresent.store(true);
    return contraption;
}

TEditorForm* SoundInMaker::CreateForm(TSkellingContraption* contraption) { return NewLoadedForm<TSoundInForm>(contraption); }

TEngineSoundIn::TEngineSoundIn(TAudioEngineModule* engine, TContraptionMaker* maker, const char* name)
    : TSkellingContraption(engine, maker, engine->SoundIn.get(), name, false), AudioEngine(engine)
{
}

TEngineSoundIn::~TEngineSoundIn()
{
    AudioEngine->SoundInPresent.store(false);
    AudioEngine->SoundIn->InputFile.Set("");
    AudioEngine->SoundIn->Reset(); // closes the file; playback stops
}

// ---- the editor

TSoundInForm::TSoundInForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption),
      SoundIn(contraption ? static_cast<SKSoundIn*>(contraption->Processor) : nullptr),
      AudioEngine(dynamic_cast<TAudioEngineModule*>(owner))
{
    // Size and places below are fixed pixels, except the bottom row, which flows from its
    // captions' widths.
    controlkit::LoadingScope loading(this);
    SetClientSize(342, 153);

    UseInputFileCheckBox = CheckBox(this, "Use Input File", 8, 22, 120);
    QObject::connect(UseInputFileCheckBox, &QCheckBox::clicked, this, [this] { UseInputFileCheckBoxClick(); });

    Label1 = CaptionLabel(this, "File:", 8, 47);
    FileNamePanel = FileNamePanelAt(this, 32, 44);
    OpenButton = new TTransportButton(this, 318, 44, 21, 20, "OPEN", QStringLiteral("Select Source File"));
    QObject::connect(OpenButton, &QToolButton::clicked, this, [this] { OpenButtonClick(); });

    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setGeometry(4, 68, 334, 22);
    // 0 .. 10000 is the scale TrackBarPosition and TrackBar1Change both use; a page step of 1000
    // moves a tenth of the file.
    TrackBar1->setRange(0, 10000);
    TrackBar1->setPageStep(1000);
    TicksAtBothEnds(TrackBar1);
    // Drags, clicks on the groove and keys; the timer's own setValue raises nothing here.
    QObject::connect(TrackBar1, &QSlider::actionTriggered, this,
                     [this](int) { TrackBar1Change(TrackBar1->sliderPosition()); });

    PlayStopButton = new TTransportButton(this, 8, 93, 21, 20, "PLAY");
    QObject::connect(PlayStopButton, &QToolButton::clicked, this, [this] { PlayStopButtonClick(); });
    DurationLabel = DurationLabelAt(this, 137, 96, 201);

    RewindCheckBox = CheckBox(this, "Auto Rewind", 8, 124, 0);
    QObject::connect(RewindCheckBox, &QCheckBox::clicked, this, [this] { RewindCheckBoxClick(); });
    // Left 0 here is a placeholder: PlaceInRow below puts these controls in the row.
    LoopCheckBox = CheckBox(this, "Loop", 0, 124, 0);
    QObject::connect(LoopCheckBox, &QCheckBox::clicked, this, [this] { LoopCheckBoxClick(); });
    Label4 = CaptionLabel(this, "Delay:", 0, 126);
    DelayNumberEdit = new QJNumberEdit(this);
    DelayNumberEdit->SetMin(0.0);
    DelayNumberEdit->SetMax(600.0);
    DelayNumberEdit->SetIncrement(1.0);
    DelayNumberEdit->SetKeptDecimals(3); // the stage's milliseconds
    DelayNumberEdit->SetEditTabStop(true);
    DelayNumberEdit->OnChange = [this](QObject*, double seconds) { DelayNumberEditChange(seconds); };
    DelayLabel = CaptionLabel(this, "(seconds)", 0, 126);
    // Row: Auto Rewind at x 8, then Loop 10 px on, "Delay:" 12 px on, the edit at least 61 wide,
    // then "(seconds)". Tops of 124, 126 and 122 line up controls of different heights.
    int x = PlaceInRow(RewindCheckBox, 8, 124, 17, 0, 10);
    x = PlaceInRow(LoopCheckBox, x, 124, 17, 0, 12);
    x = PlaceInRow(Label4, x, 126, Label4->height());
    x = PlaceInRow(DelayNumberEdit, x, 122, QJNumberEdit::kHeight, 61);
    PlaceInRow(DelayLabel, x, 126, DelayLabel->height());

    // One second between updates; started only when playback starts or is found running, and
    // stopped by Timer1Timer.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // Lets the engine reach this form; the destructor clears the slot only if it still points
    // here, so another form's registration is kept.
    if (AudioEngine != nullptr)
        AudioEngine->SoundInForm = this;
}

TSoundInForm::~TSoundInForm()
{
    if (AudioEngine != nullptr && AudioEngine->SoundInForm == this)
        AudioEngine->SoundInForm = nullptr;
}

void TSoundInForm::EnableFileControls()
{
    // Every file control, the play button included, follows the single check box.
    const bool on = UseInputFileCheckBox->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(FileNamePanel),
                       static_cast<QWidget*>(OpenButton), static_cast<QWidget*>(TrackBar1),
                       static_cast<QWidget*>(DurationLabel), static_cast<QWidget*>(RewindCheckBox),
                       static_cast<QWidget*>(LoopCheckBox), static_cast<QWidget*>(Label4),
                       static_cast<QWidget*>(DelayNumberEdit), static_cast<QWidget*>(DelayLabel),
                       static_cast<QWidget*>(PlayStopButton)})
        w->setEnabled(on);
}

// Callers check SoundIn for null first.
void TSoundInForm::ShowDuration() { DurationLabel->setText(DurationText(SoundIn->Duration.Get())); }

void TSoundInForm::UpdateControls()
{
    if (SoundIn != nullptr) {
        // UseADC true means live input, so file mode is its negation.
        const bool fileMode = !SoundIn->UseADC.Get();
        // A check box of the original class library raises its click on every change of state.
        if (UseInputFileCheckBox->isChecked() != fileMode) {
            UseInputFileCheckBox->setChecked(fileMode);
            UseInputFileCheckBoxClick();
        }
        // The stage holds the name in the file system's encoding; decodeName turns it back into
        // display text.
        FileNamePanel->setText(QFile::decodeName(SoundIn->InputFile.Get()));
        ShowDuration();
        RewindCheckBox->setChecked(SoundIn->AutoRewind.Get());
        LoopCheckBox->setChecked(SoundIn->Loop.Get());
        // The stage keeps milliseconds and the edit shows seconds: 1500 becomes 1.5.
        DelayNumberEdit->SetValue(SoundIn->LoopDelay.Get() / 1000.0);
        // A stage already playing gets the pause glyph and a running timer, so the track bar
        // follows it.
        if (SoundIn->Active.Get()) {
            PlayStopButton->SetGlyph("PAUSE");
            Timer1->start();
        } else {
            PlayStopButton->SetGlyph("PLAY");
        }
        EnableFileControls();
        // UseADC is written back from the box, then the host's transport controls are refreshed if
        // it supplies that callback.
        SoundIn->UseADC.Set(!UseInputFileCheckBox->isChecked());
        if (EditorHost().UpdateTransportControls)
            EditorHost().UpdateTransportControls();
    }
    TContraptionForm::UpdateControls();
}

void TSoundInForm::UseInputFileCheckBoxClick()
{
    if (SoundIn == nullptr)
        return;
    // Checked: live input is stopped for the file. Unchecked: a playing file is paused, so it does
    // not keep running under the live input.
    if (UseInputFileCheckBox->isChecked()) {
        if (AudioEngine != nullptr) {
            // The file replaces live input. A device that fails to stop is told of; the stream is
            // down all the same, and the change of mode goes on.
            try {
                AudioEngine->StopInput();
            } catch (const std::exception& e) {
                ShowMessage(this, QString::fromUtf8(e.what()), QStringLiteral("Skellidorn"), QMessageBox::Critical);
            }
        }
    } else if (SoundIn->Active.Get()) {
        SoundIn->Active.Set(false);
        PlayStopButton->SetGlyph("PLAY");
    }
    EnableFileControls();
    SoundIn->UseADC.Set(!UseInputFileCheckBox->isChecked());
    if (EditorHost().UpdateTransportControls)
        EditorHost().UpdateTransportControls();
}

void TSoundInForm::OpenButtonClick()
{
    if (SoundIn == nullptr)
        return;
    const QString current = QFile::decodeName(SoundIn->InputFile.Get());
    // The dialog starts at the current file, or in the remembered SoundIn folder when there is
    // none.
    const QString start = current.isEmpty() ? QString::fromStdString(GetSoundInFolder()) : current;
    const QString chosen = EditorHost().OpenFileName(this, QStringLiteral("Select a Soundfile..."), start,
                                                     QStringLiteral("Wave file (*.wav)"));
    if (chosen.isEmpty())
        return;
    FlushMouseUp();
    // Encoded for the file system and stored as the stage's name; its folder is remembered for the
    // next dialog.
    const std::string name = QFile::encodeName(chosen).toStdString();
    SetSoundInFolder(name);
    SoundIn->InputFile.Set(name);
    SoundIn->Reset(); // opens the file; playback stops
    // What the stage holds now: the file chosen, and its length when it plays it.
    ShowDuration();
    FileNamePanel->setText(chosen);
    // A good file enables Play; a refused one disables it, and the reason is shown unless
    // RefusalText gives an empty text.
    if (SoundIn->FileIsGood.Get()) {
        PlayStopButton->SetGlyph("PLAY");
        PlayStopButton->setEnabled(true);
        return;
    }
    PlayStopButton->setEnabled(false);
    if (const QString why = RefusalText(chosen, SoundIn->Refusal(), SoundIn->RefusedChannels()); !why.isEmpty())
        ShowMessage(this, why, QStringLiteral("Skellidorn"), QMessageBox::Warning);
}

QString TSoundInForm::RefusalText(const QString& file, TInputRefusal why, int channels)
{
    // Shared opening of most refusals; Unreadable uses its own wording.
    const QString refused = QStringLiteral("The file \"%1\" cannot be played: ").arg(file);
    switch (why) {
    case TInputRefusal::None: return {};
    case TInputRefusal::Unreadable: return QStringLiteral("The file \"%1\" cannot be opened.").arg(file);
    case TInputRefusal::NotPcm16: return refused + QStringLiteral("it is not a 16-bit PCM wave file.");
    case TInputRefusal::Channels:
        return refused + QStringLiteral("it has %1 channels, and SoundIn plays mono and stereo files.").arg(channels);
    case TInputRefusal::NotWave: return refused + QStringLiteral("it is not a wave file, or it is damaged.");
    case TInputRefusal::Extensible:
        return refused + QStringLiteral("it has an extended (WAVE_FORMAT_EXTENSIBLE) header, which SoundIn does "
                                        "not read: it must be saved as a plain 16-bit PCM wave file.");
    }
    // Reached only for a value outside the enumeration's cases.
    return {};
}

void TSoundInForm::PlayStopButtonClick()
{
    if (SoundIn == nullptr)
        return;
    // Pausing needs only Active; starting also needs a file the stage accepted, else the click
    // does nothing.
    if (SoundIn->Active.Get()) {
        SoundIn->Active.Set(false);
        PlayStopButton->SetGlyph("PLAY");
    } else if (SoundIn->FileIsGood.Get()) {
        SoundIn->Active.Set(true); // the stage restarts at its next block
        PlayStopButton->SetGlyph("PAUSE");
        Timer1->start();
    }
}

void TSoundInForm::Timer1Timer()
{
    if (SoundIn == nullptr)
        return;
    // Not under the user's hand: a drag in progress keeps where the user holds it.
    if (!TrackBar1->isSliderDown())
        TrackBar1->setValue(TrackBarPosition(SoundIn->Location.Get(), SoundIn->Duration.Get()));
    // Reading Active after moving the bar gives the last position even on the tick that sees
    // playback end.
    if (!SoundIn->Active.Get()) { // a file without loop has ended
        PlayStopButton->SetGlyph("PLAY");
        Timer1->stop();
    }
}

void TSoundInForm::TrackBar1Change(int position)
{
    if (SoundIn == nullptr)
        return;
    // Zero duration (no usable file) seeks nothing. Otherwise the position scales linearly:
    // duration 60000 and position 2500 give 15000, a quarter of the way.
    const double duration = SoundIn->Duration.Get();
    if (duration != 0.0)
        SoundIn->Location.Set(duration * position / 10000.0); // the stage seeks at its next refill
}

void TSoundInForm::RewindCheckBoxClick()
{
    if (SoundIn != nullptr)
        SoundIn->AutoRewind.Set(RewindCheckBox->isChecked());
}

void TSoundInForm::LoopCheckBoxClick()
{
    if (SoundIn != nullptr)
        SoundIn->Loop.Set(LoopCheckBox->isChecked());
}

void TSoundInForm::DelayNumberEditChange(double seconds)
{
    // Seconds back to the stage's milliseconds: 0.25 becomes 250.
    if (SoundIn != nullptr)
        SoundIn->LoopDelay.Set(seconds * 1000.0);
}

void RegisterSoundInMaker()
{
    // A function-local static: the maker is built on the first call only and lives until the
    // program exits.
    static SoundInMaker maker;
}
