// The wave-device layer: output and input devices of 44100 Hz 16-bit stereo, driven through a queue
// of buffers that the device hands back, one "done" callback per buffer, strictly in the order they
// were queued. Three back ends sit behind it: PortAudio (the real devices), the silent device (paced
// by the steady clock, always listed after the real ones) and a manual device for tests. A device that
// runs at another rate is converted to and from 44100 Hz inside its back end.
//
// A queued buffer's memory is read (output) or written (input) only while the device plays or
// records it, so a caller may queue a buffer first and fill it while the one before it plays.
//
// Threads: a device is driven by one thread at a time (the stream that opened it); the done callback
// runs on a thread of the back end and must not call back into the device. It should do no more than
// release a semaphore.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Result codes of the layer's calls; WaveErrorText has a text for each.
enum TWaveResult : int {
    wrOK = 0,
    wrBadDevice,       // device number out of range
    wrAllocated,       // device already in use
    wrInvalidHandle,   // the device is closed
    wrNoMemory,
    wrBadFormat,       // the device does not take 44100 Hz 16-bit stereo
    wrUnprepared,      // the buffer header is not prepared
    wrStillPlaying,    // buffers are still queued
    wrNotSupported,    // the device has no such operation
    wrBadParameter,
    wrQueueFull,       // more buffers queued than the device can hold
    wrDeviceFailed,    // the device stopped working
    wrDeviceGone,      // the device's sound server went away: it cannot be reached again in this process
    wrNotResponding,   // the device's sound server does not answer
    wrPending,         // the device's sound server has not answered yet: the open goes on (TWaveSystem::Open)
    wrHostBase = 1000, // wrHostBase + n: error n of the sound library below
};

// The text for a result code, for messages: never empty, at most 255 characters. A back end's own
// codes get a general text here; its system's ErrorText has the back end's own.
std::string WaveErrorText(int result);

enum class TWaveDirection { Output, Input };

inline constexpr uint32_t WaveHeaderPrepared = 0x1; // set by Prepare, cleared by Unprepare
inline constexpr uint32_t WaveHeaderInQueue = 0x2;  // queued and not yet handed back
inline constexpr uint32_t WaveHeaderDone = 0x4;     // handed back by the device

// One buffer as the device sees it: the caller owns header and data.
struct TWaveHeader
{
    int16_t* Data = nullptr;        // interleaved stereo samples, left then right
    uint32_t Length = 0;            // bytes, a multiple of 4
    uint32_t BytesRecorded = 0;     // input: bytes the device wrote
    uintptr_t User = 0;             // the caller's word (the streams keep the buffer's index)
    std::atomic<uint32_t> Flags{0}; // WaveHeader...: written by the device while it owns the buffer
};

// Called once per buffer handed back, with the user data given to Open.
using TWaveDoneCallback = void (*)(void* user, TWaveHeader* header);

struct TWaveDeviceInfo
{
    std::string Name;
    // The layer plays or records 44100 Hz 16-bit stereo on it, at that rate or converted.
    bool TakesStereo16At44100 = false;
    // Milliseconds the conversion to or from the device's own rate adds to the latency; 0 without one.
    double ConversionMs = 0.0;
    // Why the device cannot be used, as a sentence; empty when it can. A device the back end says
    // nothing of is not offered at all; one with a reason is, so that choosing it can tell why.
    std::string Refusal = {};
};

// An open device. Output starts playing at once (pause it to hold it); input records only between
// Start and Stop. Close fails with wrStillPlaying while buffers are queued: Reset hands them back.
class TWaveDevice
{
public:
    virtual ~TWaveDevice() = default;
    virtual int Prepare(TWaveHeader* header) = 0;
    virtual int Unprepare(TWaveHeader* header) = 0; // wrStillPlaying while queued
    virtual int Queue(TWaveHeader* header) = 0;     // to play (output) or to record into (input)
    virtual int Pause() = 0;                        // output: hold the sound where it is
    virtual int Start() = 0;                        // output: go on after a pause; input: record
    virtual int Stop() = 0;                         // input: stop recording, keep the queue
    virtual int Reset() = 0;                        // stop and hand back every queued buffer, in order
    virtual int Close() = 0;
    // Volume: low word left, high word right, 0 .. 0xFFFF each.
    virtual int GetVolume(uint32_t& volume) = 0;
    virtual int SetVolume(uint32_t volume) = 0;
    // wrOK while the device works; wrDeviceFailed once its back end knows it has stopped (it stopped
    // calling back), wrDeviceGone when its sound server went away for good. Asked by the stream's
    // thread while it waits for a buffer in vain, and by other threads; it never blocks.
    virtual int Status() { return wrOK; }
    // Whether Status also tells when the device has gone silent, by a limit of its own that follows
    // its period; the stream then trusts Status alone. Otherwise the stream takes a device that hands
    // nothing back for long for dead.
    virtual bool KeepsWatch() const { return false; }
};

// A back end's list of devices, fixed at the time of the call, and how to open one.
class TWaveSystem
{
public:
    virtual ~TWaveSystem() = default;
    // The devices of one direction, in the system's order (the system default first).
    virtual std::vector<TWaveDeviceInfo> Devices(TWaveDirection direction) = 0;
    // Opens device `id` (an index into Devices) for 44100 Hz 16-bit stereo. A back end whose devices
    // may keep it waiting for a sound server says wrPending instead, and opens on in the background:
    // the same call again takes the device once it opened (or the failure), wrPending meanwhile, and
    // wrNotResponding once the server has kept it waiting too long. Such a call never waits long.
    virtual int Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
                     std::unique_ptr<TWaveDevice>& device) = 0;
    // Gives up the open of `direction` that said wrPending; what it opens is closed.
    virtual void CancelOpen(TWaveDirection) {}
    // Whether the list is still being taken: Devices gave what it had when its server did not answer
    // in time (none of that back end's devices), and the whole list comes later.
    virtual bool ListPending() { return false; }
    // Takes the list that came after Devices gave up waiting for it: true when Devices now gives more.
    // The numbers of the devices change with it, so the caller takes the new list at once.
    virtual bool TakeNewList() { return false; }
    // The text of a result this system's calls gave: the layer's own codes as WaveErrorText has them;
    // a back end explains its own (wrHostBase and above).
    virtual std::string ErrorText(int result) { return WaveErrorText(result); }
    // wrOK, or wrDeviceGone for a device that can no longer be reached in this process.
    virtual int DeviceState(TWaveDirection, int) { return wrOK; }
    // Waits until no device is being closed in the background any more, `limit` at most; false when one
    // still is. It gives up at once on closes that cannot be hoped to end within the limit: those of
    // devices judged dead, and closes that should take longer (a slow server's). The process may then
    // end without them.
    virtual bool Settle(std::chrono::milliseconds) { return true; }
    // The process is ending: from now on nobody waits for a device's close (Settle still may).
    virtual void StopWaitingForCloses() {}
};

// The program's system: the PortAudio devices, then the silent device. A unit of its own, so that a
// tool whose streams run on other devices links no sound library.
TWaveSystem& DefaultWaveSystem();
