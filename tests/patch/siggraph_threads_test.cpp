#include "patch/siggraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A terminal pipe that counts the blocks it runs.
class Counter : public KVDynSigPipe
{
public:
    explicit Counter(KVDynSigContext* c) : KVDynSigPipe(c, 1, 0) {}
    void Process() override { Blocks.fetch_add(1, std::memory_order_release); }
    std::atomic<long> Blocks{0};
};

void WaitForBlocks(const Counter& counter, long atLeast)
{
    while (counter.Blocks.load(std::memory_order_acquire) < atLeast)
        std::this_thread::yield();
}

// The GUI thread stops the clock without the lock while the audio thread advances it: once stopped
// and reset, the position stays 0, whatever block was running at that moment.
TEST(SignalGraphThreads, AStopAndResetIsNeverOverwrittenByTheRunningBlock)
{
    KVDynSigContext ctx;
    auto* counter = new Counter(&ctx);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire))
            ctx.ProcessBlock();
    });

    int moved = 0;
    for (int cycle = 0; cycle < 300; ++cycle) {
        ctx.ClockRunning = true;
        WaitForBlocks(*counter, counter->Blocks.load() + 2);
        ctx.ClockRunning = false;
        ctx.ClockPosition = 0.0;
        WaitForBlocks(*counter, counter->Blocks.load() + 2);
        if (ctx.ClockPosition.load() != 0.0)
            ++moved;
    }
    done = true;
    audio.join();
    EXPECT_EQ(moved, 0);
}

} // namespace
