#include "patch/kvopt.h"
#include "patch/limiter.h"
#include "patch/noise.h"
#include "support/plaindsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace {

KVSignal Ramp(float start, float step)
{
    KVSignal s;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        s[i] = start + step * static_cast<float>(i);
    return s;
}

KVLimiter OutletCore() { return KVLimiter(1.0f, 2.0f, 2205, 0, 2205); }

std::vector<float> Feed(KVLimiter& l, const std::vector<float>& in)
{
    std::vector<float> out;
    for (float x : in)
        out.push_back(l.Tick(x));
    return out;
}

} // namespace

TEST(Limiter, MaterialAtOrBelowThresholdPassesUntouched)
{
    KVLimiter l = OutletCore();
    for (int i = 0; i < 5000; ++i) {
        const float x = std::sin(i * 0.01f);
        EXPECT_EQ(l.Tick(x), x);
    }
    EXPECT_EQ(l.Gain, 1.0f);
    EXPECT_EQ(l.State, KVLimiter::Idle);
}

TEST(Limiter, SinglePeakStartsAnAttackTowardsItsInverseAndIsClipped)
{
    KVLimiter l = OutletCore();
    EXPECT_EQ(l.Tick(4.0f), 2.0f); // 4.0 * gain 1.0 is above the ceiling
    EXPECT_EQ(l.State, KVLimiter::Attack);
    EXPECT_EQ(l.Counter, 2205);
    EXPECT_FLOAT_EQ(l.Increment, (0.25f - 1.0f) / 2205.0f);
    for (int i = 0; i < 2204; ++i)
        l.Tick(0.0f);
    EXPECT_NEAR(l.Gain, 0.25f, 1e-4);
    l.Tick(0.0f); // the attack ends: a one-sample hold, then the release
    EXPECT_EQ(l.State, KVLimiter::Hold);
    l.Tick(0.0f);
    EXPECT_EQ(l.State, KVLimiter::Release);
    for (int i = 0; i < 2205; ++i)
        l.Tick(0.0f);
    EXPECT_NEAR(l.Gain, 1.0f, 1e-4);
    EXPECT_EQ(l.State, KVLimiter::Idle);
}

TEST(Limiter, SustainedLevelIsBroughtToThresholdThenReleased)
{
    KVLimiter l = OutletCore();
    const std::vector<float> loud = Feed(l, std::vector<float>(2205 * 3, 2.0f));
    for (float y : loud)
        EXPECT_LE(y, 2.0f);
    EXPECT_NEAR(loud[2205], 1.0f, 1e-3);
    EXPECT_NEAR(loud.back(), 1.0f, 1e-3);
    // Back to 1.0: once the running stage ends, the gain climbs back to 1 over 2205 samples.
    const std::vector<float> soft = Feed(l, std::vector<float>(2205 * 3, 1.0f));
    EXPECT_LT(soft[0], 0.6f);
    EXPECT_NEAR(soft.back(), 1.0f, 1e-3);
}

TEST(Limiter, OutputNeverExceedsCeilingAndNoisyInputStaysBounded)
{
    KVLimiter l = OutletCore();
    KVNoise n(12345, -10.0, 20.0);
    for (int i = 0; i < 100000; ++i) {
        const float y = l.Tick(n.Next());
        ASSERT_LE(std::fabs(y), 2.0f);
    }
}

TEST(Limiter, IdleCounterStopsAtZero)
{
    KVLimiter l = OutletCore();
    for (int i = 0; i < 10000; ++i)
        l.Tick(0.5f);
    EXPECT_EQ(l.Counter, 0);
}

TEST(Noise, FirstValueAndSeedStep)
{
    KVNoise n(0, 0.0, 1.0);
    EXPECT_EQ(n.Next(), 0.0f);
    EXPECT_EQ(n.Seed, 12345);
    // A negative seed wraps in 32 bits without undefined behaviour.
    KVNoise m(-1, 0.0, 1.0);
    const float v = m.Next();
    EXPECT_FLOAT_EQ(v, 32767.0f / 32768.0f);
    EXPECT_EQ(m.Seed, static_cast<int32_t>(0xffffffffu * 1103515245u + 12345u));
}

// The block forms run the generator in lanes that jump ahead: each value, and the seed after the
// block, must be those of Next called once per sample.
TEST(Noise, BlocksGiveTheValuesAndSeedOfNextCalledPerSample)
{
    struct Case
    {
        int32_t Seed;
        double Offset, Amplitude;
    };
    const Case cases[] = {
        {0, 0.0, 1.0},
        {-1, -3.0517578125e-08, 6.103515625e-08}, // the dither
        {0x7fff0000, -10.0, 20.0},
        {12345, 0.1, 1.0 / 3.0},
        {static_cast<int32_t>(0x80000000u), 1e-3, -7.25},
        // A power of two with minus its half as the offset, as the dither has, is made in float:
        // the usual one, the smallest and largest so made, and neighbours that are not.
        {7, -0.5, 1.0},
        {99, -std::ldexp(1.0, -112), std::ldexp(1.0, -111)},
        {99, -std::ldexp(1.0, -113), std::ldexp(1.0, -112)},
        {3, -std::ldexp(1.0, 126), std::ldexp(1.0, 127)},
        {3, -std::ldexp(1.0, 127), std::ldexp(1.0, 128)},
        {5, 0.5, -1.0},
        {5, -0.5000000000000001, 1.0},
    };
    for (const Case& c : cases) {
        KVNoise generate(c.Seed, c.Offset, c.Amplitude), add = generate, next = generate;
        KVSignal g, a = Ramp(0.25f, -0.003f);
        for (int b = 0; b < 3; ++b) {
            const KVSignal before = a;
            generate.Generate(g);
            add.AddTo(a);
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                const float v = next.Next();
                ASSERT_EQ(std::memcmp(&g[i], &v, sizeof v), 0) << c.Seed << ", block " << b << ", sample " << i;
                const float sum = before[i] + v;
                ASSERT_EQ(std::memcmp(&a[i], &sum, sizeof sum), 0) << c.Seed << ", block " << b << ", sample " << i;
            }
            ASSERT_EQ(generate.Seed, next.Seed) << c.Seed;
            ASSERT_EQ(add.Seed, next.Seed) << c.Seed;
        }
    }
}

TEST(Noise, DitherStaysInItsRange)
{
    KVNoise n = KVNoise::Dither();
    KVSignal s;
    for (int b = 0; b < 400; ++b) {
        n.Generate(s);
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            ASSERT_GE(s[i], -3.0517578125e-08f);
            ASSERT_LT(s[i], 3.0517578125e-08f);
        }
    }
    EXPECT_EQ(KVNoise::TimeSeed() & 0xffff, 0);
}

TEST(Noise, PinnedTimeSeedReplacesTheClockUntilLifted)
{
    // A pinned seed with low bits set, which the clock's seed never has.
    KVNoise::PinTimeSeed(0x12345);
    EXPECT_EQ(KVNoise::TimeSeed(), 0x12345);
    EXPECT_EQ(KVNoise::Dither().Seed, 0x12345);
    KVNoise::UnpinTimeSeed();
    EXPECT_EQ(KVNoise::TimeSeed() & 0xffff, 0);
}

TEST(DCBlocker, ConstantInputDecaysTowardsZero)
{
    KVDCBlocker d;
    const KVSignal in(1.0f);
    KVSignal out;
    EXPECT_FLOAT_EQ(d.Tick(1.0f), 0.999827f);
    float previous = 1.0f;
    for (int b = 0; b < 200; ++b) {
        d.Process(in, out);
        EXPECT_LT(out[KVBlockSize - 1], previous);
        previous = out[KVBlockSize - 1];
    }
    EXPECT_LT(previous, 1e-3f);
    EXPECT_GT(previous, 0.0f);
}

// Four Ticks at once give the bits and the state of four Ticks, whatever the inputs (any NaN matching
// any NaN).
TEST(DCBlocker, FourTicksAtOnceGiveWhatFourTicksGive)
{
    constexpr float Inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 3e38f, -3e38f, 1.0f, -1.0f, 0.5f, Inf, -Inf,
                             std::numeric_limits<float>::quiet_NaN(), 0.25f, 2.0f, -0.125f, 1e-3f};
    std::vector<float> inputs;
    for (int n = 0; n < 256; ++n)
        inputs.push_back(std::sin(0.05f * static_cast<float>(n)) + 0.25f);
    inputs.insert(inputs.end(), std::begin(special), std::end(special));
    KVDCBlocker four, one;
    for (size_t n = 0; n < inputs.size(); n += 4) {
        KVNoise::Lanes x;
        std::memcpy(&x, &inputs[n], sizeof x);
        const KVNoise::Lanes lanes = four.Tick4(x);
        float y[4], want[4];
        std::memcpy(y, &lanes, sizeof y);
        for (size_t j = 0; j < 4; ++j)
            want[j] = one.Tick(inputs[n + j]);
        ASSERT_TRUE(testsupport::SameSamples(y, want, 4)) << "samples from " << n;
        ASSERT_TRUE(testsupport::SameSamples(&four.LastInput, &one.LastInput, 1)) << "after sample " << n + 3;
        ASSERT_TRUE(testsupport::SameSamples(&four.LastOutput, &one.LastOutput, 1)) << "after sample " << n + 3;
    }
    EXPECT_FALSE(four.Finite()); // the NaN stays
}

TEST(InterpLookup, InterpolatesAndNeverReadsPastTheGuard)
{
    // An equal-power-like table: entry 0 is 1, the guard is 0.
    const float table[5] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    EXPECT_EQ(KVInterpLookup(table, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(KVInterpLookup(table, 1.5f), 0.625f);
    EXPECT_FLOAT_EQ(KVInterpLookup(table, 3.25f), 0.1875f);
    // The guard position itself yields the guard, not entry 0 and nothing beyond.
    EXPECT_EQ(KVInterpLookup(table, 4.0f), 0.0f);
}

TEST(Truncate, DropsTheFractionAndClampsTheUndefined)
{
    struct Case { float in; int32_t out; };
    const Case cases[] = {
        {0.0f, 0}, {1.999f, 1}, {2.0f, 2}, {-1.5f, -1}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
        {2147483520.0f, 2147483520}, {2147483648.0f, INT32_MAX}, {-2147483648.0f, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVTruncate(c.in), c.out) << c.in;
}

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One block through Process and, on a twin, through 256 Ticks: the same bits out and the same state.
void ExpectBlockMatchesTicks(KVLimiter& block, KVLimiter& ticks, const KVSignal& in, const char* what)
{
    KVSignal out;
    block.Process(in, out);
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        const float y = ticks.Tick(in[i]);
        ASSERT_TRUE(SameBits(out[i], y)) << what << ", sample " << i << ": " << out[i] << " vs " << y;
    }
    EXPECT_EQ(block.State, ticks.State) << what;
    EXPECT_TRUE(SameBits(block.Gain, ticks.Gain)) << what;
    EXPECT_TRUE(SameBits(block.Increment, ticks.Increment)) << what;
    EXPECT_EQ(block.Counter, ticks.Counter) << what;
}

KVSignal Sine(float amplitude, float step = 0.031f)
{
    KVSignal s;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        s[i] = amplitude * std::sin(step * static_cast<float>(i));
    return s;
}

KVSignal WithSample(KVSignal s, uint32_t i, float v)
{
    s[i] = v;
    return s;
}

} // namespace

// The block form takes a short way through blocks that cannot start an attack; every block, whichever
// way it takes, must give what the ticks give, in whatever state the envelope is.
TEST(Limiter, BlockProcessGivesTheBitsAndStateOfTicks)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float justOver = std::nextafter(1.0f, 2.0f);
    struct Step
    {
        const char* What;
        KVSignal In;
    };
    const std::vector<Step> steps = {
        {"quiet at gain 1", Sine(0.8f)},
        {"peak exactly at the threshold", WithSample(Sine(0.5f), 17, -1.0f)},
        {"negative zeros and subnormals", WithSample(WithSample(KVSignal(-0.0f), 3, 1e-40f), 200, -1e-45f)},
        {"one sample just over, last in the block", WithSample(Sine(0.5f), 255, justOver)},
        {"attack running", Sine(0.3f)},
        {"loud: attacks again and again", Sine(3.0f, 0.2f)},
        {"silence through hold and release", KVSignal(0.0f)},
        {"quiet in the release", Sine(0.9f)},
        {"quiet in the release", Sine(0.9f)},
        {"a NaN sample", WithSample(Sine(0.5f), 100, nan)},
        {"an infinite sample", WithSample(Sine(0.5f), 5, -inf)},
    };
    // Under the outlet limiter's settings, and under ones whose ceiling lies below the threshold,
    // whose stages are shorter than a block and whose counter runs longer than one.
    const KVLimiter settings[] = {OutletCore(), KVLimiter(1.0f, 0.5f, 100, 30, 300), KVLimiter(0.7f, 2.0f, 1, 0, 1)};
    for (const KVLimiter& s : settings) {
        KVLimiter block = s, ticks = s;
        for (const Step& step : steps)
            ExpectBlockMatchesTicks(block, ticks, step.In, step.What);
        // Long quiet stretches until the envelope idles again, at whatever gain the release left.
        for (int b = 0; b < 40; ++b)
            ExpectBlockMatchesTicks(block, ticks, Sine(0.6f), "quiet after the release");
        EXPECT_EQ(block.State, KVLimiter::Idle);
    }
}

// Idle at a gain under 1 (as a release can leave it), a block whose peak times that gain stays
// under the threshold although the peak itself is over it passes scaled, and starts no attack.
TEST(Limiter, IdleBelowUnityGainScalesAQuietBlockWithoutAnAttack)
{
    KVLimiter l = OutletCore();
    l.Gain = 0.5f;
    l.Counter = 1000;
    KVSignal in = Sine(1.9f);
    KVSignal out;
    l.Process(in, out);
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        ASSERT_EQ(out[i], in[i] * 0.5f) << i;
    EXPECT_EQ(l.State, KVLimiter::Idle);
    EXPECT_EQ(l.Counter, 1000 - 256);
    EXPECT_EQ(l.Gain, 0.5f);
}
