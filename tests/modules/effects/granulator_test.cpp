#include "modules/effects/granulator.h"

#include "patch/preset.h"
#include "patch/siggraph.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double Sr = KVSampleRate;
constexpr double BlockSeconds = KVBlockSize / KVSampleRate;
constexpr uint32_t N = KVBlockSize;

// Renders compared between two instances take their seeds from here, not from the calendar.
struct PinnedSeed
{
    explicit PinnedSeed(int32_t seed = 7 << 16) { KVNoise::PinTimeSeed(seed); }
    ~PinnedSeed() { KVNoise::UnpinTimeSeed(); }
};

// One block of `p` with `in` on its inlet.
void Play(SKDLGranulator& p, const KVSignal& in = KVDynSigPipe::SilentInput)
{
    p.Inlets[0].Signal = const_cast<KVSignal*>(&in);
    p.Process();
    p.Inlets[0].Signal = &KVDynSigPipe::SilentInput;
}

int BusySlots(const SKDLGranulator& p)
{
    int busy = 0;
    for (const GranulatorGrain& g : p.Grains)
        busy += g.State != GranulatorGrain::Free;
    return busy;
}

std::string TableText(SKDLGranulator& p)
{
    std::ostringstream os;
    p.WriteProperties(os);
    return os.str();
}

const char* const DefaultText =
    "{ 1, 1 1, 0 1, 0 0, 0, 1, 1 1, 20 25, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20 }";

} // namespace

TEST(Granulator, TableHoldsTheFourteenPropertiesAndNotFreeze)
{
    SKDLGranulator p;
    KVPropertyTable* table = p.GetPropertyTable();
    const struct {
        const char* Name;
        uint16_t Kind;
    } expected[] = {
        {"InputGain", KVProperty::DoubleType},      {"Amplitude", KVProperty::RangeType},
        {"Panning", KVProperty::RangeType},         {"DelayTime", KVProperty::RangeType},
        {"Feedback", KVProperty::DoubleType},       {"WetDryMix", KVProperty::DoubleType},
        {"PitchScaler", KVProperty::RangeType},     {"InteronsetTime", KVProperty::RangeType},
        {"QuantizeAmount", KVProperty::DoubleType}, {"QuantizeClocks", KVProperty::IntType},
        {"GrainDuration", KVProperty::RangeType},   {"AttDecRatio", KVProperty::RangeType},
        {"GrainSkew", KVProperty::RangeType},       {"MaxGrains", KVProperty::IntType},
    };
    ASSERT_EQ(table->Count(), 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_STREQ(table->InfoAt(i)->Name, expected[i].Name);
        EXPECT_EQ(table->PropertyAt(i).TypeCodeOf(), expected[i].Kind) << expected[i].Name;
        EXPECT_TRUE(table->PropertyAt(i).Changed()) << expected[i].Name;
    }
    EXPECT_TRUE(p.Freeze.Changed());
    EXPECT_FALSE(p.Freeze.Get());
    EXPECT_EQ(TableText(p), DefaultText);

    // Freeze is neither written nor read with the table.
    p.Freeze.Set(true);
    EXPECT_EQ(TableText(p), DefaultText);
    std::istringstream is("{ 0.5, 0 1, 0 1, 0 100, 0.2, 0.5, 0.5 2, 10 20, 1, 12, 20 30, 0.2 0.4, 0.1 0.9, 7 }");
    p.ReadProperties(is);
    EXPECT_TRUE(p.Freeze.Get());
    EXPECT_EQ(p.MaxGrains.Get(), 7);
    EXPECT_EQ(p.GrainSkew.Get(), (KVRangeProperty::Range{0.1f, 0.9f}));
}

TEST(Granulator, PresetRecallLeavesFreezeAlone)
{
    SKDLGranulator p;
    KVPreset preset(p.GetPropertyTable());
    p.Feedback.Set(0.3);
    preset.Capture();
    p.Feedback.Set(0.7);
    p.Freeze.Set(true);
    p.Freeze.TestAndClearChanged();
    preset.Restore();
    EXPECT_EQ(p.Feedback.Get(), 0.3);
    EXPECT_TRUE(p.Freeze.Get());
    EXPECT_FALSE(p.Freeze.Changed());
}

// A grain over a line of ones: its envelope comes out as it is, left as played, right times the ratio.
TEST(Granulator, RenderGrainPlaysTheTrapezoidOnItsOnset)
{
    const struct {
        const char* Name;
        uint32_t Onset, Attack, Sustain, Decay;
        float Envelope, Increment;
        std::vector<float> Left; // from the onset on; silence elsewhere
    } cases[] = {
        {"within a block", 10, 4, 3, 4, 0.0f, 0.25f, {0, .25f, .5f, .75f, 1, 1, 1, 1, .75f, .5f, .25f}},
        {"across a block boundary", 250, 4, 3, 4, 0.0f, 0.25f, {0, .25f, .5f, .75f, 1, 1, 1, 1, .75f, .5f, .25f}},
        {"waiting a block first", 300, 4, 3, 4, 0.0f, 0.25f, {0, .25f, .5f, .75f, 1, 1, 1, 1, .75f, .5f, .25f}},
        {"no attack: full at once", 5, 0, 2, 2, 1.0f, 0.0f, {1, 1, 1, .5f}},
        {"no decay: ends with the sustain", 20, 2, 1, 0, 0.0f, 0.5f, {0, .5f, 1}},
        {"empty", 7, 0, 0, 0, 0.0f, 0.0f, {}},
    };
    KVDelayLine ones(1.0);
    for (int i = 0; i <= ones.Length; ++i)
        ones.Buffer[i] = 1.0f;

    SKDLGranulator p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        GranulatorGrain g;
        g.Line = &ones;
        g.Delay = 0.5;
        g.Pitch = 1.0f;
        g.Onset = c.Onset;
        g.Attack = c.Attack;
        g.Sustain = c.Sustain;
        g.Decay = c.Decay;
        g.Envelope = c.Envelope;
        g.Increment = c.Increment;
        g.Ratio = 0.5f;
        g.State = GranulatorGrain::Waiting;

        const uint32_t last = c.Onset + static_cast<uint32_t>(c.Left.empty() ? 0 : c.Left.size() - 1);
        std::vector<float> left, right;
        for (uint32_t b = 0; b < 3; ++b) {
            KVSignal l(0.0f), r(0.0f);
            const bool freed = p.RenderGrain(g, l, r);
            EXPECT_EQ(freed, b >= last / N) << "block " << b;
            left.insert(left.end(), l.Samples, l.Samples + N);
            right.insert(right.end(), r.Samples, r.Samples + N);
        }
        EXPECT_EQ(g.State, GranulatorGrain::Free);
        for (uint32_t i = 0; i < left.size(); ++i) {
            const float want = i >= c.Onset && i - c.Onset < c.Left.size() ? c.Left[i - c.Onset] : 0.0f;
            ASSERT_EQ(left[i], want) << "sample " << i;
            ASSERT_EQ(right[i], want * 0.5f) << "sample " << i;
        }
    }
}

// A waiting grain is not read: its delay moves only in the blocks it reads (by -(pitch - 1) x 256 / sr).
TEST(Granulator, WaitingGrainReadsNothing)
{
    KVDelayLine line(1.0);
    SKDLGranulator p;
    GranulatorGrain g;
    g.Line = &line;
    g.Delay = 0.5;
    g.Pitch = 2.0f;
    g.Onset = 600;
    g.Sustain = 1000;
    g.Envelope = 1.0f;
    g.State = GranulatorGrain::Waiting;
    KVSignal l, r;
    EXPECT_FALSE(p.RenderGrain(g, l, r));
    EXPECT_FALSE(p.RenderGrain(g, l, r));
    EXPECT_EQ(g.Onset, 88u);
    EXPECT_EQ(g.Delay, 0.5);
    EXPECT_FALSE(p.RenderGrain(g, l, r));
    EXPECT_NEAR(g.Delay, 0.5 - BlockSeconds, 1e-12);
    EXPECT_EQ(g.State, GranulatorGrain::Sustaining);
}

TEST(Granulator, AmplitudeFactorFollowsShapeAndOverlap)
{
    const struct {
        const char* Name;
        KVRangeProperty::Range Onsets, Durations, Shape;
        double Factor;
    } cases[] = {
        {"defaults", {20, 25}, {30, 40}, {0.5f, 0.5f}, 1.5 * std::sqrt(22.5 / 35.0)},
        {"onsets farther apart than grains last", {50, 50}, {30, 40}, {0.5f, 0.5f}, 1.5},
        {"2 ms onsets under 500 ms grains", {2, 2}, {500, 500}, {0.5f, 0.5f}, 1.5 / std::sqrt(250.0)},
        {"no sustain", {20, 25}, {30, 40}, {0, 0}, 2.0 * std::sqrt(22.5 / 35.0)},
        {"onsets at or below 0 count as one sample", {-4, 0}, {1, 1}, {1, 1}, 1.0 / std::sqrt(44.1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SKDLGranulator p;
        p.InteronsetTime.Set(c.Onsets);
        p.GrainDuration.Set(c.Durations);
        p.AttDecRatio.Set(c.Shape);
        Play(p);
        EXPECT_NEAR(p.AmplitudeFactor(), c.Factor, 1e-6);
    }
    SKDLGranulator p;
    Play(p);
    EXPECT_NEAR(p.AmplitudeFactor(), 1.2027, 5e-5);
}

// 2 ms onsets under 500 ms grains: the grains pile up to the limit and stay there.
TEST(Granulator, GrainsSaturateAtMaxGrains)
{
    const struct {
        int MaxGrains, Sounding;
    } cases[] = {{1, 1}, {5, 5}, {20, 20}, {25, 20}, {0, 0}, {-3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MaxGrains);
        SKDLGranulator p;
        p.InteronsetTime.Set(2.0f, 2.0f);
        p.GrainDuration.Set(500.0f, 500.0f);
        p.MaxGrains.Set(c.MaxGrains);
        for (int b = 0; b < 40; ++b) {
            Play(p);
            ASSERT_EQ(BusySlots(p), p.ActiveCount()) << "block " << b;
            ASSERT_LE(p.ActiveCount(), c.Sounding) << "block " << b;
        }
        EXPECT_EQ(p.ActiveCount(), c.Sounding);
    }
}

// Onsets always move on: an onset time below a sample counts as one, so a block holds at most 256
// onsets, and grains that end in their onset block free their slots for the next ones.
TEST(Granulator, ScheduleAdvancesAtLeastOneSamplePerOnset)
{
    const struct {
        const char* Name;
        KVRangeProperty::Range Onsets, Durations;
        int Sounding;
        uint32_t Draws; // per block
    } cases[] = {
        {"zero onset time, empty grains", {0, 0}, {0, 0}, 0, 256},
        {"zero onset time, long grains", {0, 0}, {500, 500}, 20, 256},
        {"onset time below a sample", {0.01f, 0.01f}, {500, 500}, 20, 256},
        // The next onset, 0, lies beyond the upper bound, so each block draws it once more first.
        {"negative onset time", {-5, -1}, {0, 0}, 0, 257},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SKDLGranulator p;
        p.InteronsetTime.Set(c.Onsets);
        p.GrainDuration.Set(c.Durations);
        Play(p);
        for (int b = 0; b < 4; ++b) {
            KVNoise expected = p.InteronsetGenerator;
            for (uint32_t i = 0; i < c.Draws; ++i)
                expected.Next();
            Play(p);
            EXPECT_EQ(p.NextOnsetSamples(), 0);
            EXPECT_EQ(p.InteronsetGenerator.Seed, expected.Seed) << "one draw per onset, an onset per sample";
            EXPECT_EQ(p.ActiveCount(), c.Sounding);
            EXPECT_EQ(BusySlots(p), p.ActiveCount());
        }
    }
}

TEST(Granulator, ClockGridOfABlock)
{
    constexpr double S = 918.75; // 120 beats per minute
    const struct {
        const char* Name;
        bool Running;
        double Position, Amount;
        int Clocks;
        bool On;
        double FirstTicks;
    } cases[] = {
        {"between ticks", true, 100.25, 0.5, 24, true, 19.75},
        {"exactly on a beat: the next beat", true, 96.0, 1.0, 24, true, 24.0},
        {"half a tick before a beat: the beat after it", true, 95.5, 1.0, 24, true, 24.5},
        {"half a tick after a beat", true, 96.5, 1.0, 24, true, 23.5},
        {"bar grid", true, 100.25, 0.5, 96, true, 91.75},
        {"clock stopped", false, 100.25, 0.5, 24, false, 0},
        {"no grid", true, 100.25, 0.5, 0, false, 0},
        {"negative grid", true, 100.25, 0.5, -24, false, 0},
        {"no pull", true, 100.25, 0.0, 24, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        KVDynSigContext context;
        SKDLGranulator p;
        ASSERT_TRUE(p.SetContext(&context));
        context.ClockRunning = c.Running;
        context.ClockPosition = c.Position;
        context.SamplesPerTick = S;
        p.QuantizeAmount.Set(c.Amount);
        p.QuantizeClocks.Set(c.Clocks);
        const SKDLGranulator::Grid grid = p.CurrentGrid();
        EXPECT_EQ(grid.On, c.On);
        if (c.On) {
            EXPECT_DOUBLE_EQ(grid.First, c.FirstTicks * S);
            EXPECT_DOUBLE_EQ(grid.Spacing, c.Clocks * S);
            EXPECT_EQ(grid.Amount, c.Amount);
        }
        p.SetContext(nullptr);
    }
}

// The onset moves by the amount toward the first grid point at or after it.
TEST(Granulator, QuantisedOnset)
{
    const struct {
        const char* Name;
        int N;
        SKDLGranulator::Grid Grid;
        uint32_t Onset;
    } cases[] = {
        {"halfway to 19.75 ticks", 100, {true, 19.75 * 918.75, 24 * 918.75, 0.5}, 9122},
        {"on the grid", 100, {true, 19.75 * 918.75, 24 * 918.75, 1.0}, 18145},
        {"past the first point: the next one", 100, {true, 50.0, 200.0, 1.0}, 250},
        {"free", 100, {}, 100},
        {"pulled away before the block: at once", 100, {true, 19.75 * 918.75, 24 * 918.75, -1.0}, 0},
        {"pulled far beyond: saturates", 100, {true, 19.75 * 918.75, 24 * 918.75, 1e300}, SKDLGranulator::MaxCount},
    };
    SKDLGranulator p;
    Play(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        p.Reset();
        int from = 0;
        GranulatorGrain* g = p.StartGrain(c.N, c.Grid, 1.0, false, from);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Onset, c.Onset);
        EXPECT_EQ(g, &p.Grains[0]);
        EXPECT_EQ(from, 1);
    }
}

// 120 bpm, Q 24, clock at 100.25 ticks, amount 0.5, an onset at 100: the grain waits in its slot
// for 35 whole blocks and starts at sample 162 of the 36th, while the clock moves on between blocks.
TEST(Granulator, QuantisedGrainWaitsInItsSlot)
{
    KVDynSigContext context;
    SKDLGranulator p;
    ASSERT_TRUE(p.SetContext(&context));
    context.ClockRunning = true;
    context.ClockPosition = 100.25;
    context.SamplesPerTick = 918.75;
    p.QuantizeAmount.Set(0.5);
    p.NextOnset = 100;

    const GranulatorGrain& first = p.Grains[0];
    for (int b = 0; b < 35; ++b) {
        Play(p);
        ASSERT_EQ(first.State, GranulatorGrain::Waiting) << "block " << b;
        ASSERT_EQ(first.Onset, 9122u - 256u * static_cast<uint32_t>(b + 1)) << "block " << b;
        context.ClockPosition = context.ClockPosition + N / 918.75;
    }
    EXPECT_EQ(first.Onset, 162u);
    const uint32_t attack = first.Attack;
    ASSERT_GT(attack, 94u);
    Play(p);
    EXPECT_EQ(first.State, GranulatorGrain::Attacking);
    EXPECT_EQ(first.Attack, attack - (256 - 162));
    p.SetContext(nullptr);
}

// A faster grain starts far enough back that its read never overtakes the writing: with rate 2,
// no delay and 30 ms, (2 - 1) x 0.03 + 2 x 256 / 44100 s, or 2 x 256 / 44100 + 2 x 0.03 frozen.
TEST(Granulator, NewGrainDelay)
{
    const struct {
        const char* Name;
        float Pitch, DelayMs;
        int N;
        bool Frozen;
        double Delay;
    } cases[] = {
        {"rate 2", 2.0f, 0.0f, 0, false, 0.0416100},
        {"rate 2, frozen", 2.0f, 0.0f, 0, true, 0.0716100},
        {"rate 2, already far back", 2.0f, 100.0f, 0, false, 0.1 + BlockSeconds},
        {"rate 1: a block behind its onset", 1.0f, 0.0f, 100, false, 100 / Sr + BlockSeconds},
        {"rate 1 with a delay", 1.0f, 250.0f, 0, true, 0.25 + BlockSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SKDLGranulator p;
        p.PitchScaler.Set(c.Pitch, c.Pitch);
        p.DelayTime.Set(c.DelayMs, c.DelayMs);
        p.GrainDuration.Set(30.0f, 30.0f);
        Play(p);
        p.Reset();
        int from = 0;
        GranulatorGrain* g = p.StartGrain(c.N, {}, 1.0, c.Frozen, from);
        ASSERT_NE(g, nullptr);
        EXPECT_NEAR(g->Delay, c.Delay, 5e-8);
        EXPECT_EQ(g->Pitch, c.Pitch);
        // 30 ms: 1323 samples, half held, the rest split evenly.
        EXPECT_EQ(g->Sustain, 661u);
        EXPECT_EQ(g->Attack, 331u);
        EXPECT_EQ(g->Decay, 331u);
    }
}

// The arithmetic in the designed order, to the last bit: the onset bounds in samples as bound x 0.001
// x sr, and a faster grain's least delay with pitch x 256 / sr. Rates and bounds with many mantissa
// bits round differently in any other order.
TEST(Granulator, DelaysAndOnsetTimesInTheDesignedOrder)
{
    for (float bound : {3.48f, 4.22f, 7.55f}) {
        SCOPED_TRACE(bound);
        SKDLGranulator p;
        p.InteronsetTime.Set(bound, 2.0f * bound);
        Play(p);
        const double low = bound * 0.001 * Sr, high = 2.0f * bound * 0.001 * Sr;
        EXPECT_EQ(p.InteronsetGenerator.Offset, low);
        EXPECT_EQ(p.InteronsetGenerator.Amplitude, high - low);
    }
    const struct {
        float Pitch;
        bool Frozen;
    } cases[] = {{1.123f, false}, {1.9348f, false}, {1.1722f, true}, {2.3284f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pitch);
        SKDLGranulator p;
        p.PitchScaler.Set(c.Pitch, c.Pitch);
        p.GrainDuration.Set(30.0f, 30.0f);
        Play(p);
        p.Reset();
        int from = 0;
        GranulatorGrain* g = p.StartGrain(0, {}, 1.0, c.Frozen, from);
        ASSERT_NE(g, nullptr);
        const double t = 30.0f * 0.001;
        const double least = c.Frozen ? c.Pitch * 256 / Sr + c.Pitch * t : (c.Pitch - 1.0) * t + c.Pitch * 256 / Sr;
        EXPECT_EQ(g->Delay, least);
    }
}

// One u for all of a grain's draws: its rate, delay and pan lie at the same place in their ranges.
TEST(Granulator, DrawsOfOneGrainAreCorrelated)
{
    SKDLGranulator p;
    p.PitchScaler.Set(0.5f, 1.0f);
    p.DelayTime.Set(0.0f, 100.0f);
    p.Panning.Set(0.0f, 1.0f);
    p.Amplitude.Set(0.0f, 1.0f);
    Play(p);
    for (int k = 0; k < 12; ++k) {
        p.Reset();
        int from = 0;
        GranulatorGrain* g = p.StartGrain(0, {}, 1.0, false, from);
        ASSERT_NE(g, nullptr);
        const double u = (g->Pitch - 0.5) / 0.5;
        EXPECT_NEAR((g->Delay - BlockSeconds) / 0.1, u, 1e-5);
        const float pan = std::clamp(static_cast<float>(u), 0.01f, 0.99f);
        EXPECT_NEAR(g->LeftGain, p.PanGain(pan), 1e-5);
        EXPECT_NEAR(g->Ratio, p.PanGain(1.0f - pan) / p.PanGain(pan), 1e-3);
    }
}

TEST(Granulator, PanLawTable)
{
    SKDLGranulator p;
    const struct {
        float Position, Gain;
    } cases[] = {{-1.0f, 1.0f}, {0.0f, 1.0f}, {0.25f, 1.2071f}, {0.5f, 1.0f}, {1.0f, 0.0f}, {7.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(p.PanGain(c.Position), c.Gain, 1e-4) << c.Position;
}

// fb = Feedback x 0.95 x R / (mean amplitude x 0.9 + 0.1), R from the spread of the rates' octaves.
TEST(Granulator, FeedbackGain)
{
    const struct {
        const char* Name;
        KVRangeProperty::Range Pitch, Amplitude;
        double Feedback, Gain;
    } cases[] = {
        {"one rate", {1, 1}, {1, 1}, 0.5, 0.5 * 0.95 * 0.977658},
        {"the whole editor range", {0.25f, 4}, {1, 1}, 0.5, 0.5 * 0.95 * 0.99947486},
        {"quieter grains feed back more", {1, 1}, {0, 1}, 0.5, 0.5 * 0.95 * 0.977658 / 0.55},
        {"silent grains", {1, 1}, {0, 0}, 0.9, 0.9 * 0.95 * 0.977658 / 0.1},
        // Both bounds read as 1/1024: log positions -2, spread 3.5, R = 1 / (1 - e^-15) x 0.95 + 0.05.
        {"rates at or below 0 count as the slowest", {-2, 0}, {1, 1}, 0.5, 0.5 * 0.95 * 1.00000029},
        {"no feedback", {0.25f, 4}, {1, 1}, 0.0, 0.0},
        {"huge feedback saturates", {1, 1}, {1, 1}, 1e300, FLT_MAX},
        {"NaN feedback feeds nothing back", {1, 1}, {1, 1}, std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SKDLGranulator p;
        p.PitchScaler.Set(c.Pitch);
        p.Amplitude.Set(c.Amplitude);
        p.Feedback.Set(c.Feedback);
        Play(p);
        EXPECT_NEAR(p.FeedbackGain(), c.Gain, std::fabs(c.Gain) * 1e-5);
    }
}

// The grains' sum goes back into the line: with the input off, a line of silence stays silent without
// feedback and takes the grains with it.
TEST(Granulator, FeedbackWritesTheOutputIntoTheLine)
{
    for (double feedback : {0.0, 0.5}) {
        SCOPED_TRACE(feedback);
        SKDLGranulator p;
        p.InputGain.Set(0.0);
        p.Feedback.Set(feedback);
        for (int i = 0; i <= p.Line.Length; ++i)
            p.Line.Buffer[i] = 0.5f;
        double written = 0.0;
        for (int b = 0; b < 8; ++b) {
            const int at = p.Line.WriteIndex;
            Play(p);
            for (uint32_t i = 0; i < N; ++i)
                written += std::fabs(p.Line.Buffer[at + static_cast<int>(i)]);
        }
        if (feedback == 0.0)
            EXPECT_EQ(written, 0.0);
        else
            EXPECT_GT(written, 1.0);
    }
}

// The first block a new granulator writes fades in: what a twin without that turn-off writes, x j/256.
// Turning Freeze on fades out the block it writes and then stops the line; turning it off fades in.
// Without feedback what is written does not depend on the grains, so twins write alike where they
// do not fade.
TEST(Granulator, FreezeFadesAndStopsTheLine)
{
    PinnedSeed seed;
    SKDLGranulator a, twin, plain;
    plain.Freeze.TestAndClearChanged();
    KVSignal in;
    KVNoise source(99, -0.5, 1.0);
    const auto run = [&] {
        source.Generate(in);
        for (SKDLGranulator* p : {&a, &twin, &plain})
            Play(*p, in);
    };
    // a's block at `at` is the reference's times the ramp.
    const auto expectRamp = [&](const SKDLGranulator& reference, int at, bool fadeIn) {
        bool sounding = false;
        for (uint32_t j = 0; j < N; ++j) {
            const float gain = fadeIn ? static_cast<float>(j) / N : 1.0f - static_cast<float>(j) / N;
            const float x = reference.Line.Buffer[at + static_cast<int>(j)];
            ASSERT_EQ(a.Line.Buffer[at + static_cast<int>(j)], x * gain) << "sample " << j;
            sounding |= x != 0.0f;
        }
        EXPECT_TRUE(sounding);
    };

    run();
    expectRamp(plain, 0, true);
    for (int i = 0; i < 4; ++i)
        run();

    a.Freeze.Set(true);
    twin.Freeze.Set(true);
    const int at = a.Line.WriteIndex;
    run();
    expectRamp(plain, at, false);
    EXPECT_EQ(a.Line.WriteIndex, at + static_cast<int>(N));

    // Frozen: nothing is written.
    const std::vector<float> frozen(a.Line.Buffer, a.Line.Buffer + a.Line.Length + 1);
    for (int i = 0; i < 10; ++i) {
        run();
        ASSERT_EQ(a.Line.WriteIndex, at + static_cast<int>(N));
    }
    EXPECT_EQ(std::vector<float>(a.Line.Buffer, a.Line.Buffer + a.Line.Length + 1), frozen);

    // Freeze off: the first block written fades in; the twin, told without a change, writes it plainly.
    a.Freeze.Set(false);
    twin.Freeze.Store(false);
    run();
    expectRamp(twin, at + static_cast<int>(N), true);
    EXPECT_EQ(a.Line.WriteIndex, at + 2 * static_cast<int>(N));
}

// While frozen a live grain's delay falls by a block per block (on top of its own rate's drift), so
// it keeps moving forward through the frozen material.
TEST(Granulator, FrozenGrainsMoveThroughTheLine)
{
    for (float pitch : {1.0f, 0.5f}) {
        SCOPED_TRACE(pitch);
        SKDLGranulator p;
        p.PitchScaler.Set(pitch, pitch);
        p.GrainDuration.Set(500.0f, 500.0f);
        p.InteronsetTime.Set(2000.0f, 2000.0f);
        Play(p);
        Play(p);
        ASSERT_EQ(p.ActiveCount(), 1);
        const GranulatorGrain& g = p.Grains[0];
        const double drift = -(pitch - 1.0) * BlockSeconds;

        double before = g.Delay;
        Play(p);
        EXPECT_NEAR(g.Delay - before, drift, 1e-12) << "not frozen";
        p.Freeze.Set(true);
        for (int b = 0; b < 3; ++b) {
            before = g.Delay;
            Play(p);
            EXPECT_NEAR(g.Delay - before, drift - BlockSeconds, 1e-12) << "frozen block " << b;
        }
    }
}

TEST(Granulator, ResetFreesEverySlotAndKeepsTheLine)
{
    SKDLGranulator p;
    KVSignal in(0.25f);
    for (int b = 0; b < 20; ++b)
        Play(p, in);
    ASSERT_GT(p.ActiveCount(), 0);
    const std::vector<float> line(p.Line.Buffer, p.Line.Buffer + p.Line.Length + 1);
    const int writeIndex = p.Line.WriteIndex;
    p.NextOnset = 500;
    p.Reset();
    EXPECT_EQ(p.ActiveCount(), 0);
    EXPECT_EQ(BusySlots(p), 0);
    EXPECT_EQ(p.NextOnsetSamples(), 0);
    EXPECT_EQ(p.Line.WriteIndex, writeIndex);
    EXPECT_EQ(std::vector<float>(p.Line.Buffer, p.Line.Buffer + p.Line.Length + 1), line);
}

// The high-pass follows the shortest grain up to the Nyquist frequency; durations at or below that
// limit (0, negative) all give the filter at the limit, and one that is not a number reads as 30 ms.
TEST(Granulator, HighPassFollowsTheShortestDuration)
{
    const auto poleFor = [](float low) {
        SKDLGranulator p;
        p.GrainDuration.Set(low, 40.0f);
        Play(p);
        return p.HighPassFilter.B;
    };
    const float limit = poleFor(0.05f);
    EXPECT_GT(limit, 0.0f);
    for (float low : {0.0f, -0.0f, -10.0f, 0.0909f})
        EXPECT_EQ(poleFor(low), limit) << low;
    EXPECT_EQ(poleFor(std::numeric_limits<float>::quiet_NaN()), poleFor(30.0f));
    // 30 ms: 2000 / 30 + 50 Hz.
    const double w = (2000.0 / 30.0 + 50.0) * 2.0 * 3.1415926 / Sr;
    const double c = 2.0 - std::cos(w);
    EXPECT_NEAR(poleFor(30.0f), c - std::sqrt(c * c - 1.0), 1e-7);
    EXPECT_GT(poleFor(30.0f), poleFor(10.0f));
}

// Stored values inside and far outside the editor's ranges, the clock running and stopped, Freeze
// toggled: both outlets stay finite and the slots and the count agree after every block.
TEST(Granulator, RandomSoakStaysFinite)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float bounds[] = {0.0f, -0.0f, 0.5f, 1.0f, 2.0f, 30.0f, 500.0f, -1.0f, -500.0f, 1e6f, 1e30f,
                            FLT_MAX, -FLT_MAX, inf, -inf, nan, 1e-30f, 0.01f};
    const double doubles[] = {0.0, 0.5, 1.0, 0.9, -1.0, 1e6, 1e300, -1e300, DBL_MAX,
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    const int ints[] = {INT_MIN, -24, -1, 0, 1, 2, 5, 20, 24, 96, 1000, INT_MAX};

    std::mt19937 random(20261215);
    const auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };

    KVDynSigContext context;
    SKDLGranulator p;
    ASSERT_TRUE(p.SetContext(&context));
    KVPropertyTable* table = p.GetPropertyTable();
    KVNoise source(5, -1.0, 2.0);
    KVSignal in;
    for (int step = 0; step < 3000; ++step) {
        if (step % 500 == 0) { // back to the defaults now and then, so the schedule runs again
            std::istringstream is(DefaultText);
            p.ReadProperties(is);
        }
        KVProperty& property = table->PropertyAt(static_cast<int>(random() % 14));
        if (auto* r = dynamic_cast<KVRangeProperty*>(&property))
            r->Set(pick(bounds), pick(bounds));
        else if (auto* d = dynamic_cast<KVDoubleProperty*>(&property))
            d->Set(pick(doubles));
        else if (auto* n = dynamic_cast<KVIntProperty*>(&property))
            n->Set(pick(ints));
        if (random() % 16 == 0)
            p.Freeze.Set(!p.Freeze.Get());
        if (random() % 32 == 0)
            context.ClockRunning = !context.ClockRunning;
        if (random() % 64 == 0)
            p.Reset();
        context.SamplesPerTick = KVSamplesPerTick(1.0 + random() % 240);
        context.ClockPosition = context.ClockPosition + N / context.SamplesPerTick;

        source.Generate(in);
        Play(p, in);
        for (uint32_t i = 0; i < N; ++i) {
            ASSERT_TRUE(std::isfinite(p.Left[i]) && std::isfinite(p.Right[i]))
                << "step " << step << " sample " << i << ": " << TableText(p);
        }
        ASSERT_EQ(BusySlots(p), p.ActiveCount()) << "step " << step;
        ASSERT_LE(p.ActiveCount(), SKDLGranulator::SlotCount);
        ASSERT_GE(p.NextOnsetSamples(), 0);
    }
    for (int i = 0; i <= p.Line.Length; ++i)
        ASSERT_TRUE(std::isfinite(p.Line.Buffer[i])) << i;
    p.SetContext(nullptr);
}
