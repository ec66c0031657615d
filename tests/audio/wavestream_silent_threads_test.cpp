// The wave-out stream in real time on the silent device.
#include "audio/waveoutstream.h"
#include "platform/wave/silentwave.h"
#include "wavestream_fixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(WaveOutStreamSilent, FillsAtTheRealTimeRateAndMeasuresTheLoad)
{
    TSilentWaveSystem sys;
    QJWaveOutStream out(&sys);
    ASSERT_EQ(out.DeviceCount(), 1);
    out.SetBuffers(4, 16384); // 4096 frames: 10.77 buffers a second
    std::atomic<int> fills{0};
    out.OnFillBuffer = [&](void*, int16_t* b, int frames) {
        std::fill(b, b + 2 * frames, int16_t(0));
        // A fill that takes a known 20 ms of each 92.9 ms buffer.
        std::this_thread::sleep_for(20ms);
        fills.fetch_add(1);
    };
    out.Start();
    const int prefill = fills.load();
    EXPECT_EQ(prefill, 4);
    std::this_thread::sleep_for(1500ms);
    const int inRealTime = fills.load() - prefill;
    out.Stop();
    // 16 buffers in 1.5 s, within generous bounds for a loaded machine.
    EXPECT_GE(inRealTime, 10);
    EXPECT_LE(inRealTime, 20);
    const double load = out.GetCPULoad();
    EXPECT_GT(load, 0.20); // 20 ms / 92.9 ms = 0.215 at the least
    EXPECT_LT(load, 0.60);
    EXPECT_FALSE(out.TakeUnderrun());
}
