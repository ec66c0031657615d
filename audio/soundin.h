// SKSoundIn: the engine's fixed input stage, a processor with no inlets and two outlets (left, right).
// With UseADC set, the engine's fill routine has it copy one block of the current input-device buffer
// to its outlets before the graph runs (ReadLiveInput). Otherwise its own Process plays a 16-bit PCM
// wave file, mono or stereo, through a double buffer of two halves of 44100 samples, with seeking,
// automatic rewind, looping and a silence between loops. Either way it keeps the engine's input peak
// levels (SKInputMeters); while a file plays it also writes them into the input history.
//
// Threads: ReadLiveInput and Process run on the audio thread (under the engine lock); Reset, which
// opens the input file, runs on the GUI thread. Everything about the open file (its descriptor, its
// header, the read position, the pending loop silence, the two halves) is touched only under
// SKSoundIn::Lock. The GUI thread holds it while it replaces the file; the audio thread takes it with
// try_lock for each block it plays, so the audio thread never waits for the GUI: a block that finds
// the file being replaced plays silence (the replacement stops playback anyway). Properties cross
// without a lock by their changed bits; the stage's own position updates are stored without the bit,
// so only the user's settings of Location seek.
#pragma once

#include "audio/wavefile.h"
#include "patch/processor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// The engine's input levels: decaying peaks (0 to about 1) and, for the meters, one slot per block of
// a 300-block history that the engine indexes with HistoryIndex. The stage writes them on the audio
// thread; the engine's meter read-out reads them on the user-interface thread without a lock, so the
// levels are atomics. HistoryIndex is the audio thread's own.
struct SKInputMeters
{
    static constexpr int HistoryLength = 300;
    std::atomic<float> PeakL{0.0f};
    std::atomic<float> PeakR{0.0f};
    std::array<std::atomic<float>, HistoryLength> HistoryL{};
    std::array<std::atomic<float>, HistoryLength> HistoryR{};
    int HistoryIndex = 0; // the slot of the block being computed, 0 .. 299
};

// Why the stage refused its input file (FileIsGood false with a name given).
enum class TInputRefusal {
    None,
    Unreadable, // it cannot be opened for reading
    NotPcm16,   // it is not a 16-bit PCM wave file
    Channels,   // it has other than one or two channels
    NotWave,    // it is not a wave file (a folder, a device, other contents), or a damaged one
    Extensible, // 16-bit PCM of one or two channels, with a WAVE_FORMAT_EXTENSIBLE header
};

class SKSoundIn : public KVSignalProcessor
{
public:
    static constexpr int HalfSamples = 44100; // one half of the playback buffer

    // meters: the engine's input levels, which the stage keeps; null gives the stage its own.
    explicit SKSoundIn(KVDynSigContext* context, SKInputMeters* meters = nullptr);
    ~SKSoundIn() override;

    // Reopens InputFile (changed or not), which stops playback. A file refused leaves no duration: the
    // document then keeps no length of a file it does not play.
    void Reset() override;
    // Why the last Reset refused the file (None when it took it or no name was given), and, for
    // Channels, how many the file has. GUI thread.
    TInputRefusal Refusal() const { return Refused; }
    int RefusedChannels() const { return RefusedChannelCount; }
    // One block of file playback; does nothing with UseADC set.
    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // One block of live input from the input device's current buffer (interleaved 16-bit stereo,
    // bufferSamples samples, null when the input stream has none), starting at sample `position`.
    // Does nothing in file mode. Samples past the buffer's end read as silence.
    void ReadLiveInput(const int16_t* buffer, int bufferSamples, int position);

    // Active and Location run the playback: a preset recall leaves both as they are.
    KVBoolProperty UseADC{true};
    KVCStringProperty InputFile{""};
    KVBoolProperty FileIsGood{false};
    Unrecalled<KVBoolProperty> Active{false};     // file playback is running
    KVBoolProperty Loop{false};
    KVDoubleProperty LoopDelay{0.0};              // silence between loops, in milliseconds
    KVBoolProperty AutoRewind{false};
    Unrecalled<KVDoubleProperty> Location{0.0};   // playback position in milliseconds; setting it seeks
    KVDoubleProperty Duration{0.0};               // length of the file in milliseconds

    KVSignal OutL;
    KVSignal OutR;

private:
    void OpenInputFile();
    void Restart();
    void FillBuffer(int half);
    // Reads whole frames at FramePosition into dst; what the file does not give is zeros.
    void ReadFrames(int16_t* dst, uint32_t frames);
    void Silence();
    void UpdatePeaks(int peakL, int peakR);

    // Audio thread and, under Lock, the file's opener.
    std::array<int16_t, 2 * HalfSamples> Buffer{};
    int Half = 0;          // the half being played
    int SampleIndex = 0;   // next sample to play within that half
    int EndHalf = -1;      // the half in which a non-looping file's data ends, or -1
    int EndIndex = 0;      // the sample of EndHalf after the last one read from the file
    bool WasActive = false;

    std::mutex Lock;
    int FileHandle = -1;
    WaveFileInfo Info;
    uint32_t FramePosition = 0;  // frame at which the next read starts
    uint32_t PendingSilence = 0; // samples of loop silence still to go into the buffer

    SKInputMeters OwnMeters;
    SKInputMeters* Meters;
    TInputRefusal Refused = TInputRefusal::None; // GUI thread
    int RefusedChannelCount = 0;
};
