/*
 * Checks timing that needs other threads. WaitForAll must return only once every semaphore has a
 * count. TSilentWaveSystem devices must hand buffers back through the done callback at real-time
 * pace for 44100-frame-per-second stereo 16-bit sound: input only after Start, and everything at
 * once on Reset.
 */
#include "platform/wave/semaphore.h"
#include "platform/wave/silentwave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SemaphoreThreads, WaitForAllWakesWhenTheLastOneIsReleased)
{
    TSemaphore a(0, 32), b(0, 32);
    TSemaphore* both[] = {&a, &b};
    // Timed from before the releaser exists: its sleeps may start before its constructor returns.
    const auto t0 = Clock::now();
    std::atomic<bool> lastReleased{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        a.Release();
        std::this_thread::sleep_for(20ms);
        lastReleased.store(true);
        b.Release();
    });
    EXPECT_EQ(WaitForAll(both, 5000ms), wtSignaled);
    EXPECT_TRUE(lastReleased.load()); // not woken by the first one alone
    // The releaser's two sleeps add up to at least 40 ms; the bound sits 5 ms under that.
    EXPECT_GE(Clock::now() - t0, 35ms);
    releaser.join();
    EXPECT_EQ(a.Count() + b.Count(), 0);
    // The successful wait took one count from each semaphore, so nothing remains and a second wait
    // runs out.
    EXPECT_EQ(WaitForAll(both, 30ms), wtTimeout);
}

namespace {
// Filled by the device's callback and read by the test thread. One lock covers both vectors, so
// the i-th time belongs to the i-th user value.
struct DoneLog
{
    std::mutex Mutex;
    std::vector<uintptr_t> Users;
    std::vector<Clock::time_point> Times;
};
void LogDone(void* user, TWaveHeader* h)
{
    auto* log = static_cast<DoneLog*>(user);
    std::lock_guard lock(log->Mutex);
    log->Users.push_back(h->User);
    log->Times.push_back(Clock::now());
}
struct TestBuffer
{
    std::vector<int16_t> Samples;
    TWaveHeader Header;
    // Length is in bytes, 4 per stereo 16-bit frame. The 1234 fill tells untouched memory apart
    // from silence an input wrote.
    TestBuffer(int frames, uintptr_t user) : Samples(static_cast<size_t>(frames) * 2, 1234)
    {
        Header.Data = Samples.data();
        Header.Length = static_cast<uint32_t>(frames * 4);
        Header.User = user;
    }
};
// Polls every 2 ms until n buffers are logged and returns false at the timeout. The lock is
// released before each sleep so the callback is not kept waiting through it.
bool WaitCount(DoneLog& log, size_t n, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        {
            std::lock_guard lock(log.Mutex);
            if (log.Users.size() >= n)
                return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}
} // namespace

TEST(SilentWaveDevice, OutputHandsBuffersBackAtTheRealTimeRate)
{
    TSilentWaveSystem sys;
    DoneLog log;
    std::unique_ptr<TWaveDevice> d;
    ASSERT_EQ(sys.Open(TWaveDirection::Output, 0, &LogDone, &log, d), wrOK);
    std::vector<std::unique_ptr<TestBuffer>> buffers;
    const auto t0 = Clock::now();
    for (uintptr_t i = 0; i < 4; ++i) {
        buffers.push_back(std::make_unique<TestBuffer>(4410, i)); // 100 ms each
        ASSERT_EQ(d->Prepare(&buffers.back()->Header), wrOK);
        ASSERT_EQ(d->Queue(&buffers.back()->Header), wrOK);
    }
    ASSERT_TRUE(WaitCount(log, 4, 5s));
    EXPECT_EQ(log.Users, (std::vector<uintptr_t>{0, 1, 2, 3}));
    // At 100 ms per buffer the first hand-back falls near 100 ms and the fourth near 400 ms. The
    // lower bounds sit 5 ms under those, and 1500 ms caps how late the last may come.
    EXPECT_GE(log.Times[0] - t0, 95ms);
    EXPECT_GE(log.Times[3] - t0, 395ms);
    EXPECT_LT(log.Times[3] - t0, 1500ms);
    // Output memory is never touched.
    EXPECT_EQ(buffers[0]->Samples[0], 1234);
    EXPECT_EQ(d->Close(), wrOK);
}

TEST(SilentWaveDevice, InputDeliversSilenceOnlyWhileStarted)
{
    TSilentWaveSystem sys;
    DoneLog log;
    std::unique_ptr<TWaveDevice> d;
    ASSERT_EQ(sys.Open(TWaveDirection::Input, 0, &LogDone, &log, d), wrOK);
    TestBuffer a(441, 0), b(441, 1); // 10 ms each
    ASSERT_EQ(d->Prepare(&a.Header), wrOK);
    ASSERT_EQ(d->Prepare(&b.Header), wrOK);
    ASSERT_EQ(d->Queue(&a.Header), wrOK);
    ASSERT_EQ(d->Queue(&b.Header), wrOK);
    // Sixty milliseconds is six buffer lengths, long enough for a started device to have handed
    // one back.
    EXPECT_FALSE(WaitCount(log, 1, 60ms)); // not recording yet
    ASSERT_EQ(d->Start(), wrOK);
    ASSERT_TRUE(WaitCount(log, 2, 5s));
    EXPECT_EQ(a.Samples[0], 0);
    EXPECT_EQ(a.Samples.back(), 0);
    // Zeros over the 1234 fill show that silence was written, and the whole 1764-byte length
    // counts as recorded.
    EXPECT_EQ(a.Header.BytesRecorded, a.Header.Length);
    EXPECT_EQ(d->Close(), wrOK);
}

TEST(SilentWaveDevice, ResetHandsBackAtOnceInOrder)
{
    TSilentWaveSystem sys;
    DoneLog log;
    std::unique_ptr<TWaveDevice> d;
    ASSERT_EQ(sys.Open(TWaveDirection::Output, 0, &LogDone, &log, d), wrOK);
    std::vector<std::unique_ptr<TestBuffer>> buffers;
    for (uintptr_t i = 0; i < 3; ++i) {
        buffers.push_back(std::make_unique<TestBuffer>(44100, i)); // a second each
        ASSERT_EQ(d->Prepare(&buffers.back()->Header), wrOK);
        ASSERT_EQ(d->Queue(&buffers.back()->Header), wrOK);
    }
    const auto t0 = Clock::now();
    // Three seconds of sound are queued, so returning in under half a second shows that Reset
    // hands the buffers back without playing them out.
    ASSERT_EQ(d->Reset(), wrOK);
    EXPECT_LT(Clock::now() - t0, 500ms);
    std::lock_guard lock(log.Mutex);
    EXPECT_EQ(log.Users, (std::vector<uintptr_t>{0, 1, 2}));
    EXPECT_EQ(d->Close(), wrOK);
}
