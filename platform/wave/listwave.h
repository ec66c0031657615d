// The part shared by the devices that are not PortAudio (the silent device and the manual device):
// a fixed ring of queued headers under a mutex, the header checks of the layer, and the hand-back
// that keeps the done callbacks in queue order.
//
// Threads: StateMutex guards the ring and the flags of the device and is held only briefly.
// DeliverMutex is held while a buffer is taken from the ring and its callback runs, so that two
// threads handing buffers back (the device's own and a Reset) can never swap their order. Lock order:
// DeliverMutex, then StateMutex.
#pragma once

#include "platform/wave/wavedevice.h"

#include <condition_variable>
#include <mutex>

class TListWaveDevice : public TWaveDevice
{
public:
    static constexpr uint32_t Capacity = 64;

    TListWaveDevice(TWaveDirection direction, TWaveDoneCallback done, void* user);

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

    TWaveDirection Direction() const { return Dir; }
    int QueuedCount();
    bool IsPlaying();
    bool IsClosed();

protected:
    // Hands back the head buffer, after `onHead` has seen it (output: played; input: recorded into),
    // when `still` (called under StateMutex) says it is still the one to hand back. False when the
    // queue is empty or `still` refused.
    template <class Still, class OnHead>
    bool HandBackHead(Still still, OnHead onHead)
    {
        std::lock_guard deliver(DeliverMutex);
        TWaveHeader* h = nullptr;
        {
            std::lock_guard lock(StateMutex);
            if (Head == Tail || !still())
                return false;
            h = Ring[Head % Capacity];
            ++Head;
            onHead(h);
            StateChanged.notify_all();
        }
        Deliver(h);
        return true;
    }
    // Marks a header done and calls the callback; under DeliverMutex.
    void Deliver(TWaveHeader* h);

    std::mutex DeliverMutex;
    std::mutex StateMutex;
    std::condition_variable StateChanged;
    TWaveHeader* Ring[Capacity] = {};
    uint32_t Head = 0, Tail = 0; // under StateMutex
    uint64_t ResetCount = 0;     // under StateMutex
    bool Playing;                // output: not paused; input: recording
    bool Closed = false;
    uint32_t Volume = 0xFFFFFFFFu;

private:
    const TWaveDirection Dir;
    const TWaveDoneCallback Done;
    void* const User;
};
