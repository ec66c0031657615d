#include "audio/engine.h"

#include "audio/devicesamples.h"
#include "patch/contraption.h"
#include "patch/cpu.h"
#include "patch/maker.h"
#include "platform/settings/settings.h"

#include <algorithm>
#include <cmath>
#include <string>

TAudioEngineModule* AudioEngineModule = nullptr;

namespace {

// Beside "DeviceID" in each stream's key: the device's name, which finds it wherever the list puts it.
constexpr const char* DeviceNameValue = "DeviceName";

constexpr float OutputPeakDecay = 0.5952381f;
constexpr float OutputPeakFullScale = 32765.0f;

// The clock position rounded up to a whole tick, in the range of the history's entries.
inline uint32_t WholeTickAtOrAfter(double position)
{
    if (!(position > 0.0)) // also NaN
        return 0;
    if (position >= 4294967295.0)
        return 4294967295u;
    const double t = std::trunc(position);
    return static_cast<uint32_t>(t) + (t != position ? 1u : 0u);
}

} // namespace

TAudioEngineModule::TAudioEngineModule(TSettingsStore& settings, TWaveSystem* waves, TTextClipboard& clipboard)
    : OutStream(waves), InStream(waves), Factory(TContraptionFactory::Instance()), Settings(settings), Waves(*waves),
      ClipboardRef(clipboard)
{
    SoundIn = std::make_unique<SKSoundIn>(&Context, &InputMeters);
    SoundOut = std::make_unique<SKSoundOut>(&Context, this, SoundIn.get());
    OutStream.OnFillBuffer = [this](void* sender, int16_t* buffer, int frames) {
        OutStreamFillBuffer(sender, buffer, frames);
    };
    AudioEngineModule = this;
}

TAudioEngineModule::~TAudioEngineModule()
{
    AudioEngineModuleDestroy();
    // Stopped again for the case where writing the settings was skipped; no-ops when stopped.
    try {
        OutStream.Stop();
    } catch (const EWaveOutError&) {
    }
    try {
        InStream.Stop();
    } catch (const EWaveInError&) {
    }
    SoundOut.reset();
    SoundIn.reset();
    if (AudioEngineModule == this)
        AudioEngineModule = nullptr;
}

int TAudioEngineModule::WholeBlockBufferSize(int bytes)
{
    bytes = std::clamp(bytes, 2048, MaxStoredBufferSize);
    return bytes / 1024 * 1024;
}

// ---- settings ----

void TAudioEngineModule::ReadStreamSettings(const char* subkey, bool input)
{
    TSettings reg(Settings);
    if (!reg.OpenKey(std::string(SettingsRootKey) + "/" + subkey, false))
        return;
    // Device lists move (a server started or stopped, an interface plugged in): the name decides, the
    // index only when no device has that name. Settings written before names were kept have none.
    QJWaveStream& stream = input ? static_cast<QJWaveStream&>(InStream) : OutStream;
    const int index = reg.ReadInteger("DeviceID");
    const std::string name = reg.ValueExists(DeviceNameValue) ? reg.ReadString(DeviceNameValue) : std::string();
    const int named = name.empty() ? -1 : stream.FindDevice(name);
    stream.SetDevice(named >= 0 ? named : index);
    (input ? MissingInDevice : MissingOutDevice) = named >= 0 ? std::string() : name;
    (input ? MissingInIndex : MissingOutIndex) = index;
    int size = reg.ReadInteger("BufferSize");
    if (input && size < OutStream.BufferSize())
        size = OutStream.BufferSize();
    int count = reg.ReadInteger("BufferCount");
    if (count < 2 || count > 8)
        count = 4;
    // An edited store may hold sizes that are not whole blocks; the fill routine relies on them.
    size = WholeBlockBufferSize(size);
    input ? InStream.SetBuffers(count, size) : OutStream.SetBuffers(count, size);
}

void TAudioEngineModule::AudioEngineModuleCreate()
{
    // The input buffers must hold a whole number of output blocks, whatever the store held or lacked.
    auto keepInputAtLeastOutput = [this] {
        if (InStream.BufferSize() < OutStream.BufferSize())
            InStream.SetBuffers(InStream.BufferCount(), OutStream.BufferSize());
    };
    try {
        ReadStreamSettings("OutStream", false);
        ReadStreamSettings("InStream", true);
    } catch (const ESettingsError&) {
        keepInputAtLeastOutput();
        throw;
    }
    keepInputAtLeastOutput();
}

void TAudioEngineModule::WriteStreamSettings(const char* subkey, const QJWaveStream& stream,
                                             const std::string& missing, int missingIndex)
{
    TSettings reg(Settings);
    if (!reg.OpenKey(std::string(SettingsRootKey) + "/" + subkey, true))
        return;
    try {
        // A stand-in for the stored device, which was missing at start-up, is not the user's choice:
        // the stored device stays, so that the next start finds it when it is back.
        const int device = stream.Device();
        reg.WriteInteger("DeviceID", missing.empty() ? device : missingIndex);
        reg.WriteInteger("BufferSize", stream.BufferSize());
        reg.WriteInteger("BufferCount", stream.BufferCount());
        if (!missing.empty())
            reg.WriteString(DeviceNameValue, missing);
        else if (device < stream.DeviceCount())
            reg.WriteString(DeviceNameValue, stream.DeviceNames[static_cast<size_t>(device)]);
    } catch (const ESettingsError&) {
        // A store that refuses is skipped, as a key that cannot be opened.
    }
}

void TAudioEngineModule::WriteDeviceSettings()
{
    WriteStreamSettings("OutStream", OutStream, MissingOutDevice, MissingOutIndex);
    WriteStreamSettings("InStream", InStream, MissingInDevice, MissingInIndex);
    Settings.Flush();
    DeviceSettingsWritten = true;
}

void TAudioEngineModule::AudioEngineModuleDestroy()
{
    if (Destroyed)
        return;
    Destroyed = true;
    try {
        OutStream.Stop();
    } catch (const EWaveOutError&) {
        // The settings are written all the same.
    }
    try {
        InStream.Stop();
    } catch (const EWaveInError&) {
    }
    // Written already on the way down (the main window writes every setting before it takes the patch
    // apart): nothing has changed since.
    if (!DeviceSettingsWritten)
        WriteDeviceSettings();
}

// ---- the fill routine ----

int TAudioEngineModule::OutStreamFillBuffer(void*, int16_t* buffer, int frames)
{
    // The export calls this on the user-interface thread between its progress steps, after Qt's
    // drawing: its blocks start from a clean vector state, as the audio thread's do.
    KVCleanVectorState();
    const unsigned blocks = frames > 0 ? static_cast<unsigned>(frames) / KVBlockSize : 0;
    // Beyond the history the meters would show a block not yet heard as the one playing.
    const double lag = blocks * ((OutStream.BufferCount() - 2) + 0.5);
    LatencyBlocks.store(static_cast<int>(std::clamp(lag, 0.0, static_cast<double>(HistoryLength - 1))),
                        std::memory_order_relaxed);
    if (!LateFlag.load(std::memory_order_relaxed))
        LateFlag.store(OutStream.TakeUnderrun(), std::memory_order_relaxed);
    const int inputSamples = InStream.BufferSize() / 2;
    int history = HistoryIndex.load(std::memory_order_relaxed);
    for (unsigned b = 0; b < blocks; ++b) {
        // A stop waits for a fill that overran its buffer: what is left of it is silence.
        if (OutStream.FillCutShort()) {
            std::fill(buffer, buffer + 2 * KVBlockSize * (blocks - b), int16_t(0));
            return static_cast<int>(b);
        }
        if (InputPosition >= inputSamples) {
            InStream.GetInputBuffer(InputBuffer);
            InputPosition = 0;
        }
        if (SoundInPresent.load(std::memory_order_relaxed)) {
            // The buffer is ours to read only while the input buffer lock is held.
            const int16_t* live = InStream.LockInputBuffers() ? InputBuffer : nullptr;
            SoundIn->ReadLiveInput(live, inputSamples, InputPosition);
            InStream.UnlockInputBuffers();
        }
        InputPosition += 2 * static_cast<int>(KVBlockSize);
        InputMeters.HistoryIndex = history;
        Context.ProcessBlock();

        const KVSignal* left = &KVDynSigPipe::SilentInput;
        const KVSignal* right = &KVDynSigPipe::SilentInput;
        SoundOut->GetOutputSignals(left, right);
        const TDevicePeaks peaks = ToDeviceSamples(left->Samples, right->Samples, buffer);
        const int peakL = peaks.Left, peakR = peaks.Right;
        OutputPeakL *= OutputPeakDecay;
        if (static_cast<float>(peakL) / OutputPeakFullScale > OutputPeakL)
            OutputPeakL = static_cast<float>(peakL) / OutputPeakFullScale;
        OutputPeakR *= OutputPeakDecay;
        if (static_cast<float>(peakR) / OutputPeakFullScale > OutputPeakR)
            OutputPeakR = static_cast<float>(peakR) / OutputPeakFullScale;
        const size_t slot = static_cast<size_t>(history);
        OutputPeakHistoryL[slot].store(OutputPeakL, std::memory_order_relaxed);
        OutputPeakHistoryR[slot].store(OutputPeakR, std::memory_order_relaxed);
        TickHistory[slot].store(WholeTickAtOrAfter(Context.ClockPosition.load()), std::memory_order_relaxed);
        history = history + 1 == HistoryLength ? 0 : history + 1;
        // Published after its slot: the read-out that sees the index sees the block.
        HistoryIndex.store(history, std::memory_order_release);
        buffer += 2 * KVBlockSize;
    }
    return static_cast<int>(blocks);
}

void TAudioEngineModule::GetMeterValues(float& inputL, float& inputR, float& outputL, float& outputR,
                                        uint32_t& tick)
{
    // Without the engine lock (see the top of engine.h): both indexes stay in the history whatever
    // block the routine is at, and a slot it writes meanwhile is at worst one block newer.
    int i = HistoryIndex.load(std::memory_order_acquire) - LatencyBlocks.load(std::memory_order_relaxed);
    while (i < 0)
        i += HistoryLength;
    const size_t slot = static_cast<size_t>(i % HistoryLength);
    constexpr auto relaxed = std::memory_order_relaxed;
    if (IsInputFilePlaying()) {
        inputL = InputMeters.HistoryL[slot].load(relaxed);
        inputR = InputMeters.HistoryR[slot].load(relaxed);
    } else if (InStream.Running()) {
        inputL = InputMeters.PeakL.load(relaxed);
        inputR = InputMeters.PeakR.load(relaxed);
    } else {
        inputL = 0.0f;
        inputR = 0.0f;
    }
    outputL = OutputPeakHistoryL[slot].load(relaxed);
    outputR = OutputPeakHistoryR[slot].load(relaxed);
    tick = TickHistory[slot].load(relaxed);
}

// ---- control ----

void TAudioEngineModule::Connect(TSkellingContraption* source, int outlet, TSkellingContraption* dest, int inlet)
{
    if (!source || !dest)
        return;
    OutStream.Lock();
    Context.Connect(source->Processor, outlet, dest->Processor, inlet, true);
    OutStream.Unlock();
}

void TAudioEngineModule::Disconnect(TSkellingContraption* source, int outlet, TSkellingContraption* dest, int inlet)
{
    if (!source || !dest)
        return;
    OutStream.Lock();
    Context.Disconnect(source->Processor, outlet, dest->Processor, inlet);
    OutStream.Unlock();
}

void TAudioEngineModule::ClearOutputMeters()
{
    OutputPeakL = 0.0f;
    OutputPeakR = 0.0f;
    for (size_t i = 0; i < HistoryLength; ++i) {
        OutputPeakHistoryL[i].store(0.0f);
        OutputPeakHistoryR[i].store(0.0f);
        TickHistory[i].store(0);
    }
}

void TAudioEngineModule::ClearInputMeters()
{
    InputMeters.PeakL.store(0.0f);
    InputMeters.PeakR.store(0.0f);
    for (size_t i = 0; i < SKInputMeters::HistoryLength; ++i) {
        InputMeters.HistoryL[i].store(0.0f);
        InputMeters.HistoryR[i].store(0.0f);
    }
}

void TAudioEngineModule::StartOutput()
{
    // A list that came since is taken first: the start goes to the stored device when it is back.
    std::vector<std::string> failures;
    TakeLateDeviceList(failures);
    if (!failures.empty())
        throw EWaveOutError(wrDeviceFailed, failures.front());
    // Under the engine lock: when output already runs, the fill routine is writing these right now.
    const bool held = OutStream.Locked();
    if (!held)
        OutStream.Lock();
    HistoryIndex = 0;
    LatencyBlocks = 0;
    ClearOutputMeters();
    ClearInputMeters();
    LateFlag.store(false);
    if (!held)
        OutStream.Unlock();
    OutStream.Start();
}

void TAudioEngineModule::StopOutput() { StopOutput(std::chrono::milliseconds::max()); }

void TAudioEngineModule::StopOutput(std::chrono::milliseconds patience)
{
    OutStream.Stop(patience);
    ClearOutputMeters();
    ClearInputMeters();
}

void TAudioEngineModule::StartInput()
{
    std::vector<std::string> failures;
    TakeLateDeviceList(failures);
    if (!failures.empty())
        throw EWaveInError(wrDeviceFailed, failures.front());
    StartInputLocked();
}

void TAudioEngineModule::StartInputLocked()
{
    OutStream.Lock();
    ClearInputMeters();
    InputPosition = InStream.BufferSize() / 2;
    try {
        InStream.Start();
    } catch (...) {
        // A failed start must not leave the engine lock held: output would stall behind it.
        OutStream.Unlock();
        throw;
    }
    OutStream.Unlock();
}

void TAudioEngineModule::StopInput()
{
    InStream.Stop();
    // The fill routine may be writing the peaks right now; a lock the caller already holds is kept.
    const bool held = OutStream.Locked();
    if (!held)
        OutStream.Lock();
    InputMeters.PeakL = 0.0f;
    InputMeters.PeakR = 0.0f;
    if (!held)
        OutStream.Unlock();
}

std::vector<std::string> TAudioEngineModule::StopFailedStreams()
{
    bool out = OutStream.Running() && OutStream.Failure() != wrOK;
    bool in = InStream.Running() && InStream.Failure() != wrOK;
    // One server that runs both devices stops both at once: the other stream, whose thread may not have
    // noticed yet, is asked now, so that the user hears of the loss once.
    if (out && !in && InStream.Running())
        in = InStream.DevicesSayStopped();
    if (in && !out && OutStream.Running())
        out = OutStream.DevicesSayStopped();
    std::vector<std::string> failures;
    if (out && in) {
        const std::string outName = OutStream.DeviceName(), inName = InStream.DeviceName();
        const bool gone = OutStream.Failure() == wrDeviceGone || InStream.Failure() == wrDeviceGone;
        failures.push_back((outName == inName ? "The sound device \"" + outName + "\""
                                              : "The sound devices \"" + outName + "\" and \"" + inName + "\"") +
                           " stopped working. Audio output and input have been stopped." +
                           (gone ? (outName == inName ? " The studio must be restarted to reach it again."
                                                      : " The studio must be restarted to reach them again.")
                                 : ""));
    } else if (out) {
        failures.push_back(OutStream.FailureText());
    } else if (in) {
        failures.push_back(InStream.FailureText());
    }
    if (out) {
        try {
            StopOutput();
        } catch (const EWaveOutError&) {
            // The stream is stopped all the same; the failure is what the user needs to know.
        }
        // As when its module goes: the buffered tail reaches the file and the header is written.
        EndTake();
    }
    if (in) {
        try {
            StopInput();
        } catch (const EWaveInError&) {
        }
    }
    return failures;
}

void TAudioEngineModule::TakeLateDeviceList(std::vector<std::string>& failures)
{
    if (DeviceListsHeld || !Waves.TakeNewList())
        return;
    OutStream.RefreshDevices();
    InStream.RefreshDevices();
    const auto takeUp = [&](bool input) {
        QJWaveStream& stream = input ? static_cast<QJWaveStream&>(InStream) : OutStream;
        std::string& missing = input ? MissingInDevice : MissingOutDevice;
        const int found = missing.empty() ? -1 : stream.FindDevice(missing);
        if (found < 0)
            return; // still missing: the stand-in stays
        missing.clear();
        try {
            if (!input) {
                // Off the stand-in at once: no fade or drain to wait for.
                const bool ran = OutStream.Running() || OutStream.StartPending();
                if (ran)
                    OutStream.Stop(std::chrono::milliseconds(0));
                OutStream.SetDevice(found);
                if (ran)
                    OutStream.Start();
                return;
            }
            // The input restarts under the engine lock, as every start of it does.
            const bool ran = InStream.Running() || InStream.StartPending();
            if (ran)
                StopInput();
            InStream.SetDevice(found);
            if (ran)
                StartInputLocked();
        } catch (const EWaveStreamError& e) {
            failures.push_back(e.what());
        }
    };
    takeUp(false);
    takeUp(true);
}

std::vector<std::string> TAudioEngineModule::FollowDevices()
{
    std::vector<std::string> failures;
    TakeLateDeviceList(failures);
    if (OutStream.StartPending()) {
        try {
            OutStream.Start();
        } catch (const EWaveOutError& e) {
            failures.push_back(e.what());
        }
    }
    if (InStream.StartPending()) {
        try {
            StartInputLocked();
        } catch (const EWaveInError& e) {
            failures.push_back(e.what());
        }
    }
    return failures;
}

void TAudioEngineModule::EndTake()
{
    const bool held = OutStream.Locked();
    if (!held)
        OutStream.Lock();
    SoundOut->EndTake();
    if (!held)
        OutStream.Unlock();
}

void TAudioEngineModule::SetUseInputFile(bool useFile)
{
    SoundIn->UseADC.Set(!useFile);
    if (SoundInForm)
        SoundInForm->UpdateControls();
}
