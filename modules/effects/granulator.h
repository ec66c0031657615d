// "DLGranulator": a delay-line granulator. The input, mixed with some of the output and conditioned,
// is written into an 11-second line; up to twenty grains read short windows out of it, each at its
// own delay, rate, amplitude, pan position and envelope, all drawn at random between the bounds of
// range properties. Onsets follow a random inter-onset time and may be pulled toward a grid of the
// musical clock; Freeze stops the writing so the grains keep reading what the line holds.
#pragma once

#include "editor/contraptionform.h"
#include "patch/delay.h"
#include "patch/dspblocks.h"
#include "patch/functiontable.h"
#include "patch/limiter.h"
#include "patch/noise.h"
#include "patch/processor.h"

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QJNumberEdit;
class QJRangeSlider;
class QJZRSlider;
class QShowEvent;

// One grain: a window of the line played at its own rate under a trapezoid envelope.
struct GranulatorGrain
{
    enum : uint8_t { Waiting = 0, Attacking = 1, Sustaining = 2, Decaying = 3, Free = 4 };

    KVDelayLine* Line = nullptr; // the line read
    double Delay = 0.0;          // seconds behind the line's write position at the next read
    float Pitch = 1.0f;          // playback rate, 1 = untransposed
    uint32_t Onset = 0;          // samples still to wait before the attack
    uint32_t Attack = 0;         // samples still to play in each phase
    uint32_t Sustain = 0;
    uint32_t Decay = 0;
    float Increment = 0.0f;      // envelope step per sample in the attack and the decay
    float Envelope = 0.0f;       // current envelope, the left pan gain folded in
    float LeftGain = 0.0f;       // pan law at the grain's position
    float Ratio = 0.0f;          // right gain / left gain
    uint8_t State = Free;
};

// Threads: the editor (GUI thread) writes the properties and Freeze without a lock; Process (audio
// thread) reads them by the changed-bit protocol of patch/properties.h: the range properties, Freeze
// and "WetDryMix" when their changed bits are set (clearing the bit before reading), the others at
// every block. A range's two bounds share one atomic word, so a block never sees half a setting.
// Everything else (generators, slots, line, filters) belongs to the audio thread. The pan table and
// the scratch block are shared by every instance: the table is built by the first constructor and
// then only read, and the scratch block is used only inside Process, which the engine runs on one
// thread at a time.
class SKDLGranulator : public KVSignalProcessor
{
public:
    static constexpr int SlotCount = 20;
    static constexpr double LineSeconds = 11.0;
    static constexpr uint32_t PanPoints = 1024;
    // The longest wait or phase a grain keeps, in samples (6.7 hours): beyond it a count saturates.
    static constexpr uint32_t MaxCount = 1u << 30;

    SKDLGranulator();

    void Reset() override;
    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // Plays one block of a slot into left and right (adding); true when the slot is free afterwards.
    bool RenderGrain(GranulatorGrain& grain, KVSignal& left, KVSignal& right);

    // The clock grid of one block: where its first point lies and how far apart the points are.
    struct Grid
    {
        bool On = false;
        double First = 0.0;   // samples from the block start to the first grid point
        double Spacing = 0.0; // samples between grid points
        double Amount = 0.0;  // 0 free .. 1 on the grid
    };
    // The grid of the block about to run (off unless the clock runs and quantising is asked for).
    Grid CurrentGrid() const;
    // Starts a grain due `n` samples into the block in the first free slot from `searchFrom`
    // (wrapping, each slot once) and moves `searchFrom` past it; null when every slot is busy.
    GranulatorGrain* StartGrain(int n, const Grid& grid, double amplitudeFactor, bool frozen, int& searchFrom);
    // The factor on new grains' amplitudes: shape over the overlap of the mean duration and onset time.
    double AmplitudeFactor() const;
    // The gain of each output into the line.
    float FeedbackGain() const;
    // Pan law at a position 0 .. 1 (below 0 the first entry, at 1 or above the guard).
    float PanGain(float position) const;
    int ActiveCount() const { return ActiveGrains; }
    int NextOnsetSamples() const { return NextOnset; }

    // Properties, in table order, with Freeze (outside the table) before MaxGrains.
    KVDoubleProperty InputGain{1.0};                // factor on the input written into the line, 0 .. 1.5
    KVRangeProperty Amplitude{1.0f, 1.0f};          // grain amplitude factor, 0 .. 1
    KVRangeProperty Panning{0.0f, 1.0f};            // grain pan position, 0 left .. 1 right
    KVRangeProperty DelayTime{0.0f, 0.0f};          // ms from the newest material to a grain's start, 0 .. 9500
    KVDoubleProperty Feedback{0.0};                 // output fed back into the line, 0 .. 0.9
    KVDoubleProperty WetDryMix{1.0};                // 0 dry input only .. 1 grains only
    KVRangeProperty PitchScaler{1.0f, 1.0f};        // grain playback rate, 0.25 .. 4
    KVRangeProperty InteronsetTime{20.0f, 25.0f};   // ms between grain onsets, 2 .. 2000
    KVDoubleProperty QuantizeAmount{0.0};           // 0 free onsets .. 1 onsets on the clock grid
    KVIntProperty QuantizeClocks{24};               // clock ticks per grid step, 0 (or less) no grid
    KVRangeProperty GrainDuration{30.0f, 40.0f};    // grain length in ms, 10 .. 500
    KVRangeProperty AttDecRatio{0.5f, 0.5f};        // fraction of a grain held at full level, 0 .. 0.9
    KVRangeProperty GrainSkew{0.5f, 0.5f};          // share of the rest given to the attack, 0.05 .. 0.95
    KVBoolProperty Freeze{false};                   // true: the line is not written; never stored
    KVIntProperty MaxGrains{20};                    // most grains sounding at once, 1 .. 20

    // Range generators: a draw is lo + u (hi - lo). Onset times in samples, durations and delays in ms.
    KVNoise AmplitudeGenerator, PanGenerator, PitchGenerator, DelayGenerator, InteronsetGenerator,
        DurationGenerator, ShapeGenerator, SkewGenerator;

    KVSignal Left;  // outlet 0
    KVSignal Right; // outlet 1
    KVSignal Work;  // what is written into the line
    KVDelayLine Line{LineSeconds};

    int ActiveGrains = 0; // busy slots, 0 .. SlotCount
    int NextOnset = 0;    // samples from the start of the next block to the next onset
    std::array<GranulatorGrain, SlotCount> Grains;

    KVWetDryMix Mix;
    KVDCBlocker DCBlocker;
    // One-pole high-pass, y = B (S + x), S := y - x, at 2000 / shortest duration + 50 Hz.
    struct HighPass
    {
        float State = 0.0f;
        float A = 1.0f;
        float B = 0.0f;
    } HighPassFilter;
    // One-pole low-pass at 16 kHz, S := A x + B S.
    struct LowPass
    {
        float State = 0.0f;
        float A = 0.0f;
        float B = 0.0f;
    } LowPassFilter;
    KVNoise Noise;
    float FlushThreshold = 1e-6f; // samples strictly inside +/- this are written as 0
    KVLimiter Limiter{0.95f, 1.5f, 2205, 0, 2205};

private:
    void RefreshGenerators();
    void Condition(KVSignal& s);

    const KVFunctionTable* PanTable;
    double FeedbackShape = 1.0; // the pitch spread and amplitude part of FeedbackGain, set with the generators
};

class TDLGranulatorForm : public TContraptionForm
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 472;
    static constexpr int ClientHeight = 173;

    // The quantise list: the caption of each row and the clock ticks it stands for.
    struct QuantRow
    {
        const char* Caption;
        int Clocks;
    };
    static const std::array<QuantRow, 12> QuantRows;
    // The row of a tick count, or -1 when the list has none.
    static int QuantRowOf(int clocks);

    TDLGranulatorForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    SKDLGranulator* Processor;
    QJZRSlider* InputGainSlider = nullptr;
    QJRangeSlider* AmpSlider = nullptr;
    QJRangeSlider* PanSlider = nullptr;
    QJRangeSlider* DelaySlider = nullptr;
    QJZRSlider* FeedbackSlider = nullptr;
    QJZRSlider* MixSlider = nullptr;
    QJRangeSlider* PitchSlider = nullptr;
    QJRangeSlider* IOTSlider = nullptr;
    QJZRSlider* QuantSlider = nullptr;
    QJRangeSlider* GDurSlider = nullptr;
    QJRangeSlider* TrapFactSlider = nullptr;
    QJRangeSlider* SkewSlider = nullptr;
    QCheckBox* FreezeCheckBox = nullptr;
    QJNumberEdit* MaxGrainsNumberEdit = nullptr;
    QComboBox* QuantComboBox = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void SelectQuantRow();
};
