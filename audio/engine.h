// TAudioEngineModule: the audio engine. It owns the two wave streams, the one signal graph with its
// clock, and the fixed output and input stages, and it is the only way the rest of the program starts
// and stops audio, reaches the graph and changes connections. Its fill routine runs the graph for
// every output buffer; the meters read a 300-block history delayed by the output latency. The device
// settings of both streams live in the settings store under "OutStream" and "InStream".
//
// Threads: everything but the fill routine runs on the user-interface thread. The fill routine runs
// on the output stream's thread while that thread holds the stream's critical section, the engine
// lock, which the user-interface thread takes (LockEngine, or OutStream.Lock) around every change of
// the graph; so the routine never sees a half-made change. The lock is not counted and a stop may
// release it, so no scoped guard wraps code that can stop a stream. Inside the routine the input
// stream's locks nest inside the engine lock. The fill routine also runs without the lock where no
// other thread can run it: the output stream's prefill at start, and the export while both streams
// are stopped. SoundOutPresent, SoundInPresent and LateFlag are atomics because the routine reads
// them while the user-interface thread may write them.
// The meter read-out takes no lock: a fill of a patch heavier than real time holds the engine lock
// for longer than a buffer lasts, and the window's meter timer would wait for it again and again. The
// routine publishes every history slot, the input peaks, LatencyBlocks and then HistoryIndex as
// atomics, so GetMeterValues reads figures at most a block stale, never a torn value or a slot
// outside the history.
#pragma once

#include "audio/soundin.h"
#include "audio/soundout.h"
#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "patch/host.h"
#include "patch/siggraph.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TContraptionFactory;
class TSettingsStore;
class TSkellingContraption;

class TAudioEngineModule : public TEngineHost
{
public:
    static constexpr int HistoryLength = 300;
    // Largest buffer taken from the settings store: 16 buffers of it are made per stream.
    static constexpr int MaxStoredBufferSize = 1 << 20;

    // settings: where the device settings are read and written; waves: the devices (never null);
    // clipboard: the presets' clipboard. The owner chooses the store, the devices and the clipboard
    // (the desktop's and DefaultWaveSystem() in the program, fakes in tests), so the engine links no
    // Qt and no sound library of its own. All three must outlive the engine. Sets the global
    // AudioEngineModule.
    TAudioEngineModule(TSettingsStore& settings, TWaveSystem* waves, TTextClipboard& clipboard);
    ~TAudioEngineModule() override;
    TAudioEngineModule(const TAudioEngineModule&) = delete;
    TAudioEngineModule& operator=(const TAudioEngineModule&) = delete;

    // Reads the device settings, once the engine is made. A key that lacks one of its values raises
    // ESettingsError for the application to show; what was read before it stays, and the input
    // buffers are never left smaller than the output buffers.
    void AudioEngineModuleCreate();
    // Stops both streams and writes the device settings, unless WriteDeviceSettings did; the
    // destructor calls it when nobody did.
    void AudioEngineModuleDestroy();
    // Writes the device settings of both streams now and flushes the store: the devices in use, or the
    // stored ones that were missing at start-up while no other was chosen.
    void WriteDeviceSettings();

    // TEngineHost
    void SetPatchChanged(bool changed) override { PatchChangedFlag = changed; }
    bool PatchChanged() const override { return PatchChangedFlag; }
    void LockEngine() override { OutStream.Lock(); }
    void UnlockEngine() override { OutStream.Unlock(); }
    KVDynSigContext* SignalContext() override { return &Context; }
    TTextClipboard& Clipboard() override { return ClipboardRef; }

    // Fills frames / 256 whole blocks of interleaved stereo (the frames after them are left as they
    // were) and returns how many.
    int OutStreamFillBuffer(void* sender, int16_t* buffer, int frames);
    // The levels and the clock position (whole ticks) of the block being heard.
    void GetMeterValues(float& inputL, float& inputR, float& outputL, float& outputR, uint32_t& tick);
    // Whether the output stream reported an underrun since the last call; clears the flag.
    bool TakeLateFlag() { return LateFlag.exchange(false); }

    KVDynSigContext* GetSignalContext() { return &Context; }
    bool HasSoundOut() const { return SoundOutPresent.load(); }
    bool HasSoundIn() const { return SoundInPresent.load(); }
    bool HasLiveSoundIn() const { return SoundInPresent.load() && SoundIn->UseADC.Get(); }
    bool IsSoundInFileMode() const { return !SoundIn->UseADC.Get(); }
    // File playback runs and the stage is in the processing order (its outlets lead somewhere).
    bool IsInputFilePlaying() const { return SoundIn->Active.Get() && Context.InOrder(SoundIn.get()); }
    bool IsOutputRunning() const { return OutStream.Running(); }
    bool IsInputRunning() const { return InStream.Running(); }
    // A start waits for its device's sound server to answer (FollowDevices carries it on).
    bool IsOutputStarting() const { return OutStream.StartPending(); }
    bool IsInputStarting() const { return InStream.StartPending(); }
    // The real devices' list did not come at start-up (their sound server did not answer in time): the
    // streams offer the silent device alone, and a stored device not among them may still come.
    bool DeviceListPending() const { return Waves.ListPending(); }
    // Something waits for a sound server: a start, or the list.
    bool DevicesPending() const { return IsOutputStarting() || IsInputStarting() || DeviceListPending(); }
    // Carries on what waits for a sound server, for a timer of the user-interface thread: takes a list
    // that came late (a stored device missing until then is taken up again, a running stream moved
    // onto it), and tries a waiting start again, which then runs or fails. Returns the texts of what
    // failed, for the user; none while the servers are still awaited. Never waits for a server.
    std::vector<std::string> FollowDevices();
    // While the user looks at the device lists (the settings dialog), a list that comes late waits.
    bool DeviceListsHeld = false;

    // Cords between two contraptions' processors, under the engine lock; the graph's answer is not
    // passed on (the main window refuses a second cord into an inlet before it asks).
    void Connect(TSkellingContraption* source, int outlet, TSkellingContraption* dest, int inlet);
    void Disconnect(TSkellingContraption* source, int outlet, TSkellingContraption* dest, int inlet);

    // Start and stop raise the streams' exceptions to the caller.
    void StartOutput();
    void StopOutput();
    // With a bound on how long the fade and the drain may take (QJWaveOutStream::Stop).
    void StopOutput(std::chrono::milliseconds patience);
    void StartInput();
    void StopInput();
    // A running stream whose device stopped working is stopped here, as the user would stop it; for
    // output a take in progress ends too, its header written. A device that failed with the one of the
    // other direction (one sound server runs both) stops that one too. Returns the text for the user,
    // naming the devices, one for both directions when both stopped; none while the devices work.
    // Cheap enough for a timer, and it never waits for a sound server.
    std::vector<std::string> StopFailedStreams();
    // Ends a take of the sound-out stage in progress (the buffered tail written, the header patched),
    // under the engine lock unless the caller holds it.
    void EndTake();
    // The sound-in stage plays its file (true) or the input device (false); an open SoundIn editor
    // reloads its controls.
    void SetUseInputFile(bool useFile);

    // Rounds a buffer size read from the settings store to whole blocks of 256 stereo frames:
    // multiples of 1024 bytes, 2048 .. MaxStoredBufferSize.
    static int WholeBlockBufferSize(int bytes);

    // Components first: they are destroyed last, after the stages and the graph.
    QJWaveOutStream OutStream;
    QJWaveInStream InStream;

    TContraptionFactory* Factory;
    std::atomic<bool> SoundOutPresent{false}; // a SoundOut contraption exists
    TEditorForm* SoundInForm = nullptr;       // the open SoundIn editor, or null
    std::atomic<bool> SoundInPresent{false};  // a SoundIn contraption exists

    // The device the settings store named, by its name, when it was not among the stream's devices at
    // start-up (the stream then took the stored index, or stayed on its first device); empty when it
    // was found, or when no name was stored. The settings dialog says so, and the stored name and index
    // are written back as they were, until the user chooses a device there.
    std::string MissingOutDevice;
    std::string MissingInDevice;
    int MissingOutIndex = 0;
    int MissingInIndex = 0;

    // Per-buffer state of the fill routine; the input levels live in InputMeters, which the
    // sound-in stage writes (its HistoryIndex follows HistoryIndex block by block). What the meters
    // read is atomic (see above); the decaying output peaks are the routine's own.
    int InputPosition = 0;                // next 16-bit sample of the current input buffer
    std::atomic<int> HistoryIndex{0};     // the history slot of the block being computed
    std::atomic<int> LatencyBlocks{0};    // how far the sound heard lags the block computed, 0 .. 299
    SKInputMeters InputMeters;
    float OutputPeakL = 0.0f;
    float OutputPeakR = 0.0f;
    std::array<std::atomic<float>, HistoryLength> OutputPeakHistoryL{};
    std::array<std::atomic<float>, HistoryLength> OutputPeakHistoryR{};
    std::array<std::atomic<uint32_t>, HistoryLength> TickHistory{};
    std::atomic<bool> LateFlag{false};

private:
    void ClearOutputMeters();
    void ClearInputMeters();
    // A list that came late: the streams take it, and a stored device found in it is the stream's
    // again. Failures of the restarts that follow go into `failures`.
    void TakeLateDeviceList(std::vector<std::string>& failures);
    void StartInputLocked();
    void ReadStreamSettings(const char* subkey, bool input);
    void WriteStreamSettings(const char* subkey, const QJWaveStream& stream, const std::string& missing,
                             int missingIndex);

    KVDynSigContext Context;

public:
    // The stages, on the graph; the sound-in stage first, because the sound-out stage follows its
    // file playback.
    std::unique_ptr<SKSoundIn> SoundIn;
    std::unique_ptr<SKSoundOut> SoundOut;

private:
    TSettingsStore& Settings;
    TWaveSystem& Waves;
    TTextClipboard& ClipboardRef;
    bool PatchChangedFlag = false;
    bool Destroyed = false;
    bool DeviceSettingsWritten = false;
    int16_t* InputBuffer = nullptr; // the input buffer made current by the last fetch
};

// The engine of the running program, or null.
extern TAudioEngineModule* AudioEngineModule;
