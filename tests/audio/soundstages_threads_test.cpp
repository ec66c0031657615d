// The two stages with a real audio thread: the GUI thread replaces files, seeks and commands the
// transport while the audio thread runs blocks, as in the studio. ThreadSanitizer runs these.
#include "audio/soundin.h"
#include "audio/soundout.h"
#include "wavefixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace wavetest;

namespace {

// Clipboard stub: Text always reports no text, and SetText drops what it is given.
class NoClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return std::nullopt; }
    void SetText(const std::string&) override {}
};

// A host whose engine lock is a real mutex, so the two threads of the recording test exclude each
// other through LockEngine and UnlockEngine.
class LockingHost : public TEngineHost
{
public:
    void SetPatchChanged(bool) override {}
    bool PatchChanged() const override { return false; }
    void LockEngine() override { Engine.lock(); }
    void UnlockEngine() override { Engine.unlock(); }
    KVDynSigContext* SignalContext() override { return nullptr; }
    TTextClipboard& Clipboard() override { return Board; }
    std::mutex Engine;
    NoClipboard Board;
};

// A source whose two outlets hold constant levels, 0.25 left and -0.25 right, that Process never
// changes. Every frame recorded from it must therefore read 8191 and -8191.
class Feed : public KVDynSigPipe
{
public:
    explicit Feed(KVDynSigContext* context) : KVDynSigPipe(context, 0, 2)
    {
        L.Fill(0.25f);
        R.Fill(-0.25f);
        SetOutletSignal(0, &L);
        SetOutletSignal(1, &R);
    }
    void Process() override {}
    KVSignal L, R;
};

} // namespace

// Here the audio thread runs without any lock while the GUI thread alternates between a mono file
// of 1000s and a stereo file of -2000s.
TEST(SoundStagesThreads, FilePlaybackOnlyEverPlaysSamplesOfAnOpenFileWhileTheGuiReplacesIt)
{
    const std::string a = FreshPath("threads-in-a.wav");
    const std::string b = FreshPath("threads-in-b.wav");
    WriteFile(a, Wave({.Channels = 1}, std::vector<int16_t>(30000, 1000)));
    WriteFile(b, Wave({}, std::vector<int16_t>(2 * 20000, -2000)));
    KVDynSigContext context;
    SKSoundIn in(&context);
    in.UseADC.Set(false);
    in.Loop.Set(true);
    in.InputFile.Set(a.c_str());
    in.Reset();
    in.Active.Set(true);

    std::atomic<bool> run{true};
    std::atomic<int> strays{0};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        while (run.load()) {
            in.Process();
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                const float v = in.OutL[i];
                // Only silence, 1000/32768 from file a and -2000/32768 from the left channel of
                // file b are allowed; a value mixed or torn between the files matches none of
                // them.
                if (v != 0.0f && v != 1000.0f / 32768.0f && v != -2000.0f / 32768.0f)
                    strays.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });
    // The 200 rounds vary Location over 0 to 600 and LoopDelay over 0, 5 and 10, so each
    // replacement lands at a different point of playback.
    for (int n = 0; n < 200; ++n) {
        in.InputFile.Set((n % 2 ? b : a).c_str());
        in.Reset();
        in.Location.Set(double(n % 7) * 100.0);
        in.Active.Set(true);
        in.LoopDelay.Set(double(n % 3) * 5.0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.store(false);
    audio.join();
    EXPECT_EQ(strays.load(), 0);
    // Without at least one block run, zero strays would prove nothing.
    EXPECT_GT(blocks.load(), 0);
}

// Processing and each Action change go through the host's lock, while OutputFile, Reset and the
// reads of TransportState and FilePosition run outside it.
TEST(SoundStagesThreads, RecordingsStayWholeWhileTheGuiReplacesTheFileAndCommandsTheTransport)
{
    const std::string a = FreshPath("threads-out-a.wav");
    const std::string b = FreshPath("threads-out-b.wav");
    KVDynSigContext context;
    LockingHost host;
    SKSoundOut out(&context, &host);
    Feed feed(&context);
    context.Connect(&feed, 0, &out, 0, false);
    context.Connect(&feed, 1, &out, 1, false);

    std::atomic<bool> run{true};
    std::thread audio([&] {
        while (run.load()) {
            host.LockEngine();
            out.Process();
            const KVSignal* l = nullptr;
            const KVSignal* r = nullptr;
            out.GetOutputSignals(l, r);
            host.UnlockEngine();
            std::this_thread::yield();
        }
    });
    for (int n = 0; n < 60; ++n) {
        out.OutputFile.Set((n % 2 ? b : a).c_str());
        out.Reset();
        for (int action : {2, 1, 2, 0}) {
            host.LockEngine();
            out.Action.Set(action);
            host.UnlockEngine();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            (void)out.TransportState.Get();
            (void)out.FilePosition.Get();
        }
    }
    run.store(false);
    audio.join();
    // The output file is cleared and the stage reset only after the join, and before either file
    // is read back.
    out.OutputFile.Set("");
    out.Reset();
    for (const std::string& path : {a, b}) {
        WaveFileInfo info;
        ASSERT_TRUE(ReadWaveFileInfo(path.c_str(), info)) << path;
        const Bytes file = ReadFile(path);
        EXPECT_EQ(Get32(file, 4), file.size() - 8) << path;
        // Each stereo frame takes 4 bytes after the 44-byte header, so the data holds no part
        // frame and no uncounted tail.
        EXPECT_EQ(uint64_t(info.FrameCount) * 4, file.size() - 44) << path;
        // Every frame must be the feed's constant pair in little-endian order; a frame torn
        // between writes would differ.
        for (size_t at = 44; at + 3 < file.size(); at += 4) {
            ASSERT_EQ(file[at] | file[at + 1] << 8, 8191) << path << " at " << at;
            ASSERT_EQ(int16_t(file[at + 2] | file[at + 3] << 8), -8191) << path << " at " << at;
        }
    }
}
