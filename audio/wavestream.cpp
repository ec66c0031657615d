/*
 * Holds what the wave streams share: an error type whose text is cut to 256 characters, rules that
 * turn a buffer count and byte size into latency and silence limits, a per-slot ring of 16-bit
 * stereo buffers with fades, and QJWaveStream. QJWaveStream lists the usable devices and opens one
 * device per set bit of DeviceMask, counting from the selected device. It prepares and closes the
 * ring and watches for devices that stop answering. Start and Stop come from the subclasses;
 * SetBuffers and SetDevice restart through them, and OpenDevices, PrepareBuffers and StartDevices
 * are called in that order when starting.
 */
#include "audio/wavestream.h"

#include "patch/signal.h"

#include <algorithm>
#include <cstring>

namespace {
// Cut by bytes, so a multi-byte character at the limit can be split.
std::string ShortText(std::string text)
{
    if (text.size() > 256)
        text.resize(256);
    return text;
}
} // namespace

EWaveStreamError::EWaveStreamError(int code) : EWaveStreamError(code, WaveErrorText(code)) {}

EWaveStreamError::EWaveStreamError(int code, const std::string& text)
    : std::runtime_error(ShortText(text)), Code(code)
{
}

// Size becomes whole 4-byte frames (16-bit stereo), at least 128 bytes: 1001 gives 1000, and 100
// gives 128; count lies between 1 and 16.
void ClampStreamBuffers(int& count, int& size)
{
    count = std::clamp(count, 1, 16);
    size = (size / 4) * 4;
    if (size < 128)
        size = 128;
}

// Whole frames divided by the sample rate: 16384 bytes are 4096 frames, about 0.093 s at 44100 Hz.
double StreamBufferSeconds(int size) { return (size / 4) / KVSampleRate; }

// Adding one before truncating rounds up: 92.9 ms gives 93.
int StreamLatencyMs(int size) { return static_cast<int>(StreamBufferSeconds(size) * 1000.0 + 1.0); }

// Twice the whole ring's latency, never under a second: 4 buffers of 93 ms give 744 ms, so 1000
// ms.
std::chrono::milliseconds StreamSilenceLimit(int count, int size)
{
    return std::max(std::chrono::milliseconds(1000), std::chrono::milliseconds(2 * count * StreamLatencyMs(size)));
}

// ---- QJWaveOutBufferQueue ----

void QJWaveOutBufferQueue::SetBuffers(int count, int size)
{
    Count = count;
    Size = size;
    // Memory is counted in 16-bit samples, hence size / 2 per buffer; each header points at its
    // own buffer and carries its index as User.
    Memory.assign(static_cast<size_t>(count) * static_cast<size_t>(size / 2), 0);
    Headers = std::make_unique<TWaveHeader[]>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TWaveHeader& h = Headers[static_cast<size_t>(i)];
        h.Data = Data(i);
        h.Length = static_cast<uint32_t>(size);
        h.User = static_cast<uintptr_t>(i);
    }
}

void QJWaveOutBufferQueue::Clear(int i) { std::memset(Data(i), 0, static_cast<size_t>(Size)); }

// The gain moves by 1/frames per frame and scales both channels of a frame alike. A fade-in
// therefore ends just under 1, at (frames-1)/frames, and a fade-out ends at 1/frames, not 0.
void QJWaveOutBufferQueue::Ramp(int i, float start, float direction)
{
    const int frames = Size / 4;
    const float step = static_cast<float>(1.0 / frames);
    int16_t* s = Data(i);
    float g = start;
    for (int f = 0; f < frames; ++f) {
        s[2 * f] = static_cast<int16_t>(static_cast<float>(s[2 * f]) * g);
        s[2 * f + 1] = static_cast<int16_t>(static_cast<float>(s[2 * f + 1]) * g);
        g += direction * step;
    }
}

void QJWaveOutBufferQueue::FadeIn(int i) { Ramp(i, 0.0f, 1.0f); }
void QJWaveOutBufferQueue::FadeOut(int i) { Ramp(i, 1.0f, -1.0f); }

// ---- QJWaveStream ----

QJWaveStream::QJWaveStream(TWaveSystem* system, TWaveDirection direction)
    : System(*system), Direction(direction)
{
    // Semaphores exist before SetBuffers so every slot has one whatever is later opened; the
    // stream starts with 4 buffers of 16384 bytes.
    TakeDeviceList();
    for (auto& s : Semaphores)
        s = std::make_unique<TSemaphore>(0, 32);
    SetBuffers(4, 16384);
}

// Refused devices are listed too, so RefusalText can say why they cannot be used; DeviceIds maps a
// list index back to the system's index.
void QJWaveStream::TakeDeviceList()
{
    const std::vector<TWaveDeviceInfo> all = System.Devices(Direction);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].TakesStereo16At44100 || !all[i].Refusal.empty()) {
            DeviceNames.push_back(all[i].Name);
            DeviceIds.push_back(static_cast<int>(i));
            DeviceInfos.push_back(all[i]);
        }
}

void QJWaveStream::RefreshDevices()
{
    const std::string current = DeviceName();
    DeviceNames.clear();
    DeviceIds.clear();
    DeviceInfos.clear();
    TakeDeviceList();
    // The selection follows the device's name; when that name is gone FindDevice gives -1 and the
    // first device is chosen.
    Device_ = std::max(FindDevice(current), 0);
}

void QJWaveStream::Check(int result)
{
    // Every result is kept, success too, before Raise throws the subclass's error.
    LastResult.store(result);
    if (result != wrOK)
        Raise(result, System.ErrorText(result));
}

void QJWaveStream::SetBuffers(int count, int size)
{
    // Clamped first, so a request that normalises to the current layout changes nothing.
    ClampStreamBuffers(count, size);
    if (count == BufferCount_ && size == BufferSize_)
        return;
    // A pending start counts as running, so it is taken up again with the new buffers; the queues
    // are rebuilt only between Stop and Start, while no thread uses them.
    const bool wasRunning = Running() || StartPending();
    if (wasRunning)
        Stop();
    for (QJWaveOutBufferQueue& q : Queues)
        q.SetBuffers(count, size);
    BufferCount_ = count;
    BufferSize_ = size;
    LatencyMs = StreamLatencyMs(size);
    if (wasRunning)
        Start();
}

void QJWaveStream::SetDevice(int index)
{
    // Out-of-range and unchanged indices are ignored without a restart.
    if (index < 0 || index >= DeviceCount() || index == Device_)
        return;
    Device_ = index;
    if (Running() || StartPending()) {
        Stop();
        Start();
    }
}

int QJWaveStream::FindDevice(const std::string& name) const
{
    const auto it = std::find(DeviceNames.begin(), DeviceNames.end(), name);
    return it == DeviceNames.end() ? -1 : static_cast<int>(it - DeviceNames.begin());
}

namespace {
const char* const RestartSentence = " The studio must be restarted to reach it again.";
} // namespace

std::string QJWaveStream::RefusalText(int index) const
{
    if (index < 0 || index >= DeviceCount())
        return {};
    const std::string quoted = "The sound device \"" + DeviceNames[static_cast<size_t>(index)] + "\"";
    // A stored refusal wins over the live state; an empty result means the device looks usable.
    if (!DeviceInfos[static_cast<size_t>(index)].Refusal.empty())
        return quoted + " cannot be used. " + DeviceInfos[static_cast<size_t>(index)].Refusal;
    if (System.DeviceState(Direction, DeviceIds[static_cast<size_t>(index)]) == wrDeviceGone)
        return quoted + " stopped working." + RestartSentence;
    return {};
}

std::string QJWaveStream::DeviceName() const
{
    // Empty when the list has shrunk below the selection.
    return Device_ < DeviceCount() ? DeviceNames[static_cast<size_t>(Device_)] : std::string();
}

std::string QJWaveStream::FailureText() const
{
    return "The sound device \"" + DeviceName() + "\" stopped working. Audio " +
           (Direction == TWaveDirection::Output ? "output" : "input") + " has been stopped." +
           (Failure_.load() == wrDeviceGone ? RestartSentence : "");
}

void QJWaveStream::NoteFailure(int failure)
{
    LastResult.store(failure);
    Failure_.store(failure);
}

// The first failure noted stays; later statuses are not asked for.
bool QJWaveStream::DevicesSayStopped()
{
    if (Failure_.load() != wrOK)
        return true;
    for (int n = 0; n < OpenCount; ++n)
        if (const int s = Devices[OpenSlot[n]]->Status(); s != wrOK) {
            NoteFailure(s == wrDeviceGone ? wrDeviceGone : wrDeviceFailed);
            return true;
        }
    return false;
}

// Slice is the wait clamped to 1–50 ms; LimitSlices counts slices in the silence limit. With a
// wait of 186 ms the slice is 50 ms, and 1000 ms gives 20 slices.
QJWaveStream::TDeviceWatch::TDeviceWatch(QJWaveStream& stream, std::chrono::milliseconds wait)
    : Slice(std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(50))), Stream(stream),
      LimitSlices(StreamSilenceLimit(stream.BufferCount_, stream.BufferSize_) / Slice)
{
}

bool QJWaveStream::TDeviceWatch::Stopped()
{
    // Each call is one idle slice; once any device says gone, that is kept over a plain failure.
    ++IdleSlices;
    Said = wrOK;
    bool ownWatch = true;
    for (int n = 0; n < Stream.OpenCount; ++n) {
        TWaveDevice& d = *Stream.Devices[Stream.OpenSlot[n]];
        if (const int s = d.Status(); s != wrOK && Said != wrDeviceGone)
            Said = s == wrDeviceGone ? wrDeviceGone : wrDeviceFailed;
        ownWatch = ownWatch && d.KeepsWatch();
    }
    FailedChecks = Said != wrOK ? FailedChecks + 1 : 0;
    // Two failing checks in a row end the stream, so one bad status read does not. Devices that do
    // not keep watch themselves are also given up after the silence limit.
    return FailedChecks >= 2 || (!ownWatch && IdleSlices >= LimitSlices);
}

// When only the silence limit ended the stream, no device named a cause and it counts as failed.
int QJWaveStream::TDeviceWatch::Failure() const { return Said != wrOK ? Said : wrDeviceFailed; }

void QJWaveStream::SetActive(bool active)
{
    if (active != Running())
        active ? Start() : Stop();
}

void QJWaveStream::ReleaseOnDone(void* semaphore, TWaveHeader*)
{
    // The layer's done callback: its context is the semaphore handed to Open, so each completion
    // adds one.
    static_cast<TSemaphore*>(semaphore)->Release(1);
}

void QJWaveStream::CancelPendingStart()
{
    if (Pending_.exchange(false))
        System.CancelOpen(Direction);
}

// Bit i of DeviceMask opens list entry Device_ + i into slot i, while semaphores go in open order.
// With mask 0b101 and Device_ 2, entries 2 and 4 open into slots 0 and 2 with semaphores 0 and 1.
bool QJWaveStream::OpenDevices(void (*opened)(TWaveDevice&))
{
    OpenCount = 0;
    Pending_.store(false);
    for (int i = 0; i < Slots; ++i) {
        if (!(DeviceMask & (1 << i)) || Device_ + i >= DeviceCount())
            continue;
        std::unique_ptr<TWaveDevice> d;
        const int r = System.Open(Direction, DeviceIds[static_cast<size_t>(Device_ + i)], &ReleaseOnDone,
                                  Semaphores[OpenCount].get(), d);
        // Devices already open are closed so the later attempt opens them all together.
        if (r == wrPending) {
            // Asked again later; the others open again with it then.
            CloseDevices();
            Pending_.store(true);
            return false;
        }
        if (r != wrOK) {
            // A failure the user can act on names the device.
            std::string text = RefusalText(Device_ + i);
            const std::string quoted = "The sound device \"" + DeviceNames[static_cast<size_t>(Device_ + i)] + "\"";
            if (text.empty() && r == wrDeviceGone)
                text = quoted + " stopped working." + RestartSentence;
            else if (text.empty() && r == wrDeviceFailed)
                text = quoted + " stopped working.";
            else if (text.empty() && r == wrNotResponding)
                text = quoted + " does not respond.";
            else if (text.empty() && r == wrBadDevice)
                text = quoted + " is no longer there.";
            // Raise skips Check, so the result is stored here; codes without a named text fall
            // through to Check and the system's own text.
            if (!text.empty()) {
                LastResult.store(r);
                Raise(r, text);
            }
        }
        Check(r);
        Devices[i] = std::move(d);
        OpenSlot[OpenCount++] = i;
        if (opened)
            opened(*Devices[i]);
    }
    // A mask that matched no listed device fails as a bad device.
    if (OpenCount == 0)
        Check(wrBadDevice);
    return true;
}

void QJWaveStream::PrepareBuffers()
{
    for (int b = 0; b < BufferCount_; ++b)
        for (int n = 0; n < OpenCount; ++n)
            Check(Devices[OpenSlot[n]]->Prepare(Queues[OpenSlot[n]].Header(b)));
}

void QJWaveStream::StartDevices()
{
    for (int n = 0; n < OpenCount; ++n)
        Check(Devices[OpenSlot[n]]->Start());
}

int QJWaveStream::CloseDevices(int* resetFailure)
{
    int failure = wrOK;
    for (int i = 0; i < Slots; ++i) {
        if (!Devices[i])
            continue;
        // Whatever a timed-out drain left with the device comes back first, so the close holds.
        const int reset = Devices[i]->Reset();
        if (resetFailure && reset != wrOK && *resetFailure == wrOK)
            *resetFailure = reset;
        for (int b = 0; b < BufferCount_; ++b)
            Devices[i]->Unprepare(Queues[i].Header(b));
        const int r = Devices[i]->Close();
        if (r != wrOK && failure == wrOK)
            failure = r;
        Devices[i].reset();
    }
    OpenCount = 0;
    return failure;
}

std::span<TSemaphore* const> QJWaveStream::OpenSemaphores(std::array<TSemaphore*, Slots>& storage) const
{
    // Ordered as in OpenDevices, so entry n is the semaphore the device opened n-th releases.
    for (int n = 0; n < OpenCount; ++n)
        storage[static_cast<size_t>(n)] = Semaphores[n].get();
    return {storage.data(), static_cast<size_t>(OpenCount)};
}

void QJWaveStream::DrainSemaphores()
{
    // Completions left over from a previous run would otherwise look like returned buffers.
    for (auto& s : Semaphores)
        s->Drain();
}
