// The stereo delay: two delay lines read at their own times, one feedback path from the right output
// into both lines, and an equal-power wet/dry mix. Times in milliseconds or in semiquavers of the clock.
#pragma once

#include "editor/contraptionform.h"
#include "patch/delay.h"
#include "patch/dspblocks.h"
#include "patch/noise.h"
#include "patch/processor.h"

class QComboBox;
class QJNumberEdit;
class QJZRKnob;

// Threads: the editor writes the five values on the GUI thread. Process reads the delay times, the
// units and the feedback on the audio thread every block without a lock, and takes the mix on its
// changed bit; the clock's samples per tick is an atomic of the context. The lines, blocks and mix
// gains belong to the audio thread.
class SKSDelay : public KVSignalProcessor
{
public:
    static constexpr int MinDelayMs = 20;   // keeps every read behind this block's write
    static constexpr int MaxDelayMs = 2000; // within the 2.1 s lines

    SKSDelay();

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // A semiquaver (6 clock ticks) in milliseconds: 125 at 120 beats per minute.
    static double SemiquaverMs(double samplesPerTick);
    // The delay a stored time gives, in whole milliseconds, 20 .. 2000: `value` in milliseconds, or
    // in semiquavers of `semiquaverMs` when `units` is 1.
    static int DelayMs(int value, int units, double semiquaverMs);

    KVIntProperty LeftDelay{200};    // left output's delay, in DelayUnits
    KVIntProperty RightDelay{200};   // right output's delay, in DelayUnits
    KVDoubleProperty Feedback{0.3};  // factor on the right output fed into both lines, used as -1 .. 1
    KVDoubleProperty WetDryMix{1.0}; // 0 dry input only .. 1 delayed signal only
    KVIntProperty DelayUnits{0};     // 1 semiquavers; anything else milliseconds

    KVSignal LeftOut, RightOut;  // outlets 0 and 1
    KVSignal Dry[2];             // this block's inputs, copied after the reads
    KVSignal Feed[2];            // what the right and the left line take this block
    KVDelayLine LeftLine{2.1};
    KVDelayLine RightLine{2.1};
    KVWetDryMix Mix;
    KVNoise Noise = KVNoise::Dither();
};

class TSDelayForm : public TContraptionForm
{
public:
    TSDelayForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    // The user chose a unit: converts both times at the current tempo and switches the unit.
    void UnitsComboBoxChange(int index);

    SKSDelay* Processor;
    QComboBox* UnitsComboBox;
    QJZRKnob* FeedbackKnob;
    QJZRKnob* WetDryMixKnob;
    QJNumberEdit* LeftDelayNumberEdit;
    QJNumberEdit* RightDelayNumberEdit;

private:
    double SemiquaverMsNow() const;
    void SetBoxBounds(int units);
};
