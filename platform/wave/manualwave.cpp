/*
 * Carries out the test-controlled wave system. Each device call first asks the system's failure
 * table and logs its name only on success. The system keeps, under Mutex, the device lists and a
 * late list to come, the open device of each direction, an event log and copies of what was
 * played. A test thread drives the buffers through HandBack, which holds DeviceMutex. A device's
 * destructor takes that mutex in Closed, so it cannot be freed while a hand-back runs.
 */
#include "platform/wave/manualwave.h"

#include <algorithm>

namespace {
int Index(TWaveDirection d) { return d == TWaveDirection::Output ? 0 : 1; }
const char* DirectionName(TWaveDirection d) { return d == TWaveDirection::Output ? "out" : "in"; }
} // namespace

// ---- device ----

TManualWaveDevice::TManualWaveDevice(TManualWaveSystem& system, TWaveDirection direction, int id,
                                     TWaveDoneCallback done, void* user)
    : TListWaveDevice(direction, done, user), Id(id), System(system)
{
    // Each new device starts at the system's InitialVolume.
    Volume = system.InitialVolume;
}

// Unregisters the device and, through DeviceMutex, waits for a HandBack in progress to end first.
TManualWaveDevice::~TManualWaveDevice() { System.Closed(this); }

// An injected failure returns before the base call, so the base call never runs and nothing is
// logged. The log line is built only when the base call answered wrOK.
#define SK_MANUAL_CALL(op, name, call)                  \
    if (const int f = System.Failure(TWaveOp::op))      \
        return f;                                        \
    const int r = call;                                  \
    if (r == wrOK)                                       \
        System.Log(name);                                \
    return r

int TManualWaveDevice::Prepare(TWaveHeader* h) { SK_MANUAL_CALL(Prepare, "prepare " + std::to_string(h ? h->User : 0), TListWaveDevice::Prepare(h)); }
int TManualWaveDevice::Unprepare(TWaveHeader* h) { SK_MANUAL_CALL(Unprepare, "unprepare " + std::to_string(h ? h->User : 0), TListWaveDevice::Unprepare(h)); }
int TManualWaveDevice::Queue(TWaveHeader* h) { SK_MANUAL_CALL(Queue, "queue " + std::to_string(h ? h->User : 0), TListWaveDevice::Queue(h)); }
int TManualWaveDevice::Pause() { SK_MANUAL_CALL(Pause, "pause", TListWaveDevice::Pause()); }
int TManualWaveDevice::Start() { SK_MANUAL_CALL(Start, "start", TListWaveDevice::Start()); }
int TManualWaveDevice::Stop() { SK_MANUAL_CALL(Stop, "stop", TListWaveDevice::Stop()); }
int TManualWaveDevice::Reset() { SK_MANUAL_CALL(Reset, "reset", TListWaveDevice::Reset()); }
int TManualWaveDevice::Close() { SK_MANUAL_CALL(Close, "close", TListWaveDevice::Close()); }
int TManualWaveDevice::GetVolume(uint32_t& v) { SK_MANUAL_CALL(GetVolume, "get volume", TListWaveDevice::GetVolume(v)); }
int TManualWaveDevice::SetVolume(uint32_t v) { SK_MANUAL_CALL(SetVolume, "set volume " + std::to_string(v), TListWaveDevice::SetVolume(v)); }

#undef SK_MANUAL_CALL

int TManualWaveDevice::Status() { return System.Failure(TWaveOp::Status); }

bool TManualWaveDevice::HandBack()
{
    const bool input = Direction() == TWaveDirection::Input;
    // Checked under StateMutex: a paused output, a stopped input or a closed device refuses the
    // hand-back.
    return HandBackHead([this] { return Playing && !Closed; },
                        [&](TWaveHeader* h) {
                            if (input) {
                                ++Captures;
                                // Length counts bytes and Data holds int16 samples, hence Length /
                                // 2. The third capture fills every sample with 3.
                                std::fill(h->Data, h->Data + h->Length / 2, static_cast<int16_t>(Captures));
                                h->BytesRecorded = h->Length;
                                System.Log("capture " + std::to_string(h->User));
                            } else {
                                // The system's Mutex is taken here inside StateMutex, as it is by
                                // System.Log.
                                System.Played(h);
                                System.Log("play " + std::to_string(h->User));
                            }
                        });
}

bool TManualWaveDevice::WaitQueued(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(StateMutex);
    // wait_for returns the predicate's value, so the result is false when the timeout passed with
    // fewer queued.
    return StateChanged.wait_for(lock, timeout, [&] { return static_cast<int>(Tail - Head) >= count; });
}

// ---- system ----

TManualWaveSystem::TManualWaveSystem(std::vector<TWaveDeviceInfo> outputs, std::vector<TWaveDeviceInfo> inputs)
{
    // Index 0 holds output and 1 holds input, as Index maps them.
    Lists[0] = std::move(outputs);
    Lists[1] = std::move(inputs);
}

std::vector<TWaveDeviceInfo> TManualWaveSystem::Devices(TWaveDirection direction)
{
    std::lock_guard lock(Mutex);
    return Lists[Index(direction)];
}

int TManualWaveSystem::Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
                            std::unique_ptr<TWaveDevice>& device)
{
    // Cleared first, so every failure leaves the caller with no device.
    device.reset();
    // An injected Open failure comes before the id check, so it applies to any id.
    if (const int f = Failure(TWaveOp::Open))
        return f;
    {
        std::lock_guard lock(Mutex);
        const auto& list = Lists[Index(direction)];
        // The id is checked against the current lists, which are the interim ones while a late
        // list waits.
        if (id < 0 || id >= static_cast<int>(list.size()))
            return wrBadDevice;
        if (!list[id].TakesStereo16At44100)
            return wrBadFormat;
    }
    auto d = std::make_unique<TManualWaveDevice>(*this, direction, id, done, user);
    {
        std::lock_guard lock(Mutex);
        // A later open of the same direction replaces the earlier entry. Device then finds only
        // the newer device.
        Open_[Index(direction)] = d.get();
        EventLog.push_back(std::string("open ") + DirectionName(direction) + " " + std::to_string(id));
    }
    // Wakes WaitOpen.
    Changed.notify_all();
    device = std::move(d);
    return wrOK;
}

void TManualWaveSystem::CancelOpen(TWaveDirection direction)
{
    Log(std::string("cancel open ") + DirectionName(direction));
}

void TManualWaveSystem::ListLate(std::vector<TWaveDeviceInfo> outputs, std::vector<TWaveDeviceInfo> inputs)
{
    std::lock_guard lock(Mutex);
    // The current lists are set aside as the ones to come, and the given lists are shown
    // meanwhile. Example: built with {A} and then ListLate({B}), Devices gives B until TakeNewList
    // brings A back.
    for (int i = 0; i < 2; ++i)
        LateLists[i] = std::move(Lists[i]);
    Lists[0] = std::move(outputs);
    Lists[1] = std::move(inputs);
    Late = true;
    // Cleared so that each late list must arrive again before it can be taken.
    Arrived = false;
}

void TManualWaveSystem::ListArrives()
{
    std::lock_guard lock(Mutex);
    Arrived = true;
}

bool TManualWaveSystem::ListPending()
{
    std::lock_guard lock(Mutex);
    return Late;
}

bool TManualWaveSystem::TakeNewList()
{
    std::lock_guard lock(Mutex);
    // Both flags are needed. ListPending stays true from ListLate until this succeeds, even after
    // ListArrives.
    if (!Late || !Arrived)
        return false;
    for (int i = 0; i < 2; ++i)
        Lists[i] = std::move(LateLists[i]);
    Late = false;
    EventLog.push_back("new list");
    return true;
}

void TManualWaveSystem::Fail(TWaveOp op, int result)
{
    std::lock_guard lock(Mutex);
    // One result per op: a later Fail replaces the earlier one, and wrOK removes it.
    if (result == wrOK)
        Failures.erase(op);
    else
        Failures[op] = result;
}

int TManualWaveSystem::Failure(TWaveOp op)
{
    std::lock_guard lock(Mutex);
    const auto it = Failures.find(op);
    return it == Failures.end() ? wrOK : it->second;
}

TManualWaveDevice* TManualWaveSystem::Device(TWaveDirection direction)
{
    std::lock_guard lock(Mutex);
    return Open_[Index(direction)];
}

TManualWaveDevice* TManualWaveSystem::WaitOpen(TWaveDirection direction, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(Mutex);
    Changed.wait_for(lock, timeout, [&] { return Open_[Index(direction)] != nullptr; });
    // Read again after the wait, so it is null when the timeout passed with no device open.
    return Open_[Index(direction)];
}

void TManualWaveSystem::Log(const std::string& line)
{
    std::lock_guard lock(Mutex);
    EventLog.push_back(line);
}

std::vector<std::string> TManualWaveSystem::Events()
{
    std::lock_guard lock(Mutex);
    return EventLog;
}

std::vector<std::vector<int16_t>> TManualWaveSystem::Played()
{
    std::lock_guard lock(Mutex);
    return PlayedBuffers;
}

void TManualWaveSystem::ClearRecords()
{
    std::lock_guard lock(Mutex);
    EventLog.clear();
    PlayedBuffers.clear();
}

void TManualWaveSystem::Played(const TWaveHeader* h)
{
    std::lock_guard lock(Mutex);
    // Copies the buffer's Length / 2 samples.
    PlayedBuffers.emplace_back(h->Data, h->Data + h->Length / 2);
}

bool TManualWaveSystem::HandBack(TWaveDirection direction)
{
    // Held across the lookup and the hand-back, so the device cannot be freed between the two.
    // Lock order: DeviceMutex, then Mutex.
    std::lock_guard keep(DeviceMutex);
    TManualWaveDevice* d = Device(direction);
    return d && d->HandBack();
}

void TManualWaveSystem::Closed(TManualWaveDevice* device)
{
    std::lock_guard keep(DeviceMutex);
    std::lock_guard lock(Mutex);
    // Clears only the slot that points at this device, so closing a device that a later open
    // replaced leaves the newer one registered.
    for (auto*& d : Open_)
        if (d == device)
            d = nullptr;
}
