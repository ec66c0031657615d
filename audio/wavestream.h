// What the wave-out and wave-in streams share: the buffer shape, the list of capable devices, and per
// device slot one ring of buffers, its open device and the semaphore the device's done callback
// releases, set up, opened, prepared and closed the same way in both directions; and how the stream's
// thread tells that its devices have stopped working (TDeviceWatch), which the stream then reports
// through Failure until the user-interface thread stops it.
//
// Threads: everything here is set up and torn down by the user-interface thread while the stream's own
// thread does not exist; that thread only reads the slots and waits on the semaphores. BufferCount_ and
// BufferSize_ are atomics because the output stream's thread asks the stopped input stream for its size.
// Failure_ is set by the stream's thread and read by the user-interface thread.
#pragma once

#include "platform/wave/semaphore.h"
#include "platform/wave/wavedevice.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Fills or takes one buffer of interleaved stereo samples, left then right. Sender is the stream.
using TStereoBufferEvent = std::function<void(void* sender, int16_t* stereoBuffer, int frames)>;

// A failed wave call: the text for the code (the layer's, or the one given), at most 256 characters.
class EWaveStreamError : public std::runtime_error
{
public:
    explicit EWaveStreamError(int code);
    EWaveStreamError(int code, const std::string& text);
    const int Code;
};

// The buffer shape both streams take: 1 .. 16 buffers of a multiple of 4 bytes, at least 128.
void ClampStreamBuffers(int& count, int& size);
// Seconds one buffer of `size` bytes of 16-bit stereo lasts at the studio's rate.
double StreamBufferSeconds(int size);
// Milliseconds one buffer of `size` bytes lasts, plus one, truncated.
int StreamLatencyMs(int size);
// How long a ring of `count` buffers of `size` bytes may hand nothing back before its device is taken
// for dead: two rounds of the ring, and never under a second.
std::chrono::milliseconds StreamSilenceLimit(int count, int size);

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

class QJWaveStream
{
public:
    static constexpr int Slots = 4;

    virtual ~QJWaveStream() = default;
    QJWaveStream(const QJWaveStream&) = delete;
    QJWaveStream& operator=(const QJWaveStream&) = delete;

    int BufferCount() const { return BufferCount_; } // 1 .. 16
    int BufferSize() const { return BufferSize_; }   // bytes, a multiple of 4, at least 128
    void SetBufferCount(int count) { SetBuffers(count, BufferSize_); }
    void SetBufferSize(int size) { SetBuffers(BufferCount_, size); }
    // Clamps both; a running stream is stopped and started again when they change.
    void SetBuffers(int count, int size);

    int Device() const { return Device_; } // index into DeviceNames
    int DeviceCount() const { return static_cast<int>(DeviceIds.size()); }
    // Ignores an index out of range or equal to the current one; restarts a running stream (or one
    // whose start waits for its device).
    void SetDevice(int index);
    // The index of the device called `name`, -1 when none is.
    int FindDevice(const std::string& name) const;
    // For the user, of a device the system refuses, or that can no longer be reached: its name and the
    // reason; empty for the others.
    std::string RefusalText(int index) const;

    // A start whose device waits for its sound server to answer leaves the stream stopped, with
    // StartPending set: Start again (TAudioEngineModule::FollowDevices does, on a timer) takes the
    // device once it answers, or raises why it did not. Stop gives such a start up.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    void SetActive(bool active);
    bool Running() const { return Running_.load(); }
    bool StartPending() const { return Pending_.load(); }
    // Takes the system's list again (it came late: TWaveSystem::TakeNewList), keeping the device by
    // its name. No start of the stream waits meanwhile.
    void RefreshDevices();
    // wrOK while the devices work; wrDeviceFailed (wrDeviceGone: its sound server went away for good)
    // once the stream's thread found that a device stopped (it then ends, and the stream stays
    // Running, silent, until Stop). Start clears it.
    int Failure() const { return Failure_.load(); }
    // Asks the open devices now, off the stream's thread (a device that failed with its sibling in the
    // other direction): true, with Failure set, when one says it does not work. Never blocks.
    bool DevicesSayStopped();
    // The name of the device in use, empty when there is none.
    std::string DeviceName() const;
    // For the user: which device stopped working and what stopped with it.
    std::string FailureText() const;

    // The stream's lock, held by the user-interface thread; not counted (a second Lock does nothing).
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    void SetLocked(bool locked) { locked ? Lock() : Unlock(); }
    bool Locked() const { return Locked_.load(); }

    // The devices offered, in the system's order: the capable ones, and those the system refuses with
    // a reason (starting on one raises that reason).
    std::vector<std::string> DeviceNames;
    std::vector<int> DeviceIds;                  // the system's number of each
    std::vector<TWaveDeviceInfo> DeviceInfos;    // what the system says of each
    std::array<int16_t*, Slots> CurrentBuffers{}; // per slot: the buffer being filled or read, or null
    int LatencyMs = 0;                    // one buffer's duration in whole milliseconds, plus one
    std::atomic<int> LastResult{wrOK};    // of the last device call
    int DeviceMask = 1;                   // bit i opens device Device + i

protected:
    // Lists the capable devices of `direction` from `system` (never null), which must outlive the
    // stream; four buffers of 16384 bytes.
    QJWaveStream(TWaveSystem* system, TWaveDirection direction);

    // Keeps the result; a failure is raised as the stream's own error type, with the system's text.
    void Check(int result);
    [[noreturn]] virtual void Raise(int result, const std::string& text) = 0;

    // The stream's thread: after how many empty waits its devices count as stopped. A device that says
    // so itself must say it at two checks in a row (one alone may follow a pause of the whole process);
    // a device that keeps no watch of its own (KeepsWatch) is taken for dead when nothing came back for
    // StreamSilenceLimit. Time is counted in waits, so a process that did not run (stopped, suspended)
    // does not count it. The devices that keep a watch are trusted alone: their limit follows their
    // period, which the ring's may not (a server that calls back once a second hands buffers back in
    // bursts).
    class TDeviceWatch
    {
    public:
        // wait: the thread's time-out for one buffer; the watch waits in slices of at most 50 ms.
        TDeviceWatch(QJWaveStream& stream, std::chrono::milliseconds wait);
        const std::chrono::milliseconds Slice;
        void BufferBack() { IdleSlices = FailedChecks = 0; }
        // After a wait that ended empty: counts it, and tells whether the devices have stopped.
        bool Stopped();
        // Once Stopped: what stopped them, wrDeviceFailed or wrDeviceGone.
        int Failure() const;
        // How long the thread has waited in vain since the last buffer came back.
        std::chrono::milliseconds Idle() const { return Slice * IdleSlices; }

    private:
        QJWaveStream& Stream;
        const long long LimitSlices;
        long long IdleSlices = 0;
        int FailedChecks = 0;
        int Said = wrOK; // what the devices said at the last check
    };
    // Its devices stopped working: wrDeviceFailed or wrDeviceGone.
    void NoteFailure(int failure);

    // Opens the devices DeviceMask asks for, each with the next free semaphore, and calls `opened` on
    // each as it opens; none at all is a failure (nothing would play or record). False, with nothing
    // open and StartPending set, when a device's server has not answered yet.
    bool OpenDevices(void (*opened)(TWaveDevice&) = nullptr);
    // Gives up a start that waits for its device.
    void CancelPendingStart();
    void PrepareBuffers();
    void StartDevices();
    // Resets, unprepares and closes every open device, whatever fails on the way. Returns the first
    // failure of a close; `resetFailure`, when given, gets the first failure of a reset unless it holds
    // one already.
    int CloseDevices(int* resetFailure = nullptr);
    // The semaphores of the open devices, in `storage`, for the stream's thread to wait on.
    std::span<TSemaphore* const> OpenSemaphores(std::array<TSemaphore*, Slots>& storage) const;
    void DrainSemaphores();

    TWaveSystem& System;
    const TWaveDirection Direction;
    std::atomic<int> BufferCount_{0};
    std::atomic<int> BufferSize_{0};
    int Device_ = 0;
    std::atomic<bool> Running_{false};
    std::atomic<bool> Pending_{false};
    std::atomic<bool> Locked_{false};
    std::atomic<int> Failure_{wrOK};
    std::unique_ptr<TWaveDevice> Devices[Slots];
    QJWaveOutBufferQueue Queues[Slots];
    std::unique_ptr<TSemaphore> Semaphores[Slots];
    int OpenCount = 0;
    int OpenSlot[Slots] = {}; // slot of the i-th open device

private:
    static void ReleaseOnDone(void* semaphore, TWaveHeader* header);
    void TakeDeviceList();
};
