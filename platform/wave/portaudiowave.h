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
// its server, or its callback stopped for longer than a second or three of its periods. No call of a
// device waits for a sound server: a reset asks nothing of PortAudio, and streams are stopped and
// closed by a thread of the back end that may wait for a server that stands still (see the .cpp).
// A PortAudio session whose JACK server went away is never terminated (PortAudio would end the
// process); it stays until the process ends, and its JACK devices are gone until the studio starts
// again (DeviceState).
#pragma once

#include "platform/wave/wavedevice.h"

#include <mutex>

class TPortAudioWaveSystem : public TWaveSystem
{
public:
    std::vector<TWaveDeviceInfo> Devices(TWaveDirection direction) override;
    int Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
             std::unique_ptr<TWaveDevice>& device) override;
    // PortAudio's own text for its errors, at most 255 characters.
    std::string ErrorText(int result) override;
    int DeviceState(TWaveDirection direction, int id) override;
    bool Settle(std::chrono::milliseconds limit) override;
    void StopWaitingForCloses() override;

private:
    struct Entry
    {
        std::string HostName;
        std::string DeviceName;
        bool Jack = false; // a device of PortAudio's JACK part
        TWaveDeviceInfo Info;
    };
    void List();
    bool Find(TWaveDirection direction, int id, Entry& entry);

    std::mutex Mutex;
    bool Listed = false;
    std::vector<Entry> Entries[2]; // output, input
};

// The text of result wrHostBase + hostError.
std::string PortAudioErrorText(int hostError);
