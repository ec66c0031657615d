/*
 * Implements a counting semaphore as an int count guarded by a mutex, with a condition variable
 * that wakes waiters, plus WaitForAll, which takes one count from several semaphores atomically.
 * Release and the waits work on the same Value under the same Mutex. WaitForAll locks every mutex
 * in address order, checks every count, and then either takes one from each or sleeps on the first
 * empty semaphore until the shared deadline and checks again.
 */
#include "platform/wave/semaphore.h"

#include <algorithm>
#include <array>

// Both values are clamped: TSemaphore(5, 3) starts at 3, and TSemaphore(0, 0) gets a maximum of 1.
TSemaphore::TSemaphore(int initial, int maximum)
    : Value(std::clamp(initial, 0, std::max(maximum, 1))), MaximumCount(std::max(maximum, 1))
{
}

bool TSemaphore::Release(int count)
{
    if (count < 1)
        return false;
    {
        std::lock_guard lock(Mutex);
        // Written as a subtraction so that Value + count cannot overflow; with Value 2, maximum 3
        // and count 2, 2 > 1 fails.
        if (count > MaximumCount - Value)
            return false;
        Value += count;
    }
    // Notified after unlocking, and all waiters are woken, because a release may add several
    // counts and WaitForAll callers sleep on this same condition.
    Changed.notify_all();
    return true;
}

bool TSemaphore::TryWait()
{
    std::lock_guard lock(Mutex);
    if (Value == 0)
        return false;
    --Value;
    return true;
}

bool TSemaphore::Wait(std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0)
        return TryWait();
    std::unique_lock lock(Mutex);
    if (!Changed.wait_for(lock, timeout, [this] { return Value > 0; }))
        return false;
    --Value;
    return true;
}

int TSemaphore::Drain()
{
    std::lock_guard lock(Mutex);
    const int n = Value;
    Value = 0;
    return n;
}

int TSemaphore::Count() const
{
    std::lock_guard lock(Mutex);
    return Value;
}

TWaitResult WaitForAll(std::span<TSemaphore* const> semaphores, std::chrono::milliseconds timeout)
{
    if (semaphores.empty())
        return wtFailed;
    if (semaphores.size() == 1)
        return semaphores[0]->Wait(timeout) ? wtSignaled : wtTimeout;

    // Several: wait until one that is empty has a count, then take from all at once under all their
    // mutexes, locked in address order so that two waiters cannot deadlock. The audio thread waits
    // here, so the list is kept on the stack rather than the heap.
    if (semaphores.size() > MaxWaitSemaphores)
        return wtFailed;
    std::array<TSemaphore*, MaxWaitSemaphores> storage;
    const auto filled = std::copy(semaphores.begin(), semaphores.end(), storage.begin());
    std::sort(storage.begin(), filled);
    // Duplicates are removed so that no mutex is locked twice; a semaphore listed twice gives up
    // only one count.
    const std::span<TSemaphore*> ordered(storage.begin(), std::unique(storage.begin(), filled));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        TSemaphore* empty = nullptr;
        for (TSemaphore* s : ordered)
            s->Mutex.lock();
        for (TSemaphore* s : ordered)
            if (s->Value == 0) {
                empty = s;
                break;
            }
        if (!empty)
            for (TSemaphore* s : ordered)
                --s->Value;
        for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
            (*it)->Mutex.unlock();
        if (!empty)
            return wtSignaled;
        if (timeout.count() <= 0)
            return wtTimeout;
        // Only the empty semaphore is awaited; once it has a count, the loop checks all of them
        // again, because another may have been taken meanwhile.
        std::unique_lock lock(empty->Mutex);
        if (!empty->Changed.wait_until(lock, deadline, [empty] { return empty->Value > 0; }))
            return wtTimeout;
    }
}
