#include "modules/generators/drums.h"

#include "audio/wavefile.h"
#include "controls/QJZRKnob.h"
#include "controls/controlkit.h"
#include "editor/soundfilechoice.h"
#include "editor/soundfilepaths.h"
#include "modules/generators/blockclock.h"
#include "patch/bounded.h"
#include "patch/kvopt.h"
#include "patch/maker.h"
#include "platform/desktop/syscolors.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A voice gain of Volume_n x "Volume" beyond this magnitude would overflow a float on its way to the
// output; such values (only from documents) are held here where they are used.
constexpr double MaxTriggerGain = 1e6;

// The order in which a step's first tick visits the voices: 1 before 0, so that with "Gate0And1"
// and both gated on one step, voice 0 is the one that sounds.
constexpr int TriggerOrder[SKDrums::VoiceCount] = {1, 0, 2, 3, 4};

bool StepSet(const KVIntProperty& gates, uint32_t step)
{
    return (static_cast<uint32_t>(gates.Get()) >> step & 1u) != 0;
}

} // namespace

std::string ShortFileCaption(const char* name)
{
    const size_t bytes = name ? std::strlen(name) : 0;
    if (bytes == 0)
        return "[ empty ]";
    // Characters, not bytes, as the caption shows them: a name is UTF-8, and a character begins at
    // every byte that does not continue one (a stray continuation byte stays with the one before).
    std::vector<size_t> starts;
    for (size_t i = 0; i < bytes; ++i)
        if (i == 0 || (static_cast<unsigned char>(name[i]) & 0xc0) != 0x80)
            starts.push_back(i);
    starts.push_back(bytes);
    const size_t length = starts.size() - 1;
    const size_t stem = std::max<size_t>(length > 4 ? length - 4 : 0, 1);
    if (stem > 16)
        return "..." + std::string(name + starts[stem - 16], starts[stem] - starts[stem - 16]);
    return std::string(name, starts[stem]);
}

SKDrums::SKDrums(KVDynSigContext* context) : KVSignalProcessor(context, 0, 1)
{
    SetOutletSignal(0, &Output);
    Tables.reserve(VoiceCount);
    for (int n = 0; n < VoiceCount; ++n) {
        Tables.emplace_back(TableLength);
        Voices[n].Table = &Tables[static_cast<size_t>(n)];
        Voices[n].End = TableLength;
    }
    NameBuffer[0] = '\0';
    SoundFilePaths(); // the bases exist from here on, so a resolve never makes them on the audio thread
    Reset();
}

std::vector<std::string> SKDrums::SoundFilePropertyNames() const
{
    std::vector<std::string> names;
    for (int n = 0; n < VoiceCount; ++n)
        names.push_back(KVFormatName("File_%d", n));
    return names;
}

KVPropertyTable* SKDrums::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, [this](KVPropertyList& list) {
        list.Add("Volume", Volume);
        list.Add("Mute", Mute);
        list.Add("Gate0And1", Gate0And1);
        for (int n = 0; n < VoiceCount; ++n)
            list.Add(KVFormatName("File_%d", n), File[n]);
        for (int n = 0; n < VoiceCount; ++n)
            list.Add(KVFormatName("Volume_%d", n), VoiceVolume[n]);
        for (int n = 0; n < VoiceCount; ++n)
            list.Add(KVFormatName("Gates_%d", n), Gates[n]);
        for (int n = 0; n < VoiceCount; ++n)
            list.Add(KVFormatName("Mutes_%d", n), Mutes[n]);
    });
}

void SKDrums::Reset()
{
    for (DrumVoice& v : Voices)
        v.Stop();
}

void SKDrums::LoadVoice(int n)
{
    bool named = false;
    {
        KVCStringProperty::Reading name(File[n]);
        named = ResolveSoundFileInto(name.Text(), NameBuffer, sizeof NameBuffer) && NameBuffer[0] != '\0';
    }
    // A file that cannot be read, or whose channels cannot be mixed down (other than one or two),
    // leaves the voice silent until a later load succeeds.
    uint32_t end = 0;
    WaveFileInfo info;
    if (named && ReadWaveFileInfo(NameBuffer, info) && (info.Channels == 1 || info.Channels == 2)) {
        FillTableFromWaveFile(Tables[static_cast<size_t>(n)], NameBuffer, info);
        end = std::min(info.FrameCount, TableLength);
    }
    DrumVoice& v = Voices[n];
    v.End = std::max(end, v.Start);
    v.Stop(); // a newly loaded voice waits for its next trigger
}

float SKDrums::TriggerGain(int n) const
{
    const double g = Bounded(VoiceVolume[n].Get() * Volume.Get(), -MaxTriggerGain, MaxTriggerGain, 0.0);
    return static_cast<float>(g * 0.75);
}

void SKDrums::Process()
{
    for (int n = 0; n < VoiceCount; ++n)
        if (File[n].TestAndClearChanged())
            LoadVoice(n);
    Output.Fill(0.0f);

    const TBlockClock clock = TBlockClock::Read(Context);
    if (!clock.Running)
        return; // silent, and ringing voices hold their places until the clock runs again

    double tick = clock.FirstTick;
    double x = clock.FirstTickOffset;
    uint32_t rendered = 0;
    while (x < KVBlockSize) {
        const uint32_t at = static_cast<uint32_t>(x);
        RenderVoices(rendered, at);
        rendered = at;
        HandleTick(static_cast<uint32_t>(TickInCycle(tick, CycleTicks)), clock.SamplesPerTick);
        tick += 1.0;
        x += clock.SamplesPerTick;
    }
    RenderVoices(rendered, KVBlockSize);
}

void SKDrums::HandleTick(uint32_t tickInCycle, double samplesPerTick)
{
    const uint32_t step = tickInCycle / 6;
    const uint32_t sub = tickInCycle % 6;
    if (step == 0 || step == 16) {
        if (Mute.TestAndClearChanged())
            MasterMuteLatch = Mute.Get();
        for (int n = 0; n < VoiceCount; ++n)
            MuteLatch[n] = Mutes[n].Get();
    }
    if (MasterMuteLatch)
        return;
    if (sub == 0) {
        for (int n : TriggerOrder) {
            if (!StepSet(Gates[n], step))
                continue;
            DrumVoice& v = Voices[n];
            if (MuteLatch[n]) {
                v.Stop(); // a muted voice's own step silences it
                continue;
            }
            v.Position = v.Start;
            Gain[n] = TriggerGain(n);
            FadeStep[n] = 0.0f;
            if (n < 2 && Gate0And1.Get())
                Voices[1 - n].Stop();
        }
    } else if (sub == 5) {
        // The tick before a retrigger: fade the voice, and under "Gate0And1" its partner, to 0 by then.
        const uint32_t next = (step + 1) % 32;
        const bool pair = Gate0And1.Get();
        for (int n = 0; n < VoiceCount; ++n) {
            if (!StepSet(Gates[n], next) || MuteLatch[n])
                continue;
            FadeStep[n] = static_cast<float>(Gain[n] / samplesPerTick);
            if (n < 2 && pair)
                FadeStep[1 - n] = static_cast<float>(Gain[1 - n] / samplesPerTick);
        }
    }
}

void SKDrums::RenderVoices(uint32_t from, uint32_t to)
{
    float* out = Output.Samples;
    for (int n = 0; n < VoiceCount; ++n) {
        DrumVoice& v = Voices[n];
        if (!v.Sounding())
            continue;
        const float* table = v.Table->Data;
        float gain = Gain[n];
        const float fade = FadeStep[n];
        for (uint32_t i = from; i < to; ++i) {
            float s = 0.0f;
            if (v.Position < v.End) {
                s = KVInterpLookup(table, static_cast<float>(v.Position));
                v.Position += v.Rate;
            }
            out[i] += s * gain;
            // The fade stops at 0 from either side, so a gain made negative by a negative volume
            // fades out too instead of being cut.
            if (fade > 0.0f)
                gain = std::max(gain - fade, 0.0f);
            else if (fade < 0.0f)
                gain = std::min(gain - fade, 0.0f);
        }
        Gain[n] = gain;
    }
}

// ---- the editor ----

namespace {

constexpr int PanelLeft = 3;
constexpr int PanelTop = 56;
constexpr int GridLeft = 151;
constexpr int GridTop = 14;
constexpr int RowTop = 16; // the first voice row in the panel; rows are 17 pixels apart
constexpr int RowPitch = TDrumsForm::CellHeight + 1;
constexpr int ColumnPitch = TDrumsForm::CellWidth + 1;

// The owner-drawn pattern grid; the form reads the masks for it and does the mouse's work.
class PatternGrid : public QWidget
{
public:
    PatternGrid(QWidget* parent, TDrumsForm* form) : QWidget(parent), Form(form) {}

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), SysColor(clWindow, this));
        const QColor lines = SysColor(clBtnShadow, this);
        const int right = TDrumsForm::GridFrame + TDrumsForm::GridColumns * ColumnPitch;
        const int bottom = TDrumsForm::GridFrame + TDrumsForm::GridRows * RowPitch;
        controlkit::PixelLine(p, 0, 0, right, 0, lines);
        controlkit::PixelLine(p, 0, 0, 0, bottom, lines);
        for (int row = 0; row < TDrumsForm::GridRows; ++row) {
            const uint32_t mask = static_cast<uint32_t>(Form->Processor->Gates[row].Get());
            for (int column = 0; column < TDrumsForm::GridColumns; ++column) {
                const QRect cell = TDrumsForm::CellRect(column, row);
                if (!cell.adjusted(0, 0, 1, 1).intersects(e->rect()))
                    continue;
                controlkit::PixelLine(p, cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1, lines);
                controlkit::PixelLine(p, cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1, lines);
                const bool set = (mask >> column & 1u) != 0;
                p.fillRect(cell.adjusted(1, 1, -1, -1), set ? QColor(0, 0, 0) : QColor(0xff, 0xff, 0xff));
            }
        }
    }

    // Any button toggles a cell.
    void mousePressEvent(QMouseEvent* e) override
    {
        Form->GridMouseDown(e->position().toPoint().x(), e->position().toPoint().y());
    }

private:
    TDrumsForm* Form;
};

QLabel* Caption(QWidget* parent, const QString& text, int left, int top, int width, Qt::Alignment align)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setGeometry(left, top, width, 14);
    return label;
}

QToolButton* ReframeButton(QWidget* parent, int left, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setGeometry(left, 35, 21, 16);
    button->setArrowType(arrow);
    return button;
}

} // namespace

TDrumsForm::TDrumsForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKDrums*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    setWindowTitle(QStringLiteral("Drums"));
    SetClientSize(542, 164);

    const auto knob = [this](int left, KVDoubleProperty& property) {
        auto* k = new QJZRKnob(this);
        k->setGeometry(left, 21, 32, 32);
        k->SetMin(0.0);
        k->SetMax(1.0);
        k->OnChange = [&property](QObject*, double value) { property.Set(value); };
        return k;
    };
    MasterVolumeKnob = knob(50, Processor->Volume);
    MasterVolumeKnob->SetFrequency(1.0);
    Caption(this, QStringLiteral("Volume:"), 5, 30, 44, Qt::AlignLeft);
    for (int n = 0; n < SKDrums::VoiceCount; ++n) {
        const int left = 105 + 55 * n;
        VolumeKnob[n] = knob(left, Processor->VoiceVolume[n]);
        // The voice's number at the knob's upper right, clear of its face and ticks: the header leaves
        // no room above a knob at the top of the form.
        Caption(this, QString::number(n + 1), left + 32, 18, 10, Qt::AlignLeft);
    }

    MuteCheckBox = new QCheckBox(QStringLiteral("Mute"), this);
    MuteCheckBox->move(5, 45);
    MuteCheckBox->adjustSize();
    connect(MuteCheckBox, &QCheckBox::clicked, this, [this](bool checked) { Processor->Mute.Set(checked); });

    Gate12Checkbox = new QCheckBox(QStringLiteral("Gate 1 && 2"), this);
    Gate12Checkbox->move(370, 35);
    Gate12Checkbox->adjustSize();
    connect(Gate12Checkbox, &QCheckBox::clicked, this, [this](bool checked) { Processor->Gate0And1.Set(checked); });

    Caption(this, QStringLiteral("Reframe:"), 446, 36, 50, Qt::AlignRight);
    ReframeLeftButton = ReframeButton(this, 498, Qt::LeftArrow);
    connect(ReframeLeftButton, &QToolButton::clicked, this, [this] { ReframeLeftButtonClick(); });
    ReframeRightButton = ReframeButton(this, 519, Qt::RightArrow);
    connect(ReframeRightButton, &QToolButton::clicked, this, [this] { ReframeRightButtonClick(); });

    Panel1 = new QWidget(this);
    Panel1->setGeometry(PanelLeft, PanelTop, 540, 106);
    for (int n = 0; n < SKDrums::VoiceCount; ++n) {
        const int top = RowTop + RowPitch * n;
        Caption(Panel1, QString::number(n + 1), 0, top + 1, 12, Qt::AlignLeft);
        auto* mute = new QCheckBox(Panel1);
        mute->setGeometry(15, top, 17, 17);
        connect(mute, &QCheckBox::clicked, this, [this, n](bool checked) { Processor->Mutes[n].Set(!checked); });
        VoiceMuteCheckBox[n] = mute;
        auto* button = new QPushButton(QStringLiteral("[ empty ]"), Panel1);
        button->setGeometry(32, top, 116, 17);
        connect(button, &QPushButton::clicked, this, [this, n] { FileButtonClick(n); });
        FileButton[n] = button;
    }
    for (int beat = 0; beat < 8; ++beat) {
        QLabel* mark = Caption(Panel1, QStringLiteral("| %1").arg(beat % 4 + 1), GridLeft + 48 * beat, 0, 40,
                               Qt::AlignLeft);
        if (beat % 4 == 0) {
            QFont bold = mark->font();
            bold.setBold(true);
            mark->setFont(bold);
        }
    }
    SequenceDrawGrid = new PatternGrid(Panel1, this);
    SequenceDrawGrid->setGeometry(GridLeft, GridTop, 387, 88);
    MuteCheckBox->raise(); // it reaches into the panel's empty corner
}

QRect TDrumsForm::CellRect(int column, int row)
{
    return QRect(GridFrame + column * ColumnPitch, GridFrame + row * RowPitch, CellWidth, CellHeight);
}

bool TDrumsForm::CellAt(int x, int y, int& column, int& row)
{
    const int cx = x - GridFrame;
    const int cy = y - GridFrame;
    if (cx < 0 || cy < 0 || cx >= GridColumns * ColumnPitch || cy >= GridRows * RowPitch)
        return false;
    column = cx / ColumnPitch; // a grid line belongs to the cell before it
    row = cy / RowPitch;
    return true;
}

void TDrumsForm::GridMouseDown(int x, int y)
{
    int column = 0, row = 0;
    if (!CellAt(x, y, column, row))
        return;
    KVIntProperty& mask = Processor->Gates[row];
    mask.Store(static_cast<int32_t>(static_cast<uint32_t>(mask.Get()) ^ (1u << column)));
    mask.MarkChanged();
    SequenceDrawGrid->update(CellRect(column, row).adjusted(0, 0, 1, 1));
}

void TDrumsForm::ShowFileCaption(int voice)
{
    const char* name = Processor->File[voice].Get();
    FileButton[voice]->setText(QFile::decodeName((ShortFileCaption(name) + MissingFileMark(name)).c_str()));
}

void TDrumsForm::FileButtonClick(int voice)
{
    const std::optional<std::string> chosen = ChooseSoundFile(this, Processor->File[voice].Get());
    if (!chosen)
        return;
    Processor->File[voice].Set(*chosen);
    ShowFileCaption(voice);
}

void TDrumsForm::ReframeLeftButtonClick() { Reframe(true); }

void TDrumsForm::ReframeRightButtonClick() { Reframe(false); }

void TDrumsForm::Reframe(bool earlier)
{
    // Earlier: bit k to k - 1 and bit 0 to 31; later: bit k to k + 1 and bit 31 to 0.
    for (KVIntProperty& gates : Processor->Gates) {
        const uint32_t v = static_cast<uint32_t>(gates.Get());
        gates.Set(static_cast<int32_t>(earlier ? (v >> 1 | v << 31) : (v << 1 | v >> 31)));
    }
    SequenceDrawGrid->update();
}

void TDrumsForm::UpdateControls()
{
    Gate12Checkbox->setChecked(Processor->Gate0And1.Get());
    MasterVolumeKnob->SetValue(Processor->Volume.Get());
    MuteCheckBox->setChecked(Processor->Mute.Get());
    for (int n = 0; n < SKDrums::VoiceCount; ++n)
        VolumeKnob[n]->SetValue(Processor->VoiceVolume[n].Get());
    for (int n = 0; n < SKDrums::VoiceCount; ++n)
        VoiceMuteCheckBox[n]->setChecked(!Processor->Mutes[n].Get());
    for (int n = 0; n < SKDrums::VoiceCount; ++n)
        ShowFileCaption(n);
    SequenceDrawGrid->update();
    TContraptionForm::UpdateControls();
}

void RegisterDrumsMaker()
{
    static TMakerTemplate<SKDrums, TDrumsForm> maker("Drums", "Signal Generators", 1004, false);
}
