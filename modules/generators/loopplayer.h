// The loop player: a 16-bit wave file played as a loop of whole bars locked to the musical clock, its
// place derived from the clock at every block, stretched to the loop or played at one frame per
// sample, shifted by semiquavers, muted and unmuted at bar lines; and its editor.
#pragma once

#include "editor/contraptionform.h"
#include "patch/processor.h"

#include <climits>
#include <cstdint>
#include <memory>

class QCheckBox;
class QJNumberEdit;
class QLabel;
class QToolButton;

// Threads: the editor (GUI thread) writes the properties; Process runs on the audio thread. "LoopFile"
// is read through its changed bit inside a KVCStringProperty::Reading scope and loaded there and then
// into the sample buffer the constructor made, without allocating; "Mute" is read through its changed
// bit when a bar line falls in a block; "BarCount", "Phase" and "Stretch" by value at every block.
// Each property is one atomic; everything else is the audio thread's own.
class SKLoopPlayer : public KVSignalProcessor
{
public:
    static constexpr int32_t MaxFrames = 661500; // 15 seconds at 44100 Hz

    explicit SKLoopPlayer(KVDynSigContext* context = nullptr);

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;
    std::vector<std::string> SoundFilePropertyNames() const override { return {"LoopFile"}; }

    KVCStringProperty LoopFile; // the sound file, stored relative to the sound-file bases
    KVIntProperty BarCount{1};  // loop length in bars of 96 ticks; below 1 plays as 1 (1..32 in the editor)
    KVBoolProperty Stretch{true}; // the whole file spans the loop; else one file frame per sample
    KVIntProperty Phase{0};     // loop offset in semiquavers of 6 ticks (-512..512 in the editor)
    KVBoolProperty Mute{false}; // silence, applied at the next bar line

    bool Playing = true; // false while muted
    // The file's samples as stored (interleaved when stereo), then two guard samples equal to the
    // first two; MaxFrames stereo frames + 2, made by the constructor.
    std::unique_ptr<int16_t[]> Samples;
    bool Loaded = false;   // Samples holds a file
    int32_t Frames = 0;    // frames loaded, 1 .. MaxFrames when Loaded
    bool Stereo = false;   // the file has two channels
    double ReadPosition = 0.0; // file frames, where the block's first sample reads; set every block
    double Rate = 0.0;         // file frames per output sample; set every block
    KVSignal Left;
    KVSignal Right;
    char NameBuffer[PATH_MAX]; // the last file name resolved

private:
    void Load();
    void Render(double loopPosition, double loopLength);
};

class TLoopPlayerForm : public TContraptionForm
{
    Q_OBJECT
public:
    TLoopPlayerForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;
    void OpenButtonClick();

    SKLoopPlayer* Processor;
    QLabel* FileNamePanel;
    QToolButton* OpenButton;
    QCheckBox* MuteCheckBox;
    QJNumberEdit* BarsNumberEdit;
    QJNumberEdit* PhaseNumberEdit;
    QCheckBox* StretchCheckBox;

private:
    void ShowFileName();
};
