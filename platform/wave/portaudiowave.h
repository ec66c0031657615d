// The real sound devices, through PortAudio: ALSA, JACK and OSS, and PipeWire or PulseAudio through
// their ALSA and JACK interfaces.
//
// The system's list is taken once, at the first call of Devices, and kept; devices are found again
// by host and name when they are opened, so PortAudio is initialised only while a list is taken or a
// device is open, and a server started later (JACK) is seen by a system object made after it. On JACK
// the studio's client is called "Skellidorn".
//
// A device that does not take 44100 Hz is opened at its own rate and converted (TRateConverter) in
// its callback. Whether a device works is judged by the device alone (Status): its stream died with
// its server, or its callback stopped for longer than a second or three of its periods.
//
// Every PortAudio call is made on one thread of the back end, the device thread (see the .cpp), and
// no caller waits for it long: the first Devices waits a second at most for the list (a list that
// comes later is taken with TakeNewList), Open a quarter of a second before it says wrPending, a close
// a quarter of a second, and none of them at all while the device thread waits for a server that does
// not answer. A PortAudio session whose JACK server went away is never terminated (PortAudio would
// end the process); it stays until the process ends, and its JACK devices are gone until the studio
// starts again (DeviceState).
#pragma once

#include "platform/wave/wavedevice.h"

#include <memory>
#include <mutex>

class TPortAudioWaveSystem : public TWaveSystem
{
public:
    TPortAudioWaveSystem();
    ~TPortAudioWaveSystem() override;

    std::vector<TWaveDeviceInfo> Devices(TWaveDirection direction) override;
    int Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
             std::unique_ptr<TWaveDevice>& device) override;
    void CancelOpen(TWaveDirection direction) override;
    bool ListPending() override;
    bool TakeNewList() override;
    // PortAudio's own text for its errors, at most 255 characters.
    std::string ErrorText(int result) override;
    int DeviceState(TWaveDirection direction, int id) override;
    bool Settle(std::chrono::milliseconds limit) override;
    void StopWaitingForCloses() override;

    // One device of the list, as PortAudio names it.
    struct Entry
    {
        std::string HostName;
        std::string DeviceName;
        bool Jack = false; // a device of PortAudio's JACK part
        TWaveDeviceInfo Info;
    };

private:
    struct TPending;
    // Under Mutex. late: for TakeNewList.
    void TakeList(std::unique_lock<std::mutex>& lock, bool late);
    bool Find(TWaveDirection direction, int id, Entry& entry);
    void Forget(int direction);

    std::mutex Mutex;
    bool Listed = false;
    std::vector<Entry> Entries[2];           // output, input
    std::shared_ptr<TPending> Listing;       // the list on its way
    std::shared_ptr<TPending> Opening[2];    // an open that said wrPending, per direction
};

// The text of result wrHostBase + hostError.
std::string PortAudioErrorText(int hostError);
