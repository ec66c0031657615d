// SKSoundOut: the engine's fixed output stage, a processor with two inlets (left, right) and no
// outlets. What reaches its inlets is what the device plays (GetOutputSignals). It can record its
// inlets into a 16-bit stereo 44100 Hz wave file and play that file back in place of its inlets, with
// a small transport: "Action" 0 stop, 1 play, 2 record; recording appends or overwrites ("FileMode")
// and is punched in and out by hand, by the sound-in stage's file playback, or after a set duration
// ("PunchMode", "RecordDuration" in milliseconds).
//
// Threads: Process and GetOutputSignals run on the audio thread under the engine lock. OpenOutputFile
// (through Reset) runs on the GUI thread and takes the engine lock itself, so the audio thread never
// uses a file that is being replaced. The editor sets Action under the engine lock and the other
// settings without it; each is a single atomic value, read at the next block by its changed bit. The
// sound-in stage's Active is read without a lock. TransportState, FilePosition and FileLength are
// written by the stage and read by the editor.
//
// Takes are kept whole: every buffer written to the file is followed by a patch of the header's
// sizes, every way a recording ends (stop, punch-out, a new command, replacing the file, destroying
// the stage) writes what is still buffered, and a write the disk refuses stops the recording with a
// header that counts what reached the file.
#pragma once

#include "audio/wavefile.h"
#include "patch/host.h"
#include "patch/processor.h"

#include <array>
#include <cstdint>
#include <memory>

class SKSoundIn;
class SKSoundOut;

// The transport command. Its text form is stored with documents and presets, but what is read back
// from text (a document load) is a stop, and a preset recall leaves the command as it is: neither a
// saved file nor a preset ever starts, stops or replays a take, or erases one by overwriting.
class SKTransportCommandProperty : public Unrecalled<KVIntProperty>
{
public:
    using Unrecalled<KVIntProperty>::Unrecalled;
    std::istream& Read(std::istream& is) override;
};

// The file name. While a take or a playback runs, or a command to start one waits for the next
// block, the file belongs to the transport: a preset recall then leaves the name as it is, so the
// take never goes on into a file that neither the editor nor a saved document names. Idle, a recall
// takes the preset's name as any setting.
class SKOutputFileProperty : public KVCStringProperty
{
public:
    SKOutputFileProperty(const SKSoundOut& stage, const char* value) : KVCStringProperty(value), Stage(stage) {}
    void Recall(const KVProperty& stored) override;

private:
    const SKSoundOut& Stage;
};

class SKSoundOut : public KVSignalProcessor
{
public:
    static constexpr uint32_t BufferFramesMax = 16384; // frames of the sample buffer
    static constexpr int SampleRate = 44100;

    // host: the engine, whose lock OpenOutputFile takes (null when nothing else runs the graph).
    // soundIn: the stage whose file playback punches in and out in "SoundIn Sync" (null: never active).
    SKSoundOut(KVDynSigContext* context, TEngineHost* host = nullptr, const SKSoundIn* soundIn = nullptr);
    ~SKSoundOut() override;

    // Opens OutputFile when it has changed.
    void Reset() override;
    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // The signals for the device: the file's sound in a block that played it, else the inlets.
    void GetOutputSignals(const KVSignal*& left, const KVSignal*& right) const;

    // Replaces the file (GUI thread; takes and then releases the engine lock, which is not counted).
    void OpenOutputFile();
    // Ends a take or a playback in progress, as a stop would at the next block: what a recording
    // buffered is written and the header patched; Action becomes 0 without a new command and
    // TransportState 0. Nothing happens without a file. GUI thread, with the engine lock held by the
    // caller (it is neither taken nor released here).
    void EndTake();

    // Whether a take or a playback runs or is about to start (GUI thread).
    bool TransportBusy() const;

    SKOutputFileProperty OutputFile{*this, ""};
    SKTransportCommandProperty Action{0}; // 0 stop, 1 play, 2 record
    KVIntProperty FileMode{0};            // 0 "Append", 1 "Overwrite"
    KVIntProperty TransportState{-1};     // -1 no file, 0 stopped, 1 recording, 2 armed, 3 playing
    KVIntProperty PunchMode{0};           // 0 "Manual", 1 "SoundIn Sync", 2 "Timed"
    KVIntProperty RecordDuration{300};    // length of a timed recording, in milliseconds
    KVDoubleProperty FilePosition{0.0};   // in milliseconds
    KVDoubleProperty FileLength{0.0};     // in milliseconds

    const KVSignal* InputL = &KVDynSigPipe::SilentInput;
    const KVSignal* InputR = &KVDynSigPipe::SilentInput;
    KVSignal PlaybackL;
    KVSignal PlaybackR;
    std::unique_ptr<SKWaveOutFile> WaveFile;
    uint32_t BufferFrames = 0; // recording: frames since the start; playing: frames of the last read
    std::array<int16_t, 2 * BufferFramesMax> Samples{};
    int SampleIndex = 0;

private:
    bool SoundInActive() const;
    void StartPlayback();
    void StartRecording();
    // Writes what the buffer holds and patches the header; false when the file took less.
    bool FlushRecording();
    void RecordBlock(bool& stop);
    void PlayBlock(bool& stop);
    // The stage's own stop: Action back to 0 without a new command's changed bit.
    void EndTransport(int state);

    TEngineHost* Host;
    const SKSoundIn* SoundIn;
    bool PlayedThisBlock = false;
};
