#include "modules/effects/granulator.h"

#include "controls/QJNumberEdit.h"
#include "controls/QJRangeSlider.h"
#include "controls/QJZRSlider.h"
#include "controls/controlkit.h"
#include "patch/bounded.h"
#include "patch/contraption.h"
#include "patch/kvopt.h"
#include "patch/maker.h"
#include "patch/siggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QShowEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr uint32_t Block = KVBlockSize;
constexpr double Rate = KVSampleRate;
constexpr double BlockSeconds = KVBlockSize / KVSampleRate;

// The scratch block every grain reads its window into (audio thread only).
KVSignal Scratch;

const KVFunctionTable& SharedPanTable()
{
    static const KVFunctionTable table = [] {
        KVFunctionTable t(SKDLGranulator::PanPoints);
        t.FillEqualPowerCurve();
        return t;
    }();
    return table;
}

// What a range bound may be where the granulator uses it. Stored values stay as they are; a bound
// beyond these limits would overflow a count, a gain or a float conversion, and one that is not a
// number reads as its default.
struct BoundLimits
{
    float Min, Max;
};

float UsableBound(float v, float fallback, BoundLimits limits)
{
    return static_cast<float>(Bounded(v, limits.Min, limits.Max, fallback));
}

// Loads a generator with a range's bounds; `inSamples`: ms taken to samples as ms x 0.001 x rate, in
// that order.
void LoadGenerator(KVNoise& generator, const KVRangeProperty& range, KVRangeProperty::Range defaults,
                   BoundLimits limits, bool inSamples = false)
{
    const KVRangeProperty::Range r = range.Get();
    const auto usable = [&](float v, float fallback) {
        const double bound = UsableBound(v, fallback, limits);
        return inSamples ? bound * 0.001 * Rate : bound;
    };
    const double low = usable(r.Low, defaults.Low);
    const double high = usable(r.High, defaults.High);
    generator.Offset = low;
    generator.Amplitude = high - low;
}

double Mean(const KVNoise& generator) { return generator.Offset + generator.Amplitude / 2.0; }

// A value in single precision, saturated at the largest float; NaN reads as `nanValue`.
float FiniteFloat(double v, float nanValue)
{
    return static_cast<float>(Bounded(v, -FLT_MAX, FLT_MAX, nanValue));
}

// A sample count from a double: negative and NaN give 0, and it saturates at MaxCount.
uint32_t Count(double n)
{
    if (!(n > 0.0))
        return 0;
    return n < SKDLGranulator::MaxCount ? static_cast<uint32_t>(n) : SKDLGranulator::MaxCount;
}

// An onset from a double, 0 .. MaxCount; NaN gives `nanValue`.
int Onset(double n, int nanValue)
{
    if (n != n)
        return nanValue;
    return static_cast<int>(Count(n));
}

// Samples that are infinite become the largest float of their sign, NaN becomes 0, so that the
// limiter after it (whose envelope would keep a non-finite value for good) only ever sees numbers.
void Saturate(KVSignal& s)
{
    for (uint32_t i = 0; i < Block; ++i) {
        const float x = s.Samples[i];
        if (!(std::fabs(x) <= FLT_MAX))
            s.Samples[i] = x != x ? 0.0f : std::copysign(FLT_MAX, x);
    }
}

// Limits of each range where it is used, in the range's own unit (onset times in ms).
constexpr BoundLimits AmplitudeLimits{0.0f, 1000.0f}; // keeps the feedback divisor at 0.1 or more
constexpr BoundLimits PanLimits{-1e6f, 1e6f};         // clamped again to 0.01 .. 0.99 per grain
constexpr BoundLimits PitchLimits{-1024.0f, 1024.0f};
constexpr BoundLimits DelayLimits{-1e6f, 1e6f};
constexpr BoundLimits TimeLimits{-1e7f, 1e7f};        // onset times and durations: within MaxCount samples
constexpr BoundLimits FractionLimits{-1000.0f, 1000.0f};
// The feedback's pitch spread takes logarithms of the bounds, which must be positive.
constexpr float PitchLogMin = 1.0f / 1024.0f, PitchLogMax = 1024.0f;
// The high-pass follows the shortest duration up to the Nyquist frequency: 2000 / (22050 - 50) ms.
constexpr double FilterDurationMin = 2000.0 / (KVSampleRate / 2.0 - 50.0);

// One-pole coefficient b = c - sqrt(c^2 - 1) for c = 2 - cos w.
double PoleFor(double w)
{
    const double c = 2.0 - std::cos(w);
    return c - std::sqrt(c * c - 1.0);
}

} // namespace

// ---- processor

SKDLGranulator::SKDLGranulator() : KVSignalProcessor(nullptr, 1, 2), PanTable(&SharedPanTable())
{
    const int32_t seed = KVNoise::TimeSeed();
    for (KVNoise* g : {&AmplitudeGenerator, &PanGenerator, &PitchGenerator, &DelayGenerator, &InteronsetGenerator,
                       &DurationGenerator, &ShapeGenerator, &SkewGenerator})
        g->Seed = seed;
    Noise = KVNoise(seed, -3.0517578125e-08, 6.103515625e-08);
    const double b = PoleFor(100530.9632 / Rate);
    LowPassFilter.B = static_cast<float>(b);
    LowPassFilter.A = static_cast<float>(1.0 - b);
    for (GranulatorGrain& g : Grains)
        g.Line = &Line;
    SetOutletSignal(0, &Left);
    SetOutletSignal(1, &Right);
}

KVPropertyTable* SKDLGranulator::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              {{"InputGain", InputGain},
                               {"Amplitude", Amplitude},
                               {"Panning", Panning},
                               {"DelayTime", DelayTime},
                               {"Feedback", Feedback},
                               {"WetDryMix", WetDryMix},
                               {"PitchScaler", PitchScaler},
                               {"InteronsetTime", InteronsetTime},
                               {"QuantizeAmount", QuantizeAmount},
                               {"QuantizeClocks", QuantizeClocks},
                               {"GrainDuration", GrainDuration},
                               {"AttDecRatio", AttDecRatio},
                               {"GrainSkew", GrainSkew},
                               {"MaxGrains", MaxGrains}});
}

void SKDLGranulator::Reset()
{
    for (GranulatorGrain& g : Grains)
        g.State = GranulatorGrain::Free;
    ActiveGrains = 0;
    NextOnset = 0;
}

void SKDLGranulator::RefreshGenerators()
{
    bool spreadChanged = false;
    if (Amplitude.TestAndClearChanged()) {
        LoadGenerator(AmplitudeGenerator, Amplitude, {1.0f, 1.0f}, AmplitudeLimits);
        spreadChanged = true;
    }
    if (Panning.TestAndClearChanged())
        LoadGenerator(PanGenerator, Panning, {0.0f, 1.0f}, PanLimits);
    if (PitchScaler.TestAndClearChanged()) {
        LoadGenerator(PitchGenerator, PitchScaler, {1.0f, 1.0f}, PitchLimits);
        spreadChanged = true;
    }
    if (DelayTime.TestAndClearChanged())
        LoadGenerator(DelayGenerator, DelayTime, {0.0f, 0.0f}, DelayLimits);
    if (InteronsetTime.TestAndClearChanged())
        LoadGenerator(InteronsetGenerator, InteronsetTime, {20.0f, 25.0f}, TimeLimits, true);
    if (GrainDuration.TestAndClearChanged()) {
        LoadGenerator(DurationGenerator, GrainDuration, {30.0f, 40.0f}, TimeLimits);
        double d = DurationGenerator.Offset;
        if (!(d >= FilterDurationMin))
            d = FilterDurationMin;
        const double f = 1000.0 / d * 2.0 + 50.0;
        const double b = PoleFor(f * 2.0 * 3.1415926 / Rate);
        HighPassFilter.B = static_cast<float>(b);
        HighPassFilter.A = static_cast<float>(1.0 - b);
    }
    if (AttDecRatio.TestAndClearChanged())
        LoadGenerator(ShapeGenerator, AttDecRatio, {0.5f, 0.5f}, FractionLimits);
    if (GrainSkew.TestAndClearChanged())
        LoadGenerator(SkewGenerator, GrainSkew, {0.5f, 0.5f}, FractionLimits);

    if (spreadChanged) {
        // The log positions of the pitch bounds between 0.25 (0) and 4 (1); the wider the spread of
        // rates, the less the fed-back grains pile up on one pitch, so the more may go back.
        const auto position = [](double bound) {
            const double p = std::clamp(bound, static_cast<double>(PitchLogMin), static_cast<double>(PitchLogMax));
            return (std::log10(p) + 0.60206) / 1.20412;
        };
        const double low = position(PitchGenerator.Offset);
        const double high = position(PitchGenerator.Offset + PitchGenerator.Amplitude);
        const double centre = std::fabs(low + 0.5 * high - 0.5);
        const double spread = 0.5 * (high - low) + centre;
        const double r = (1.0 - std::exp(-15.0 * spread)) / (1.0 - std::exp(-15.0)) * 0.95 + 0.05;
        FeedbackShape = 0.95 * r / (Mean(AmplitudeGenerator) * 0.9 + 0.1);
    }
}

double SKDLGranulator::AmplitudeFactor() const
{
    const double shape = 2.0 - Mean(ShapeGenerator);
    const double duration = Mean(DurationGenerator) * 0.001 * Rate;
    // Onsets closer than a sample still advance by one (Process), so a mean at or below 0 counts as 1.
    double onsets = Mean(InteronsetGenerator);
    if (!(onsets > 0.0))
        onsets = 1.0;
    const double density = onsets > duration ? 1.0 : 1.0 / std::sqrt(duration / onsets);
    return shape * density;
}

float SKDLGranulator::FeedbackGain() const { return FiniteFloat(Feedback.Get() * FeedbackShape, 0.0f); }

float SKDLGranulator::PanGain(float position) const
{
    const float index = position * static_cast<float>(PanPoints);
    if (index < 0.0f)
        return PanTable->Data[0];
    if (!(index < static_cast<float>(PanPoints)))
        return PanTable->Data[PanPoints];
    return KVInterpLookup(PanTable->Data, index);
}

SKDLGranulator::Grid SKDLGranulator::CurrentGrid() const
{
    Grid grid;
    if (!Context || !Context->ClockRunning.load(std::memory_order_acquire))
        return grid;
    const double amount = QuantizeAmount.Get();
    const int clocks = QuantizeClocks.Get();
    // A grid step of no ticks (or fewer) is no grid; a non-finite amount places nothing.
    if (amount == 0.0 || !std::isfinite(amount) || clocks <= 0)
        return grid;
    const double position = Context->ClockPosition.load(std::memory_order_relaxed);
    const double perTick = Context->SamplesPerTick.load(std::memory_order_relaxed);
    if (!std::isfinite(position) || !(perTick > 0.0) || !std::isfinite(perTick))
        return grid;
    // The first whole tick at or after the position, then the grid point after it (Q ticks on when
    // that tick is itself on the grid).
    double tick = std::trunc(position);
    if (tick != position)
        tick += 1.0;
    double phase = std::fmod(tick, static_cast<double>(clocks));
    if (phase < 0.0)
        phase += clocks;
    grid.On = true;
    grid.First = (tick - position) * perTick + (clocks - phase) * perTick;
    grid.Spacing = clocks * perTick;
    grid.Amount = amount;
    return grid;
}

GranulatorGrain* SKDLGranulator::StartGrain(int n, const Grid& grid, double amplitudeFactor, bool frozen,
                                            int& searchFrom)
{
    int g = n;
    if (grid.On) {
        double h = grid.First;
        if (g > h) // the first grid point at or after the onset, in one step
            h += std::ceil((g - h) / grid.Spacing) * grid.Spacing;
        g = Onset((h - g) * grid.Amount + g, g);
    }

    // Each slot once, from where the last grain of this block went, wrapping: a grain that ended in
    // its onset block has left its slot free behind the search.
    GranulatorGrain* grain = nullptr;
    for (int k = 0; k < SlotCount; ++k) {
        const int s = (searchFrom + k) % SlotCount;
        if (Grains[s].State == GranulatorGrain::Free) {
            grain = &Grains[s];
            searchFrom = (s + 1) % SlotCount;
            break;
        }
    }
    if (!grain)
        return nullptr;

    // One draw each, in this order; the generators share their seed, so the draws share their u.
    const float pan = PanGenerator.Next();
    const float skew = SkewGenerator.Next();
    const float shape = ShapeGenerator.Next();
    const float amplitude = FiniteFloat(AmplitudeGenerator.Next() * amplitudeFactor, 0.0f);
    const float duration = DurationGenerator.Next();
    const float pitch = PitchGenerator.Next();
    const float delay = DelayGenerator.Next();

    grain->Line = &Line;
    grain->Pitch = pitch;
    grain->Delay = delay * 0.001 + g / Rate + BlockSeconds;
    const double t = duration * 0.001;
    if (pitch > 1.0f) {
        // Far enough back that the faster read never overtakes the writing during the grain's life.
        const double least = frozen ? pitch * 256.0 / Rate + pitch * t : (pitch - 1.0) * t + pitch * 256.0 / Rate;
        grain->Delay = std::max(grain->Delay, least);
    }

    grain->Onset = static_cast<uint32_t>(g);
    const double length = t * Rate;
    grain->Sustain = Count(length * shape);
    const double rest = length - grain->Sustain;
    grain->Attack = Count(rest * skew);
    grain->Decay = Count(rest * (1.0f - skew));

    const float p = pan > 0.99f ? 0.99f : (pan < 0.01f ? 0.01f : pan);
    grain->LeftGain = PanGain(p);
    grain->Ratio = PanGain(1.0f - p) / grain->LeftGain;

    grain->Envelope = (grain->Attack > 0 ? 0.0f : amplitude) * grain->LeftGain;
    grain->Increment = grain->Attack > 0 ? amplitude * grain->LeftGain / static_cast<float>(grain->Attack) : 0.0f;
    grain->State = GranulatorGrain::Waiting;
    return grain;
}

bool SKDLGranulator::RenderGrain(GranulatorGrain& grain, KVSignal& left, KVSignal& right)
{
    if (grain.State == GranulatorGrain::Free)
        return true;
    if (grain.State == GranulatorGrain::Waiting && grain.Onset >= Block) {
        grain.Onset -= Block;
        return false;
    }
    grain.Line->ReadVarispeed(Scratch, grain.Delay, grain.Pitch);

    const auto play = [&](uint32_t& i, uint32_t k, float step) {
        for (const uint32_t end = i + k; i < end; ++i) {
            const float v = Scratch.Samples[i] * grain.Envelope;
            left.Samples[i] += v;
            right.Samples[i] += v * grain.Ratio;
            grain.Envelope += step;
        }
    };
    uint32_t i = 0;
    while (i < Block) {
        switch (grain.State) {
        case GranulatorGrain::Waiting:
            i += grain.Onset;
            grain.State = GranulatorGrain::Attacking;
            break;
        case GranulatorGrain::Attacking: {
            const uint32_t k = std::min(grain.Attack, Block - i);
            grain.Attack -= k;
            if (grain.Attack == 0)
                grain.State = GranulatorGrain::Sustaining;
            play(i, k, grain.Increment);
            break;
        }
        case GranulatorGrain::Sustaining: {
            const uint32_t k = std::min(grain.Sustain, Block - i);
            grain.Sustain -= k;
            if (grain.Sustain == 0) {
                if (grain.Decay > 0)
                    grain.Increment = grain.Envelope / static_cast<float>(grain.Decay);
                grain.State = GranulatorGrain::Decaying;
            }
            play(i, k, 0.0f);
            break;
        }
        case GranulatorGrain::Decaying: {
            const uint32_t k = std::min(grain.Decay, Block - i);
            grain.Decay -= k;
            play(i, k, -grain.Increment);
            if (grain.Decay == 0) {
                grain.State = GranulatorGrain::Free;
                return true;
            }
            break;
        }
        default:
            return true;
        }
    }
    return false;
}

void SKDLGranulator::Condition(KVSignal& s)
{
    Saturate(s);
    Limiter.Process(s, s);
    LowPass& lp = LowPassFilter;
    for (uint32_t i = 0; i < Block; ++i) {
        lp.State = lp.A * s.Samples[i] + lp.B * lp.State;
        s.Samples[i] = lp.State;
    }
    HighPass& hp = HighPassFilter;
    for (uint32_t i = 0; i < Block; ++i) {
        const float x = s.Samples[i];
        const float y = hp.B * (hp.State + x);
        hp.State = y - x;
        s.Samples[i] = y;
    }
    DCBlocker.Process(s, s);
    for (uint32_t i = 0; i < Block; ++i)
        if (s.Samples[i] > -FlushThreshold && s.Samples[i] < FlushThreshold)
            s.Samples[i] = 0.0f;
}

void SKDLGranulator::Process()
{
    RefreshGenerators();
    const bool freezeChanged = Freeze.TestAndClearChanged();
    const bool frozen = Freeze.Get();

    Left.Fill(0.0f);
    Right.Fill(0.0f);

    // The live grains, in slot order.
    int finished = 0;
    for (int s = 0, visited = 0; s < SlotCount && visited < ActiveGrains; ++s) {
        GranulatorGrain& grain = Grains[s];
        if (grain.State == GranulatorGrain::Free)
            continue;
        ++visited;
        if (RenderGrain(grain, Left, Right))
            ++finished;
        else if (frozen)
            grain.Delay -= BlockSeconds; // move on through the frozen material
    }
    ActiveGrains -= finished;

    // New grains from the onsets due in this block.
    const double factor = AmplitudeFactor();
    const Grid grid = CurrentGrid();
    if (NextOnset > InteronsetGenerator.Offset + InteronsetGenerator.Amplitude)
        NextOnset = Onset(std::trunc(InteronsetGenerator.Next()), 0);
    const int limit = std::min<int>(MaxGrains.Get(), SlotCount);
    int searchFrom = 0;
    int n = NextOnset;
    while (n < static_cast<int>(Block)) {
        if (ActiveGrains < limit) {
            if (GranulatorGrain* grain = StartGrain(n, grid, factor, frozen, searchFrom)) {
                if (!RenderGrain(*grain, Left, Right)) {
                    if (frozen)
                        grain->Delay -= BlockSeconds;
                    ++ActiveGrains;
                }
            }
        }
        // The next onset counts from the unquantised one, and lies at least a sample later.
        const float next = static_cast<float>(n) + InteronsetGenerator.Next();
        n = next >= static_cast<float>(n + 1) ? Onset(next, n + 1) : n + 1;
    }
    NextOnset = n - static_cast<int>(Block);

    // Into the line: dither, the input and some of the output, conditioned.
    const KVSignal& in = *Inlets[0].Signal;
    Noise.Generate(Work);
    Work.AddScaled(in, FiniteFloat(InputGain.Get(), 0.0f));
    const float fb = FeedbackGain();
    Work.AddScaled(Left, fb);
    Work.AddScaled(Right, fb);
    Condition(Work);

    if (freezeChanged) {
        // The last block before a freeze fades out; the first one after it fades in.
        float gain = frozen ? 1.0f : 0.0f;
        const float step = frozen ? -1.0f / Block : 1.0f / Block;
        for (uint32_t i = 0; i < Block; ++i, gain += step)
            Work.Samples[i] *= gain;
        Line.Write(Work);
    } else if (!frozen) {
        Line.Write(Work);
    }

    if (WetDryMix.TestAndClearChanged())
        Mix.SetMix(FiniteFloat(WetDryMix.Get(), 1.0f));
    Mix.Apply(in, Left);
    Mix.Apply(in, Right);
    Saturate(Left);
    Saturate(Right);
}

// ---- editor

const std::array<TDLGranulatorForm::QuantRow, 12> TDLGranulatorForm::QuantRows = {{
    {"[none]", 0},
    {"1", 96},
    {"1/2", 48},
    {"1/2t", 32},
    {"1/4", 24},
    {"1/4t", 16},
    {"1/8", 12},
    {"1/8t", 8},
    {"1/16", 6},
    {"1/16t", 4},
    {"1/32", 3},
    {"1/32t", 2},
}};

int TDLGranulatorForm::QuantRowOf(int clocks)
{
    for (size_t row = 0; row < QuantRows.size(); ++row)
        if (QuantRows[row].Clocks == clocks)
            return static_cast<int>(row);
    return -1;
}

namespace {

// The fader row: twelve columns of 38 pixels, each a label over a fader 111 pixels high.
constexpr int ColumnLeft = 8, ColumnWidth = 38, LabelTop = 20, FaderTop = 35, FaderWidth = 26, FaderHeight = 111;
constexpr int BottomRowTop = 149;

void ColumnLabel(QWidget* form, int column, const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text), form);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(ColumnLeft + column * ColumnWidth, LabelTop, ColumnWidth, 14);
}

QRect FaderPlace(int column)
{
    return QRect(ColumnLeft + column * ColumnWidth + (ColumnWidth - FaderWidth) / 2, FaderTop, FaderWidth, FaderHeight);
}

QJZRSlider* NewFader(QWidget* form, int column, const char* label, double min, double max)
{
    ColumnLabel(form, column, label);
    auto* s = new QJZRSlider(form);
    s->SetOrientation(soVertical);
    s->SetMin(min);
    s->SetMax(max);
    s->SetFrequency(1.0);
    s->setGeometry(FaderPlace(column));
    return s;
}

QJRangeSlider* NewRangeFader(QWidget* form, int column, const char* label, double min, double max,
                             QJRangeSliderScale scale = rscLinear)
{
    ColumnLabel(form, column, label);
    auto* s = new QJRangeSlider(form);
    s->SetOrientation(rsVertical);
    s->SetMin(min);
    s->SetMax(max);
    s->SetScale(scale);
    s->SetFrequency(1.0);
    s->setGeometry(FaderPlace(column));
    return s;
}

// Both bounds and the changed bit in one store, so the processor reloads the whole range at once.
void WireRange(QJRangeSlider* slider, KVRangeProperty& property)
{
    slider->OnChange = [&property](QObject*, double low, double high) {
        property.Set(static_cast<float>(low), static_cast<float>(high));
    };
}

void WireFader(QJZRSlider* slider, KVDoubleProperty& property)
{
    slider->OnChange = [&property](QObject*, double value) { property.Set(value); };
}

void LoadRange(QJRangeSlider* slider, const KVRangeProperty& property)
{
    const KVRangeProperty::Range r = property.Get();
    slider->SetValue0(r.Low);
    slider->SetValue1(r.High);
}

} // namespace

TDLGranulatorForm::TDLGranulatorForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKDLGranulator*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    SetClientSize(ClientWidth, ClientHeight);
    SKDLGranulator& p = *Processor;

    InputGainSlider = NewFader(this, 0, "InGain", 0.0, 1.5);
    AmpSlider = NewRangeFader(this, 1, "Amp", 0.0, 1.0);
    PanSlider = NewRangeFader(this, 2, "Pan", 0.0, 1.0);
    DelaySlider = NewRangeFader(this, 3, "Delay", 0.0, 9500.0);
    FeedbackSlider = NewFader(this, 4, "Feed", 0.0, 0.9);
    MixSlider = NewFader(this, 5, "Mix", 0.0, 1.0);
    PitchSlider = NewRangeFader(this, 6, "Trans", 0.25, 4.0, rscOctave);
    PitchSlider->SetTickStyle(tsManual);
    PitchSlider->EndTicks = false;
    PitchSlider->SetFrequency(0.5);
    PitchSlider->AddTick(1.0);
    IOTSlider = NewRangeFader(this, 7, "IOT", 2.0, 2000.0, rscLogarithmic);
    QuantSlider = NewFader(this, 8, "Quant", 0.0, 1.0);
    GDurSlider = NewRangeFader(this, 9, "GDur", 10.0, 500.0, rscLogarithmic);
    TrapFactSlider = NewRangeFader(this, 10, "Shape", 0.0, 0.9);
    SkewSlider = NewRangeFader(this, 11, "Skew", 0.05, 0.95);
    SkewSlider->SetTickStyle(tsManual);
    SkewSlider->EndTicks = false;
    SkewSlider->AddTick(0.5);

    WireFader(InputGainSlider, p.InputGain);
    WireRange(AmpSlider, p.Amplitude);
    WireRange(PanSlider, p.Panning);
    WireRange(DelaySlider, p.DelayTime);
    WireFader(FeedbackSlider, p.Feedback);
    WireFader(MixSlider, p.WetDryMix);
    WireRange(PitchSlider, p.PitchScaler);
    WireRange(IOTSlider, p.InteronsetTime);
    WireFader(QuantSlider, p.QuantizeAmount);
    WireRange(GDurSlider, p.GrainDuration);
    WireRange(TrapFactSlider, p.AttDecRatio);
    WireRange(SkewSlider, p.GrainSkew);

    FreezeCheckBox = new QCheckBox(QStringLiteral("Freeze"), this);
    FreezeCheckBox->setGeometry(ColumnLeft, BottomRowTop + 2, 70, 17);
    // User clicks only: a check set by UpdateControls must not mark Freeze changed, which would write
    // one more faded block into a frozen line.
    connect(FreezeCheckBox, &QCheckBox::clicked, this, [this](bool checked) { Processor->Freeze.Set(checked); });

    auto* maxLabel = new QLabel(QStringLiteral("Max Grains:"), this);
    maxLabel->setGeometry(ColumnLeft + 2 * ColumnWidth + 4, BottomRowTop + 4, 78, 14);
    MaxGrainsNumberEdit = new QJNumberEdit(this);
    MaxGrainsNumberEdit->SetMin(1.0);
    MaxGrainsNumberEdit->SetMax(20.0);
    MaxGrainsNumberEdit->SetIncrement(1.0);
    MaxGrainsNumberEdit->SetIntegersOnly(true);
    MaxGrainsNumberEdit->SetAutoIncrement(false);
    MaxGrainsNumberEdit->SetEditTabStop(true);
    MaxGrainsNumberEdit->setGeometry(ColumnLeft + 4 * ColumnWidth + 8, BottomRowTop, 61, QJNumberEdit::kHeight);
    MaxGrainsNumberEdit->OnChange = [this](QObject*, double value) {
        const double grains = std::trunc(value); // the box keeps it to 1 .. 20; NaN would not convert
        Processor->MaxGrains.Set(grains >= 20.0 ? 20 : (grains >= 1.0 ? static_cast<int32_t>(grains) : 1));
    };

    QuantComboBox = new QComboBox(this);
    for (const QuantRow& row : QuantRows)
        QuantComboBox->addItem(QString::fromLatin1(row.Caption));
    QuantComboBox->setCurrentIndex(-1); // a new form shows no row until one matches
    QuantComboBox->setGeometry(ColumnLeft + 7 * ColumnWidth + 8, BottomRowTop, 90, 21);
    connect(QuantComboBox, &QComboBox::activated, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(QuantRows.size()))
            Processor->QuantizeClocks.Set(QuantRows[static_cast<size_t>(row)].Clocks);
    });
}

void TDLGranulatorForm::SelectQuantRow()
{
    const int row = QuantRowOf(Processor->QuantizeClocks.Get());
    if (row >= 0)
        QuantComboBox->setCurrentIndex(row);
}

void TDLGranulatorForm::UpdateControls()
{
    SKDLGranulator& p = *Processor;
    LoadRange(DelaySlider, p.DelayTime);
    LoadRange(AmpSlider, p.Amplitude);
    LoadRange(PanSlider, p.Panning);
    LoadRange(PitchSlider, p.PitchScaler);
    LoadRange(IOTSlider, p.InteronsetTime);
    LoadRange(GDurSlider, p.GrainDuration);
    LoadRange(TrapFactSlider, p.AttDecRatio);
    LoadRange(SkewSlider, p.GrainSkew);
    FeedbackSlider->SetValue(p.Feedback.Get());
    FreezeCheckBox->setChecked(p.Freeze.Get());
    MixSlider->SetValue(p.WetDryMix.Get());
    QuantSlider->SetValue(p.QuantizeAmount.Get());
    MaxGrainsNumberEdit->SetValue(p.MaxGrains.Get());
    InputGainSlider->SetValue(p.InputGain.Get());
    SelectQuantRow();
    TContraptionForm::UpdateControls();
}

void TDLGranulatorForm::showEvent(QShowEvent* e)
{
    SelectQuantRow();
    TContraptionForm::showEvent(e);
}

// ---- maker

void RegisterDLGranulatorMaker()
{
    static TMakerTemplate<SKDLGranulator, TDLGranulatorForm> maker("DLGranulator", "Effects", 1011, false);
}
