/*
 * Tests the output and input streams against a manual wave system, with no sound server. It covers
 * how SetBuffers clamps counts and sizes, how a buffer's length and latency follow from its bytes,
 * and which devices are listed. It also checks that the output queue's fades stay inside one
 * buffer, and that a failed start raises an error carrying the system's own text. Each test builds
 * its own TManualWaveSystem and hands it to both streams, which have their device lists as soon as
 * they are constructed.
 */
#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "platform/wave/manualwave.h"

#include <gtest/gtest.h>

TEST(WaveStreams, DefaultsAndSetBuffersClamps)
{
    TManualWaveSystem sys;
    QJWaveOutStream out(&sys);
    QJWaveInStream in(&sys);
    EXPECT_EQ(out.BufferCount(), 4);
    EXPECT_EQ(out.BufferSize(), 16384);
    EXPECT_EQ(out.LatencyMs, 93); // 4096 frames = 92.88 ms, plus one
    EXPECT_EQ(out.Device(), 0);
    EXPECT_TRUE(out.RampEnds);
    EXPECT_FALSE(out.Running());
    EXPECT_EQ(in.BufferCount(), 4);
    EXPECT_EQ(in.BufferSize(), 16384);

    struct Case
    {
        int count, size, wantCount, wantSize;
    };
    // Counts are held to 1 through 16. Sizes go up to at least 128, and 16386 comes down to 16384,
    // whole four-byte stereo frames; 1000 and 65536 stay as given.
    const Case cases[] = {
        {4, 1000, 4, 1000}, {4, 126, 4, 128}, {4, 16386, 4, 16384}, {0, 2048, 1, 2048},
        {20, 2048, 16, 2048}, {-3, 7, 1, 128}, {16, 65536, 16, 65536},
    };
    for (const Case& c : cases) {
        out.SetBuffers(c.count, c.size);
        in.SetBuffers(c.count, c.size);
        EXPECT_EQ(out.BufferCount(), c.wantCount) << c.count;
        EXPECT_EQ(out.BufferSize(), c.wantSize) << c.size;
        EXPECT_EQ(in.BufferCount(), c.wantCount) << c.count;
        EXPECT_EQ(in.BufferSize(), c.wantSize) << c.size;
    }
    out.SetBufferSize(2048);
    EXPECT_EQ(out.LatencyMs, 12); // 512 frames = 11.6 ms
    // SetBufferCount changes only the count: the 2048-byte size set just before is kept.
    out.SetBufferCount(3);
    EXPECT_EQ(out.BufferCount(), 3);
    EXPECT_EQ(out.BufferSize(), 2048);
}

TEST(WaveStreams, ABuffersLengthInSecondsAndItsLatency)
{
    const struct {
        int size;
        double seconds;
        int latencyMs;
    } cases[] = {
        {16384, 4096 / 44100.0, 93}, // 92.88 ms
        {2048, 512 / 44100.0, 12},   // 11.61 ms
        {130, 32 / 44100.0, 1},      // whole frames only: 32 of them, 0.73 ms
        {176400, 1.0, 1001},         // exactly a second
    };
    // The latency is the buffer's whole milliseconds plus one: exactly one second gives 1001, and
    // 0.73 ms gives 1.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(StreamBufferSeconds(c.size), c.seconds) << c.size;
        EXPECT_EQ(StreamLatencyMs(c.size), c.latencyMs) << c.size;
    }
}

TEST(WaveStreams, OnlyCapableDevicesAreListedAndSetDeviceIgnoresBadIndexes)
{
    // Each device is a name and whether it takes stereo 16-bit. The mono-only output is left out,
    // so list index 1 maps to the system's id 2.
    TManualWaveSystem sys({{"a", true}, {"mono only", false}, {"c", true}}, {{"in", false}, {"in b", true}});
    QJWaveOutStream out(&sys);
    ASSERT_EQ(out.DeviceCount(), 2);
    EXPECT_EQ(out.DeviceNames, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(out.DeviceIds, (std::vector<int>{0, 2}));
    // -1 and 2 fall outside a list of two, so the choice stays at 0.
    for (int bad : {-1, 0, 2}) {
        out.SetDevice(bad);
        EXPECT_EQ(out.Device(), 0) << bad;
    }
    out.SetDevice(1);
    EXPECT_EQ(out.Device(), 1);
    out.SetDevice(1);
    EXPECT_EQ(out.Device(), 1);
    // Choosing a device while stopped only records the index: the system sees no open.
    EXPECT_TRUE(sys.Events().empty()); // nothing opened while stopped

    QJWaveInStream in(&sys);
    EXPECT_EQ(in.DeviceNames, (std::vector<std::string>{"in b"}));
    EXPECT_EQ(in.DeviceIds, (std::vector<int>{1}));
    in.SetDevice(1);
    // The input list holds one device, so index 1 is out of range and the choice stays 0.
    EXPECT_EQ(in.Device(), 0);
}

TEST(WaveOutBufferQueue, FadesSpanExactlyOneBuffer)
{
    // 4096 bytes a buffer at four bytes a stereo frame is 1024 frames, so the ramp steps by 20000
    // / 1024 per frame.
    QJWaveOutBufferQueue q;
    q.SetBuffers(2, 4096); // 1024 frames
    for (int b = 0; b < 2; ++b) {
        int16_t* s = q.Data(b);
        for (int i = 0; i < 2048; ++i)
            s[i] = i % 2 ? -20000 : 20000;
    }
    q.FadeIn(0);
    q.FadeOut(1);
    const int16_t* in = q.Data(0);
    const int16_t* out = q.Data(1);
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(in[1], 0);
    EXPECT_EQ(in[2], 19); // 20000 / 1024, truncated
    EXPECT_EQ(in[3], -19);
    EXPECT_EQ(in[2 * 512], 10000);
    EXPECT_GE(in[2 * 1023], 19979); // last frame: one step below full
    EXPECT_LT(in[2 * 1023], 20000);
    EXPECT_EQ(out[0], 20000);
    EXPECT_EQ(out[1], -20000);
    EXPECT_EQ(out[2 * 512], 10000);
    EXPECT_LE(out[2 * 1023], 20); // last frame: one step above silence
    for (int f = 1; f < 1024; ++f) {
        EXPECT_GE(in[2 * f], in[2 * (f - 1)]);
        EXPECT_LE(out[2 * f], out[2 * (f - 1)]);
    }
    // Each buffer's ramp stays inside it: the headers describe whole, separate buffers.
    EXPECT_EQ(q.Header(1)->Data, q.Data(1));
    EXPECT_EQ(q.Header(1)->Length, 4096u);
    // User holds the buffer's index in the queue.
    EXPECT_EQ(q.Header(1)->User, 1u);
}

TEST(WaveStreams, ErrorsCarryTheLayersText)
{
    const EWaveOutError out(wrBadFormat);
    const EWaveInError in(wrAllocated);
    EXPECT_EQ(out.Code, wrBadFormat);
    EXPECT_EQ(std::string(out.what()), WaveErrorText(wrBadFormat));
    EXPECT_EQ(std::string(in.what()), WaveErrorText(wrAllocated));
}

// A back end's own failure reaches the user in the back end's words, on either stream.
TEST(WaveStreams, AFailedStartCarriesTheTextOfTheSystemThatFailed)
{
    struct Explaining : TManualWaveSystem
    {
        std::string ErrorText(int result) override { return "the back end's error " + std::to_string(result); }
    };
    Explaining sys;
    // The open fails with a host result, and the subclass's ErrorText turns it into the message.
    // The expected text shows this result reaching ErrorText as 1007.
    sys.Fail(TWaveOp::Open, wrHostBase + 7);
    QJWaveOutStream out(&sys);
    QJWaveInStream in(&sys);
    // Both kinds of stream are driven through their common base, so one loop checks each.
    for (QJWaveStream* stream : {static_cast<QJWaveStream*>(&out), static_cast<QJWaveStream*>(&in)}) {
        try {
            stream->Start();
            ADD_FAILURE() << "the stream started";
        } catch (const EWaveStreamError& e) {
            EXPECT_EQ(e.Code, wrHostBase + 7);
            EXPECT_EQ(std::string(e.what()), "the back end's error 1007");
        }
    }
}

// A device the system refuses with a reason (no conversion is possible) is still offered, so that the
// user who chooses it learns why: starting on it raises that reason with its name. One refused without
// a reason is not offered, as before.
TEST(WaveStreams, RefusedDevicesAreOfferedAndStartingOneSaysWhy)
{
    const std::string why = "It has only one channel, and the studio plays and records in stereo.";
    // The fields here are name, whether it is accepted, conversion milliseconds and refusal
    // reason. "quiet" is refused without a reason, so it is not listed and the ids skip 2.
    TManualWaveSystem sys({{"a", true}, {"mono", false, 0.0, why}, {"quiet", false}, {"b 48k", true, 2.5}},
                          {{"mono mic", false, 0.0, why}});
    QJWaveOutStream out(&sys);
    QJWaveInStream in(&sys);
    EXPECT_EQ(out.DeviceNames, (std::vector<std::string>{"a", "mono", "b 48k"}));
    EXPECT_EQ(out.DeviceIds, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(out.DeviceInfos[2].ConversionMs, 2.5);
    EXPECT_EQ(out.RefusalText(0), "");
    EXPECT_EQ(out.RefusalText(1), "The sound device \"mono\" cannot be used. " + why);
    // FindDevice returns the list index, not the system id: "b 48k" is id 3 at index 2.
    EXPECT_EQ(out.FindDevice("b 48k"), 2);
    EXPECT_EQ(out.FindDevice("quiet"), -1);
    EXPECT_EQ(in.DeviceNames, (std::vector<std::string>{"mono mic"}));
    // Index 1 is the refused "mono" output. The input's only device, at index 0, is refused too,
    // so both starts must fail with wrBadFormat.
    out.SetDevice(1);
    for (QJWaveStream* stream : {static_cast<QJWaveStream*>(&out), static_cast<QJWaveStream*>(&in)}) {
        try {
            stream->Start();
            ADD_FAILURE() << "started on a refused device";
        } catch (const EWaveStreamError& e) {
            EXPECT_EQ(e.Code, wrBadFormat);
            EXPECT_EQ(std::string(e.what()), stream->RefusalText(stream->Device()));
        }
        EXPECT_FALSE(stream->Running());
    }
}
