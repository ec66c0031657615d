// The wave-out stream on the manual device: the test decides when each buffer comes back. And fills
// that take longer than their buffers last, as a patch heavier than real time makes them: the lock and
// Stop still get through.
#include "audio/waveoutstream.h"
#include "platform/wave/manualwave.h"
#include "platform/wave/silentwave.h"
#include "wavestream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

struct OutFixture : ::testing::Test
{
    TManualWaveSystem Sys;
    QJWaveOutStream Out{&Sys};
    ConstantFill Fill;
    TManualWaveDevice* Dev = nullptr;

    void StartWith(int count, int size, bool handler = true)
    {
        Out.SetBuffers(count, size);
        if (handler)
            Out.OnFillBuffer = [this](void* s, int16_t* b, int f) { Fill(s, b, f); };
        Out.Start();
        Dev = Sys.Output();
        ASSERT_NE(Dev, nullptr);
    }
    // Hands one buffer back and waits until the thread has queued a buffer again.
    void Cycle()
    {
        const int queued = Dev->QueuedCount();
        ASSERT_TRUE(Dev->HandBack());
        ASSERT_TRUE(Dev->WaitQueued(queued));
    }
    static bool AllEqual(const std::vector<int16_t>& v, int16_t x)
    {
        return std::all_of(v.begin(), v.end(), [x](int16_t s) { return s == x; });
    }
    std::vector<std::string> EventsAfter(const std::string& marker)
    {
        auto ev = Sys.Events();
        auto it = std::find(ev.begin(), ev.end(), marker);
        return it == ev.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, ev.end());
    }
};

} // namespace

TEST_F(OutFixture, StartPrefillsPausesQueuesAndRestarts)
{
    StartWith(4, 4096);
    EXPECT_TRUE(Out.Running());
    EXPECT_EQ(Fill.Calls.load(), 4);
    EXPECT_EQ(Fill.LastFrames.load(), 1024);
    EXPECT_EQ(Sys.Events(), (std::vector<std::string>{"open out 0", "get volume", "pause", "prepare 0", "prepare 1", "prepare 2",
                                                       "prepare 3", "queue 0", "queue 1", "queue 2", "queue 3",
                                                       "start"}));
    EXPECT_EQ(Dev->QueuedCount(), 4);
    Cycle();
    Cycle();
    const auto played = Sys.Played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0][0], 0);        // faded in from silence...
    EXPECT_EQ(played[0][2 * 512], 500); // ...to half way at the middle of the first buffer
    EXPECT_TRUE(AllEqual(played[1], 1000));
    EXPECT_EQ(Fill.Calls.load(), 6);
    EXPECT_FALSE(Out.TakeUnderrun());
}

TEST_F(OutFixture, TwoBuffersAreQueuedBeforeTheyAreFilledMoreAreFilledFirst)
{
    struct Case
    {
        int Count;
        std::vector<std::string> Want;
    };
    const Case cases[] = {
        {2, {"play 0", "queue 0", "fill"}},
        {3, {"play 0", "fill", "queue 0"}},
        {4, {"play 0", "fill", "queue 0"}},
    };
    for (const Case& c : cases) {
        TManualWaveSystem sys;
        QJWaveOutStream out(&sys);
        out.SetBuffers(c.Count, 2048);
        out.RampEnds = false;
        out.Start();
        // Only the thread's fills from here on are logged.
        out.OnFillBuffer = nullptr;
        sys.Log("started");
        TManualWaveDevice* dev = sys.Output();
        ASSERT_NE(dev, nullptr);
        out.Stop();
        sys.ClearRecords();

        out.OnFillBuffer = [&sys](void*, int16_t* b, int f) {
            std::fill(b, b + 2 * f, int16_t(7));
            sys.Log("fill");
        };
        out.Start();
        dev = sys.Output();
        sys.Log("started");
        ASSERT_TRUE(dev->HandBack());
        ASSERT_TRUE(dev->WaitQueued(c.Count));
        ASSERT_TRUE(WaitUntil([&] {
            auto ev = sys.Events();
            return std::count(ev.begin(), ev.end(), "fill") == c.Count + 1;
        }));
        auto ev = sys.Events();
        auto it = std::find(ev.begin(), ev.end(), "started");
        EXPECT_EQ(std::vector<std::string>(it + 1, ev.end()), c.Want) << c.Count;
        out.Stop();
    }
}

TEST_F(OutFixture, TwoBufferRingPlaysWhatWasFilledAfterQueueing)
{
    StartWith(2, 2048);
    Out.RampEnds = false;
    Fill.Value = 321;
    for (int i = 0; i < 4; ++i)
        Cycle();
    // The buffers handed back after the first round carry the fills made after they were queued.
    const auto played = Sys.Played();
    ASSERT_EQ(played.size(), 4u);
    EXPECT_TRUE(AllEqual(played[2], 321));
    EXPECT_TRUE(AllEqual(played[3], 321));
}

TEST_F(OutFixture, UnderrunQueuesSilenceAndIsReportedOnce)
{
    StartWith(4, 2048);
    // Hold the lock so that all four buffers are back before the thread looks.
    Out.Lock();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Dev->HandBack());
    Sys.Log("all back");
    Out.Unlock();
    ASSERT_TRUE(Dev->WaitQueued(4));
    ASSERT_TRUE(WaitUntil([&] { return Fill.Calls.load() == 5; }));
    // The device counts a buffer as queued a moment before its event is logged.
    ASSERT_TRUE(WaitUntil([&] { return EventsAfter("all back").size() >= 4; }));
    EXPECT_EQ(EventsAfter("all back"), (std::vector<std::string>{"queue 0", "queue 1", "queue 2", "queue 3"}));
    EXPECT_TRUE(Out.TakeUnderrun());
    EXPECT_FALSE(Out.TakeUnderrun());
    Sys.ClearRecords();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Dev->HandBack());
    const auto played = Sys.Played();
    ASSERT_EQ(played.size(), 4u);
    EXPECT_TRUE(AllEqual(played[0], 0));
    EXPECT_TRUE(AllEqual(played[1], 0));
    EXPECT_TRUE(AllEqual(played[2], 0));
    EXPECT_TRUE(AllEqual(played[3], 1000));
    Out.Lock(); // keep the thread from reporting the four just handed back as another underrun
    Out.Stop();
    EXPECT_FALSE(Out.Locked());
}

TEST_F(OutFixture, StopFadesTheLastBufferOutAndDrains)
{
    StartWith(4, 4096);
    Cycle();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        Out.Stop();
        stopped.store(true);
    });
    // Play on until the stream has drained and closed.
    ASSERT_TRUE(WaitUntil([&] {
        Sys.HandBack(TWaveDirection::Output);
        std::this_thread::sleep_for(2ms);
        return stopped.load();
    }));
    stopper.join();
    EXPECT_FALSE(Out.Running());
    const auto played = Sys.Played();
    ASSERT_GE(played.size(), 6u); // the ring drained: at least the four queued at the stop
    // Only the last buffer is faded out, and it is the last one the device played. (A loaded machine
    // may let the ring run dry on the way, which queues silence.)
    for (size_t i = 1; i + 1 < played.size(); ++i)
        EXPECT_TRUE(AllEqual(played[i], 1000) || AllEqual(played[i], 0)) << i;
    const auto& last = played.back();
    EXPECT_EQ(last[0], 1000);
    EXPECT_EQ(last[2 * 512], 500);
    EXPECT_LE(last[2 * 1023], 1);
    const auto ev = Sys.Events();
    EXPECT_EQ(ev.back(), "close");
}

TEST_F(OutFixture, StopWhileLockedEndsWithoutFadeAndFreesTheLock)
{
    StartWith(4, 2048);
    Cycle();
    const int fills = Fill.Calls.load();
    // Lock and Stop on one thread, as the user-interface thread does.
    ASSERT_TRUE(FinishesWithin(
        [&] {
            Out.Lock();
            Dev->HandBack(); // the stream's thread now waits for the lock
            Out.Stop();
        },
        5s));
    EXPECT_FALSE(Out.Locked());
    EXPECT_FALSE(Out.Running());
    EXPECT_EQ(Fill.Calls.load(), fills); // no fade-out buffer was made
    // The section is free: the stream starts and stops again.
    Out.Start();
    EXPECT_TRUE(Out.Running());
    Out.RampEnds = false;
    ASSERT_TRUE(FinishesWithin([&] { Out.Stop(); }, 5s));
}

TEST_F(OutFixture, StopReturnsWhenTheDeviceStopsReturningBuffers)
{
    StartWith(4, 2048); // nothing is ever handed back
    ASSERT_TRUE(FinishesWithin([&] { Out.Stop(); }, 5s));
    EXPECT_FALSE(Out.Running());
    EXPECT_EQ(Sys.Output(), nullptr); // closed
}

TEST_F(OutFixture, AFailedStartRaisesLeavesNothingRunningAndStopReturns)
{
    Out.SetBuffers(4, 2048);
    Out.OnFillBuffer = [this](void* s, int16_t* b, int f) { Fill(s, b, f); };
    for (TWaveOp op : {TWaveOp::Open, TWaveOp::Pause, TWaveOp::Prepare, TWaveOp::Queue, TWaveOp::Start}) {
        Sys.Fail(op, wrDeviceFailed);
        try {
            Out.Start();
            ADD_FAILURE() << "Start did not raise for op " << static_cast<int>(op);
        } catch (const EWaveOutError& e) {
            EXPECT_EQ(e.Code, wrDeviceFailed);
            // A device that cannot be opened is named: the user sees which one.
            EXPECT_EQ(std::string(e.what()), op == TWaveOp::Open ? "The sound device \"Manual out\" stopped working."
                                                                 : WaveErrorText(wrDeviceFailed));
        }
        EXPECT_FALSE(Out.Running());
        EXPECT_TRUE(FinishesWithin([&] { Out.Stop(); }, 5s));
        EXPECT_EQ(Sys.Output(), nullptr);
        Sys.Fail(op, wrOK);
    }
    Out.Start();
    EXPECT_TRUE(Out.Running());
    Out.RampEnds = false;
    Out.Stop();
}

TEST(WaveOutStreamDevices, NoCapableDeviceRaisesAndStaysStopped)
{
    TManualWaveSystem sys({{"mono", false}}, {});
    QJWaveOutStream out(&sys);
    EXPECT_EQ(out.DeviceCount(), 0);
    EXPECT_THROW(out.Start(), EWaveOutError);
    EXPECT_FALSE(out.Running());
    out.Stop();
}

TEST_F(OutFixture, AMutedDeviceIsTurnedUpOthersKeepTheirVolume)
{
    for (uint32_t initial : {0u, 0x80004000u}) {
        Sys.InitialVolume = initial;
        StartWith(4, 2048);
        uint32_t v = 0;
        ASSERT_EQ(Dev->GetVolume(v), wrOK);
        EXPECT_EQ(v, initial == 0 ? 0xFFFFFFFFu : initial);
        Out.RampEnds = false;
        Out.Stop();
    }
}

TEST_F(OutFixture, WithoutAHandlerTheStreamPlaysSilence)
{
    StartWith(4, 2048, false);
    for (int i = 0; i < 5; ++i)
        Cycle();
    for (const auto& b : Sys.Played())
        EXPECT_TRUE(AllEqual(b, 0));
}

TEST_F(OutFixture, SetBuffersAndSetDeviceRestartARunningStream)
{
    TManualWaveSystem sys({{"a", true}, {"b", true}}, {});
    QJWaveOutStream out(&sys);
    out.SetBuffers(4, 2048);
    out.RampEnds = false;
    out.Start();
    out.SetDevice(1);
    EXPECT_TRUE(out.Running());
    ASSERT_NE(sys.Output(), nullptr);
    EXPECT_EQ(sys.Output()->Id, 1);
    out.SetBuffers(3, 4096);
    EXPECT_TRUE(out.Running());
    ASSERT_TRUE(sys.Output()->WaitQueued(3));
    EXPECT_EQ(sys.Output()->QueuedCount(), 3);
    out.Stop();
}

TEST_F(OutFixture, AOneBufferRingIsFilledBeforeItIsQueuedAndCountsEveryRoundAsAnUnderrun)
{
    StartWith(1, 2048);
    Out.RampEnds = false;
    Fill.Value = 77;
    Cycle();
    Cycle();
    const auto played = Sys.Played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(AllEqual(played[1], 77)); // filled by the thread before the device had it again
    EXPECT_EQ(Fill.Calls.load(), 3);
    EXPECT_TRUE(Out.TakeUnderrun());
}

// A device that stops handing buffers back mid-play is reported failed: soon after its back end says
// so itself, and after the silence limit (a second for a short ring) when it says nothing. The thread
// ends without waiting for a drain, so Stop returns at once, even with the longest ring; the stream
// stays Running, silent, until then, and a new Start begins without the failure.
TEST_F(OutFixture, ADeviceThatStopsCallingBackIsReportedFailedAndStopsAtOnce)
{
    const struct
    {
        const char* what;
        bool backEndSays;
        int count, size;
        std::chrono::milliseconds atLeast, within;
    } cases[] = {
        {"silent, the back end says nothing", false, 4, 2048, 950ms, 3000ms},
        {"the back end says it stopped", true, 8, 65536, 0ms, 1000ms},
    };
    for (const auto& c : cases) {
        StartWith(c.count, c.size);
        for (int i = 0; i < 3; ++i)
            Cycle();
        const auto lastBack = std::chrono::steady_clock::now();
        if (c.backEndSays)
            Sys.Fail(TWaveOp::Status, wrDeviceFailed);
        ASSERT_TRUE(WaitUntil([&] { return Out.Failure() == wrDeviceFailed; }, 5s)) << c.what;
        const auto noticed = std::chrono::steady_clock::now() - lastBack;
        EXPECT_GE(noticed, c.atLeast) << c.what;
        EXPECT_LT(noticed, c.within) << c.what;
        EXPECT_EQ(Out.LastResult.load(), wrDeviceFailed) << c.what;
        EXPECT_TRUE(Out.Running()) << c.what;
        EXPECT_EQ(Out.FailureText(), "The sound device \"Manual out\" stopped working. Audio output has been stopped.");
        const auto stopAt = std::chrono::steady_clock::now();
        Out.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 500ms) << c.what;
        EXPECT_FALSE(Out.Running()) << c.what;
        EXPECT_EQ(Sys.Output(), nullptr) << c.what;
        Sys.Fail(TWaveOp::Status, wrOK);
        Out.Start();
        EXPECT_EQ(Out.Failure(), wrOK) << c.what;
        Out.RampEnds = false;
        Out.Stop();
        Out.RampEnds = true;
    }
}

// Stop pressed before the stream noticed: a device whose back end says it stopped ends the wait for
// the fade-out buffer and the drain, which would otherwise take twice the latency each (1.5 s here).
TEST_F(OutFixture, StopOfADeviceThatJustStoppedNeedsNoWaitForTheFadeOrTheDrain)
{
    StartWith(8, 65536);
    Cycle();
    Sys.Fail(TWaveOp::Status, wrDeviceFailed);
    const auto stopAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(FinishesWithin([&] { Out.Stop(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 500ms);
    EXPECT_FALSE(Out.Running());
    Sys.Fail(TWaveOp::Status, wrOK);
}

// A device whose sound server has not answered yet (the system says wrPending): Start returns with
// nothing open, the stream stopped and its start pending, and Start again takes the device once it
// opens; Stop gives the start up, and a new buffer size or device starts it afresh, still waiting.
TEST_F(OutFixture, AStartWhoseDeviceHasNotAnsweredWaitsUntilAskedAgainAndStopGivesItUp)
{
    Out.SetBuffers(4, 4096);
    Out.OnFillBuffer = [this](void* s, int16_t* b, int f) { Fill(s, b, f); };
    Sys.Fail(TWaveOp::Open, wrPending);
    Out.Start();
    EXPECT_FALSE(Out.Running());
    EXPECT_TRUE(Out.StartPending());
    EXPECT_EQ(Sys.Output(), nullptr);
    EXPECT_EQ(Fill.Calls.load(), 0) << "nothing prefilled for a device not there";
    Out.Start();
    EXPECT_TRUE(Out.StartPending());

    Sys.ClearRecords();
    Out.SetBuffers(4, 8192);
    EXPECT_TRUE(Out.StartPending()) << "a new size starts it afresh";
    Out.Stop();
    EXPECT_FALSE(Out.StartPending());
    EXPECT_EQ(Sys.Events(), (std::vector<std::string>{"cancel open out", "cancel open out"}));

    Out.Start();
    ASSERT_TRUE(Out.StartPending());
    Sys.Fail(TWaveOp::Open, wrOK);
    Out.Start();
    EXPECT_TRUE(Out.Running());
    EXPECT_FALSE(Out.StartPending());
    ASSERT_NE(Sys.Output(), nullptr);
    EXPECT_EQ(Fill.Calls.load(), 4);
    Out.RampEnds = false;
    Out.Stop();
    const std::vector<std::string> events = Sys.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "cancel open out"), 2) << "no cancel once it ran";
}

// What an open that did not come says, naming the device: its server did not answer, or it is gone
// from the system's list (a sound server that went away while the studio was idle).
TEST_F(OutFixture, AnOpenThatFailsNamesTheDeviceAndSaysWhy)
{
    const struct
    {
        int Result;
        const char* Text;
    } cases[] = {
        {wrNotResponding, "The sound device \"Manual out\" does not respond."},
        {wrBadDevice, "The sound device \"Manual out\" is no longer there."},
        {wrDeviceGone, "The sound device \"Manual out\" stopped working. The studio must be restarted to reach it again."},
    };
    for (const auto& c : cases) {
        Sys.Fail(TWaveOp::Open, c.Result);
        std::string said;
        try {
            Out.Start();
        } catch (const EWaveOutError& e) {
            said = e.what();
            EXPECT_EQ(e.Code, c.Result);
        }
        EXPECT_EQ(said, c.Text);
        EXPECT_FALSE(Out.Running());
        EXPECT_FALSE(Out.StartPending());
    }
}

// Every fill takes 30 ms over buffers of 11.6 ms, on the silent device: each buffer is back before
// its fill ends, so the thread could take the lock again the moment it let it go. A Lock, as the
// window's change of the graph takes it, gets in after the fill in progress (or, on a busy machine,
// the one after), and no fill runs while it is held.
TEST(WaveOutStreamOverload, ALockGetsInWithinAFillOrTwoWhileEveryFillOverruns)
{
    TSilentWaveSystem sys;
    QJWaveOutStream out(&sys);
    out.SetBuffers(3, 2048);
    std::atomic<bool> heavy{false};
    std::atomic<int> fills{0};
    out.OnFillBuffer = [&](void*, int16_t* buffer, int frames) {
        std::fill(buffer, buffer + 2 * frames, int16_t(0));
        // Heavy for a while only: a stream that never lets the lock in ends the test all the same.
        if (heavy.load() && fills.load() < 60)
            std::this_thread::sleep_for(30ms);
        fills.fetch_add(1);
    };
    out.Start();
    heavy.store(true);
    ASSERT_TRUE(WaitUntil([&] { return fills.load() >= 5; })); // the prefill's three and two heavy ones
    std::vector<int> waited;
    for (int i = 0; i < 4; ++i) {
        const int asked = fills.load();
        out.Lock();
        const int got = fills.load();
        waited.push_back(got - asked);
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(fills.load(), got) << "a fill ran while the lock was held";
        out.Unlock();
        ASSERT_TRUE(WaitUntil([&] { return fills.load() > got; })) << "the fills go on";
    }
    out.Stop();
    for (size_t i = 0; i < waited.size(); ++i)
        EXPECT_LE(waited[i], 2) << "Lock " << i << " waited for " << waited[i] << " fills";
}

namespace {

// Fills in eight steps, asking the stream before each whether to end there (as the engine asks
// between its blocks); each step writes 1000 and takes StepMs.
struct SteppingFill
{
    static constexpr int Steps = 8;
    QJWaveOutStream* Stream = nullptr;
    std::atomic<int> StepMs{0};
    std::atomic<int> Calls{0};
    std::atomic<int> Step{-1}; // the step in progress, -1 between fills
    std::atomic<int> CutAt{-1}; // the step a fill was last cut short at
    void operator()(void*, int16_t* buffer, int frames)
    {
        const int per = frames / Steps;
        for (int s = 0; s < Steps; ++s) {
            if (Stream->FillCutShort()) {
                std::fill(buffer + 2 * s * per, buffer + 2 * frames, int16_t(0));
                CutAt.store(s);
                break;
            }
            Step.store(s);
            std::fill(buffer + 2 * s * per, buffer + 2 * (s + 1) * per, int16_t(1000));
            if (StepMs.load() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(StepMs.load()));
        }
        Step.store(-1);
        Calls.fetch_add(1);
    }
};

} // namespace

// A Stop during play, buffers of 23 ms handed back as fast as they come. Fills that keep within their
// buffer are never cut: the stop fades out one more whole buffer, as ever. A fill that overruns (80 ms
// here) is not waited for: it ends at the first step past its buffer's duration with silence after
// it, faded out, and is the last buffer the device plays; no other fill follows.
TEST_F(OutFixture, AStopCutsShortOnlyAFillThatOverrunsAndEndsWithIt)
{
    const struct
    {
        const char* what;
        int StepMs;
        bool Cut;
    } cases[] = {{"fills within their buffers", 0, false}, {"fills of 80 ms over buffers of 23 ms", 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SteppingFill fill;
        fill.Stream = &Out;
        Out.SetBuffers(4, 4096); // 1024 frames
        Out.OnFillBuffer = [&fill](void* s, int16_t* b, int f) { fill(s, b, f); };
        Out.Start();
        EXPECT_EQ(fill.CutAt.load(), -1) << "the prefill is never cut";
        fill.StepMs.store(c.StepMs);
        std::atomic<bool> done{false};
        std::thread device([&] {
            while (!done.load()) {
                Sys.HandBack(TWaveDirection::Output);
                std::this_thread::sleep_for(2ms);
            }
        });
        // Stop early in a fill of the thread's, or between fills when they are quick.
        ASSERT_TRUE(WaitUntil([&] { return fill.Calls.load() >= 6 && (!c.Cut || fill.Step.load() == 1); }));
        const int calls = fill.Calls.load();
        Out.Stop();
        done.store(true);
        device.join();
        EXPECT_FALSE(Out.Running());
        const auto played = Sys.Played();
        ASSERT_FALSE(played.empty());
        const std::vector<int16_t>& last = played.back();
        ASSERT_EQ(last.size(), 2u * 1024);
        EXPECT_EQ(last[0], 1000) << "faded out from full";
        if (c.Cut) {
            const int cut = fill.CutAt.load();
            ASSERT_GE(cut, 2) << "ended before its buffer's time was up";
            EXPECT_EQ(fill.Calls.load(), calls + 1) << "the fill in progress was the last";
            const size_t sound = 2u * 128 * static_cast<size_t>(cut);
            for (size_t i = 0; i < last.size(); ++i)
                ASSERT_EQ(last[i] != 0, i < sound) << "sample " << i << ", cut at step " << cut;
        } else {
            EXPECT_EQ(fill.CutAt.load(), -1);
            EXPECT_GE(fill.Calls.load(), calls + 1) << "a fade-out buffer was filled";
            EXPECT_EQ(last[2 * 512], 500);
            EXPECT_GT(last[2 * 1000], 0);
        }
    }
}
