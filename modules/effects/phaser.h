// The phaser: six first-order allpass stages whose break frequencies a slow sine sweeps between two
// limits, with the chain's output fed back into its input and added, scaled by a depth, to the input.
#pragma once

#include "editor/contraptionform.h"
#include "patch/functiontable.h"
#include "patch/noise.h"
#include "patch/oscillator.h"
#include "patch/processor.h"

class QJRangeSlider;
class QJZRSlider;

// Two first-order allpass stages with one coefficient: y = -c u + s, s := c y + u, each stage with
// its own state s.
struct AllpassPair
{
    float State1 = 0.0f;
    float State2 = 0.0f;
    float C = 0.0f;    // -1 .. 1
    float NegC = 0.0f; // -C
};

// Threads: the editor writes the five values on the GUI thread. Process reads the frequencies, the
// feedback and the depth every block, and the rate on its changed bit, on the audio thread, without
// a lock. The stages, blockers and sweep belong to the audio thread.
class SKPhaser : public KVSignalProcessor
{
public:
    SKPhaser();

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    KVDoubleProperty MinFrequency{440.0};  // sweep bottom, Hz; used as 0 or more
    KVDoubleProperty MaxFrequency{1600.0}; // sweep top, Hz; used as 0 or more
    KVDoubleProperty Rate{0.55};           // sweep rate, Hz
    KVDoubleProperty Feedback{0.7};        // factor on the fed-back chain output, used as -1 .. 1
    KVDoubleProperty Depth{1.0};           // factor on the chain output added to the dry input

    KVSignal Output;                         // outlet 0's
    KVDCBlocker InputBlocker;
    KVDCBlocker FeedbackBlocker;
    KVFunctionTable SweepTable{1024};        // 0.5 + 0.5 sin, one period
    KVOscillator Sweep{&SweepTable, 1.0};    // ticked once per block
    AllpassPair Pairs[3];                    // for the factors 1, 1.1 and 1.2 of the swept frequency
    float FedBack = 0.0f;                    // the last stage's previous output, DC-blocked
    KVNoise Noise = KVNoise::Dither();
};

class TPhaserForm : public TContraptionForm
{
public:
    TPhaserForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    SKPhaser* Processor;
    QJRangeSlider* FrequencyRangeSlider;
    QJZRSlider* RateSlider;
    QJZRSlider* FeedbackSlider;
    QJZRSlider* DepthSlider;
};
