// The drum machine: five one-shot sample voices played by their own two-bar, 32-step pattern that
// follows the musical clock, with per-voice and master mutes latched at the bar lines, a hi-hat pair
// (voices 0 and 1 cutting each other off) and a fade over the tick before each retrigger; and its
// pattern editor.
#pragma once

#include "editor/contraptionform.h"
#include "patch/functiontable.h"
#include "patch/processor.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QJZRKnob;
class QPushButton;
class QToolButton;

// One sample player. It sounds while Position < End; it is stopped by Position := End.
struct DrumVoice
{
    double Position = 0.0;             // table entries played, 0 .. End
    double Rate = 1.0;                 // entries per output sample; always 1 (the file's rate is ignored)
    KVFunctionTable* Table = nullptr;  // the voice's sample
    uint32_t Start = 0;                // where a trigger starts; always 0
    uint32_t End = 0;                  // the sample's length, 0 .. the table's count

    bool Sounding() const { return Position < End; }
    void Stop() { Position = End; }
};

// The name a file button shows for a stored file name: "[ empty ]" for none; else the name without its
// last four characters (the extension), at least its first character, and when that is longer than
// 16 characters "..." and its last 16.
std::string ShortFileCaption(const char* name);

// Threads: the editor (GUI thread) writes the properties; Process runs on the audio thread. The file
// names are read through their changed bits inside a KVCStringProperty::Reading scope, and each
// changed one is loaded there and then, into its voice's table, without allocating (the tables are
// made by the constructor, the name resolves into NameBuffer). "Mute" is read through its changed bit
// at the bar lines; volumes, masks, voice mutes and "Gate0And1" by value whenever a tick needs them,
// so an edit counts from the next tick that reads it. Each property is one atomic; everything else is
// the audio thread's own.
class SKDrums : public KVSignalProcessor
{
public:
    static constexpr int VoiceCount = 5;
    static constexpr uint32_t TableLength = 44100; // one second of sample per voice
    static constexpr uint32_t CycleTicks = 192;    // two bars of 96 ticks: 32 steps of 6

    explicit SKDrums(KVDynSigContext* context = nullptr);

    // Stops all five voices; latches, gains and tables stay.
    void Reset() override;
    void Process() override;
    KVPropertyTable* GetPropertyTable() override;
    // "File_0" .. "File_4".
    std::vector<std::string> SoundFilePropertyNames() const override;

    KVDoubleProperty Volume{0.0};           // master volume, linear, taken at each trigger (0..1 in the editor)
    KVBoolProperty Mute{false};             // no voice starts from the next bar line on
    KVBoolProperty Gate0And1{false};        // voices 0 and 1 stop each other when triggered
    KVCStringProperty File[VoiceCount];     // voice n's sample file, stored relative to the sound-file bases
    KVDoubleProperty VoiceVolume[VoiceCount]; // voice n's volume, linear (0..1 in the editor)
    KVIntProperty Gates[VoiceCount];        // voice n's pattern: bit k triggers at step k, 0..31
    KVBoolProperty Mutes[VoiceCount];       // voice n muted from the next bar line on

    std::vector<KVFunctionTable> Tables; // one per voice, TableLength entries, made by the constructor
    DrumVoice Voices[VoiceCount];
    KVSignal Output;
    bool MasterMuteLatch = false;
    bool MuteLatch[VoiceCount] = {};
    float Gain[VoiceCount] = {};     // the voice's level, fixed at its trigger
    float FadeStep[VoiceCount] = {}; // taken off the gain per sample while fading, 0 when not
    char NameBuffer[PATH_MAX];       // the last file name resolved

private:
    void LoadVoice(int n);
    void HandleTick(uint32_t tickInCycle, double samplesPerTick);
    void RenderVoices(uint32_t from, uint32_t to);
    float TriggerGain(int n) const;
};

class TDrumsForm : public TContraptionForm
{
    Q_OBJECT
public:
    // The pattern grid: 32 columns of 11 pixels and 5 rows of 16, each cell followed by a one-pixel
    // grid line, inside a one-pixel frame.
    static constexpr int GridColumns = 32;
    static constexpr int GridRows = SKDrums::VoiceCount;
    static constexpr int CellWidth = 11;
    static constexpr int CellHeight = 16;
    static constexpr int GridFrame = 1;

    TDrumsForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    // The cell under a grid point; false in the frame and the margin beyond the cells.
    static bool CellAt(int x, int y, int& column, int& row);
    static QRect CellRect(int column, int row);

    // A press on the grid: the step's bit of the voice's pattern toggled in place, changed bit set.
    void GridMouseDown(int x, int y);
    void FileButtonClick(int voice);
    void ReframeLeftButtonClick();
    void ReframeRightButtonClick();

    SKDrums* Processor;
    QJZRKnob* MasterVolumeKnob;
    QJZRKnob* VolumeKnob[SKDrums::VoiceCount];
    QCheckBox* MuteCheckBox;
    QCheckBox* Gate12Checkbox;
    QToolButton* ReframeLeftButton;
    QToolButton* ReframeRightButton;
    QWidget* Panel1;
    QCheckBox* VoiceMuteCheckBox[SKDrums::VoiceCount]; // checked: the voice plays
    QPushButton* FileButton[SKDrums::VoiceCount];
    QWidget* SequenceDrawGrid;

private:
    void ShowFileCaption(int voice);
    void Reframe(bool earlier);
};
