// The bass-line synthesiser: a monophonic voice (table oscillator or the inlet, a resonant low-pass
// with a decaying cutoff, an attack/release ramp, overdrive and a smoothed volume) played by its own
// sixteen-step, one-bar sequencer that follows the musical clock; and its pattern editor.
#pragma once

#include "editor/contraptionform.h"
#include "editor/notepicker.h"
#include "patch/dspblocks.h"
#include "patch/functiontable.h"
#include "patch/noise.h"
#include "patch/oscillator.h"
#include "patch/processor.h"

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QJZRKnob;
class QPushButton;
class QToolButton;

// An exponential segment stepped once per render span: from Start towards End along
// Start + (1 - Level) * Scale, Level shrinking by Coef each step; End once Length steps have passed.
struct ExpEnvelope
{
    float Start = 0.0f;
    float End = 0.0f;
    float Coef = 1.0f;  // per step, Final^(1 / Length)
    float Scale = 0.0f; // (End - Start) / (1 - Final)
    float Final = 0.0f; // Level after Length steps, 0 .. just below 1
    float Level = 1.0f; // 1 at a restart
    uint32_t Length = 0;  // steps from Start to End
    uint32_t Counter = 0; // steps since the restart; stops counting at its largest value

    void Restart()
    {
        Level = 1.0f;
        Counter = 0;
    }
    // The value at this step; then one step on.
    float Step()
    {
        float v = End;
        if (Counter < Length) {
            v = Start + (1.0f - Level) * Scale;
            Level *= Coef;
        }
        if (Counter != UINT32_MAX)
            ++Counter;
        return v;
    }
};

// The note frequencies a step's note byte indexes: entry n is 440 * 2^((n - 69) / 12) Hz.
const std::array<float, 128>& NoteFrequencyTable();

// The overdrive shaper: the identity up to |x k| = 1, bending towards 2 / k beyond (2 - (2 - u)^3).
float ShapeOverdrive(float x, float k);

// Threads: the editor (GUI thread) writes the properties, the step masks and the note bytes; Process
// runs on the audio thread. The voice's knobs are read by value at every block or span, "Volume",
// "LFORate", "Resonance", "Decay", "Waveform" and "Mute" through their changed bits; the masks and note
// bytes are read at every tick without a lock (each is one atomic), so an edit is heard at the next
// tick it touches. The clock fields are the context's atomics, read once at the start of a block.
// Everything else is the audio thread's own.
class SKBassline : public KVSignalProcessor
{
public:
    static constexpr uint32_t EnvelopeLength = 723; // trunc(44100 / 256 * 4.2): 4.2 s of spans
    static constexpr uint32_t TableLength = 1024;

    explicit SKBassline(KVDynSigContext* context = nullptr);

    // Stops the voice at once; pitch, envelopes, filter, phases and the mute latch stay.
    void Reset() override;
    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // The note byte of a step 0..15 (0 or negative: a rest).
    int NoteAt(int step) const;

    KVDoubleProperty Volume{0.0};     // output level, linear; heard squared (0..1 in the editor)
    KVBoolProperty Mute{false};       // no new notes from the next bar on
    KVIntProperty Waveform{0};        // 0 saw table, anything else square table
    KVDoubleProperty CutoffFreq{0.5}; // filter cutoff control, 0..1
    KVDoubleProperty Resonance{0.0};  // filter resonance, 0..1
    KVDoubleProperty EnvMod{0.5};     // depth of the filter envelope, 0..1
    KVDoubleProperty Decay{0.5};      // filter envelope decay, 0..1 (larger = slower)
    KVDoubleProperty Accent{0.0};     // accent amount on accented steps, 0..1
    KVDoubleProperty Overdrive{0.0};  // waveshaper drive, 0..1
    KVDoubleProperty LFORate{0.0};    // LFO rate control: 0.02 + 10 value^2 Hz
    KVDoubleProperty LFODepth{0.0};   // how far the LFO raises the envelope depth, 0..1
    KVIntProperty Gates{0xffff};      // bit k: step k sounds (bits 0..15)
    KVIntProperty Accents{0};         // bit k: step k accented
    KVIntProperty Ties{0};            // bit k: step k held into the next step
    KV8CharsProperty Notes_0;         // note numbers of steps 0..7 (signed bytes, 0 a rest)
    KV8CharsProperty Notes_1;         // note numbers of steps 8..15

    double FilterBase = 0.0; // Hz, where the cutoff settles; recomputed every block
    double FilterPeak = 0.0; // Hz, where a new note's cutoff starts
    ExpEnvelope FilterEnv;
    ExpEnvelope AmpEnv;
    int32_t AttackLength = 30;   // samples
    int32_t ReleaseLength = 700; // samples
    int32_t RampRemaining = 0;   // samples left of the running attack or release
    double RampLevel = 0.0;      // 0..1
    double RampIncrement = -1.0; // per sample; positive while a note is held
    double CurrentFrequency = 100.0; // Hz, gliding towards the target once per span
    double TargetFrequency = 100.0;  // Hz of the last note started or tied into
    double GlideFactor;              // kept of the remaining interval per span, 0.997^256
    double GlideComplement;          // 1 - GlideFactor
    double AccentLevel = 0.0;        // "Accent" for an accented note, else 0
    bool MuteLatch = false;
    KVFunctionTable SawTable{TableLength};
    KVFunctionTable SquareTable{TableLength};
    KVOscillator Oscillator;
    double FilterF = 0.0;   // frequency coefficient, 2 sin(pi fc / 44100)
    double FilterQ = 1.0;   // damping, 1 (no resonance) .. 1/109
    double BandState = 0.0; // kept within -1..1
    double LowState = 0.0;  // kept within -1..1
    KVFunctionTable LfoTable{TableLength};
    KVOscillator Lfo; // advanced once per block
    KVSignal Output;
    KVNoise Noise;
    KVGainSmoother VolumeSmoother; // 20 Hz, per sample

private:
    void RenderSpan(uint32_t from, uint32_t to);
    void HandleTick(uint32_t tick, bool running);
};

// The pattern editor's random source, one for the process: draws in [0, 1) from an LCG seeded from
// the clock when the unit registers and again whenever a bass-line editor is created.
KVNoise& BasslineRandom();

class TBasslineForm : public TContraptionForm
{
    Q_OBJECT
public:
    // The step grid: sixteen columns of 22 pixels and four rows (gate, accent, tie, note), each cell
    // followed by a one-pixel grid line.
    static constexpr int GridColumns = 16;
    static constexpr int GridRows = 4;
    static constexpr int ColumnWidth = 22;
    static constexpr int RowHeights[GridRows] = {8, 8, 8, 17};

    TBasslineForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    // The cell of a grid point; false for a point in the margin beyond the cells.
    static bool CellAt(int x, int y, int& column, int& row);
    static QRect CellRect(int column, int row);
    // What a note cell reads: the note's name, or "off" for a rest (0 or a negative byte).
    static QString NoteText(int note);

    // The grid's mouse: a press in rows 0..2 toggles the step's bit; a release in row 3 picks the
    // step's note under the pointer (screen coordinates).
    void GridMouseDown(int x, int y);
    void GridMouseUp(int x, int y, QPoint screen);
    void RandomizeNotesButtonClick();
    void ReframeLeftButtonClick();
    void ReframeRightButtonClick();

    // The note picker; tests put a recorder here.
    std::function<int(int x, int y, int key, int bottomKey, int keyRange)> NotePicker = PickNote;

    SKBassline* Processor;
    QCheckBox* MuteCheckBox;
    QToolButton* SawSpeedButton;
    QToolButton* SquareSpeedButton;
    QJZRKnob* VolumeKnob;
    QJZRKnob* CutoffKnob;
    QJZRKnob* ResonanceKnob;
    QJZRKnob* EnvModKnob;
    QJZRKnob* AccentKnob;
    QJZRKnob* DecayKnob;
    QJZRKnob* OverdriveKnob;
    QJZRKnob* LFORateKnob;
    QJZRKnob* LFODepthKnob;
    QWidget* SequenceDrawGrid;
    QPushButton* RandomizeNotesButton;
    QPushButton* ReframeLeftButton;
    QPushButton* ReframeRightButton;
    QWidget* GridTagLines;

private:
    KVIntProperty& RowMask(int row) const; // rows 0..2: "Gates", "Accents", "Ties"
    std::array<int8_t, 16> Notes() const;
    void StoreNotes(const std::array<int8_t, 16>& notes); // in place, no changed bit
    void Reframe(bool earlier); // the whole pattern one step earlier or later
};
