#include "audio/waveoutstream.h"

#include "platform/wave/rtthread.h"

#include <algorithm>
#include <chrono>

namespace {
using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A muted device would play nothing at all: it is turned up.
void TurnUpIfMuted(TWaveDevice& device)
{
    uint32_t volume = 0;
    if (device.GetVolume(volume) == wrOK && volume == 0)
        device.SetVolume(0xFFFFFFFFu);
}
} // namespace

QJWaveOutStream::QJWaveOutStream(TWaveSystem* system) : QJWaveStream(system, TWaveDirection::Output) {}

QJWaveOutStream::~QJWaveOutStream()
{
    try {
        Stop();
    } catch (const EWaveOutError&) {
        // Nothing can be reported from here; the devices are closed as far as they let us.
    }
}

void QJWaveOutStream::Raise(int result, const std::string& text) { throw EWaveOutError(result, text); }

void QJWaveOutStream::Start()
{
    if (Running())
        return;
    try {
        Failure_.store(wrOK);
        CloseAll(false);
        if (!OpenDevices(&TurnUpIfMuted))
            return; // its server has not answered yet: StartPending

        for (int n = 0; n < OpenCount; ++n)
            Check(Devices[OpenSlot[n]]->Pause());
        PrepareBuffers();
        const int frames = BufferSize_ / 4;
        for (int b = 0; b < BufferCount_; ++b) {
            CurrentBuffers.fill(nullptr);
            for (int n = 0; n < OpenCount; ++n)
                CurrentBuffers[static_cast<size_t>(OpenSlot[n])] = Queues[OpenSlot[n]].Data(b);
            // The prefill runs here, before the thread exists, without the critical section.
            if (OnFillBuffer)
                OnFillBuffer(this, Queues[OpenSlot[0]].Data(b), frames);
            else
                for (int n = 0; n < OpenCount; ++n)
                    Queues[OpenSlot[n]].Clear(b);
        }
        if (RampEnds)
            for (int n = 0; n < OpenCount; ++n)
                Queues[OpenSlot[n]].FadeIn(0);
        CurrentIndex = 0;
        Running_.store(true);
        StopDeadline.store(Clock::time_point::max().time_since_epoch().count());
        ThreadRun.store(1);
        FadeOutRequested.store(0);
        Outstanding.store(0);
        Underruns.store(0);
        DrainSemaphores();
        Thread = std::thread([this] { PlaybackThread(); });
        for (int b = 0; b < BufferCount_; ++b) {
            for (int n = 0; n < OpenCount; ++n)
                Check(Devices[OpenSlot[n]]->Queue(Queues[OpenSlot[n]].Header(b)));
            Outstanding.fetch_add(1);
        }
        StartDevices();
    } catch (...) {
        AbandonStart();
        throw;
    }
}

// A failed start leaves nothing behind: no thread, no open device, not running.
void QJWaveOutStream::AbandonStart()
{
    ThreadRun.store(0);
    Running_.store(false);
    if (Thread.joinable())
        Unlock(); // the thread may be waiting for the section, as in Stop
    for (int n = 0; n < OpenCount; ++n)
        Devices[OpenSlot[n]]->Reset();
    if (Thread.joinable())
        Thread.join();
    // The reset above may have looked like a dead device to the thread.
    Failure_.store(wrOK);
    const int kept = LastResult;
    CloseAll(false);
    LastResult = kept;
}

void QJWaveOutStream::CloseAll(bool raise)
{
    // A failed reset matters only when the close fails as well.
    const int failure = CloseDevices();
    CurrentBuffers.fill(nullptr);
    if (raise)
        Check(failure);
}

void QJWaveOutStream::Stop() { Stop(Millis::max()); }

void QJWaveOutStream::Stop(Millis patience)
{
    CancelPendingStart();
    const auto deadline = patience == Millis::max() ? Clock::time_point::max() : Clock::now() + patience;
    StopDeadline.store(deadline.time_since_epoch().count());
    if (!Running()) {
        CloseAll(false);
        Running_.store(false);
        return;
    }
    if (Locked()) {
        Running_.store(false);
        ThreadRun.store(0);
        Unlock();
    } else if (RampEnds) {
        FadeOutRequested.store(1);
    } else {
        Running_.store(false);
        ThreadRun.store(0);
    }
    if (Thread.joinable())
        Thread.join();
    Running_.store(false);
    CloseAll(true);
}

void QJWaveOutStream::Lock()
{
    if (Locked())
        return;
    // Announced, so that the thread lets us in between two fills instead of taking the section
    // straight back.
    LockWaiters.fetch_add(1);
    CriticalSection.lock();
    LockWaiters.fetch_sub(1);
    Locked_.store(true);
}

void QJWaveOutStream::Unlock()
{
    if (!Locked())
        return;
    Locked_.store(false);
    CriticalSection.unlock();
}

double QJWaveOutStream::GetCPULoad() const
{
    double sum = 0;
    for (const auto& t : LoadRing)
        sum += t.load(std::memory_order_relaxed);
    return sum * 0.2 / (StreamBufferSeconds(BufferSize_) * 10000.0);
}

bool QJWaveOutStream::TakeUnderrun() { return Underruns.exchange(0) != 0; }

// One buffer: the handler's sound, faded out when it is the last (also when a fading stop cut it
// short).
void QJWaveOutStream::FillCurrent(bool fadeOut)
{
    Filling = true;
    OnFillBuffer(this, Queues[OpenSlot[0]].Data(CurrentIndex), BufferSize_ / 4);
    Filling = false;
    if (fadeOut || (CutShort && FadeOutRequested.load() != 0))
        for (int n = 0; n < OpenCount; ++n)
            Queues[OpenSlot[n]].FadeOut(CurrentIndex);
}

bool QJWaveOutStream::FillCutShort()
{
    // Outside the thread's fills (the prefill, an export on a stopped stream) there is nothing to cut:
    // the thread does not exist then, or Start and Stop have synchronised with it.
    if (!Filling)
        return false;
    if (CutShort)
        return true;
    if (FadeOutRequested.load() == 0 && ThreadRun.load() != 0)
        return false;
    const std::chrono::duration<double> budget(StreamBufferSeconds(BufferSize_));
    if (Clock::now() - FillStart < budget && !PastDeadline())
        return false;
    CutShort = true;
    return true;
}

bool QJWaveOutStream::PastDeadline() const
{
    return Clock::now().time_since_epoch().count() > StopDeadline.load();
}

void QJWaveOutStream::LetWaitingLockIn()
{
    if (LockWaiters.load() == 0)
        return;
    // A waiter woken by our release needs only to be scheduled, which a busy machine may put off for
    // milliseconds; one that is not in within a buffer's time waits for the next fill. A thread in time
    // seldom waits here: the window takes the free section while the thread waits for its buffer.
    // Slept, not yielded: at time-critical priority a yield passes the processor to no thread of
    // normal priority, and the waiter may share our processor.
    const auto until = Clock::now() + Millis(std::max(1, LatencyMs));
    while (LockWaiters.load() != 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void QJWaveOutStream::PlaybackThread()
{
    SetCurrentThreadTimeCritical();
    std::array<TSemaphore*, Slots> waits{};
    const std::span<TSemaphore* const> all = OpenSemaphores(waits);
    const Millis timeout(2 * LatencyMs);
    const double seconds = StreamBufferSeconds(BufferSize_);
    const double bufferUnits = seconds * 10000.0; // a buffer's duration in 0.1 ms
    TDeviceWatch watch(*this, timeout);
    for (;;) {
        const TWaitResult w = WaitForAll(all, watch.Slice);
        if (w == wtFailed)
            break;
        if (w == wtTimeout) {
            if (watch.Stopped()) {
                // Nothing will come back: no drain either.
                NoteFailure(watch.Failure());
                return;
            }
            // Stop asked and nothing came back within twice the latency (or the patience Stop was
            // given): the device is not returning buffers, so waiting on would hang Stop.
            if ((ThreadRun.load() == 0 || FadeOutRequested.load()) && (watch.Idle() >= timeout || PastDeadline()))
                break;
            continue;
        }
        watch.BufferBack();
        Outstanding.fetch_sub(1);
        LetWaitingLockIn();
        CriticalSection.lock();
        if (ThreadRun.load() == 0) {
            CriticalSection.unlock();
            break;
        }
        int k = 0;
        while (WaitForAll(all, Millis(0)) == wtSignaled)
            ++k;
        if (k == BufferCount_ - 1) {
            // Every buffer is back: the device ran dry. Queue silence at once, then fill as usual.
            Underruns.fetch_add(1);
            for (int j = 0; j < k; ++j) {
                for (int n = 0; n < OpenCount; ++n) {
                    const int slot = OpenSlot[n];
                    Queues[slot].Clear(CurrentIndex);
                    LastResult = Devices[slot]->Queue(Queues[slot].Header(CurrentIndex));
                }
                CurrentIndex = CurrentIndex + 1 == BufferCount_ ? 0 : CurrentIndex + 1;
            }
        } else if (k > 0) {
            for (TSemaphore* s : all)
                s->Release(k);
        }
        const auto start = Clock::now();
        FillStart = start;
        CutShort = false;
        // Read once for the whole round: a request that arrived between the fade and the end of the
        // round would end the sound on a buffer that was not faded.
        const bool last = FadeOutRequested.load() != 0;
        CurrentBuffers.fill(nullptr);
        for (int n = 0; n < OpenCount; ++n)
            CurrentBuffers[static_cast<size_t>(OpenSlot[n])] = Queues[OpenSlot[n]].Data(CurrentIndex);
        // With two buffers the buffer goes to the device first and is filled while the other plays
        // (the device reads it only when it plays it); otherwise it is filled first.
        const bool fillAfter = BufferCount_ == 2;
        if (!OnFillBuffer) {
            for (int n = 0; n < OpenCount; ++n)
                Queues[OpenSlot[n]].Clear(CurrentIndex);
        } else if (!fillAfter) {
            FillCurrent(last);
        }
        for (int n = 0; n < OpenCount; ++n) {
            const int slot = OpenSlot[n];
            LastResult = Devices[slot]->Queue(Queues[slot].Header(CurrentIndex));
        }
        if (OnFillBuffer && fillAfter)
            FillCurrent(last);
        Outstanding.fetch_add(1);
        CurrentIndex = CurrentIndex + 1 == BufferCount_ ? 0 : CurrentIndex + 1;
        const double units = std::chrono::duration<double>(Clock::now() - start).count() * 10000.0;
        const int fillTime = static_cast<int>(units);
        LoadRing[static_cast<size_t>(LoadIndex)].store(fillTime, std::memory_order_relaxed);
        LoadIndex = LoadIndex == 4 ? 0 : LoadIndex + 1;
        // A fill cut short by a stop ends the sound: the next round would only repeat the wait.
        if (last || CutShort) {
            ThreadRun.store(0);
            CriticalSection.unlock();
            break;
        }
        CriticalSection.unlock();
        // A fill that took most of its buffer leaves the rest of the system a moment, out of the
        // section: rested inside it, the section would pass from one long fill straight to the next,
        // and the user-interface thread, waiting for it to change the graph or to stop, would not get
        // in while the patch is heavier than real time.
        if (fillTime / bufferUnits > 0.95)
            std::this_thread::sleep_for(Millis(static_cast<int>(seconds * 50.0)));
    }
    while (Outstanding.load() != 0 && !PastDeadline()) {
        const TWaitResult w = WaitForAll(all, watch.Slice);
        if (w == wtFailed)
            break;
        if (w == wtSignaled) {
            watch.BufferBack();
            Outstanding.fetch_sub(1);
        } else if (watch.Stopped() || watch.Idle() >= timeout) {
            break;
        }
    }
}
