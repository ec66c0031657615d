/*
 * Stereo mixer processors for each pair count, with their shared editor and makers. At the start
 * of each block, Process retargets every pair's ramp from MasterGain and that pair's gain. It then
 * gathers the patched pairs in order and hands them to mixblocks::MixChannels, which writes Left
 * and Right. The editor's master knob sets MasterGain directly, and its row of knobs is given each
 * pair's gain property. UpdateControls reads the properties back into the knobs.
 */
#include "modules/mixers/stereomixers.h"

#include "modules/mixers/mixerforms.h"
#include "patch/maker.h"

// ---- processors

SKStereoMixer::SKStereoMixer(KVDynSigContext* context, int pairs) : KVSignalProcessor(context, 2 * pairs, 2)
{
    SetOutletSignal(0, &Left);
    SetOutletSignal(1, &Right);
}

template <int N>
KVPropertyTable* SKStereoMixerOf<N>::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              [this](KVPropertyList& list) { mixblocks::ListGains(list, MasterGain, Gain, N); });
}

template <int N>
void SKStereoMixerOf<N>::Process()
{
    // Ramps are retargeted before the patch is examined, so an unpatched pair's ramp still takes
    // its new target.
    mixblocks::RetargetGains(MasterGain, Gain, Ramps, N);

    // The live pairs in order, both sides of a pair through its one ramp.
    mixblocks::Channel live[N];
    int n = 0;
    for (int i = 0; i < N; ++i) {
        const KVSignal* l = Inlets[2 * i].Signal;
        const KVSignal* r = Inlets[2 * i + 1].Signal;
        if (l == &SilentInput) {
            if (r == &SilentInput)
                continue; // an unpatched pair: its ramp waits where it is
            l = r;        // one side patched: heard on both
        } else if (r == &SilentInput) {
            r = l;
        }
        live[n].In[0] = l;
        live[n].In[1] = r;
        // Both sides share one ramp, so a pair keeps its left/right balance while its gain glides.
        live[n].Ramp[0] = live[n].Ramp[1] = &Ramps[i];
        ++n;
    }
    KVSignal* outs[2] = {&Left, &Right};
    // Only the first n entries of live are filled, so only those n are passed.
    mixblocks::MixChannels(outs, 2, live, n);
}

// These explicit instantiations supply the code that the header's extern template declarations
// promise to every other unit.
template class SKStereoMixerOf<2>;
template class SKStereoMixerOf<3>;
template class SKStereoMixerOf<4>;
template class SKStereoMixerOf<6>;
template class SKStereoMixerOf<8>;
template class SKStereoMixerOf<12>;

// ---- editor

TStereoMixerForm::TStereoMixerForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKStereoMixer*>(contraption->Processor))
{
    using namespace mixerforms;
    controlkit::LoadingScope loading(this);
    setWindowTitle("SMixer");
    SetClientSize(131, 73);

    NewLabel(this, "Master", 0, 21, 56, 13, Qt::AlignHCenter);
    MasterKnob = NewKnob(this, 10, 35, 1.0, [this](QObject*, double value) { Processor->MasterGain.Set(value); });

    // Pair count from the inlet count, for example 12 inlets on an S6Mixer give 6 pairs.
    const int pairs = Processor->InletCount() / 2;
    Knobs = KnobRow(this, pairs, 55, 35, [this](int i) -> KVDoubleProperty& { return Processor->GetChannelGain(i); });
    for (int i = 0; i < pairs; ++i)
        NewLabel(this, QString("%1 & %2").arg(2 * i + 1).arg(2 * i + 2), 45 + ColumnPitch * i, 21, 56, 13,
                 Qt::AlignHCenter);
    // The width comes to 55 + pairs * ColumnPitch, one pitch past the last knob column.
    SetWindowWidth(this, 55 + ColumnPitch * (pairs - 1) + ColumnPitch);
}

void TStereoMixerForm::UpdateControls()
{
    MasterKnob->SetValue(Processor->MasterGain.Get());
    mixerforms::LoadKnobRow(Knobs, [this](int i) -> KVDoubleProperty& { return Processor->GetChannelGain(i); });
    TContraptionForm::UpdateControls();
}

// ---- makers: "Mixers", help topic 1014, any number of instances

namespace {
template <class Mixer>
using StereoMixerMaker = TMakerTemplate<Mixer, TStereoMixerForm>;
}

// The static local constructs each maker once, on the first call; later calls construct nothing.
void RegisterS2MixerMaker() { static StereoMixerMaker<SKS2Mixer> maker("S2Mixer", "Mixers", 1014, false); }
void RegisterS3MixerMaker() { static StereoMixerMaker<SKS3Mixer> maker("S3Mixer", "Mixers", 1014, false); }
void RegisterS4MixerMaker() { static StereoMixerMaker<SKS4Mixer> maker("S4Mixer", "Mixers", 1014, false); }
void RegisterS6MixerMaker() { static StereoMixerMaker<SKS6Mixer> maker("S6Mixer", "Mixers", 1014, false); }
void RegisterS8MixerMaker() { static StereoMixerMaker<SKS8Mixer> maker("S8Mixer", "Mixers", 1014, false); }
void RegisterS12MixerMaker() { static StereoMixerMaker<SKS12Mixer> maker("S12Mixer", "Mixers", 1014, false); }
