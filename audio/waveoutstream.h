// QJWaveOutStream: plays an endless stream of 44100 Hz 16-bit stereo through a ring of device
// buffers. Its thread waits until the device hands a buffer back, asks OnFillBuffer to fill it and
// queues it again; it fades in at start and out at stop, counts underruns and times every fill.
//
// Threads: the stream is driven from the user-interface thread (Start, Stop, SetBuffers, SetDevice,
// Lock). Its own thread runs at time-critical priority and calls OnFillBuffer only while holding
// CriticalSection, which the user-interface thread takes through Lock: that section is the engine
// lock. Lock is not counted (a second Lock does nothing, one Unlock frees it) and belongs to the
// user-interface thread; Stop called while locked frees it first, because the thread may be waiting
// for it. ThreadRun, FadeOutRequested, Underruns, Outstanding and the load ring are atomics; the
// device's completions reach the thread through one semaphore per open device, released by the
// layer's done callback. Buffer count, size and device change only while the thread does not exist.
#pragma once

#include "platform/wave/semaphore.h"
#include "platform/wave/wavedevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Fills or takes one buffer of interleaved stereo samples, left then right. Sender is the stream.
using TStereoBufferEvent = std::function<void(void* sender, int16_t* stereoBuffer, int frames)>;

// A failed wave-output call: the layer's text for the code, at most 256 characters.
class EWaveOutError : public std::runtime_error
{
public:
    explicit EWaveOutError(int code);
    const int Code;
};

// The buffer shape both streams take: 1 .. 16 buffers of a multiple of 4 bytes, at least 128.
void ClampStreamBuffers(int& count, int& size);
// Milliseconds one buffer of `size` bytes of 16-bit stereo lasts, rounded up.
int StreamLatencyMs(int size);

// One device slot's ring: BufferCount buffers of BufferSize bytes, each with its device header.
class QJWaveOutBufferQueue
{
public:
    // Frees the buffers; they are made again, zeroed, with the new count and size.
    void SetBuffers(int count, int size);
    TWaveHeader* Header(int i) { return &Headers[static_cast<size_t>(i)]; }
    int16_t* Data(int i) { return Memory.data() + static_cast<size_t>(i) * (Size / 2); }
    void Clear(int i);
    // Ramps buffer i up from 0 (FadeIn) or down from 1 (FadeOut) over exactly its length.
    void FadeIn(int i);
    void FadeOut(int i);

private:
    void Ramp(int i, float start, float direction);
    int Count = 0;
    int Size = 0;
    std::vector<int16_t> Memory;
    std::unique_ptr<TWaveHeader[]> Headers;
};

class QJWaveOutStream
{
public:
    static constexpr int Slots = 4;

    // The devices come from `system` (the default one when null), which must outlive the stream.
    explicit QJWaveOutStream(TWaveSystem* system = nullptr);
    ~QJWaveOutStream();
    QJWaveOutStream(const QJWaveOutStream&) = delete;
    QJWaveOutStream& operator=(const QJWaveOutStream&) = delete;

    int BufferCount() const { return BufferCount_; } // 1 .. 16
    int BufferSize() const { return BufferSize_; }   // bytes, a multiple of 4, at least 128
    void SetBufferCount(int count) { SetBuffers(count, BufferSize_); }
    void SetBufferSize(int size) { SetBuffers(BufferCount_, size); }
    // Clamps both; a running stream is stopped and started again when they change.
    void SetBuffers(int count, int size);

    int Device() const { return Device_; } // index into DeviceNames
    int DeviceCount() const { return static_cast<int>(DeviceIds.size()); }
    // Ignores an index out of range or equal to the current one; restarts a running stream.
    void SetDevice(int index);

    void Start();
    void Stop();
    void SetActive(bool active);
    bool Running() const { return Running_.load(); }

    void Lock();
    void Unlock();
    void SetLocked(bool locked);
    bool Locked() const { return Locked_.load(); }

    // Mean of the last five fill times as a fraction of a buffer's duration.
    double GetCPULoad() const;
    // Whether underruns were counted since the last call; clears the count.
    bool TakeUnderrun();

    bool RampEnds = true;          // fade the first buffer in at start and the last one out at stop
    TStereoBufferEvent OnFillBuffer; // set while stopped

    std::vector<std::string> DeviceNames; // the capable devices, in the system's order
    std::vector<int> DeviceIds;           // the system's number of each
    std::array<int16_t*, Slots> CurrentBuffers{}; // per slot: the buffer being filled, or null
    int LatencyMs = 0;                    // one buffer's duration in whole milliseconds, plus one
    std::atomic<int> LastResult{wrOK};    // of the last device call
    int DeviceMask = 1;                   // bit i opens device Device + i

private:
    static void WaveOutCallback(void* semaphore, TWaveHeader* header);
    void PlaybackThread();
    void CloseDevices(bool raise);
    void AbandonStart();
    void Check(int result);
    void FillCurrent(bool fadeOut);

    TWaveSystem& System;
    int BufferCount_ = 0;
    int BufferSize_ = 1;
    int Device_ = 0;
    std::atomic<bool> Running_{false};
    std::atomic<bool> Locked_{false};
    std::mutex CriticalSection;
    int CurrentIndex = 0;
    std::atomic<int> FadeOutRequested{0};
    std::atomic<int> ThreadRun{0};
    std::atomic<int> Underruns{0};
    std::atomic<int> Outstanding{0};
    std::unique_ptr<TWaveDevice> Devices[Slots];
    QJWaveOutBufferQueue Queues[Slots];
    std::unique_ptr<TSemaphore> Semaphores[Slots];
    int OpenCount = 0;
    int OpenSlot[Slots] = {}; // slot of the i-th open device
    std::thread Thread;
    std::array<std::atomic<int>, 5> LoadRing{}; // fill times in 0.1 ms
    int LoadIndex = 0;
};
