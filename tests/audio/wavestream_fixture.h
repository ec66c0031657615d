// Shared by the wave-stream tests: waiting for a condition with a deadline, and a fill handler that
// writes a constant and counts its calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `f` on a thread and tells whether it finished within `timeout` (the thread is then joined;
// otherwise it is detached and the test fails rather than hangs).
inline bool FinishesWithin(std::function<void()> f, std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([f, done] {
        f();
        done->store(true);
    });
    const bool ok = WaitUntil([&] { return done->load(); }, timeout);
    if (ok)
        t.join();
    else
        t.detach();
    return ok;
}

struct ConstantFill
{
    int16_t Value = 1000;
    std::atomic<int> Calls{0};
    std::atomic<int> LastFrames{0};
    void operator()(void*, int16_t* buffer, int frames)
    {
        for (int i = 0; i < 2 * frames; ++i)
            buffer[i] = Value;
        LastFrames.store(frames);
        Calls.fetch_add(1);
    }
};
