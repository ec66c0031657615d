#include "modules/effects/sspat.h"

#include "controls/QJZRSlider.h"
#include "controls/trigsplineedit.h"
#include "effectrig.h"
#include "formrig.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using namespace effecttest;

namespace {

using SpatRig = Rig<SKSSpat>;

// Three points on one place: the source stands at the path's origin whatever the phase.
constexpr const char* Still = "0,0, 0,0, 0,0";

Samples Impulse(size_t at, size_t length)
{
    Samples s(length, 0.0f);
    s[at] = 1.0f;
    return s;
}

// Deterministic noise in -1 .. 1.
Samples Noise(size_t length)
{
    Samples s(length);
    uint32_t seed = 12345;
    for (float& v : s) {
        seed = seed * 196314165u + 907633515u;
        v = static_cast<float>(seed) / 2147483648.0f - 1.0f;
    }
    return s;
}

// A still source at (x, y), patched and ready.
void PlaceStill(SpatRig& rig, double x, double y)
{
    rig.Processor.PathSegments.Set(Still);
    rig.Processor.PathOriginX.Set(x);
    rig.Processor.PathOriginY.Set(y);
    rig.Patch(0);
}

// A still source at (0, y) with the three amounts, left `settle` blocks for its distance to settle,
// then an impulse (at sample settle x Block) and `after` blocks more.
std::vector<Samples> SettledImpulse(double y, double spaceScale, double doppler, double amp, int settle, int after)
{
    SpatRig rig;
    PlaceStill(rig, 0.0, y);
    rig.Processor.SpaceScale.Set(spaceScale);
    rig.Processor.DopplerAmount.Set(doppler);
    rig.Processor.AmplitudeAmount.Set(amp);
    const Samples in = Impulse(static_cast<size_t>(settle) * Block, static_cast<size_t>(settle + after) * Block);
    return rig.Render({&in}, settle + after);
}

// The pan law, computed here: 1 at 0 and at the middle, 0 at 1.
double PanLaw(double u)
{
    const double x = u * Pi / 2.0;
    return std::cos(x) * std::sin(x + Pi / 4.0) * std::sqrt(2.0);
}

// Frequency of a tone from its upward zero crossings in x[from .. to).
double ZeroCrossingHz(const Samples& x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t n = from + 1; n < to; ++n) {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
            const double t = static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * KVSampleRate / (last - first) : 0.0;
}

// A source at the origin is 1 from the projected point on the speaker line (0, -1): both speakers
// at 0.2 (the pan law is 1 in the middle, the attenuation 1 / (2² + 1)), delayed 40 / 342 s =
// 5157.89 samples. The ambience is the input times 1 / (1.5² + 1), undelayed.
TEST(SSpat, SourceAtTheOriginIsHeardAtUnitDistance)
{
    SpatRig rig;
    PlaceStill(rig, 0.0, 0.0);
    const Samples in = Impulse(0, 24 * Block);
    const std::vector<Samples> out = rig.Render({&in}, 24);
    for (int o = 0; o < 2; ++o) {
        for (size_t n = 0; n < in.size(); ++n) {
            // The line is read at a float position: near 40000 its fraction is good to about 0.002.
            const bool tap = n == 5157 || n == 5158;
            const double want = n == 5157 ? 0.2 * 0.10526 : n == 5158 ? 0.2 * 0.89474 : 0.0;
            ASSERT_NEAR(out[o][n], want, tap ? 5e-4 : 1e-9) << "outlet " << o << ", sample " << n;
        }
    }
    EXPECT_NEAR(out[2][0], 0.307692, 1e-5);
    for (size_t n = 1; n < in.size(); ++n)
        ASSERT_NEAR(out[2][n], 0.0, 1e-5) << "ambience sample " << n;
}

// Once the distance has settled at d = 1 x "SpaceScale": the delay is d x "DopplerAmount" x 40 / 342
// seconds and the gain (at the centre) 1 / ((2 d "AmplitudeAmount")² + 1).
TEST(SSpat, DelayAndGainFollowTheDistance)
{
    const struct
    {
        double SpaceScale, Doppler, Amp;
        double DelaySamples, Gain;
    } cases[] = {
        {1.0, 1.0, 1.0, 5157.895, 0.2},  {2.0, 1.0, 1.0, 10315.789, 1.0 / 17.0}, {1.0, 2.0, 1.0, 10315.789, 0.2},
        {1.0, 0.5, 1.0, 2578.947, 0.2},  {1.0, 0.0, 1.0, 0.0, 0.2},             {0.5, 1.0, 1.0, 2578.947, 0.5},
        {1.0, 1.0, 0.0, 5157.895, 1.0},  {3.0, 1.5, 0.25, 23210.526, 1.0 / 3.25},
    };
    constexpr int SettleBlocks = 200;
    for (const auto& c : cases) {
        const size_t at = SettleBlocks * Block;
        const std::vector<Samples> out = SettledImpulse(0.0, c.SpaceScale, c.Doppler, c.Amp, SettleBlocks, 100);
        const size_t whole = static_cast<size_t>(c.DelaySamples);
        const double frac = c.DelaySamples - static_cast<double>(whole);
        for (int o = 0; o < 2; ++o) {
            // Within a hundredth of a sample: the read position is a float, and so is its step.
            const double tolerance = 0.01 * c.Gain;
            EXPECT_NEAR(out[o][at + whole], c.Gain * (1.0 - frac), tolerance) << c.SpaceScale << " " << c.Doppler;
            EXPECT_NEAR(out[o][at + whole + 1], c.Gain * frac, tolerance) << c.SpaceScale << " " << c.Doppler;
            EXPECT_NEAR(Peak(out[o], at, out[o].size()), c.Gain * std::fmax(frac, 1.0 - frac), tolerance);
        }
        EXPECT_NEAR(out[2][at], 0.307692, 1e-5) << "the ambience does not depend on the distance";
    }
}

// The ambience is the input times 1 / (((2.5 - (y + 1)) x "ReverbAmount")² + 1), sample for sample,
// whatever the Doppler amount. The tap steps its read position in floats, up to 8e-4 of a sample
// off by a block's end, towards a sample not yet of this signal: on a full-scale 1 kHz tone that
// leaves less than 2e-3, where a sample's delay would leave 0.14.
TEST(SSpat, AmbienceIsTheUndelayedInputTimesTheDepthGain)
{
    const struct
    {
        double Y, Reverb, Doppler, Gain;
    } cases[] = {
        {0.0, 1.0, 1.0, 0.307692}, {0.0, 1.0, 0.0, 0.307692}, {0.0, 1.0, 2.0, 0.307692}, {0.0, 1.0, 1e300, 0.307692},
        {0.0, 1.0, -5.0, 0.307692}, {1.5, 1.0, 1.0, 1.0},     {-1.0, 1.0, 1.0, 0.137931}, {0.0, 2.0, 1.0, 0.1},
        {0.5, 0.5, 1.0, 0.8},
    };
    const Samples in = Sine(1000.0, 200 * Block);
    for (const auto& c : cases) {
        SpatRig rig;
        PlaceStill(rig, 0.3, c.Y);
        rig.Processor.ReverbAmount.Set(c.Reverb);
        rig.Processor.DopplerAmount.Set(c.Doppler);
        const Samples amb = rig.Render({&in}, 200)[2];
        for (size_t n = 0; n < in.size(); ++n)
            ASSERT_NEAR(amb[n], c.Gain * in[n], 2e-3) << "y " << c.Y << ", doppler " << c.Doppler << ", sample " << n;
    }
}

// On the speaker line the source is at its own projection: distance 0, so once the smoothed distance
// has fallen from its start at 1, no delay and full gain; the pan law sends x = 1 to the right
// speaker alone, x = -1 to the left one, the centre to both (a 1 kHz tone, within the tap's float
// read position as above).
TEST(SSpat, SpeakerLineSourcesGoToTheirSide)
{
    const struct
    {
        double X, Left, Right;
    } cases[] = {{1.0, 0.0, 1.0}, {-1.0, 1.0, 0.0}, {0.0, 1.0, 1.0}};
    const Samples in = Sine(1000.0, 500 * Block);
    for (const auto& c : cases) {
        SpatRig rig;
        PlaceStill(rig, c.X, -1.0);
        const std::vector<Samples> out = rig.Render({&in}, 500);
        for (size_t n = 300 * Block; n < in.size(); ++n) {
            ASSERT_NEAR(out[0][n], c.Left * in[n], 2e-3) << "x " << c.X << ", left sample " << n;
            ASSERT_NEAR(out[1][n], c.Right * in[n], 2e-3) << "x " << c.X << ", right sample " << n;
        }
    }
}

// Away from the centre the balance of a 1 kHz tone is the pan law at p = (xs + 1) / 2, where xs =
// s x / (s + y + 1) is the source seen from the listener on the speaker line (s = separation / 2),
// and each speaker's level is that law times 1 / ((2 d)² + 1), d the distance from xs to the source.
TEST(SSpat, BalanceFollowsThePanLaw)
{
    const struct
    {
        double X, Y, Separation;
    } cases[] = {{0.5, -1.0, 1.0}, {-0.3, -1.0, 1.0}, {0.5, 0.0, 1.0}, {-0.8, 0.5, 1.0}, {0.9, 0.2, 4.0}, {0.2, -0.7, 10.0}};
    const Samples in = Sine(1000.0, 300 * Block);
    for (const auto& c : cases) {
        SpatRig rig;
        PlaceStill(rig, c.X, c.Y);
        rig.Processor.SpeakerSeparation.Set(c.Separation);
        const std::vector<Samples> out = rig.Render({&in}, 300);
        const double s = c.Separation / 2.0;
        const double xs = s * c.X / (s + c.Y + 1.0);
        const double d = std::hypot(c.X - xs, c.Y + 1.0);
        const double g = 1.0 / (4.0 * d * d + 1.0);
        const double p = (xs + 1.0) / 2.0;
        const double left = Amplitude(out[0], 200 * Block, 100 * Block, 1000.0);
        const double right = Amplitude(out[1], 200 * Block, 100 * Block, 1000.0);
        EXPECT_NEAR(DB(left / right), DB(PanLaw(p) / PanLaw(1.0 - p)), 0.1) << c.X << ", " << c.Y;
        EXPECT_NEAR(DB(left), DB(PanLaw(p) * g), 0.1) << c.X << ", " << c.Y;
        EXPECT_NEAR(DB(right), DB(PanLaw(1.0 - p) * g), 0.1) << c.X << ", " << c.Y;
    }
}

// A source moving along the centre line at u path units per second changes the delay by
// u x "SpaceScale" x "DopplerAmount" x 40 / 342 seconds per second: a 1 kHz tone comes out at
// 1 - that slope times its frequency (lower when receding, higher when approaching).
TEST(SSpat, DopplerShiftFollowsTheDelaySlope)
{
    const struct
    {
        double StartY, Speed, SpaceScale, Doppler, Ratio;
    } cases[] = {
        {-0.5, 0.855, 1.0, 1.0, 0.9},
        {0.5, -0.855, 1.0, 1.0, 1.1},
        {-0.5, 0.4275, 2.0, 1.0, 0.9},
        {-0.5, 0.855, 1.0, 0.5, 0.95},
        {-0.5, 0.855, 1.0, 0.0, 1.0},
    };
    constexpr int Blocks = 180;
    const Samples in = Sine(1000.0, Blocks * Block);
    for (const auto& c : cases) {
        SpatRig rig;
        PlaceStill(rig, 0.0, c.StartY);
        rig.Processor.TrajectoryRate.Set(1.0); // lets the distance smoother follow
        rig.Processor.SpaceScale.Set(c.SpaceScale);
        rig.Processor.DopplerAmount.Set(c.Doppler);
        Samples left, right;
        for (int b = 0; b < Blocks; ++b) {
            rig.Processor.PathOriginY.Set(c.StartY + c.Speed * b / SKSSpat::BlockRate);
            rig.Step({&in}, static_cast<size_t>(b) * Block);
            left.insert(left.end(), rig.Processor.Out[0].Samples, rig.Processor.Out[0].Samples + Block);
            right.insert(right.end(), rig.Processor.Out[1].Samples, rig.Processor.Out[1].Samples + Block);
        }
        const size_t from = 60 * Block, to = Blocks * Block;
        EXPECT_NEAR(ZeroCrossingHz(left, from, to) / 1000.0, c.Ratio, 0.01 * c.Ratio) << c.Speed << " " << c.Doppler;
        EXPECT_NEAR(ZeroCrossingHz(right, from, to) / 1000.0, c.Ratio, 0.01 * c.Ratio) << c.Speed << " " << c.Doppler;
    }
}

// The phase moves by (rate / points) / block rate per block, held within +/-0.99: the default path
// of three points at 0.5 takes 9.675e-4 per block, one lap in 6 seconds.
TEST(SSpat, PhaseIncrementFromRateAndPoints)
{
    const struct
    {
        const char* Path;
        double Rate;
        float Increment;
    } cases[] = {
        {nullptr, 0.5, 9.6749e-4f},
        {nullptr, -0.5, -9.6749e-4f},
        {"0,0, 1,0, 1,1, 0,1", 0.5, 7.2562e-4f},
        {nullptr, 1000.0, 0.99f},
        {nullptr, -1000.0, -0.99f},
        {nullptr, 1e300, 0.99f},
        {nullptr, 0.0, 0.0f},
        {nullptr, std::numeric_limits<double>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        SKSSpat p;
        if (c.Path)
            p.PathSegments.Set(c.Path);
        p.TrajectoryRate.Set(c.Rate);
        EXPECT_FLOAT_EQ(p.Trajectory.Increment, 0.01f) << "before the first block";
        p.Process();
        EXPECT_NEAR(p.Trajectory.Increment, c.Increment, 1e-8) << c.Rate;
        EXPECT_TRUE(std::isfinite(p.DistanceSmoother.State)) << c.Rate;
    }

    // One lap in 6 seconds: 1033.6 blocks of 256 samples.
    SKSSpat p;
    int laps = 0;
    float phase = 0.0f;
    for (int b = 0; b < 6 * 1034; ++b) {
        p.Process();
        if (p.Trajectory.Phase < phase)
            ++laps;
        phase = p.Trajectory.Phase;
        if (b == 1032) {
            EXPECT_EQ(laps, 0);
        }
        if (b == 1033) {
            EXPECT_EQ(laps, 1);
        }
    }
    EXPECT_EQ(laps, 6);
}

// At a negative rate the phase steps back and wraps into 0 .. 1, so after a long render the source
// still moves at its rate and every sample is finite.
TEST(SSpat, NegativeRateWrapsThePhase)
{
    SpatRig rig;
    rig.Processor.TrajectoryRate.Set(-3.0);
    rig.Patch(0);
    const Samples in = Noise(Block);
    float phase = 0.0f;
    for (int b = 0; b < 20000; ++b) {
        rig.Step({&in}, 0);
        const float now = rig.Processor.Trajectory.Phase;
        ASSERT_GE(now, 0.0f) << "block " << b;
        ASSERT_LE(now, 1.0f) << "block " << b;
        if (b > 0) {
            float step = now - phase;
            if (step > 0.5f)
                step -= 1.0f;
            ASSERT_NEAR(step, -3.0 / 3.0 / SKSSpat::BlockRate, 1e-5) << "block " << b;
        }
        phase = now;
        for (int o = 0; o < 3; ++o)
            for (int n = 0; n < Block; ++n)
                ASSERT_TRUE(std::isfinite(rig.Processor.Out[o][n])) << "block " << b;
    }
}

// At rate 0 the smoother holds its state, which starts at 1: a still source at (0, 1), 2 away, is
// heard as one at distance 1 (delay 5157.89 samples, gain 0.2) for good.
TEST(SSpat, StoppedSourceHoldsTheSmoothedDistance)
{
    SpatRig rig;
    PlaceStill(rig, 0.0, 1.0);
    rig.Processor.TrajectoryRate.Set(0.0);
    const size_t at = 100 * Block;
    const Samples in = Impulse(at, 130 * Block);
    const std::vector<Samples> out = rig.Render({&in}, 130);
    EXPECT_EQ(rig.Processor.DistanceSmoother.State, 1.0f);
    for (int o = 0; o < 2; ++o) {
        EXPECT_NEAR(out[o][at + 5157], 0.2 * 0.10526, 5e-4);
        EXPECT_NEAR(out[o][at + 5158], 0.2 * 0.89474, 5e-4);
    }
}

// A delay beyond the line (scale 20 and Doppler 2 ask 9.4 s of a 1 s line) is held at the line's
// end, so the sound comes late and once instead of early from a wrapped read; a negative one is 0.
TEST(SSpat, DelayIsHeldWithinTheLine)
{
    const struct
    {
        double SpaceScale, Doppler;
        bool Longest;
    } cases[] = {{20.0, 2.0, true}, {1e300, 1.0, true}, {-1.0, 1.0, false}, {1.0, -1.0, false}, {1.0, -1e300, false}};
    constexpr int SettleBlocks = 300;
    for (const auto& c : cases) {
        const size_t at = SettleBlocks * Block;
        // Amplitude amount 0: full gain at any distance.
        const std::vector<Samples> out = SettledImpulse(1.0, c.SpaceScale, c.Doppler, 0.0, SettleBlocks, 200);
        size_t loudest = 0;
        for (size_t n = at; n < out[0].size(); ++n)
            if (std::fabs(out[0][n]) > std::fabs(out[0][loudest]))
                loudest = n;
        const size_t delay = loudest - at;
        if (c.Longest) {
            EXPECT_GE(delay, 44100u) << c.SpaceScale;
            EXPECT_LT(delay, static_cast<size_t>(SKSSpat().Line.Length)) << c.SpaceScale;
        } else {
            EXPECT_EQ(delay, 0u) << c.SpaceScale << " " << c.Doppler;
        }
        EXPECT_GT(std::fabs(out[0][loudest]), 0.9) << c.SpaceScale;
        EXPECT_LT(Peak(out[0], at, loudest - 1), 1e-6) << "nothing before the delay";
        EXPECT_LT(Peak(out[0], loudest + 2, out[0].size()), 1e-6) << "nothing after it";
    }
}

// The projection divides by s + y + 1, which is 0 for a source level with the listener (the editor's
// own origin and scale reach it). Swept across that line, and with the path at the editor's
// extremes, every sample stays finite, the distance and the delay stay usable, and the sound comes
// back once the source has moved on.
TEST(SSpat, SingularLineSweep)
{
    const Samples in = Sine(500.0, Block);
    for (double separation : {1.0, 2.0, 0.5, 10.0}) {
        for (double x : {0.3, 0.0, -1.0}) {
            SpatRig rig;
            PlaceStill(rig, x, 0.0);
            rig.Processor.SpeakerSeparation.Set(separation);
            const double line = -1.0 - separation / 2.0;
            for (int b = 0; b < 400; ++b) {
                // 40 blocks on each side of the line in steps of 1e-4, then exactly on it, then away.
                const double y = b < 80 ? line + (b - 40) * 1e-4 : b < 120 ? line : -1.0;
                rig.Processor.PathOriginY.Set(y);
                rig.Step({&in}, 0);
                ASSERT_TRUE(std::isfinite(rig.Processor.DistanceSmoother.State)) << separation << " " << b;
                ASSERT_GE(rig.Processor.DopplerTap.Delay, 0.0);
                ASSERT_LE(rig.Processor.DopplerTap.Delay, SpatialDelayTap::MaxDelay(rig.Processor.Line) + 1e-12);
                for (int o = 0; o < 3; ++o)
                    for (int n = 0; n < Block; ++n)
                        ASSERT_TRUE(std::isfinite(rig.Processor.Out[o][n])) << separation << " block " << b;
            }
            // Back on the speaker line at x: no delay and the pan law's gain.
            EXPECT_NEAR(Peak(Samples(rig.Processor.Out[1].Samples, rig.Processor.Out[1].Samples + Block), 0, Block),
                        PanLaw((1.0 - x) / 2.0), 1e-3)
                << separation << " " << x;
        }
    }

    // The default path at scale 5 below the speakers, turning: it crosses the line every lap.
    for (double origin : {-1.0, -0.5}) {
        SpatRig rig;
        rig.Processor.PathScale.Set(5.0);
        rig.Processor.PathOriginY.Set(origin);
        rig.Processor.TrajectoryRate.Set(3.0);
        rig.Patch(0);
        for (int b = 0; b < 3000; ++b) {
            rig.Step({&in}, 0);
            for (int o = 0; o < 3; ++o)
                for (int n = 0; n < Block; ++n)
                    ASSERT_TRUE(std::isfinite(rig.Processor.Out[o][n])) << origin << " block " << b;
        }
    }
}

// A new path text takes effect at the next block (the phase runs on); a text that holds no usable path
// keeps the previous one.
TEST(SSpat, PathTextChangesAtTheNextBlockAndBadTextKeepsThePath)
{
    SpatRig rig;
    rig.Processor.PathSegments.Set("0.5,0.5, 0.5,0.5, 0.5,0.5");
    rig.Patch(0);
    const Samples in(Block, 1.0f);
    rig.Step({&in}, 0);
    EXPECT_NEAR(rig.Processor.Out[2][0], 0.5, 1e-6); // y = 0.5: 1 / (1² + 1)
    for (const char* bad : {"", "1,2, 3", "0,0, 1,1", "a,b, c,d, e,f", "nan,1, 2,3, 4,5", "1,2, 3,4, 5,6, 7"}) {
        const float phase = rig.Processor.Trajectory.Phase;
        rig.Processor.PathSegments.Set(bad);
        rig.Step({&in}, 0);
        EXPECT_NEAR(rig.Processor.Out[2][0], 0.5, 1e-6) << '"' << bad << '"';
        EXPECT_EQ(rig.Processor.Path.GetPeriod(), 3) << '"' << bad << '"';
        EXPECT_FLOAT_EQ(rig.Processor.Trajectory.Phase, phase + rig.Processor.Trajectory.Increment);
    }
    rig.Processor.PathSegments.Set("0,-1, 0,-1, 0,-1, 0,-1");
    rig.Step({&in}, 0);
    EXPECT_NEAR(rig.Processor.Out[2][0], 0.137931, 1e-6); // y = -1: 1 / (2.5² + 1)
    EXPECT_EQ(rig.Processor.Trajectory.Span, 4.0f);
}

// A document whose path text is unusable: the new module plays the default path, as if the text
// had never been set.
TEST(SSpat, UnusableFirstTextKeepsTheDefaultPath)
{
    SpatRig plain;
    SpatRig bad;
    bad.Processor.PathSegments.Set("1,2, 3");
    plain.Patch(0);
    bad.Patch(0);
    const Samples in(Block, 1.0f);
    for (int b = 0; b < 8; ++b) {
        plain.Step({&in}, 0);
        bad.Step({&in}, 0);
        ASSERT_EQ(bad.Processor.Path.GetPeriod(), 3);
        for (int o = 0; o < 3; ++o)
            for (int i = 0; i < Block; ++i)
                ASSERT_EQ(bad.Processor.Out[o][i], plain.Processor.Out[o][i]) << "block " << b << " outlet " << o;
    }
}

// 100 points of "-0.123456,-0.654321" take more than 2047 characters: written, read back and
// written again, the text is whole and the path has all its points.
TEST(SSpat, HundredPointPathRoundTrips)
{
    std::string text;
    for (int k = 0; k < 100; ++k) {
        if (k > 0)
            text += ", ";
        text += "-0." + std::to_string(123400 + k) + ",-0." + std::to_string(654300 + k);
    }
    ASSERT_GT(text.size(), 2047u);
    SKSSpat first;
    first.PathSegments.Set(std::string_view(text));
    std::ostringstream written;
    first.WriteProperties(written);

    SKSSpat second;
    std::istringstream is(written.str());
    second.ReadProperties(is);
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(std::string(second.PathSegments.Get()), text);
    std::ostringstream again;
    second.WriteProperties(again);
    EXPECT_EQ(again.str(), written.str());
    second.Process();
    EXPECT_EQ(second.Path.GetPeriod(), 100);
}

// A text longer than a read keeps is cut; what is left of its last point (a lone x, or a y cut short)
// is dropped and the whole points before it make the path.
TEST(SSpat, CutTextKeepsItsWholePoints)
{
    const size_t max = KVCStringProperty::MaxReadLength;
    // Twenty whole points of 11 characters after the padding, then `rest` characters of the next.
    for (size_t rest : {2u, 4u, 6u, 9u}) {
        const size_t padding = max - 20 * 11 - rest;
        std::string text(padding, ' ');
        for (int k = 0; k < 40; ++k)
            text += "0.5,-0.25, ";
        std::istringstream is("\"" + text + "\"");
        SKSSpat p;
        p.PathSegments.Read(is);
        ASSERT_EQ(std::string(p.PathSegments.Get()).size(), max);
        p.Process();
        EXPECT_EQ(p.Path.GetPeriod(), 20) << "cut " << rest << " characters into a point";
    }

    const struct
    {
        std::string Text, Whole;
    } cases[] = {
        {"0,0, 1,1, 2,2, 3", "0,0, 1,1, 2,2, 3"}, // short: not cut, refused as it is
        {std::string(max - 16, ' ') + "0,0, 1,1, 2,2, 3", std::string(max - 16, ' ') + "0,0, 1,1, 2,2"},
        {std::string(max - 17, ' ') + "0,0, 1,1, 2,2, 3,", std::string(max - 17, ' ') + "0,0, 1,1, 2,2"},
        {std::string(max - 13, ' ') + "0,0, 1,1, 2,2", std::string(max - 13, ' ') + "0,0, 1,1"},
        {std::string(max - 15, ' ') + "0,0, 1,1, 2,2, ", std::string(max - 15, ' ') + "0,0, 1,1, 2,2"},
        {std::string(max, ' '), std::string(max, ' ')},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.Text.size() == max || c.Text.size() < 100);
        EXPECT_EQ(SKSSpat::WholePoints(c.Text), c.Whole) << "the case ending in \"" << c.Text.substr(c.Text.size() - 12) << '"';
    }
}

} // namespace

// ---- editor

namespace {

using SpatFormRig = FormRig<TSSpatForm, SKSSpat>;

void Press(QWidget* w, QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    controltest::Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, keys);
}
void MoveTo(QWidget* w, QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    controltest::Mouse(w, QEvent::MouseMove, at, Qt::NoButton, keys);
}
void Release(QWidget* w, QPoint at) { controltest::Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton); }

void DragIn(QWidget* w, QPoint from, QPoint by, Qt::KeyboardModifiers keys)
{
    Press(w, from, keys);
    MoveTo(w, from + by, keys);
    Release(w, from + by);
}

constexpr double Turn = 6.2831852;

// A shown form and its trajectory view, for the drags in it.
class SSpatFormDrag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.F);
        rig.F->show();
        view = rig.F->PaintBox1;
    }
    SpatFormRig rig{"SSpat"};
    QWidget* view = nullptr;
};

// A Control drag rotates by 6.283 x (rows up) x 2 / H and keeps the angle within one turn either way:
// a drag over the view's full height adds about two turns.
TEST_F(SSpatFormDrag, ControlDragRotatesWithinATurn)
{
    const double h = view->height();
    ASSERT_EQ(h, 151);
    double expected = 0.0;
    for (int rows : {-10, 150, 150, -150, 400, -1000, 3}) {
        DragIn(view, {75, rows > 0 ? 150 : 0}, {0, -rows}, Qt::ControlModifier);
        expected += rows * 2.0 / h * 6.283;
        const double r = rig.P->PathRotation.Get();
        EXPECT_LE(r, Turn) << rows;
        EXPECT_GE(r, -Turn) << rows;
        EXPECT_NEAR(std::remainder(r - expected, Turn), 0.0, 1e-5) << rows;
        EXPECT_EQ(rig.F->Path.Rotation, r);
    }
    EXPECT_EQ(rig.P->PathOriginX.Get(), 0.0);
    EXPECT_EQ(rig.P->PathScale.Get(), 1.0);

    // A stored angle of any size folds within the turn at the next drag instead of hanging the loop.
    for (double stored : {1e300, -1e300, 1e20, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()}) {
        rig.P->PathRotation.Set(stored);
        rig.F->UpdateControls();
        DragIn(view, {75, 75}, {0, -1}, Qt::ControlModifier);
        const double r = rig.P->PathRotation.Get();
        EXPECT_TRUE(r >= -Turn && r <= Turn) << stored << " gave " << r;
    }
}

// A Shift drag scales by the rows moved up x 2 / H, within 0.1 .. 5.
TEST_F(SSpatFormDrag, ShiftDragScalesWithinATenthAndFive)
{
    const struct
    {
        int Rows;
        double Scale;
    } steps[] = {{15, 1.0 + 30.0 / 151.0}, {1000, 5.0}, {20, 5.0}, {-30, 5.0 - 60.0 / 151.0}, {-2000, 0.1}, {-5, 0.1}};
    for (const auto& s : steps) {
        DragIn(view, {75, 75}, {40, -s.Rows}, Qt::ShiftModifier);
        EXPECT_NEAR(rig.P->PathScale.Get(), s.Scale, 1e-6) << s.Rows;
        EXPECT_EQ(rig.F->Path.Scale, rig.P->PathScale.Get());
    }
    EXPECT_EQ(rig.P->PathOriginX.Get(), 0.0);
    EXPECT_EQ(rig.P->PathRotation.Get(), 0.0);
}

// A plain drag moves the origin by 2k / W for k pixels (up is positive y) and stops it at +/-1 on
// each axis, also when the mouse goes on.
TEST_F(SSpatFormDrag, DragMovesTheOriginWithinOnePerAxis)
{
    const struct
    {
        QPoint By;
        double X, Y;
    } steps[] = {
        {{10, 0}, 20.0 / 151, 0.0},           {{0, 7}, 20.0 / 151, -14.0 / 151},   {{500, -40}, 1.0, 66.0 / 151},
        {{30, -500}, 1.0, 1.0},               {{-20, 0}, 1.0 - 40.0 / 151, 1.0},   {{-3000, 3000}, -1.0, -1.0},
        {{-5, 5}, -1.0, -1.0},
    };
    for (const auto& s : steps) {
        DragIn(view, {75, 75}, s.By, Qt::NoModifier);
        EXPECT_NEAR(rig.P->PathOriginX.Get(), s.X, 1e-6) << s.By.x() << "," << s.By.y();
        EXPECT_NEAR(rig.P->PathOriginY.Get(), s.Y, 1e-6) << s.By.x() << "," << s.By.y();
    }

    // Several steps of one drag go as far as one: every step moves from the last.
    rig.P->PathOriginX.Set(0.0);
    rig.P->PathOriginY.Set(0.0);
    rig.F->UpdateControls();
    Press(view, {20, 20});
    for (int k = 1; k <= 5; ++k)
        MoveTo(view, {20 + 4 * k, 20});
    Release(view, {40, 20});
    EXPECT_NEAR(rig.P->PathOriginX.Get(), 40.0 / 151, 1e-6);
    MoveTo(view, {140, 20}); // no button held since the release: nothing moves
    EXPECT_NEAR(rig.P->PathOriginX.Get(), 40.0 / 151, 1e-6);
}

// The keys are read again at every move: releasing Control mid-drag turns the rest into a move,
// pressing Shift into a scale.
TEST_F(SSpatFormDrag, KeysChooseTheGestureAtEveryMove)
{
    Press(view, {75, 75}, Qt::ControlModifier);
    MoveTo(view, {75, 65}, Qt::ControlModifier);
    EXPECT_NEAR(rig.P->PathRotation.Get(), 20.0 / 151 * 6.283, 1e-6);
    MoveTo(view, {85, 55});
    EXPECT_NEAR(rig.P->PathOriginX.Get(), 20.0 / 151, 1e-6);
    EXPECT_NEAR(rig.P->PathOriginY.Get(), 20.0 / 151, 1e-6);
    EXPECT_NEAR(rig.P->PathRotation.Get(), 20.0 / 151 * 6.283, 1e-6);
    MoveTo(view, {85, 45}, Qt::ShiftModifier);
    EXPECT_NEAR(rig.P->PathScale.Get(), 1.0 + 20.0 / 151, 1e-6);
    EXPECT_NEAR(rig.P->PathOriginY.Get(), 20.0 / 151, 1e-6);
    Release(view, {85, 45});
    EXPECT_EQ(rig.F->DragMode, 0);
}

// The path editor's changes reach the view and "PathSegments" at the release only, as the editor
// writes them.
TEST(SSpatForm, PathEditsApplyAtTheRelease)
{
    SpatFormRig rig("SSpat");
    ASSERT_TRUE(rig.F);
    rig.F->show();
    QJTrigSplineEdit* editor = rig.F->QJTrigSplineEdit1;
    ASSERT_EQ(editor->SegmentCount(), 3);
    const std::string before = rig.P->PathSegments.Get();
    const QImage viewBefore = rig.F->PaintBox1->grab().toImage();
    float x0, y0;
    rig.F->Path.GetPosition(0.0f, x0, y0);

    const trigspline::PathPoint first = editor->ControlPoints()[0];
    const QPoint at = editor->Map().ToPixel(first.X, first.Y);
    Press(editor, at);
    MoveTo(editor, at + QPoint(20, 30));
    ASSERT_EQ(editor->Grabbed(), 0);
    EXPECT_EQ(std::string(rig.P->PathSegments.Get()), before);
    float x, y;
    rig.F->Path.GetPosition(0.0f, x, y);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(rig.F->PaintBox1->grab().toImage(), viewBefore);

    Release(editor, at + QPoint(20, 30));
    const std::string after = rig.P->PathSegments.Get();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, editor->CommaText().toStdString());
    KVTrigSplinePath expected(2048);
    ASSERT_TRUE(expected.SetPath(after));
    for (float t : {0.0f, 0.7f, 1.5f, 2.9f}) {
        float ex, ey;
        expected.GetPosition(t, ex, ey);
        rig.F->Path.GetPosition(t, x, y);
        EXPECT_EQ(x, ex) << t;
        EXPECT_EQ(y, ey) << t;
    }
    EXPECT_NE(rig.F->PaintBox1->grab().toImage(), viewBefore);
}

// Each fader has its range and sets its own property; the velocity fader's only tick is at 0, in
// its middle.
TEST(SSpatForm, FadersSetTheirProperties)
{
    SpatFormRig rig("SSpat");
    ASSERT_TRUE(rig.F);
    rig.F->show();
    const struct
    {
        QJZRSlider* Slider;
        KVDoubleProperty* Property;
        double Min, Max;
        int Height;
        int By; // pixels to drag: away from the end a default stands at
    } faders[] = {
        {rig.F->RateSlider, &rig.P->TrajectoryRate, -3.0, 3.0, 30, -25},
        {rig.F->ScaleSlider, &rig.P->SpaceScale, 1.0, 20.0, 20, 25},
        {rig.F->DopplerSlider, &rig.P->DopplerAmount, 0.0, 2.0, 20, -25},
        {rig.F->AmpSlider, &rig.P->AmplitudeAmount, 0.0, 1.0, 20, -25},
        {rig.F->SeparationSlider, &rig.P->SpeakerSeparation, 1.0, 10.0, 20, 25},
        {rig.F->ReverbSlider, &rig.P->ReverbAmount, 0.5, 2.0, 20, 25},
    };
    for (const auto& f : faders) {
        EXPECT_EQ(f.Slider->Min(), f.Min);
        EXPECT_EQ(f.Slider->Max(), f.Max);
        EXPECT_EQ(f.Slider->geometry(), QRect(407, f.Slider->y(), 140, f.Height));
        EXPECT_EQ(f.Slider->Scale(), scLinear);
    }
    for (const auto& f : faders) {
        std::vector<double> before;
        for (const auto& g : faders)
            before.push_back(g.Property->Get());
        Drag(f.Slider, QPoint(70, f.Height / 2), QPoint(f.By, 0));
        EXPECT_NE(f.Property->Get(), before[static_cast<size_t>(&f - faders)]);
        EXPECT_DOUBLE_EQ(f.Property->Get(), f.Slider->GetValue());
        for (size_t i = 0; i < std::size(faders); ++i)
            if (faders[i].Property != f.Property) {
                EXPECT_EQ(faders[i].Property->Get(), before[i]);
            }
    }

    QJZRSlider* rate = rig.F->RateSlider;
    const int travel = rate->width() - 11;
    const std::vector<zrslider::TickMark> ticks = zrslider::TickMarks(
        travel, rate->TickStyle(), rate->EndTicks, rate->Min(), rate->Max(), rate->Frequency(), rate->Ticks(), false, false);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_FALSE(ticks[0].End);
    EXPECT_NEAR(ticks[0].Offset, travel / 2.0, 1.0);
}

TEST(SSpatForm, UpdateControlsLoadsEveryControl)
{
    SpatFormRig rig("SSpat");
    ASSERT_TRUE(rig.F);
    SKSSpat& p = *rig.P;
    p.PathSegments.Set("0.1,0.2, 0.3,-0.4, -0.5,0.6, 0.7,0.8");
    p.PathOriginX.Set(0.25);
    p.PathOriginY.Set(-0.5);
    p.PathRotation.Set(1.5);
    p.PathScale.Set(2.0);
    p.TrajectoryRate.Set(-1.5);
    p.SpaceScale.Set(7.0);
    p.DopplerAmount.Set(1.25);
    p.AmplitudeAmount.Set(0.4);
    p.SpeakerSeparation.Set(3.0);
    p.ReverbAmount.Set(1.75);
    rig.F->UpdateControls();
    EXPECT_EQ(rig.F->QJTrigSplineEdit1->CommaText(), "0.1,0.2, 0.3,-0.4, -0.5,0.6, 0.7,0.8");
    EXPECT_EQ(rig.F->Path.GetPeriod(), 4);
    EXPECT_EQ(rig.F->Path.OffsetX, 0.25f);
    EXPECT_EQ(rig.F->Path.OffsetY, -0.5f);
    EXPECT_EQ(rig.F->Path.Rotation, 1.5);
    EXPECT_EQ(rig.F->Path.Scale, 2.0);
    EXPECT_NEAR(rig.F->RateSlider->GetValue(), -1.5, 1e-12);
    EXPECT_NEAR(rig.F->ScaleSlider->GetValue(), 7.0, 1e-12);
    EXPECT_NEAR(rig.F->DopplerSlider->GetValue(), 1.25, 1e-12);
    EXPECT_NEAR(rig.F->AmpSlider->GetValue(), 0.4, 1e-12);
    EXPECT_NEAR(rig.F->SeparationSlider->GetValue(), 3.0, 1e-12);
    EXPECT_NEAR(rig.F->ReverbSlider->GetValue(), 1.75, 1e-12);

    // A 100-point path loads whole into the path editor and the view.
    std::string text;
    for (int k = 0; k < 100; ++k)
        text += (k ? ", -0." : "-0.") + std::to_string(123400 + k) + ",-0." + std::to_string(654300 + k);
    p.PathSegments.Set(std::string_view(text));
    rig.F->UpdateControls();
    EXPECT_EQ(rig.F->QJTrigSplineEdit1->SegmentCount(), 100);
    EXPECT_EQ(rig.F->Path.GetPeriod(), 100);
}

// The view: black with a teal frame, the path in teal, its start point as a red 3 x 3 square, the
// origin as a blue cross 7 pixels wide, and the speakers "L" and "R" on blue at the bottom corners.
TEST(SSpatForm, TrajectoryViewDrawing)
{
    SpatFormRig rig("SSpat");
    ASSERT_TRUE(rig.F);
    rig.P->PathOriginX.Set(0.2);
    rig.P->PathOriginY.Set(0.4);
    rig.F->UpdateControls();
    rig.F->show();
    const QImage img = rig.F->PaintBox1->grab().toImage();
    img.save(controltest::OutputDir() + "/sspat_trajectory.png");
    rig.F->grab().save(controltest::OutputDir() + "/sspat_form.png");
    ASSERT_EQ(img.size(), QSize(151, 151));
    const QColor teal(0, 128, 128), red(255, 0, 0), blue(0, 0, 255), black(0, 0, 0);
    EXPECT_EQ(controltest::At(img, 0, 0), teal);
    EXPECT_EQ(controltest::At(img, 150, 150), teal);
    EXPECT_EQ(controltest::At(img, 75, 0), teal);
    EXPECT_EQ(controltest::At(img, 120, 20), black);

    // The start point is the path's second point, (-0.5, -0.2), moved by the origin: (-0.3, 0.2),
    // at (75 - 22.5, 75 - 15) = (52.5, 60).
    for (int dx = 0; dx < 3; ++dx)
        for (int dy = 0; dy < 3; ++dy)
            EXPECT_EQ(controltest::At(img, 51 + dx, 59 + dy), red) << dx << "," << dy;
    EXPECT_NE(controltest::At(img, 54, 60), red);
    EXPECT_NE(controltest::At(img, 50, 60), red);

    // The origin at (75 + 15, 75 - 30).
    for (int k = -3; k <= 3; ++k) {
        EXPECT_EQ(controltest::At(img, 90 + k, 45), blue) << k;
        EXPECT_EQ(controltest::At(img, 90, 45 + k), blue) << k;
    }
    EXPECT_EQ(controltest::At(img, 86, 45), black);
    EXPECT_EQ(controltest::At(img, 94, 45), black);

    EXPECT_EQ(controltest::At(img, 5, 151 - 17), blue);
    EXPECT_EQ(controltest::At(img, 151 - 10, 151 - 17), blue);

    // The path's other points lie on the teal curve: the first point, (0, 0.5), at (90, 7.5).
    int tealNearFirst = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            tealNearFirst += controltest::At(img, 90 + dx, 7 + dy) == teal;
    EXPECT_GT(tealNearFirst, 0);
}

} // namespace

namespace {

// The trajectory view drawn on an image of `dpr` device pixels per view pixel: how many of its
// pixels inside the frame are the path's teal.
int TealPixels(const TSSpatForm& form, qreal dpr)
{
    QImage img(QSize(151, 151) * dpr, QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    form.DrawTrajectory(p, 151, 151);
    p.end();
    img.save(controltest::OutputDir() + QStringLiteral("/sspat_trajectory@%1x.png").arg(dpr));
    const QColor teal(0, 128, 128);
    int n = 0;
    const int edge = static_cast<int>(dpr);
    for (int y = edge; y < img.height() - edge; ++y)
        for (int x = edge; x < img.width() - edge; ++x)
            n += controltest::At(img, x, y) == teal;
    return n;
}

} // namespace

// On a dense screen the path is one device pixel wide through the device's pixels: twice as many
// pixels as at one pixel per view pixel, not the four of a picture made larger; the frame stays on
// the view's outermost pixels.
TEST(SSpatForm, TrajectoryViewDrawsThePathAtTheDevicePixelRatio)
{
    SpatFormRig rig("SSpat");
    ASSERT_TRUE(rig.F);
    rig.F->UpdateControls();
    const int single = TealPixels(*rig.F, 1.0);
    const int dense = TealPixels(*rig.F, 2.0);
    ASSERT_GT(single, 100);
    EXPECT_GT(dense, single * 3 / 2) << single << " at 1, " << dense << " at 2";
    EXPECT_LT(dense, single * 5 / 2) << single << " at 1, " << dense << " at 2";
    QImage img(302, 302, QImage::Format_RGB32);
    img.setDevicePixelRatio(2.0);
    QPainter p(&img);
    rig.F->DrawTrajectory(p, 151, 151);
    p.end();
    for (const QPoint at : {QPoint(0, 150), QPoint(1, 150), QPoint(300, 150), QPoint(301, 150), QPoint(150, 301)})
        EXPECT_EQ(controltest::At(img, at.x(), at.y()), QColor(0, 128, 128)) << at.x() << "," << at.y();
    EXPECT_EQ(controltest::At(img, 2, 150), QColor(0, 0, 0));
}
