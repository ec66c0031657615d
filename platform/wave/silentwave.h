// The silent device: takes buffers and hands them back paced in real time by the steady clock, as a
// sound card would, so that a machine without sound hardware still runs a patch in real time. Its
// input hands back silence.
#pragma once

#include "platform/wave/wavedevice.h"

class TSilentWaveSystem : public TWaveSystem
{
public:
    static constexpr const char* DeviceName = "Silent device";
    std::vector<TWaveDeviceInfo> Devices(TWaveDirection direction) override;
    int Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
             std::unique_ptr<TWaveDevice>& device) override;
};
