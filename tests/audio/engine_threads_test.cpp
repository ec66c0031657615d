// The engine with running streams: live input on the manual device, the late flag, the meters read
// and a stop made while a fill is in progress, a real-time run on the silent device, and many starts
// and stops.
#include "engine_fixture.h"
#include "platform/wave/silentwave.h"
#include "wavestream_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace std::chrono_literals;

TEST(EngineInput, LiveInputIsFetchedOnceEveryBufferOfBlocks)
{
    EngineRig rig(false);
    TAudioEngineModule& e = *rig.Engine;
    e.SoundInPresent = true;
    e.InStream.SetBuffers(4, 16384); // 8192 samples: 16 blocks a buffer
    e.StartInput();
    TManualWaveDevice* dev = rig.Waves.Input();
    ASSERT_NE(dev, nullptr);
    auto capture = [&] {
        ASSERT_TRUE(dev->HandBack());
        ASSERT_TRUE(dev->WaitQueued(4));
    };
    capture(); // every sample of the first buffer holds 1
    std::vector<int16_t> buffer(512);
    std::vector<int> seen;
    for (int block = 0; block < 40; ++block) {
        if (block == 5 || block == 20)
            capture(); // arrives mid-buffer: taken only when the buffer is used up
        e.OutStreamFillBuffer(nullptr, buffer.data(), 256);
        seen.push_back(static_cast<int>(std::lround(e.SoundIn->OutL[0] * 32768.0f)));
    }
    for (int block = 0; block < 40; ++block) {
        const int want = block < 16 ? 1 : block < 32 ? 2 : 3;
        EXPECT_EQ(seen[static_cast<size_t>(block)], want) << block;
    }
    EXPECT_FLOAT_EQ(e.InputMeters.PeakL, 3.0f / 32766.0f);
    // Live input shows on the meter undelayed.
    float inL = 0, inR = 0, outL = 0, outR = 0;
    uint32_t tick = 0;
    e.GetMeterValues(inL, inR, outL, outR, tick);
    EXPECT_EQ(inL, e.InputMeters.PeakL);
    e.StopInput();
    EXPECT_EQ(e.InputMeters.PeakL, 0.0f);
    e.GetMeterValues(inL, inR, outL, outR, tick);
    EXPECT_EQ(inL, 0.0f);
}

TEST(EngineInput, AFailedInputStartReleasesTheEngineLock)
{
    EngineRig rig;
    rig.Waves.Fail(TWaveOp::Start, wrDeviceFailed);
    EXPECT_THROW(rig.Engine->StartInput(), EWaveInError);
    EXPECT_FALSE(rig.Engine->OutStream.Locked());
    EXPECT_FALSE(rig.Engine->IsInputRunning());
    rig.Waves.Fail(TWaveOp::Start, wrOK);
    // Output still runs its fills: the lock is free for the stream's thread.
    rig.Engine->OutStream.SetBuffers(2, 2048);
    rig.Engine->StartOutput();
    TManualWaveDevice* out = rig.Waves.Output();
    ASSERT_NE(out, nullptr);
    const int before = rig.Source->Block;
    ASSERT_TRUE(out->HandBack());
    EXPECT_TRUE(WaitUntil([&] { return out->QueuedCount() == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return rig.Source->Block > before; }));
    rig.Engine->OutStream.RampEnds = false;
    rig.Engine->StopOutput();
}

TEST(EngineOutput, AnUnderrunSetsTheLateFlagOnce)
{
    EngineRig rig;
    TAudioEngineModule& e = *rig.Engine;
    e.OutStream.SetBuffers(4, 2048);
    e.StartOutput();
    TManualWaveDevice* dev = rig.Waves.Output();
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(e.TakeLateFlag());
    e.LockEngine();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(dev->HandBack());
    e.UnlockEngine();
    ASSERT_TRUE(dev->WaitQueued(4));
    ASSERT_TRUE(WaitUntil([&] { return e.LateFlag.load(); }));
    EXPECT_TRUE(e.TakeLateFlag());
    EXPECT_FALSE(e.TakeLateFlag());
    e.LockEngine();
    e.StopOutput(); // while locked: no fade, the lock is freed
    EXPECT_FALSE(e.OutStream.Locked());
}

// A fill that takes long (a patch heavier than real time) holds the engine lock for all of it; the
// window's meter read-out does not wait for it, and shows the block being heard: half scale at the
// clock's tick 7, from the prefill.
TEST(EngineOutput, TheMetersAreReadWhileAFillIsInProgress)
{
    EngineRig rig;
    TAudioEngineModule& e = *rig.Engine;
    e.OutStream.SetBuffers(4, 4096); // 4 blocks a buffer: the sound heard lags 10 blocks
    std::atomic<bool> hold{false}, entered{false}, release{false};
    rig.Source->MakeL = [&](int, uint32_t i) {
        if (i == 0 && hold.load()) {
            entered.store(true);
            while (!release.load())
                std::this_thread::sleep_for(1ms);
        }
        return 0.5f;
    };
    e.GetSignalContext()->ClockPosition.store(7.0);
    e.StartOutput();
    hold.store(true);
    ASSERT_TRUE(rig.Waves.HandBack(TWaveDirection::Output));
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    // Let go of the fill after a second at the latest: a read-out that waits then fails, not hangs.
    std::atomic<bool> read{false};
    std::thread releaser([&] {
        WaitUntil([&] { return read.load(); }, 1000ms);
        release.store(true);
    });
    float inL = -1, inR = -1, outL = -1, outR = -1;
    uint32_t tick = 0;
    e.GetMeterValues(inL, inR, outL, outR, tick);
    const bool duringFill = !release.load();
    read.store(true);
    releaser.join();
    EXPECT_TRUE(duringFill) << "the read-out waited for the fill";
    EXPECT_FLOAT_EQ(outL, 16383.0f / 32765.0f);
    EXPECT_EQ(outR, 0.0f);
    EXPECT_EQ(tick, 7u);
    EXPECT_EQ(inL, 0.0f);
    EXPECT_FALSE(e.OutStream.Locked());
    hold.store(false);
    e.StopOutput();
}

// A stop while fills take far longer than their buffers last: the fill in progress ends at the first
// block past its buffer's duration (23 ms, two blocks of 15 ms), the rest of its buffer silent, and is
// the last buffer played, faded out; no fade-out fill follows it.
TEST(EngineOutput, AStopDuringAnOverrunningFillEndsItAtABlockWithSilenceAfter)
{
    EngineRig rig;
    TAudioEngineModule& e = *rig.Engine;
    e.OutStream.SetBuffers(4, 4096); // 4 blocks a buffer
    std::atomic<bool> slow{false};
    rig.Source->MakeL = [&](int, uint32_t i) {
        if (i == 0 && slow.load())
            std::this_thread::sleep_for(15ms);
        return 0.5f;
    };
    e.StartOutput();
    const int prefill = rig.Source->Block.load();
    ASSERT_EQ(prefill, 16);
    slow.store(true);
    std::atomic<bool> done{false};
    std::thread device([&] {
        while (!done.load()) {
            rig.Waves.HandBack(TWaveDirection::Output);
            std::this_thread::sleep_for(2ms);
        }
    });
    // In the second block of a fill of the thread's.
    ASSERT_TRUE(WaitUntil([&] {
        const int b = rig.Source->Block.load();
        return b > prefill + 4 && b % 4 == 1;
    }));
    e.StopOutput();
    done.store(true);
    device.join();
    EXPECT_EQ(rig.Source->Block.load() % 4, 2) << "two blocks of the last fill ran, and no fill after it";
    const auto played = rig.Waves.Played();
    ASSERT_FALSE(played.empty());
    const std::vector<int16_t>& last = played.back();
    ASSERT_EQ(last.size(), 2u * 1024);
    EXPECT_EQ(last[0], 16383);
    for (size_t frame = 0; frame < 1024; ++frame) {
        ASSERT_EQ(last[2 * frame] != 0, frame < 512) << frame;
        ASSERT_EQ(last[2 * frame + 1], 0) << frame;
    }
}

TEST(EngineRealTime, APatchRunsOnTheSilentDeviceWithClockAndMeters)
{
    TMemorySettingsStore store;
    TSilentWaveSystem waves;
    TestClipboard clip;
    TAudioEngineModule e(store, &waves, clip);
    TestSource source(e.GetSignalContext());
    e.Connect(nullptr, 0, nullptr, 0);
    e.LockEngine();
    e.GetSignalContext()->Connect(&source, 0, e.SoundOut.get(), 0, true);
    e.GetSignalContext()->Connect(&source, 1, e.SoundOut.get(), 1, true);
    e.UnlockEngine();
    source.MakeL = [](int, uint32_t i) { return (i % 64) < 32 ? 0.5f : -0.5f; };
    source.MakeR = source.MakeL;
    e.SoundOutPresent = true;
    KVDynSigContext* c = e.GetSignalContext();
    c->ClockPosition.store(0.0);
    c->SamplesPerTick.store(KVSamplesPerTick(120.0));
    c->ClockRunning.store(true);
    e.OutStream.SetBuffers(4, 8192);
    e.StartOutput();
    EXPECT_TRUE(e.IsOutputRunning());
    std::this_thread::sleep_for(1000ms);
    float inL = 0, inR = 0, outL = 0, outR = 0;
    uint32_t tick = 0;
    e.GetMeterValues(inL, inR, outL, outR, tick);
    const double position = c->ClockPosition.load();
    e.StopOutput();
    c->ClockRunning.store(false);
    // One second is 48 ticks at 120 beats a minute; the prefill runs ahead by the ring's length.
    EXPECT_GT(position, 30.0);
    EXPECT_LT(position, 80.0);
    EXPECT_GT(tick, 20u);
    EXPECT_LE(tick, static_cast<uint32_t>(position) + 1);
    EXPECT_NEAR(outL, 16383.0f / 32765.0f, 1e-6f);
    EXPECT_NEAR(outR, 16383.0f / 32765.0f, 1e-6f);
    EXPECT_EQ(inL, 0.0f);
    EXPECT_FALSE(e.IsOutputRunning());
    // Stopping clears the meters.
    e.GetMeterValues(inL, inR, outL, outR, tick);
    EXPECT_EQ(outL, 0.0f);
    EXPECT_EQ(tick, 0u);
}

TEST(EngineRealTime, StartAndStopOfOutputAndInputNeverHang)
{
    TMemorySettingsStore store;
    TSilentWaveSystem waves;
    TestClipboard clip;
    TAudioEngineModule e(store, &waves, clip);
    TestSource source(e.GetSignalContext());
    e.GetSignalContext()->Connect(&source, 0, e.SoundOut.get(), 0, true);
    source.MakeL = [](int, uint32_t) { return 0.25f; };
    e.SoundInPresent = true;
    e.OutStream.SetBuffers(3, 2048);
    e.InStream.SetBuffers(3, 2048);
    ASSERT_TRUE(FinishesWithin(
        [&] {
            for (int round = 0; round < 25; ++round) {
                e.OutStream.RampEnds = round % 2 == 0;
                e.StartOutput();
                if (round % 4 == 1) {
                    e.StartOutput(); // already running: clears the meters beside the running fills
                    EXPECT_TRUE(e.IsOutputRunning());
                }
                if (round % 3 != 2)
                    e.StartInput();
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 5));
                float a, b, c2, d;
                uint32_t t;
                e.GetMeterValues(a, b, c2, d, t);
                if (round % 3 == 2) {
                    // Input stopped: new input buffers beside the running fills, as the settings
                    // dialog sets them.
                    e.InStream.SetBuffers(3, round % 2 == 0 ? 4096 : 2048);
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                }
                if (round % 5 == 0) {
                    e.LockEngine(); // a stop while the engine lock is held releases it
                    e.StopOutput();
                } else {
                    e.StopOutput();
                }
                e.StopInput();
                if (round % 7 == 3) {
                    e.StartInput(); // input alone, then output on top of it
                    e.StartOutput();
                    e.StopInput();
                    e.StopOutput();
                }
            }
        },
        60s));
    EXPECT_FALSE(e.IsOutputRunning());
    EXPECT_FALSE(e.IsInputRunning());
    EXPECT_FALSE(e.OutStream.Locked());
}

namespace {

void StoreDevice(TSettingsStore& store, const char* subkey, int index, const char* name)
{
    TSettings reg(store);
    ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/" + subkey, true));
    reg.WriteInteger("DeviceID", index);
    reg.WriteString("DeviceName", name);
    reg.WriteInteger("BufferSize", 2048);
    reg.WriteInteger("BufferCount", 4);
}

} // namespace

// The list did not come at start-up (its sound server did not answer in time): the streams stand in
// with what the system offers meanwhile, the stored devices kept. Once the list comes, FollowDevices
// (or the next start) takes it: a running stream moves onto its stored device, a stopped one starts
// on it, and the settings written name them; while the user looks at the lists it waits.
TEST(EngineDevices, AListThatComesLateBringsTheStoredDevicesBack)
{
    using Devices = std::vector<TWaveDeviceInfo>;
    for (const bool running : {true, false}) {
        TMemorySettingsStore store;
        StoreDevice(store, "OutStream", 1, "JACK: system");
        StoreDevice(store, "InStream", 1, "JACK: system");
        TManualWaveSystem waves(Devices{{"Built-in", true}, {"JACK: system", true}, {"Silent", true}},
                                Devices{{"Built-in", true}, {"JACK: system", true}, {"Silent", true}});
        waves.ListLate({{"Silent", true}}, {{"Silent", true}});
        TestClipboard clip;
        TAudioEngineModule e(store, &waves, clip);
        e.OutStream.RampEnds = false;
        e.AudioEngineModuleCreate();
        EXPECT_TRUE(e.DeviceListPending());
        EXPECT_TRUE(e.DevicesPending());
        EXPECT_EQ(e.OutStream.DeviceName(), "Silent");
        EXPECT_EQ(e.MissingOutDevice, "JACK: system");
        EXPECT_EQ(e.MissingInDevice, "JACK: system");
        if (running) {
            e.StartOutput();
            ASSERT_NE(waves.Output(), nullptr);
            EXPECT_EQ(waves.Output()->Id, 0);
        }
        EXPECT_TRUE(e.FollowDevices().empty());
        EXPECT_TRUE(e.DeviceListPending()) << "nothing comes before the list";

        waves.ListArrives();
        e.DeviceListsHeld = true;
        EXPECT_TRUE(e.FollowDevices().empty());
        EXPECT_EQ(e.OutStream.DeviceCount(), 1) << "the settings dialog shows the old list";
        e.DeviceListsHeld = false;
        waves.ClearRecords();
        if (running)
            EXPECT_TRUE(e.FollowDevices().empty());
        else
            e.StartOutput();
        EXPECT_FALSE(e.DevicesPending());
        EXPECT_EQ(e.OutStream.DeviceNames, (std::vector<std::string>{"Built-in", "JACK: system", "Silent"}));
        EXPECT_EQ(e.OutStream.DeviceName(), "JACK: system");
        EXPECT_EQ(e.InStream.DeviceName(), "JACK: system");
        EXPECT_EQ(e.MissingOutDevice, "");
        EXPECT_EQ(e.MissingInDevice, "");
        EXPECT_TRUE(e.IsOutputRunning());
        ASSERT_NE(waves.Output(), nullptr);
        EXPECT_EQ(waves.Output()->Id, 1);
        const std::vector<std::string> events = waves.Events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "open out 1"), 1);
        e.WriteDeviceSettings();
        TSettings reg(store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/OutStream", false));
        EXPECT_EQ(reg.ReadString("DeviceName"), "JACK: system");
        EXPECT_EQ(reg.ReadInteger("DeviceID"), 1);
        e.AudioEngineModuleDestroy();
    }
}

// A start that waits for its server: FollowDevices asks again, and carries it on until it runs, or
// until the device says it does not respond, which it returns for the user; the input restarts under
// the engine lock, as every start of it does.
TEST(EngineDevices, FollowDevicesCarriesAWaitingStartOnUntilItRunsOrFails)
{
    EngineRig rig;
    rig.Engine->OutStream.RampEnds = false;
    rig.Engine->SoundInPresent = true;
    rig.Waves.Fail(TWaveOp::Open, wrPending);
    rig.Engine->StartOutput();
    rig.Engine->StartInput();
    EXPECT_TRUE(rig.Engine->IsOutputStarting());
    EXPECT_TRUE(rig.Engine->IsInputStarting());
    EXPECT_TRUE(rig.Engine->FollowDevices().empty());
    EXPECT_TRUE(rig.Engine->DevicesPending());
    rig.Waves.Fail(TWaveOp::Open, wrOK);
    EXPECT_TRUE(rig.Engine->FollowDevices().empty());
    EXPECT_TRUE(rig.Engine->IsOutputRunning());
    EXPECT_TRUE(rig.Engine->IsInputRunning());
    EXPECT_FALSE(rig.Engine->OutStream.Locked()) << "the engine lock is given back";
    EXPECT_FALSE(rig.Engine->DevicesPending());
    rig.Engine->StopInput();
    rig.Engine->StopOutput();

    rig.Waves.Fail(TWaveOp::Open, wrPending);
    rig.Engine->StartOutput();
    rig.Waves.Fail(TWaveOp::Open, wrNotResponding);
    EXPECT_EQ(rig.Engine->FollowDevices(), (std::vector<std::string>{"The sound device \"Manual out\" does not respond."}));
    EXPECT_FALSE(rig.Engine->IsOutputRunning());
    EXPECT_FALSE(rig.Engine->DevicesPending());
}
