// The ring modulator: input 0 times input 1 when both are patched; otherwise input 0 times an internal
// sine carrier, swinging -1..1 (ring) or lifted to 0..1 (amplitude modulation, "AM").
#pragma once

#include "editor/contraptionform.h"
#include "patch/functiontable.h"
#include "patch/noise.h"
#include "patch/oscillator.h"
#include "patch/processor.h"

class QJZRKnob;
class QRadioButton;

// Threads: the editor writes Frequency and AM on the GUI thread; Process reads them on the audio
// thread, Frequency through its changed bit at the next block, AM (one atomic byte) every block.
// Everything else belongs to the audio thread once the processor is in a graph.
class SKRingAM : public KVSignalProcessor
{
public:
    SKRingAM();

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    KVDoubleProperty Frequency{440.0}; // carrier in Hz, any value (negative runs it backwards)
    KVBoolProperty AM{false};          // false: times the carrier; true: times (carrier + 1) / 2

    KVSignal Work[2];                  // Work[0] is outlet 0's signal
    KVDCBlocker DCState[2];            // input 0's and input 1's
    KVFunctionTable SineTable{1024};   // one period of sin, amplitude 1
    KVOscillator Oscillator;           // the carrier; runs only while inlet 1 is unpatched
    KVNoise Noise = KVNoise::Dither(); // shared by both inputs, input 0 first
};

class TRingAMForm : public TContraptionForm
{
public:
    TRingAMForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    SKRingAM* Processor;
    QJZRKnob* FrequencyKnob;
    QRadioButton* RingRadioButton;
    QRadioButton* AMRadioButton;
};
