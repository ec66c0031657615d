/*
 * Runs the mono mixers and builds their editor. Each block, Process first retargets the channel
 * ramps from the changed bits, then lists the patched inputs as channels and hands them to
 * MixChannels, which stores the first into Output and adds the rest. The editor's knobs write the
 * properties on the GUI thread, and UpdateControls reads them back into the knobs. Each of the six
 * sizes is instantiated here and registered with a maker of its own.
 */
#include "modules/mixers/monomixers.h"

#include "modules/mixers/mixerforms.h"
#include "patch/maker.h"

// ---- processors

SKMonoMixer::SKMonoMixer(KVDynSigContext* context, int inputs) : KVSignalProcessor(context, inputs, 1)
{
    SetOutletSignal(0, &Output);
}

template <int N>
KVPropertyTable* SKMonoMixerOf<N>::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              [this](KVPropertyList& list) { mixblocks::ListGains(list, MasterGain, Gain, N); });
}

template <int N>
void SKMonoMixerOf<N>::Process()
{
    // This must come before the channel list is built. Every channel's changed bit is taken here,
    // patched or not, so a gain turned while its input was unpatched has already aimed that ramp
    // by the time the input is patched again.
    mixblocks::RetargetGains(MasterGain, Gain, Ramps, N);

    // The connected inputs in order.
    mixblocks::Channel live[N];
    int n = 0;
    for (int i = 0; i < N; ++i) {
        // An unpatched inlet reads SilentInput, and skipping it saves its work. With every inlet
        // unpatched, n stays 0 and MixChannels leaves Output silent.
        if (Inlets[i].Signal == &SilentInput)
            continue; // an unpatched input: its ramp waits where it is
        live[n].In[0] = live[n].In[1] = Inlets[i].Signal;
        live[n].Ramp[0] = live[n].Ramp[1] = &Ramps[i];
        ++n;
    }
    KVSignal* outs[1] = {&Output};
    mixblocks::MixChannels(outs, 1, live, n);
}

template class SKMonoMixerOf<2>;
template class SKMonoMixerOf<3>;
template class SKMonoMixerOf<4>;
template class SKMonoMixerOf<6>;
template class SKMonoMixerOf<8>;
template class SKMonoMixerOf<12>;

// ---- editor

TMonoMixerForm::TMonoMixerForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKMonoMixer*>(contraption->Processor))
{
    using namespace mixerforms;
    controlkit::LoadingScope loading(this);
    SetClientSize(104, 63);

    NewLabel(this, "M", 0, 21, 14, 13, Qt::AlignRight);
    MasterKnob = NewKnob(this, 15, 25, 1.0, [this](QObject*, double value) { Processor->MasterGain.Set(value); });

    const int inputs = Processor->InletCount();
    Knobs = KnobRow(this, inputs, 60, 25, [this](int i) -> KVDoubleProperty& { return Processor->GetChannelGain(i); });
    for (int i = 0; i < inputs; ++i)
        NewLabel(this, QString::number(i + 1), 45 + ColumnPitch * i, 21, 14, 13, Qt::AlignRight);
    // The width reaches one pitch past the left of the last knob: with 4 inputs, 60 + 45 x 3 + 45
    // = 240.
    SetWindowWidth(this, 60 + ColumnPitch * (inputs - 1) + ColumnPitch);
}

void TMonoMixerForm::UpdateControls()
{
    MasterKnob->SetValue(Processor->MasterGain.Get());
    mixerforms::LoadKnobRow(Knobs, [this](int i) -> KVDoubleProperty& { return Processor->GetChannelGain(i); });
    TContraptionForm::UpdateControls();
}

// ---- makers: "Mixers", help topic 1016, any number of instances

namespace {
template <class Mixer>
using MonoMixerMaker = TMakerTemplate<Mixer, TMonoMixerForm>;
}

void RegisterM2MixerMaker() { static MonoMixerMaker<SKM2Mixer> maker("M2Mixer", "Mixers", 1016, false); }
void RegisterM3MixerMaker() { static MonoMixerMaker<SKM3Mixer> maker("M3Mixer", "Mixers", 1016, false); }
void RegisterM4MixerMaker() { static MonoMixerMaker<SKM4Mixer> maker("M4Mixer", "Mixers", 1016, false); }
void RegisterM6MixerMaker() { static MonoMixerMaker<SKM6Mixer> maker("M6Mixer", "Mixers", 1016, false); }
void RegisterM8MixerMaker() { static MonoMixerMaker<SKM8Mixer> maker("M8Mixer", "Mixers", 1016, false); }
void RegisterM12MixerMaker() { static MonoMixerMaker<SKM12Mixer> maker("M12Mixer", "Mixers", 1016, false); }
