#include "audio/waveinstream.h"

#include "platform/wave/rtthread.h"

#include <algorithm>
#include <chrono>

namespace {
using Millis = std::chrono::milliseconds;
} // namespace

QJWaveInStream::QJWaveInStream(TWaveSystem* system) : QJWaveStream(system, TWaveDirection::Input) {}

QJWaveInStream::~QJWaveInStream()
{
    try {
        Stop();
    } catch (const EWaveInError&) {
        // Nothing can be reported from here; the devices are closed as far as they let us.
    }
}

void QJWaveInStream::Raise(int result, const std::string& text) { throw EWaveInError(result, text); }

void QJWaveInStream::Start()
{
    if (Running())
        return;
    try {
        Failure_.store(wrOK);
        CloseDevices();
        if (!OpenDevices())
            return; // its server has not answered yet: StartPending
        PrepareBuffers();
        for (int b = 0; b < BufferCount_; ++b)
            for (int n = 0; n < OpenCount; ++n) {
                Queues[OpenSlot[n]].Clear(b);
                Check(Devices[OpenSlot[n]]->Queue(Queues[OpenSlot[n]].Header(b)));
            }
        {
            // A caller that holds the stream's lock holds StateLock already; the mutex cannot be
            // entered twice.
            std::unique_lock lock(StateLock, std::defer_lock);
            if (!Locked())
                lock.lock();
            CaptureIndex = 0;
            // As if the buffer before the first had been current: the first in-order fetch then takes
            // buffer 0, the first one captured, not buffer 1 that the device is still filling.
            ReadIndex = BufferCount_ - 1;
            BufferLockHeld.store(false);
            CurrentBuffers.fill(nullptr);
        }
        Ready.store(0);
        ThreadRun.store(1);
        Running_.store(true);
        DrainSemaphores();
        ReadySemaphore.Drain();
        Thread = std::thread([this] { CaptureThread(); });
        StartDevices();
        Ready.store(1);
    } catch (...) {
        // A failed start leaves no thread and no open device behind, so a later Stop returns. A
        // caller holding the stream's lock would keep the thread from ending: free it first.
        Ready.store(0);
        ThreadRun.store(0);
        if (Thread.joinable())
            Unlock();
        EndThread();
        CloseDevices();
        Failure_.store(wrOK);
        Running_.store(false);
        throw;
    }
}

void QJWaveInStream::EndThread()
{
    ThreadRun.store(0);
    if (!Thread.joinable())
        return;
    for (int n = 0; n < OpenCount; ++n)
        Semaphores[n]->Release(1);
    Thread.join();
}

void QJWaveInStream::Stop()
{
    CancelPendingStart();
    if (!Running())
        return;
    // Our own hold on the locks goes first: these mutexes, unlike a critical section, cannot be
    // entered twice by one thread.
    if (Locked())
        Unlock();
    {
        std::lock_guard lock(StateLock);
        Ready.store(0);
        ThreadRun.store(0);
    }
    // A copy in progress finishes before the device stops.
    BufferLock.lock();
    BufferLock.unlock();
    // Every step runs even when one fails, so that Stop never leaves a thread or a device behind;
    // the first failure is raised at the end.
    int failure = wrOK;
    for (int n = 0; n < OpenCount; ++n) {
        const int r = Devices[OpenSlot[n]]->Stop();
        if (r != wrOK && failure == wrOK)
            failure = r;
    }
    EndThread();
    const int closed = CloseDevices(&failure);
    if (failure == wrOK)
        failure = closed;
    {
        std::lock_guard lock(StateLock);
        CurrentBuffers.fill(nullptr);
    }
    Running_.store(false);
    Check(failure);
}

void QJWaveInStream::Lock()
{
    if (Locked())
        return;
    StateLock.lock();
    BufferLock.lock();
    Locked_.store(true);
}

void QJWaveInStream::Unlock()
{
    if (!Locked())
        return;
    Locked_.store(false);
    BufferLock.unlock();
    StateLock.unlock();
}

void QJWaveInStream::CaptureThread()
{
    SetCurrentThreadTimeCritical();
    std::array<TSemaphore*, Slots> waits{};
    const std::span<TSemaphore* const> all = OpenSemaphores(waits);
    const Millis timeout(2 * LatencyMs);
    TDeviceWatch watch(*this, timeout);
    for (;;) {
        const TWaitResult w = WaitForAll(all, watch.Slice);
        if (w == wtFailed)
            return;
        if (w == wtTimeout) {
            if (watch.Stopped()) {
                // From now on the consumer gets no buffer: silence, not the last one over and over.
                std::lock_guard lock(StateLock);
                Ready.store(0);
                NoteFailure(watch.Failure());
                return;
            }
            if (ThreadRun.load() == 0 && watch.Idle() >= timeout)
                return;
            continue;
        }
        watch.BufferBack();
        std::lock_guard lock(StateLock);
        if (ThreadRun.load() == 0)
            return;
        if (OnProcessBuffer) {
            for (int n = 0; n < OpenCount; ++n)
                CurrentBuffers[static_cast<size_t>(OpenSlot[n])] = Queues[OpenSlot[n]].Data(CaptureIndex);
            OnProcessBuffer(this, Queues[OpenSlot[0]].Data(CaptureIndex), BufferSize_ / 4);
        } else {
            ReadySemaphore.Release(1); // saturates at 32 when nobody fetches
        }
        // A buffer the device refuses is lost to the ring; the result is kept for the caller to see
        // and the stream goes on with the others.
        for (int n = 0; n < OpenCount; ++n) {
            const int r = Devices[OpenSlot[n]]->Queue(Queues[OpenSlot[n]].Header(CaptureIndex));
            if (r != wrOK)
                LastResult.store(r);
        }
        CaptureIndex = CaptureIndex + 1 == BufferCount_ ? 0 : CaptureIndex + 1;
    }
}

int QJWaveInStream::GetInputBuffer(int16_t*& buffer)
{
    {
        std::lock_guard lock(StateLock);
        // Counted under the lock: a capture between counting and choosing would leave an extra count
        // and a later fetch could pick the buffer the device is filling.
        int k = 0;
        while (ReadySemaphore.TryWait())
            ++k;
        if (Ready.load()) {
            if (k == 0 || k >= BufferCount_) {
                ReadIndex = CaptureIndex == 0 ? BufferCount_ - 1 : CaptureIndex - 1;
            } else {
                ReadIndex = ReadIndex + 1 == BufferCount_ ? 0 : ReadIndex + 1;
                if (k > 1)
                    ReadySemaphore.Release(k - 1);
            }
            CurrentBuffers.fill(nullptr);
            for (int n = 0; n < OpenCount; ++n)
                CurrentBuffers[static_cast<size_t>(OpenSlot[n])] = Queues[OpenSlot[n]].Data(ReadIndex);
        } else {
            CurrentBuffers.fill(nullptr);
        }
        buffer = CurrentBuffers[0];
    }
    return BufferSize_ / 4;
}

bool QJWaveInStream::LockInputBuffers()
{
    std::lock_guard lock(StateLock);
    if (Ready.load()) {
        bool any = false;
        for (int16_t* b : CurrentBuffers)
            any = any || b != nullptr;
        if (any && !BufferLockHeld.load()) {
            BufferLock.lock();
            BufferLockHeld.store(true);
        }
    } else {
        CurrentBuffers.fill(nullptr);
    }
    return BufferLockHeld.load();
}

// Without StateLock: taking it while holding BufferLock would reverse the lock order against Lock.
// Only the consumer sets and clears BufferLockHeld, so it needs no lock here.
void QJWaveInStream::UnlockInputBuffers()
{
    if (BufferLockHeld.load()) {
        BufferLockHeld.store(false);
        BufferLock.unlock();
    }
}
