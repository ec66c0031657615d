/*
 * Carries out the calls of the list device. Each call checks Closed under StateMutex and answers
 * wrInvalidHandle once the device is closed, then checks the header and changes the ring or the
 * flags. Every change of state notifies StateChanged so that waiters wake. Buffers come back
 * through Deliver, from Reset here or from a subclass's HandBackHead.
 */
#include "platform/wave/listwave.h"

TListWaveDevice::TListWaveDevice(TWaveDirection direction, TWaveDoneCallback done, void* user)
    : Playing(direction == TWaveDirection::Output), Dir(direction), Done(done), User(user)
{
}

int TListWaveDevice::Prepare(TWaveHeader* h)
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    // One stereo 16-bit frame is 4 bytes, so a length that is not a whole number of frames is
    // refused.
    if (!h || !h->Data || h->Length % 4 != 0)
        return wrBadParameter;
    h->Flags.fetch_or(WaveHeaderPrepared);
    return wrOK;
}

int TListWaveDevice::Unprepare(TWaveHeader* h)
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    if (!h)
        return wrBadParameter;
    if (h->Flags.load() & WaveHeaderInQueue)
        return wrStillPlaying;
    h->Flags.fetch_and(~WaveHeaderPrepared);
    return wrOK;
}

int TListWaveDevice::Queue(TWaveHeader* h)
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    if (!h)
        return wrBadParameter;
    const uint32_t f = h->Flags.load();
    if (!(f & WaveHeaderPrepared))
        return wrUnprepared;
    if (f & WaveHeaderInQueue)
        return wrStillPlaying;
    // Head and Tail are free-running counters, and unsigned subtraction gives the count across a
    // wrap: Head 4294967295 and Tail 4 give 5. Capacity divides 2^32, so Tail % Capacity stays
    // continuous there too.
    if (Tail - Head >= Capacity)
        return wrQueueFull;
    h->BytesRecorded = 0;
    // Done is cleared so that a reused header reads as not yet handed back.
    h->Flags.store((f | WaveHeaderInQueue) & ~WaveHeaderDone);
    Ring[Tail % Capacity] = h;
    ++Tail;
    StateChanged.notify_all();
    return wrOK;
}

int TListWaveDevice::Pause()
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    if (Dir != TWaveDirection::Output)
        return wrNotSupported;
    Playing = false;
    StateChanged.notify_all();
    return wrOK;
}

int TListWaveDevice::Start()
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    Playing = true;
    StateChanged.notify_all();
    return wrOK;
}

int TListWaveDevice::Stop()
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    if (Dir != TWaveDirection::Input)
        return wrNotSupported;
    Playing = false;
    StateChanged.notify_all();
    return wrOK;
}

int TListWaveDevice::Reset()
{
    // DeliverMutex is taken first and held through the callbacks, so a HandBackHead on another
    // thread cannot deliver between these buffers.
    std::lock_guard deliver(DeliverMutex);
    TWaveHeader* taken[Capacity];
    uint32_t n = 0;
    {
        std::lock_guard lock(StateMutex);
        if (Closed)
            return wrInvalidHandle;
        // The buffers are taken in queue order into a local array. Their callbacks run after
        // StateMutex is released, so a callback that calls Queue does not block on the
        // non-recursive mutex.
        while (Head != Tail)
            taken[n++] = Ring[Head++ % Capacity];
        ++ResetCount;
        // Input stops recording on a reset; output keeps its paused or playing state.
        if (Dir == TWaveDirection::Input)
            Playing = false;
        StateChanged.notify_all();
    }
    for (uint32_t i = 0; i < n; ++i)
        Deliver(taken[i]);
    return wrOK;
}

int TListWaveDevice::Close()
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    // A close is refused while buffers are queued; a Reset empties the queue first.
    if (Head != Tail)
        return wrStillPlaying;
    Closed = true;
    StateChanged.notify_all();
    return wrOK;
}

int TListWaveDevice::GetVolume(uint32_t& volume)
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    volume = Volume;
    return wrOK;
}

int TListWaveDevice::SetVolume(uint32_t volume)
{
    std::lock_guard lock(StateMutex);
    if (Closed)
        return wrInvalidHandle;
    Volume = volume;
    return wrOK;
}

int TListWaveDevice::QueuedCount()
{
    std::lock_guard lock(StateMutex);
    return static_cast<int>(Tail - Head);
}

bool TListWaveDevice::IsPlaying()
{
    std::lock_guard lock(StateMutex);
    return Playing;
}

bool TListWaveDevice::IsClosed()
{
    std::lock_guard lock(StateMutex);
    return Closed;
}

void TListWaveDevice::Deliver(TWaveHeader* h)
{
    // The header leaves the queue and is marked done before the callback sees it.
    h->Flags.store((h->Flags.load() & ~WaveHeaderInQueue) | WaveHeaderDone);
    if (Done)
        Done(User, h);
}
