/*
 * Checks KVFunctionTable, which holds Count entries plus one guard entry at index Count. The tests
 * cover each fill (added sinusoids, normalizing, the equal-power and square-root curves, range
 * fills), the two guard copies, moves and a zero-sized table. The last test checks that the plain
 * and VEX-encoded free functions behind the libm fills agree bit for bit, and that a table's own
 * fill gives the same entries; it is skipped on processors without AVX2.
 */
#include "patch/functiontable.h"

#include "patch/cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

TEST(FunctionTable, NewTableIsAllZeroGuardIncluded)
{
    KVFunctionTable t(1024);
    ASSERT_EQ(t.Count, 1024u);
    // The loop runs to Count inclusive because the guard at index Count is allocated too and must
    // also start at zero.
    for (uint32_t i = 0; i <= t.Count; ++i)
        ASSERT_EQ(t.Data[i], 0.0f) << i;
}

TEST(FunctionTable, AddSinusoidFillsOnePeriodAndCopiesEntryZeroToTheGuard)
{
    KVFunctionTable t(1024);
    // One period spans the 1024 entries, so entry i sits at angle 2*pi*i/1024; entry 256 is a
    // quarter turn, where the sine is 1.
    t.AddSinusoid(1, 1, 0, 0);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[256], static_cast<float>(std::sin(2 * 3.1415926 / 4)));
    EXPECT_NEAR(t[512], 0.0f, 1e-6);
    EXPECT_NEAR(t[768], -1.0f, 1e-6);
    EXPECT_EQ(t[1024], t[0]);
}

TEST(FunctionTable, AddSinusoidAddsToWhatIsThereWithPhaseOffsetAndHarmonic)
{
    KVFunctionTable t(1024);
    t.AddSinusoid(1, 0.5f, 0, 0.5f); // the LFO table of the modulated effects: 0 .. 1
    EXPECT_FLOAT_EQ(t[0], 0.5f);
    EXPECT_FLOAT_EQ(t[256], 1.0f);
    EXPECT_NEAR(t[768], 0.0f, 1e-6);

    // A phase of 90 turns the sine into a cosine; at harmonic 2, entry 256 sits at angle pi, where
    // the cosine is -1.
    t.AddSinusoid(2, 1, 90, 0); // a cosine of the second harmonic on top
    EXPECT_NEAR(t[0], 1.5f, 1e-6);
    EXPECT_NEAR(t[256], 0.0f, 1e-6);  // 1.0 + cos(pi)
    // Entry 128 of the second harmonic sits at angle pi/2, so only the first sinusoid's 0.5 +
    // 0.5*sin(pi/4) remains.
    EXPECT_NEAR(t[128], 0.5 + 0.5 * std::sin(3.1415926 / 4), 1e-6); // plus cos(pi/2) = 0
    EXPECT_EQ(t[1024], t[0]);
}

TEST(FunctionTable, NormalizeScalesTheLargestMagnitudeToThePeak)
{
    KVFunctionTable t(8);
    t[1] = 0.5f;
    t[3] = -2.0f;
    t[0] = 1.0f;
    // The largest magnitude is 2.0 at entry 3, so every entry is scaled by 0.55/2 = 0.275: 0.5
    // becomes 0.1375 and 1.0 becomes 0.275.
    t.Normalize(0.55f);
    EXPECT_FLOAT_EQ(t[3], -0.55f);
    EXPECT_FLOAT_EQ(t[1], 0.1375f);
    EXPECT_FLOAT_EQ(t[0], 0.275f);
    EXPECT_EQ(t[8], t[0]);

    KVFunctionTable zero(16);
    // An all-zero table has no magnitude to scale to the peak, and it must come out all zero,
    // guard included.
    zero.Normalize(1.0f);
    for (uint32_t i = 0; i <= zero.Count; ++i)
        ASSERT_EQ(zero[i], 0.0f);
}

TEST(FunctionTable, EqualPowerCurveLandmarks)
{
    KVFunctionTable t(1024);
    // Entry i is (1 + cos(pi*x) + sin(pi*x))/2 with x = i/1024; at x = 0.25 both terms are 0.7071,
    // giving 1.2071, and at x = 0.75 they cancel, giving 0.5.
    t.FillEqualPowerCurve();
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    EXPECT_NEAR(t[512], 1.0f, 1e-6);
    EXPECT_NEAR(t[256], 1.2071068f, 1e-6);
    EXPECT_NEAR(t[768], 0.5f, 1e-6);
    EXPECT_NEAR(t[1024], 0.0f, 1e-7); // computed at pi/2, not copied from entry 0
    for (uint32_t i = 0; i <= 1024; ++i) {
        const double x = i / 1024.0;
        ASSERT_NEAR(t[i], (1 + std::cos(M_PI * x) + std::sin(M_PI * x)) / 2, 1e-6) << i;
    }
}

TEST(FunctionTable, SquareRootCurveGuardCopiesAndRanges)
{
    KVFunctionTable t(16);
    // Entry i is sqrt(i/16), guard included: entry 4 is sqrt(0.25) = 0.5 and the guard is sqrt(1)
    // = 1.
    t.FillSquareRootCurve();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[4], 0.5f);
    EXPECT_FLOAT_EQ(t[16], 1.0f);

    t.CopyFirstToGuard();
    EXPECT_EQ(t[16], 0.0f);
    t.CopyLastToGuard();
    EXPECT_EQ(t[16], t[15]);

    // The arguments are a start and a count; a range of 100 from entry 14 stops after the guard at
    // 16.
    t.FillRange(14, 100, -1.0f); // clipped at the guard
    EXPECT_FLOAT_EQ(t[13], std::sqrt(13.0f / 16.0f));
    EXPECT_EQ(t[14], -1.0f);
    EXPECT_EQ(t[16], -1.0f);
    t.FillRange(17, 5, 3.0f); // entirely past the guard: nothing
    EXPECT_EQ(t[16], -1.0f);
    // A count of 2 from entry 2 fills entries 2 and 3 only; entry 1 keeps sqrt(1/16) = 0.25.
    t.FillRange(2, 2, 7.0f);
    EXPECT_EQ(t[1], 0.25f);
    EXPECT_EQ(t[2], 7.0f);
    EXPECT_EQ(t[3], 7.0f);
    EXPECT_FLOAT_EQ(t[4], 0.5f);
}

TEST(FunctionTable, MoveHandsOverTheEntries)
{
    KVFunctionTable a(4);
    a[2] = 3.0f;
    KVFunctionTable b(std::move(a));
    EXPECT_EQ(b.Count, 4u);
    EXPECT_EQ(b[2], 3.0f);
    EXPECT_EQ(a.Data, nullptr);
    KVFunctionTable c(2);
    c = std::move(b);
    EXPECT_EQ(c.Count, 4u);
    EXPECT_EQ(c[2], 3.0f);
}

TEST(FunctionTable, EmptyTableHasOnlyItsGuard)
{
    // A zero-sized table still has its guard at Data[0], and the fills must run on it without
    // reaching past it.
    KVFunctionTable t(0);
    t.AddSinusoid(1, 1, 90, 0.5f);
    t.Normalize(1.0f);
    t.FillEqualPowerCurve();
    EXPECT_FLOAT_EQ(t[0], 1.0f);
}

// The plain and the VEX-encoded builds of the fills that call libm give the same entries bit for bit,
// over the shapes the modules fill and some they do not (odd sizes, fractional and negative harmonics,
// phases beyond a turn); and a table's own fill is the copy this processor runs.
TEST(FunctionTable, BothBuildsOfTheLibmFillsGiveTheSameBits)
{
    if (!KVCpuHasAvx2())
        GTEST_SKIP() << "no AVX2: only the plain build runs here";
    struct Sinusoid
    {
        uint32_t Count;
        float Harmonic, Amplitude, Phase, Offset;
    } sinusoids[] = {
        {1024, 1, 1, 0, 0},      {2048, 1, 0.5f, 0, 0.5f}, {4096, 7, 1.0f / 7, 0, 0}, {1, 1, 1, 0, 0},
        {3, 2.5f, -1, 33, 0.25f}, {1000, -3, 0.1f, 725, -1}, {65536, 1, 0.27f, 0, 0},  {0, 1, 1, 0, 0},
    };
    for (const Sinusoid& c : sinusoids) {
        // Both buffers start at 0.125, not zero, so the comparison also shows that each build adds
        // to what is there.
        std::vector<float> plain(c.Count + 1, 0.125f), vex(c.Count + 1, 0.125f);
        functiontable::AddSinusoidPlain(plain.data(), c.Count, c.Harmonic, c.Amplitude, c.Phase, c.Offset);
        functiontable::AddSinusoidVex(vex.data(), c.Count, c.Harmonic, c.Amplitude, c.Phase, c.Offset);
        EXPECT_EQ(std::memcmp(plain.data(), vex.data(), plain.size() * sizeof(float)), 0) << c.Count;
        KVFunctionTable t(c.Count);
        // The range covers Count + 1 entries so that the guard starts at 0.125 as well, like the
        // vectors.
        t.FillRange(0, c.Count + 1, 0.125f);
        t.AddSinusoid(c.Harmonic, c.Amplitude, c.Phase, c.Offset);
        // The table's AddSinusoid leaves entry 0 in its guard, so the plain result is given the
        // same copy before the comparison.
        plain[c.Count] = plain[0];
        EXPECT_EQ(std::memcmp(t.Data, plain.data(), plain.size() * sizeof(float)), 0) << c.Count;
    }
    for (uint32_t count : {0u, 1u, 2u, 1000u, 1024u, 4096u}) {
        std::vector<float> plain(count + 1), vex(count + 1);
        functiontable::EqualPowerPlain(plain.data(), count);
        functiontable::EqualPowerVex(vex.data(), count);
        EXPECT_EQ(std::memcmp(plain.data(), vex.data(), plain.size() * sizeof(float)), 0) << count;
        KVFunctionTable t(count);
        t.FillEqualPowerCurve();
        // No guard copy is made here, since the equal-power fill computes its guard like any other
        // entry.
        EXPECT_EQ(std::memcmp(t.Data, plain.data(), plain.size() * sizeof(float)), 0) << count;
    }
}
