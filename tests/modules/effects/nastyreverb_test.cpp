#include "modules/effects/nastyreverb.h"

#include "effectrig.h"
#include "formrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using effecttest::Impulse;
using effecttest::Samples;

TEST(Reverb, PropertiesAndNetworkAsBuilt)
{
    effecttest::Rig<SKCmixReverb> rig;
    SKCmixReverb& p = rig.Processor;
    effecttest::ExpectDoubleTable(*p.GetPropertyTable(), {{"ReverbTime", 1.0}, {"WetDryMix", 0.5}});
    EXPECT_EQ(p.InletCount(), 1);
    EXPECT_EQ(p.OutletCount(), 2);

    // Delays in samples, ring lengths (the delay plus 0.1 s, in whole blocks) and gains at a time of 1 s.
    const struct {
        double Delay;
        int Length;
        double Gain;
    } combs[] = {{1309.77, 5888, 0.81452}, {1636.11, 6144, 0.77393}, {1812.51, 6400, 0.75284}, {1927.17, 6400, 0.73944}},
      allpasses[] = {{220.5, 4864, 0.7}, {74.97, 4608, 0.7}, {75.7197, 4608, 0.69751}};
    for (int i = 0; i < KVCmixReverb::CombCount; ++i) {
        const KVComb& c = p.Reverb.Combs[i];
        EXPECT_NEAR(c.Delay.Value, combs[i].Delay, 0.01) << i;
        EXPECT_EQ(c.Length, combs[i].Length) << i;
        EXPECT_NEAR(c.Feedback.Value, combs[i].Gain, 1e-5) << i;
        EXPECT_NEAR(c.Frequency * c.Delay.Value, 44100.0, 1e-9) << i;
    }
    for (int i = 0; i < KVCmixReverb::AllpassCount; ++i) {
        const KVAllpass& a = p.Reverb.Allpasses[i];
        EXPECT_NEAR(a.Delay.Value, allpasses[i].Delay, 0.001) << i;
        EXPECT_EQ(a.Length, allpasses[i].Length) << i;
        EXPECT_NEAR(a.Gain.Value, allpasses[i].Gain, 1e-5) << i;
    }
}

// Fully wet, an impulse at 1000 first reaches the outputs through the shortest comb (1309.77 samples,
// interpolated) and the undelayed paths of the allpasses; the left and right allpasses part at 2383,
// where the shorter left one first delivers its delayed signal.
TEST(Reverb, ImpulseResponseFullyWet)
{
    effecttest::Rig<SKCmixReverb> rig;
    SKCmixReverb& p = rig.Processor;
    p.WetDryMix.Set(1.0);
    const auto out = rig.Feed(Impulse(1000, 3000));
    const auto& left = out[0];
    const auto& right = out[1];
    for (size_t n = 0; n < 2309; ++n)
        ASSERT_LT(std::fabs(left[n]), 1e-5f) << n;
    EXPECT_NEAR(left[2309], 0.0575f, 0.0005f);
    EXPECT_NEAR(left[2310], 0.1924f, 0.0005f);
    for (size_t n = 0; n <= 2382; ++n)
        ASSERT_NEAR(left[n], right[n], 1e-6f) << n;
    EXPECT_GT(std::fabs(left[2383] - right[2383]), 1e-4f);
}

TEST(Reverb, FullyDryPassesTheInputOnBothSides)
{
    effecttest::Rig<SKCmixReverb> rig;
    SKCmixReverb& p = rig.Processor;
    p.WetDryMix.Set(0.0);
    const Samples input = effecttest::Sine(440.0, 20 * KVBlockSize);
    const auto out = rig.Feed(input);
    for (size_t n = 0; n < input.size(); ++n) {
        ASSERT_NEAR(out[0][n], input[n] * 0.99985f, 2e-5f) << n;
        ASSERT_NEAR(out[1][n], input[n] * 0.99985f, 2e-5f) << n;
    }
    EXPECT_NEAR(p.Mix.DryGain, 0.99985f, 1e-5f);
    EXPECT_NEAR(p.Mix.WetGain, 0.0f, 1e-5f);
}

// The equal-power gains: a new module's 0.5 gives about 0.707 each; the ends give one of them only.
TEST(Reverb, MixGainsAtTheEndsAndTheDefault)
{
    const struct {
        double Mix;
        float Wet, Dry;
    } cases[] = {{0.0, 0.0f, 0.99985f}, {-1.0, -0.99985f, 0.0f}, {1.0, 0.99985f, 0.0f}};
    effecttest::Rig<SKCmixReverb> fresh;
    fresh.Idle(1);
    EXPECT_NEAR(fresh.Processor.Mix.WetGain, 0.707f, 1e-3f);
    EXPECT_NEAR(fresh.Processor.Mix.DryGain, 0.707f, 1e-3f);
    for (const auto& c : cases) {
        fresh.Processor.WetDryMix.Set(c.Mix);
        fresh.Idle(1);
        EXPECT_NEAR(fresh.Processor.Mix.WetGain, c.Wet, 1e-4f) << c.Mix;
        EXPECT_NEAR(fresh.Processor.Mix.DryGain, c.Dry, 1e-4f) << c.Mix;
    }
}

TEST(Reverb, TimeChangeRampsTheCombFeedbacksOverOneBlock)
{
    effecttest::Rig<SKCmixReverb> rig;
    SKCmixReverb& p = rig.Processor;
    rig.Idle(2);
    p.ReverbTime.Set(2.0);
    p.Process();
    for (const KVComb& c : p.Reverb.Combs) {
        const double from = std::pow(0.001, (1.0 / c.Frequency) / 1.0);
        const double to = std::pow(0.001, (1.0 / c.Frequency) / 2.0);
        EXPECT_EQ(c.Feedback.Counter, 0);
        EXPECT_NEAR(c.Feedback.Value, to, 1e-12);
        EXPECT_NEAR(c.Feedback.Increment, (to - from) / 256, 1e-15); // ramped, not jumped
    }
}

// The tail of a 300 Hz burst falls 60 dB in the reverb time: the slope of its level in dB over time,
// fitted over 50 ms windows, gives the time to within 10 %. (Broadband sound falls faster: every pass
// through an interpolated comb delay takes off some of the highs.)
TEST(Reverb, TailFallsSixtyDecibelsInTheReverbTime)
{
    for (double seconds : {1.0, 3.0}) {
        effecttest::Rig<SKCmixReverb> rig;
        SKCmixReverb& p = rig.Processor;
        p.ReverbTime.Set(seconds);
        p.WetDryMix.Set(1.0);
        const size_t length = static_cast<size_t>((seconds + 0.3) * 44100);
        Samples burst = effecttest::Sine(440.0, length);
        std::fill(burst.begin() + 4410, burst.end(), 0.0f);
        const auto left = rig.Feed(burst)[0];
        const size_t window = 2205;
        std::vector<double> t, db;
        for (size_t start = 8820; start + window <= static_cast<size_t>((seconds + 0.2) * 44100); start += window) {
            double energy = 0.0;
            for (size_t n = start; n < start + window; ++n)
                energy += double(left[n]) * left[n];
            t.push_back((start + window / 2) / 44100.0);
            db.push_back(10.0 * std::log10(energy / window));
        }
        const double mt = std::accumulate(t.begin(), t.end(), 0.0) / t.size();
        const double md = std::accumulate(db.begin(), db.end(), 0.0) / db.size();
        double num = 0.0, den = 0.0;
        for (size_t i = 0; i < t.size(); ++i) {
            num += (t[i] - mt) * (db[i] - md);
            den += (t[i] - mt) * (t[i] - mt);
        }
        const double measured = -60.0 / (num / den);
        EXPECT_NEAR(measured, seconds, 0.1 * seconds) << "reverb time " << seconds;
    }
}

// A time the gains cannot be computed for makes the combs echo once; the stored value stays.
TEST(Reverb, TimeNotAboveZeroGivesZeroFeedback)
{
    for (double seconds : {0.0, -1.0, -1e300}) {
        effecttest::Rig<SKCmixReverb> rig;
        SKCmixReverb& p = rig.Processor;
        p.ReverbTime.Set(seconds);
        rig.Idle(2);
        for (const KVComb& c : p.Reverb.Combs)
            EXPECT_NEAR(c.Feedback.Value, 0.0, 1e-12) << seconds; // ramped down from the built 1 s
        EXPECT_EQ(p.ReverbTime.Get(), seconds);
    }
}

TEST(Reverb, OutputIsTimeInvariant)
{
    const auto setUp = [](SKCmixReverb& p) { p.WetDryMix.Set(0.8); };
    effecttest::ExpectTimeInvariant<SKCmixReverb>(setUp, effecttest::Sine(440.0, 10 * KVBlockSize), 3, 40);
}


// ---- editor

TEST(ReverbEditor, FadersAtTheirRangesSetTheirPropertiesAndAreLoaded)
{
    effecttest::FormRig<TNastyReverbForm, SKCmixReverb> m("NastyReverb");
    ASSERT_TRUE(m.P && m.F);
    TNastyReverbForm& f = *m.F;
    const struct {
        QJZRSlider* Fader;
        double Min, Max, Loaded;
    } faders[] = {{f.ReverbTimeSlider, 0.1, 10.0, 1.0}, {f.WetnessSlider, 0.0, 1.0, 0.5}};
    for (const auto& c : faders) {
        EXPECT_EQ(c.Fader->Min(), c.Min);
        EXPECT_EQ(c.Fader->Max(), c.Max);
        EXPECT_EQ(c.Fader->Orientation(), soHorizontal);
        EXPECT_NEAR(c.Fader->GetValue(), c.Loaded, 1e-9); // the defaults, loaded when the form was made
        EXPECT_TRUE(f.rect().contains(c.Fader->geometry()));
    }
    effecttest::ExpectFadersSetAndLoad(f, {{"ReverbTime", f.ReverbTimeSlider, m.P->ReverbTime, 30, 7.5},
                                         {"WetDryMix", f.WetnessSlider, m.P->WetDryMix, -20, 0.25}});
}
