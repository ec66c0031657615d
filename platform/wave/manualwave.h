// The manual wave device, for tests: nothing comes back until the test hands a buffer back, and any
// call can be made to fail with a chosen result code, so underruns, drains, fades and failures are
// deterministic.
//
// Threads: the test thread hands buffers back and reads the records; the stream under test calls the
// device from its own threads. Everything here is guarded by mutexes.
#pragma once

#include "platform/wave/listwave.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

enum class TWaveOp { Open, Prepare, Unprepare, Queue, Pause, Start, Stop, Reset, Close, GetVolume, SetVolume, Status };

class TManualWaveSystem;

class TManualWaveDevice final : public TListWaveDevice
{
public:
    TManualWaveDevice(TManualWaveSystem& system, TWaveDirection direction, int id, TWaveDoneCallback done,
                      void* user);
    ~TManualWaveDevice() override;

    int Prepare(TWaveHeader* header) override;
    int Unprepare(TWaveHeader* header) override;
    int Queue(TWaveHeader* header) override;
    int Pause() override;
    int Start() override;
    int Stop() override;
    int Reset() override;
    int Close() override;
    int GetVolume(uint32_t& volume) override;
    int SetVolume(uint32_t volume) override;
    // wrOK, or the failure set for TWaveOp::Status: how a back end that notices a dead device says so.
    // Not logged (the stream asks at every empty wait).
    int Status() override;

    // Hands back the head buffer: output records what it held ("played" now, not when queued); input
    // fills every sample with the buffer's capture number (1, 2, 3, ...) first. False when the queue
    // is empty or the device is not playing or recording.
    bool HandBack();
    // Waits until at least `count` buffers are queued.
    bool WaitQueued(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    const int Id;

private:
    TManualWaveSystem& System;
    int Captures = 0; // under StateMutex
};

class TManualWaveSystem : public TWaveSystem
{
public:
    // Device lists; by default one capable output and one capable input device.
    explicit TManualWaveSystem(std::vector<TWaveDeviceInfo> outputs = {{"Manual out", true}},
                               std::vector<TWaveDeviceInfo> inputs = {{"Manual in", true}});

    std::vector<TWaveDeviceInfo> Devices(TWaveDirection direction) override;
    int Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
             std::unique_ptr<TWaveDevice>& device) override;
    // Logged: "cancel open out" (or "in").
    void CancelOpen(TWaveDirection direction) override;
    bool ListPending() override;
    bool TakeNewList() override;

    // The lists given at construction come late, as those of a sound server that did not answer in
    // time: Devices gives these until ListArrives has been called and TakeNewList takes them.
    void ListLate(std::vector<TWaveDeviceInfo> outputs, std::vector<TWaveDeviceInfo> inputs);
    void ListArrives();

    // The volume a device has when it is opened.
    uint32_t InitialVolume = 0xFFFFFFFFu;

    // Every later call of `op` on this system's devices fails with `result` (wrOK lifts it).
    void Fail(TWaveOp op, int result);
    // The open device of a direction (the last one opened), or null.
    TManualWaveDevice* Device(TWaveDirection direction);
    TManualWaveDevice* Output() { return Device(TWaveDirection::Output); }
    TManualWaveDevice* Input() { return Device(TWaveDirection::Input); }
    // Hands back the head buffer of the open device of `direction`; false when none is open. Safe
    // while the stream under test closes that device on another thread.
    bool HandBack(TWaveDirection direction);
    // Waits until a device of `direction` is open.
    TManualWaveDevice* WaitOpen(TWaveDirection direction, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // A record of what happened, in order: "open out 0", "queue 2" (the header's user word), "play 2",
    // "reset", "close", ... A test may add its own lines.
    void Log(const std::string& line);
    std::vector<std::string> Events();
    // What the output devices played, one entry per buffer handed back, in order.
    std::vector<std::vector<int16_t>> Played();
    void ClearRecords();

private:
    friend class TManualWaveDevice;
    int Failure(TWaveOp op);
    void Played(const TWaveHeader* h);
    void Closed(TManualWaveDevice* device);

    std::mutex DeviceMutex; // keeps an open device alive during HandBack; taken before Mutex
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<TWaveDeviceInfo> Lists[2];
    std::vector<TWaveDeviceInfo> LateLists[2]; // the lists to come, while Late
    bool Late = false;
    bool Arrived = false;
    std::map<TWaveOp, int> Failures;
    TManualWaveDevice* Open_[2] = {nullptr, nullptr};
    std::vector<std::string> EventLog;
    std::vector<std::vector<int16_t>> PlayedBuffers;
};
