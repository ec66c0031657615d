/*
 * Exercises the five-voice step drum player and its editor form. The audio tests write small wave
 * files into a temporary folder through DrumFiles, set up voices, patterns and volumes on an
 * SKDrums inside a DrumRig, and render blocks with the clock at 120 bpm. They then compare the
 * output sample by sample, and a per-block hook can change properties mid-play. Further tests
 * check the property table, the maker registration and the shortening of file captions. The
 * DrumsForm fixture opens the editor with the file dialog replaced by a recorder, drives the grid,
 * buttons, check boxes and knobs, and reads the properties back.
 */
#include "modules/generators/drums.h"

#include "controls/QJZRKnob.h"
#include "controls/controltest.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "modules/generators/generatortest.h"
#include "modules/generators/wavefiles.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

using namespace generatortest;

namespace {

// At 44100 samples a second, a beat at 120 bpm spans 22050 samples, which is 24 ticks of this
// size. The tests place step n at tick 6n, which is sample 5512.5n, and a 32-step pattern spans
// 192 ticks.
constexpr double Spt120 = 918.75; // samples per tick at 120 beats per minute

// The sample files the drum tests play, in a folder of their own.
struct DrumFiles
{
    // Declared first because members initialize in declaration order, and every file below is
    // written into this folder.
    TempFolder Dir;
    // The arguments after the path are channels, frames and the 16-bit value, and 16384 / 32768
    // gives the 0.5 in the comment.
    std::string Half = WriteConstantWave(Dir / "half.wav", 1, 44100, 16384);       // 0.5
    std::string Quarter = WriteConstantWave(Dir / "quarter.wav", 1, 44100, 8192);  // 0.25
    // At 1000 frames it is far shorter than the 5512.5 samples between steps, so it ends on its
    // own.
    std::string Short = WriteConstantWave(Dir / "short.wav", 1, 1000, 16384);      // 1000 frames of 0.5
    std::string Long = WriteConstantWave(Dir / "long.wav", 1, 88200, 16384);       // two seconds of 0.5
    // The callback receives the frame index and the channel and returns that frame's 16-bit value.
    std::string Stereo = WriteWave(Dir / "stereo.wav", 2, 44100, [](uint32_t, int c) {
        return static_cast<int16_t>(c == 0 ? 16384 : 8192); // left 0.5, right 0.25
    });
    // Four channels, which the drums refuse to load.
    std::string Quad = WriteConstantWave(Dir / "quad.wav", 4, 44100, 16384);
    // Frame i holds i - 22050: where a voice stands in its sample shows in its output.
    std::string Ramp = WriteWave(Dir / "ramp.wav", 1, 44100,
                                 [](uint32_t i, int) { return static_cast<int16_t>(static_cast<int>(i) - 22050); });
    // Only a path: nothing is written there, so loading it fails.
    std::string Missing = Dir / "none.wav";
};

// The drum machine in a graph with the clock running at 120 bpm from tick 0 and the master volume
// at 1; blocks are rendered as the engine renders them, the clock accumulated in double.
struct DrumRig
{
    DrumRig()
    {
        Context.SamplesPerTick.store(KVSamplesPerTick(120.0));
        Context.ClockRunning.store(true);
        // With master volume 1, a voice's level is its sample times its volume times 0.75, e.g.
        // 0.5 x 1 x 0.75 = 0.375.
        Drums.Volume.Set(1.0);
    }
    // Sets voice n's file, volume and 32-bit step mask. The cast keeps the bit pattern, so step 31
    // lands in the sign bit.
    void Voice(int n, const std::string& file, double volume, uint32_t gates)
    {
        Drums.File[n].Set(file);
        Drums.VoiceVolume[n].Set(volume);
        Drums.Gates[n].Set(static_cast<int32_t>(gates));
    }
    // Renders up to block `to` (exclusive), the hook running before each block.
    void PlayTo(long to, const std::function<void(DrumRig&, long block)>& before = nullptr)
    {
        // Rendering continues from Blocks, so a second call resumes where the first stopped and
        // Out keeps growing. The tests count 256 samples a block, so block b starts at sample
        // 256b.
        while (Blocks < to) {
            if (before)
                before(*this, Blocks);
            Render(Drums, 1, Out, &Context);
            ++Blocks;
        }
    }

    // Declared before Drums, which takes its address, so the context is built first and outlives
    // the processor.
    KVDynSigContext Context;
    SKDrums Drums{&Context};
    std::vector<float> Out;
    long Blocks = 0;
};

// Bit s stands for step s, and s must lie in 0..31 because a larger shift is undefined. Order and
// duplicates don't matter: Steps({31, 0}) is 0x80000001.
uint32_t Steps(std::initializer_list<int> steps)
{
    uint32_t mask = 0;
    for (int s : steps)
        mask |= 1u << s;
    return mask;
}

// Every sample in [from, to) is `value`.
testing::AssertionResult Holds(const std::vector<float>& out, size_t from, size_t to, float value)
{
    // Compares exactly, so the levels checked must come out bit for bit. The failure message names
    // the first sample that differs.
    for (size_t i = from; i < to; ++i)
        if (out[i] != value)
            return testing::AssertionFailure() << "sample " << i << " is " << out[i] << ", not " << value;
    return testing::AssertionSuccess();
}

} // namespace

// Steps 0 and 1 fall at ticks 0 and 6. The one-second sample from step 0 is still ringing when
// step 1 arrives, so the voice fades across tick 5 and then restarts.
TEST(Drums, TwoStepsSoundAtThreeQuartersOfTheVolumesAndFadeOverTheTickBeforeTheRetrigger)
{
    DrumFiles files;
    DrumRig rig;
    rig.Voice(0, files.Half, 1.0, Steps({0, 1}));
    rig.PlayTo(64);
    const std::vector<float>& out = rig.Out;
    // Samples 0 to 4593 hold the full level, since 4593 is the last sample before tick 5 at
    // 4593.75.
    EXPECT_TRUE(Holds(out, 0, 4594, 0.375f));
    // Tick 5 lies at 4593.75: the fade starts there and falls 0.375 / 918.75 per sample.
    const double slope = 0.375 / Spt120;
    // Each of the 918 samples across tick 5 drops by one slope, taking 0.375 down to about zero
    // just before the restart.
    for (size_t i = 4593; i < 5511; ++i)
        ASSERT_NEAR(out[i] - out[i + 1], slope, 1e-7) << i;
    // The last faded sample is near zero but not below it: the fade does not overshoot.
    EXPECT_LT(out[5511], 1e-3f);
    EXPECT_GE(out[5511], 0.0f);
    // Step 1 at 5512.5: the sample restarts at full gain and rings on (step 2 has no gate).
    EXPECT_TRUE(Holds(out, 5512, out.size(), 0.375f));
}

// Step 0 plays once and the sample ends after a second. Step 31 at tick 186 (sample 170887.5)
// rings on until the pattern wraps at tick 192 (sample 176400), where step 0 fires again.
TEST(Drums, AStepOn31RetriggersAcrossTheTwoBarBoundaryWithTheFadeInTick191)
{
    DrumFiles files;
    DrumRig rig;
    rig.Voice(0, files.Half, 1.0, Steps({31, 0}));
    rig.PlayTo(700);
    const std::vector<float>& out = rig.Out;
    EXPECT_TRUE(Holds(out, 0, 44100, 0.375f));
    EXPECT_TRUE(Holds(out, 44100, 170880, 0.0f)); // the sample has ended; step 31 comes at tick 186
    // Tick 191 lies at 175481.25, so 175481 is the last full-level sample and the fade starts at
    // 175482.
    EXPECT_EQ(out[175480], 0.375f);
    EXPECT_EQ(out[175481], 0.375f);
    EXPECT_LT(out[175482], 0.375f);
    EXPECT_LT(out[176398], 1e-3f);
    // The retrigger is already heard at 176399, one sample before 192 x 918.75 = 176400.
    EXPECT_EQ(out[176399], 0.375f);
    EXPECT_TRUE(Holds(out, 176399, out.size(), 0.375f));
}

TEST(Drums, EdgeCases)
{
    DrumFiles files;
    const float half = 0.375f;     // a 0.5 sample at volume 1: 0.5 x 0.75
    const float quarter = 0.1875f; // a 0.25 sample
    // Level the ramp file gives at frame `frame`, computed as (frame - 22050) / 32768 x 0.75. For
    // example, frame 0 gives about -0.505.
    const auto ramp = [](size_t frame) { return static_cast<float>((static_cast<double>(frame) - 22050.0) / 32768.0) * 0.75f; };
    // One scenario: Setup configures a fresh rig, Blocks says how far to render, Before runs ahead
    // of each block and Check inspects the result.
    struct Case
    {
        const char* What;
        std::function<void(DrumRig&)> Setup;
        long Blocks;
        std::function<void(DrumRig&, long block)> Before; // before each block; may be empty
        std::function<void(const DrumRig&)> Check;
    };
    const Case cases[] = {
        {"the clock stopped: exact silence, and the voice resumes where it stood",
         [&](DrumRig& r) { r.Voice(0, files.Ramp, 1.0, Steps({0})); }, 60,
         [](DrumRig& r, long b) { r.Context.ClockRunning.store(b < 10 || b >= 30); },
         [&](const DrumRig& r) {
             // Blocks 0-9 (samples 0-2559) play the ramp from frame 0, and blocks 10-29
             // (2560-7679) are silent while the clock is stopped. From 7680 the ramp resumes 5120
             // frames behind, at the frame where it paused.
             for (size_t i = 0; i < 2560; ++i)
                 ASSERT_EQ(r.Out[i], ramp(i)) << i;
             EXPECT_TRUE(Holds(r.Out, 2560, 7680, 0.0f));
             for (size_t i = 7680; i < 15360; ++i)
                 ASSERT_EQ(r.Out[i], ramp(i - 5120)) << i;
         }},
        {"Gate0And1 with both voices on one step: voice 0 alone",
         [&](DrumRig& r) {
             r.Voice(0, files.Half, 1.0, Steps({0}));
             r.Voice(1, files.Quarter, 1.0, Steps({0}));
             r.Drums.Gate0And1.Set(true);
         },
         20, nullptr,
         [&](const DrumRig& r) {
             EXPECT_TRUE(Holds(r.Out, 0, r.Out.size(), half));
             // Voice 1 is not started at all, rather than merely drowned out.
             EXPECT_FALSE(r.Drums.Voices[1].Sounding());
         }},
        {"without Gate0And1 both voices sound",
         [&](DrumRig& r) {
             r.Voice(0, files.Half, 1.0, Steps({0}));
             r.Voice(1, files.Quarter, 1.0, Steps({0}));
         },
         20, nullptr, [&](const DrumRig& r) { EXPECT_TRUE(Holds(r.Out, 0, r.Out.size(), half + quarter)); }},
        {"Gate0And1: voice 1's step fades voice 0 over the tick before and cuts it",
         [&](DrumRig& r) {
             r.Voice(0, files.Half, 1.0, Steps({0}));
             r.Voice(1, files.Quarter, 1.0, Steps({1}));
             r.Drums.Gate0And1.Set(true);
         },
         40, nullptr,
         [&](const DrumRig& r) {
             // Voice 1's step 1 is at tick 6. Voice 0 holds full level to tick 5 (4593.75) and
             // then fades, and from 5512 only voice 1's 0.25 sample sounds.
             EXPECT_TRUE(Holds(r.Out, 0, 4594, half));
             EXPECT_LT(r.Out[5000], half);
             EXPECT_LT(r.Out[5511], 1e-3f);
             EXPECT_TRUE(Holds(r.Out, 5512, r.Out.size(), quarter));
         }},
        {"a voice mute set mid-bar counts from the next bar line",
         [&](DrumRig& r) { r.Voice(2, files.Short, 1.0, Steps({0, 4, 8, 12, 16, 20})); }, 480,
         [](DrumRig& r, long b) {
             // Block 25 starts at sample 6400, inside the first bar of 16 steps, 96 ticks or 88200
             // samples.
             if (b == 25)
                 r.Drums.Mutes[2].Set(true);
         },
         [&](const DrumRig& r) {
             // Steps 4, 8 and 12 of the first bar still sound. The window skips two samples at the
             // start and stops before the 1000-frame sample ends.
             for (size_t at : {22050u, 44100u, 66150u})
                 EXPECT_TRUE(Holds(r.Out, at + 2, at + 990, half)) << "step at " << at;
             EXPECT_TRUE(Holds(r.Out, 67160, r.Out.size(), 0.0f)); // steps 16 and 20 silenced
         }},
        {"a voice unmuted mid-bar plays from the next bar line",
         [&](DrumRig& r) {
             r.Voice(2, files.Short, 1.0, Steps({0, 4, 8, 12, 16, 20}));
             r.Drums.Mutes[2].Set(true);
         },
         480,
         [](DrumRig& r, long b) {
             if (b == 25)
                 r.Drums.Mutes[2].Set(false);
         },
         [&](const DrumRig& r) {
             // Nothing sounds in the first bar, although the mute clears at sample 6400. Steps 16
             // and 20, at 88200 and 110250, do play.
             EXPECT_TRUE(Holds(r.Out, 0, 88199, 0.0f));
             for (size_t at : {88200u, 110250u})
                 EXPECT_TRUE(Holds(r.Out, at + 2, at + 990, half)) << "step at " << at;
         }},
        {"the master mute: no start from the bar line, a fading voice fades out and stays silent",
         [&](DrumRig& r) { r.Voice(0, files.Half, 1.0, Steps({12, 16})); }, 500,
         [](DrumRig& r, long b) {
             if (b == 30)
                 r.Drums.Mute.Set(true);
         },
         [&](const DrumRig& r) {
             // Step 12 (sample 66150) plays in full until tick 95 at 87281.25, where the fade
             // before step 16 begins.
             EXPECT_TRUE(Holds(r.Out, 66152, 87280, half));
             // From there on the output never rises, because step 16 does not start under the
             // master mute.
             for (size_t i = 66152; i + 1 < r.Out.size(); ++i)
                 ASSERT_LE(r.Out[i + 1], r.Out[i]) << i;
             // Silence runs from just after the bar line at 88200 to the end.
             EXPECT_TRUE(Holds(r.Out, 88210, r.Out.size(), 0.0f));
         }},
        {"a stereo file is mixed down as (left + right) x 0.76",
         [&](DrumRig& r) { r.Voice(0, files.Stereo, 1.0, Steps({0})); }, 4, nullptr,
         [&](const DrumRig& r) {
             // Left 0.5 plus right 0.25 gives 0.75, and 0.75 x 0.76 x 0.75 ≈ 0.4275.
             EXPECT_TRUE(Holds(r.Out, 0, r.Out.size(), (0.5f + 0.25f) * 0.76f * 0.75f));
         }},
        {"a 1000-frame file stops at its own end",
         [&](DrumRig& r) { r.Voice(0, files.Short, 1.0, Steps({0})); }, 20, nullptr,
         [&](const DrumRig& r) {
             EXPECT_TRUE(Holds(r.Out, 0, 1000, half));
             EXPECT_TRUE(Holds(r.Out, 1000, r.Out.size(), 0.0f));
         }},
        {"a two-second file plays its first second",
         [&](DrumRig& r) { r.Voice(0, files.Long, 1.0, Steps({0})); }, 200, nullptr,
         [&](const DrumRig& r) {
             // Only the first 44100 frames play, although the file runs to 88200.
             EXPECT_TRUE(Holds(r.Out, 0, 44100, half));
             EXPECT_TRUE(Holds(r.Out, 44100, r.Out.size(), 0.0f));
         }},
        {"a missing file leaves the voice silent",
         [&](DrumRig& r) { r.Voice(0, files.Missing, 1.0, Steps({0, 4, 8})); }, 200, nullptr,
         [&](const DrumRig& r) {
             EXPECT_TRUE(Holds(r.Out, 0, r.Out.size(), 0.0f));
             // An End of 0 means the voice holds no frames after the failed load.
             EXPECT_EQ(r.Drums.Voices[0].End, 0u);
         }},
        {"a four-channel file is refused: the previous sample is not played either",
         [&](DrumRig& r) { r.Voice(0, files.Half, 1.0, Steps({0, 1})); }, 40,
         [&](DrumRig& r, long b) {
             // Block 2 is sample 512, during the first step's ring. After the quad file is set,
             // even step 1 at 5512 stays silent.
             if (b == 2)
                 r.Drums.File[0].Set(files.Quad);
         },
         [&](const DrumRig& r) {
             EXPECT_TRUE(Holds(r.Out, 0, 512, half));
             EXPECT_TRUE(Holds(r.Out, 512, r.Out.size(), 0.0f));
         }},
        {"a new file stops the ringing voice, which waits for its next step",
         [&](DrumRig& r) { r.Voice(0, files.Half, 1.0, Steps({0, 2})); }, 60,
         [&](DrumRig& r, long b) {
             // Block 5 starts at sample 1280, and step 2 at tick 12 is sample 11025, where the new
             // quarter sample starts.
             if (b == 5)
                 r.Drums.File[0].Set(files.Quarter);
         },
         [&](const DrumRig& r) {
             EXPECT_TRUE(Holds(r.Out, 0, 1280, half));
             EXPECT_TRUE(Holds(r.Out, 1280, 11024, 0.0f));
             EXPECT_TRUE(Holds(r.Out, 11026, r.Out.size(), quarter));
         }},
        {"a volume change is heard from the next trigger",
         [&](DrumRig& r) { r.Voice(0, files.Half, 1.0, Steps({0, 4})); }, 120,
         [](DrumRig& r, long b) {
             // Both changes fall while step 0 rings, at samples 2560 and 3072. Its level stays at
             // 0.375 until the fade before step 4.
             if (b == 10)
                 r.Drums.VoiceVolume[0].Set(0.5);
             if (b == 12)
                 r.Drums.Volume.Set(0.5);
         },
         [&](const DrumRig& r) {
             EXPECT_TRUE(Holds(r.Out, 0, 21131, half)); // the fade before step 4 starts at tick 23
             // From step 4 at 22050 the level is 0.375 x 0.5 x 0.5.
             EXPECT_TRUE(Holds(r.Out, 22051, r.Out.size(), half * 0.25f));
         }},
        {"a negative volume fades out from below instead of being cut",
         [&](DrumRig& r) { r.Voice(0, files.Half, -1.0, Steps({0, 1})); }, 30, nullptr,
         [&](const DrumRig& r) {
             // This mirrors the first test: -0.375 up to tick 5, rising towards zero, and back at
             // -0.375 from step 1.
             EXPECT_EQ(r.Out[4593], -half);
             EXPECT_GT(r.Out[5000], -half);
             EXPECT_LT(r.Out[5000], -0.1f);
             EXPECT_GT(r.Out[5511], -1e-3f);
             EXPECT_EQ(r.Out[5512], -half);
         }},
        {"volumes far beyond any knob give finite samples",
         [&](DrumRig& r) {
             // Three voices get volumes of 1e300, -1e300 and NaN, and the master is also set to
             // 1e300.
             r.Voice(0, files.Half, 1e300, Steps({0}));
             r.Voice(1, files.Half, -1e300, Steps({0}));
             r.Voice(2, files.Half, std::numeric_limits<double>::quiet_NaN(), Steps({0}));
             r.Drums.Volume.Set(1e300);
         },
         20, nullptr, [](const DrumRig& r) { EXPECT_TRUE(AllFinite(r.Out)); }},
    };
    // Each case gets a fresh rig, so no state carries over, and SCOPED_TRACE names the case in any
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DrumRig rig;
        c.Setup(rig);
        rig.PlayTo(c.Blocks, c.Before);
        c.Check(rig);
    }
}

TEST(Drums, StartingTheClock100SamplesLaterShiftsThePatternBy100Samples)
{
    DrumFiles files;
    const double start = 50.3; // ticks, in the middle of the first bar
    DrumRig a, b;
    // Both rigs get the same four voices and Gate0And1, with patterns that overlap so that fades,
    // cuts and retriggers all occur.
    for (DrumRig* r : {&a, &b}) {
        r->Voice(0, files.Ramp, 0.8, Steps({0, 3, 8, 11, 16, 19, 24, 27}));
        r->Voice(1, files.Half, 0.5, Steps({2, 6, 10, 14, 18, 22, 26, 30}));
        r->Voice(2, files.Short, 1.0, Steps({1, 2, 5, 9, 13, 17, 21, 25, 29, 31}));
        r->Voice(3, files.Stereo, 0.3, Steps({4, 12, 20, 28}));
        r->Drums.Gate0And1.Set(true);
    }
    a.Context.ClockPosition.store(start);
    // b's clock starts 100 samples ahead, which is 100 / 918.75 ≈ 0.1088 ticks, so b reaches each
    // moment 100 samples before a does.
    b.Context.ClockPosition.store(start + 100.0 / Spt120);
    a.PlayTo(900);
    b.PlayTo(900);
    // The same moment of the clock is sample j of b and j + 100 of a; at a tick the two may put it
    // one sample apart, as each truncates the tick's offset in its own block.
    const size_t barLine = static_cast<size_t>((96.0 - start) * Spt120) - 100;
    size_t compared = 0;
    // j + 101 must stay inside a's output, which is as long as b's.
    for (size_t j = barLine; j + 101 < b.Out.size(); ++j, ++compared) {
        const float v = b.Out[j];
        const bool same = std::fabs(v - a.Out[j + 100]) < 1e-6f || std::fabs(v - a.Out[j + 99]) < 1e-6f ||
                          std::fabs(v - a.Out[j + 101]) < 1e-6f;
        ASSERT_TRUE(same) << "sample " << j << ": " << v << " against " << a.Out[j + 99] << ", " << a.Out[j + 100]
                          << ", " << a.Out[j + 101];
    }
    // Enough samples are compared, and there is enough signal, that the match is not just between
    // two silent runs.
    EXPECT_GT(compared, 150000u);
    EXPECT_GT(Peak(b.Out, barLine), 0.3f);
}

TEST(Drums, ResetStopsEveryVoiceAndKeepsTheLatches)
{
    DrumFiles files;
    DrumRig rig;
    for (int n = 0; n < SKDrums::VoiceCount; ++n)
        rig.Voice(n, files.Half, 1.0, Steps({0}));
    rig.Drums.Mutes[4].Set(true);
    rig.PlayTo(4);
    // Four voices sound at 0.375 each, because voice 4 is muted from the start and its latch is
    // already set.
    EXPECT_EQ(rig.Out.back(), 4 * 0.375f);
    rig.Drums.Reset();
    for (const DrumVoice& v : rig.Drums.Voices)
        EXPECT_FALSE(v.Sounding());
    EXPECT_TRUE(rig.Drums.MuteLatch[4]);
    rig.PlayTo(8);
    // Blocks 4-7 stay silent: step 0 lies behind the clock and these patterns have no other step
    // until step 0 comes round again.
    EXPECT_TRUE(Holds(rig.Out, 1024, 2048, 0.0f));
}

TEST(Drums, PropertyTableInDesignOrder)
{
    SKDrums p;
    const char* names[] = {"Volume",   "Mute",     "Gate0And1", "File_0",   "File_1",   "File_2",
                           "File_3",   "File_4",   "Volume_0",  "Volume_1", "Volume_2", "Volume_3",
                           "Volume_4", "Gates_0",  "Gates_1",   "Gates_2",  "Gates_3",  "Gates_4",
                           "Mutes_0",  "Mutes_1",  "Mutes_2",   "Mutes_3",  "Mutes_4"};
    KVPropertyTable* t = p.GetPropertyTable();
    // Three master properties come first, then File, Volume, Gates and Mutes for each of five
    // voices: 3 + 4 x 5 = 23.
    ASSERT_EQ(t->Count(), 23);
    for (int i = 0; i < 23; ++i) {
        EXPECT_STREQ(t->InfoAt(i)->Name, names[i]);
        // A new processor starts with every property marked changed.
        EXPECT_TRUE(t->PropertyAt(i).Changed()) << names[i];
    }
    EXPECT_EQ(&t->PropertyNamed("Gates_3"), &p.Gates[3]);
    EXPECT_EQ(&t->PropertyNamed("File_2"), &p.File[2]);
    std::ostringstream os;
    p.WriteProperties(os);
    // The default values are written in table order, with numbers as 0 and files as empty strings.
    EXPECT_EQ(os.str(), "{ 0, 0, 0, \"\", \"\", \"\", \"\", \"\", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }");
    for (int n = 0; n < SKDrums::VoiceCount; ++n) {
        // Each voice points at its own table of TableLength entries and starts silent.
        EXPECT_EQ(p.Tables[static_cast<size_t>(n)].Count, SKDrums::TableLength);
        EXPECT_EQ(p.Voices[n].Table, &p.Tables[static_cast<size_t>(n)]);
        EXPECT_FALSE(p.Voices[n].Sounding());
    }
}

TEST(DrumsMaker, RegisteredAfterTheLoopPlayerAndBeforeTheOscillator)
{
    RegisterModuleMakers();
    TContraptionFactory* f = TContraptionFactory::Instance();
    int loop = -1, drums = -1, additive = -1;
    for (int i = 0; i < f->MakerCount(); ++i) {
        const std::string name = f->Maker(i)->Name;
        if (name == "LoopPlayer")
            loop = i;
        else if (name == "Drums")
            drums = i;
        else if (name == "10Harmonics")
            additive = i;
    }
    ASSERT_GE(loop, 0);
    ASSERT_GE(drums, 0);
    // Drums must directly follow LoopPlayer in the factory and come before 10Harmonics.
    EXPECT_EQ(drums, loop + 1);
    EXPECT_LT(drums, additive);
    // These are the help contexts the two generators must carry; each is checked along with their
    // shared category.
    const struct { int Index; int Help; } makers[] = {{loop, 1003}, {drums, 1004}};
    for (const auto& m : makers) {
        EXPECT_STREQ(f->Maker(m.Index)->Category, "Signal Generators");
        EXPECT_EQ(f->Maker(m.Index)->HelpContext, m.Help);
        EXPECT_FALSE(f->Maker(m.Index)->SingleInstance);
    }
}

TEST(Drums, ShortFileCaption)
{
    const struct { const char* Name; const char* Caption; } cases[] = {
        {nullptr, "[ empty ]"},
        {"", "[ empty ]"},
        {"kick.wav", "kick"},
        {"abcd", "a"},
        {"ab", "a"},
        {"loops/hat.wav", "loops/hat"},
        {"sixteen_chars_ab.wav", "sixteen_chars_ab"},
        {"seventeen_chars_a.wav", "...eventeen_chars_a"},
        {"drums/a_rather_long_sample_name.wav", "...long_sample_name"},
        // Characters are counted, not bytes: a name in another script is shortened as late and never
        // inside a character.
        {"очень-большой.wav", "очень-большой"},
        {"звуки/очень-длинное-имя.wav", "...чень-длинное-имя"},
        {"ёжик", "ё"},
        {"ударные/бочка.вав", "ударные/бочка"},
    };
    // Null or empty gives "[ empty ]". A result longer than 16 characters keeps only its last 16,
    // after "...", as in "...eventeen_chars_a".
    for (const auto& c : cases)
        EXPECT_EQ(ShortFileCaption(c.Name), c.Caption) << (c.Name ? c.Name : "(null)");
}

// ---- the editor

class DrumsForm : public FormFixture<SKDrums, TDrumsForm>
{
protected:
    // Before opening the form, the host's file dialog is replaced with a recorder. The search
    // paths, document folder and remembered folders are cleared so no earlier test leaks in.
    void SetUp() override
    {
        SavedOpen = EditorHost().OpenFileName;
        // Each dialog is logged and answered with Answer.
        EditorHost().OpenFileName = [this](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
            Asked.push_back({caption, folder, filter});
            return Answer;
        };
        SetSoundFileSearchPaths({});
        SetSoundFileDocumentDirectory("");
        ClearRememberedFolders();
        Open("Drums");
    }
    void TearDown() override
    {
        // The fixture's own teardown runs first, while the recorder is still in place, and only
        // then does the saved dialog hook come back.
        FormFixture::TearDown();
        EditorHost().OpenFileName = SavedOpen;
        SetSoundFileSearchPaths({});
        ClearRememberedFolders();
    }

    // Only a press is sent, because the grid toggles a step on press.
    void Press(QPoint at) { controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonPress, at, Qt::LeftButton); }

    struct Dialog
    {
        QString Caption, Folder, Filter;
    };
    // Every dialog opened, in order.
    std::vector<Dialog> Asked;
    // What the next dialog returns; the tests use an empty value as a cancelled dialog.
    QString Answer;
    decltype(TEditorHost::OpenFileName) SavedOpen;
};

TEST_F(DrumsForm, LayoutAtTheDesignPositions)
{
    EXPECT_EQ(Form->windowTitle(), "Drums");
    EXPECT_EQ(Form->MasterVolumeKnob->pos(), QPoint(50, 21));
    for (int n = 0; n < SKDrums::VoiceCount; ++n) {
        EXPECT_EQ(Form->VolumeKnob[n]->pos(), QPoint(105 + 55 * n, 21)) << n;
        EXPECT_EQ(Form->VoiceMuteCheckBox[n]->geometry(), QRect(15, 16 + 17 * n, 17, 17)) << n;
        EXPECT_EQ(Form->FileButton[n]->geometry(), QRect(32, 16 + 17 * n, 116, 17)) << n;
    }
    EXPECT_EQ(Form->MuteCheckBox->pos(), QPoint(5, 45));
    EXPECT_EQ(Form->Gate12Checkbox->pos(), QPoint(370, 35));
    EXPECT_EQ(Form->Gate12Checkbox->text(), "Gate 1 && 2");
    EXPECT_EQ(Form->ReframeLeftButton->geometry(), QRect(498, 35, 21, 16));
    EXPECT_EQ(Form->ReframeRightButton->geometry(), QRect(519, 35, 21, 16));
    EXPECT_EQ(Form->Panel1->geometry(), QRect(3, 56, 540, 106));
    EXPECT_EQ(Form->SequenceDrawGrid->geometry(), QRect(151, 14, 387, 88));
    // Cells sit 12 pixels apart across and 17 down from (1, 1). Column 31, row 4 is at 1 + 31 x 12
    // = 373 and 1 + 4 x 17 = 69.
    EXPECT_EQ(TDrumsForm::CellRect(0, 0), QRect(1, 1, 11, 16));
    EXPECT_EQ(TDrumsForm::CellRect(31, 4), QRect(373, 69, 11, 16));
    EXPECT_EQ(Form->MasterVolumeKnob->Max(), 1.0);
    EXPECT_EQ(Form->VolumeKnob[4]->Max(), 1.0);
    EXPECT_EQ(Form->MasterVolumeKnob->Frequency(), 1.0);
}

TEST_F(DrumsForm, GridShowsEachPatternAsFilledCells)
{
    // Row 0 gets steps 0 and 31, and row 3 gets steps 4 to 7.
    Processor->Gates[0].Set(static_cast<int32_t>(0x80000001u));
    Processor->Gates[3].Set(0x00f0);
    Form->UpdateControls();
    QDir().mkpath(SK_TEST_OUTPUT_DIR);
    // A screenshot of the form is saved for inspection; nothing asserts on it.
    Form->grab().save(QStringLiteral(SK_TEST_OUTPUT_DIR "/drums_form.png"));
    const QImage grid = Form->SequenceDrawGrid->grab().toImage();
    for (int row = 0; row < TDrumsForm::GridRows; ++row)
        for (int column = 0; column < TDrumsForm::GridColumns; ++column) {
            // Column c of row r is bit c of that voice's gates.
            const bool set = (static_cast<uint32_t>(Processor->Gates[row].Get()) >> column & 1u) != 0;
            const QRect cell = TDrumsForm::CellRect(column, row);
            const QColor inside = grid.pixelColor(cell.center());
            ASSERT_EQ(inside, set ? QColor(0, 0, 0) : QColor(255, 255, 255)) << column << ", " << row;
            // The cell's one-pixel rim is not part of the fill.
            ASSERT_NE(grid.pixelColor(cell.topLeft()), QColor(0, 0, 0)) << column << ", " << row;
        }
}

TEST_F(DrumsForm, GridPressesToggleTheirStepInPlaceAndMarkThePatternChanged)
{
    // A cell's centre, its top-left corner and the pixel just right of cell (7, 2) all belong to
    // that cell. Row 2 is pressed twice.
    const struct { QPoint At; int Row; uint32_t Bit; } presses[] = {
        {TDrumsForm::CellRect(0, 0).center(), 0, 1u << 0},
        {TDrumsForm::CellRect(31, 4).center(), 4, 1u << 31},
        {TDrumsForm::CellRect(7, 2).topLeft(), 2, 1u << 7},
        {QPoint(TDrumsForm::CellRect(7, 2).right() + 1, TDrumsForm::CellRect(7, 2).top()), 2, 1u << 7}, // its line
    };
    for (const auto& p : presses) {
        const uint32_t before = static_cast<uint32_t>(Processor->Gates[p.Row].Get());
        Press(p.At);
        EXPECT_EQ(static_cast<uint32_t>(Processor->Gates[p.Row].Get()), before ^ p.Bit) << p.At.x() << ", " << p.At.y();
        EXPECT_TRUE(Processor->Gates[p.Row].TestAndClearChanged());
    }
    // The frame and the margin beyond the cells change nothing.
    for (QPoint at : {QPoint(0, 5), QPoint(5, 0), QPoint(385, 5), QPoint(386, 40), QPoint(40, 86), QPoint(40, 87)}) {
        // These points lie on the frame, right of column 31's cell and its line, or below row 4's,
        // so none of them toggles a step.
        Press(at);
        for (int row = 0; row < TDrumsForm::GridRows; ++row)
            EXPECT_FALSE(Processor->Gates[row].Changed()) << at.x() << ", " << at.y();
    }
    EXPECT_EQ(static_cast<uint32_t>(Processor->Gates[2].Get()), 0u); // toggled twice
}

// The grid does not look at the button: the right and the middle one toggle a step as the left does.
TEST_F(DrumsForm, AnyButtonTogglesAStep)
{
    // Both press and release are sent, and a single toggle shows the step changes once per click.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        const uint32_t before = static_cast<uint32_t>(Processor->Gates[3].Get());
        controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonPress, TDrumsForm::CellRect(12, 3).center(), button);
        controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonRelease, TDrumsForm::CellRect(12, 3).center(), button);
        EXPECT_EQ(static_cast<uint32_t>(Processor->Gates[3].Get()), before ^ (1u << 12)) << button;
        EXPECT_TRUE(Processor->Gates[3].TestAndClearChanged()) << button;
    }
}

TEST_F(DrumsForm, ReframeRotatesEveryPatternByOneStepWithin32Bits)
{
    Processor->Gates[0].Set(static_cast<int32_t>(0x80000001u));
    QTest::mouseClick(Form->ReframeLeftButton, Qt::LeftButton);
    // The left button moves each step one earlier, with bit 0 wrapping to bit 31: 0x80000001
    // becomes 0xC0000000.
    EXPECT_EQ(static_cast<uint32_t>(Processor->Gates[0].Get()), 0xC0000000u);
    EXPECT_TRUE(Processor->Gates[0].TestAndClearChanged());
    Processor->Gates[0].Set(static_cast<int32_t>(0x80000001u));
    QTest::mouseClick(Form->ReframeRightButton, Qt::LeftButton);
    // The right button moves each step one later, with bit 31 wrapping to bit 0: 0x80000001
    // becomes 0x00000003.
    EXPECT_EQ(static_cast<uint32_t>(Processor->Gates[0].Get()), 0x00000003u);

    // One pattern per voice, including an empty one and a single-bit one.
    const uint32_t patterns[] = {0x12345678u, 0x80000000u, 0xffff0001u, 0u, 0xdeadbeefu};
    for (QToolButton* button : {Form->ReframeLeftButton, Form->ReframeRightButton}) {
        for (int n = 0; n < SKDrums::VoiceCount; ++n)
            Processor->Gates[n].Set(static_cast<int32_t>(patterns[n]));
        // 32 one-step rotations bring every pattern back, and the check after the first click
        // proves the button acts at all.
        for (int k = 0; k < 32; ++k) {
            QTest::mouseClick(button, Qt::LeftButton);
            if (k == 0) {
                EXPECT_NE(static_cast<uint32_t>(Processor->Gates[0].Get()), patterns[0]);
            }
        }
        for (int n = 0; n < SKDrums::VoiceCount; ++n)
            EXPECT_EQ(static_cast<uint32_t>(Processor->Gates[n].Get()), patterns[n]) << n;
    }
}

// A ticked box means the voice plays, so the boxes show the inverse of Mutes.
TEST_F(DrumsForm, VoiceMuteBoxesShowTheInverseAndMuteWhenUnticked)
{
    Processor->Mutes[2].Set(true);
    Form->UpdateControls();
    // The changed bits are cleared so the checks below see only the clicks.
    ClearChangedBits();
    for (int n = 0; n < SKDrums::VoiceCount; ++n)
        EXPECT_EQ(Form->VoiceMuteCheckBox[n]->isChecked(), n != 2) << n;
    QTest::mouseClick(Form->VoiceMuteCheckBox[2], Qt::LeftButton); // ticked: the voice plays
    EXPECT_FALSE(Processor->Mutes[2].Get());
    EXPECT_TRUE(Processor->Mutes[2].TestAndClearChanged());
    QTest::mouseClick(Form->VoiceMuteCheckBox[0], Qt::LeftButton); // unticked: muted
    EXPECT_TRUE(Processor->Mutes[0].Get());
    EXPECT_TRUE(Processor->Mutes[0].TestAndClearChanged());
    EXPECT_FALSE(Processor->Mutes[1].Changed());
}

TEST_F(DrumsForm, ControlsSetTheirPropertiesAndUpdateControlsLoadsThemWithoutChangingAny)
{
    QTest::mouseClick(Form->MuteCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Processor->Mute.Get());
    EXPECT_TRUE(Processor->Mute.TestAndClearChanged());
    QTest::mouseClick(Form->Gate12Checkbox, Qt::LeftButton);
    EXPECT_TRUE(Processor->Gate0And1.Get());
    EXPECT_TRUE(Processor->Gate0And1.TestAndClearChanged());
    QJZRKnob* knob = Form->VolumeKnob[3];
    // Dragged 40 pixels up from the default of 0, the knob reads 0.4.
    controltest::Mouse(knob, QEvent::MouseButtonPress, QPoint(16, 16), Qt::LeftButton);
    controltest::Mouse(knob, QEvent::MouseMove, QPoint(16, -24), Qt::LeftButton);
    controltest::Mouse(knob, QEvent::MouseButtonRelease, QPoint(16, -24), Qt::LeftButton);
    EXPECT_NEAR(Processor->VoiceVolume[3].Get(), 0.4, 1e-9);
    EXPECT_TRUE(Processor->VoiceVolume[3].TestAndClearChanged());
    EXPECT_FALSE(Processor->VoiceVolume[2].Changed());
    EXPECT_FALSE(Processor->Volume.Changed());

    Processor->Volume.Set(0.7);
    Processor->Mute.Set(false);
    Processor->Gate0And1.Set(false);
    for (int n = 0; n < SKDrums::VoiceCount; ++n)
        Processor->VoiceVolume[n].Set(0.1 * (n + 1));
    // The bits are cleared after setting, so any changed bit seen below would come from
    // UpdateControls.
    ClearChangedBits();
    Form->UpdateControls();
    EXPECT_NEAR(Form->MasterVolumeKnob->Value(), 0.7, 1e-9);
    EXPECT_FALSE(Form->MuteCheckBox->isChecked());
    EXPECT_FALSE(Form->Gate12Checkbox->isChecked());
    for (int n = 0; n < SKDrums::VoiceCount; ++n)
        EXPECT_NEAR(Form->VolumeKnob[n]->Value(), 0.1 * (n + 1), 1e-9) << n;
    // Only a knob whose pointer moves passes a loaded value back to its property.
    EXPECT_FALSE(Processor->Mute.Changed());
    EXPECT_FALSE(Processor->Gate0And1.Changed());
    for (int n = 0; n < SKDrums::VoiceCount; ++n) {
        EXPECT_FALSE(Processor->File[n].Changed()) << n;
        EXPECT_FALSE(Processor->Gates[n].Changed()) << n;
        EXPECT_FALSE(Processor->Mutes[n].Changed()) << n;
    }
}

TEST_F(DrumsForm, AChosenFileIsStoredRelativeToItsSearchPathAndShownShort)
{
    TempFolder dir;
    const std::string kick = WriteConstantWave(dir / "kits/kick.wav", 1, 100, 1000);
    // Files under this folder are stored by their path relative to it.
    SetSoundFileSearchPaths({dir.Path.string()});
    Form->UpdateControls();
    // With no file yet, the empty caption carries the " !" mark.
    EXPECT_EQ(Form->FileButton[1]->text(), "[ empty ] !");

    // With no file yet the dialog opens in the sound-in folder, for wave files.
    const std::string soundIn = GetSoundInFolder();
    Answer = QString::fromStdString(kick);
    QTest::mouseClick(Form->FileButton[1], Qt::LeftButton);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Caption, "Select a Soundfile...");
    EXPECT_EQ(Asked[0].Folder.toStdString(), soundIn);
    EXPECT_EQ(Asked[0].Filter, "Wave file (*.wav)");
    EXPECT_STREQ(Processor->File[1].Get(), "kits/kick.wav");
    EXPECT_TRUE(Processor->File[1].Changed());
    EXPECT_EQ(Form->FileButton[1]->text(), "kits/kick");
    // Choosing the file also moves the sound-in folder to that file's folder.
    EXPECT_EQ(GetSoundInFolder(), (dir.Path / "kits").string());

    // With a file the dialog opens at it; cancelling keeps the name and the caption.
    ClearChangedBits();
    Answer.clear();
    QTest::mouseClick(Form->FileButton[1], Qt::LeftButton);
    ASSERT_EQ(Asked.size(), 2u);
    // The second dialog starts at the full path of the current file.
    EXPECT_EQ(Asked[1].Folder.toStdString(), kick);
    EXPECT_STREQ(Processor->File[1].Get(), "kits/kick.wav");
    EXPECT_FALSE(Processor->File[1].Changed());
    EXPECT_EQ(Form->FileButton[1]->text(), "kits/kick");

    // A stored name that no longer resolves shows its caption marked.
    Processor->File[4].Set("gone/snare.wav");
    Form->UpdateControls();
    // The unresolved name keeps its short caption with " !" appended, and the resolved one is
    // unaffected.
    EXPECT_EQ(Form->FileButton[4]->text(), "gone/snare !");
    EXPECT_EQ(Form->FileButton[1]->text(), "kits/kick");
}
