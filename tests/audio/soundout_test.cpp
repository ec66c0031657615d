/*
 * Tests the stage that records the patch to a wave file and plays one back in place of its inlets.
 * A Rig wires a Feed's two outlets into the stage, writes a known ramp into them before each block
 * and runs the stage's Process as the engine does. Commands go through Action under a FakeHost
 * that counts engine locks. Each result is checked by reading the file back: DataOf takes the
 * samples after the 44-byte header, and RampTake rebuilds what a recording of given blocks must
 * hold. TransportState reads -1 with no usable file, 0 stopped, 1 recording, 2 armed and 3
 * playing.
 */
#include "audio/soundin.h"
#include "audio/soundout.h"
#include "patch/preset.h"
#include "wavefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

using namespace wavetest;

namespace {

// Two outlets whose blocks the test writes before each block runs.
class Feed : public KVDynSigPipe
{
public:
    // No inlets and two outlets, each bound to a signal the test owns, so whatever Rig::Run or a
    // test writes into L and R is what the stage's inlets read.
    explicit Feed(KVDynSigContext* context) : KVDynSigPipe(context, 0, 2)
    {
        SetOutletSignal(0, &L);
        SetOutletSignal(1, &R);
    }
    // Does nothing: the outlets keep what the test last wrote, which lets the clipping test Fill
    // them and call the stage's Process directly.
    void Process() override {}
    KVSignal L, R;
};

// A clipboard that always reads as empty and drops whatever is set, so no test depends on a real
// one.
class NoClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return std::nullopt; }
    void SetText(const std::string&) override {}
};

// Counts the engine lock and notes what the file system held when it was taken and released.
class FakeHost : public TEngineHost
{
public:
    void SetPatchChanged(bool changed) override { Changed = changed; }
    bool PatchChanged() const override { return Changed; }
    // Counts first, then sets the flag, then runs the hook, so a hook sees the lock as held; the
    // open test's hook checks whether the output file exists yet at this moment.
    void LockEngine() override
    {
        ++Locks;
        Locked = true;
        if (OnLock)
            OnLock();
    }
    // The mirror of LockEngine: the hook runs after the flag is cleared, so it sees what the stage
    // did while it held the lock.
    void UnlockEngine() override
    {
        ++Unlocks;
        Locked = false;
        if (OnUnlock)
            OnUnlock();
    }
    // The host offers no signal context; the stages get theirs from their constructors in Rig.
    KVDynSigContext* SignalContext() override { return nullptr; }
    TTextClipboard& Clipboard() override { return Board; }

    bool Changed = false;
    bool Locked = false;
    int Locks = 0;
    int Unlocks = 0;
    // Optional hooks; an empty std::function is skipped, so tests that only count need not set
    // them.
    std::function<void()> OnLock, OnUnlock;
    NoClipboard Board;
};

// A block of the feed: left sample i of block b is Value(b, i), right is its negative / 2.
float LeftValue(int block, uint32_t i)
{
    // The frame index since the Rig began, wrapped at 20000, so every value stays below 20000 /
    // 32768 and never clips; for example block 1, i 10 gives 266 / 32768, and block 78, i 32 wraps
    // to 0.
    return static_cast<float>((block * 256 + static_cast<int>(i)) % 20000) / 32768.0f;
}

// Members are built in declaration order and destroyed in reverse: Context and Host exist before
// the stages that take their addresses and outlive them, and In is built before Out, which takes
// its address.
struct Rig
{
    KVDynSigContext Context;
    FakeHost Host;
    SKSoundIn In{&Context};
    SKSoundOut Out{&Context, &Host, &In};
    Feed Source{&Context};
    // Counts every block run since the Rig was made, recorded or not, so the ramp goes on across
    // calls and RampTake indices in the tests count from the Rig's start.
    int Block = 0;

    Rig()
    {
        // Outlet 0 feeds inlet 0 (left) and outlet 1 feeds inlet 1 (right).
        Context.Connect(&Source, 0, &Out, 0, false);
        Context.Connect(&Source, 1, &Out, 1, false);
    }
    // Setting the name and then calling Reset is what opens the file; the open test shows this
    // taking the engine lock once.
    void Open(const std::string& path)
    {
        Out.OutputFile.Set(path.c_str());
        Out.Reset();
    }
    // One block of the ramp through the stage, as the engine runs it.
    void Run(int blocks = 1)
    {
        for (int n = 0; n < blocks; ++n) {
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                // Right is minus half of left, so a swapped or duplicated channel shows in the
                // data.
                Source.L[i] = LeftValue(Block, i);
                Source.R[i] = -LeftValue(Block, i) / 2;
            }
            Out.Process();
            ++Block;
        }
    }
    // Sets Action under the engine lock, as the window does; each call adds one to the host's lock
    // and unlock counts.
    void Command(int action)
    {
        Host.LockEngine();
        Out.Action.Set(action);
        Host.UnlockEngine();
    }
};

// What the recording of blocks [first, first + count) of the ramp holds, interleaved.
std::vector<int16_t> RampTake(int first, int count)
{
    // Uses the same scaling by 32767 with truncation toward zero that the recording test checks;
    // left value n / 32768 becomes n - 1 for n from 1 up, so frame 266 is stored as 265 on the
    // left and -132 on the right.
    std::vector<int16_t> s;
    for (int b = first; b < first + count; ++b)
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            s.push_back(static_cast<int16_t>(std::trunc(LeftValue(b, i) * 32767.0f)));
            s.push_back(static_cast<int16_t>(std::trunc(-LeftValue(b, i) / 2 * 32767.0f)));
        }
    return s;
}

// Assumes the 44-byte header these tests write and reads little-endian 16-bit samples; a lone
// trailing byte is dropped by the bound at + 1 < size.
std::vector<int16_t> DataOf(const std::string& path)
{
    const Bytes f = ReadFile(path);
    std::vector<int16_t> s;
    for (size_t at = 44; at + 1 < f.size(); at += 2)
        s.push_back(static_cast<int16_t>(f[at] | f[at + 1] << 8));
    return s;
}

} // namespace

TEST(SoundOut, PropertyTableNamesTheFiveStoredSettingsInOrder)
{
    KVDynSigContext context;
    SKSoundOut out(&context);
    KVPropertyTable* table = out.GetPropertyTable();
    ASSERT_EQ(table->Count(), 5);
    const char* names[] = {"OutputFile", "Action", "FileMode", "PunchMode", "RecordDuration"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(table->InfoAt(i)->Name, names[i]);
    std::ostringstream text;
    table->Write(text);
    EXPECT_EQ(text.str(), "{ \"\", 0, 0, 0, 300 }");
    EXPECT_EQ(out.TransportState.Get(), -1);
    EXPECT_FALSE(out.Action.Changed());
    EXPECT_TRUE(out.OutputFile.Changed());
    EXPECT_TRUE(out.RecordDuration.Changed());
    EXPECT_EQ(out.InletCount(), 2);
    EXPECT_EQ(out.OutletCount(), 0);
}

TEST(SoundOut, OpensUnderTheEngineLockAndCreatesAMissingFile)
{
    Rig rig;
    const std::string path = FreshPath("out-open.wav");
    // Each starts at the opposite of the expected value, so a hook that never runs fails the
    // checks.
    bool existedAtLock = true, existedAtUnlock = false;
    rig.Host.OnLock = [&] { existedAtLock = std::filesystem::exists(path); };
    rig.Host.OnUnlock = [&] { existedAtUnlock = std::filesystem::exists(path); };
    rig.Open(path);
    EXPECT_EQ(rig.Host.Locks, 1);
    EXPECT_EQ(rig.Host.Unlocks, 1);
    EXPECT_FALSE(existedAtLock);
    EXPECT_TRUE(existedAtUnlock);
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(rig.Out.FileLength.Get(), 0.0);

    // Reset without a new name keeps the file and the transport.
    rig.Command(2);
    rig.Run(3);
    rig.Out.Reset();
    EXPECT_EQ(rig.Host.Locks, 2); // only the command's
    EXPECT_EQ(rig.Out.TransportState.Get(), 1);
}

TEST(SoundOut, AnOutputFileOfAnotherShapeGivesNoFileAndKeepsItsBytes)
{
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"mono", Wave({.Channels = 1}, Ramp(100))},
        {"22050 Hz", Wave({.Rate = 22050}, Ramp(100))},
        {"not a wave file", Bytes{'t', 'e', 'x', 't'}},
    };
    for (const auto& c : cases) {
        Rig rig;
        const std::string path = FreshPath("out-refused.wav");
        WriteFile(path, c.bytes);
        rig.Open(path);
        EXPECT_EQ(rig.Out.TransportState.Get(), -1) << c.what;
        EXPECT_EQ(rig.Out.WaveFile, nullptr) << c.what;
        rig.Command(2);
        // 70 blocks are more than one buffer, so a stage that wrote would have reached the file;
        // its bytes must stay as they were.
        rig.Run(70);
        EXPECT_EQ(rig.Out.TransportState.Get(), -1) << c.what;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    }
    Rig rig;
    rig.Open("");
    EXPECT_EQ(rig.Out.TransportState.Get(), -1);
}

TEST(SoundOut, TimedRecordingOfOneSecondStopsAfter173Blocks)
{
    Rig rig;
    const std::string path = FreshPath("out-timed.wav");
    rig.Open(path);
    rig.Out.PunchMode.Set(2);
    rig.Out.RecordDuration.Set(1000);
    rig.Command(2);
    // 1000 ms is 44100 frames, 172.27 blocks of 256, so the take still runs after 172 blocks and
    // ends in the 173rd, which is recorded whole.
    rig.Run(172);
    EXPECT_EQ(rig.Out.TransportState.Get(), 1);
    rig.Run();
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    EXPECT_FALSE(rig.Out.Action.Changed());
    rig.Run(5);
    // 173 × 256 = 44288 frames, 4 bytes each, 177152 data bytes; the RIFF size is 36 more, 177188.
    EXPECT_EQ(rig.Out.WaveFile->FrameCount, 44288u);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 177152u);
    EXPECT_EQ(Get32(file, 40), 177152u);
    EXPECT_EQ(Get32(file, 4), 177188u);
    EXPECT_EQ(DataOf(path), RampTake(0, 173));
    EXPECT_NEAR(rig.Out.FileLength.Get(), 44288.0 / 44.1, 1e-9);
    EXPECT_NEAR(rig.Out.FilePosition.Get(), 44288.0 / 44.1, 1e-9);
}

TEST(SoundOut, RecordingClipsToPlusOrMinus32767AndTruncates)
{
    const struct
    {
        float in;
        int16_t out;
    } cases[] = {{1.5f, 32767},   {-1.5f, -32767}, {0.99999f, 32766}, {-0.99999f, -32766}, {0.5f, 16383},
                 {1.0f, 32767},   {-1.0f, -32767}, {std::numeric_limits<float>::infinity(), 32767},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {-3e9f, -32767}};
    Rig rig;
    const std::string path = FreshPath("out-clip.wav");
    rig.Open(path);
    rig.Command(2);
    for (const auto& c : cases) {
        // One block per case, 256 frames of two channels, 512 samples; left gets the value, right
        // its negative.
        rig.Source.L.Fill(c.in);
        rig.Source.R.Fill(-c.in);
        rig.Out.Process();
    }
    // The block run after the stop is not recorded: the data holds exactly one block per case, NaN
    // giving 0 and every overflow ±32767, never -32768.
    rig.Command(0);
    rig.Out.Process();
    const auto data = DataOf(path);
    ASSERT_EQ(data.size(), std::size(cases) * 512);
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(data[k * 512], cases[k].out) << cases[k].in;
        EXPECT_EQ(data[k * 512 + 511], std::isnan(cases[k].in) ? 0 : -cases[k].out) << cases[k].in;
    }
}

TEST(SoundOut, AppendFollowsTheFirstTakeAndOverwriteEmptiesTheFileFirst)
{
    Rig rig;
    const std::string path = FreshPath("out-append.wav");
    rig.Open(path);
    rig.Command(2);
    rig.Run(10);
    // Block 10 runs after the stop and is not recorded, so the second take starts at block 11.
    rig.Command(0);
    rig.Run();
    // 1024 bytes a block: 256 frames of 4 bytes.
    EXPECT_EQ(Get32(ReadFile(path), 40), 10u * 1024u);
    rig.Command(2);
    rig.Run(70); // over a full buffer
    rig.Command(0);
    rig.Run();
    const Bytes file = ReadFile(path);
    EXPECT_EQ(Get32(file, 40), 80u * 1024u);
    EXPECT_EQ(Get32(file, 4), 36u + 80u * 1024u);
    auto expected = RampTake(0, 10);
    const auto second = RampTake(11, 70);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(DataOf(path), expected);

    // Overwrite: the file is emptied first, so only blocks 82 to 85 remain.
    rig.Out.FileMode.Set(1);
    rig.Command(2);
    rig.Run(4);
    rig.Command(0);
    rig.Run();
    EXPECT_EQ(DataOf(path), RampTake(82, 4));
    EXPECT_EQ(Get32(ReadFile(path), 4), 36u + 4u * 1024u);
}

// A "FileMode" other than 1 (from a hand-edited document) appends: a recording never starts where
// playback left the file and writes over the middle of an earlier take.
TEST(SoundOut, AnUnknownFileModeAppends)
{
    Rig rig;
    const std::string path = FreshPath("out-mode.wav");
    rig.Open(path);
    rig.Command(2);
    rig.Run(100);
    rig.Command(0);
    rig.Run();
    rig.Command(1);
    // Blocks 101 to 120 play the take, leaving the file's position inside it; the new take is
    // appended after block 99 all the same.
    rig.Run(20); // the stream stands inside the take
    rig.Out.FileMode.Set(7);
    rig.Command(2);
    rig.Run(4);
    rig.Command(0);
    rig.Run();
    auto expected = RampTake(0, 100);
    const auto second = RampTake(121, 4);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(DataOf(path), expected);
    EXPECT_EQ(Get32(ReadFile(path), 40), 104u * 1024u);
}

TEST(SoundOut, EveryBufferWrittenDuringARecordingIsCountedInTheHeader)
{
    Rig rig;
    const std::string path = FreshPath("out-patched.wav");
    rig.Open(path);
    rig.Command(2);
    // 64 blocks fill one buffer of 16384 frames; the 10 after it are still buffered.
    rig.Run(64 + 10);
    ASSERT_EQ(rig.Out.TransportState.Get(), 1);
    // Read while the take goes on, as another program (or the next run after a crash) would.
    WaveFileInfo info;
    ASSERT_TRUE(ReadWaveFileInfo(path.c_str(), info));
    // The header counts the buffer already written, not the 10 blocks still held.
    EXPECT_EQ(info.FrameCount, 16384u);
    EXPECT_EQ(Get32(ReadFile(path), 4), 36u + 65536u);
    rig.Run(64);
    ASSERT_TRUE(ReadWaveFileInfo(path.c_str(), info));
    EXPECT_EQ(info.FrameCount, 32768u);
}

// Each way a take can end other than its own stop keeps the frames still in the buffer.
TEST(SoundOut, EveryWayARecordingEndsKeepsItsTail)
{
    // Each ending comes after 70 blocks: one buffer written, 6 blocks still held, which the ending
    // must write.
    const std::function<void(Rig&)> endings[] = {
        [](Rig& r) { r.Open(FreshPath("out-tail-other.wav")); }, // replacing the file (or a document load)
        [](Rig& r) { r.Command(1); r.Run(); },                  // switching straight to playback
        [](Rig& r) { r.Command(2); r.Run(); },                  // record pressed again (append)
        [](Rig& r) { r.Out.EndTake(); },                         // its module deleted
    };
    int n = 0;
    for (const auto& end : endings) {
        const std::string path = FreshPath("out-tail.wav");
        {
            Rig rig;
            rig.Open(path);
            rig.Command(2);
            // The Rig goes out of scope too; an ending that runs another block may add to the
            // file, hence the check on the first 70 blocks only.
            rig.Run(70);
            end(rig);
        }
        const auto data = DataOf(path);
        ASSERT_GE(data.size(), 70u * 512u) << n;
        EXPECT_EQ(std::vector<int16_t>(data.begin(), data.begin() + 70 * 512), RampTake(0, 70)) << n;
        ++n;
    }
    // Destroying the stage (the program ends).
    const std::string path = FreshPath("out-tail.wav");
    {
        // Three blocks never fill a buffer, so only the stage's destruction writes them and fixes
        // the header to 3 × 1024 bytes.
        auto rig = std::make_unique<Rig>();
        rig->Open(path);
        rig->Command(2);
        rig->Run(3);
    }
    EXPECT_EQ(DataOf(path), RampTake(0, 3));
    EXPECT_EQ(Get32(ReadFile(path), 40), 3u * 1024u);
}

// Ending a take from the GUI thread (the module deleted under the engine lock its deleter holds):
// the file is whole at once, the stage stops, and the lock is neither taken nor released.
TEST(SoundOut, EndTakeWritesTheTailAndStopsWithoutTouchingTheLock)
{
    const std::string path = FreshPath("out-endtake.wav");
    Rig rig;
    rig.Out.EndTake(); // no file: nothing
    EXPECT_EQ(rig.Out.TransportState.Get(), -1);
    rig.Open(path);
    rig.Command(2);
    rig.Run(70);
    // Counts before EndTake, so any lock it takes or releases would show.
    const int locks = rig.Host.Locks, unlocks = rig.Host.Unlocks;
    rig.Out.EndTake();
    EXPECT_EQ(rig.Host.Locks, locks);
    EXPECT_EQ(rig.Host.Unlocks, unlocks);
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    EXPECT_FALSE(rig.Out.Action.Changed());
    EXPECT_EQ(DataOf(path), RampTake(0, 70)) << "on disk before the stage goes";
    EXPECT_EQ(Get32(ReadFile(path), 40), 70u * 1024u);
    rig.Run(5);
    EXPECT_EQ(DataOf(path).size(), 70u * 512u) << "nothing more is recorded";

    // Playing, and armed for the sound-in stage: both stop, the file as it was.
    for (int command : {1, 2}) {
        rig.Out.PunchMode.Set(1);
        rig.Command(command);
        rig.Run(2);
        ASSERT_EQ(rig.Out.TransportState.Get(), command == 1 ? 3 : 2);
        rig.Out.EndTake();
        EXPECT_EQ(rig.Out.TransportState.Get(), 0) << command;
        const KVSignal *l = nullptr, *r = nullptr;
        rig.Run(1);
        rig.Out.GetOutputSignals(l, r);
        EXPECT_EQ(l, &rig.Source.L) << "the inlets are heard again";
        EXPECT_EQ(DataOf(path), RampTake(0, 70)) << command;
    }
}

TEST(SoundOut, ADocumentOrPresetSavedWhileRecordingNeverStartsATake)
{
    const std::string path = FreshPath("out-document.wav");
    const Bytes take = Wave({}, Ramp(2 * 500, 3));
    WriteFile(path, take);
    Rig rig;
    std::ostringstream saved;
    {
        // The fields in table order: name, Action 2 (record), FileMode 1 (Overwrite), PunchMode,
        // RecordDuration.
        std::string t = "{ \"" + path + "\", 2, 1, 0, 300 }"; // recording, Overwrite
        std::istringstream in(t);
        rig.Out.ReadProperties(in);
        ASSERT_FALSE(in.fail());
    }
    // Reading leaves Action at 0 but keeps Overwrite, so the document neither starts a take nor
    // empties the file.
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    EXPECT_EQ(rig.Out.FileMode.Get(), 1);
    rig.Out.Reset();
    ASSERT_EQ(rig.Out.TransportState.Get(), 0);
    rig.Run(100);
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(ReadFile(path), take);

    // A preset captured while recording holds "record": recalled, it neither ends the take nor starts
    // it again (which would empty the file in "Overwrite"); recalled once the take is over, it starts
    // none.
    KVPreset preset(rig.Out.GetPropertyTable());
    rig.Out.FileMode.Set(0);
    rig.Command(2);
    rig.Run(2);
    preset.Capture();
    // Slot 1 is Action, captured as an integer holding 2.
    EXPECT_EQ(preset.ValueAt(1)->TypeCodeOf(), KVProperty::IntType);
    rig.Out.FileMode.Set(1);
    // Restored while recording, Action reads 2 again without its changed bit, and the take goes on
    // instead of restarting and emptying the file.
    preset.Restore();
    EXPECT_EQ(rig.Out.FileMode.Get(), 0) << "the settings are recalled";
    EXPECT_EQ(rig.Out.Action.Get(), 2);
    EXPECT_FALSE(rig.Out.Action.Changed());
    rig.Run(3);
    EXPECT_EQ(rig.Out.TransportState.Get(), 1);
    rig.Command(0);
    rig.Run();
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    // The 500-frame file plus 5 appended blocks: 2 before the capture and 3 after it.
    EXPECT_EQ(rig.Out.WaveFile->FrameCount, 500u + 5u * 256u);
    rig.Out.FileMode.Set(1);
    // Restored once stopped, the captured 2 comes back as 0 and no take starts.
    preset.Restore();
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    rig.Run(5);
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(rig.Out.WaveFile->FrameCount, 500u + 5u * 256u);
    // The text still says what the transport did.
    rig.Command(2);
    rig.Run();
    std::ostringstream text;
    rig.Out.WriteProperties(text);
    EXPECT_NE(text.str().find("\", 2, 0, 0, 300 }"), std::string::npos) << text.str();
}

TEST(SoundOut, OverwriteOnAFileThatCannotBeEmptiedShowsNoFileAndKeepsTheTake)
{
    const Bytes take = Wave({}, Ramp(2 * 300, 1));
    // A sealed memory file: F_SEAL_SHRINK forbids making it smaller, so Overwrite cannot empty it.
    SealedFile locked(take);
    ASSERT_TRUE(locked.Ok);
    ASSERT_TRUE(locked.Seal(F_SEAL_SHRINK));
    Rig rig;
    rig.Open(locked.Path());
    ASSERT_EQ(rig.Out.TransportState.Get(), 0);
    rig.Out.FileMode.Set(1);
    rig.Command(2);
    rig.Run(70);
    // The failed emptying leaves no file, clears Action and refuses playback after it, with the
    // file's bytes kept.
    EXPECT_EQ(rig.Out.TransportState.Get(), -1);
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    EXPECT_EQ(locked.Contents(), take);
    rig.Command(1);
    rig.Run(3);
    EXPECT_EQ(rig.Out.TransportState.Get(), -1);
}

TEST(SoundOut, AFullDiskStopsTheRecordingWithAHeaderThatCountsWhatWasWritten)
{
    // Ten pages: room for 10229 frames after the header, less than one buffer.
    Bytes contents = StereoHeader(36, 0);
    // 10 pages of 4096 bytes: 40960 - 44 = 40916 bytes, room for 10229 frames of 4 bytes.
    contents.resize(40960, 0);
    SealedFile disk(contents);
    ASSERT_TRUE(disk.Ok);
    // F_SEAL_GROW keeps the file at this size, so writes past it fail like a full disk.
    ASSERT_TRUE(disk.Seal(F_SEAL_GROW));
    Rig rig;
    rig.Open(disk.Path());
    ASSERT_EQ(rig.Out.TransportState.Get(), 0);
    rig.Command(2);
    // The buffer of 16384 frames fills in the 64th block; until then nothing is written.
    rig.Run(63);
    EXPECT_EQ(rig.Out.TransportState.Get(), 1);
    rig.Run();
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    EXPECT_EQ(rig.Out.WaveFile->FrameCount, 10229u);
    const Bytes file = disk.Contents();
    EXPECT_EQ(file.size(), 44u + 10229u * 4u);
    EXPECT_EQ(Get32(file, 40), 10229u * 4u);
    // The RIFF size is the whole file less 8, so it counts only the frames that fit.
    EXPECT_EQ(Get32(file, 4), file.size() - 8);
    rig.Run(5); // stays stopped
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
}

TEST(SoundOut, PlaybackEndsInTheBlockThatReachesTheLastFrameAndTheInletsFollow)
{
    const std::string path = FreshPath("out-play.wav");
    const auto file = Ramp(2 * 20000, 5);
    WriteFile(path, Wave({}, file));
    Rig rig;
    rig.Open(path);
    rig.Command(1);
    std::vector<float> heardL;
    const KVSignal* l = nullptr;
    const KVSignal* r = nullptr;
    // 78 blocks are 19968 frames, all taken from the file, while the stage keeps playing.
    for (int b = 0; b < 78; ++b) {
        rig.Run();
        rig.Out.GetOutputSignals(l, r);
        ASSERT_EQ(l, &rig.Out.PlaybackL) << b;
        heardL.insert(heardL.end(), l->Samples, l->Samples + KVBlockSize);
    }
    EXPECT_EQ(rig.Out.TransportState.Get(), 3);
    // Block 79 holds frames 19968 to 20223; the second load starts at frame 16384 and has 3616
    // frames, 7232 samples, so the last file frame falls at index 31.
    rig.Run(); // block 79 reaches sample 7232 of the second buffer load
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    rig.Out.GetOutputSignals(l, r);
    // The ending block still comes from the playback signals, silent after frame 19999.
    ASSERT_EQ(l, &rig.Out.PlaybackL); // the end of the file is heard
    heardL.insert(heardL.end(), l->Samples, l->Samples + KVBlockSize);
    ASSERT_EQ(heardL.size(), 79u * 256u);
    for (size_t f = 0; f < heardL.size(); ++f)
        ASSERT_EQ(heardL[f], f < 20000 ? float(file[2 * f]) / 32768.0f : 0.0f) << f;
    EXPECT_EQ(r->Samples[31], float(file[2 * 19999 + 1]) / 32768.0f);
    EXPECT_EQ(r->Samples[32], 0.0f);
    // Only the block after the end hands the inlets back.
    rig.Run();
    rig.Out.GetOutputSignals(l, r);
    EXPECT_EQ(l, &rig.Source.L);
    EXPECT_EQ(r, &rig.Source.R);
}

TEST(SoundOut, PlayingAnEmptyFileGivesOneSilentBlock)
{
    Rig rig;
    // A missing file is created empty on open, so playback meets its end in its first block.
    rig.Open(FreshPath("out-empty.wav"));
    rig.Command(1);
    rig.Run();
    const KVSignal* l = nullptr;
    const KVSignal* r = nullptr;
    rig.Out.GetOutputSignals(l, r);
    EXPECT_EQ(l, &rig.Out.PlaybackL);
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        ASSERT_EQ((*l)[i], 0.0f);
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    rig.Run();
    rig.Out.GetOutputSignals(l, r);
    EXPECT_EQ(l, &rig.Source.L);
}

TEST(SoundOut, SoundInSyncArmsThenPunchesInAndOutWithTheFilePlayback)
{
    Rig rig;
    const std::string path = FreshPath("out-sync.wav");
    rig.Open(path);
    rig.Out.PunchMode.Set(1);
    rig.Command(2);
    // With PunchMode 1 and the sound-in stage stopped, blocks 0 to 4 only arm and are not
    // recorded.
    rig.Run(5);
    EXPECT_EQ(rig.Out.TransportState.Get(), 2);
    // Store sets Active without its changed bit, as the sound-in stage would itself.
    rig.In.Active.Store(true); // the sound-in stage plays
    rig.Run(7);
    EXPECT_EQ(rig.Out.TransportState.Get(), 1);
    rig.In.Active.Store(false);
    rig.Run(); // the block that sees it stopped is recorded, then the take ends
    EXPECT_EQ(rig.Out.TransportState.Get(), 0);
    EXPECT_EQ(rig.Out.Action.Get(), 0);
    rig.Run(3);
    // Blocks 5 to 11 while the sound-in stage plays, plus block 12 that sees it stopped: 8 blocks
    // from block 5.
    EXPECT_EQ(DataOf(path), RampTake(5, 8));

    // Punch in at once when the sound-in stage already plays.
    rig.In.Active.Store(true);
    rig.Command(2);
    rig.Run();
    EXPECT_EQ(rig.Out.TransportState.Get(), 1);
}
