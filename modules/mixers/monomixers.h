// The mono mixers: N mono inputs, each under a gain of its own, summed into one output under a master
// gain (N = 2, 3, 4, 6, 8, 12). Every gain change glides over one block.
#pragma once

#include "editor/contraptionform.h"
#include "modules/mixers/mixblocks.h"
#include "patch/processor.h"

#include <vector>

class QJZRKnob;

// The family base: what the editor reaches, for every size.
class SKMonoMixer : public KVSignalProcessor
{
public:
    SKMonoMixer(KVDynSigContext* context, int inputs);

    // The gain property of input i, 0 <= i < inputs (not checked).
    virtual KVDoubleProperty& GetChannelGain(int i) = 0;

    KVDoubleProperty MasterGain{0.0}; // linear factor on every input; the knob offers 0 .. 1
    KVSignal Output;                  // outlet 0
};

// Threads: as the stereo mixers (stereomixers.h): the editor writes values and changed bits on the GUI
// thread, Process takes them at the start of its next block on the audio thread.
template <int N>
class SKMonoMixerOf : public SKMonoMixer
{
public:
    static constexpr int Inputs = N;

    explicit SKMonoMixerOf(KVDynSigContext* context = nullptr) : SKMonoMixer(context, N) {}

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;
    KVDoubleProperty& GetChannelGain(int i) override { return Gain[i]; }

    KVDoubleProperty Gain[N]; // linear factor of input i; the knobs offer 0 .. 1
    KVVInterp Ramps[N];       // input i's gain
};

extern template class SKMonoMixerOf<2>;
extern template class SKMonoMixerOf<3>;
extern template class SKMonoMixerOf<4>;
extern template class SKMonoMixerOf<6>;
extern template class SKMonoMixerOf<8>;
extern template class SKMonoMixerOf<12>;
using SKM2Mixer = SKMonoMixerOf<2>;
using SKM3Mixer = SKMonoMixerOf<3>;
using SKM4Mixer = SKMonoMixerOf<4>;
using SKM6Mixer = SKMonoMixerOf<6>;
using SKM8Mixer = SKMonoMixerOf<8>;
using SKM12Mixer = SKMonoMixerOf<12>;

// The editor of every size: "M" and the master knob, then one gain knob per input in columns 45
// pixels apart, numbered from 1.
class TMonoMixerForm : public TContraptionForm
{
public:
    TMonoMixerForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    SKMonoMixer* Processor;
    QJZRKnob* MasterKnob;
    std::vector<QJZRKnob*> Knobs; // input i's gain; element 0 is the design's Knob1
};
