#include "modules/effects/combs5.h"

#include "effecttest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using effecttest::Impulse;
using effecttest::Render;

namespace {

// Comb 0 alone, tuned and decaying as given, the input at unit gain.
void CombZeroAlone(SK5Combs& p, double hz, double seconds)
{
    p.InputGain.Set(1.0);
    p.Frequency[0].Set(hz);
    p.ReverbTime[0].Set(seconds);
    for (int i = 1; i < SK5Combs::CombCount; ++i)
        p.Gain[i].Set(0.0);
}

} // namespace

TEST(FiveCombs, PropertyTableInOrderWithDefaults)
{
    SK5Combs p;
    KVPropertyTable* table = p.GetPropertyTable();
    const struct {
        const char* Name;
        double Default;
    } expected[] = {{"InputGain", 0.0},     {"Frequency_0", 110},   {"Frequency_1", 220},   {"Frequency_2", 440},
                    {"Frequency_3", 880},   {"Frequency_4", 1760},  {"ReverbTime_0", 1.0},  {"ReverbTime_1", 2.0},
                    {"ReverbTime_2", 3.0},  {"ReverbTime_3", 4.0},  {"ReverbTime_4", 5.0},  {"Gain_0", 1.0},
                    {"Gain_1", 0.5},        {"Gain_2", 0.25},       {"Gain_3", 0.125},      {"Gain_4", 0.0625}};
    ASSERT_EQ(table->Count(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_STREQ(table->InfoAt(i)->Name, expected[i].Name);
        auto* d = dynamic_cast<KVDoubleProperty*>(&table->PropertyAt(i));
        ASSERT_NE(d, nullptr) << expected[i].Name;
        EXPECT_EQ(d->Get(), expected[i].Default) << expected[i].Name;
        EXPECT_TRUE(d->Changed()) << expected[i].Name;
    }
    EXPECT_EQ(p.InletCount(), 1);
    EXPECT_EQ(p.OutletCount(), 1);
    EXPECT_EQ(p.Combs[0].Length, 2816); // 0.06 s of ring

    // Comb i takes Frequency_i and ReverbTime_i on the first block.
    Render(p, {}, 1);
    for (int i = 0; i < SK5Combs::CombCount; ++i) {
        const double hz = 110.0 * (1 << i), seconds = i + 1.0;
        EXPECT_DOUBLE_EQ(p.Combs[i].Delay.Value, 44100.0 / hz) << i;
        EXPECT_DOUBLE_EQ(p.Combs[i].Feedback.Value, std::pow(0.001, 1.0 / (hz * seconds))) << i;
        EXPECT_FALSE(p.Frequency[i].Changed());
        EXPECT_FALSE(p.ReverbTime[i].Changed());
    }
}

TEST(FiveCombs, NewModuleIsSilentUntilTheInputGainRises)
{
    SK5Combs p;
    const auto out = Render(p, effecttest::Program(20 * KVBlockSize))[0];
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_LT(std::fabs(out[n]), 1e-6f) << n; // the dither alone

    // The same program at unit input gain rings.
    SK5Combs loud;
    loud.InputGain.Set(1.0);
    const auto rung = Render(loud, effecttest::Program(20 * KVBlockSize))[0];
    EXPECT_GT(*std::max_element(rung.begin(), rung.end()), 0.5f);
}

// 441 Hz is a delay of 100 samples, and a decay of 1 s a feedback of 0.001 ^ (1 / 441) = 0.984458.
TEST(FiveCombs, ImpulseRingsEveryPeriodAndFallsSixtyDecibelsInTheReverbTime)
{
    SK5Combs p;
    CombZeroAlone(p, 441.0, 1.0);
    const auto out = Render(p, Impulse(0, 46000))[0];
    EXPECT_NEAR(p.Combs[0].Delay.Value, 100.0, 1e-12);
    EXPECT_NEAR(p.Combs[0].Feedback.Value, 0.984458, 1e-6);

    for (size_t n = 0; n < 100; ++n)
        ASSERT_LT(std::fabs(out[n]), 1e-6f) << n;
    EXPECT_NEAR(out[100], 0.999827f, 1e-5f); // the DC blocker's first sample, one period late
    // The blocker's small negative tail, recirculated, takes up to 2 % off the later peaks.
    for (int k = 1; k <= 441; ++k) {
        const double expected = 0.999827 * std::pow(0.984458, k - 1);
        ASSERT_NEAR(out[100 * k] / expected, 0.99, 0.012) << "peak " << k;
        ASSERT_GT(out[100 * k], 10.0f * std::fabs(out[100 * k + 50])) << "peak " << k;
    }
    EXPECT_NEAR(out[44100], 1.0e-3f, 0.05e-3f); // -60 dB one second on
}

// Retuning from 441 to 882 Hz ramps the delay to 50 over one block and keeps the feedback, which now
// falls 60 dB in half a second; setting the time again gives the feedback of 882 Hz.
TEST(FiveCombs, FrequencyChangeKeepsTheFeedbackUntilTheTimeIsSetAgain)
{
    SK5Combs p;
    CombZeroAlone(p, 441.0, 1.0);
    Render(p, {}, 4);
    p.Frequency[0].Set(882.0);
    Render(p, {}, 1);
    EXPECT_EQ(p.Combs[0].Delay.Value, 50.0);
    EXPECT_EQ(p.Combs[0].Delay.Counter, 0);
    EXPECT_EQ(p.Combs[0].Delay.Increment, -50.0 / 256); // a ramp over the block, not a jump
    EXPECT_NEAR(p.Combs[0].Feedback.Value, 0.984458, 1e-6);

    // An impulse now: peaks every 50 samples, 60 dB down after 22050 (441 periods).
    const auto out = Render(p, Impulse(0, 23000))[0];
    EXPECT_NEAR(out[50], 0.999827f, 1e-5f);
    EXPECT_NEAR(out[22050], 1.0e-3f, 0.1e-3f);

    p.ReverbTime[0].Set(1.0);
    Render(p, {}, 1);
    EXPECT_NEAR(p.Combs[0].Feedback.Value, 0.992199, 1e-6);
    const auto slower = Render(p, Impulse(0, 23000))[0];
    EXPECT_NEAR(slower[22050], 0.0316f, 0.002f); // -30 dB after half a second
}

// Stored values the combs cannot use are brought into range where they are read; the property keeps
// what was stored.
TEST(FiveCombs, UnusableFrequenciesAndTimesAreClampedWhereUsed)
{
    const double lowest = 44100.0 / 2815; // the longest delay the ring serves
    const struct {
        double Frequency, Time, UsedFrequency, Feedback;
    } cases[] = {
        {-1.0, 1.0, lowest, std::pow(0.001, 1.0 / lowest)},
        {0.0, 1.0, lowest, std::pow(0.001, 1.0 / lowest)},
        {10.0, 2.0, lowest, std::pow(0.001, 1.0 / (2 * lowest))},
        {1e300, 1.0, 44100.0, std::pow(0.001, 1.0 / 44100)},
        {441.0, 0.0, 441.0, 0.0},
        {441.0, -1.0, 441.0, 0.0},
        {441.0, -1e300, 441.0, 0.0},
        {441.0, 1e300, 441.0, 1.0},
    };
    for (const auto& c : cases) {
        SK5Combs p;
        CombZeroAlone(p, c.Frequency, c.Time);
        Render(p, {}, 1);
        EXPECT_DOUBLE_EQ(p.Combs[0].Frequency, c.UsedFrequency) << c.Frequency;
        EXPECT_DOUBLE_EQ(p.Combs[0].Delay.Value, 44100.0 / c.UsedFrequency) << c.Frequency;
        EXPECT_NEAR(p.Combs[0].Feedback.Value, c.Feedback, 1e-12) << c.Frequency << " " << c.Time;
        EXPECT_LE(std::fabs(p.Combs[0].Feedback.Value), 1.0);
        EXPECT_EQ(p.Frequency[0].Get(), c.Frequency);
        EXPECT_EQ(p.ReverbTime[0].Get(), c.Time);
    }
}

TEST(FiveCombs, OutputIsTheGainWeightedSumOfTheCombs)
{
    // Each comb alone at its own gain, then all five together: the sum of the five.
    const std::vector<float> input = effecttest::Program(8 * KVBlockSize);
    std::vector<float> sum(input.size(), 0.0f);
    const double gains[] = {0.7, -0.4, 1.2, 0.3, 0.05};
    // One dither for every instance, so that its ringing sums like the program's.
    for (int only = 0; only < SK5Combs::CombCount; ++only) {
        SK5Combs p;
        p.Noise.Seed = 1;
        p.InputGain.Set(0.8);
        for (int i = 0; i < SK5Combs::CombCount; ++i)
            p.Gain[i].Set(i == only ? gains[i] : 0.0);
        const auto out = Render(p, input)[0];
        for (size_t n = 0; n < out.size(); ++n)
            sum[n] += out[n];
    }
    SK5Combs all;
    all.Noise.Seed = 1;
    all.InputGain.Set(0.8);
    for (int i = 0; i < SK5Combs::CombCount; ++i)
        all.Gain[i].Set(gains[i]);
    const auto out = Render(all, input)[0];
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR(out[n], sum[n], 1e-5f) << n;
}

TEST(FiveCombs, OutputIsTimeInvariant)
{
    const std::function<void(SK5Combs&)> setUp = [](SK5Combs& p) { p.InputGain.Set(0.9); };
    effecttest::ExpectTimeInvariant(setUp, effecttest::Program(12 * KVBlockSize), 5, 20);
}

