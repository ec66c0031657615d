#include "platform/wave/manualwave.h"
#include "platform/wave/portaudiowave.h"
#include "platform/wave/semaphore.h"
#include "platform/wave/silentwave.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

TEST(Semaphore, ReleaseBeyondTheMaximumFailsAndChangesNothing)
{
    TSemaphore s(0, 32);
    EXPECT_TRUE(s.Release(30));
    EXPECT_FALSE(s.Release(3));
    EXPECT_EQ(s.Count(), 30);
    EXPECT_TRUE(s.Release(2));
    EXPECT_FALSE(s.Release(1));
    EXPECT_FALSE(s.Release(0));
    EXPECT_EQ(s.Drain(), 32);
    EXPECT_FALSE(s.TryWait());
}

TEST(Semaphore, WaitForAllTakesFromAllOrFromNone)
{
    TSemaphore a(1, 32), b(0, 32);
    TSemaphore* both[] = {&a, &b};
    EXPECT_EQ(WaitForAll(both, 0ms), wtTimeout);
    EXPECT_EQ(a.Count(), 1); // nothing taken while b had no count
    b.Release(2);
    EXPECT_EQ(WaitForAll(both, 0ms), wtSignaled);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(WaitForAll(std::span<TSemaphore* const>(), 10ms), wtFailed);

    // Four at once, as a stream with four devices waits; beyond the limit the wait fails untouched.
    std::vector<std::unique_ptr<TSemaphore>> many;
    std::vector<TSemaphore*> list;
    for (size_t i = 0; i <= MaxWaitSemaphores; ++i) {
        many.push_back(std::make_unique<TSemaphore>(1, 32));
        list.push_back(many.back().get());
    }
    EXPECT_EQ(WaitForAll(std::span<TSemaphore* const>(list.data(), 4), 0ms), wtSignaled);
    EXPECT_EQ(list[0]->Count() + list[3]->Count(), 0);
    EXPECT_EQ(list[4]->Count(), 1);
    EXPECT_EQ(WaitForAll(list, 0ms), wtFailed);
    EXPECT_EQ(list.back()->Count(), 1);
}

namespace {
// Times the calling thread has given up the processor of its own accord: a sleep in the kernel counts,
// being preempted does not.
long VoluntarySwitches()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}
} // namespace

// The stream threads poll their semaphores once per buffer, inside the engine lock: a poll of an empty
// one must come back without sleeping, as a wait with a zero timeout does in the kernel.
TEST(Semaphore, PollingAnEmptySemaphoreNeverSleeps)
{
    TSemaphore empty(0, 32), full(32, 32);
    TSemaphore* one[] = {&empty};
    TSemaphore* two[] = {&full, &empty};
    const struct {
        const char* name;
        std::function<bool()> poll; // true when it took a count
    } cases[] = {
        {"TryWait", [&] { return empty.TryWait(); }},
        {"Wait 0 ms", [&] { return empty.Wait(0ms); }},
        {"Wait -5 ms", [&] { return empty.Wait(-5ms); }},
        {"WaitForAll of one, 0 ms", [&] { return WaitForAll(one, 0ms) == wtSignaled; }},
        {"WaitForAll of two, 0 ms", [&] { return WaitForAll(two, 0ms) == wtSignaled; }},
    };
    for (const auto& c : cases) {
        const long before = VoluntarySwitches();
        int taken = 0;
        for (int i = 0; i < 200; ++i)
            taken += c.poll() ? 1 : 0;
        EXPECT_EQ(taken, 0) << c.name;
        // A sleep per call would give 200; leave room for a page fault or two.
        EXPECT_LT(VoluntarySwitches() - before, 5) << c.name;
        EXPECT_EQ(full.Count(), 32) << c.name << ": nothing taken from the full one";
    }
    // With a count there, each of them takes it.
    for (const auto& c : cases) {
        ASSERT_TRUE(empty.Release()) << c.name;
        EXPECT_TRUE(c.poll()) << c.name;
        EXPECT_EQ(empty.Count(), 0) << c.name;
    }
    EXPECT_EQ(full.Count(), 31); // the one wait for two took from both
}

TEST(WaveErrorText, EveryCodeHasAShortText)
{
    std::vector<int> codes;
    for (int c = wrOK; c <= wrDeviceFailed; ++c)
        codes.push_back(c);
    for (int c = wrHostBase; c < wrHostBase + 40; ++c)
        codes.push_back(c);
    codes.push_back(77);
    codes.push_back(-5);
    TWaveSystem& program = DefaultWaveSystem();
    for (int c : codes) {
        for (const std::string& t : {WaveErrorText(c), program.ErrorText(c)}) {
            EXPECT_FALSE(t.empty()) << c;
            EXPECT_LE(t.size(), 255u) << c;
        }
    }
    EXPECT_NE(WaveErrorText(wrBadDevice), WaveErrorText(wrStillPlaying));
    EXPECT_NE(WaveErrorText(77).find("77"), std::string::npos);
    // The program's system explains PortAudio's codes in PortAudio's words, and the layer's in its own.
    EXPECT_EQ(program.ErrorText(wrBadDevice), WaveErrorText(wrBadDevice));
    EXPECT_EQ(program.ErrorText(wrHostBase + (paInvalidChannelCount - paNotInitialized)),
              Pa_GetErrorText(paInvalidChannelCount));
}

// A header with its own memory, for driving devices directly.
struct TestBuffer
{
    std::vector<int16_t> Samples;
    TWaveHeader Header;
    explicit TestBuffer(int frames, uintptr_t user, int16_t fill = 0) : Samples(static_cast<size_t>(frames) * 2, fill)
    {
        Header.Data = Samples.data();
        Header.Length = static_cast<uint32_t>(frames * 4);
        Header.User = user;
    }
};

void CountDone(void* user, TWaveHeader* h)
{
    static_cast<std::vector<uintptr_t>*>(user)->push_back(h->User);
}

TEST(ManualWaveDevice, HeaderRulesAndHandBackInQueueOrder)
{
    TManualWaveSystem sys;
    std::vector<uintptr_t> done;
    std::unique_ptr<TWaveDevice> d;
    ASSERT_EQ(sys.Open(TWaveDirection::Output, 0, &CountDone, &done, d), wrOK);
    TManualWaveDevice* m = sys.Output();
    ASSERT_EQ(m, d.get());

    TestBuffer a(64, 0, 100), b(64, 1, 200);
    EXPECT_EQ(d->Queue(&a.Header), wrUnprepared);
    ASSERT_EQ(d->Prepare(&a.Header), wrOK);
    ASSERT_EQ(d->Prepare(&b.Header), wrOK);
    ASSERT_EQ(d->Queue(&a.Header), wrOK);
    EXPECT_EQ(d->Queue(&a.Header), wrStillPlaying);
    ASSERT_EQ(d->Queue(&b.Header), wrOK);
    // Memory is read when played, not when queued.
    b.Samples.assign(b.Samples.size(), 300);
    EXPECT_EQ(d->Unprepare(&a.Header), wrStillPlaying);
    EXPECT_EQ(d->Close(), wrStillPlaying);

    ASSERT_TRUE(m->HandBack());
    ASSERT_TRUE(m->HandBack());
    EXPECT_FALSE(m->HandBack());
    EXPECT_EQ(done, (std::vector<uintptr_t>{0, 1}));
    const auto played = sys.Played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].front(), 100);
    EXPECT_EQ(played[1].front(), 300);
    EXPECT_TRUE(a.Header.Flags.load() & WaveHeaderDone);
    EXPECT_FALSE(a.Header.Flags.load() & WaveHeaderInQueue);

    // Paused: nothing comes back; Reset hands back everything, in order.
    ASSERT_EQ(d->Pause(), wrOK);
    ASSERT_EQ(d->Queue(&a.Header), wrOK);
    ASSERT_EQ(d->Queue(&b.Header), wrOK);
    EXPECT_FALSE(m->HandBack());
    done.clear();
    ASSERT_EQ(d->Reset(), wrOK);
    EXPECT_EQ(done, (std::vector<uintptr_t>{0, 1}));
    EXPECT_EQ(d->Unprepare(&a.Header), wrOK);
    EXPECT_EQ(d->Close(), wrOK);
    EXPECT_EQ(d->Queue(&a.Header), wrInvalidHandle);
}

TEST(ManualWaveDevice, InjectedFailuresAndDeviceChecks)
{
    TManualWaveSystem sys({{"one", true}, {"odd format", false}}, {});
    std::unique_ptr<TWaveDevice> d;
    EXPECT_EQ(sys.Open(TWaveDirection::Output, 1, nullptr, nullptr, d), wrBadFormat);
    EXPECT_EQ(sys.Open(TWaveDirection::Output, 2, nullptr, nullptr, d), wrBadDevice);
    EXPECT_EQ(sys.Open(TWaveDirection::Input, 0, nullptr, nullptr, d), wrBadDevice);
    sys.Fail(TWaveOp::Open, wrAllocated);
    EXPECT_EQ(sys.Open(TWaveDirection::Output, 0, nullptr, nullptr, d), wrAllocated);
    EXPECT_EQ(d, nullptr);
    sys.Fail(TWaveOp::Open, wrOK);
    ASSERT_EQ(sys.Open(TWaveDirection::Output, 0, nullptr, nullptr, d), wrOK);
    sys.Fail(TWaveOp::Pause, wrDeviceFailed);
    EXPECT_EQ(d->Pause(), wrDeviceFailed);
    sys.Fail(TWaveOp::Pause, wrOK);
    EXPECT_EQ(d->Pause(), wrOK);
    d.reset();
    EXPECT_EQ(sys.Output(), nullptr);
}

// Runs `f` with the process's stderr sent to a file, and returns what was written there.
template <class F>
std::string CapturedStderr(F f)
{
    char path[] = "/tmp/sk_stderr_XXXXXX";
    const int fd = mkstemp(path);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char chunk[512];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return text;
}

TEST(PortAudioWaveSystem, ListsDevicesQuietly)
{
    std::vector<TWaveDeviceInfo> outputs, inputs;
    const std::string noise = CapturedStderr([&] {
        TPortAudioWaveSystem pa;
        outputs = pa.Devices(TWaveDirection::Output);
        inputs = pa.Devices(TWaveDirection::Input);
        // A device that cannot be found or opened fails with a code, loudly nowhere.
        std::unique_ptr<TWaveDevice> d;
        EXPECT_NE(pa.Open(TWaveDirection::Output, static_cast<int>(outputs.size()), nullptr, nullptr, d), wrOK);
    });
    EXPECT_EQ(noise, "");
    for (const auto& d : outputs)
        EXPECT_FALSE(d.Name.empty());
    for (const auto& d : inputs)
        EXPECT_FALSE(d.Name.empty());
}

TEST(DefaultWaveSystem, TheSilentDeviceComesLastInBothDirections)
{
    for (TWaveDirection dir : {TWaveDirection::Output, TWaveDirection::Input}) {
        const auto list = DefaultWaveSystem().Devices(dir);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().Name, TSilentWaveSystem::DeviceName);
        EXPECT_TRUE(list.back().TakesStereo16At44100);
        std::unique_ptr<TWaveDevice> d;
        ASSERT_EQ(DefaultWaveSystem().Open(dir, static_cast<int>(list.size()) - 1, nullptr, nullptr, d), wrOK);
        EXPECT_EQ(d->Close(), wrOK);
    }
}
