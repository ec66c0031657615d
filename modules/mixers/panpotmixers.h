// The pan-pot mixers: N mono inputs placed in a stereo output, each with a gain and a pan position,
// under a master gain (N = 2, 3, 4, 6, 8, 12). Each input has a ramp per side whose target comes from a
// tabulated pan law; every change glides over one block.
#pragma once

#include "editor/contraptionform.h"
#include "modules/mixers/mixblocks.h"
#include "patch/functiontable.h"
#include "patch/processor.h"

#include <vector>

class QJZRKnob;

// The family base: the outputs, the pan law, and what the editor reaches, for every size.
class SKPanPotMixer : public KVSignalProcessor
{
public:
    // The range a position is looked up over in the law's table.
    struct LawRange
    {
        double Start;             // position of entry 0
        double End;               // position of the last entry
        double Step;              // position per entry
        const KVFunctionTable* Table;
    };

    static constexpr uint32_t PanLawSegments = 1024;

    SKPanPotMixer(KVDynSigContext* context, int inputs);

    // The gain and pan properties of input i, 0 <= i < inputs (not checked).
    virtual KVDoubleProperty& GetChannelGain(int i) = 0;
    virtual KVDoubleProperty& GetChannelPan(int i) = 0;

    // The law's gain for a side at position x: 1 at 0, about 1.2071 at 0.25, 1 at 0.5, 0.5 at 0.75 and
    // 0 at 1, interpolated between entries; below 0 (and NaN) reads as 0, above 1 as 1.
    double PanLawAt(double x) const;

    KVDoubleProperty MasterGain{0.0}; // linear factor on every input; the knob offers 0 .. 1
    KVSignal Left;                    // outlet 0
    KVSignal Right;                   // outlet 1
    KVFunctionTable PanLaw{PanLawSegments}; // (1 + cos pi x + sin pi x) / 2 over 0 .. 1, guard computed
    LawRange PanLawRange{0.0, 1.0, 1.0 / PanLawSegments, &PanLaw};
};

// Threads: as the stereo mixers (stereomixers.h): the editor writes values and changed bits on the GUI
// thread, Process takes them at the start of its next block on the audio thread. The law is filled at
// construction and only read afterwards.
template <int N>
class SKPanPotMixerOf : public SKPanPotMixer
{
public:
    static constexpr int Inputs = N;

    explicit SKPanPotMixerOf(KVDynSigContext* context = nullptr);

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;
    KVDoubleProperty& GetChannelGain(int i) override { return Gain[i]; }
    KVDoubleProperty& GetChannelPan(int i) override { return Pan[i]; }

    KVDoubleProperty Gain[N]; // linear factor of input i; the knobs offer 0 .. 1
    KVDoubleProperty Pan[N];  // position of input i: 0 left, 0.5 centre (the default), 1 right
    KVVInterp LeftRamps[N];   // input i's gain into the left output
    KVVInterp RightRamps[N];  // and into the right output
};

extern template class SKPanPotMixerOf<2>;
extern template class SKPanPotMixerOf<3>;
extern template class SKPanPotMixerOf<4>;
extern template class SKPanPotMixerOf<6>;
extern template class SKPanPotMixerOf<8>;
extern template class SKPanPotMixerOf<12>;
using SKP2Mixer = SKPanPotMixerOf<2>;
using SKP3Mixer = SKPanPotMixerOf<3>;
using SKP4Mixer = SKPanPotMixerOf<4>;
using SKP6Mixer = SKPanPotMixerOf<6>;
using SKP8Mixer = SKPanPotMixerOf<8>;
using SKP12Mixer = SKPanPotMixerOf<12>;

// The editor of every size: the master knob, then per input a pan knob above a gain knob, in columns
// 45 pixels apart, numbered from 1.
class TPanPotMixerForm : public TContraptionForm
{
public:
    TPanPotMixerForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    SKPanPotMixer* Processor;
    QJZRKnob* MasterKnob;
    std::vector<QJZRKnob*> PanKnobs;  // input i's pan; element 0 is the design's Knob1
    std::vector<QJZRKnob*> GainKnobs; // input i's gain; element 0 is the design's Knob2
};
