#include "modules/effects/phaser.h"

#include "controls/QJRangeSlider.h"
#include "controls/QJZRSlider.h"
#include "effectrig.h"
#include "formrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace effecttest;

namespace {

constexpr size_t Settle = 22050;
constexpr size_t Window = 22050;
constexpr int Blocks = static_cast<int>((Settle + Window) / Block) + 1;

void Set(SKPhaser& p, double lo, double hi, double rate, double feedback, double depth)
{
    p.MinFrequency.Set(lo);
    p.MaxFrequency.Set(hi);
    p.Rate.Set(rate);
    p.Feedback.Set(feedback);
    p.Depth.Set(depth);
}

double GainAt(double hz, double lo, double hi, double feedback)
{
    Rig<SKPhaser> rig;
    Set(rig.Processor, lo, hi, 0.55, feedback, 1.0);
    rig.Patch(0);
    const Samples in = Sine(hz, Settle + Window);
    const Samples out = rig.Render({&in}, Blocks)[0];
    return DB(Amplitude(out, Settle, Window, hz));
}

// With the sweep standing at 1000 Hz and no feedback, the six stages turn a tone by a half, one and a
// half and two and a half turns near 186.5, 698 and 2583 Hz, where it cancels the dry input; between
// the notches the two add up to nearly +6 dB.
TEST(Phaser, StandingNotches)
{
    const struct
    {
        double Hz, AtMostDB, AtLeastDB;
    } cases[] = {
        {186.5, -30, -200}, {698, -40, -200}, {2583, -40, -200},
        {360, 6.1, 5.0},    {1340, 6.1, 5.0}, {15000, 6.1, 5.0},
    };
    for (const auto& c : cases) {
        const double g = GainAt(c.Hz, 1000, 1000, 0.0);
        EXPECT_LE(g, c.AtMostDB) << c.Hz << " Hz";
        EXPECT_GE(g, c.AtLeastDB) << c.Hz << " Hz";
    }
    // Each notch is the deepest point around it.
    for (double hz : {186.5, 698.0, 2583.0})
        for (double off : {0.97, 1.03})
            EXPECT_GT(GainAt(hz * off, 1000, 1000, 0.0), GainAt(hz, 1000, 1000, 0.0) + 6.0) << hz << " x " << off;
}

// "Depth" 0 passes the input bit for bit, whatever the sweep and the feedback do.
TEST(Phaser, DepthZeroIsTheInput)
{
    Rig<SKPhaser> rig;
    Set(rig.Processor, 300, 3000, 3.0, 0.9, 0.0);
    rig.Patch(0);
    Samples in = Sine(440.0, 60 * Block, 0.8);
    for (size_t n = 0; n < in.size(); n += 97)
        in[n] += 0.1f;
    const Samples out = rig.Render({&in}, 60)[0];
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ(out[n], in[n]) << "sample " << n;
}

// The sweep runs at "Rate": the level of a steady tone through the defaults repeats every 1 / 0.55 =
// 1.818 seconds (313.2 blocks), and every 1 / 0.3 seconds at 0.3 Hz; a negative rate runs the same
// sweep backwards through its table.
TEST(Phaser, SweepPeriod)
{
    for (double rate : {0.55, 0.3, -0.55}) {
        Rig<SKPhaser> rig;
        rig.Processor.Rate.Set(rate);
        rig.Patch(0);
        const double period = 1.0 / std::fabs(rate) * KVSampleRate / Block; // blocks
        const int blocks = static_cast<int>(period * 5);
        const Samples in = Sine(700.0, static_cast<size_t>(blocks) * Block);
        const Samples out = rig.Render({&in}, blocks)[0];
        std::vector<double> level(static_cast<size_t>(blocks));
        double mean = 0.0;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < Block; ++i)
                level[b] += out[static_cast<size_t>(b) * Block + i] * out[static_cast<size_t>(b) * Block + i];
            mean += level[b] / blocks;
        }
        auto correlation = [&](int lag) {
            double r = 0.0;
            for (int b = 0; b + lag < blocks; ++b)
                r += (level[b] - mean) * (level[b + lag] - mean);
            return r / (blocks - lag);
        };
        int best = static_cast<int>(period * 0.6);
        for (int lag = best; lag < period * 1.4; ++lag)
            if (correlation(lag) > correlation(best))
                best = lag;
        const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
        const double peak = best + 0.5 * (a - c) / (a - 2 * b + c);
        EXPECT_NEAR(peak * Block / KVSampleRate, 1.0 / std::fabs(rate), 0.005) << "rate " << rate;
    }
}

// Stored values that would make a stage or the loop diverge act as their bound: feedback within
// +/-1, frequencies 0 or more, depth within +/-1e6. The stored value stays.
TEST(Phaser, OutOfRangeValuesActAsTheirBound)
{
    const struct
    {
        int Property;
        double Stored, ActsAs;
    } cases[] = {
        {3, 1.5, 1.0}, {3, -7.0, -1.0}, {3, 1e300, 1.0}, {0, -500.0, 0.0},
        {1, -1e300, 0.0}, {4, 1e300, 1e6}, {4, -1e9, -1e6},
    };
    const Samples in = Sine(300.0, 40 * Block, 0.5);
    for (const auto& c : cases) {
        std::vector<Samples> outs;
        for (double v : {c.Stored, c.ActsAs}) {
            Rig<SKPhaser> rig;
            Set(rig.Processor, 200, 2000, 2.0, 0.5, 0.8);
            static_cast<KVDoubleProperty&>(rig.Processor.GetPropertyTable()->PropertyAt(c.Property)).Set(v);
            rig.Processor.Noise.Seed = 11;
            rig.Patch(0);
            outs.push_back(rig.Render({&in}, 40)[0]);
            EXPECT_EQ(static_cast<KVDoubleProperty&>(rig.Processor.GetPropertyTable()->PropertyAt(c.Property)).Get(), v);
        }
        for (size_t n = 0; n < outs[0].size(); ++n) {
            ASSERT_EQ(outs[0][n], outs[1][n]) << "property " << c.Property << " = " << c.Stored << ", sample " << n;
            ASSERT_TRUE(std::isfinite(outs[0][n]));
        }
    }
}

// Full feedback of either sign stays bounded: the loop passes the feedback's DC blocker, whose gain is
// below 1 at every frequency.
TEST(Phaser, FullFeedbackStaysBounded)
{
    for (double fb : {1.0, -1.0}) {
        Rig<SKPhaser> rig;
        Set(rig.Processor, 1000, 1000, 0.55, fb, 1.0);
        rig.Patch(0);
        Samples in = Sine(300.0, 400 * Block, 0.5);
        const Samples out = rig.Render({&in}, 400)[0];
        const double early = Peak(out, 100 * Block, 200 * Block);
        EXPECT_LT(Peak(out, 300 * Block, 400 * Block), early * 1.01) << "feedback " << fb;
    }
}

TEST(Phaser, TimeInvariantWithTheSweepStanding)
{
    auto setup = [](SKPhaser& p) { Set(p, 800, 800, 0.55, 0.7, 0.9); };
    Samples in = Sine(500.0, 40 * Block, 0.3);
    const Samples other = Sine(3100.0, 40 * Block, 0.2);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] += other[n];
    ExpectTimeInvariant<SKPhaser>(setup, in, 6, 40);
}

TEST(Phaser, HostileValuesGiveFiniteOutput) { ExpectFiniteUnderHostileValues<SKPhaser>(); }

} // namespace

// ---- editor

namespace {

using PhaserFormRig = FormRig<TPhaserForm, SKPhaser>;

// The range fader's lower thumb sets the bottom, its upper thumb the top of the sweep; each fader
// sets its own value and nothing else.
TEST(PhaserForm, ControlsSetTheProperties)
{
    PhaserFormRig rig("Phaser");
    ASSERT_TRUE(rig.F);
    rig.F->show();
    QJRangeSlider* range = rig.F->FrequencyRangeSlider;
    const int travel = rangefader::Travel(range->width());
    const int y = range->height() / 2;

    Drag(range, QPoint(static_cast<int>(travel * range->Position0()) + 4, y), QPoint(12, 0));
    EXPECT_GT(rig.P->MinFrequency.Get(), 440.0 * 1.01);
    EXPECT_DOUBLE_EQ(rig.P->MinFrequency.Get(), range->GetValue0());
    EXPECT_DOUBLE_EQ(rig.P->MaxFrequency.Get(), range->GetValue1());
    Drag(range, QPoint(static_cast<int>(travel * range->Position1()) + 11, y), QPoint(-9, 0));
    EXPECT_LT(rig.P->MaxFrequency.Get(), 1600.0 / 1.01);
    EXPECT_DOUBLE_EQ(rig.P->MaxFrequency.Get(), range->GetValue1());

    const struct
    {
        QJZRSlider* Slider;
        KVDoubleProperty* Property;
    } faders[] = {{rig.F->RateSlider, &rig.P->Rate},
                  {rig.F->FeedbackSlider, &rig.P->Feedback},
                  {rig.F->DepthSlider, &rig.P->Depth}};
    for (const auto& f : faders) {
        std::vector<double> before;
        for (const auto& g : faders)
            before.push_back(g.Property->Get());
        const double was = f.Property->Get();
        Drag(f.Slider, QPoint(f.Slider->width() / 2, f.Slider->height() / 2), QPoint(-15, 0));
        EXPECT_NE(f.Property->Get(), was);
        EXPECT_DOUBLE_EQ(f.Property->Get(), f.Slider->GetValue());
        for (size_t i = 0; i < 3; ++i) {
            if (faders[i].Property != f.Property) {
                EXPECT_EQ(faders[i].Property->Get(), before[i]);
            }
        }
    }
}

TEST(PhaserForm, UpdateControlsLoadsEveryControl)
{
    PhaserFormRig rig("Phaser");
    ASSERT_TRUE(rig.F);
    Set(*rig.P, 150, 2500, 4.0, 0.3, 0.6);
    rig.F->UpdateControls();
    EXPECT_NEAR(rig.F->FrequencyRangeSlider->GetValue0(), 150, 1e-9);
    EXPECT_NEAR(rig.F->FrequencyRangeSlider->GetValue1(), 2500, 1e-9);
    EXPECT_NEAR(rig.F->RateSlider->GetValue(), 4.0, 1e-12);
    EXPECT_NEAR(rig.F->FeedbackSlider->GetValue(), 0.3, 1e-12);
    EXPECT_NEAR(rig.F->DepthSlider->GetValue(), 0.6, 1e-12);
}

} // namespace
