// The wave-in stream on the manual device: each capture fills its buffer with its capture number,
// so a fetch shows which buffer it got.
#include "audio/waveinstream.h"
#include "platform/wave/manualwave.h"
#include "wavestream_fixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct InFixture : ::testing::Test
{
    TManualWaveSystem Sys;
    QJWaveInStream In{&Sys};
    TManualWaveDevice* Dev = nullptr;

    void SetUp() override
    {
        In.SetBuffers(4, 2048);
        In.Start();
        Dev = Sys.Input();
        ASSERT_NE(Dev, nullptr);
    }
    // n captures, each seen by the capture thread before the next.
    void Capture(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(Dev->HandBack());
            ASSERT_TRUE(Dev->WaitQueued(4));
        }
    }
    int Fetch()
    {
        int16_t* b = nullptr;
        EXPECT_EQ(In.GetInputBuffer(b), 512);
        return b ? b[0] : -1;
    }
};

} // namespace

TEST_F(InFixture, FetchTable)
{
    EXPECT_TRUE(In.Running());
    EXPECT_EQ(Fetch(), 0); // nothing captured yet: the (empty) newest slot
    struct Step
    {
        int Captures;
        std::vector<int> Fetches; // capture number each fetch sees
    };
    const Step steps[] = {
        {1, {1, 1}},       // no capture between two fetches: the same buffer
        {3, {2, 3, 4, 4}}, // three captures: taken in order, one each
        {4, {8, 8}},       // a whole ring behind: jump to the newest
        {2, {9}},          // in order again...
        {0, {10}},         // ...the count left by the fetch before takes the next one
        {40, {50, 50}},    // the count saturates at 32 and leaves nothing over after the jump
    };
    for (const Step& s : steps) {
        Capture(s.Captures);
        for (int want : s.Fetches)
            EXPECT_EQ(Fetch(), want) << "after " << s.Captures << " captures";
    }
}

TEST_F(InFixture, TheFirstFetchAfterOneCaptureTakesThatCapture)
{
    Capture(1);
    EXPECT_EQ(Fetch(), 1); // buffer 0; buffer 1 is still with the device
    Capture(2);
    EXPECT_EQ(Fetch(), 2);
    EXPECT_EQ(Fetch(), 3);
}

TEST_F(InFixture, LockInputBuffersHoldsOnlyWithACurrentBuffer)
{
    EXPECT_FALSE(In.LockInputBuffers()); // nothing current yet
    In.UnlockInputBuffers();
    Capture(1);
    Fetch();
    EXPECT_TRUE(In.LockInputBuffers());
    In.UnlockInputBuffers();
    In.Stop();
    int16_t* b = reinterpret_cast<int16_t*>(1);
    EXPECT_EQ(In.GetInputBuffer(b), 512);
    EXPECT_EQ(b, nullptr); // a stopped stream gives no buffer
    EXPECT_FALSE(In.LockInputBuffers());
}

TEST_F(InFixture, StopWaitsForTheCopyInProgress)
{
    Capture(1);
    Fetch();
    ASSERT_TRUE(In.LockInputBuffers());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        In.Stop();
        stopped.store(true);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(stopped.load());
    Sys.Log("copied");
    In.UnlockInputBuffers();
    stopper.join();
    const auto ev = Sys.Events();
    const auto copied = std::find(ev.begin(), ev.end(), "copied");
    const auto stop = std::find(ev.begin(), ev.end(), "stop");
    EXPECT_LT(copied, stop); // the device stopped only after the copy
    EXPECT_FALSE(In.Running());
}

TEST_F(InFixture, StopWhileLockedFreesTheLocksAndReturns)
{
    // Lock and Stop on one thread, as the user-interface thread does.
    std::atomic<bool> locked{false};
    ASSERT_TRUE(FinishesWithin(
        [&] {
            In.Lock();
            locked.store(In.Locked());
            In.Stop();
        },
        5s));
    EXPECT_TRUE(locked.load());
    EXPECT_FALSE(In.Locked());
    EXPECT_EQ(Sys.Input(), nullptr);
}

TEST(WaveInStream, EventModeHandsEveryCaptureToTheHandlerInOrder)
{
    TManualWaveSystem sys;
    QJWaveInStream in(&sys);
    in.SetBuffers(3, 1024);
    std::mutex m;
    std::vector<int> seen;
    in.OnProcessBuffer = [&](void* sender, int16_t* b, int frames) {
        EXPECT_EQ(sender, &in);
        EXPECT_EQ(frames, 256);
        std::lock_guard lock(m);
        seen.push_back(b[0]);
    };
    in.Start();
    TManualWaveDevice* dev = sys.Input();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(dev->HandBack());
        ASSERT_TRUE(dev->WaitQueued(3));
    }
    in.Stop();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(WaveInStream, AFailedStartLeavesNoThreadAndStopReturns)
{
    TManualWaveSystem sys;
    QJWaveInStream in(&sys);
    in.SetBuffers(4, 2048);
    for (TWaveOp op : {TWaveOp::Open, TWaveOp::Prepare, TWaveOp::Queue, TWaveOp::Start}) {
        sys.Fail(op, wrDeviceFailed);
        try {
            in.Start();
            ADD_FAILURE() << "Start did not raise for op " << static_cast<int>(op);
        } catch (const EWaveInError& e) {
            EXPECT_EQ(e.Code, wrDeviceFailed);
        }
        EXPECT_FALSE(in.Running());
        EXPECT_TRUE(FinishesWithin([&] { in.Stop(); }, 5s));
        EXPECT_EQ(sys.Input(), nullptr);
        sys.Fail(op, wrOK);
    }
    in.Start();
    EXPECT_TRUE(in.Running());
    in.Stop();

    TManualWaveSystem none({}, {});
    QJWaveInStream empty(&none);
    EXPECT_THROW(empty.Start(), EWaveInError);
    EXPECT_FALSE(empty.Running());
}

TEST(WaveInStream, StartUnderItsOwnLockReturnsAndAFailedOneFreesTheLock)
{
    TManualWaveSystem sys;
    QJWaveInStream in(&sys);
    in.SetBuffers(4, 2048);
    // The lock is a plain mutex pair, so Start must not enter it again for the caller that holds it.
    ASSERT_TRUE(FinishesWithin(
        [&] {
            in.Lock();
            in.Start();
            EXPECT_TRUE(in.Locked());
            in.Unlock();
        },
        5s));
    ASSERT_TRUE(in.Running());
    TManualWaveDevice* dev = sys.Input();
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->HandBack());
    ASSERT_TRUE(dev->WaitQueued(4));
    int16_t* b = nullptr;
    in.GetInputBuffer(b);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 1);
    in.Stop();

    // A start that fails once its thread exists: the thread could only end with the lock free.
    sys.Fail(TWaveOp::Start, wrDeviceFailed);
    ASSERT_TRUE(FinishesWithin(
        [&] {
            in.Lock();
            EXPECT_THROW(in.Start(), EWaveInError);
            EXPECT_FALSE(in.Locked());
            in.Unlock();
        },
        5s));
    EXPECT_FALSE(in.Running());
    EXPECT_EQ(sys.Input(), nullptr);
}

// A capture device that stops handing buffers back is reported failed; from then on the consumer gets
// no buffer (silence, not the last capture again and again), and Stop returns at once.
TEST_F(InFixture, ADeviceThatStopsCapturingIsReportedFailedAndGivesNoMoreBuffers)
{
    Capture(2);
    EXPECT_EQ(Fetch(), 1);
    Sys.Fail(TWaveOp::Status, wrDeviceFailed);
    ASSERT_TRUE(WaitUntil([&] { return In.Failure() == wrDeviceFailed; }, 2s));
    EXPECT_TRUE(In.Running());
    EXPECT_EQ(Fetch(), -1);
    EXPECT_FALSE(In.LockInputBuffers());
    EXPECT_EQ(In.FailureText(), "The sound device \"Manual in\" stopped working. Audio input has been stopped.");
    const auto stopAt = std::chrono::steady_clock::now();
    In.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 500ms);
    EXPECT_FALSE(In.Running());
    Sys.Fail(TWaveOp::Status, wrOK);
    In.Start();
    EXPECT_EQ(In.Failure(), wrOK);
}
