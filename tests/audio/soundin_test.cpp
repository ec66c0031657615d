#include "audio/soundin.h"
#include "wavefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

using namespace wavetest;

namespace {

struct InRig
{
    KVDynSigContext Context;
    SKInputMeters Meters;
    SKSoundIn In{&Context, &Meters};
    std::vector<float> L, R; // everything the outlets carried, block after block

    void Open(const std::string& path)
    {
        In.InputFile.Set(path.c_str());
        In.Reset();
    }
    void Play()
    {
        In.UseADC.Set(false);
        In.Active.Set(true);
    }
    void Run(int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b) {
            In.Process();
            L.insert(L.end(), In.OutL.Samples, In.OutL.Samples + KVBlockSize);
            R.insert(R.end(), In.OutR.Samples, In.OutR.Samples + KVBlockSize);
        }
    }
    // Blocks until Active goes false, at most `limit`; returns how many ran.
    int RunUntilStopped(int limit)
    {
        int n = 0;
        while (n < limit && In.Active.Get()) {
            Run();
            ++n;
        }
        return n;
    }
};

float S(int16_t v)
{
    return static_cast<float>(v) / 32768.0f;
}

// What file playback gives, frame by frame, for `frames` output frames: the file's frames (for stereo
// left and right, for mono the one channel on both), looped with `silenceFrames` of silence between
// passes when loop is set, else silence after its end.
void Expect(const std::vector<float>& gotL, const std::vector<float>& gotR, const std::vector<int16_t>& file,
            int channels, bool loop, size_t silenceFrames, size_t frames, const char* what)
{
    const size_t fileFrames = file.size() / size_t(channels);
    const size_t period = fileFrames + silenceFrames;
    ASSERT_GE(gotL.size(), frames) << what;
    for (size_t f = 0; f < frames; ++f) {
        size_t k = loop ? f % period : f;
        float l = 0.0f, r = 0.0f;
        if (k < fileFrames) {
            l = S(file[k * size_t(channels)]);
            r = channels == 1 ? l : S(file[k * size_t(channels) + 1]);
        }
        ASSERT_EQ(gotL[f], l) << what << " frame " << f;
        ASSERT_EQ(gotR[f], r) << what << " frame " << f;
    }
}

std::string MakeFile(const std::string& name, const Fmt& fmt, const std::vector<int16_t>& samples)
{
    const std::string path = FreshPath(name);
    WriteFile(path, Wave(fmt, samples));
    return path;
}

} // namespace

TEST(SoundIn, PropertyTableHoldsTheNineStoredValuesInOrder)
{
    KVDynSigContext context;
    SKSoundIn in(&context);
    KVPropertyTable* table = in.GetPropertyTable();
    const char* names[] = {"UseADC",     "InputFile",  "FileIsGood", "Active",  "Loop",
                           "LoopDelay",  "AutoRewind", "Location",   "Duration"};
    ASSERT_EQ(table->Count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(table->InfoAt(i)->Name, names[i]);
        EXPECT_TRUE(table->PropertyAt(i).Changed()) << names[i];
    }
    std::ostringstream text;
    table->Write(text);
    EXPECT_EQ(text.str(), "{ 1, \"\", 0, 0, 0, 0, 0, 0, 0 }");
    EXPECT_EQ(in.InletCount(), 0);
    ASSERT_EQ(in.OutletCount(), 2);
    EXPECT_EQ(in.Outlets[0].Signal, &in.OutL);
    EXPECT_EQ(in.Outlets[1].Signal, &in.OutR);
}

TEST(SoundIn, AMonoFileFeedsBothOutletsAndBothMeters)
{
    InRig rig;
    const auto file = Ramp(1000, 3);
    rig.Open(MakeFile("in-mono.wav", {.Channels = 1}, file));
    EXPECT_TRUE(rig.In.FileIsGood.Get());
    EXPECT_NEAR(rig.In.Duration.Get(), 1000.0 / 44.1, 1e-9);
    rig.Meters.HistoryIndex = 17;
    rig.Play();
    rig.Run();
    Expect(rig.L, rig.R, file, 1, false, 0, 256, "mono");
    EXPECT_GT(rig.Meters.PeakL, 0.0f);
    EXPECT_EQ(rig.Meters.PeakL, rig.Meters.PeakR);
    EXPECT_EQ(rig.Meters.HistoryL[17], rig.Meters.PeakL);
    EXPECT_EQ(rig.Meters.HistoryR[17], rig.Meters.PeakR);
}

TEST(SoundIn, AStereoFileEndsInTheBlockThatPlaysItsLastFrame)
{
    for (bool rewind : {false, true}) {
        InRig rig;
        const auto file = Ramp(2 * 30000, 1); // 22050 frames in the first half, 7950 in the second
        rig.Open(MakeFile("in-stereo.wav", {}, file));
        rig.In.AutoRewind.Set(rewind);
        rig.Play();
        // Frame 29999 lies in block 117: the 118th block clears Active.
        EXPECT_EQ(rig.RunUntilStopped(1000), 118) << rewind;
        rig.Run(3); // then silence
        Expect(rig.L, rig.R, file, 2, false, 0, 121 * 256, rewind ? "rewind" : "no rewind");
        EXPECT_EQ(rig.Meters.PeakL, 0.0f);
        EXPECT_EQ(rig.In.Location.Get(), rewind ? 0.0 : rig.In.Duration.Get());

        // Started again: from the start with AutoRewind; without it the first block meets the end.
        rig.L.clear();
        rig.R.clear();
        rig.In.Active.Set(true);
        rig.Run();
        EXPECT_EQ(rig.In.Active.Get(), rewind);
        if (rewind)
            Expect(rig.L, rig.R, file, 2, false, 0, 256, "again");
        else
            EXPECT_EQ(rig.L, std::vector<float>(256, 0.0f));
    }
}

TEST(SoundIn, LoopsFollowTheEndWithTheLoopSilenceInWholeFrames)
{
    const struct
    {
        const char* what;
        int channels;
        size_t fileFrames;
        double delay;         // ms
        size_t silenceFrames; // what the delay comes to
        int blocks;
    } cases[] = {
        {"mono, no gap, shorter than a half", 1, 1000, 0.0, 0, 200},
        {"stereo, no gap", 2, 30000, 0.0, 0, 300},
        {"mono, 2000 ms over several halves", 1, 50000, 2000.0, 88200, 800},
        {"stereo, 125 ms keeps left and right", 2, 3000, 125.0, 5512, 400},
        {"stereo file shorter than the silence's rest of a half", 2, 100, 10.0, 441, 300},
    };
    for (const auto& c : cases) {
        InRig rig;
        const auto file = Ramp(size_t(c.channels) * c.fileFrames, 1);
        rig.Open(MakeFile("in-loop.wav", {.Channels = uint16_t(c.channels)}, file));
        rig.In.Loop.Set(true);
        rig.In.LoopDelay.Set(c.delay);
        rig.Play();
        rig.Run(c.blocks);
        EXPECT_TRUE(rig.In.Active.Get()) << c.what;
        Expect(rig.L, rig.R, file, c.channels, true, c.silenceFrames, size_t(c.blocks) * 256, c.what);
    }
}

TEST(SoundIn, SettingTheLocationSeeksAtTheNextRefill)
{
    InRig rig;
    const auto file = Ramp(500000, 2);
    rig.Open(MakeFile("in-seek.wav", {.Channels = 1}, file));
    rig.Play();
    rig.Run(10);
    rig.In.Location.Set(5000.0);
    rig.Run(500);
    // Both halves buffered before the seek play first: 88200 frames, then 5 s into the file.
    ASSERT_EQ(rig.L.size(), 510u * 256u);
    for (size_t f = 0; f < rig.L.size(); ++f)
        ASSERT_EQ(rig.L[f], S(file[f < 88200 ? f : f - 88200 + 220500])) << f;
    EXPECT_NEAR(rig.In.Location.Get(), 7000.0, 1e-6); // after the refill that read up to 7 s

    // Seeking before playback: playback starts there.
    InRig again;
    again.Open(MakeFile("in-seek.wav", {.Channels = 1}, file));
    again.In.Location.Set(1000.0);
    again.Play();
    again.Run();
    EXPECT_EQ(again.L[0], S(file[44100]));
}

// A file refused gives silence, keeps no duration of an earlier file (the document would save it
// with the refused name), and says why it was refused: what the user would have to change.
TEST(SoundIn, FilesThatAreNotPlayableGiveSilence)
{
    const auto extensible = [](const Fmt& f, size_t samples) {
        return Riff({ExtensibleFmtChunk(f), Chunk("data", Samples(Ramp(samples)))});
    };
    const std::string folder = FreshPath("in-folder.wav");
    std::filesystem::create_directories(folder);
    UnwrittenPipe pipe(FreshPath("in-pipe.wav"));
    ASSERT_TRUE(pipe.Ok);
    const struct
    {
        const char* what;
        Bytes bytes;      // written to a fresh file unless `path` names one
        std::string path;
        TInputRefusal why;
        int channels;
    } cases[] = {
        {"8-bit", Wave({.Bits = 8}, Ramp(300)), "", TInputRefusal::NotPcm16, 0},
        {"24-bit", Wave({.Bits = 24}, Ramp(300)), "", TInputRefusal::NotPcm16, 0},
        {"float", Wave({.Format = 3, .Bits = 32}, Ramp(600)), "", TInputRefusal::NotPcm16, 0},
        {"compressed", Wave({.Format = 2}, Ramp(300)), "", TInputRefusal::NotPcm16, 0},
        {"3 channels", Wave({.Channels = 3}, Ramp(3 * 300)), "", TInputRefusal::Channels, 3},
        {"6 channels", Wave({.Channels = 6}, Ramp(6 * 300)), "", TInputRefusal::Channels, 6},
        // The extended header that sound tools write for more than two channels: 16-bit PCM all the
        // same, so what stands in the way is the channel count; with one or two, the header itself.
        {"extensible 16-bit, 4 channels", extensible({.Channels = 4}, 4 * 300), "", TInputRefusal::Channels, 4},
        {"extensible 16-bit stereo", extensible({}, 2 * 300), "", TInputRefusal::Extensible, 0},
        {"extensible 16-bit mono", extensible({.Channels = 1}, 300), "", TInputRefusal::Extensible, 0},
        {"extensible 24-bit, 4 channels", extensible({.Channels = 4, .Bits = 24}, 6 * 300), "",
         TInputRefusal::NotPcm16, 0},
        {"0 channels", Wave({.Channels = 0}, Ramp(300)), "", TInputRefusal::NotWave, 0},
        {"rate 0", Wave({.Rate = 0}, Ramp(300)), "", TInputRefusal::NotWave, 0},
        {"text", Bytes{'a', 'b'}, "", TInputRefusal::NotWave, 0},
        {"empty", Bytes{}, "", TInputRefusal::NotWave, 0},
        {"header cut short", CutHeader(30), "", TInputRefusal::NotWave, 0},
        {"random bytes", Noise(300), "", TInputRefusal::NotWave, 0},
        {"a folder", {}, folder, TInputRefusal::NotWave, 0},
        {"a device", {}, "/dev/null", TInputRefusal::NotWave, 0},
        {"a named pipe", {}, pipe.Path(), TInputRefusal::NotWave, 0},
        {"missing", {}, FreshPath("in-missing.wav"), TInputRefusal::Unreadable, 0},
    };
    for (const auto& c : cases) {
        InRig rig;
        rig.In.Duration.Set(1234.0);
        rig.In.Location.Set(500.0);
        std::string path = c.path;
        if (path.empty()) {
            path = FreshPath("in-bad.wav");
            WriteFile(path, c.bytes);
        }
        rig.Open(path);
        EXPECT_FALSE(rig.In.FileIsGood.Get()) << c.what;
        EXPECT_EQ(rig.In.Duration.Get(), 0.0) << c.what;
        EXPECT_EQ(rig.In.Location.Get(), 0.0) << c.what;
        EXPECT_EQ(rig.In.Refusal(), c.why) << c.what;
        if (c.why == TInputRefusal::Channels) {
            EXPECT_EQ(rig.In.RefusedChannels(), c.channels) << c.what;
        }
        rig.In.OutL.Fill(0.5f);
        rig.Play();
        rig.Run(3);
        EXPECT_EQ(rig.L, std::vector<float>(3 * 256, 0.0f)) << c.what;
    }
    // A named pipe is refused without waiting for a writer.
    EXPECT_FALSE(pipe.Rescued());
    // What it takes, for comparison: a plain 16-bit stereo file.
    InRig good;
    good.Open(MakeFile("in-good.wav", {}, Ramp(2 * 300)));
    EXPECT_TRUE(good.In.FileIsGood.Get());
    EXPECT_EQ(good.In.Refusal(), TInputRefusal::None);
}

TEST(SoundIn, AFileCutShortWhilePlayingGivesSilenceForWhatIsMissingAndStillEnds)
{
    InRig rig;
    const auto file = Ramp(100000, 4);
    const std::string path = MakeFile("in-cut.wav", {.Channels = 1}, file);
    rig.Open(path);
    rig.Play();
    rig.Run();
    // Both halves were filled from the whole file; the refill after them meets the cut at 95000.
    std::filesystem::resize_file(path, 44 + 2 * 95000);
    const int blocks = rig.RunUntilStopped(2000);
    EXPECT_EQ(blocks, int(100000 / 256)); // the count of frames decides the end
    ASSERT_GE(rig.L.size(), 100000u);
    for (size_t f = 0; f < 100000; ++f)
        ASSERT_EQ(rig.L[f], f < 95000 ? S(file[f]) : 0.0f) << f;
}

TEST(SoundIn, OpeningAFileStopsPlaybackAndARecallThatTurnsItOnStartsAfresh)
{
    InRig rig;
    const auto file = Ramp(2 * 50000, 6);
    const std::string path = MakeFile("in-reopen.wav", {}, file);
    rig.Open(path);
    rig.Play();
    rig.Run(20);
    rig.Open(path);
    EXPECT_FALSE(rig.In.Active.Get());
    EXPECT_EQ(rig.In.Location.Get(), 0.0);
    rig.L.clear();
    rig.R.clear();
    rig.Run();
    EXPECT_EQ(rig.L, std::vector<float>(256, 0.0f));

    // Active copied in without its changed bit (as a preset recall may) still fills the halves anew.
    rig.In.AutoRewind.Set(true);
    rig.L.clear();
    rig.R.clear();
    rig.In.Active.Store(true);
    rig.Run(2);
    Expect(rig.L, rig.R, file, 2, false, 0, 512, "recalled");
}

TEST(SoundIn, LiveInputCopiesTheCurrentBufferAndKeepsDecayingPeaks)
{
    InRig rig;
    std::vector<int16_t> buffer(1024);
    for (size_t k = 0; k < buffer.size(); ++k)
        buffer[k] = static_cast<int16_t>(k % 2 == 0 ? int(k) * 20 : -int(k) * 10);
    rig.Meters.PeakL = 0.9f;
    rig.In.ReadLiveInput(buffer.data(), 1024, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(rig.In.OutL[i], S(buffer[2 * i]));
        ASSERT_EQ(rig.In.OutR[i], S(buffer[2 * i + 1]));
    }
    // The left peak of this block (10200) is below 0.9 / 1.68; the right one (5110) above 0.
    EXPECT_FLOAT_EQ(rig.Meters.PeakL, 0.9f / 1.68f);
    EXPECT_FLOAT_EQ(rig.Meters.PeakR, 5110.0f / 32766.0f);
    rig.In.ReadLiveInput(buffer.data(), 1024, 512);
    EXPECT_FLOAT_EQ(rig.Meters.PeakL, 20440.0f / 32766.0f);

    // Past the buffer's end: silence, never memory beyond it.
    rig.In.ReadLiveInput(buffer.data(), 1024, 600);
    EXPECT_EQ(rig.In.OutL[211], S(buffer[1022]));
    for (uint32_t i = 212; i < 256; ++i)
        ASSERT_EQ(rig.In.OutL[i], 0.0f);

    // No buffer (input stopped): silence. File playback's Process leaves live input alone.
    rig.In.ReadLiveInput(nullptr, 0, 0);
    EXPECT_EQ(std::vector<float>(rig.In.OutL.Samples, rig.In.OutL.Samples + 256), std::vector<float>(256, 0.0f));
    rig.In.ReadLiveInput(buffer.data(), 1024, 0);
    rig.In.Process();
    EXPECT_EQ(rig.In.OutL[1], S(buffer[2]));

    // In file mode live input is not copied.
    rig.In.UseADC.Set(false);
    rig.In.OutL.Fill(0.25f);
    rig.In.ReadLiveInput(buffer.data(), 1024, 0);
    EXPECT_EQ(rig.In.OutL[1], 0.25f);
}
