// The stereo mixers: N left/right pairs, each under a gain of its own, summed into one stereo output
// under a master gain (N = 2, 3, 4, 6, 8, 12). A pair with one side patched is heard on both sides.
// Every gain change glides over one block (mixblocks.h).
#pragma once

#include "editor/contraptionform.h"
#include "modules/mixers/mixblocks.h"
#include "patch/processor.h"

#include <vector>

class QJZRKnob;

// The family base: what the editor reaches, for every size.
class SKStereoMixer : public KVSignalProcessor
{
public:
    SKStereoMixer(KVDynSigContext* context, int pairs);

    // The gain property of pair i, 0 <= i < pairs (not checked).
    virtual KVDoubleProperty& GetChannelGain(int i) = 0;

    KVDoubleProperty MasterGain{0.0}; // linear factor on every pair; the knob offers 0 .. 1
    KVSignal Left;                    // outlet 0
    KVSignal Right;                   // outlet 1
};

// Threads: the editor sets MasterGain and the gains on the GUI thread (value, then changed bit);
// Process, on the audio thread, tests and clears the bits at the start of a block and only then reads
// the values, so a change made during a block is taken whole at the next. The ramps and outputs belong
// to the audio thread once the mixer is in a graph.
template <int N>
class SKStereoMixerOf : public SKStereoMixer
{
public:
    static constexpr int Pairs = N;

    explicit SKStereoMixerOf(KVDynSigContext* context = nullptr) : SKStereoMixer(context, N) {}

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;
    KVDoubleProperty& GetChannelGain(int i) override { return Gain[i]; }

    KVDoubleProperty Gain[N]; // linear factor of pair i (inlets 2i, 2i + 1); the knobs offer 0 .. 1
    KVVInterp Ramps[N];       // pair i's gain, shared by its two sides
};

extern template class SKStereoMixerOf<2>;
extern template class SKStereoMixerOf<3>;
extern template class SKStereoMixerOf<4>;
extern template class SKStereoMixerOf<6>;
extern template class SKStereoMixerOf<8>;
extern template class SKStereoMixerOf<12>;
using SKS2Mixer = SKStereoMixerOf<2>;
using SKS3Mixer = SKStereoMixerOf<3>;
using SKS4Mixer = SKStereoMixerOf<4>;
using SKS6Mixer = SKStereoMixerOf<6>;
using SKS8Mixer = SKStereoMixerOf<8>;
using SKS12Mixer = SKStereoMixerOf<12>;

// The editor of every size: the master knob and one gain knob per pair, in columns 45 pixels apart,
// labelled "1 & 2", "3 & 4", ...
class TStereoMixerForm : public TContraptionForm
{
public:
    TStereoMixerForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    SKStereoMixer* Processor;
    QJZRKnob* MasterKnob;
    std::vector<QJZRKnob*> Knobs; // pair i's gain; element 0 is the design's Knob1
};
