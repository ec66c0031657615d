#include "audio/waveoutstream.h"

#include "platform/wave/rtthread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string ShortText(int code)
{
    std::string text = WaveErrorText(code);
    if (text.size() > 256)
        text.resize(256);
    return text;
}
} // namespace

EWaveOutError::EWaveOutError(int code) : std::runtime_error(ShortText(code)), Code(code) {}

// ---- QJWaveOutBufferQueue ----

void QJWaveOutBufferQueue::SetBuffers(int count, int size)
{
    Count = count;
    Size = size;
    Memory.assign(static_cast<size_t>(count) * static_cast<size_t>(size / 2), 0);
    Headers = std::make_unique<TWaveHeader[]>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TWaveHeader& h = Headers[static_cast<size_t>(i)];
        h.Data = Data(i);
        h.Length = static_cast<uint32_t>(size);
        h.User = static_cast<uintptr_t>(i);
    }
}

void QJWaveOutBufferQueue::Clear(int i) { std::memset(Data(i), 0, static_cast<size_t>(Size)); }

void QJWaveOutBufferQueue::Ramp(int i, float start, float direction)
{
    const int frames = Size / 4;
    const float step = static_cast<float>(1.0 / frames);
    int16_t* s = Data(i);
    float g = start;
    for (int f = 0; f < frames; ++f) {
        s[2 * f] = static_cast<int16_t>(static_cast<float>(s[2 * f]) * g);
        s[2 * f + 1] = static_cast<int16_t>(static_cast<float>(s[2 * f + 1]) * g);
        g += direction * step;
    }
}

void QJWaveOutBufferQueue::FadeIn(int i) { Ramp(i, 0.0f, 1.0f); }
void QJWaveOutBufferQueue::FadeOut(int i) { Ramp(i, 1.0f, -1.0f); }

// ---- QJWaveOutStream ----

QJWaveOutStream::QJWaveOutStream(TWaveSystem* system) : System(system ? *system : DefaultWaveSystem())
{
    const std::vector<TWaveDeviceInfo> all = System.Devices(TWaveDirection::Output);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].TakesStereo16At44100) {
            DeviceNames.push_back(all[i].Name);
            DeviceIds.push_back(static_cast<int>(i));
        }
    for (auto& s : Semaphores)
        s = std::make_unique<TSemaphore>(0, 32);
    SetBuffers(4, 16384);
}

QJWaveOutStream::~QJWaveOutStream()
{
    try {
        Stop();
    } catch (const EWaveOutError&) {
        // Nothing can be reported from here; the devices are closed as far as they let us.
    }
}

void ClampStreamBuffers(int& count, int& size)
{
    count = std::clamp(count, 1, 16);
    size = (size / 4) * 4;
    if (size < 128)
        size = 128;
}

int StreamLatencyMs(int size)
{
    return static_cast<int>((size / 4) / 44100.0 * 1000.0 + 1.0);
}

void QJWaveOutStream::Check(int result)
{
    LastResult = result;
    if (result != wrOK)
        throw EWaveOutError(result);
}

void QJWaveOutStream::SetBuffers(int count, int size)
{
    ClampStreamBuffers(count, size);
    if (count == BufferCount_ && size == BufferSize_)
        return;
    const bool wasRunning = Running();
    if (wasRunning)
        Stop();
    for (QJWaveOutBufferQueue& q : Queues)
        q.SetBuffers(count, size);
    BufferCount_ = count;
    BufferSize_ = size;
    LatencyMs = StreamLatencyMs(size);
    if (wasRunning)
        Start();
}

void QJWaveOutStream::SetDevice(int index)
{
    if (index < 0 || index >= DeviceCount() || index == Device_)
        return;
    Device_ = index;
    if (Running()) {
        Stop();
        Start();
    }
}

void QJWaveOutStream::SetActive(bool active)
{
    if (active != Running())
        active ? Start() : Stop();
}

void QJWaveOutStream::WaveOutCallback(void* semaphore, TWaveHeader*)
{
    static_cast<TSemaphore*>(semaphore)->Release(1);
}

void QJWaveOutStream::Start()
{
    if (Running())
        return;
    try {
        CloseDevices(false);
        OpenCount = 0;
        for (int i = 0; i < Slots; ++i) {
            if (!(DeviceMask & (1 << i)) || Device_ + i >= DeviceCount())
                continue;
            std::unique_ptr<TWaveDevice> d;
            Check(System.Open(TWaveDirection::Output, DeviceIds[static_cast<size_t>(Device_ + i)], &WaveOutCallback,
                              Semaphores[OpenCount].get(), d));
            Devices[i] = std::move(d);
            OpenSlot[OpenCount++] = i;
            uint32_t volume = 0;
            if (Devices[i]->GetVolume(volume) == wrOK && volume == 0)
                Devices[i]->SetVolume(0xFFFFFFFFu);
        }
        // Nothing opened means nothing would play and the clock would stand still.
        if (OpenCount == 0)
            Check(wrBadDevice);
        for (int n = 0; n < OpenCount; ++n)
            Check(Devices[OpenSlot[n]]->Pause());
        const int frames = BufferSize_ / 4;
        for (int b = 0; b < BufferCount_; ++b) {
            CurrentBuffers.fill(nullptr);
            for (int n = 0; n < OpenCount; ++n) {
                const int slot = OpenSlot[n];
                Check(Devices[slot]->Prepare(Queues[slot].Header(b)));
                CurrentBuffers[static_cast<size_t>(slot)] = Queues[slot].Data(b);
            }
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
        ThreadRun.store(1);
        FadeOutRequested.store(0);
        Outstanding.store(0);
        Underruns.store(0);
        for (auto& s : Semaphores)
            s->Drain();
        Thread = std::thread([this] { PlaybackThread(); });
        for (int b = 0; b < BufferCount_; ++b) {
            for (int n = 0; n < OpenCount; ++n)
                Check(Devices[OpenSlot[n]]->Queue(Queues[OpenSlot[n]].Header(b)));
            Outstanding.fetch_add(1);
        }
        for (int n = 0; n < OpenCount; ++n)
            Check(Devices[OpenSlot[n]]->Start());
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
    const int kept = LastResult;
    CloseDevices(false);
    LastResult = kept;
}

void QJWaveOutStream::CloseDevices(bool raise)
{
    int failure = wrOK;
    for (int i = 0; i < Slots; ++i) {
        if (!Devices[i])
            continue;
        // Whatever a timed-out drain left with the device comes back first, so the close holds.
        Devices[i]->Reset();
        for (int b = 0; b < BufferCount_; ++b)
            Devices[i]->Unprepare(Queues[i].Header(b));
        const int r = Devices[i]->Close();
        if (r != wrOK && failure == wrOK)
            failure = r;
        Devices[i].reset();
    }
    OpenCount = 0;
    CurrentBuffers.fill(nullptr);
    if (raise)
        Check(failure);
}

void QJWaveOutStream::Stop()
{
    if (!Running()) {
        CloseDevices(false);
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
    CloseDevices(true);
}

void QJWaveOutStream::Lock()
{
    if (Locked())
        return;
    CriticalSection.lock();
    Locked_.store(true);
}

void QJWaveOutStream::Unlock()
{
    if (!Locked())
        return;
    Locked_.store(false);
    CriticalSection.unlock();
}

void QJWaveOutStream::SetLocked(bool locked) { locked ? Lock() : Unlock(); }

double QJWaveOutStream::GetCPULoad() const
{
    double sum = 0;
    for (const auto& t : LoadRing)
        sum += t.load(std::memory_order_relaxed);
    return sum * 0.2 / ((BufferSize_ / 4) / 44100.0 * 10000.0);
}

bool QJWaveOutStream::TakeUnderrun() { return Underruns.exchange(0) != 0; }

// One buffer: the handler's sound, faded out when it is the last.
void QJWaveOutStream::FillCurrent(bool fadeOut)
{
    OnFillBuffer(this, Queues[OpenSlot[0]].Data(CurrentIndex), BufferSize_ / 4);
    if (fadeOut)
        for (int n = 0; n < OpenCount; ++n)
            Queues[OpenSlot[n]].FadeOut(CurrentIndex);
}

void QJWaveOutStream::PlaybackThread()
{
    SetCurrentThreadTimeCritical();
    TSemaphore* waits[Slots];
    for (int n = 0; n < OpenCount; ++n)
        waits[n] = Semaphores[n].get();
    const std::span<TSemaphore* const> all(waits, static_cast<size_t>(OpenCount));
    const Millis timeout(2 * LatencyMs);
    const double bufferUnits = (BufferSize_ / 4) / 44100.0 * 10000.0; // a buffer's duration in 0.1 ms
    for (;;) {
        const TWaitResult w = WaitForAll(all, timeout);
        if (w == wtFailed)
            break;
        if (w == wtTimeout) {
            // Stop asked and nothing came back within twice the latency: the device is not
            // returning buffers, so waiting on would hang Stop.
            if (ThreadRun.load() == 0 || FadeOutRequested.load())
                break;
            continue;
        }
        Outstanding.fetch_sub(1);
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
        if (last) {
            ThreadRun.store(0);
            CriticalSection.unlock();
            break;
        }
        if (fillTime / bufferUnits > 0.95)
            std::this_thread::sleep_for(Millis(static_cast<int>((BufferSize_ / 4) / 44100.0 * 50.0)));
        CriticalSection.unlock();
    }
    while (Outstanding.load() != 0) {
        if (WaitForAll(all, timeout) != wtSignaled)
            break;
        Outstanding.fetch_sub(1);
    }
}
