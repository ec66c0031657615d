#include "platform/wave/wavedevice.h"

#include "platform/wave/portaudiowave.h"
#include "platform/wave/silentwave.h"

namespace {

// The real devices first, then the silent device, in each direction.
class TDefaultWaveSystem : public TWaveSystem
{
public:
    std::vector<TWaveDeviceInfo> Devices(TWaveDirection direction) override
    {
        std::vector<TWaveDeviceInfo> all = Real.Devices(direction);
        for (TWaveDeviceInfo& d : Silent.Devices(direction))
            all.push_back(std::move(d));
        return all;
    }
    int Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
             std::unique_ptr<TWaveDevice>& device) override
    {
        const int real = static_cast<int>(Real.Devices(direction).size());
        if (id >= 0 && id < real)
            return Real.Open(direction, id, done, user, device);
        return Silent.Open(direction, id - real, done, user, device);
    }

private:
    TPortAudioWaveSystem Real;
    TSilentWaveSystem Silent;
};

} // namespace

TWaveSystem& DefaultWaveSystem()
{
    static TDefaultWaveSystem system;
    return system;
}

std::string WaveErrorText(int result)
{
    std::string text;
    switch (result) {
    case wrOK: text = "The operation completed successfully."; break;
    case wrBadDevice: text = "The sound device number is out of range, or the device is no longer there."; break;
    case wrAllocated: text = "The sound device is already in use."; break;
    case wrInvalidHandle: text = "The sound device is not open."; break;
    case wrNoMemory: text = "There is not enough memory for the sound device."; break;
    case wrBadFormat: text = "The sound device does not take 44100 Hz 16-bit stereo."; break;
    case wrUnprepared: text = "The sound buffer was not prepared."; break;
    case wrStillPlaying: text = "Sound buffers are still queued on the device."; break;
    case wrNotSupported: text = "The sound device does not support this operation."; break;
    case wrBadParameter: text = "A parameter passed to the sound device is invalid."; break;
    case wrQueueFull: text = "Too many sound buffers are queued on the device."; break;
    case wrDeviceFailed: text = "The sound device stopped working."; break;
    default:
        if (result >= wrHostBase && result < wrHostBase + 1000)
            text = PortAudioErrorText(result - wrHostBase);
        if (text.empty())
            text = "Unknown sound device error " + std::to_string(result) + ".";
        break;
    }
    if (text.size() > 255)
        text.resize(255);
    return text;
}
