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
// A device that stops handing buffers back ends the thread, without a drain, and is reported through
// Failure; Stop then returns at once. A device whose sound server has not answered yet leaves Start
// with nothing open and StartPending set (QJWaveStream); Start again takes it up.
//
// A patch heavier than real time keeps the thread filling without a pause, and a mutex released and
// taken again at once is not handed to a thread that waits for it. So Lock announces itself
// (LockWaiters) and the thread, before it takes the section for the next fill, lets an announced
// waiter in first, waiting for that a buffer's time at most and never allocating: a change of
// the graph gets the lock within about one fill however long fills take. The thread's rest after a
// fill that took most of a buffer is taken after it has left the section, for the same reason. And
// a Stop that comes while fills overrun does not wait for them: the fill in progress asks
// FillCutShort between its blocks, ends there, and its buffer is the last one.
#pragma once

#include "audio/wavestream.h"

#include <chrono>
#include <mutex>
#include <thread>

// A failed wave-output call: the layer's text for the code, at most 256 characters.
class EWaveOutError : public EWaveStreamError
{
public:
    using EWaveStreamError::EWaveStreamError;
};

class QJWaveOutStream : public QJWaveStream
{
public:
    // The devices come from `system` (never null), which must outlive the stream.
    explicit QJWaveOutStream(TWaveSystem* system);
    ~QJWaveOutStream() override;

    void Start() override;
    void Stop() override;
    // Stop, waiting at most `patience` for the device to take the faded last buffer and to hand the
    // ring back; what it still holds then is taken back from it (the program is ending).
    void Stop(std::chrono::milliseconds patience);

    void Lock() override;
    void Unlock() override;

    // For OnFillBuffer, on the stream's thread between two blocks: whether the fill in progress should
    // end now. True once Stop is waiting and either the fill has already taken longer than its buffer
    // lasts (the device has played silence in its place, so the rest would only delay the stop) or
    // the patience Stop was given has run out; the handler then silences the frames it has not
    // filled, and the stream ends with that buffer, faded out when the stop fades. False in the
    // prefill and for any call outside the thread's fills, and while no stop is waiting: a patch
    // heavier than real time plays late, whole buffer by whole buffer.
    bool FillCutShort();

    // Mean of the last five fill times as a fraction of a buffer's duration.
    double GetCPULoad() const;
    // Whether underruns were counted since the last call; clears the count.
    bool TakeUnderrun();

    bool RampEnds = true;          // fade the first buffer in at start and the last one out at stop
    TStereoBufferEvent OnFillBuffer; // set while stopped

private:
    [[noreturn]] void Raise(int result, const std::string& text) override;
    void PlaybackThread();
    // The thread: the patience Stop gave has run out.
    bool PastDeadline() const;
    void CloseAll(bool raise);
    void AbandonStart();
    void FillCurrent(bool fadeOut);
    // The thread, before it takes the section: a user-interface thread waiting in Lock goes first.
    void LetWaitingLockIn();

    std::mutex CriticalSection;
    std::atomic<int> LockWaiters{0}; // Lock calls waiting for the section
    int CurrentIndex = 0;
    std::atomic<int> FadeOutRequested{0};
    std::atomic<int> ThreadRun{0};
    std::atomic<int> Underruns{0};
    std::atomic<int> Outstanding{0};
    std::atomic<std::chrono::steady_clock::rep> StopDeadline{0}; // steady clock; the thread gives up there
    std::thread Thread;
    std::array<std::atomic<int>, 5> LoadRing{}; // fill times in 0.1 ms
    int LoadIndex = 0;
    // The thread's own, for FillCutShort: a fill is in progress, when it began, and whether it was
    // cut short.
    bool Filling = false;
    std::chrono::steady_clock::time_point FillStart;
    bool CutShort = false;
};
