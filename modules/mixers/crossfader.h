// The crossfader: one fader between two stereo sources, A on inlets 0 and 1 and B on inlets 2 and 3,
// each with a trim gain, under a shared master gain. The gains follow their properties at every block,
// without changed bits, through a 5 Hz one-pole smoother per source.
#pragma once

#include "editor/contraptionform.h"
#include "patch/dspblocks.h"
#include "patch/processor.h"

class QJZRKnob;
class QJZRSlider;

// Threads: the editor writes the four values on the GUI thread; Process reads them directly at every
// block on the audio thread (each is one atomic), so a value written during a block is taken at the next
// at the latest. The smoothers and outputs belong to the audio thread once the fader is in a graph.
class SKCrossfader : public KVSignalProcessor
{
public:
    explicit SKCrossfader(KVDynSigContext* context = nullptr);

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // The fade law: the gains of A and B at fader position f, both 1 at 0.5; A alone at 0, B alone at 1.
    // Outside 0 .. 1 the same lines go on (below 0 B turns negative, above 1 A does).
    static double FadeGainA(double f) { return f >= 0.5 ? 2.0 * (1.0 - f) : 1.0; }
    static double FadeGainB(double f) { return f > 0.5 ? 1.0 : 2.0 * f; }

    KVDoubleProperty MasterGain{1.0}; // linear factor on both sources; the knob offers 0 .. 1.5
    KVDoubleProperty TrimA{1.0};      // linear factor of source A; 0 .. 1.5
    KVDoubleProperty TrimB{1.0};      // linear factor of source B; 0 .. 1.5
    KVDoubleProperty Fade{0.0};       // fader position: 0 A alone, 0.5 both at full gain, 1 B alone
    KVSignal Left;                    // outlet 0
    KVSignal Right;                   // outlet 1
    KVGainSmoother SmootherA;         // source A's gain, from silence, time constant about 1404 samples
    KVGainSmoother SmootherB;         // source B's
};

class TCrossfaderForm : public TContraptionForm
{
public:
    TCrossfaderForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    SKCrossfader* Processor;
    QJZRKnob* MasterKnob;
    QJZRKnob* Knob1; // TrimA
    QJZRSlider* Fader;
    QJZRKnob* Knob2; // TrimB
};
