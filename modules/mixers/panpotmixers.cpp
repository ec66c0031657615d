/*
 * Runs the pan-pot mixers, which send each mono input to a left and a right output, and builds
 * their editor. Each input has a gain and a pan. On any change, its two ramps are aimed at the pan
 * law read at pan and at 1 - pan, each times gain x master. MixChannels then stores the first
 * patched input into Left and Right and adds the rest. PanLawAt reads the law from a function
 * table by fractional position, and the editor puts a row of pan knobs above a row of gain knobs.
 */
#include "modules/mixers/panpotmixers.h"

#include "modules/mixers/mixerforms.h"
#include "patch/kvopt.h"
#include "patch/maker.h"

// ---- processors

SKPanPotMixer::SKPanPotMixer(KVDynSigContext* context, int inputs) : KVSignalProcessor(context, inputs, 2)
{
    SetOutletSignal(0, &Left);
    SetOutletSignal(1, &Right);
    PanLaw.FillEqualPowerCurve();
}

double SKPanPotMixer::PanLawAt(double x) const
{
    const KVFunctionTable& table = *PanLawRange.Table;
    // x becomes a fractional table index k: with a Start of 0 and a Step of 0.25, x = 0.5 gives k
    // = 2. A k below 0, or a NaN (which fails every comparison), takes the first entry. A k of
    // Count or more takes the entry at Count, and anything between is interpolated by
    // KVInterpLookup.
    const double k = (x - PanLawRange.Start) / PanLawRange.Step;
    if (!(k >= 0.0))
        return table[0];
    if (k < table.Count)
        return KVInterpLookup(table.Data, static_cast<float>(k));
    return table[table.Count];
}

template <int N>
SKPanPotMixerOf<N>::SKPanPotMixerOf(KVDynSigContext* context) : SKPanPotMixer(context, N)
{
    // Every pan starts centred at 0.5, so both sides read the law at the same point until a pan is
    // turned.
    for (KVDoubleProperty& pan : Pan)
        pan.Set(0.5);
}

template <int N>
KVPropertyTable* SKPanPotMixerOf<N>::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, [this](KVPropertyList& list) {
        list.Add("MasterGain", MasterGain);
        for (int i = 0; i < N; ++i) {
            list.Add(KVFormatName("Gain_%d", i), Gain[i]);
            list.Add(KVFormatName("Pan_%d", i), Pan[i]);
        }
    });
}

template <int N>
void SKPanPotMixerOf<N>::Process()
{
    // The change protocol. A pan bit is looked at only when the gain's was clear; one left set beside a
    // gain change is taken at the next block, which aims at the same targets again.
    const bool masterChanged = MasterGain.TestAndClearChanged();
    const double master = MasterGain.Get();
    for (int i = 0; i < N; ++i) {
        const bool gainChanged = Gain[i].TestAndClearChanged();
        const bool panChanged = !gainChanged && Pan[i].TestAndClearChanged();
        if (masterChanged || gainChanged || panChanged) {
            const double g = mixblocks::UsableGain(Gain[i].Get() * master);
            const double pan = Pan[i].Get();
            // The two sides read the law at mirrored points. At pan 0.5 both read it at 0.5, while
            // at pan 0 Left reads it at 0 and Right at 1.
            LeftRamps[i].Set(PanLawAt(pan) * g);
            RightRamps[i].Set(PanLawAt(1.0 - pan) * g);
        }
    }

    // The connected inputs in order, each read by both sides.
    mixblocks::Channel live[N];
    int n = 0;
    for (int i = 0; i < N; ++i) {
        const KVSignal* in = Inlets[i].Signal;
        if (in == &SilentInput)
            continue; // an unpatched input: its ramps wait where they are
        live[n].In[0] = live[n].In[1] = in;
        live[n].Ramp[0] = &LeftRamps[i];
        live[n].Ramp[1] = &RightRamps[i];
        ++n;
    }
    KVSignal* outs[2] = {&Left, &Right};
    mixblocks::MixChannels(outs, 2, live, n);
}

template class SKPanPotMixerOf<2>;
template class SKPanPotMixerOf<3>;
template class SKPanPotMixerOf<4>;
template class SKPanPotMixerOf<6>;
template class SKPanPotMixerOf<8>;
template class SKPanPotMixerOf<12>;

// ---- editor

TPanPotMixerForm::TPanPotMixerForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKPanPotMixer*>(contraption->Processor))
{
    using namespace mixerforms;
    controlkit::LoadingScope loading(this);
    SetClientSize(140, 103);

    NewAutoSizeLabel(this, "Pan:", 0, 21);
    NewAutoSizeLabel(this, "Gain:", 0, 61);
    NewLabel(this, "Master", 30, 51, 35, 13, Qt::AlignHCenter);
    MasterKnob = NewKnob(this, 30, 65, 1.0, [this](QObject*, double value) { Processor->MasterGain.Set(value); });

    const int inputs = Processor->InletCount();
    const auto pan = [this](int i) -> KVDoubleProperty& { return Processor->GetChannelPan(i); };
    const auto gain = [this](int i) -> KVDoubleProperty& { return Processor->GetChannelGain(i); };
    PanKnobs = KnobRow(this, inputs, 75, 25, pan);
    GainKnobs = KnobRow(this, inputs, 75, 65, gain);
    for (int i = 0; i < inputs; ++i)
        NewLabel(this, QString::number(i + 1), 60 + ColumnPitch * i, 21, 14, 13, Qt::AlignRight);
    // The width is one pitch past the last knob's left: with 6 inputs, 75 + 45 x 5 + 45 = 345.
    SetWindowWidth(this, 75 + ColumnPitch * (inputs - 1) + ColumnPitch);
}

void TPanPotMixerForm::UpdateControls()
{
    MasterKnob->SetValue(Processor->MasterGain.Get());
    // One loop serves both rows, since KnobRow built them with the same count, so input i's gain
    // and pan knobs share index i.
    for (size_t i = 0; i < GainKnobs.size(); ++i) {
        GainKnobs[i]->SetValue(Processor->GetChannelGain(static_cast<int>(i)).Get());
        PanKnobs[i]->SetValue(Processor->GetChannelPan(static_cast<int>(i)).Get());
    }
    TContraptionForm::UpdateControls();
}

// ---- makers: "Mixers", help topic 1015, any number of instances

namespace {
template <class Mixer>
using PanPotMixerMaker = TMakerTemplate<Mixer, TPanPotMixerForm>;
}

// Each function builds its maker once, on its first call, as a function-local static.
void RegisterP2MixerMaker() { static PanPotMixerMaker<SKP2Mixer> maker("P2Mixer", "Mixers", 1015, false); }
void RegisterP3MixerMaker() { static PanPotMixerMaker<SKP3Mixer> maker("P3Mixer", "Mixers", 1015, false); }
void RegisterP4MixerMaker() { static PanPotMixerMaker<SKP4Mixer> maker("P4Mixer", "Mixers", 1015, false); }
void RegisterP6MixerMaker() { static PanPotMixerMaker<SKP6Mixer> maker("P6Mixer", "Mixers", 1015, false); }
void RegisterP8MixerMaker() { static PanPotMixerMaker<SKP8Mixer> maker("P8Mixer", "Mixers", 1015, false); }
void RegisterP12MixerMaker() { static PanPotMixerMaker<SKP12Mixer> maker("P12Mixer", "Mixers", 1015, false); }
