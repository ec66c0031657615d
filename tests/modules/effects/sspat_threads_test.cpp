#include "modules/effects/sspat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

namespace {

// The editor's thread sets path texts of 3 to 9 points (and some it cannot use), the transform and the
// rate while the audio thread renders, without a lock: every block builds its path from a whole text
// (never a mix of two, never a freed one), the output stays finite, and the last text is the path
// once the writer is done.
TEST(SSpatThreads, PathTextsChangeWhileTheSourceMoves)
{
    SKSSpat spat;
    constexpr int Rounds = 3001; // the last text is a usable one
    std::atomic<bool> done{false};
    std::atomic<int> badPeriods{0};
    std::atomic<int> badSamples{0};
    std::atomic<int> blocks{0};

    std::thread audio([&] {
        auto block = [&] {
            spat.Process();
            const int n = spat.Path.GetPeriod();
            if (n < 3 || n > 9)
                badPeriods.fetch_add(1, std::memory_order_relaxed);
            for (const KVSignal& out : spat.Out)
                for (uint32_t i = 0; i < KVBlockSize; ++i)
                    if (!std::isfinite(out[i]))
                        badSamples.fetch_add(1, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_relaxed);
        };
        while (!done.load(std::memory_order_acquire))
            block();
        block();
    });

    auto pathOf = [](int points) {
        std::string text;
        for (int k = 0; k < points; ++k)
            text += (k ? ", " : "") + std::to_string(0.1 * k) + "," + std::to_string(-0.05 * k);
        return text;
    };
    for (int i = 1; i <= Rounds; ++i) {
        spat.PathSegments.Set(i % 5 == 0 ? std::string("1,2, 3") : pathOf(3 + i % 7));
        spat.PathOriginX.Set(0.001 * (i % 200) - 0.1);
        spat.PathRotation.Set(0.01 * i);
        spat.TrajectoryRate.Set(i % 2 ? 2.0 : -1.0);
    }
    done.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(badPeriods.load(), 0);
    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_GE(blocks.load(), 1);
    EXPECT_EQ(spat.Path.GetPeriod(), 3 + Rounds % 7);
}

} // namespace
