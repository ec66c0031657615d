/*
 * A sixteen-step bass voice with its editor. Each block, Process refreshes the LFO, filter,
 * envelope and waveform settings from the properties, then walks the host clock: RenderSpan
 * renders up to each tick that falls in the block, HandleTick starts, slides or releases a note on
 * that tick, and the rest of the block is rendered last. RenderSpan takes its source from the
 * inlet when one is connected, else from a table oscillator, and runs it through a state-variable
 * filter, an attack/release ramp and a cubic overdrive. The form writes the same properties: knobs
 * set values, and the step grid toggles the gate, accent and tie masks and picks notes, which the
 * audio thread reads on the next tick.
 */
#include "modules/generators/bassline.h"

#include "controls/QJZRKnob.h"
#include "controls/controlkit.h"
#include "patch/maker.h"
#include "patch/pitch.h"
#include "platform/desktop/syscolors.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Where values far outside the editor's ranges would overflow a float on the way to the output, they
// are held to these magnitudes where they are used (the stored values stay as they are).
constexpr double MaxVolume = 1e6;
constexpr double MaxAccent = 1e6;
constexpr float MinDrive = 1e-6f; // a drive of 0 would divide by 0
constexpr float MaxDrive = 1e6f;
// The largest float below 1: a final level of 1 would make the envelope's scale divide by 0.
constexpr float MaxFinal = 0.99999994f;

// Passes x while |x| is within limit, otherwise gives ±limit with x's sign; NaN fails the test and
// becomes 0. Limit(-3e6, 1e6) is -1e6.
double Limit(double x, double limit)
{
    if (std::fabs(x) <= limit)
        return x;
    return std::isnan(x) ? 0.0 : std::copysign(limit, x);
}

// The filter states' clamp: a state whose magnitude has reached 1 (or that is not a number) becomes
// -1 or +1.
double ClampState(double x)
{
    // Written as a negated "<" so that NaN fails too; since NaN < 0 is false, a NaN state becomes
    // +1.
    if (!(std::fabs(x) < 1.0))
        return x < 0.0 ? -1.0 : 1.0;
    return x;
}

// Keeps the drive's sign and holds its magnitude within MinDrive..MaxDrive. A drive of 0 or NaN
// becomes +1e-6; -5e7 becomes -1e6.
float LimitDrive(float k)
{
    if (!(std::fabs(k) >= MinDrive))
        return k < 0.0f ? -MinDrive : MinDrive;
    if (!(std::fabs(k) <= MaxDrive))
        return k < 0.0f ? -MaxDrive : MaxDrive;
    return k;
}

// A whole clock tick as the sequencer counts it: unsigned 32 bits, wrapping.
uint32_t TickNumber(double d)
{
    constexpr double wrap = 4294967296.0;
    // fmod keeps the sign of d, so a negative remainder is moved up by one wrap: d = -1 gives
    // 4294967295.
    double m = std::fmod(d, wrap);
    if (m < 0.0)
        m += wrap;
    // A tiny negative remainder plus wrap can round to wrap itself, and an infinite or NaN d
    // leaves a NaN remainder; both become tick 0.
    return m < wrap ? static_cast<uint32_t>(m) : 0u;
}

void ResetOscillatorPhase(KVOscillator& osc, double fraction)
{
    while (fraction > 1.0)
        fraction -= 1.0;
    // Phase counts table entries: a fraction of 0.25 gives a quarter of Count.
    osc.Phase = fraction * osc.Table->Count;
}

// The oscillator tables are the same for every instance: computed once, copied into each.
struct VoiceTables
{
    KVFunctionTable Saw{SKBassline::TableLength};
    KVFunctionTable Square{SKBassline::TableLength};
    KVFunctionTable Lfo{SKBassline::TableLength};

    VoiceTables()
    {
        // The saw is drawn by hand: over the first 128 entries it falls from 1.05 (0.7 × 1.5) to
        // just above 0, then from 128 to 512 it runs from 0 down to -0.7; AddSinusoid then adds
        // one more sinusoid.
        for (uint32_t i = 0; i < 128; ++i)
            Saw[i] = static_cast<float>((1.0 - i / 128.0) * (0.7 * 1.5));
        for (uint32_t i = 128; i <= 512; ++i)
            Saw[i] = static_cast<float>(-((i - 128) / 384.0) * 0.7);
        Saw.AddSinusoid(1.0f, 0.27f, 0.0f, 0.0f);
        // Odd harmonics 1..339 at amplitude 1/j, the square wave's Fourier series cut off at 339,
        // then passed through Normalize(0.55).
        for (int j = 1; j <= 339; j += 2)
            Square.AddSinusoid(static_cast<float>(j), static_cast<float>(1.0 / j), 0.0f, 0.0f);
        Square.Normalize(0.55f);
        Lfo.AddSinusoid(1.0f, 0.5f, 0.0f, 0.5f);
    }

    static const VoiceTables& Get()
    {
        // A function-local static, built on the first call; C++ makes that first initialisation
        // thread-safe, and each constructor makes that call.
        static const VoiceTables tables;
        return tables;
    }
};

void CopyTable(const KVFunctionTable& from, KVFunctionTable& to)
{
    // Copies Count + 1 floats, so both Data arrays must hold that many; every table copied here is
    // built with TableLength.
    std::memcpy(to.Data, from.Data, (static_cast<size_t>(from.Count) + 1) * sizeof(float));
}

} // namespace

const std::array<float, 128>& NoteFrequencyTable()
{
    // Equal temperament with note 69 at 440 Hz: note 36 gives 440 · 2^(-33/12) ≈ 65.41 Hz, note 81
    // gives 880 Hz.
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        for (int n = 0; n < 128; ++n)
            t[static_cast<size_t>(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
        return t;
    }();
    return table;
}

float ShapeOverdrive(float x, float k)
{
    // For |k·x| ≤ 1 the result is (1/k)(k·x), x itself up to rounding. Above, the magnitude u
    // becomes 2 − (2 − u)³ before scaling back by 1/k. x = 0.6, k = 2: u = 1.2, 2 − 0.8³ = 1.488,
    // result 0.744.
    float u = k * x;
    float s = 1.0f / k;
    // The negative side is folded into s, so the shaping sees only a magnitude; the negated test
    // also sends NaN this way.
    if (!(u >= 0.0f)) {
        u = -u;
        s = -s;
    }
    if (u > 1.0f) {
        const float t = 2.0f - u;
        u = 2.0f - t * t * t;
    }
    return s * u;
}

// GlideFactor is 0.997 raised to 256 samples at 44100 Hz, rescaled for KVSampleRate; at 44100 Hz
// it is 0.997^256 ≈ 0.46. RenderSpan applies it once per span.
SKBassline::SKBassline(KVDynSigContext* context)
    : KVSignalProcessor(context, 1, 1),
      GlideFactor(std::pow(0.997, 44100.0 / KVSampleRate * 256.0)),
      GlideComplement(1.0 - GlideFactor),
      Noise(KVNoise::TimeSeed(), -3.0517578125e-08, 6.103515625e-08),
      VolumeSmoother(static_cast<float>(KVSampleRate), 0.0f, 0.0f, 125.663704)
{
    SetOutletSignal(0, &Output);
    // Every step starts at note 36, about 65.4 Hz from NoteFrequencyTable.
    const KV8CharsProperty::Bytes c3 = {36, 36, 36, 36, 36, 36, 36, 36};
    Notes_0.SetAll(c3);
    Notes_1.SetAll(c3);

    FilterEnv.Length = EnvelopeLength;
    AmpEnv.Length = EnvelopeLength;
    AmpEnv.Start = 1.0f;
    AmpEnv.End = 0.0f;
    // Final is e^-7 ≈ 0.00091, and Coef is chosen so that EnvelopeLength steps of it multiply to
    // Final.
    AmpEnv.Final = static_cast<float>(std::exp(-7.0));
    // (End − Start) / (1 − Final), the form RenderSpan also gives the filter envelope; a Final of
    // 1 would divide by 0, hence MaxFinal.
    AmpEnv.Scale = (0.0f - 1.0f) / (1.0f - AmpEnv.Final);
    AmpEnv.Coef = static_cast<float>(std::pow(static_cast<double>(AmpEnv.Final), 1.0 / EnvelopeLength));

    const VoiceTables& tables = VoiceTables::Get();
    CopyTable(tables.Saw, SawTable);
    CopyTable(tables.Square, SquareTable);
    CopyTable(tables.Lfo, LfoTable);
    Oscillator = KVOscillator(&SawTable, 1.0);
    Lfo = KVOscillator(&LfoTable);
    NoteFrequencyTable(); // built here, so the audio thread never runs its first-use initialisation
    // Starts the voice silent, so the first gated step begins a fresh note.
    Reset();
}

KVPropertyTable* SKBassline::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"Volume", Volume},
                                            {"Mute", Mute},
                                            {"Waveform", Waveform},
                                            {"CutoffFreq", CutoffFreq},
                                            {"Resonance", Resonance},
                                            {"EnvMod", EnvMod},
                                            {"Decay", Decay},
                                            {"Accent", Accent},
                                            {"Overdrive", Overdrive},
                                            {"LFORate", LFORate},
                                            {"LFODepth", LFODepth},
                                            {"Gates", Gates},
                                            {"Accents", Accents},
                                            {"Ties", Ties},
                                            {"Notes_0", Notes_0},
                                            {"Notes_1", Notes_1}});
}

void SKBassline::Reset()
{
    // Nothing left to ramp, level 0 and a negative increment: HandleTick reads a non-positive
    // increment as "no note sounding".
    RampRemaining = 0;
    RampLevel = 0.0;
    RampIncrement = -1.0;
}

int SKBassline::NoteAt(int step) const
{
    // Steps 0..7 come from Notes_0 and 8..15 from Notes_1; the step must lie in 0..15.
    return step < 8 ? Notes_0.Byte(step) : Notes_1.Byte(step - 8);
}

void SKBassline::Process()
{
    if (Volume.TestAndClearChanged())
        VolumeSmoother.SetTarget(Limit(Volume.Get(), MaxVolume));
    if (LFORate.TestAndClearChanged()) {
        const double r = LFORate.Get();
        // LFORate 0.5 gives 0.5² · 10 + 0.02 = 2.52 Hz. The LFO ticks once per block, so the
        // increment is table entries per block: a cycle spans KVSampleRate / KVBlockSize / rate
        // blocks.
        const double rate = r * r * 10.0 + 0.02;
        Lfo.Increment = TableLength / ((KVSampleRate / KVBlockSize) / rate);
    }
    const double lfo = Lfo.Tick();
    const double envMod = EnvMod.Get();
    // Blends EnvMod toward 1 by LFODepth times the LFO's value; at LFODepth 0 it is EnvMod itself.
    const float em = static_cast<float>(envMod + (1.0 - envMod) * LFODepth.Get() * lfo);
    const double cutoff = CutoffFreq.Get();
    // In Hz, as RenderSpan feeds them to sin(π · f / KVSampleRate). They are recomputed every
    // block, not on a changed bit, because em follows the LFO. Cutoff 0.5, em 0.5: base = e^0.69 ·
    // 195 / 1.15 ≈ 338 Hz, peak ≈ 338 + 0.75 · 338 · 10.3 ≈ 2950 Hz.
    FilterBase = std::exp(1.38 * cutoff) * 195.0 / (em * 0.3 + 1.0);
    FilterPeak = FilterBase + (1.0 - cutoff * 0.5) * FilterBase * (em * 19.0 + 0.8);
    if (Resonance.TestAndClearChanged()) {
        const double r = Resonance.Get() * 3.0;
        // FilterQ multiplies the band state in the filter's high-pass sum, so a smaller value
        // damps less. Resonance 0 gives 1; resonance 1 gives r = 3 and 1/109 ≈ 0.0092.
        FilterQ = 1.0 / (r * r * 12.0 + 1.0);
    }
    if (Decay.TestAndClearChanged()) {
        const double d = Decay.Get() * 7.5 - 10.0;
        // Decay 1 gives d = −2.5 and Final = e^−6.25 ≈ 0.0019; Decay 0 gives e^−100, far smaller.
        // Decay 4/3 would give exactly 1.
        float final = static_cast<float>(std::exp(-(d * d)));
        // Also catches NaN, which fails the comparison.
        if (!(final <= MaxFinal))
            final = MaxFinal;
        FilterEnv.Final = final;
        FilterEnv.Coef = static_cast<float>(std::pow(static_cast<double>(final), 1.0 / EnvelopeLength));
    }
    if (Waveform.TestAndClearChanged())
        Oscillator.Table = Waveform.Get() == 0 ? &SawTable : &SquareTable;

    // The sequencer: render up to each tick that falls inside the block, handle it, go on.
    double position = 0.0;
    // Without a context: 48 ticks a second, clock stopped, position 0.
    double samplesPerTick = KVSampleRate / 48.0;
    bool running = false;
    if (Context) {
        position = Context->ClockPosition.load(std::memory_order_acquire);
        samplesPerTick = Context->SamplesPerTick.load(std::memory_order_relaxed);
        running = Context->ClockRunning.load(std::memory_order_acquire);
    }
    // Written negated so that NaN is caught as well.
    if (!(samplesPerTick >= 1.0)) // never at a real tempo; keeps the loop below finite
        samplesPerTick = 1.0;
    // The first whole tick at or after position. Position 10.25 with 100 samples per tick gives
    // tick 11 at sample 75, then tick 12 at 175.
    double tick = std::trunc(position);
    if (tick != position)
        tick += 1.0;
    double x = (tick - position) * samplesPerTick; // not a number for a clock at infinity: no ticks
    uint32_t rendered = 0;
    // x grows by at least one sample per tick, so the loop ends; a NaN x fails the test at once.
    while (x < KVBlockSize) {
        // Truncates toward the sample; when ticks are shorter than a sample, several land on one
        // sample. An empty span still steps both envelopes and the glide once.
        const uint32_t at = static_cast<uint32_t>(x);
        RenderSpan(rendered, at);
        rendered = at;
        // Handled after its span, so a note change is heard from sample `at` on.
        HandleTick(TickNumber(tick), running);
        tick += 1.0;
        x += samplesPerTick;
    }
    RenderSpan(rendered, KVBlockSize);
}

void SKBassline::HandleTick(uint32_t tick, bool running)
{
    // 96 ticks a bar, 6 per step, 16 steps: tick 203 is step 1, sub-tick 5.
    const uint32_t inBar = tick % 96;
    const int step = static_cast<int>(inBar / 6);
    const uint32_t sub = inBar % 6;
    // Mute is taken only on step 0's ticks, so a change waits for the bar to start; MuteLatch
    // holds it until then.
    if (step == 0 && Mute.TestAndClearChanged())
        MuteLatch = Mute.Get();
    const int note = NoteAt(step);
    const uint32_t bit = 1u << step;
    // A step plays only when not muted, its gate bit is set and the clock runs.
    const bool gate = !MuteLatch && (static_cast<uint32_t>(Gates.Get()) & bit) != 0 && running;
    // A negative byte (128..255 in a document) has no frequency: it is a rest, like 0.
    if (sub == 0 && note > 0 && gate) {
        TargetFrequency = NoteFrequencyTable()[static_cast<size_t>(note)];
        // A positive increment means a note is sounding, as after a tie; then only TargetFrequency
        // changes, and RenderSpan glides to it without retriggering.
        if (!(RampIncrement > 0.0)) {
            CurrentFrequency = TargetFrequency;
            FilterEnv.Restart();
            AmpEnv.Restart();
            RampRemaining = AttackLength;
            // The level climbs from 0 to 1 over AttackLength samples and then stays there while
            // the increment stays positive.
            RampIncrement = 1.0 / AttackLength;
            RampLevel = 0.0;
            ResetOscillatorPhase(Oscillator, 0.0);
            // The accent is fixed when the note starts: the Accent knob's value on an accented
            // step, 0 otherwise.
            AccentLevel = (static_cast<uint32_t>(Accents.Get()) & bit) != 0 ? Accent.Get() : 0.0;
        }
    } else if (((sub == 3 && (static_cast<uint32_t>(Ties.Get()) & bit) == 0) || (sub == 0 && !gate)) &&
               RampIncrement > 0.0) {
        RampRemaining = ReleaseLength;
        RampIncrement = -1.0 / ReleaseLength;
        // The release always starts from 1, whatever level the attack had reached, and falls to 0
        // over ReleaseLength samples.
        RampLevel = 1.0;
    }
}

void SKBassline::RenderSpan(uint32_t from, uint32_t to)
{
    // Set on every span, as Process recomputes peak and base every block.
    FilterEnv.Start = static_cast<float>(FilterPeak);
    FilterEnv.End = static_cast<float>(FilterBase);
    FilterEnv.Scale = (FilterEnv.End - FilterEnv.Start) / (1.0f - FilterEnv.Final);
    // One envelope step per span: the filter coefficient is fixed across the span.
    const float v = FilterEnv.Step();
    const double accent = Limit(AccentLevel, MaxAccent);
    const double gc = v * (0.2 * accent + 1.0);
    // The state-variable filter's frequency coefficient: gc = 1000 Hz at 44100 Hz gives 2 ·
    // sin(0.0712) ≈ 0.142.
    FilterF = 2.0 * std::sin(std::numbers::pi * gc / KVSampleRate);
    if (!std::isfinite(FilterF)) // a cutoff beyond any number, from values far out of range
        FilterF = 0.0;
    const float a = AmpEnv.Step();
    // Unaccented, the gain is 0.7 times envelope and volume; accent 1 raises the factor to 0.86.
    const double gain = a * (0.16 * accent + 0.7) * Limit(Volume.Get(), MaxVolume);
    // Overdrive 0 gives drive 1, where ShapeOverdrive leaves |y| ≤ 1 unchanged.
    const float drive = LimitDrive(static_cast<float>(1.0 + Overdrive.Get()));
    Oscillator.Increment = TableLength / (KVSampleRate / CurrentFrequency);

    const KVSignal* in = Inlets[0].Signal;
    // SilentInput marks an unconnected inlet; with a cable in, the oscillator is not ticked and
    // its phase stands still.
    const bool external = in != &KVDynSigPipe::SilentInput;
    const double f = FilterF;
    const double q = FilterQ;
    // The states are kept in locals for the loop and written back after it.
    double band = BandState;
    double low = LowState;
    float* out = Output.Samples;
    for (uint32_t i = from; i < to; ++i) {
        const float source = external ? in->Samples[i] : Oscillator.Tick();
        const float x = Noise.Next() + source;
        // Low uses the previous band, high uses the new low and the previous band, band uses that
        // high.
        const double lowNext = f * band + low;
        const double high = x - lowNext - q * band;
        const double bandNext = f * high + band;
        // Only the stored states are clamped to ±1; the sample taken below is the unclamped low.
        low = ClampState(lowNext);
        band = ClampState(bandNext);
        float y = static_cast<float>(lowNext);
        // The ramp moves one step per sample until RampRemaining runs out, then holds its level.
        if (RampRemaining != 0) {
            --RampRemaining;
            RampLevel += RampIncrement;
        }
        y = static_cast<float>(y * RampLevel);
        y = ShapeOverdrive(y, drive);
        const float volume = VolumeSmoother.Step();
        out[i] = static_cast<float>(volume * gain * y);
    }
    BandState = band;
    LowState = low;

    // A one-pole glide per span: from 100 Hz toward 200 Hz with factor 0.46 gives 154 Hz.
    CurrentFrequency = CurrentFrequency * GlideFactor + TargetFrequency * GlideComplement;
}

// ---- the editor

KVNoise& BasslineRandom()
{
    // One generator shared by every bassline form, drawing in 0..1; forms and registration reseed
    // it from the time.
    static KVNoise random(KVNoise::TimeSeed(), 0.0, 1.0);
    return random;
}

namespace {

constexpr int GridLeft = 54;
constexpr int GridTop = 83;

// The owner-drawn step grid; the form does the drawing's reading and the mouse's work.
class SequenceGrid : public QWidget
{
public:
    // The form draws on Processor's properties and receives the mouse coordinates.
    explicit SequenceGrid(TBasslineForm* form) : QWidget(form), Form(form) {}

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), SysColor(clWindow, this));
        const QColor lines = SysColor(clBtnShadow, this);
        const SKBassline& bassline = *Form->Processor;
        // In RowMask's order: gates, accents, ties.
        const int masks[3] = {bassline.Gates.Get(), bassline.Accents.Get(), bassline.Ties.Get()};
        for (int row = 0; row < TBasslineForm::GridRows; ++row) {
            for (int column = 0; column < TBasslineForm::GridColumns; ++column) {
                const QRect cell = TBasslineForm::CellRect(column, row);
                const QRect withLines = cell.adjusted(0, 0, 1, 1);
                // Only cells whose area, with their right and bottom lines, meets the dirty
                // rectangle are drawn.
                if (!withLines.intersects(e->rect()))
                    continue;
                controlkit::PixelLine(p, cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1, lines);
                controlkit::PixelLine(p, cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1, lines);
                if (row < 3) {
                    // A row's bit for column c is bit c of its mask: black when set, white when
                    // clear.
                    const bool set = (static_cast<uint32_t>(masks[row]) >> column & 1u) != 0;
                    p.fillRect(cell.adjusted(1, 1, -1, -1), set ? QColor(0, 0, 0) : QColor(0xff, 0xff, 0xff));
                    continue;
                }
                p.fillRect(cell, QColor(0xff, 0xff, 0xff));
                const QString text = TBasslineForm::NoteText(bassline.NoteAt(column));
                const QFontMetrics metrics(font());
                const int x = cell.left() + (cell.width() - metrics.horizontalAdvance(text)) / 2;
                const int y = cell.top() + (cell.height() - metrics.height()) / 2;
                p.save();
                p.setClipRect(cell);
                p.setPen(QColor(0, 0, 0));
                p.drawText(x, y + metrics.ascent(), text);
                p.restore();
            }
        }
    }

    // Any button toggles a cell, and its release on the note row picks a note.
    void mousePressEvent(QMouseEvent* e) override
    {
        Form->GridMouseDown(e->position().toPoint().x(), e->position().toPoint().y());
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const QPoint at = e->position().toPoint();
        // The screen point places the note picker under the cursor.
        Form->GridMouseUp(at.x(), at.y(), mapToGlobal(at));
    }

private:
    TBasslineForm* Form;
};

// The leader lines from the first three row labels to their rows, on the form's own face.
class GridTagLinesPicture : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), SysColor(clBtnFace, this));
        // Black on a light face, as the labels' text; on a dark one black would all but vanish.
        const QColor ink = controlkit::DarkPalette(this) ? SysColor(clBtnText, this) : QColor(0, 0, 0);
        const QPoint paths[3][4] = {{{5, 5}, {25, 5}, {25, 22}, {29, 22}},
                                    {{5, 22}, {22, 22}, {22, 31}, {30, 31}},
                                    {{5, 37}, {19, 37}, {19, 40}, {29, 40}}};
        // Three polylines of four points, three segments each.
        for (const auto& path : paths)
            for (int k = 0; k < 3; ++k)
                controlkit::PixelLine(p, path[k].x(), path[k].y(), path[k + 1].x(), path[k + 1].y(), ink);
    }
};

// The two oscillator glyphs, 16 x 16, black lines on a clear ground.
QIcon Glyph(bool square)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor black(0, 0, 0);
    if (square) {
        const QPoint points[] = {{2, 12}, {2, 3}, {8, 3}, {8, 12}, {13, 12}, {13, 3}};
        // Five segments through the six points.
        for (int k = 0; k + 1 < 6; ++k)
            controlkit::PixelLine(p, points[k].x(), points[k].y(), points[k + 1].x(), points[k + 1].y(), black);
    } else {
        controlkit::PixelLine(p, 3, 3, 3, 12, black);
        p.setPen(black);
        p.drawLine(3, 12, 12, 3);
        controlkit::PixelLine(p, 12, 3, 12, 12, black);
    }
    return QIcon(pixmap);
}

// A solid triangle pointing left or right, as the reframe buttons show.
QIcon Arrow(bool left)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    QPainterPath path;
    if (left) {
        path.moveTo(1.5, 4);
        path.lineTo(5.5, 0);
        path.lineTo(5.5, 8);
    } else {
        path.moveTo(6.5, 4);
        path.lineTo(2.5, 0);
        path.lineTo(2.5, 8);
    }
    path.closeSubpath();
    p.drawPath(path);
    return QIcon(pixmap);
}

QLabel* Caption(QWidget* parent, const QString& text, int left, int top, int width, Qt::Alignment align)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignVCenter);
    // Every caption is 14 pixels tall, text centred vertically.
    label->setGeometry(left, top, width, 14);
    return label;
}

} // namespace

TBasslineForm::TBasslineForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption),
      Processor(static_cast<SKBassline*>(contraption->Processor))
{
    BasslineRandom().Seed = KVNoise::TimeSeed();
    controlkit::LoadingScope loading(this);
    setWindowTitle(QStringLiteral("qj303"));
    SetClientSize(542, 133);

    MuteCheckBox = new QCheckBox(QStringLiteral("Mute"), this);
    MuteCheckBox->move(5, 20);
    MuteCheckBox->adjustSize();
    connect(MuteCheckBox, &QCheckBox::clicked, this, [this](bool checked) { Processor->Mute.Set(checked); });

    // Both buttons are checkable and auto-exclusive; a click writes 0 (saw) or 1 (square) to
    // Waveform.
    const auto speedButton = [this](int left, bool square) {
        auto* button = new QToolButton(this);
        button->setGeometry(left, 40, 22, 22);
        button->setIcon(Glyph(square));
        button->setIconSize(QSize(16, 16));
        button->setCheckable(true);
        button->setAutoExclusive(true); // the two buttons are one group
        connect(button, &QToolButton::clicked, this, [this, square] { Processor->Waveform.Set(square ? 1 : 0); });
        return button;
    };
    SawSpeedButton = speedButton(14, false);
    SquareSpeedButton = speedButton(36, true);
    SawSpeedButton->setChecked(true);

    // The knobs in one row above the grid, each over its label; the labels are a little smaller than
    // the form's text so that the longer ones stay clear of their neighbours.
    QFont small = font();
    small.setPixelSize(10);
    int slot = 0;
    const auto knob = [this, &slot, &small](const char* label, KVDoubleProperty& property, double min) {
        // Knobs sit 52 pixels apart from x = 70, in call order: Volume at 70, LFO Depth ninth at
        // 486.
        const int left = 70 + 52 * slot++;
        auto* k = new QJZRKnob(this);
        k->setGeometry(left, 19, 32, 32);
        k->SetMin(min);
        k->SetMax(1.0);
        k->SetValue(min);
        // A 60-pixel label centred on the knob's middle (left + 16).
        Caption(this, QString::fromLatin1(label), left + 16 - 30, 52, 60, Qt::AlignHCenter)->setFont(small);
        // The property lives in Processor, so the reference stays valid as long as the processor
        // does.
        k->OnChange = [&property](QObject*, double value) { property.Set(value); };
        return k;
    };
    VolumeKnob = knob("Volume", Processor->Volume, 0.0);
    VolumeKnob->SetFrequency(1.0);
    CutoffKnob = knob("Cutoff", Processor->CutoffFreq, 0.0);
    ResonanceKnob = knob("Resonance", Processor->Resonance, 0.0);
    EnvModKnob = knob("Env mod", Processor->EnvMod, 0.0);
    AccentKnob = knob("Accent", Processor->Accent, 0.0);
    DecayKnob = knob("Decay", Processor->Decay, 0.0);
    OverdriveKnob = knob("Overdrive", Processor->Overdrive, 0.0);
    // With a minimum of 0.1 the slowest LFO the knob reaches is 0.1² · 10 + 0.02 = 0.12 Hz.
    LFORateKnob = knob("LFO Rate", Processor->LFORate, 0.1);
    LFODepthKnob = knob("LFO Depth", Processor->LFODepth, 0.0);

    // Row labels, leader lines and beat marks.
    GridTagLines = new GridTagLinesPicture(this);
    GridTagLines->setGeometry(22, 67, 41, 49);
    // Lowered beneath the row labels whose area it overlaps.
    GridTagLines->lower();
    // The row labels end before the leader lines begin, in one small font that fits the longest.
    small.setPixelSize(9);
    const struct { const char* Text; int Top; } rows[] = {{"On/Off", 65}, {"Accent", 82}, {"Ties", 97}, {"Notes", 111}};
    std::vector<QLabel*> rowLabels;
    for (const auto& r : rows) {
        rowLabels.push_back(Caption(this, QString::fromLatin1(r.Text), 0, r.Top, 25, Qt::AlignLeft));
        rowLabels.back()->setFont(small);
        controlkit::FitText(rowLabels.back());
        // Each label is fitted to its own 25 pixels; the smallest size any of them needs is then
        // given to all four, so they match.
        if (rowLabels.back()->font().pixelSize() < small.pixelSize())
            small = rowLabels.back()->font();
    }
    for (QLabel* label : rowLabels)
        label->setFont(small);
    for (int beat = 0; beat < 4; ++beat) {
        QLabel* mark = Caption(this, QStringLiteral("| %1").arg(beat + 1), GridLeft + 92 * beat, 68, 40, Qt::AlignLeft);
        if (beat == 0) {
            QFont bold = mark->font();
            bold.setBold(true);
            mark->setFont(bold);
        }
    }

    SequenceDrawGrid = new SequenceGrid(this);
    SequenceDrawGrid->setGeometry(GridLeft, GridTop, 372, 49);

    RandomizeNotesButton = new QPushButton(QStringLiteral("Randomize"), this);
    RandomizeNotesButton->setGeometry(428, 116, 66, 16);
    connect(RandomizeNotesButton, &QPushButton::clicked, this, [this] { RandomizeNotesButtonClick(); });
    Caption(this, QStringLiteral("Reframe:"), 428, 80, 60, Qt::AlignLeft);
    ReframeLeftButton = new QPushButton(this);
    ReframeLeftButton->setGeometry(428, 95, 21, 16);
    ReframeLeftButton->setIcon(Arrow(true));
    ReframeLeftButton->setIconSize(QSize(8, 8));
    connect(ReframeLeftButton, &QPushButton::clicked, this, [this] { ReframeLeftButtonClick(); });
    ReframeRightButton = new QPushButton(this);
    ReframeRightButton->setGeometry(449, 95, 21, 16);
    ReframeRightButton->setIcon(Arrow(false));
    ReframeRightButton->setIconSize(QSize(8, 8));
    connect(ReframeRightButton, &QPushButton::clicked, this, [this] { ReframeRightButtonClick(); });
}

QRect TBasslineForm::CellRect(int column, int row)
{
    int top = 0;
    for (int r = 0; r < row; ++r)
        top += RowHeights[r] + 1;
    // Columns and rows are each separated by a 1-pixel line: row 2 starts at RowHeights[0] +
    // RowHeights[1] + 2.
    return QRect(column * (ColumnWidth + 1), top, ColumnWidth, RowHeights[row]);
}

bool TBasslineForm::CellAt(int x, int y, int& column, int& row)
{
    // False left of or above the grid and past the last column.
    if (x < 0 || y < 0 || x >= GridColumns * (ColumnWidth + 1))
        return false;
    // A point on a cell's right or bottom line belongs to that cell.
    column = x / (ColumnWidth + 1);
    for (int r = 0, top = 0; r < GridRows; ++r) {
        top += RowHeights[r] + 1;
        if (y < top) {
            row = r;
            return true;
        }
    }
    return false; // below the last row
}

QString TBasslineForm::NoteText(int note)
{
    // 0 and negative bytes are rests, shown as "off".
    return note > 0 ? QString::fromStdString(NoteName(note)) : QStringLiteral("off");
}

KVIntProperty& TBasslineForm::RowMask(int row) const
{
    // Row 0 is gates, 1 accents, any other ties; callers pass 0..2.
    return row == 0 ? Processor->Gates : row == 1 ? Processor->Accents : Processor->Ties;
}

std::array<int8_t, 16> TBasslineForm::Notes() const
{
    std::array<int8_t, 16> notes{};
    const KV8CharsProperty::Bytes low = Processor->Notes_0.Get();
    const KV8CharsProperty::Bytes high = Processor->Notes_1.Get();
    for (size_t k = 0; k < 8; ++k) {
        notes[k] = low[k];
        notes[k + 8] = high[k];
    }
    return notes;
}

void TBasslineForm::StoreNotes(const std::array<int8_t, 16>& notes)
{
    KV8CharsProperty::Bytes low{}, high{};
    for (size_t k = 0; k < 8; ++k) {
        low[k] = notes[k];
        high[k] = notes[k + 8];
    }
    // The audio thread reads the notes on every tick through NoteAt, without testing a changed
    // bit.
    Processor->Notes_0.Store(low);
    Processor->Notes_1.Store(high);
}

void TBasslineForm::GridMouseDown(int x, int y)
{
    int column = 0, row = 0;
    // The note row is handled on release, by GridMouseUp.
    if (!CellAt(x, y, column, row) || row == 3)
        return;
    KVIntProperty& mask = RowMask(row);
    // XOR flips only this column's bit.
    mask.Store(static_cast<int32_t>(static_cast<uint32_t>(mask.Get()) ^ (1u << column)));
    mask.MarkChanged();
    // Repaints the cell together with its right and bottom lines.
    SequenceDrawGrid->update(CellRect(column, row).adjusted(0, 0, 1, 1));
}

void TBasslineForm::GridMouseUp(int x, int y, QPoint screen)
{
    int column = 0, row = 0;
    if (!CellAt(x, y, column, row) || row != 3)
        return;
    const int current = Processor->NoteAt(column);
    const int picked = NotePicker(screen.x(), screen.y(), current > 0 ? current : 0, 12, 65);
    // A result below 1 leaves the note unchanged.
    if (picked < 1)
        return;
    KV8CharsProperty& notes = column < 8 ? Processor->Notes_0 : Processor->Notes_1;
    // column & 7 is the step's index within its half.
    notes.StoreByte(column & 7, static_cast<int8_t>(picked));
    SequenceDrawGrid->update(CellRect(column, row).adjusted(0, 0, 1, 1));
}

void TBasslineForm::RandomizeNotesButtonClick()
{
    KVNoise& random = BasslineRandom();
    std::array<int8_t, 16> notes = Notes();
    uint32_t gates = static_cast<uint32_t>(Processor->Gates.Get());
    uint32_t ties = static_cast<uint32_t>(Processor->Ties.Get());
    uint32_t accents = static_cast<uint32_t>(Processor->Accents.Get());
    const auto setBit = [](uint32_t& mask, int step, bool on) {
        mask = on ? (mask | 1u << step) : (mask & ~(1u << step));
    };
    for (int step = 0; step < 16; ++step) {
        // Four draws per step, in a fixed order. Notes are 20 + ⌊24r⌋ (r = 0.5 gives 32); gates
        // come on with chance 10/15, ties 3/15, accents 5/15.
        notes[static_cast<size_t>(step)] = static_cast<int8_t>(20 + static_cast<int>(24.0 * random.Next()));
        setBit(gates, step, 15.0 * random.Next() < 10.0);
        setBit(ties, step, 15.0 * random.Next() < 3.0);
        setBit(accents, step, 15.0 * random.Next() < 5.0);
    }
    StoreNotes(notes);
    // Only bits 0..15 were touched; any higher bits keep their values.
    Processor->Gates.Store(static_cast<int32_t>(gates));
    Processor->Gates.MarkChanged();
    Processor->Ties.Store(static_cast<int32_t>(ties));
    Processor->Ties.MarkChanged();
    Processor->Accents.Store(static_cast<int32_t>(accents));
    Processor->Accents.MarkChanged();
    SequenceDrawGrid->update();
}

void TBasslineForm::ReframeLeftButtonClick() { Reframe(true); }

void TBasslineForm::ReframeRightButtonClick() { Reframe(false); }

void TBasslineForm::Reframe(bool earlier)
{
    // Bit k to k - 1 and bit 0 to 15 (earlier), or bit k to k + 1 and 15 to 0; bits above 15 drop.
    for (int row = 0; row < 3; ++row) {
        const uint32_t v = static_cast<uint32_t>(RowMask(row).Get());
        // Earlier: 0x0001 becomes 0x8000; later: 0x8000 becomes 0x0001.
        const uint32_t rotated = earlier ? ((v >> 1) & 0x7fffu) | ((v & 1u) != 0 ? 0x8000u : 0u)
                                         : ((v << 1) & 0xffffu) | ((v & 0x8000u) != 0 ? 1u : 0u);
        RowMask(row).Set(static_cast<int32_t>(rotated));
    }
    const std::array<int8_t, 16> notes = Notes();
    std::array<int8_t, 16> rotated{};
    for (size_t k = 0; k < 16; ++k)
        rotated[k] = notes[(k + (earlier ? 1 : 15)) % 16];
    StoreNotes(rotated);
    SequenceDrawGrid->update();
}

void TBasslineForm::UpdateControls()
{
    // Any Waveform other than 0 shows the square.
    const bool saw = Processor->Waveform.Get() == 0;
    SawSpeedButton->setChecked(saw);
    SquareSpeedButton->setChecked(!saw);
    CutoffKnob->SetValue(Processor->CutoffFreq.Get());
    ResonanceKnob->SetValue(Processor->Resonance.Get());
    EnvModKnob->SetValue(Processor->EnvMod.Get());
    AccentKnob->SetValue(Processor->Accent.Get());
    DecayKnob->SetValue(Processor->Decay.Get());
    VolumeKnob->SetValue(Processor->Volume.Get());
    MuteCheckBox->setChecked(Processor->Mute.Get());
    OverdriveKnob->SetValue(Processor->Overdrive.Get());
    LFORateKnob->SetValue(Processor->LFORate.Get());
    LFODepthKnob->SetValue(Processor->LFODepth.Get());
    SequenceDrawGrid->update();
    TContraptionForm::UpdateControls();
}

void RegisterBasslineMaker()
{
    static TMakerTemplate<SKBassline, TBasslineForm> maker("Bassline", "Signal Generators", 1006, false);
    // Reseeds the shared generator from the time.
    BasslineRandom().Seed = KVNoise::TimeSeed();
}
