/*
 * Puts the PortAudio back end and the silent back end behind one TWaveSystem. Ids number the real
 * devices of a direction first and the silent ones after them, so an id at or past the real count
 * is shifted down by that count and handed to the silent system. Cancelling, list taking, error
 * texts and settling go to the real back end. DefaultWaveSystem returns one instance, built on
 * first use.
 */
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
        // The real count is asked afresh on each call. Before any list was taken, Real.Devices may
        // wait for the first one. Example: with 3 real devices, id 4 reaches the silent system as
        // 1, and id -1 reaches it as -4.
        const int real = static_cast<int>(Real.Devices(direction).size());
        if (id >= 0 && id < real)
            return Real.Open(direction, id, done, user, device);
        return Silent.Open(direction, id - real, done, user, device);
    }
    // The silent device opens at once and lists at once.
    void CancelOpen(TWaveDirection direction) override { Real.CancelOpen(direction); }
    bool ListPending() override { return Real.ListPending(); }
    bool TakeNewList() override { return Real.TakeNewList(); }
    // The silent device fails only with the layer's own codes.
    std::string ErrorText(int result) override { return Real.ErrorText(result); }
    int DeviceState(TWaveDirection direction, int id) override
    {
        const int real = static_cast<int>(Real.Devices(direction).size());
        return id >= 0 && id < real ? Real.DeviceState(direction, id) : Silent.DeviceState(direction, id - real);
    }
    bool Settle(std::chrono::milliseconds limit) override { return Real.Settle(limit); }
    void StopWaitingForCloses() override { Real.StopWaitingForCloses(); }

private:
    TPortAudioWaveSystem Real;
    TSilentWaveSystem Silent;
};

} // namespace

TWaveSystem& DefaultWaveSystem()
{
    // A function-local static, so it is constructed once and thread-safely on the first call.
    static TDefaultWaveSystem system;
    return system;
}
