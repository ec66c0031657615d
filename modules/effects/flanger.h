// "Flanger": one feedback comb swept between two frequencies by a slow sine, once per block, mixed
// with the dry input.
#pragma once

#include "editor/contraptionform.h"
#include "patch/delay.h"
#include "patch/dspblocks.h"
#include "patch/functiontable.h"
#include "patch/noise.h"
#include "patch/oscillator.h"
#include "patch/processor.h"

class QJRangeSlider;
class QJZRSlider;

// Threads: the editor (GUI thread) writes the properties; Process (audio thread) reads them without a
// lock (patch/properties.h): the rate, feedback and mix when their changed bits are set, the two
// frequencies at every block. The comb, the sweep and the blocks belong to the audio thread.
class SKFlanger : public KVSignalProcessor
{
public:
    static constexpr double CombSeconds = 0.1; // longest delay the comb's ring holds
    static constexpr uint32_t SweepPoints = 1024;

    SKFlanger();

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    KVDoubleProperty MinFrequency{440.0}; // Hz at the bottom of the sweep, 20 .. 4000 on the fader
    KVDoubleProperty MaxFrequency{1600.0}; // Hz at the top of the sweep
    KVDoubleProperty Rate{1.0};            // sweeps per second, 0.001 .. 100
    KVDoubleProperty Feedback{0.9};        // comb feedback, 0 .. 0.95 on the fader; used within -1 .. 1
    KVDoubleProperty WetDryMix{0.7};       // 0 dry input only .. 1 comb only

    KVSignal Output; // outlet 0
    KVComb Comb{CombSeconds};
    KVDCBlocker DCBlocker;
    KVWetDryMix Mix;
    KVFunctionTable Sweep{SweepPoints}; // 0.5 + 0.5 sin, 0 .. 1 over one period
    KVOscillator Oscillator{&Sweep, 1.0}; // ticked once per block
    KVNoise Noise = KVNoise::Dither();
};

class TFlangerForm : public TContraptionForm
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 212;
    static constexpr int ClientHeight = 123;
    static constexpr double FrequencyMin = 20.0, FrequencyMax = 4000.0; // Hz, logarithmic
    static constexpr double RateMin = 0.001, RateMax = 100.0;           // Hz, logarithmic
    static constexpr double FeedbackMax = 0.95;

    TFlangerForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    void FrequencyRangeSliderChange(double low, double high);
    void RateSliderChange(double value);
    void FeedbackSliderChange(double value);
    void WetnessSliderChange(double value);

    SKFlanger* Processor;
    QJRangeSlider* FrequencyRangeSlider = nullptr;
    QJZRSlider* RateSlider = nullptr;
    QJZRSlider* FeedbackSlider = nullptr;
    QJZRSlider* WetnessSlider = nullptr;
};
