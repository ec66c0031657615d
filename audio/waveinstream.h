// QJWaveInStream: records 44100 Hz 16-bit stereo into a ring of device buffers. Its thread gives every
// captured buffer straight back to the device. With OnProcessBuffer assigned the thread hands each
// captured buffer to it; without (the engine's way) captures are only counted, and the consumer takes
// the newest buffer when it needs input (GetInputBuffer) and reads it in place between
// LockInputBuffers and UnlockInputBuffers.
//
// Threads: the capture thread takes StateLock around each completed buffer; the consumer (the output
// stream's thread) takes StateLock briefly in GetInputBuffer and LockInputBuffers and holds BufferLock
// while it copies; the user-interface thread starts, stops and locks the stream. Lock order: the
// engine lock (the output stream's section) first, then StateLock, then BufferLock. A captured
// buffer's data stays valid until the device comes round to it again, BufferCount - 1 buffers later.
#pragma once

#include "audio/waveoutstream.h"

// A failed wave-input call: the layer's text for the code, at most 256 characters.
class EWaveInError : public std::runtime_error
{
public:
    explicit EWaveInError(int code);
    const int Code;
};

class QJWaveInStream
{
public:
    static constexpr int Slots = 4;

    // The devices come from `system` (the default one when null), which must outlive the stream.
    explicit QJWaveInStream(TWaveSystem* system = nullptr);
    ~QJWaveInStream();
    QJWaveInStream(const QJWaveInStream&) = delete;
    QJWaveInStream& operator=(const QJWaveInStream&) = delete;

    int BufferCount() const { return BufferCount_; } // 1 .. 16
    int BufferSize() const { return BufferSize_; }   // bytes, a multiple of 4, at least 128
    void SetBufferCount(int count) { SetBuffers(count, BufferSize_); }
    void SetBufferSize(int size) { SetBuffers(BufferCount_, size); }
    void SetBuffers(int count, int size);

    int Device() const { return Device_; }
    int DeviceCount() const { return static_cast<int>(DeviceIds.size()); }
    void SetDevice(int index);

    void Start();
    void Stop();
    void SetActive(bool active);
    bool Running() const { return Running_.load(); }

    void Lock();
    void Unlock();
    void SetLocked(bool locked);
    bool Locked() const { return Locked_.load(); }

    // Makes a captured buffer current: the next one in order, or the newest when nothing new came or
    // the consumer fell a whole ring behind. Gives the first slot's current buffer (null when the
    // stream is not ready) and returns BufferSize / 4.
    int GetInputBuffer(int16_t*& buffer);
    // Holds BufferLock while a buffer is current; true when it does.
    bool LockInputBuffers();
    void UnlockInputBuffers();

    TStereoBufferEvent OnProcessBuffer; // set while stopped

    std::vector<std::string> DeviceNames;
    std::vector<int> DeviceIds;
    std::array<int16_t*, Slots> CurrentBuffers{}; // per slot: the buffer to read, or null
    int LatencyMs = 0;
    std::atomic<int> LastResult{wrOK};
    int DeviceMask = 1;

private:
    static void WaveInCallback(void* semaphore, TWaveHeader* header);
    void CaptureThread();
    void Check(int result);
    void EndThread();
    void CloseDevices(int& failure);

    TWaveSystem& System;
    // Atomics: the output stream's thread asks for the size while the user-interface thread may set
    // new buffers on the stopped input stream.
    std::atomic<int> BufferCount_{0};
    std::atomic<int> BufferSize_{0};
    int Device_ = 0;
    std::atomic<bool> Running_{false};
    std::atomic<bool> Locked_{false};
    std::mutex StateLock;
    std::mutex BufferLock;
    int CaptureIndex = 0; // under StateLock
    int ReadIndex = 0;    // under StateLock
    std::atomic<bool> BufferLockHeld{false}; // set and cleared by the consumer
    std::atomic<int> Ready{0};
    std::atomic<int> ThreadRun{0};
    TSemaphore ReadySemaphore{0, 32};
    std::unique_ptr<TWaveDevice> Devices[Slots];
    QJWaveOutBufferQueue Queues[Slots];
    std::unique_ptr<TSemaphore> Semaphores[Slots];
    int OpenCount = 0;
    int OpenSlot[Slots] = {};
    std::thread Thread;
};
