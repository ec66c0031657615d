#include "platform/wave/silentwave.h"

#include "platform/wave/listwave.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class TSilentDevice final : public TListWaveDevice
{
public:
    TSilentDevice(TWaveDirection direction, TWaveDoneCallback done, void* user)
        : TListWaveDevice(direction, done, user), Pacer([this] { Run(); })
    {
    }
    ~TSilentDevice() override
    {
        {
            std::lock_guard lock(StateMutex);
            Quit = true;
            StateChanged.notify_all();
        }
        Pacer.join();
    }

private:
    // Plays the head buffer for its duration, from the end of the one before it (or from now when the
    // device had run dry), then hands it back.
    void Run()
    {
        Clock::time_point lastEnd = Clock::now();
        std::unique_lock lock(StateMutex);
        for (;;) {
            StateChanged.wait(lock, [this] { return Quit || (Playing && !Closed && Head != Tail); });
            if (Quit)
                return;
            const uint64_t resets = ResetCount;
            const TWaveHeader* h = Ring[Head % Capacity];
            const auto now = Clock::now();
            const auto start = lastEnd > now ? lastEnd : now;
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>((h->Length / 4) / 44100.0));
            const bool interrupted = StateChanged.wait_until(lock, due, [&] {
                return Quit || !Playing || Closed || ResetCount != resets;
            });
            if (Quit)
                return;
            if (interrupted)
                continue; // paused or reset: the head starts again when the device goes on
            lock.unlock();
            const bool input = Direction() == TWaveDirection::Input;
            const bool handed = HandBackHead([&] { return ResetCount == resets && Playing; },
                                             [&](TWaveHeader* done) {
                                                 if (input) {
                                                     Silence(done);
                                                     done->BytesRecorded = done->Length;
                                                 }
                                             });
            if (handed)
                lastEnd = due;
            lock.lock();
        }
    }

    // Writes silence only where the buffer is not silent already. The streams clear their buffers
    // before queueing them, so this device normally writes nothing at all, and a consumer that reads
    // a captured buffer in place while it is queued again never meets a write.
    static void Silence(TWaveHeader* h)
    {
        const int16_t* s = h->Data;
        const int16_t* end = s + h->Length / 2;
        if (std::any_of(s, end, [](int16_t x) { return x != 0; }))
            std::memset(h->Data, 0, h->Length);
    }

    bool Quit = false; // under StateMutex
    std::thread Pacer;
};

} // namespace

std::vector<TWaveDeviceInfo> TSilentWaveSystem::Devices(TWaveDirection)
{
    return {TWaveDeviceInfo{DeviceName, true}};
}

int TSilentWaveSystem::Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
                            std::unique_ptr<TWaveDevice>& device)
{
    device.reset();
    if (id != 0)
        return wrBadDevice;
    device = std::make_unique<TSilentDevice>(direction, done, user);
    return wrOK;
}
