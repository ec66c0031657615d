#include "modules/generators/loopplayer.h"

#include "audio/wavefile.h"
#include "controls/QJNumberEdit.h"
#include "controls/controlkit.h"
#include "editor/soundfilechoice.h"
#include "editor/soundfilepaths.h"
#include "modules/generators/blockclock.h"
#include "patch/kvopt.h"
#include "patch/maker.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QToolButton>

#include <algorithm>
#include <cmath>

SKLoopPlayer::SKLoopPlayer(KVDynSigContext* context)
    : KVSignalProcessor(context, 0, 2), Samples(new int16_t[static_cast<size_t>(MaxFrames) * 2 + 2]())
{
    SetOutletSignal(0, &Left);
    SetOutletSignal(1, &Right);
    NameBuffer[0] = '\0';
    SoundFilePaths(); // the bases exist from here on, so a resolve never makes them on the audio thread
}

KVPropertyTable* SKLoopPlayer::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              {{"LoopFile", LoopFile},
                               {"BarCount", BarCount},
                               {"Stretch", Stretch},
                               {"Phase", Phase},
                               {"Mute", Mute}});
}

void SKLoopPlayer::Load()
{
    Loaded = false; // silent from here on unless the file loads
    bool named = false;
    {
        KVCStringProperty::Reading name(LoopFile);
        named = ResolveSoundFileInto(name.Text(), NameBuffer, sizeof NameBuffer) && NameBuffer[0] != '\0';
    }
    WaveFileInfo info;
    // Interleaved data of other than one or two channels cannot be played as either: refused.
    if (!named || !ReadWaveFileInfo(NameBuffer, info) || (info.Channels != 1 && info.Channels != 2) ||
        info.FrameCount == 0)
        return;
    SKWaveFrameReader reader(NameBuffer, info);
    if (!reader.IsOpen())
        return;
    const uint32_t frames = std::min(info.FrameCount, static_cast<uint32_t>(MaxFrames));
    // A data chunk that holds fewer samples than its header says plays zeros where they are missing.
    reader.Read(0, frames, Samples.get());
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(info.Channels);
    Samples[n] = Samples[0];
    Samples[n + 1] = Samples[1];
    Frames = static_cast<int32_t>(frames);
    Stereo = info.Channels == 2;
    Loaded = true;
}

void SKLoopPlayer::Process()
{
    if (LoopFile.TestAndClearChanged())
        Load();

    const TBlockClock clock = TBlockClock::Read(Context);
    const double spt = clock.SamplesPerTick;
    // A mute or unmute waits for the block that holds a bar line, and holds from its first sample.
    if (clock.FirstTickOffset < KVBlockSize && TickInCycle(clock.FirstTick, 96.0) == 0.0 && Mute.Changed()) {
        Mute.TestAndClearChanged();
        Playing = !Mute.Get();
    }
    if (!Loaded || !clock.Running || !Playing) {
        Left.Fill(0.0f);
        Right.Fill(0.0f);
        return;
    }

    const double cycle = 96.0 * std::max<int32_t>(BarCount.Get(), 1);
    const double length = spt * cycle; // the loop in samples
    double p = TickInCycle(clock.FirstTick, cycle) * spt - clock.FirstTickOffset + Phase.Get() * spt * 6.0;
    p = std::fmod(p, length);
    if (p < 0.0)
        p += length;
    if (!(p >= 0.0 && p < length)) // exactly the length after the addition, or no number at all
        p = 0.0;
    Render(p, length);
}

void SKLoopPlayer::Render(double loopPosition, double loopLength)
{
    Rate = Stretch.Get() ? Frames / loopLength : 1.0;
    ReadPosition = loopPosition * Rate;
    const int16_t* s = Samples.get();
    const double frames = Frames;
    double q = loopPosition; // in samples from the loop's start
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        // The loop wraps at the exact sample where it ends, inside the block as anywhere.
        if (q >= loopLength)
            q -= loopLength;
        const double rp = q * Rate;
        q += 1.0;
        if (!(rp < frames)) {
            // Past the file's end (a file shorter than an unstretched loop): silence until the wrap.
            Left[i] = 0.0f;
            Right[i] = 0.0f;
            continue;
        }
        int32_t l = KVTruncate(static_cast<float>(rp));
        const double f = rp - l;
        if (l >= Frames) // rounded up to the end: the guard samples make it read from the start
            l -= Frames;
        else if (l < 0)
            l += Frames;
        const size_t at = static_cast<size_t>(l);
        if (Stereo) {
            const double l0 = s[2 * at], l1 = s[2 * at + 2];
            const double r0 = s[2 * at + 1], r1 = s[2 * at + 3];
            Left[i] = static_cast<float>((l0 + (l1 - l0) * f) / 32768.0);
            Right[i] = static_cast<float>((r0 + (r1 - r0) * f) / 32768.0);
        } else {
            const double v0 = s[at], v1 = s[at + 1];
            const float v = static_cast<float>((v0 + (v1 - v0) * f) / 32768.0);
            Left[i] = v;
            Right[i] = v;
        }
    }
}

// ---- the editor ----

namespace {

QLabel* Caption(QWidget* parent, const QString& text, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(left, top, width, 20);
    return label;
}

QJNumberEdit* NumberEdit(QWidget* parent, int left, double min, double max)
{
    auto* edit = new QJNumberEdit(parent);
    edit->setGeometry(left, 47, 55, 21);
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetIncrement(1.0);
    edit->SetAutoIncrement(false);
    edit->SetIntegersOnly(true);
    edit->UpdateText(); // the text was made before the box took integers only
    return edit;
}

// An opening folder, 16 x 16: the folder's back, and its front flap tilted open.
QIcon OpenFolderGlyph()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor outline(0x80, 0x80, 0x00);
    p.setPen(outline);
    p.setBrush(QColor(0xff, 0xff, 0x80));
    p.drawPolygon(QPolygon({{1, 3}, {5, 3}, {6, 4}, {12, 4}, {12, 13}, {1, 13}}));
    p.setBrush(QColor(0xff, 0xd8, 0x40));
    p.drawPolygon(QPolygon({{1, 13}, {4, 7}, {15, 7}, {12, 13}}));
    return QIcon(pixmap);
}

} // namespace

TLoopPlayerForm::TLoopPlayerForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKLoopPlayer*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    setWindowTitle(QStringLiteral("LoopPlayer"));
    SetClientSize(342, 73);

    Caption(this, QStringLiteral("File:"), 0, 21, 23);
    FileNamePanel = new QLabel(this);
    FileNamePanel->setGeometry(25, 21, 286, 20);
    FileNamePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FileNamePanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    OpenButton = new QToolButton(this);
    OpenButton->setGeometry(315, 21, 21, 20);
    OpenButton->setAutoRaise(true);
    OpenButton->setIcon(OpenFolderGlyph());
    OpenButton->setIconSize(QSize(16, 16));
    connect(OpenButton, &QToolButton::clicked, this, [this] { OpenButtonClick(); });

    MuteCheckBox = new QCheckBox(QStringLiteral("Mute"), this);
    MuteCheckBox->move(5, 47);
    MuteCheckBox->adjustSize();
    connect(MuteCheckBox, &QCheckBox::clicked, this, [this](bool checked) { Processor->Mute.Set(checked); });

    Caption(this, QStringLiteral("Bars:"), 66, 47, 34);
    BarsNumberEdit = NumberEdit(this, 102, 1.0, 32.0);
    BarsNumberEdit->OnChange = [this](QObject*, double value) {
        Processor->BarCount.Set(static_cast<int32_t>(std::trunc(value)));
    };
    Caption(this, QStringLiteral("Phase:"), 166, 47, 42);
    PhaseNumberEdit = NumberEdit(this, 210, -512.0, 512.0);
    PhaseNumberEdit->OnChange = [this](QObject*, double value) {
        Processor->Phase.Set(static_cast<int32_t>(std::trunc(value)));
    };

    StretchCheckBox = new QCheckBox(QStringLiteral("Stretch"), this);
    StretchCheckBox->move(281, 47);
    StretchCheckBox->adjustSize();
    connect(StretchCheckBox, &QCheckBox::clicked, this, [this](bool checked) { Processor->Stretch.Set(checked); });
}

void TLoopPlayerForm::ShowFileName()
{
    const char* name = Processor->LoopFile.Get();
    FileNamePanel->setText(QFile::decodeName((std::string(name ? name : "") + MissingFileMark(name)).c_str()));
}

void TLoopPlayerForm::OpenButtonClick()
{
    const std::optional<std::string> chosen = ChooseSoundFile(this, Processor->LoopFile.Get());
    if (!chosen)
        return;
    Processor->LoopFile.Set(*chosen);
    ShowFileName();
}

void TLoopPlayerForm::UpdateControls()
{
    ShowFileName();
    StretchCheckBox->setChecked(Processor->Stretch.Get());
    BarsNumberEdit->SetValue(Processor->BarCount.Get());
    PhaseNumberEdit->SetValue(Processor->Phase.Get());
    MuteCheckBox->setChecked(Processor->Mute.Get());
    TContraptionForm::UpdateControls();
}

void RegisterLoopPlayerMaker()
{
    static TMakerTemplate<SKLoopPlayer, TLoopPlayerForm> maker("LoopPlayer", "Signal Generators", 1003, false);
}
