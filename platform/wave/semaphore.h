// A counting semaphore with a maximum count, as the wave streams rely on: a release that would take
// the count past the maximum fails and changes nothing, instead of being undefined.
//
// Threads: any thread may release or wait; the count is guarded by the semaphore's own mutex, which
// is held only for a few instructions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>

enum TWaitResult {
    wtSignaled, // one count was taken from every semaphore
    wtTimeout,  // nothing was taken
    wtFailed,   // no semaphores to wait for
};

class TSemaphore;

// At most this many semaphores in one WaitForAll.
inline constexpr size_t MaxWaitSemaphores = 64;

// Waits until every semaphore has a count and takes one from each, all together: no count is taken
// unless all are; a wait for no semaphores, or for more than MaxWaitSemaphores, fails at once. With a
// timeout of zero or less it only looks and never waits.
TWaitResult WaitForAll(std::span<TSemaphore* const> semaphores, std::chrono::milliseconds timeout);

class TSemaphore
{
public:
    TSemaphore(int initial, int maximum);
    TSemaphore(const TSemaphore&) = delete;
    TSemaphore& operator=(const TSemaphore&) = delete;

    // Adds `count` (at least 1); false, and no change, when that would exceed the maximum.
    bool Release(int count = 1);
    // Takes one count, waiting at most `timeout`; false on a time-out. A timeout of zero or less
    // never waits: it is TryWait.
    bool Wait(std::chrono::milliseconds timeout);
    // Takes one count if there is one, without waiting and without a system call when the mutex is
    // free: a wait with a zero timeout would still sleep in the kernel for a normal thread's timer slack.
    bool TryWait();
    // Takes every count there is and returns how many.
    int Drain();
    int Count() const;
    int Maximum() const { return MaximumCount; }

private:
    friend TWaitResult WaitForAll(std::span<TSemaphore* const>, std::chrono::milliseconds);
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    int Value;
    const int MaximumCount;
};
