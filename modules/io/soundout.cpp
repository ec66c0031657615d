#include "modules/io/soundout.h"

#include "audio/engine.h"
#include "audio/soundout.h"
#include "controls/QJNumberEdit.h"
#include "controls/controlkit.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "modules/io/iocontrols.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QComboBox* DropDownList(QWidget* parent, int left, int top, int width, std::initializer_list<const char*> items)
{
    auto* box = new QComboBox(parent);
    box->setGeometry(left, top, width, 21);
    box->setEditable(false);
    for (const char* item : items)
        box->addItem(QString::fromLatin1(item));
    return box;
}

} // namespace

// ---- maker and contraption

SoundOutMaker::SoundOutMaker() : TContraptionMaker("SoundOut", "Input / Output", 1001, true) {}

TSkellingContraption* SoundOutMaker::CreateContraption(TEngineHost* engine, const char* name)
{
    TAudioEngineModule* audio = EngineForTheOneInstance(engine, &TAudioEngineModule::HasSoundOut, "SoundOut");
    if (audio == nullptr)
        return nullptr;
    audio->SoundOut->OutputFile.Set("");
    audio->SoundOut->Reset(); // closes any file the stage still held: TransportState -1
    auto* contraption = new TEngineSoundOut(audio, this, name);
    audio->SoundOutPresent.store(true);
    return contraption;
}

TEditorForm* SoundOutMaker::CreateForm(TSkellingContraption* contraption) { return NewLoadedForm<TSoundOutForm>(contraption); }

TEngineSoundOut::TEngineSoundOut(TAudioEngineModule* engine, TContraptionMaker* maker, const char* name)
    : TSkellingContraption(engine, maker, engine->SoundOut.get(), name, false), AudioEngine(engine)
{
}

TEngineSoundOut::~TEngineSoundOut()
{
    AudioEngine->SoundOutPresent.store(false);
    // Left running, a take would keep its last buffer in memory and its header stale until the file
    // is replaced or the program ends. The lock is not counted: releasing one the caller holds would
    // let the audio thread in before the caller's own change is done.
    const bool held = AudioEngine->OutStream.Locked();
    if (!held)
        AudioEngine->LockEngine();
    AudioEngine->SoundOut->EndTake();
    if (!held)
        AudioEngine->UnlockEngine();
}

// ---- the editor

TSoundOutForm::TSoundOutForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption),
      SoundOut(contraption ? static_cast<SKSoundOut*>(contraption->Processor) : nullptr)
{
    controlkit::LoadingScope loading(this);
    SetClientSize(342, 133);

    Label1 = CaptionLabel(this, "File:", 8, 23);
    FileNamePanel = FileNamePanelAt(this, 32, 20);
    OpenButton = new TTransportButton(this, 318, 20, 22, 20, "OPEN", QStringLiteral("Select Destination File"));
    QObject::connect(OpenButton, &QToolButton::clicked, this, [this] { OpenButtonClick(); });

    // A display of the position only: it takes no mouse and no keys.
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setGeometry(4, 43, 334, 20);
    TrackBar1->setRange(0, 10000);
    TicksAtBothEnds(TrackBar1);
    TrackBar1->setFocusPolicy(Qt::NoFocus);
    TrackBar1->setAttribute(Qt::WA_TransparentForMouseEvents);

    RecordStopButton = new TTransportButton(this, 8, 65, 21, 20, "RECORD");
    QObject::connect(RecordStopButton, &QToolButton::clicked, this, [this] { RecordStopButtonClick(); });
    PlayStopButton = new TTransportButton(this, 31, 65, 21, 20, "PLAY");
    QObject::connect(PlayStopButton, &QToolButton::clicked, this, [this] { PlayStopButtonClick(); });
    // A take or a playback changes no setting: the document stays as it was.
    PressMarksNothing(RecordStopButton);
    PressMarksNothing(PlayStopButton);
    DurationLabel = DurationLabelAt(this, 162, 68, 176);

    // The two modes one above the other, their lists in one column after the wider caption; the
    // timed punch's seconds beside the punch mode.
    Label2 = CaptionLabel(this, "Record mode:", 8, 91);
    Label3 = CaptionLabel(this, "Punch mode:", 8, 113);
    const int column = 8 + std::max(Label2->width(), Label3->width()) + 6;
    RecModeComboBox = DropDownList(this, column, 88, 0, {"Append", "Overwrite"});
    QObject::connect(RecModeComboBox, &QComboBox::activated, this, [this](int i) { RecModeComboBoxChange(i); });
    PunchModeComboBox = DropDownList(this, column, 110, 0, {"Manual", "SoundIn Sync", "Timed"});
    QObject::connect(PunchModeComboBox, &QComboBox::activated, this, [this](int i) { PunchModeComboBoxChange(i); });
    const int listWidth = std::max(RecModeComboBox->sizeHint().width(), PunchModeComboBox->sizeHint().width());
    RecModeComboBox->setGeometry(column, 88, listWidth, 21);
    PunchModeComboBox->setGeometry(column, 110, listWidth, 21);
    RecDurationNumberEdit = new QJNumberEdit(this);
    RecDurationNumberEdit->SetMin(0.1);
    RecDurationNumberEdit->SetMax(10000.0);
    RecDurationNumberEdit->SetIncrement(1.0);
    RecDurationNumberEdit->SetAutoIncrement(false);
    RecDurationNumberEdit->SetKeptDecimals(3); // the stage's milliseconds
    RecDurationNumberEdit->SetEditTabStop(true);
    RecDurationNumberEdit->SetValue(1.0);
    RecDurationNumberEdit->OnChange = [this](QObject*, double seconds) { RecDurationNumberEditChange(seconds); };
    SecsLabel = CaptionLabel(this, "(sec)", 0, 114);
    const int x = PlaceInRow(RecDurationNumberEdit, column + listWidth + 8, 110, QJNumberEdit::kHeight, 61);
    PlaceInRow(SecsLabel, x, 114, SecsLabel->height());

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TSoundOutForm::showEvent(QShowEvent* e)
{
    FormShow();
    TContraptionForm::showEvent(e);
}

void TSoundOutForm::FormShow()
{
    if (SoundOut == nullptr)
        return;
    RecModeComboBox->setCurrentIndex(SoundOut->FileMode.Get());
    PunchModeComboBox->setCurrentIndex(SoundOut->PunchMode.Get());
}

void TSoundOutForm::ShowPosition()
{
    TrackBar1->setValue(TrackBarPosition(SoundOut->FilePosition.Get(), SoundOut->FileLength.Get()));
}

void TSoundOutForm::EnableDurationBox()
{
    const bool on = SoundOut->PunchMode.Get() == 2 && PunchModeComboBox->isEnabledTo(this);
    RecDurationNumberEdit->setEnabled(on);
    SecsLabel->setEnabled(on);
}

void TSoundOutForm::UpdateControls()
{
    // A preset recalled while the transport is idle brings its file name: the stage opens that file
    // as choosing it would, so that the next take goes into the file the editor shows.
    if (SoundOut != nullptr && SoundOut->OutputFile.Changed() && !SoundOut->TransportBusy())
        SoundOut->Reset();
    if (SoundOut != nullptr) {
        FileNamePanel->setText(QFile::decodeName(SoundOut->OutputFile.Get()));
        DurationLabel->setText(DurationText(SoundOut->FileLength.Get()));
        PlayStopButton->SetGlyph("PLAY");
        RecordStopButton->SetGlyph("RECORD");
        ShowPosition();
        switch (SoundOut->TransportState.Get()) {
        case -1:
            PlayStopButton->setEnabled(false);
            RecordStopButton->setEnabled(false);
            RecModeComboBox->setEnabled(false);
            PunchModeComboBox->setEnabled(false);
            break;
        case 0:
            PlayStopButton->setEnabled(true);
            RecordStopButton->setEnabled(true);
            RecModeComboBox->setEnabled(true);
            PunchModeComboBox->setEnabled(true);
            break;
        case 1:
        case 2:
            RecordStopButton->SetGlyph("STOP");
            PlayStopButton->setEnabled(false);
            RecordStopButton->setEnabled(true);
            RecModeComboBox->setEnabled(false);
            PunchModeComboBox->setEnabled(true);
            Timer1->start();
            break;
        case 3:
            PlayStopButton->SetGlyph("STOP");
            PlayStopButton->setEnabled(true);
            RecordStopButton->setEnabled(false);
            RecModeComboBox->setEnabled(false);
            PunchModeComboBox->setEnabled(true);
            Timer1->start();
            break;
        default:
            break;
        }
        RecDurationNumberEdit->SetValue(SoundOut->RecordDuration.Get() / 1000.0);
        EnableDurationBox();
        RecModeComboBox->setCurrentIndex(SoundOut->FileMode.Get());
        PunchModeComboBox->setCurrentIndex(SoundOut->PunchMode.Get());
    }
    TContraptionForm::UpdateControls();
}

void TSoundOutForm::OpenButtonClick()
{
    if (SoundOut == nullptr)
        return;
    const QString current = QFile::decodeName(SoundOut->OutputFile.Get());
    const QString start =
        current.isEmpty() ? QString::fromStdString(GetSoundOutFolder()) + QStringLiteral("/Untitled.wav") : current;
    QString chosen = EditorHost().SaveFileNameUnasked(this, QStringLiteral("Save Soundfile as..."), start,
                                                      QStringLiteral("Wave file (*.wav)"));
    if (chosen.isEmpty())
        return;
    // The dialog's default extension: a name typed without one gets ".wav".
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".wav");
    // Appending to an existing file replaces nothing; only "Overwrite" will empty it.
    if (SoundOut->FileMode.Get() == 1 && !ConfirmReplace(this, chosen, QStringLiteral("Save Soundfile as...")))
        return;
    FlushMouseUp();
    const std::string name = QFile::encodeName(chosen).toStdString();
    SetSoundOutFolder(name);
    SoundOut->OutputFile.Set(name);
    SoundOut->Reset(); // opens the file, or creates it
    const bool usable = SoundOut->TransportState.Get() == 0;
    if (usable) {
        ShowPosition(); // the start of the new file
        DurationLabel->setText(DurationText(SoundOut->FileLength.Get()));
        FileNamePanel->setText(chosen);
        PlayStopButton->SetGlyph("PLAY");
        RecordStopButton->SetGlyph("RECORD");
    } else { // the stage refused the file, which it left as it was
        TrackBar1->setValue(0);
        DurationLabel->clear();
        FileNamePanel->clear();
    }
    PlayStopButton->setEnabled(usable);
    RecordStopButton->setEnabled(usable);
    RecModeComboBox->setEnabled(usable);
    PunchModeComboBox->setEnabled(usable);
    EnableDurationBox();
}

void TSoundOutForm::RecordStopButtonClick()
{
    if (SoundOut == nullptr)
        return;
    Engine->LockEngine();
    const int state = SoundOut->TransportState.Get();
    if (state == 1 || state == 2) {
        SoundOut->Action.Set(0); // the stage stops and flushes at its next block
    } else if (state != -1) {
        SoundOut->Action.Set(2);
        RecordArmed = SoundOut->PunchMode.Get() == 1;
        RecordStopButton->SetGlyph(RecordArmed ? "REC_PAUSED" : "STOP");
        PlayStopButton->setEnabled(false);
        RecModeComboBox->setEnabled(false);
        Timer1->start();
    }
    Engine->UnlockEngine();
}

void TSoundOutForm::PlayStopButtonClick()
{
    if (SoundOut == nullptr)
        return;
    Engine->LockEngine();
    const int state = SoundOut->TransportState.Get();
    if (state == 3) {
        SoundOut->Action.Set(0);
        PlayStopButton->SetGlyph("PLAY");
        RecordStopButton->setEnabled(true);
    } else if (state != -1) {
        SoundOut->Action.Set(1);
        PlayStopButton->SetGlyph("STOP");
        RecordStopButton->setEnabled(false);
        Timer1->start();
    }
    Engine->UnlockEngine();
}

void TSoundOutForm::Timer1Timer()
{
    if (SoundOut == nullptr)
        return;
    ShowPosition();
    DurationLabel->setText(DurationText(SoundOut->FileLength.Get())); // it grows while recording
    const int state = SoundOut->TransportState.Get();
    if (state == 1 && RecordArmed) { // the sound-in stage started and the recording began
        RecordArmed = false;
        RecordStopButton->SetGlyph("STOP");
    }
    if (state == 0) { // the stage stopped itself or was stopped
        // A command no block has taken (output is stopped) is withdrawn with the glyphs: left
        // pending, it would start a take or playback unseen once output runs, and an overwrite
        // would empty the file.
        Engine->LockEngine();
        if (SoundOut->TransportState.Get() == 0 && SoundOut->Action.Changed() && SoundOut->Action.Get() != 0) {
            SoundOut->Action.Store(0);
            SoundOut->Action.TestAndClearChanged();
        }
        Engine->UnlockEngine();
        PlayStopButton->SetGlyph("PLAY");
        RecordStopButton->SetGlyph("RECORD");
        PlayStopButton->setEnabled(true);
        RecordStopButton->setEnabled(true);
        RecModeComboBox->setEnabled(true);
        Timer1->stop();
    }
}

void TSoundOutForm::RecModeComboBoxChange(int index)
{
    if (SoundOut != nullptr)
        SoundOut->FileMode.Set(index);
}

void TSoundOutForm::PunchModeComboBoxChange(int index)
{
    if (SoundOut == nullptr)
        return;
    SoundOut->PunchMode.Set(index);
    EnableDurationBox();
}

void TSoundOutForm::RecDurationNumberEditChange(double seconds)
{
    if (SoundOut != nullptr)
        SoundOut->RecordDuration.Set(static_cast<int32_t>(std::trunc(seconds * 1000.0)));
}

void RegisterSoundOutMaker()
{
    static SoundOutMaker maker;
}
