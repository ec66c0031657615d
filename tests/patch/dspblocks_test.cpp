/*
 * Checks the oscillator, the ramped value KVVInterp, the gain smoother and the wet/dry mix by
 * driving each through its public methods and comparing what comes out with numbers worked out by
 * hand. Where a class has both a block form and a per-sample step, the tests run two copies side
 * by side and compare them bit for bit with memcmp. This catches differences such as a negative
 * zero or a NaN that float equality would let through. Ramp builds the inputs, so every sample has
 * a known value to read back.
 */
#include "patch/dspblocks.h"
#include "patch/functiontable.h"
#include "patch/oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Gives a block whose sample i is start + step * i. For example, Ramp(0, 2) holds 0, 2, 4, …, so
// dividing an output sample by its input recovers the gain that was used on that sample.
KVSignal Ramp(float start, float step)
{
    KVSignal s;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        s[i] = start + step * static_cast<float>(i);
    return s;
}

} // namespace

// ---- oscillator

TEST(Oscillator, WholeIncrementVisitsTheGuardPositionBeforeWrapping)
{
    // Four entries plus a guard slot at index 4. CopyFirstToGuard makes the guard hold entry 0's
    // value, 10.
    KVFunctionTable t(4);
    for (uint32_t i = 0; i < 4; ++i)
        t[i] = 10.0f + static_cast<float>(i);
    t.CopyFirstToGuard();
    KVOscillator osc(&t, 1.0);
    // Positions 0, 1, 2, 3, 4 (the guard, equal to entry 0), 1, 2, 3, 4, 1, ...
    const float expected[] = {10, 11, 12, 13, 10, 11, 12, 13, 10, 11};
    // Tick reads at the current phase, then advances it. The phase reaches 4, the guard, and only
    // wraps once it passes 4: 4 + 1 = 5 becomes 1. This keeps the phase in [0, Count], not [0,
    // Count).
    const double phases[] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(osc.Tick(), expected[k]) << k;
        EXPECT_EQ(osc.Phase, phases[k]) << k;
    }
}

TEST(Oscillator, FractionalPhaseInterpolatesBetweenEntries)
{
    KVFunctionTable t(4);
    t[0] = 0;
    t[1] = 2;
    t[2] = 4;
    t[3] = 6;
    t.CopyFirstToGuard();
    // Worked case: phase 3.75 lies between entry 3 (6) and the guard (0), giving 6 + 0.75 * (0 -
    // 6) = 1.5. Phase 4.5 then folds to 0.5, giving 0 + 0.5 * 2 = 1.
    KVOscillator osc(&t, 0.75);
    // Phases 0, 0.75, 1.5, 2.25, 3, 3.75 (between entry 3 and the guard), then 4.5 wraps to 0.5.
    const float expected[] = {0.0f, 1.5f, 3.0f, 4.5f, 6.0f, 1.5f, 1.0f};
    for (float e : expected)
        EXPECT_FLOAT_EQ(osc.Tick(), e);
}

TEST(Oscillator, SineFrequencyAndPhaseStayExactOverManyBlocks)
{
    KVFunctionTable t(1024);
    t.AddSinusoid(1, 1, 0, 0);
    const double f = 440.0;
    // The increment is table entries per sample: frequency times table length, divided by the
    // sample rate.
    KVOscillator osc(&t, f * t.Count / KVSampleRate);
    int upward = 0;
    float prev = 0.0f;
    double worst = 0.0;
    const int blocks = 172; // about one second
    for (int b = 0; b < blocks; ++b) {
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            const long n = static_cast<long>(b) * KVBlockSize + i;
            const float v = osc.Tick();
            const double ideal = std::sin(2 * M_PI * f * static_cast<double>(n) / KVSampleRate);
            worst = std::max(worst, std::fabs(v - ideal));
            // Counts upward zero crossings. Over the run this must match the frequency times the
            // elapsed seconds to within one crossing.
            if (prev < 0.0f && v >= 0.0f)
                ++upward;
            prev = v;
        }
    }
    EXPECT_LT(worst, 2e-5); // table interpolation error, and no drift
    const double seconds = blocks * KVBlockSize / KVSampleRate;
    EXPECT_NEAR(upward, f * seconds, 1.0);
    // The phase after blocks * KVBlockSize ticks is computed in one multiplication and reduced
    // modulo 1024. Matching it to 1e-6 shows the tick-by-tick sum builds up no drift.
    const double expectedPhase = std::fmod(f * t.Count / KVSampleRate * blocks * KVBlockSize, 1024.0);
    EXPECT_NEAR(osc.Phase, expectedPhase, 1e-6);
}

TEST(Oscillator, OutOfRangeIncrementsStayInsideTheTable)
{
    KVFunctionTable t(16);
    t.AddSinusoid(1, 1, 0, 0);
    const double inf = std::numeric_limits<double>::infinity();
    // Increments past the table length, negative ones and non-finite ones must all keep the phase
    // inside [0, 16] and every output finite.
    for (double inc : {40.5, -3.25, -100.0, 1e300, inf, -inf, std::nan("")}) {
        KVOscillator osc(&t, inc);
        for (int k = 0; k < 50; ++k) {
            const float v = osc.Tick();
            ASSERT_TRUE(std::isfinite(v)) << inc;
            ASSERT_GE(osc.Phase, 0.0) << inc;
            ASSERT_LE(osc.Phase, 16.0) << inc;
        }
    }
    // Folding keeps the phase where the repeated subtraction would have put it.
    KVOscillator osc(&t, 40.5);
    // The first Tick starts at phase 0 and adds 40.5; folding gives 40.5 - 16 - 16 = 8.5. The next
    // Tick adds -3.25 to reach 5.25.
    osc.Tick();
    EXPECT_DOUBLE_EQ(osc.Phase, 8.5);
    osc.Increment = -3.25;
    osc.Tick();
    EXPECT_DOUBLE_EQ(osc.Phase, 5.25);
}

// The block form keeps the phase in a local: the same values and phase as Tick, through wraps at the
// table's end, increments beyond a table, negative ones and the guard position.
TEST(Oscillator, BlockFormGivesTheValuesAndPhaseOfTicks)
{
    KVFunctionTable t(16);
    t.AddSinusoid(1, 1, 0, 0);
    const double inf = std::numeric_limits<double>::infinity();
    for (double inc : {0.37, 1.0, 16.0, 40.5, -3.25, -0.001, 1e300, inf, std::nan("")}) {
        KVOscillator block(&t, inc), ticks(&t, inc);
        // Starting at 15.5 makes the first block cross the table's end on its first steps.
        block.Phase = ticks.Phase = 15.5;
        for (int b = 0; b < 3; ++b) {
            KVSignal out;
            block.Generate(out);
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                const float v = ticks.Tick();
                // Compared as bits, so a NaN from the block form must carry the same bits as the
                // NaN from Tick.
                ASSERT_EQ(std::memcmp(&out[i], &v, sizeof v), 0) << inc << ", sample " << i;
            }
            ASSERT_EQ(std::memcmp(&block.Phase, &ticks.Phase, sizeof(double)), 0) << inc;
        }
    }
}

// ---- ramped value

TEST(VInterp, FirstSettingJumpsLaterOnesRampOverOneBlock)
{
    KVVInterp v;
    // A counter of -1 marks a value that has never been set. The first Set then jumps straight to
    // its target, with no ramp.
    EXPECT_EQ(v.Counter, -1);
    v.Set(1.0);
    EXPECT_EQ(v.Value, 1.0);
    EXPECT_EQ(v.Counter, 0);

    const KVSignal ones(1.0f);
    KVSignal out;
    v.Apply(ones, out);
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        ASSERT_EQ(out[i], 1.0f) << i;

    v.Set(2.0);
    v.Apply(ones, out);
    // The second Set ramps over 256 samples in steps of (2 - 1) / 256. Apply advances before it
    // multiplies, so sample 127 carries 128 steps, giving 1.5, and sample 255 lands on 2 exactly.
    EXPECT_FLOAT_EQ(out[0], 1.0f + 1.0f / 256); // the first sample already carries one step
    EXPECT_FLOAT_EQ(out[127], 1.5f);
    EXPECT_LT(out[254], 2.0f);
    EXPECT_EQ(out[255], 2.0f); // the target on exactly the 256th sample
    v.Apply(ones, out);
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        ASSERT_EQ(out[i], 2.0f) << i;
}

TEST(VInterp, SettingDuringARampStartsAFreshBlockFromWhereItIs)
{
    KVVInterp v;
    v.Set(0.0);
    v.Set(1.0);
    for (int i = 0; i < 128; ++i)
        v.Advance();
    // After 128 of the 256 steps from 0 to 1, the value is 0.5.
    EXPECT_DOUBLE_EQ(v.Value, 0.5);
    // A new Set mid-ramp restarts a full 256-step ramp from 0.5, not from the old target.
    v.Set(-0.5);
    EXPECT_EQ(v.Counter, 256);
    for (int i = 0; i < 255; ++i)
        v.Advance();
    EXPECT_GT(v.Value, -0.5);
    // The 256th Advance returns the target exactly, and further Advances hold it there.
    EXPECT_DOUBLE_EQ(v.Advance(), -0.5);
    EXPECT_DOUBLE_EQ(v.Advance(), -0.5);
}

TEST(VInterp, ApplyAddMixesAndStoresFloats)
{
    KVVInterp v;
    v.Set(0.5);
    KVSignal out(1.0f);
    v.ApplyAdd(Ramp(0.0f, 1.0f), out);
    EXPECT_EQ(out[0], 1.0f);
    // ApplyAdd adds value * input to out: 1 + 0.5 * 10 = 6, and 1 + 0.5 * 255 = 128.5.
    EXPECT_EQ(out[10], 6.0f);
    EXPECT_EQ(out[255], 128.5f);

    // In place.
    KVSignal s = Ramp(2.0f, 0.0f);
    v.Apply(s, s);
    EXPECT_EQ(s[100], 1.0f);
}

TEST(VInterp, BlockAdvanceTakesTheRestOfTheRampAtOnce)
{
    KVVInterp never;
    // AdvanceBlock on a value that was never set leaves it unset at 0.
    never.AdvanceBlock();
    EXPECT_EQ(never.Value, 0.0);
    EXPECT_EQ(never.Counter, -1);

    KVVInterp v;
    v.Set(10.0);
    v.Set(14.0);
    v.AdvanceBlock();
    EXPECT_EQ(v.Counter, 0);
    EXPECT_DOUBLE_EQ(v.Value, 14.0);

    v.Set(4.0);
    for (int i = 0; i < 200; ++i)
        v.Advance();
    // After 200 steps toward 4 from 14, AdvanceBlock applies the 56 steps that remain in one go.
    // The result is close to 4 but need not be exact, hence the 1e-12 tolerance.
    v.AdvanceBlock(); // the 56 steps that are left
    EXPECT_EQ(v.Counter, 0);
    EXPECT_NEAR(v.Value, 4.0, 1e-12);
}

TEST(VInterp, NonFiniteSettingsAreIgnored)
{
    KVVInterp v;
    // A NaN passed before any finite Set still leaves the counter at -1.
    v.Set(std::nan(""));
    EXPECT_EQ(v.Counter, -1);
    v.Set(3.0);
    v.Set(std::numeric_limits<double>::infinity());
    v.Set(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(v.Value, 3.0);
    EXPECT_EQ(v.Counter, 0);
    v.Set(4.0);
    v.AdvanceBlock();
    EXPECT_DOUBLE_EQ(v.Value, 4.0);
}

TEST(VInterp, AStepTooWideForADoubleJumpsInsteadOfTurningInfinite)
{
    const double huge = std::numeric_limits<double>::max();
    KVVInterp v;
    v.Set(huge);
    // huge - (-huge) overflows, so a per-step size can't be formed. The test expects the value to
    // land on -huge at the end of the block.
    v.Set(-huge); // the difference overflows
    v.AdvanceBlock();
    EXPECT_EQ(v.Value, -huge);
    v.Set(0.0); // and the value still ramps back from there
    EXPECT_EQ(v.Counter, 256);
    v.AdvanceBlock();
    // The ramp back from -huge passes through very large values. The only checks are that it ends
    // finite and near 0 on the scale of 1e295.
    EXPECT_NEAR(v.Value, 0.0, 1e295);
    EXPECT_TRUE(std::isfinite(v.Value));
}

// ---- smoothed gain

TEST(GainSmoother, TwentyHertzSmootherHasItsTimeConstant)
{
    // 125.663704 is 2π · 20, so StateFactor = exp(-w / rate) and TargetFactor is its complement.
    // Each step sets state = state * StateFactor + target * TargetFactor.
    KVGainSmoother g(static_cast<float>(KVSampleRate), 0.0f, 0.0f, 125.663704);
    EXPECT_FLOAT_EQ(g.TargetFactor, 1.0f - g.StateFactor);
    EXPECT_NEAR(g.StateFactor, std::exp(-125.663704 / KVSampleRate), 1e-5);
    g.SetTarget(1.0);
    KVSignal a(1.0f), b(1.0f);
    g.ProcessInPlace(a);
    g.ProcessInPlace(b);
    // 1 - 1/e after one time constant, 1/w = 7.96 ms = 351 samples.
    int crossing = -1;
    for (int n = 0; n < 512; ++n) {
        const float v = n < 256 ? a[n] : b[n - 256];
        if (v >= 1.0f - std::exp(-1.0f)) {
            crossing = n + 1;
            break;
        }
    }
    // One time constant is rate / w samples. The output reaches 1 - 1/e there, give or take two
    // samples.
    EXPECT_NEAR(crossing, 351, 2);
    EXPECT_GT(a[0], 0.0f); // the first sample already moved
    // Starting from state 0 toward target 1, the first step gives 0 * StateFactor + 1 *
    // TargetFactor. So the state updates before the sample is output.
    EXPECT_FLOAT_EQ(a[0], g.TargetFactor);
}

TEST(GainSmoother, BlockRateSmootherMovesAboutASixthPerStep)
{
    KVGainSmoother g(172.265625f, 100.0f, 100.0f, 31.415926);
    // At this slower step rate, 1 - exp(-31.415926 / 172.265625) is about 1 - 0.833 = 0.167.
    EXPECT_NEAR(g.TargetFactor, 0.167, 0.003);
    g.SetTarget(200.0);
    EXPECT_FLOAT_EQ(g.Step(), 100.0f + 100.0f * g.TargetFactor);
}

TEST(GainSmoother, StateBelowTheLopsidedWindowEndsAtExactlyZero)
{
    KVGainSmoother g(static_cast<float>(KVSampleRate), 1.0f, 0.0f, 125.663704);
    KVSignal s;
    // Decays from 1 toward 0 until the state is flushed to exactly 0, allowing at most 400 blocks.
    for (int block = 0; block < 400 && g.State != 0.0f; ++block) {
        s.Fill(1.0f);
        g.ProcessInPlace(s);
    }
    EXPECT_EQ(g.State, 0.0f);

    // A state that holds (no movement) shows the window: below 1e-7 and above -1e-8.
    struct Case {
        float state;
        bool flushed;
    } cases[] = {{9e-8f, true}, {1.1e-7f, false}, {-5e-9f, true}, {-2e-8f, false}, {0.5f, false}};
    for (const Case& c : cases) {
        KVGainSmoother h;
        // With StateFactor 1 and TargetFactor 0, the state never moves, so the only thing that can
        // change it is the flush window.
        h.StateFactor = 1.0f;
        h.TargetFactor = 0.0f;
        h.State = c.state;
        KVSignal one(1.0f);
        h.ProcessInPlace(one);
        // The output still carries the unflushed state. The flush takes effect on the stored state
        // after the block.
        EXPECT_EQ(one[0], c.state);
        EXPECT_EQ(h.State, c.flushed ? 0.0f : c.state) << c.state;
    }
}

TEST(GainSmoother, ApplyAssignsAndApplyAddMixes)
{
    KVGainSmoother g;
    g.StateFactor = 1.0f;
    g.TargetFactor = 0.0f;
    g.State = 0.5f;
    const KVSignal in = Ramp(0.0f, 2.0f);
    KVSignal out(7.0f);
    g.Apply(in, out);
    // Holding at 0.5: in[3] is 6, so Apply writes 3, and ApplyAdd then adds another 3 to make 6.
    EXPECT_EQ(out[3], 3.0f);
    g.ApplyAdd(in, out);
    EXPECT_EQ(out[3], 6.0f);
}

// The block forms against the smoother stepped one sample at a time, bit for bit: through a rise, the
// block in which the state comes to rest part-way, blocks at rest, a new target after rest, the fall
// to zero, and a negative zero state, whose first step gives a positive zero (equal as floats, not
// as bits).
TEST(GainSmoother, BlockFormsGiveTheSamplesOfSteppingOneByOne)
{
    struct Change {
        int block;
        double target;
    };
    struct Case {
        const char* name;
        float state;
        std::vector<Change> changes;
        int blocks;
    } cases[] = {
        {"rise to 1 (at rest at sample 144 of block 15), then 0.5", 0.0f, {{0, 1.0}, {20, 0.5}}, 40},
        {"rise to 0.75 (at rest at sample 43 of block 15), then 0", 0.0f, {{0, 0.75}, {18, 0.0}}, 50},
        {"at rest from the start, then 0.3 and back", 0.25f, {{0, 0.25}, {3, 0.3}, {5, 0.25}}, 30},
        {"negative zero towards zero", -0.0f, {{0, 0.0}}, 2},
    };
    enum Form { InPlace, Apply, ApplyAdd, ApplyInPlace, ApplyAddInPlace };
    for (const Case& c : cases) {
        for (Form form : {InPlace, Apply, ApplyAdd, ApplyInPlace, ApplyAddInPlace}) {
            KVGainSmoother block(static_cast<float>(KVSampleRate), c.state, 0.0f, 125.663704);
            KVGainSmoother step = block;
            size_t next = 0;
            for (int b = 0; b < c.blocks; ++b) {
                if (next < c.changes.size() && c.changes[next].block == b) {
                    block.SetTarget(c.changes[next].target);
                    step.SetTarget(c.changes[next].target);
                    ++next;
                }
                const KVSignal in = Ramp(0.25f + 0.01f * static_cast<float>(b), 0.003f);
                KVSignal out = Ramp(-0.5f, 0.007f);
                KVSignal expected = out;
                for (uint32_t i = 0; i < KVBlockSize; ++i) {
                    // The reference multiplies by Step's gain one sample at a time, for each of
                    // the five ways a block can be used.
                    const float g = step.Step();
                    switch (form) {
                    case InPlace: expected[i] = out[i] * g; break;
                    case Apply: expected[i] = g * in[i]; break;
                    case ApplyAdd: expected[i] = out[i] + g * in[i]; break;
                    case ApplyInPlace: expected[i] = g * out[i]; break;
                    case ApplyAddInPlace: expected[i] = out[i] + g * out[i]; break;
                    }
                }
                // The block form flushes a small state once per block, so the per-sample reference
                // flushes once at the same point.
                step.Flush();
                switch (form) {
                case InPlace: block.ProcessInPlace(out); break;
                case Apply: block.Apply(in, out); break;
                case ApplyAdd: block.ApplyAdd(in, out); break;
                case ApplyInPlace: block.Apply(out, out); break;
                case ApplyAddInPlace: block.ApplyAdd(out, out); break;
                }
                ASSERT_EQ(std::memcmp(out.Samples, expected.Samples, sizeof out.Samples), 0)
                    << c.name << ", form " << form << ", block " << b;
                ASSERT_EQ(std::memcmp(&block.State, &step.State, sizeof step.State), 0)
                    << c.name << ", form " << form << ", block " << b;
            }
            // The run ends at rest, so its last blocks went the constant way.
            const float state = step.State;
            // The run ends at rest, so one further Step returns the state unchanged.
            EXPECT_EQ(step.Step(), state) << c.name;
        }
    }
}

TEST(GainSmoother, NonFiniteTargetsAreIgnored)
{
    KVGainSmoother g(static_cast<float>(KVSampleRate), 0.0f, 0.25f, 125.663704);
    g.SetTarget(std::nan(""));
    // 1e300 overflows a float, and the test expects it to be ignored just like NaN, leaving the
    // target at 0.25.
    g.SetTarget(1e300);
    EXPECT_EQ(g.Target, 0.25f);
    g.SetTarget(0.75);
    EXPECT_EQ(g.Target, 0.75f);
}

// ---- wet/dry pair

TEST(WetDryMix, StartsAllWet)
{
    KVWetDryMix m;
    KVSignal wet = Ramp(1.0f, 1.0f);
    // A default mix leaves the wet block exactly as it was, so the dry block of fives adds
    // nothing.
    m.Apply(KVSignal(5.0f), wet);
    EXPECT_EQ(wet[0], 1.0f);
    EXPECT_EQ(wet[255], 256.0f);
}

TEST(WetDryMix, EqualPowerGains)
{
    struct Case {
        float mix, wet, dry;
    } cases[] = {
        {0.0f, 0.0f, 0.99985f},
        {0.5f, 0.707f, 0.707f},
        {1.0f, 0.99985f, 0.0f},
    };
    for (const Case& c : cases) {
        KVWetDryMix m;
        m.SetMix(c.mix);
        EXPECT_NEAR(m.WetGain, c.wet, 1e-5) << c.mix;
        EXPECT_NEAR(m.DryGain, c.dry, 1e-5) << c.mix;
    }
    // Steps of 0.125 are exact in float, so the loop reaches 1.0 exactly. The sum of the squared
    // gains holds at 2 * 0.707², as for equal power.
    for (float mix = 0.0f; mix <= 1.0f; mix += 0.125f) {
        KVWetDryMix m;
        m.SetMix(mix);
        EXPECT_NEAR(m.WetGain * m.WetGain + m.DryGain * m.DryGain, 2 * 0.707 * 0.707, 1e-5) << mix;
    }
}

TEST(WetDryMix, ApplyWeighsBothBlocks)
{
    KVWetDryMix m;
    m.WetGain = 0.25f;
    m.DryGain = 2.0f;
    KVSignal wet(4.0f);
    const KVSignal dry = Ramp(0.0f, 1.0f);
    m.Apply(dry, wet);
    EXPECT_EQ(wet[0], 1.0f);
    // wet * 0.25 + dry * 2: 4 * 0.25 + 10 * 2 = 21.
    EXPECT_EQ(wet[10], 21.0f);
}
