// The engine's fill routine called directly, as the export calls it, and its device settings.
#include "engine_fixture.h"
#include "patch/maker.h"
#include "platform/desktop/qtsettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

TEST(EngineFill, ConvertsToSixteenBitsTruncatingAndClippingSymmetrically)
{
    EngineRig rig;
    struct Case
    {
        float In;
        int16_t Out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.5f, 32767},    {-1.5f, -32767},     {0.99999f, 32766}, {-0.99999f, -32766}, {1.0f, 32767},
        {-1.0f, -32767},  {0.5f, 16383},       {-0.5f, -16383},   {0.0f, 0},           {1e10f, 32767},
        {-1e10f, -32767}, {inf, 32767},        {-inf, -32767},    {std::nanf(""), 0},  {3.0e-5f, 0},
    };
    for (const Case& c : cases) {
        // The lambdas hold c by reference. That is sound only because the fill that calls them
        // runs inside this same iteration.
        rig.Source->MakeL = [&](int, uint32_t) { return c.In; };
        rig.Source->MakeR = [&](int, uint32_t) { return -c.In; };
        // 512 samples are 256 interleaved stereo frames. Prefilling with 1 keeps an unwritten
        // sample from passing a case whose answer is 0.
        std::vector<int16_t> buffer(512, 1);
        // 256 frames are exactly one block, so the fill reports one block done.
        ASSERT_EQ(rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), 256), 1);
        EXPECT_EQ(buffer[0], c.Out) << c.In;
        // Sample 511 is the right side of frame 255. Negating the input negates the answer, except
        // for NaN: its negation is still NaN, and so still silence.
        EXPECT_EQ(buffer[511], static_cast<int16_t>(std::isnan(c.In) ? 0 : -c.Out)) << c.In;
    }
}

// Every sample of a block converted on its own, left and right apart, at the edges of the clip and
// of the truncation: a block converted several samples at a time must keep each in its place.
TEST(EngineFill, EverySampleOfABlockConvertsOnItsOwnAndThePeaksFollow)
{
    EngineRig rig;
    const float inf = std::numeric_limits<float>::infinity();
    const float unit = 1.0f / 32767.0f;
    // The 23 edges sit on both sides of each limit: the smallest subnormals, one step and the
    // float just under it, ±1.0 and the floats just past them, values far out of range, the
    // infinities and NaN.
    const float edges[] = {0.0f, -0.0f, 1e-45f, -1e-45f, unit, -unit, std::nextafter(unit, 0.0f),
                           1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), -1.0f,
                           std::nextafter(-1.0f, -2.0f), 32768.0f * unit, 2.0f, -3.0f, 65536.0f,
                           3e9f, -3e9f, inf, -inf, std::nanf(""), 0.25f, -0.75f};
    constexpr uint32_t edgeCount = sizeof edges / sizeof edges[0];
    // Left walks the edges in order and flips their sign on every second pass. Frame 30 is on the
    // second pass (30 / 23 = 1), so it gets edges[7] = 1.0 as -1.0.
    const auto left = [&](uint32_t i) { return edges[i % edgeCount] * (i / edgeCount % 2 ? -1.0f : 1.0f); };
    // Right walks the same 23 edges seven places per frame, a different order, so each side's
    // samples sit beside different values from the other side's.
    const auto right = [&](uint32_t i) { return edges[(i * 7 + 3) % edgeCount]; };
    // Times 32767 in float, truncated toward zero, clipped to +/-32767; NaN is silence.
    const auto device = [](float x) {
        // The product is taken in float, as the device rule has it, and only then widened to
        // double. Clamping in double keeps 3e9 and the infinities inside int range before trunc;
        // for example 2.0 gives 65534.0 and is pinned to 32767.
        const double y = x * 32767.0f;
        if (std::isnan(y))
            return 0;
        return static_cast<int>(std::trunc(std::clamp(y, -32767.0, 32767.0)));
    };
    rig.Source->MakeL = [&](int, uint32_t i) { return left(i); };
    rig.Source->MakeR = [&](int, uint32_t i) { return right(i); };
    std::vector<int16_t> buffer(512);
    ASSERT_EQ(rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), 256), 1);
    // Each sample is checked at its own frame and side, so a conversion that handles several
    // frames at once cannot swap or smear neighbours unnoticed.
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        ASSERT_EQ(buffer[2 * i], device(left(i))) << "left " << i << ": " << left(i);
        ASSERT_EQ(buffer[2 * i + 1], device(right(i))) << "right " << i << ": " << right(i);
    }
    // Full scale on both sides; the meters read it as 32767 / 32765.
    EXPECT_FLOAT_EQ(rig.Engine->OutputPeakL, 32767.0f / 32765.0f);
    // Both sides reach full scale in this block: left meets 1.0 on its first pass, and right walks
    // all 23 edges well within 256 frames.
    EXPECT_FLOAT_EQ(rig.Engine->OutputPeakR, 32767.0f / 32765.0f);

    // A quieter block: the peak is its largest magnitude, negative samples counted.
    rig.Engine->OutputPeakL = rig.Engine->OutputPeakR = 0.0f;
    // The peaks are cleared first because a block's meter value carries over from earlier blocks;
    // the history test shows a silent block keeping a scaled peak. Here -0.5 at frame 77 gives
    // -16383.5, truncated to -16383, while every other left sample stays at 0.008 or below.
    rig.Source->MakeL = [](int, uint32_t i) { return i == 77 ? -0.5f : 0.001f * static_cast<float>(i % 9); };
    // 0.25 × 32767 = 8191.75, truncated to 8191, placed at frame 254 near the end of the block.
    rig.Source->MakeR = [](int, uint32_t i) { return i == 254 ? 0.25f : 0.0f; };
    ASSERT_EQ(rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), 256), 1);
    EXPECT_FLOAT_EQ(rig.Engine->OutputPeakL, 16383.0f / 32765.0f);
    EXPECT_FLOAT_EQ(rig.Engine->OutputPeakR, 8191.0f / 32765.0f);
}

// The left sample is the frame's running number over 32767, so frame f of the buffer should read
// f, across block borders as well.
TEST(EngineFill, FillsWholeBlocksOnlyAndRunsTheGraphOncePerBlock)
{
    EngineRig rig;
    rig.Source->MakeL = [](int block, uint32_t i) { return (block * 256 + static_cast<int>(i)) / 32767.0f; };
    std::vector<int16_t> buffer(2000, 0x7777);
    // 1000 frames hold three whole blocks (768 frames). The 232 frames left over are not filled,
    // and the graph runs only three times.
    EXPECT_EQ(rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), 1000), 3);
    EXPECT_EQ(rig.Source->Block, 3);
    for (int f = 0; f < 768; ++f)
        ASSERT_EQ(buffer[2 * static_cast<size_t>(f)], f) << f; // frame by frame, block after block
    // The sentinel 0x7777 must survive from sample 1536 on, the first sample after the third
    // block.
    for (size_t s = 2 * 768; s < buffer.size(); ++s)
        ASSERT_EQ(buffer[s], 0x7777) << s;
    // A count below one block, and a negative count, both fill nothing and leave the block counter
    // at 3.
    EXPECT_EQ(rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), 255), 0);
    EXPECT_EQ(rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), -5), 0);
    EXPECT_EQ(rig.Source->Block, 3);
}

// Size is in bytes: a buffer of Size / 2 samples is Size / 4 stereo frames, so 16384 bytes are 16
// blocks of 256 frames. The expected values equal blocks per buffer × (count − 1.5), truncated and
// held at 299. For example, 4 × 16384 gives 16 × 2.5 = 40 and 3 × 2048 gives 2 × 1.5 = 3, while 8
// × 65536 would give 416 but stays at 299.
TEST(EngineFill, LatencyBlocksFollowsTheRingAndStaysInsideTheHistory)
{
    // Without a source the graph gives silence. That is enough here, since only the latency is
    // read.
    EngineRig rig(false);
    struct Case
    {
        int Count, Size, Want;
    };
    const Case cases[] = {
        {2, 16384, 8}, {4, 16384, 40}, {8, 16384, 104}, {3, 2048, 3}, {8, 65536, 299}, {7, 65536, 299},
    };
    for (const Case& c : cases) {
        rig.Engine->OutStream.SetBuffers(c.Count, c.Size);
        std::vector<int16_t> buffer(static_cast<size_t>(c.Size / 2));
        // The latency is read after a fill of one whole buffer; that is where each case expects it
        // to follow the newly set ring.
        rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), c.Size / 4);
        EXPECT_EQ(rig.Engine->LatencyBlocks, c.Want) << c.Count << " x " << c.Size;
    }
}

TEST(EngineFill, HistorySlotsWrapAndHoldDecayingPeaksAndTicks)
{
    EngineRig rig;
    TAudioEngineModule& e = *rig.Engine;
    KVDynSigContext* c = e.GetSignalContext();
    // Only block 0 is loud, where 0.5 converts to 16383. Every later block is silent, so later
    // slots show what a silent block keeps.
    rig.Source->MakeL = [](int block, uint32_t) { return block == 0 ? 0.5f : 0.0f; };
    std::vector<int16_t> buffer(512);

    // The clock is stopped, so each block records the position exactly as it was stored.
    c->ClockPosition.store(12.0);
    e.OutStreamFillBuffer(nullptr, buffer.data(), 256);
    // Each block writes one history slot and moves HistoryIndex on by one.
    EXPECT_EQ(e.HistoryIndex, 1);
    EXPECT_FLOAT_EQ(e.OutputPeakHistoryL[0], 16383.0f / 32765.0f);
    EXPECT_EQ(e.OutputPeakHistoryR[0], 0.0f);
    EXPECT_EQ(e.TickHistory[0], 12u); // a whole tick stays

    c->ClockPosition.store(12.01);
    e.OutStreamFillBuffer(nullptr, buffer.data(), 256);
    EXPECT_EQ(e.TickHistory[1], 13u); // anything after it rounds up
    // Block 1 is silent, so its slot holds the first peak scaled by the factor in this expected
    // value. EXPECT_EQ, not EXPECT_FLOAT_EQ, is used, so the engine's product must match bit for
    // bit.
    EXPECT_EQ(e.OutputPeakHistoryL[1], 16383.0f / 32765.0f * 0.5952381f);
    // The live peak reading is the value of the slot just written.
    EXPECT_EQ(e.OutputPeakL, e.OutputPeakHistoryL[1]);

    // A running clock: each slot names the tick reached at the end of its block.
    c->ClockPosition.store(0.0);
    // 256 frames per block ÷ 918.75 samples per tick gives 0.2786 ticks. After one block the
    // position is 0.2786, which rounds up to tick 1.
    c->SamplesPerTick.store(KVSamplesPerTick(120.0)); // 918.75: 0.2786 ticks per block
    c->ClockRunning.store(true);
    e.OutStreamFillBuffer(nullptr, buffer.data(), 256);
    EXPECT_EQ(e.TickHistory[2], 1u);
    for (int i = 0; i < 3; ++i)
        e.OutStreamFillBuffer(nullptr, buffer.data(), 256);
    EXPECT_EQ(e.TickHistory[5], 2u); // 4 x 0.2786 = 1.11
    // Stopping the clock keeps the position fixed for the wrap check below.
    c->ClockRunning.store(false);

    // 299 is followed by 0.
    std::vector<int16_t> big(2 * 256 * 294);
    // Six blocks have run so far, filling slots 0 to 5. 294 more take the index to 300, which
    // wraps to 0.
    e.OutStreamFillBuffer(nullptr, big.data(), 256 * 294);
    EXPECT_EQ(e.HistoryIndex, 0);
    c->ClockPosition.store(77.0);
    // Slot 0 is written again with the new position, so the wrapped slot is reused.
    e.OutStreamFillBuffer(nullptr, buffer.data(), 256);
    EXPECT_EQ(e.TickHistory[0], 77u);
    EXPECT_EQ(e.HistoryIndex, 1);
}

TEST(EngineFill, MetersShowTheBlockHeardAndNoInputWhileInputIsStopped)
{
    EngineRig rig;
    TAudioEngineModule& e = *rig.Engine;
    // 2048 bytes are 512 frames, which is two blocks per buffer.
    e.OutStream.SetBuffers(4, 2048); // 2 blocks a buffer: the sound heard lags trunc(2 x 2.5) = 5 blocks
    // The level rises by 0.01 per block, so each slot's peak tells which block it came from.
    rig.Source->MakeL = [](int block, uint32_t) { return (block + 1) / 100.0f; };
    e.GetSignalContext()->ClockPosition.store(3.5);
    std::vector<int16_t> buffer(1024);
    for (int i = 0; i < 5; ++i)
        e.OutStreamFillBuffer(nullptr, buffer.data(), 512); // blocks 0..9
    ASSERT_EQ(e.LatencyBlocks, 5);
    float inL = -1, inR = -1, outL = -1, outR = -1;
    uint32_t tick = 0;
    // The meters read the slot LatencyBlocks behind the next one to be written, so they show the
    // block heard now rather than the block just made.
    e.GetMeterValues(inL, inR, outL, outR, tick);
    EXPECT_EQ(outL, e.OutputPeakHistoryL[5]); // slot 10 - 5
    EXPECT_GT(outL, 0.0f);
    EXPECT_EQ(outR, 0.0f);
    // The stopped clock stands at 3.5, which rounds up to tick 4, as the history test shows for
    // 12.01.
    EXPECT_EQ(tick, 4u);
    // Input was never started, so its meters read 0.
    EXPECT_EQ(inL, 0.0f);
    EXPECT_EQ(inR, 0.0f);
    // Reading the meters leaves neither stream's lock held.
    EXPECT_FALSE(e.OutStream.Locked());
    EXPECT_FALSE(e.InStream.Locked());
}

TEST(EngineFill, WithInputStoppedALiveSoundInGivesSilence)
{
    EngineRig rig(false);
    TAudioEngineModule& e = *rig.Engine;
    // Sound-in is marked present and wired straight to the output below. The engine-level Connect
    // with null contraptions changes nothing.
    e.SoundInPresent = true;
    e.Connect(nullptr, 0, nullptr, 0); // ignored
    KVDynSigContext* c = e.GetSignalContext();
    c->Connect(e.SoundIn.get(), 0, e.SoundOut.get(), 0, true);
    c->Connect(e.SoundIn.get(), 1, e.SoundOut.get(), 1, true);
    // OutL is filled with 0.7 directly, so an all-zero output comes from input being stopped, not
    // from an empty signal.
    e.SoundIn->OutL.Fill(0.7f);
    std::vector<int16_t> buffer(2 * 4096, 99);
    // 4096 frames are 16 blocks. The prefill of 99 proves that every sample was written.
    EXPECT_EQ(e.OutStreamFillBuffer(nullptr, buffer.data(), 4096), 16);
    for (int16_t s : buffer)
        ASSERT_EQ(s, 0);
}

TEST(EngineFill, AFreshEngineHasNoLateFlag)
{
    EngineRig rig;
    std::vector<int16_t> buffer(512);
    rig.Engine->OutStreamFillBuffer(nullptr, buffer.data(), 256);
    // A fill on its own raises no late flag on a new engine.
    EXPECT_FALSE(rig.Engine->TakeLateFlag());
}

// ---- device settings ----

namespace {
// A stream's key as the studio wrote it before it kept device names: an index only.
void WriteStream(TSettingsStore& store, const char* subkey, int device, int size, int count)
{
    TSettings reg(store);
    // Opening with true creates the key when it is absent.
    ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/" + subkey, true));
    reg.WriteInteger("DeviceID", device);
    reg.WriteInteger("BufferSize", size);
    reg.WriteInteger("BufferCount", count);
    // The name is removed so that the key holds an index only, even where an engine's exit or an
    // earlier step wrote a name into the same store.
    reg.DeleteValue("DeviceName");
}
} // namespace

TEST(EngineSettings, NoKeyKeepsTheStreamDefaults)
{
    EngineRig rig(false);
    // Create reads the settings. With no keys written, each stream keeps device 0 and 4 buffers of
    // 16384 bytes.
    rig.Engine->AudioEngineModuleCreate();
    for (auto* s : {&rig.Engine->OutStream}) {
        EXPECT_EQ(s->Device(), 0);
        EXPECT_EQ(s->BufferCount(), 4);
        EXPECT_EQ(s->BufferSize(), 16384);
    }
    EXPECT_EQ(rig.Engine->InStream.Device(), 0);
    EXPECT_EQ(rig.Engine->InStream.BufferCount(), 4);
    EXPECT_EQ(rig.Engine->InStream.BufferSize(), 16384);
}

TEST(EngineSettings, ReadValuesAreClampedAndRoundedToWholeBlocks)
{
    struct Case
    {
        int OutSize, OutCount, InSize, InCount;
        int WantOutSize, WantOutCount, WantInSize, WantInCount;
    };
    // Sizes are cut down to whole 1024-byte blocks and raised to 2048 at least: 5000 / 1024 = 4.88
    // gives 4096, 20000 gives 19 × 1024 = 19456, and 1000 rises to 2048. Sizes above 1 << 20 are
    // held there, and the input is then raised to the output size, so -7 also ends at 1 << 20.
    const Case cases[] = {
        {16384, 9, 16384, 1, 16384, 4, 16384, 4},    // counts outside 2..8 become 4
        {16384, 2, 16384, 8, 16384, 2, 16384, 8},    // 2 and 8 stay
        {16384, 4, 8192, 4, 16384, 4, 16384, 4},     // input raised to the output size
        {8192, 4, 32768, 3, 8192, 4, 32768, 3},
        {1000, 4, 1000, 4, 2048, 4, 2048, 4},        // whole blocks, 2048 at least
        {5000, 4, 20000, 4, 4096, 4, 19456, 4},
        {1 << 30, 4, -7, 4, 1 << 20, 4, 1 << 20, 4}, // no absurd allocation from an edited file
    };
    for (const Case& c : cases) {
        // A fresh rig per case means nothing one engine writes on its way down reaches the next
        // case.
        EngineRig rig(false);
        WriteStream(rig.Store, "OutStream", 0, c.OutSize, c.OutCount);
        WriteStream(rig.Store, "InStream", 0, c.InSize, c.InCount);
        rig.Engine->AudioEngineModuleCreate();
        EXPECT_EQ(rig.Engine->OutStream.BufferSize(), c.WantOutSize) << c.OutSize;
        EXPECT_EQ(rig.Engine->OutStream.BufferCount(), c.WantOutCount) << c.OutCount;
        EXPECT_EQ(rig.Engine->InStream.BufferSize(), c.WantInSize) << c.InSize;
        EXPECT_EQ(rig.Engine->InStream.BufferCount(), c.WantInCount) << c.InCount;
    }
}

TEST(EngineSettings, AnUnknownDeviceKeepsDeviceZeroAKnownOneIsTaken)
{
    TMemorySettingsStore store;
    TManualWaveSystem waves({{"a", true}, {"b", true}, {"c", true}}, {{"x", true}, {"y", true}});
    // There are three outputs but only two inputs. In the third case the output index -1 and the
    // input index 2 are both out of range, so both fall back to 0; in the first case, 7 is out of
    // range for both.
    for (auto [out, in, wantOut, wantIn] : {std::tuple{7, 7, 0, 0}, std::tuple{2, 1, 2, 1}, std::tuple{-1, 2, 0, 0}}) {
        // One store serves all cases. Rewriting both keys first replaces whatever the previous
        // case's engine stored when it was destroyed.
        WriteStream(store, "OutStream", out, 16384, 4);
        WriteStream(store, "InStream", in, 16384, 4);
        TestClipboard clip;
        TAudioEngineModule e(store, &waves, clip);
        e.AudioEngineModuleCreate();
        EXPECT_EQ(e.OutStream.Device(), wantOut) << out;
        EXPECT_EQ(e.InStream.Device(), wantIn) << in;
    }
}

TEST(EngineSettings, TheStoredNameFindsTheDeviceWhereverTheListPutsItTheIndexOnlyWithoutIt)
{
    // The list of the run that wrote the settings had the chosen devices at other places.
    const struct
    {
        const char* what;
        int storedIndex;
        const char* storedName;
        std::vector<TWaveDeviceInfo> outputs;
        int wantDevice;
        const char* wantMissing;
    } cases[] = {
        {"the name found at another index", 0, "USB Interface",
         {{"JACK: system", true}, {"Built-in", true}, {"USB Interface", true}}, 2, ""},
        {"the name missing, the index valid", 1, "USB Interface", {{"Built-in", true}, {"HDMI", true}}, 1,
         "USB Interface"},
        {"both missing", 5, "USB Interface", {{"Built-in", true}, {"HDMI", true}}, 0, "USB Interface"},
        {"a refused device found by its name", 3, "Mono mic out",
         {{"Built-in", true}, {"Mono mic out", false, 0.0, "It has only one channel."}}, 1, ""},
    };
    for (const auto& c : cases) {
        TMemorySettingsStore store;
        for (const char* key : {"OutStream", "InStream"}) {
            WriteStream(store, key, c.storedIndex, 16384, 4);
            TSettings reg(store);
            ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/" + key, false));
            // The name is written after the index, into the key that WriteStream left without one.
            reg.WriteString("DeviceName", c.storedName);
        }
        // The same list serves as both outputs and inputs, so both streams expect the same device.
        TManualWaveSystem waves(c.outputs, c.outputs);
        TestClipboard clip;
        {
            // The engine lives in its own scope, so its destruction has written the store before
            // the checks below read it.
            TAudioEngineModule e(store, &waves, clip);
            e.AudioEngineModuleCreate();
            EXPECT_EQ(e.OutStream.Device(), c.wantDevice) << c.what;
            EXPECT_EQ(e.InStream.Device(), c.wantDevice) << c.what;
            // The missing name is recorded only when the stored name is not in the list; the
            // fourth case finds its device by name, and records nothing missing, even though the
            // list marks that device false.
            EXPECT_EQ(e.MissingOutDevice, c.wantMissing) << c.what;
            EXPECT_EQ(e.MissingInDevice, c.wantMissing) << c.what;
        }
        // The way down stores the device found by its name; a stand-in is no choice of the user's, so
        // the stored name and index stay as they were.
        for (const char* key : {"OutStream", "InStream"}) {
            TSettings reg(store);
            ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/" + key, false));
            const bool found = *c.wantMissing == '\0';
            EXPECT_EQ(reg.ReadInteger("DeviceID"), found ? c.wantDevice : c.storedIndex) << c.what;
            // In the first case, index 2 and "USB Interface" replace the stored index 0. In the
            // second case, index 1 and the name that is absent from the list stay as they were.
            EXPECT_EQ(reg.ReadString("DeviceName"), found ? c.outputs[size_t(c.wantDevice)].Name : c.storedName)
                << c.what;
        }
    }
}

// The stored device is missing at one start (its server is not up yet) and there at a later one: that
// start opens it, whatever stood in for it meanwhile and wherever the list now puts it.
TEST(EngineSettings, AStoredDeviceMissingAtOneStartIsOpenedAtTheNextWhereItIsBack)
{
    using Devices = std::vector<TWaveDeviceInfo>;
    // A list that lacks the stored name but where the stored index 1 is valid.
    const Devices withoutIt = {{"Built-in", true}, {"HDMI", true}, {"Silent", true}};
    const struct
    {
        const char* what;
        std::vector<Devices> starts; // the device lists of the starts, in order
        std::vector<int> opened;     // the device each start plays on, by its index in that list
    } cases[] = {
        {"missing once, then back", {withoutIt, {{"JACK: system", true}, {"Built-in", true}, {"Silent", true}}},
         {1, 0}},
        {"missing twice, then back at the end of the list",
         {withoutIt, withoutIt, {{"Built-in", true}, {"HDMI", true}, {"Silent", true}, {"JACK: system", true}}},
         {1, 1, 3}},
        {"there, missing, there again",
         {{{"Built-in", true}, {"JACK: system", true}}, {{"Built-in", true}}, {{"Built-in", true}, {"JACK: system", true}}},
         {1, 0, 1}},
    };
    // In the second case the first two starts play on index 1, the stored index, and the third
    // finds the name at index 3. So the starts before it did not replace the stored name with the
    // device they played on.
    for (const auto& c : cases) {
        TMemorySettingsStore store;
        for (const char* key : {"OutStream", "InStream"}) {
            WriteStream(store, key, 1, 2048, 4); // short buffers: the stops wait for little
            TSettings reg(store);
            ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/" + key, false));
            reg.WriteString("DeviceName", "JACK: system");
        }
        // Each start is a new engine over the same store, reading what the previous start's engine
        // left in it.
        for (size_t n = 0; n < c.starts.size(); ++n) {
            TManualWaveSystem waves(c.starts[n], c.starts[n]);
            TestClipboard clip;
            TAudioEngineModule e(store, &waves, clip);
            e.AudioEngineModuleCreate();
            const std::string want = c.starts[n][size_t(c.opened[n])].Name;
            EXPECT_EQ(e.OutStream.DeviceName(), want) << c.what << ", start " << n;
            EXPECT_EQ(e.InStream.DeviceName(), want) << c.what << ", start " << n;
            e.StartOutput();
            e.StartInput();
            // The manual wave system logs opening the output as its first event, with the device
            // index.
            EXPECT_EQ(waves.Events()[0], "open out " + std::to_string(c.opened[n])) << c.what << ", start " << n;
            ASSERT_NE(waves.Input(), nullptr);
            EXPECT_EQ(waves.Input()->Id, c.opened[n]) << c.what << ", start " << n;
            e.OutStream.RampEnds = false;
            e.AudioEngineModuleDestroy();
        }
    }
}

TEST(EngineSettings, AMissingValueRaisesAndInputStaysAtLeastTheOutputSize)
{
    {
        // "InStream" exists without values: the read error comes after the output was set.
        EngineRig rig(false);
        WriteStream(rig.Store, "OutStream", 0, 32768, 3);
        TSettings reg(rig.Store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/InStream", true));
        EXPECT_THROW(rig.Engine->AudioEngineModuleCreate(), ESettingsError);
        EXPECT_EQ(rig.Engine->OutStream.BufferSize(), 32768);
        EXPECT_EQ(rig.Engine->OutStream.BufferCount(), 3);
        // No input value was read, yet the input size shows 32768, the output's size: the input is
        // raised to the output size.
        EXPECT_EQ(rig.Engine->InStream.BufferSize(), 32768);
    }
    {
        // "OutStream" lacks its count: nothing after the device is read, not even "InStream".
        EngineRig rig(false);
        TSettings reg(rig.Store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/OutStream", true));
        reg.WriteInteger("DeviceID", 0);
        reg.WriteInteger("BufferSize", 8192);
        WriteStream(rig.Store, "InStream", 0, 65536, 2);
        EXPECT_THROW(rig.Engine->AudioEngineModuleCreate(), ESettingsError);
        // The throw comes before any output value is set. So the output keeps its default 16384,
        // and the input keeps 16384 and 4 rather than the 65536 and 2 that were written.
        EXPECT_EQ(rig.Engine->OutStream.BufferSize(), 16384);
        EXPECT_EQ(rig.Engine->InStream.BufferSize(), 16384);
        EXPECT_EQ(rig.Engine->InStream.BufferCount(), 4);
    }
}

TEST(EngineSettings, ExitWritesAllSixValuesAndTheNextRunReadsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("Skellidorn.conf").toStdString();
    TManualWaveSystem waves({{"a", true}, {"b", true}}, {{"x", true}, {"y", true}});
    TMemorySettingsStore memory;
    TQtSettingsStore qt(file);
    // The same round trip runs over the in-memory store and over a file-backed Qt settings store
    // in a temporary directory.
    for (TSettingsStore* store : {static_cast<TSettingsStore*>(&memory), static_cast<TSettingsStore*>(&qt)}) {
        {
            TestClipboard clip;
            // The values are set on a live engine; its destruction at the end of the scope writes
            // them to the store.
            TAudioEngineModule e(*store, &waves, clip);
            e.AudioEngineModuleCreate();
            e.OutStream.SetDevice(1);
            e.OutStream.SetBuffers(3, 8192);
            e.InStream.SetDevice(1);
            e.InStream.SetBuffers(5, 32768);
        }
        TSettings reg(*store);
        ASSERT_TRUE(reg.OpenKey("Software/Fallowmere/Skellidorn/0.7/OutStream", false));
        EXPECT_EQ(reg.ReadInteger("DeviceID"), 1);
        EXPECT_EQ(reg.ReadInteger("BufferSize"), 8192);
        EXPECT_EQ(reg.ReadInteger("BufferCount"), 3);
        ASSERT_TRUE(reg.OpenKey("Software/Fallowmere/Skellidorn/0.7/InStream", false));
        EXPECT_EQ(reg.ReadInteger("DeviceID"), 1);
        EXPECT_EQ(reg.ReadInteger("BufferSize"), 32768);
        EXPECT_EQ(reg.ReadInteger("BufferCount"), 5);
        TestClipboard clip;
        // A second engine over the same store reads back what the first one wrote.
        TAudioEngineModule next(*store, &waves, clip);
        next.AudioEngineModuleCreate();
        EXPECT_EQ(next.OutStream.Device(), 1);
        EXPECT_EQ(next.OutStream.BufferSize(), 8192);
        EXPECT_EQ(next.OutStream.BufferCount(), 3);
        EXPECT_EQ(next.InStream.BufferCount(), 5);
        EXPECT_EQ(next.InStream.BufferSize(), 32768);
    }
}

// ---- queries and commands ----

namespace {

// One inlet and one outlet, copying the inlet's signal. It starts with no context and is given the
// engine's context later.
class PassThrough : public KVSignalProcessor
{
public:
    PassThrough() : KVSignalProcessor(nullptr, 1, 1) { SetOutletSignal(0, &Out); }
    void Process() override { Out = *Inlets[0].Signal; }
    KVSignal Out;
};

// An editor form that does nothing but count UpdateControls calls.
class CountingForm : public TEditorForm
{
public:
    void UpdateControls() override { ++Updates; }
    void SaveFormPosition() override {}
    void SetCaption(const std::string&) override {}
    void ShowInPane() override {}
    int Updates = 0;
};

} // namespace

TEST(EngineControl, ConnectAndDisconnectTwoContraptionsUnderTheLock)
{
    EngineRig rig(false);
    TAudioEngineModule& e = *rig.Engine;
    TMakerTemplate<PassThrough, void> maker("EngineTestPass", "Effects", 0, false);
    std::unique_ptr<TSkellingContraption> a(maker.CreateContraption(&e, nullptr));
    std::unique_ptr<TSkellingContraption> b(maker.CreateContraption(&e, nullptr));
    ASSERT_TRUE(a && b);
    e.LockEngine();
    // The processors join the engine's signal context while the engine is locked.
    a->Processor->SetContext(e.GetSignalContext());
    b->Processor->SetContext(e.GetSignalContext());
    e.UnlockEngine();

    // Connecting through the engine wires the processors: b's inlet 0 then names a's processor as
    // its source.
    e.Connect(a.get(), 0, b.get(), 0);
    EXPECT_EQ(b->Processor->Inlets[0].Source, a->Processor);
    EXPECT_FALSE(e.OutStream.Locked()); // released again
    // Inlet 5 does not exist on a one-inlet processor.
    e.Connect(b.get(), 0, b.get(), 5); // out of range: the graph refuses, nothing changes
    EXPECT_EQ(b->Processor->Inlets[0].Source, a->Processor);
    e.Disconnect(a.get(), 0, b.get(), 0);
    EXPECT_FALSE(b->Processor->InletConnected(0));
    EXPECT_FALSE(e.OutStream.Locked());

    // A contraption's change reaches the engine's patch-changed flag.
    EXPECT_FALSE(e.PatchChanged());
    // Marking a contraption changed sets the engine's patch-changed flag.
    a->MarkChanged();
    EXPECT_TRUE(e.PatchChanged());
    e.SetPatchChanged(false);
    EXPECT_FALSE(e.PatchChanged());
    EXPECT_EQ(&e.Clipboard(), &rig.Clip);
    EXPECT_EQ(e.SignalContext(), e.GetSignalContext());
    // The global AudioEngineModule names this engine.
    EXPECT_EQ(AudioEngineModule, &e);
    e.LockEngine();
    // The contraptions are destroyed while the engine is locked, and before the rig destroys the
    // engine.
    a.reset();
    b.reset();
    e.UnlockEngine();
}

TEST(EngineControl, SoundInQueriesAndTheInputFileSwitch)
{
    EngineRig rig(false);
    TAudioEngineModule& e = *rig.Engine;
    EXPECT_FALSE(e.HasSoundIn());
    EXPECT_FALSE(e.HasLiveSoundIn());
    e.SoundInPresent = true;
    // HasLiveSoundIn follows SoundInPresent while file mode is off.
    EXPECT_TRUE(e.HasLiveSoundIn());
    EXPECT_FALSE(e.IsSoundInFileMode());

    CountingForm form;
    e.SoundInForm = &form;
    // Switching to the input file clears UseADC and marks it changed, turns file mode on and live
    // input off, and updates the attached form once.
    e.SetUseInputFile(true);
    EXPECT_FALSE(e.SoundIn->UseADC.Get());
    EXPECT_TRUE(e.SoundIn->UseADC.Changed());
    EXPECT_TRUE(e.IsSoundInFileMode());
    EXPECT_FALSE(e.HasLiveSoundIn());
    EXPECT_EQ(form.Updates, 1);
    e.SoundInForm = nullptr;
    // With no form attached, switching back sets UseADC again and updates nothing, so the count
    // stays at 1.
    e.SetUseInputFile(false);
    EXPECT_TRUE(e.SoundIn->UseADC.Get());
    EXPECT_EQ(form.Updates, 1);

    // Playing a file whose outlets lead nowhere is not playing: the stage is not processed.
    e.SoundIn->Active.Set(true);
    // The stage is active but its outlets lead nowhere, so it is not processed and the file does
    // not count as playing.
    EXPECT_FALSE(e.IsInputFilePlaying());
    e.GetSignalContext()->Connect(e.SoundIn.get(), 0, e.SoundOut.get(), 0, true);
    EXPECT_TRUE(e.IsInputFilePlaying());
    // Neither stream has been started in this rig.
    EXPECT_FALSE(e.IsOutputRunning());
    EXPECT_FALSE(e.IsInputRunning());
}
