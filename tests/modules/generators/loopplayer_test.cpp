/*
 * Tests the loop player by writing ramp wave files whose every frame has a known value, playing
 * them through LoopRig, and comparing each output sample with ExpectedAt's model of where in the
 * file that sample's clock position should land. LoopRig advances the clock the way the graph does
 * and records the clock sample of every output sample, so the model and the player see the same,
 * slightly drifting, positions. Further cases pin the exact samples at bar lines, check that
 * muting waits for the block holding a bar line, that unplayable files or a stopped clock give
 * silence, that out-of-range bar counts and phases stay finite, and that shifting the clock shifts
 * the output. The editor tests swap the host's open-file dialog for a recorder that returns
 * Answer. They also reset search paths and remembered folders around each test, so the names and
 * folders shown do not depend on earlier tests.
 */
#include "modules/generators/loopplayer.h"

#include "controls/QJNumberEdit.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "modules/generators/generatortest.h"
#include "modules/generators/wavefiles.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

using namespace generatortest;

namespace {

// Channel 0 of frame i is (i mod 44100) - 22050, channel 1 its negation less one.
int16_t RampSample(uint32_t frame, int channel)
{
    // Every frame has a distinct value within a 44100-frame cycle, so an output sample identifies
    // the frame it came from: frame 0 gives -22050 on channel 0 and 22049 on channel 1, and frame
    // 44099 gives 22049 and -22050.
    const int v = static_cast<int>(frame % 44100) - 22050;
    // Channel 1 is -v-1 rather than -v so that both channels stay within int16_t; at v = -22050 it
    // gives 22049.
    return static_cast<int16_t>(channel == 0 ? v : -v - 1);
}

std::string WriteRamp(const TempFolder& dir, const std::string& name, int channels, uint32_t frames)
{
    return WriteWave(dir / name, channels, frames, RampSample);
}

// The loop player in a graph whose clock runs as the engine runs it, both outlets collected.
struct LoopRig
{
    // Context must be declared before Loop, because members are built in declaration order and
    // Loop is built with &Context; the constructor body then sets the tempo, start position and
    // running clock before any block is played.
    explicit LoopRig(double bpm = 120.0, double startTick = 0.0)
    {
        Context.SamplesPerTick.store(KVSamplesPerTick(bpm));
        Context.ClockPosition.store(startTick);
        Context.ClockRunning.store(true);
    }
    // Renders up to block `to` (exclusive); the clock sample of every output sample is kept.
    void PlayTo(long to, const std::function<void(LoopRig&, long block)>& before = nullptr)
    {
        // Blocks persists between calls, so PlayTo can be called again with a larger `to` to
        // continue the same run, as the stopped-clock mute check does with PlayTo(1) and then
        // PlayTo(2).
        while (Blocks < to) {
            // The hook runs before the block's clock position is read, so a property it sets is
            // already visible to the Process call for block `Blocks`.
            if (before)
                before(*this, Blocks);
            const double spt = Context.SamplesPerTick.load();
            // The position is read before Process, so ClockSample records the clock sample of the
            // block's first output sample plus i, which is the position the player saw for that
            // block.
            const double at = Context.ClockPosition.load() * spt;
            Loop.Process();
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                Left.push_back(Loop.Left[i]);
                Right.push_back(Loop.Right[i]);
                ClockSample.push_back(at + i);
            }
            // The clock only moves while it runs, by KVBlockSize / spt ticks per block in double
            // arithmetic. This mirrors Render in generatortest.h, so the accumulated rounding
            // matches the graph's.
            if (Context.ClockRunning.load())
                Context.ClockPosition.store(Context.ClockPosition.load() + KVBlockSize / spt);
            ++Blocks;
        }
    }

    KVDynSigContext Context;
    SKLoopPlayer Loop{&Context};
    std::vector<float> Left, Right;
    std::vector<double> ClockSample;
    long Blocks = 0;
};

// What channel `channel` of a ramp file of `frames` frames plays at clock sample s: the loop position
// shifted by the phase, scaled to the file when stretched, interpolated towards the first frame
// after the last; silence beyond the file's end.
double ExpectedAt(double s, int channel, uint32_t frames, int bars, bool stretch, int phase, double spt)
{
    // A bar is 96 ticks, so one bar at 918.75 samples per tick (120 bpm) spans 88200 samples.
    const double length = 96.0 * bars * spt;
    // Each phase step is 6 ticks; phase 4 adds 24 ticks, 22050 samples at 120 bpm, so the file's
    // frame 0 falls at clock sample 66150 instead of 0.
    double q = std::fmod(s + phase * 6.0 * spt, length);
    // std::fmod keeps the sign of its first argument, so a negative phase can make q negative.
    // With phase -4 at s = 22048, q is -2 and becomes 88198.
    if (q < 0.0)
        q += length;
    // When stretched, the file spans the whole loop: 44100 frames over 88200 samples is half
    // speed, and sample 44100 maps to frame 22050, which holds 0.
    const double rp = stretch ? q * frames / length : q;
    // This case only arises unstretched: a 22050-frame file in an 88200-sample loop is silent from
    // loop sample 22050 on.
    if (rp >= frames)
        return 0.0;
    const uint32_t l = static_cast<uint32_t>(rp);
    const double f = rp - l;
    const double a = RampSample(l, channel);
    // After the last frame, the interpolation heads for frame 0. Stretched sample 88199 gives rp
    // 44099.5, so it lies halfway between 22049 and -22050.
    const double b = RampSample(l + 1 == frames ? 0 : l + 1, channel);
    return (a + (b - a) * f) / 32768.0;
}

bool AllZero(const std::vector<float>& v, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (v[i] != 0.0f)
            return false;
    return true;
}

} // namespace

TEST(LoopPlayer, PlaysTheFileWhereTheClockPutsItAcrossEveryWrap)
{
    TempFolder dir;
    struct Case
    {
        const char* What;
        int Channels;
        uint32_t Frames;
        int Bars;
        bool Stretch;
        int Phase;
        double Bpm = 120.0;
        double StartTick = 0.0;
    };
    const Case cases[] = {
        {"one bar, stretched: the file at half speed", 1, 44100, 1, true, 0},
        {"unstretched, shorter than the loop: silence after it", 1, 22050, 1, false, 0},
        {"unstretched, longer than the loop: cut at the loop's end", 1, 132300, 1, false, 0},
        {"two bars of stereo, stretched", 2, 44100, 2, true, 0},
        {"phase 4: a beat early", 1, 44100, 1, true, 4},
        {"phase -4: a beat late", 2, 44100, 1, true, -4},
        {"phase 16, a whole bar: a block that starts exactly at the loop's end", 1, 44100, 1, true, 16},
        {"phase 20, beyond the loop", 1, 30000, 1, false, 20},
        {"phase -700 over three bars", 2, 100000, 3, true, -700},
        {"at 60 bpm the stretched file plays at a quarter speed", 1, 44100, 1, true, 0, 60.0},
        {"started in the middle of a bar", 2, 44100, 1, true, 0, 120.0, 50.3},
        {"at 240 bpm from the middle of the loop", 1, 44100, 2, true, 3, 240.0, 130.7},
    };
    // Each case writes a fresh loop.wav over the same name and builds a new rig, so no state
    // carries from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string file = WriteRamp(dir, "loop.wav", c.Channels, c.Frames);
        LoopRig rig(c.Bpm, c.StartTick);
        rig.Loop.LoopFile.Set(file);
        rig.Loop.BarCount.Set(c.Bars);
        rig.Loop.Stretch.Set(c.Stretch);
        rig.Loop.Phase.Set(c.Phase);
        // At 256 samples a block (block 344 starts at 88064), 800 blocks are 204800 samples, more
        // than two one-bar loops at 120 bpm, so every case crosses at least one wrap.
        rig.PlayTo(800);
        const double spt = KVSamplesPerTick(c.Bpm);
        for (size_t k = 0; k < rig.Left.size(); ++k) {
            const double s = rig.ClockSample[k];
            for (int ch = 0; ch < 2; ++ch) {
                const float got = ch == 0 ? rig.Left[k] : rig.Right[k];
                // A mono file feeds both outlets from channel 0, which the equality check below
                // also requires.
                const int fileChannel = c.Channels == 2 ? ch : 0;
                // Where the clock sample lies on a boundary, either side of it will do.
                bool near = false;
                // Shifting the clock sample by a millionth of a sample either way accepts either
                // side of a wrap or the file's end, where drift in the summed clock can land a
                // sample just past its edge.
                for (double ds : {0.0, -1e-6, 1e-6})
                    near = near || std::fabs(got - ExpectedAt(s + ds, fileChannel, c.Frames, c.Bars, c.Stretch,
                                                              c.Phase, spt)) <= 1e-4;
                ASSERT_TRUE(near) << "sample " << k << " outlet " << ch << ": " << got << ", expected "
                                  << ExpectedAt(s, fileChannel, c.Frames, c.Bars, c.Stretch, c.Phase, spt);
            }
            if (c.Channels == 1) {
                ASSERT_EQ(rig.Left[k], rig.Right[k]) << k;
            }
        }
    }
}

TEST(LoopPlayer, TheSamplesThatMarkTheLoopsStartAndEnd)
{
    TempFolder dir;
    const std::string mono = WriteRamp(dir, "mono.wav", 1, 44100);
    const std::string shortFile = WriteRamp(dir, "short.wav", 1, 22050);
    // This is frame 0 of channel 0 scaled to full range, the value heard at each loop start.
    const float first = -22050.0f / 32768.0f;

    // One bar stretched from tick 0: the file's first frame at the bar line, its middle at half a bar.
    LoopRig plain;
    plain.Loop.LoopFile.Set(mono);
    plain.PlayTo(700);
    EXPECT_NEAR(plain.Left[0], first, 1e-6);
    EXPECT_NEAR(plain.Left[44100], 0.0f, 1e-6);
    EXPECT_NEAR(plain.Left[88200], first, 1e-6);
    // Sample 88199 is the loop's last sample, at rp 44099.5, halfway from the last frame 22049 to
    // frame 0.
    EXPECT_NEAR(plain.Left[88199], (22049.0 + (-22050.0 - 22049.0) * 0.5) / 32768.0, 1e-6); // halfway to frame 0

    // "Phase" 4 starts the file at tick 72, -4 at tick 24.
    for (const auto& [phase, at] : {std::pair{4, 66150}, std::pair{-4, 22050}}) {
        LoopRig r;
        r.Loop.LoopFile.Set(mono);
        r.Loop.Phase.Set(phase);
        r.PlayTo(700);
        EXPECT_NEAR(r.Left[static_cast<size_t>(at)], first, 1e-4) << phase;
        EXPECT_NEAR(r.Left[static_cast<size_t>(at) + 88200], first, 1e-4) << phase;
        // Two samples before the loop start, rp is exactly 44099, the file's last frame, holding
        // 22049.
        EXPECT_NEAR(r.Left[static_cast<size_t>(at) - 2], 22049.0f / 32768.0f, 1e-4) << phase; // the last frame
    }

    // Unstretched, 22050 frames: zeros from 22050 to 88199 of every loop.
    LoopRig cut;
    cut.Loop.LoopFile.Set(shortFile);
    cut.Loop.Stretch.Set(false);
    cut.PlayTo(700);
    // (The clock's position, summed block by block, reaches some whole samples a hair late, so the
    // samples at the file's end and at the loop's start may fall either side of their edge.)
    for (size_t bar : {0u, 88200u}) {
        // Samples at bar and bar+22050 are left unchecked, since they lie on edges the drifting
        // clock may put either side of.
        EXPECT_NEAR(cut.Left[bar + 1], -22049.0f / 32768.0f, 1e-6);
        EXPECT_NEAR(cut.Left[bar + 22049], -1.0f / 32768.0f, 1e-4);
        // The range stops before bar+88199, the last sample of the loop, for the same reason.
        EXPECT_TRUE(AllZero(cut.Left, bar + 22051, bar + 88199)) << bar;
    }
}

TEST(LoopPlayer, MuteAndUnmuteWaitForTheBlockThatHoldsTheNextBarLine)
{
    TempFolder dir;
    LoopRig rig;
    rig.Loop.LoopFile.Set(WriteRamp(dir, "loop.wav", 2, 44100));
    // Tick 30 lies in block 107; the next bar line, tick 96 at 88200, in block 344 (from 88064).
    rig.PlayTo(1100, [](LoopRig& r, long b) {
        // Mute is set before block 108, after tick 30, yet output continues until block 344, the
        // block that contains the bar line at 88200. The switch then takes effect from that
        // block's first sample, 88064, not from 88200.
        if (b == 108)
            r.Loop.Mute.Set(true);
        if (b == 400) // tick 111: back from tick 192 at 176400, in block 689 (from 176384)
            r.Loop.Mute.Set(false);
    });
    // Sample 88063 is the last sample before the muted block, at frame about 44031, loud enough to
    // show the loop was still playing.
    EXPECT_GT(std::fabs(rig.Left[88063]), 0.3f);
    EXPECT_TRUE(AllZero(rig.Left, 88064, 176384));
    EXPECT_TRUE(AllZero(rig.Right, 88064, 176384));
    // Unmuting applies from 176384, the start of block 689, although its bar line falls at 176400.
    EXPECT_NEAR(rig.Left[176384], ExpectedAt(rig.ClockSample[176384], 0, 44100, 1, true, 0, 918.75), 1e-4);
    EXPECT_NEAR(rig.Right[176400], ExpectedAt(rig.ClockSample[176400], 1, 44100, 1, true, 0, 918.75), 1e-4);

    // With the clock stopped at tick 0 every block holds a bar line: the change applies at once.
    LoopRig stopped;
    // A stopped clock stays at tick 0, which is a bar line in every block, so Playing follows Mute
    // within one block.
    stopped.Context.ClockRunning.store(false);
    stopped.Loop.Mute.Set(true);
    stopped.PlayTo(1);
    EXPECT_FALSE(stopped.Loop.Playing);
    EXPECT_TRUE(AllZero(stopped.Left, 0, KVBlockSize));
    stopped.Loop.Mute.Set(false);
    stopped.PlayTo(2);
    EXPECT_TRUE(stopped.Loop.Playing);
}

TEST(LoopPlayer, SilentWithoutAPlayableFileOrARunningClock)
{
    TempFolder dir;
    const std::string good = WriteRamp(dir, "good.wav", 1, 44100);
    // Four channels of a constant value exercise a file that would be loud if played. The 8-bit
    // file below is checked the same way.
    const std::string quad = WriteConstantWave(dir / "quad.wav", 4, 44100, 1000);
    const std::string eightBit = dir / "eight.wav";
    wavetest::WriteFile(eightBit, wavetest::Wave({.Channels = 1, .Bits = 8}, wavetest::Ramp(1000)));
    const struct { const char* What; std::string Name; } cases[] = {
        {"no name", ""},
        {"a name that resolves to nothing", "nowhere/none.wav"},
        {"a missing absolute name", dir / "none.wav"},
        {"four channels", quad},
        {"8-bit samples", eightBit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        LoopRig rig;
        // Playing a good file first proves the switch to the bad name stops the sound, rather than
        // the player having never played.
        rig.Loop.LoopFile.Set(good);
        rig.PlayTo(4);
        EXPECT_GT(Peak(rig.Left), 0.5f); // the good file played
        rig.Loop.LoopFile.Set(c.Name);
        rig.PlayTo(40);
        EXPECT_FALSE(rig.Loop.Loaded);
        // From sample 4*KVBlockSize on, that is every block after the switch, both outlets are
        // zero and Loaded is false.
        EXPECT_TRUE(AllZero(rig.Left, 4 * KVBlockSize, rig.Left.size()));
        EXPECT_TRUE(AllZero(rig.Right, 4 * KVBlockSize, rig.Right.size()));
    }

    LoopRig stopped;
    stopped.Context.ClockRunning.store(false);
    stopped.Loop.LoopFile.Set(good);
    stopped.PlayTo(10);
    EXPECT_TRUE(stopped.Loop.Loaded);
    // The stopped rig loaded the file but produced no sound, so silence here comes from the clock,
    // not from the file.
    EXPECT_TRUE(AllZero(stopped.Left, 0, stopped.Left.size()));
}

TEST(LoopPlayer, BarCountsAndPhasesBeyondTheEditorsRangeAreHeldWhereUsed)
{
    TempFolder dir;
    const std::string file = WriteRamp(dir, "loop.wav", 2, 44100);
    LoopRig reference;
    reference.Loop.LoopFile.Set(file);
    reference.PlayTo(400);

    // Zero, negative and INT32_MIN bar counts must match one bar exactly, sample for sample. The
    // extreme values in the other cases need only stay finite and non-silent.
    const struct { int Bars; int Phase; bool SameAsOneBar; } cases[] = {
        {0, 0, true},         {-3, 0, true},          {INT32_MIN, 0, true},
        {INT32_MAX, 0, false}, {1, INT32_MAX, false}, {1, INT32_MIN, false},
        {INT32_MAX, INT32_MIN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bars " << c.Bars << ", phase " << c.Phase);
        LoopRig rig;
        rig.Loop.LoopFile.Set(file);
        rig.Loop.BarCount.Set(c.Bars);
        rig.Loop.Phase.Set(c.Phase);
        rig.PlayTo(400);
        EXPECT_TRUE(AllFinite(rig.Left));
        EXPECT_TRUE(AllFinite(rig.Right));
        if (c.SameAsOneBar) {
            EXPECT_EQ(rig.Left, reference.Left);
            EXPECT_EQ(rig.Right, reference.Right);
        } else {
            EXPECT_GT(Peak(rig.Left), 0.0f); // still plays, somewhere in its long loop
        }
    }
}

TEST(LoopPlayer, StartingTheClock100SamplesLaterShiftsTheLoopBy100Samples)
{
    TempFolder dir;
    const std::string file = WriteRamp(dir, "loop.wav", 2, 30000);
    const double start = 20.4;
    // 100 / 918.75 ticks is 100 samples at 120 bpm, so b's clock sample j equals a's clock sample
    // j+100.
    LoopRig a(120.0, start), b(120.0, start + 100.0 / 918.75);
    for (LoopRig* r : {&a, &b}) {
        r->Loop.LoopFile.Set(file);
        r->Loop.BarCount.Set(2);
        r->Loop.Phase.Set(3);
        r->PlayTo(900);
    }
    // The comparison starts 100 samples before a's first bar line at tick 96: (96-20.4) × 918.75
    // gives 69457.5, truncated to 69457, minus 100 gives 69357.
    const size_t barLine = static_cast<size_t>((96.0 - start) * 918.75) - 100;
    for (size_t j = barLine; j + 100 < b.Left.size(); ++j) {
        ASSERT_NEAR(b.Left[j], a.Left[j + 100], 1e-4) << j;
        ASSERT_NEAR(b.Right[j], a.Right[j + 100], 1e-4) << j;
    }
}

TEST(LoopPlayer, PropertyTableInDesignOrder)
{
    SKLoopPlayer p;
    const char* names[] = {"LoopFile", "BarCount", "Stretch", "Phase", "Mute"};
    KVPropertyTable* t = p.GetPropertyTable();
    ASSERT_EQ(t->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(t->InfoAt(i)->Name, names[i]);
        // Every property starts marked changed, so the first processing pass sees all of them.
        EXPECT_TRUE(t->PropertyAt(i).Changed()) << names[i];
    }
    std::ostringstream os;
    p.WriteProperties(os);
    // The defaults are an empty name, one bar, stretching on, phase 0 and mute off.
    EXPECT_EQ(os.str(), "{ \"\", 1, 1, 0, 0 }");
    // Before any block is processed, Playing is true and Loaded is false.
    EXPECT_TRUE(p.Playing);
    EXPECT_FALSE(p.Loaded);
    EXPECT_EQ(p.InletCount(), 0);
    EXPECT_EQ(p.OutletCount(), 2);
}

// ---- the editor

class LoopPlayerForm : public FormFixture<SKLoopPlayer, TLoopPlayerForm>
{
protected:
    void SetUp() override
    {
        SavedOpen = EditorHost().OpenFileName;
        // The lambda records the folder and filter of each dialog request and returns whatever
        // Answer holds; an empty Answer acts as a cancel.
        EditorHost().OpenFileName = [this](QWidget*, const QString&, const QString& folder, const QString& filter) {
            AskedFolders.push_back(folder);
            Filters.push_back(filter);
            return Answer;
        };
        // The search paths and remembered folders are cleared both here and in TearDown, so the
        // sound-in folder and the resolved names start from the same state in every test.
        SetSoundFileSearchPaths({});
        ClearRememberedFolders();
        Open("LoopPlayer");
    }
    void TearDown() override
    {
        // The form is released before the host's dialog hook is restored, since the hook captures
        // this fixture.
        FormFixture::TearDown();
        EditorHost().OpenFileName = SavedOpen;
        SetSoundFileSearchPaths({});
        ClearRememberedFolders();
    }

    std::vector<QString> AskedFolders, Filters;
    QString Answer;
    decltype(TEditorHost::OpenFileName) SavedOpen;
};

TEST_F(LoopPlayerForm, LayoutAtTheDesignPositions)
{
    EXPECT_EQ(Form->windowTitle(), "LoopPlayer");
    EXPECT_EQ(Form->FileNamePanel->geometry(), QRect(25, 21, 286, 20));
    EXPECT_EQ(Form->OpenButton->geometry(), QRect(315, 21, 21, 20));
    EXPECT_EQ(Form->MuteCheckBox->pos(), QPoint(5, 47));
    EXPECT_EQ(Form->BarsNumberEdit->geometry(), QRect(102, 47, 55, 21));
    EXPECT_EQ(Form->PhaseNumberEdit->geometry(), QRect(210, 47, 55, 21));
    EXPECT_EQ(Form->StretchCheckBox->pos(), QPoint(281, 47));
    const struct { QJNumberEdit* Edit; double Min, Max; } edits[] = {{Form->BarsNumberEdit, 1, 32},
                                                                     {Form->PhaseNumberEdit, -512, 512}};
    // The default shows as "1", with no decimals, like every other whole number.
    EXPECT_EQ(Form->BarsNumberEdit->Text(), "1"); // whole numbers, also for the default
    for (const auto& e : edits) {
        EXPECT_EQ(e.Edit->Min(), e.Min);
        EXPECT_EQ(e.Edit->Max(), e.Max);
        EXPECT_EQ(e.Edit->Increment(), 1.0);
        EXPECT_FALSE(e.Edit->AutoIncrement());
        EXPECT_TRUE(e.Edit->IntegersOnly());
    }
    // The saved screenshot is only an artifact for inspection; nothing is compared with it.
    QDir().mkpath(SK_TEST_OUTPUT_DIR);
    Form->grab().save(QStringLiteral(SK_TEST_OUTPUT_DIR "/loopplayer_form.png"));
}

TEST_F(LoopPlayerForm, ControlsSetTheirPropertiesAndUpdateControlsLoadsThem)
{
    for (int k = 0; k < 3; ++k)
        Form->BarsNumberEdit->Step(1, false); // as three clicks of its up arrow
    EXPECT_EQ(Processor->BarCount.Get(), 4);
    EXPECT_TRUE(Processor->BarCount.TestAndClearChanged());
    for (int k = 0; k < 5; ++k)
        Form->PhaseNumberEdit->Step(-1, false);
    EXPECT_EQ(Processor->Phase.Get(), -5);
    EXPECT_TRUE(Processor->Phase.TestAndClearChanged());
    QTest::mouseClick(Form->StretchCheckBox, Qt::LeftButton);
    // Stretch defaults to on, so one click turns it off.
    EXPECT_FALSE(Processor->Stretch.Get());
    EXPECT_TRUE(Processor->Stretch.TestAndClearChanged());
    QTest::mouseClick(Form->MuteCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Processor->Mute.Get());
    EXPECT_TRUE(Processor->Mute.TestAndClearChanged());

    Processor->BarCount.Set(7);
    Processor->Phase.Set(-12);
    Processor->Stretch.Set(true);
    Processor->Mute.Set(false);
    // The changed bits are cleared after the direct Set calls, so any bit still set after
    // UpdateControls would come from the form writing its own controls back to the properties.
    ClearChangedBits();
    Form->UpdateControls();
    EXPECT_EQ(Form->BarsNumberEdit->Value(), 7.0);
    EXPECT_EQ(Form->PhaseNumberEdit->Value(), -12.0);
    EXPECT_EQ(Form->BarsNumberEdit->Text(), "7");
    EXPECT_EQ(Form->PhaseNumberEdit->Text(), "-12");
    EXPECT_TRUE(Form->StretchCheckBox->isChecked());
    EXPECT_FALSE(Form->MuteCheckBox->isChecked());
    // With an empty name, the panel shows only the " !" marker, as for a name that does not
    // resolve.
    EXPECT_EQ(Form->FileNamePanel->text(), " !"); // no name: nothing resolves
    for (int i = 0; i < Processor->GetPropertyTable()->Count(); ++i)
        EXPECT_FALSE(Processor->GetPropertyTable()->PropertyAt(i).Changed()) << i;
}

TEST_F(LoopPlayerForm, AChosenFileIsStoredRelativeAndShownInFull)
{
    TempFolder dir;
    const std::string beat = WriteRamp(dir, "loops/beat one.wav", 1, 100);
    SetSoundFileSearchPaths({dir.Path.string()});
    const std::string soundIn = GetSoundInFolder();

    // The first click finds no stored file, so the dialog opens at the sound-in folder.
    Answer.clear();
    QTest::mouseClick(Form->OpenButton, Qt::LeftButton);
    ASSERT_EQ(AskedFolders.size(), 1u);
    EXPECT_EQ(AskedFolders[0].toStdString(), soundIn);
    EXPECT_EQ(Filters[0], "Wave file (*.wav)");
    EXPECT_FALSE(Processor->LoopFile.Changed()); // cancelled
    EXPECT_EQ(Form->FileNamePanel->text(), " !");

    Answer = QString::fromStdString(beat);
    QTest::mouseClick(Form->OpenButton, Qt::LeftButton);
    // The name is stored relative to the search path dir, with its space kept. Choosing it also
    // moves the sound-in folder to the file's own folder, loops.
    EXPECT_STREQ(Processor->LoopFile.Get(), "loops/beat one.wav");
    EXPECT_TRUE(Processor->LoopFile.TestAndClearChanged());
    EXPECT_EQ(Form->FileNamePanel->text(), "loops/beat one.wav");
    EXPECT_EQ(GetSoundInFolder(), (dir.Path / "loops").string());

    // The dialog opens at the stored file; cancelling keeps it.
    Answer.clear();
    QTest::mouseClick(Form->OpenButton, Qt::LeftButton);
    // The third request at index 2 opens at the full resolved path of the stored file.
    ASSERT_EQ(AskedFolders.size(), 3u);
    EXPECT_EQ(AskedFolders[2].toStdString(), beat);
    EXPECT_STREQ(Processor->LoopFile.Get(), "loops/beat one.wav");
    EXPECT_FALSE(Processor->LoopFile.Changed());

    // Once the search path is gone the name no longer resolves: marked.
    SetSoundFileSearchPaths({});
    Form->UpdateControls();
    // The stored name is kept as it is, and only the appended " !" shows that it no longer
    // resolves.
    EXPECT_EQ(Form->FileNamePanel->text(), "loops/beat one.wav !");
}
