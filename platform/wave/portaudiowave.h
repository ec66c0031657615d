// The real sound devices, through PortAudio: ALSA, JACK and OSS, and PipeWire or PulseAudio through
// their ALSA and JACK interfaces.
//
// The system's list is taken once, at the first call of Devices, and kept; devices are found again
// by host and name when they are opened, so PortAudio is initialised only while a list is taken or a
// device is open, and a server started later (JACK) is seen by a system object made after it. On JACK
// the studio's client is called "Skellidorn".
//
// A device that does not take 44100 Hz is opened at its own rate and converted (TRateConverter) in
// its callback. A device whose stream died (its JACK server went away, it stopped calling back) says
// so through Status, and its stream is let go rather than stopped: PortAudio's stop of such a stream
// waits ten minutes for the server and then fails an assertion. A PortAudio session whose JACK server
// went away is never terminated either, for the same reason; it stays until the process ends.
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

private:
    struct Entry
    {
        std::string HostName;
        std::string DeviceName;
        TWaveDeviceInfo Info;
    };
    void List();

    std::mutex Mutex;
    bool Listed = false;
    std::vector<Entry> Entries[2]; // output, input
};

// The text of result wrHostBase + hostError.
std::string PortAudioErrorText(int hostError);
