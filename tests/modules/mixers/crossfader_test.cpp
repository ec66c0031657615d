#include "modules/mixers/crossfader.h"

#include "mixertest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace mixertest;

namespace {

// A crossfader whose inlets read constant blocks, with every sample of its outputs kept.
struct Rig
{
    KVSignal Level[4] = {KVSignal(1.0f), KVSignal(0.5f), KVSignal(0.25f), KVSignal(-1.0f)};
    SKCrossfader Fader;
    std::vector<float> Left, Right;

    void PatchAll()
    {
        for (int i = 0; i < 4; ++i)
            Patch(Fader, i, &Level[i]);
    }
    void Run(int blocks)
    {
        for (int b = 0; b < blocks; ++b) {
            Fader.Process();
            Left.insert(Left.end(), Fader.Left.Samples, Fader.Left.Samples + KVBlockSize);
            Right.insert(Right.end(), Fader.Right.Samples, Fader.Right.Samples + KVBlockSize);
        }
    }
};

} // namespace

TEST(Crossfader, FadeLawAtItsPositions)
{
    struct Row
    {
        double Fade, A, B;
    };
    const Row rows[] = {{0.0, 1.0, 0.0}, {0.25, 1.0, 0.5}, {0.5, 1.0, 1.0}, {0.75, 0.5, 1.0},
                        {1.0, 0.0, 1.0}, {-0.2, 1.0, -0.4}, {1.2, -0.4, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "fade " << row.Fade);
        Rig rig;
        rig.PatchAll();
        rig.Fader.Fade.Set(row.Fade);
        // About 21 time constants. A one-pole in single precision settles within about 1e-4 of its
        // target and stays there: its step then rounds away.
        rig.Run(120);
        EXPECT_NEAR(rig.Left.back(), row.A * 1.0 + row.B * 0.25, 2e-4);
        EXPECT_NEAR(rig.Right.back(), row.A * 0.5 + row.B * -1.0, 2e-4);
    }
}

TEST(Crossfader, TrimsAndMasterMultiply)
{
    Rig rig;
    rig.PatchAll();
    rig.Fader.Fade.Set(0.5);
    rig.Fader.TrimA.Set(1.5);
    rig.Fader.TrimB.Set(0.5);
    rig.Fader.MasterGain.Set(1.5);
    rig.Run(120);
    EXPECT_NEAR(rig.Left.back(), 2.25 * 1.0 + 0.75 * 0.25, 5e-4);
    EXPECT_NEAR(rig.Right.back(), 2.25 * 0.5 + 0.75 * -1.0, 5e-4);
}

TEST(Crossfader, ANewFaderRisesFromSilenceAlongItsFiveHertzCurve)
{
    Rig rig;
    Patch(rig.Fader, 0, &rig.Level[0]); // A's left only: heard on both sides
    rig.Run(30);
    EXPECT_GT(rig.Left[0], 0.0f);
    EXPECT_LT(rig.Left[0], 0.001f);
    EXPECT_NEAR(rig.Left[1403], 0.632, 0.001); // after 1404 steps: one time constant
    EXPECT_NEAR(rig.Left[6464], 0.990, 0.001); // after 6465 steps
    for (size_t n = 1; n < rig.Left.size(); ++n) {
        ASSERT_GT(rig.Left[n], rig.Left[n - 1]) << n;
        ASSERT_EQ(rig.Right[n], rig.Left[n]) << n;
    }
}

TEST(Crossfader, OneSidedSourcesAreHeardOnBothOutputs)
{
    struct Row
    {
        int Inlet;
        double Fade;
    };
    const Row rows[] = {{0, 0.0}, {1, 0.0}, {2, 1.0}, {3, 1.0}, {3, 0.5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "inlet " << row.Inlet);
        Rig rig;
        Patch(rig.Fader, row.Inlet, &rig.Level[row.Inlet]);
        rig.Fader.Fade.Set(row.Fade);
        rig.Run(120);
        EXPECT_NEAR(rig.Left.back(), rig.Level[row.Inlet][0], 2e-4);
        EXPECT_EQ(rig.Right.back(), rig.Left.back());
    }
}

TEST(Crossfader, AJumpOfTheFaderCrossesOverOnOneCurveAndTheFadedSourceEndsAtExactlyZero)
{
    Rig rig;
    Patch(rig.Fader, 0, &rig.Level[0]); // A: 1 on both sides
    Patch(rig.Fader, 3, &rig.Level[3]); // B: -1 on both sides
    rig.Run(120);
    ASSERT_NEAR(rig.Left.back(), 1.0, 2e-4); // A alone
    rig.Left.clear();
    rig.Fader.Fade.Set(1.0);
    rig.Run(1);
    // A decays as B rises, mirror images of one curve.
    EXPECT_EQ(rig.Fader.SmootherA.Target, 0.0f);
    EXPECT_EQ(rig.Fader.SmootherB.Target, 1.0f);
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        EXPECT_NEAR(rig.Left[j], 1.0 - 2.0 * (1.0 - std::pow(0.99928786, j + 1.0)), 2e-4) << j;
    // The fading gain is 0 exactly from the end of the block in which it first falls below 1e-7, and
    // never lingers between: after every block it is either above that or exactly 0.
    bool zero = false;
    for (int b = 0; b < 200 && !zero; ++b) {
        rig.Run(1);
        const float state = rig.Fader.SmootherA.State;
        ASSERT_TRUE(state >= 1e-7f || state == 0.0f) << state;
        zero = state == 0.0f;
    }
    ASSERT_TRUE(zero);
    rig.Left.clear();
    rig.Run(1);
    EXPECT_EQ(rig.Left.back(), -rig.Fader.SmootherB.State);
}

TEST(Crossfader, StoredValuesBeyondUseGiveFiniteOutputAndAreKept)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        double Master, TrimA, TrimB, Fade;
    };
    const Row rows[] = {{1.0, 1e300, 1.0, 0.5},  {1e300, 1e300, 1e300, 0.5}, {1.0, -1e300, 1.0, 0.0},
                        {1.0, 1.0, 1.0, nan},    {1.0, 1.0, 1.0, 1e300},     {1.0, 1.0, 1.0, -1e300},
                        {inf, 1.0, 1.0, 0.5},    {nan, nan, nan, nan}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.Master << " " << row.TrimA << " " << row.TrimB << " " << row.Fade);
        Rig rig;
        rig.PatchAll();
        rig.Fader.MasterGain.Set(row.Master);
        rig.Fader.TrimA.Set(row.TrimA);
        rig.Fader.TrimB.Set(row.TrimB);
        rig.Fader.Fade.Set(row.Fade);
        rig.Run(60);
        for (size_t n = 0; n < rig.Left.size(); ++n) {
            ASSERT_TRUE(std::isfinite(rig.Left[n]) && std::isfinite(rig.Right[n])) << n;
            ASSERT_LE(std::fabs(rig.Left[n]), 2.5e9) << n; // two sources, each at most 1e9 x its level
        }
        EXPECT_TRUE(rig.Fader.TrimA.Get() == row.TrimA || std::isnan(row.TrimA));
    }
    // A trim of 1e300 plays as the largest gain, 1e9.
    Rig rig;
    Patch(rig.Fader, 0, &rig.Level[0]);
    rig.Fader.TrimA.Set(1e300);
    rig.Run(120);
    EXPECT_NEAR(rig.Left.back(), 1e9, 1e9 * 2e-4);
}
