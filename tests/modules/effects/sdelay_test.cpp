#include "modules/effects/sdelay.h"

#include "effectrig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>

using namespace effecttest;

namespace {

// Wet gain at "WetDryMix" 1 (and dry gain at 0): 0.707 x sqrt 2, 0.99985.
const double Wet1 = 0.707 * std::sqrt(2.0);

Samples Impulse(size_t at, size_t length, float value = 1.0f)
{
    Samples s(length, 0.0f);
    s[at] = value;
    return s;
}

// Every sample is within 1e-6 of 0 but the listed ones, which are within 1e-5 of their value.
void ExpectTaps(const Samples& out, const std::vector<std::pair<size_t, double>>& taps, const char* what)
{
    for (size_t n = 0; n < out.size(); ++n) {
        double want = 0.0, tolerance = 1e-6;
        for (auto [at, v] : taps)
            if (at == n)
                want = v, tolerance = 1e-5;
        ASSERT_NEAR(out[n], want, tolerance) << what << ", sample " << n;
    }
}

void Set(SKSDelay& d, int left, int right, double feedback, double mix)
{
    d.LeftDelay.Set(left);
    d.RightDelay.Set(right);
    d.Feedback.Set(feedback);
    d.WetDryMix.Set(mix);
}

// Mono: both lines take the left input plus the fed-back right output, so each output echoes at its
// own time and then at the right line's time after each echo.
TEST(SDelay, MonoEchoes)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 300, 200, 0.5, 1.0);
    rig.Patch(0);
    const Samples in = Impulse(0, 137 * Block); // up to just before the fourth right echo
    const std::vector<Samples> out = rig.Render({&in}, 137);
    const double dry = out[0][0]; // the dry gain at mix 1 is about 0
    EXPECT_NEAR(dry, 0.0, 1e-5);
    ExpectTaps(out[1], {{0, dry}, {8820, Wet1}, {17640, 0.5 * Wet1}, {26460, 0.25 * Wet1}}, "right");
    ExpectTaps(out[0], {{0, dry}, {13230, Wet1}, {22050, 0.5 * Wet1}, {30870, 0.25 * Wet1}}, "left");
}

// Stereo: the left input goes into the right line and the right input into the left line; the one
// feedback, from the right output, goes into both.
TEST(SDelay, StereoInputsCrossOver)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 300, 200, 0.5, 1.0);
    rig.Patch(0);
    rig.Patch(1);
    const Samples left = Impulse(0, 137 * Block), right = Impulse(1000, 137 * Block, 0.5f);
    const std::vector<Samples> out = rig.Render({&left, &right}, 137);
    const double dry = out[0][0];
    ExpectTaps(out[1], {{0, 0.0}, {1000, 0.5 * dry}, {8820, Wet1}, {17640, 0.5 * Wet1}, {26460, 0.25 * Wet1}},
               "right");
    ExpectTaps(out[0], {{0, dry}, {14230, 0.5 * Wet1}, {22050, 0.5 * Wet1}, {30870, 0.25 * Wet1}}, "left");
}

// Delay times are used within 20 .. 2000 ms, also after the semiquaver conversion, and any unit but 1
// counts as milliseconds.
TEST(SDelay, DelayTimesAndTheirClamp)
{
    const struct
    {
        int Units, Value;
        double Bpm;
        size_t Echo;
    } cases[] = {
        {0, 200, 120, 8820},   {0, 5, 120, 882},     {0, 2500, 120, 88200},    {0, INT_MIN, 120, 882},
        {1, 2, 120, 11025},    {1, 32, 60, 88200},   {1, 4, 240, 11025},       {1, INT_MAX, 240, 88200},
        {1, -3, 120, 882},     {7, 300, 120, 13230}, {-1, 1000, 120, 44100},
    };
    for (const auto& c : cases) {
        Rig<SKSDelay> rig;
        Set(rig.Processor, c.Value, c.Value, 0.0, 1.0);
        rig.Processor.DelayUnits.Set(c.Units);
        rig.Context.SamplesPerTick = KVSamplesPerTick(c.Bpm);
        rig.Patch(0);
        const Samples in = Impulse(0, 350 * Block);
        const std::vector<Samples> out = rig.Render({&in}, 350);
        const std::string what = std::to_string(c.Value) + " in units " + std::to_string(c.Units);
        ExpectTaps(out[0], {{0, out[0][0]}, {c.Echo, Wet1}}, what.c_str());
        ExpectTaps(out[1], {{0, out[1][0]}, {c.Echo, Wet1}}, what.c_str());
    }
}

// The semiquaver conversion follows a tempo change at the next block: two semiquavers are 250 ms at
// 120 beats per minute and 500 ms at 60.
TEST(SDelay, SemiquaversFollowTheTempo)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 2, 2, 0.0, 1.0);
    rig.Processor.DelayUnits.Set(1);
    rig.Patch(0);
    const Samples in = Impulse(0, Block);
    rig.Step({&in}, 0);
    rig.Context.SamplesPerTick = KVSamplesPerTick(60.0);
    Samples out;
    for (int b = 1; b < 100; ++b) {
        rig.Step({&in}, static_cast<size_t>(b) * Block);
        out.insert(out.end(), rig.Processor.RightOut.Samples, rig.Processor.RightOut.Samples + Block);
    }
    ExpectTaps(out, {{22050 - Block, Wet1}}, "right");
}

// Feedback 1 keeps every echo; values beyond +/-1 are used as +/-1 and stay stored as they are.
TEST(SDelay, FeedbackAtAndBeyondOne)
{
    const Samples in = Impulse(0, 360 * Block);
    std::vector<std::vector<Samples>> outs;
    for (double fb : {1.0, 1.5, 1e300, -1.0, -4.0}) {
        Rig<SKSDelay> rig;
        Set(rig.Processor, 200, 200, fb, 1.0);
        rig.Processor.Noise.Seed = 5;
        rig.Patch(0);
        outs.push_back(rig.Render({&in}, 360));
        EXPECT_EQ(rig.Processor.Feedback.Get(), fb);
    }
    for (int k = 1; k <= 10; ++k) {
        EXPECT_NEAR(outs[0][1][8820 * k], Wet1, 1e-5) << "echo " << k;
        EXPECT_NEAR(outs[3][1][8820 * k], k % 2 ? Wet1 : -Wet1, 1e-5) << "echo " << k;
    }
    EXPECT_EQ(outs[1], outs[0]);
    EXPECT_EQ(outs[2], outs[0]);
    EXPECT_EQ(outs[4], outs[3]);
}

// The mix pair comes from the property on its changed bit, at the first block too: 0.5 gives 0.7070014
// on the echo and 0.7069986 on the dry input; 0 gives the dry input alone, at the same 0.99985 as the
// echo at 1.
TEST(SDelay, WetDryMix)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 200, 200, 0.0, 0.5);
    rig.Patch(0);
    const Samples in = Impulse(0, 40 * Block);
    const std::vector<Samples> out = rig.Render({&in}, 40);
    EXPECT_NEAR(out[1][0], 0.7069986, 1e-7);
    EXPECT_NEAR(out[1][8820], 0.7070014, 1e-7);
    EXPECT_NEAR(out[0][8820], 0.7070014, 1e-7);

    rig.Processor.WetDryMix.Set(0.0);
    const Samples tone = Sine(300.0, 40 * Block);
    const std::vector<Samples> dry = rig.Render({&tone}, 40);
    for (size_t n = 0; n < tone.size(); ++n)
        ASSERT_NEAR(dry[0][n], Wet1 * tone[n], 1e-6) << "sample " << n;
}

TEST(SDelay, TimeInvariant)
{
    auto setup = [](SKSDelay& d) { Set(d, 37, 120, 0.6, 0.7); };
    Samples in = Sine(500.0, 60 * Block, 0.5);
    const Samples other = Sine(1700.0, 60 * Block, 0.3);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] += other[n];
    ExpectTimeInvariant<SKSDelay>(setup, in, 5, 60, 1);
    ExpectTimeInvariant<SKSDelay>(setup, in, 5, 60, 2);
}

TEST(SDelay, HostileValuesGiveFiniteOutput) { ExpectFiniteUnderHostileValues<SKSDelay>(); }

} // namespace
