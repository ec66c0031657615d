#include "modules/effects/flanger.h"

#include "controls/QJRangeSlider.h"

#include "effectrig.h"
#include "formrig.h"
#include "support/plaindsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using effecttest::Impulse;
using effecttest::Samples;

namespace {

// A fixed comb at `hz`, fully wet, without feedback.
void FixedComb(SKFlanger& p, double hz)
{
    p.MinFrequency.Set(hz);
    p.MaxFrequency.Set(hz);
    p.Feedback.Set(0.0);
    p.WetDryMix.Set(1.0);
}

} // namespace

TEST(Flanger, PropertiesAndSweepTableAsBuilt)
{
    effecttest::Rig<SKFlanger> rig;
    SKFlanger& p = rig.Processor;
    effecttest::ExpectDoubleTable(*p.GetPropertyTable(), {{"MinFrequency", 440},
                                                          {"MaxFrequency", 1600},
                                                          {"Rate", 1.0},
                                                          {"Feedback", 0.9},
                                                          {"WetDryMix", 0.7}});
    EXPECT_EQ(p.Comb.Length, 4608); // 0.1 s of ring
    EXPECT_FLOAT_EQ(p.Sweep[0], 0.5f);
    EXPECT_FLOAT_EQ(p.Sweep[256], 1.0f);
    EXPECT_NEAR(p.Sweep[768], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.Sweep[1024], p.Sweep[0]);

    // The defaults: wet about 0.89, dry about 0.45, feedback 0.9.
    rig.Idle(1);
    EXPECT_NEAR(p.Mix.WetGain, 0.89f, 0.005f);
    EXPECT_NEAR(p.Mix.DryGain, 0.45f, 0.005f);
    EXPECT_DOUBLE_EQ(p.Comb.Feedback.Value, 0.9);
}

// The first sweep point is 0.5: 1020 Hz, a delay of 43.235 samples, so an impulse at 10 comes out
// split between 53 and 54.
TEST(Flanger, ImpulseThroughTheFirstSweepPoint)
{
    effecttest::Rig<SKFlanger> rig;
    SKFlanger& p = rig.Processor;
    p.Feedback.Set(0.0);
    p.WetDryMix.Set(1.0);
    const auto out = rig.Feed(Impulse(10, 256))[0];
    EXPECT_FLOAT_EQ(p.Comb.Frequency, 1020.0f);
    EXPECT_NEAR(p.Comb.Delay.Value, 43.235, 0.001);
    for (size_t n = 0; n < 53; ++n)
        ASSERT_LT(std::fabs(out[n]), 1e-5f) << n; // the dry gain at full wet is 3.8e-6, not 0
    EXPECT_NEAR(out[53], 0.7645f, 0.0005f);
    EXPECT_NEAR(out[54], 0.2350f, 0.0005f);
}

// At 1 Hz the oscillator moves 1024 / (44100 / 256) = 5.9443 table points per block, so the delay sweeps
// between 44100 / 1600 and 44100 / 440 samples once a second.
TEST(Flanger, SweepCoversTheRangeAtTheRate)
{
    effecttest::Rig<SKFlanger> rig;
    SKFlanger& p = rig.Processor;
    double lowest = 1e9, highest = 0.0;
    size_t highestBlock = 0;
    for (size_t b = 0; b < 172; ++b) {
        rig.Idle(1);
        if (p.Comb.Delay.Value > highest) {
            highest = p.Comb.Delay.Value;
            highestBlock = b;
        }
        lowest = std::min(lowest, p.Comb.Delay.Value);
    }
    EXPECT_NEAR(p.Oscillator.Increment, 5.9443, 1e-4);
    EXPECT_NEAR(lowest, 27.5625, 0.01);
    EXPECT_NEAR(highest, 100.227, 0.01);
    EXPECT_NEAR(highestBlock, 129, 1); // three quarters of the way round: sin at its bottom

    // From the fader's bottom, a sweep takes 1000 seconds.
    p.Rate.Set(0.001);
    rig.Idle(1);
    EXPECT_NEAR(1024 / p.Oscillator.Increment * 256 / 44100, 1000.0, 1e-6);
}

TEST(Flanger, EqualFrequenciesGiveAFixedComb)
{
    effecttest::Rig<SKFlanger> rig;
    SKFlanger& p = rig.Processor;
    FixedComb(p, 441.0);
    const auto out = rig.Feed(Impulse(10, 40 * KVBlockSize))[0];
    EXPECT_EQ(p.Comb.Delay.Value, 100.0);
    EXPECT_NEAR(out[110], 0.99985f * 0.999827f, 1e-5f);
    EXPECT_LT(std::fabs(out[210]), 1e-3f); // no feedback: one echo
    for (size_t n = 0; n < 110; ++n)
        ASSERT_LT(std::fabs(out[n]), 1e-5f) << n; // the dry gain at full wet is 3.8e-6, not 0

    const auto setUp = [](SKFlanger& q) {
        q.MinFrequency.Set(700.0);
        q.MaxFrequency.Set(700.0);
        q.Feedback.Set(0.8);
    };
    effecttest::ExpectTimeInvariant<SKFlanger>(setUp, effecttest::Sine(440.0, 10 * KVBlockSize), 7, 30);
}

TEST(Flanger, FullyDryPassesTheInput)
{
    effecttest::Rig<SKFlanger> rig;
    SKFlanger& p = rig.Processor;
    p.WetDryMix.Set(0.0);
    const Samples input = effecttest::Sine(440.0, 20 * KVBlockSize);
    const auto out = rig.Feed(input)[0];
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR(out[n], input[n] * 0.99985f, 2e-5f) << n;
}

// Frequencies the ring cannot delay are kept to it where it is read: 5 Hz delays by the ring's longest,
// Length - 1 samples; none at all (0 or below) reads inside the ring too.
TEST(Flanger, FrequenciesBelowTheRingStayInsideIt)
{
    effecttest::Rig<SKFlanger> slowRig;
    SKFlanger& slow = slowRig.Processor;
    FixedComb(slow, 5.0);
    const auto out = slowRig.Feed(Impulse(10, 5000))[0];
    const size_t peak = static_cast<size_t>(std::max_element(out.begin(), out.end()) - out.begin());
    EXPECT_EQ(peak, 10u + 4607u);
    EXPECT_NEAR(out[peak], 0.99985f * 0.999827f, 1e-5f);

    for (double hz : {9.0, 0.0, -5.0, -1e300}) {
        effecttest::Rig<SKFlanger> rig;
        SKFlanger& p = rig.Processor;
        FixedComb(p, hz);
        p.Feedback.Set(0.95);
        const auto o = rig.Feed(effecttest::Sine(440.0, 30 * KVBlockSize))[0];
        for (size_t n = 0; n < o.size(); ++n)
            ASSERT_TRUE(std::isfinite(o[n]) && std::fabs(o[n]) < 100.0f) << hz << " at " << n;
    }
}

// Feedback beyond +/-1 would grow without end: it is used as +/-1, and stored as it came.
TEST(Flanger, FeedbackIsUsedWithinOne)
{
    const struct {
        double Stored, Used;
    } cases[] = {{1e300, 1.0}, {3.0, 1.0}, {-2.0, -1.0}, {-1e300, -1.0}, {0.5, 0.5}, {-0.5, -0.5}};
    for (const auto& c : cases) {
        effecttest::Rig<SKFlanger> rig;
        SKFlanger& p = rig.Processor;
        p.Feedback.Set(c.Stored);
        rig.Idle(1);
        EXPECT_EQ(p.Comb.Feedback.Value, c.Used) << c.Stored;
        EXPECT_EQ(p.Feedback.Get(), c.Stored);
    }
}

// The comb's pass (the inlet DC-blocked four samples at a time, the dither in lanes, the comb a quad
// at a time, the mix on the way) gives the very samples of the plain pass: per sample a Tick of the
// blocker plus a Next of the dither into the straightforward comb, then the mix over the block. Any
// NaN matches any NaN.
TEST(Flanger, CombPassGivesThePlainPassSamples)
{
    const struct
    {
        const char* Name;
        double Low, High, Rate, Feedback, Mix;
    } cases[] = {
        {"delays over a block, no feedback", 66.6667, 100.0, 0.5, 0.0, 0.5},
        {"the defaults", 440.0, 1600.0, 1.0, 0.9, 0.7},
        {"a fast sweep, feedback -1", 440.0, 1600.0, 100.0, -1.0, 0.3},
        {"taps of a few samples", 9000.0, 15000.0, 3.0, 0.95, 1.0},
        {"below the ring", 5.0, 9.0, 2.0, 0.9, 1.0},
        {"all dry, feedback beyond 1", 300.0, 500.0, 1.0, 4.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        effecttest::Rig<SKFlanger> rig;
        SKFlanger& p = rig.Processor;
        p.MinFrequency.Set(c.Low);
        p.MaxFrequency.Set(c.High);
        p.Rate.Set(c.Rate);
        p.Feedback.Set(c.Feedback);
        p.WetDryMix.Set(c.Mix);
        rig.Patch(0);
        Samples input = effecttest::Sine(440.0, 60 * KVBlockSize, 0.8);
        input[1000] = -0.0f;
        input[5000] = 3e38f;

        testsupport::PlainElement comb(testsupport::PlainElement::Kind::Comb, p.Comb.Length);
        comb.Factor.Set(std::clamp(c.Feedback, -1.0, 1.0));
        KVDCBlocker blocker;
        KVNoise dither = p.Noise;
        for (int b = 0; b < 60; ++b) {
            rig.Step({&input}, static_cast<size_t>(b) * KVBlockSize);
            comb.Delay.Set(KVSampleRate / p.Comb.Frequency);
            KVSignal in, x, want;
            std::copy_n(input.begin() + b * KVBlockSize, KVBlockSize, in.Samples);
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                x[i] = blocker.Tick(in[i]) + dither.Next();
            comb.Block(x, want, true);
            p.Mix.Apply(in, want);
            ASSERT_TRUE(testsupport::SameSamples(p.Output.Samples, want.Samples, KVBlockSize)) << "block " << b;
        }
        EXPECT_TRUE(testsupport::SameSamples(p.Comb.Ring, comb.Ring.data(), comb.Ring.size()));
        EXPECT_EQ(p.Comb.Delay.Value, comb.Delay.Value);
        EXPECT_EQ(std::memcmp(&p.DCBlocker, &blocker, sizeof blocker), 0);
        EXPECT_EQ(p.Noise.Seed, dither.Seed);
    }
}

// A flanger fed from its own outlet reads, as its dry signal, the block its comb has just written
// (the mix runs over the output in place), exactly as the plain pass does on one buffer.
TEST(Flanger, FedFromItsOwnOutletMixesTheCombWithItself)
{
    effecttest::Rig<SKFlanger> rig;
    SKFlanger& p = rig.Processor;
    p.MinFrequency.Set(300.0);
    p.MaxFrequency.Set(900.0);
    p.Rate.Set(2.0);
    p.Feedback.Set(0.9);
    p.WetDryMix.Set(0.6);
    p.Inlets[0].Signal = &p.Output;
    const Samples start = effecttest::Sine(440.0, KVBlockSize, 0.8);
    std::copy(start.begin(), start.end(), p.Output.Samples);

    testsupport::PlainElement comb(testsupport::PlainElement::Kind::Comb, p.Comb.Length);
    comb.Factor.Set(0.9);
    KVDCBlocker blocker;
    KVNoise dither = p.Noise;
    KVSignal want;
    std::copy(start.begin(), start.end(), want.Samples);
    for (int b = 0; b < 40; ++b) {
        p.Process();
        comb.Delay.Set(KVSampleRate / p.Comb.Frequency);
        KVSignal x;
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            x[i] = blocker.Tick(want[i]) + dither.Next();
        comb.Block(x, want, true);
        p.Mix.Apply(want, want);
        ASSERT_TRUE(testsupport::SameSamples(p.Output.Samples, want.Samples, KVBlockSize)) << "block " << b;
    }
}

// ---- editor

TEST(FlangerEditor, ControlsAtTheirRangesSetTheirPropertiesAndAreLoaded)
{
    effecttest::FormRig<TFlangerForm, SKFlanger> m("Flanger");
    ASSERT_TRUE(m.P && m.F);
    TFlangerForm& f = *m.F;
    SKFlanger& p = *m.P;

    QJRangeSlider* range = f.FrequencyRangeSlider;
    EXPECT_EQ(range->Min(), 20.0);
    EXPECT_EQ(range->Max(), 4000.0);
    EXPECT_EQ(range->Scale(), rscLogarithmic);
    EXPECT_EQ(range->Orientation(), rsHorizontal);
    EXPECT_NEAR(range->GetValue0(), 440.0, 1e-9);
    EXPECT_NEAR(range->GetValue1(), 1600.0, 1e-9);
    const struct {
        QJZRSlider* Fader;
        double Min, Max;
        QJZRSliderScale Scale;
        double Loaded;
    } faders[] = {{f.RateSlider, 0.001, 100.0, scLogarithmic, 1.0},
                  {f.FeedbackSlider, 0.0, 0.95, scLinear, 0.9},
                  {f.WetnessSlider, 0.0, 1.0, scLinear, 0.7}};
    for (const auto& c : faders) {
        EXPECT_EQ(c.Fader->Min(), c.Min);
        EXPECT_EQ(c.Fader->Max(), c.Max);
        EXPECT_EQ(c.Fader->Scale(), c.Scale);
        EXPECT_NEAR(c.Fader->GetValue(), c.Loaded, 1e-9);
    }

    // A drag of the range sets both ends from the thumbs.
    p.MinFrequency.TestAndClearChanged();
    p.MaxFrequency.TestAndClearChanged();
    effecttest::Drag(range, QPoint(range->width() / 2, range->height() / 2), QPoint(-25, 0));
    EXPECT_TRUE(p.MinFrequency.TestAndClearChanged());
    EXPECT_TRUE(p.MaxFrequency.TestAndClearChanged());
    EXPECT_EQ(p.MinFrequency.Get(), range->GetValue0());
    EXPECT_EQ(p.MaxFrequency.Get(), range->GetValue1());
    EXPECT_FALSE(p.MinFrequency.Get() == 440.0 && p.MaxFrequency.Get() == 1600.0);

    p.MinFrequency.Set(100.0);
    p.MaxFrequency.Set(3000.0);
    effecttest::ExpectFadersSetAndLoad(f, {{"Rate", f.RateSlider, p.Rate, 20, 0.01},
                                         {"Feedback", f.FeedbackSlider, p.Feedback, -30, 0.5},
                                         {"WetDryMix", f.WetnessSlider, p.WetDryMix, 15, 0.2}});
    EXPECT_NEAR(range->GetValue0(), 100.0, 1e-9);
    EXPECT_NEAR(range->GetValue1(), 3000.0, 1e-9);
}
