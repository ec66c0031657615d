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
// A device that stops handing buffers back ends the thread and is reported through Failure; from then
// on no buffer is made current, so the consumer reads silence until the stream is stopped.
#pragma once

#include "audio/wavestream.h"

#include <mutex>
#include <thread>

// A failed wave-input call: the layer's text for the code, at most 256 characters.
class EWaveInError : public EWaveStreamError
{
public:
    using EWaveStreamError::EWaveStreamError;
};

class QJWaveInStream : public QJWaveStream
{
public:
    // The devices come from `system` (never null), which must outlive the stream.
    explicit QJWaveInStream(TWaveSystem* system);
    ~QJWaveInStream() override;

    void Start() override;
    void Stop() override;

    void Lock() override;
    void Unlock() override;

    // Makes a captured buffer current: the next one in order, or the newest when nothing new came or
    // the consumer fell a whole ring behind. Gives the first slot's current buffer (null when the
    // stream is not ready) and returns BufferSize / 4.
    int GetInputBuffer(int16_t*& buffer);
    // Holds BufferLock while a buffer is current; true when it does.
    bool LockInputBuffers();
    void UnlockInputBuffers();

    TStereoBufferEvent OnProcessBuffer; // set while stopped

private:
    [[noreturn]] void Raise(int result, const std::string& text) override;
    void CaptureThread();
    void EndThread();

    std::mutex StateLock;
    std::mutex BufferLock;
    int CaptureIndex = 0; // under StateLock
    int ReadIndex = 0;    // under StateLock
    std::atomic<bool> BufferLockHeld{false}; // set and cleared by the consumer
    std::atomic<int> Ready{0};
    std::atomic<int> ThreadRun{0};
    TSemaphore ReadySemaphore{0, 32};
    std::thread Thread;
};
