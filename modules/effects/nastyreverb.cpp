/*
 * Builds a stereo reverb from a bank of parallel combs fed by DC-blocked input, whose sum passes
 * through one shared allpass and then splits into two parallel allpasses, one per output channel.
 * The signal processor adds generated noise to its single inlet, runs the reverb in place, and
 * blends wet with dry on each outlet. The editor form shows two faders that write the properties,
 * which Process reads by their changed bits. The maker registers the processor and form pair once.
 */
#include "modules/effects/nastyreverb.h"

#include "controls/controlkit.h"
#include "modules/effects/formparts.h"
#include "patch/bounded.h"
#include "patch/maker.h"

#include <cmath>

// ---- network

namespace {

// An allpass's coefficient: 0.001 ^ (its delay in seconds * k). The two factors make the shared
// allpass and the output pair come to 0.7.
constexpr long double SharedAllpassFactor = 10.326844632622501L;
constexpr long double OutputAllpassFactor = 30.37298019681691L;

template <class Element>
void Tune(Element& e, double seconds)
{
    e.Frequency = 1.0 / seconds;
    // The delay in samples is the sample rate times the delay in seconds, e.g. 0.05 s at 44100 Hz
    // gives 2205 samples.
    e.Delay.Set(KVSampleRate / e.Frequency);
}

double AllpassGain(double seconds, long double factor)
{
    return static_cast<double>(std::pow(0.001L, static_cast<long double>(seconds) * factor));
}

} // namespace

KVCmixReverb::KVCmixReverb()
{
    for (int i = 0; i < CombCount; ++i)
        Tune(Combs[i], DelayTable[i]);
    const double shared = DelayTable[4];
    const double left = DelayTable[5];
    // Scaling the right delay by RightDetune makes the two output allpasses differ, so the
    // channels do not come out identical.
    const double right = DelayTable[5] * RightDetune;
    Tune(Allpasses[0], shared);
    Tune(Allpasses[1], left);
    Tune(Allpasses[2], right);
    Allpasses[0].Gain.Set(AllpassGain(shared, SharedAllpassFactor));
    Allpasses[1].Gain.Set(AllpassGain(left, OutputAllpassFactor));
    Allpasses[2].Gain.Set(AllpassGain(right, OutputAllpassFactor));
    // This must follow the Tune calls, since SetReverbTime reads each comb's Frequency.
    SetReverbTime(1.0);
}

void KVCmixReverb::SetReverbTime(double seconds)
{
    for (KVComb& comb : Combs)
        comb.Feedback.Set(seconds > 0.0 ? std::pow(0.001, (1.0 / comb.Frequency) / seconds) : 0.0);
}

void KVCmixReverb::Process(const KVSignal& input, KVSignal& left, KVSignal& right)
{
    // Comb 0 takes the DC-blocked input as the blocker makes it, keeping it for the other three, so
    // that the blocker's recursion runs alongside the comb's work. The blocker runs on a copy, since
    // the ring stores could otherwise alias its fields.
    KVDCBlocker blocker = DCBlocker;
    Combs[0].ProcessBlockDelayFrom(
        [&](int i) {
            const float x = blocker.Tick(input.Samples[i]);
            Input.Samples[i] = x;
            return x;
        },
        CombSum);
    // Writing the copy back carries the blocker's state into the next block.
    DCBlocker = blocker;
    // These combs read Input, which comb 0 filled, so comb 0 must run first.
    for (int i = 1; i < CombCount; ++i) {
        Combs[i].ProcessBlockDelay(Input, Scratch);
        CombSum += Scratch;
    }
    Allpasses[0].ProcessBlockDelay(CombSum, Scratch);
    Scratch *= 0.25f;
    // The output pair is parallel: both take the shared allpass's output.
    Allpasses[1].ProcessBlockDelay(Scratch, left);
    Allpasses[2].ProcessBlockDelay(Scratch, right);
}

// ---- processor

SKCmixReverb::SKCmixReverb() : KVSignalProcessor(nullptr, 1, 2)
{
    SetOutletSignal(0, &Left);
    SetOutletSignal(1, &Right);
}

KVPropertyTable* SKCmixReverb::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"ReverbTime", ReverbTime}, {"WetDryMix", WetDryMix}});
}

void SKCmixReverb::Process()
{
    if (ReverbTime.TestAndClearChanged())
        Reverb.SetReverbTime(ReverbTime.Get());
    const KVSignal& in = *Inlets[0].Signal;
    Noise.Generate(Left);
    Left += in;
    // Left is read only during comb 0's pass and written only by the last allpass, so it serves as
    // both input and left output.
    Reverb.Process(Left, Left, Right);
    if (WetDryMix.TestAndClearChanged())
        Mix.SetMix(BoundedFloat(WetDryMix.Get()));
    // The dry side is the bare inlet, without the added noise.
    Mix.Apply(in, Left);
    Mix.Apply(in, Right);
}

// ---- editor

TNastyReverbForm::TNastyReverbForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKCmixReverb*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    SetClientSize(ClientWidth, ClientHeight);

    constexpr int left = 84, width = ClientWidth - 90, height = 20;
    formparts::NewLabel(this, "Reverb time:", 6, 24);
    ReverbTimeSlider = formparts::NewFader(this, left, 21, width, height, ReverbTimeMin, ReverbTimeMax);
    formparts::NewLabel(this, "Wet/dry mix:", 6, 48);
    WetnessSlider = formparts::NewFader(this, left, 45, width, height, 0.0, 1.0);
    ReverbTimeSlider->OnChange = [this](QObject*, double v) { ReverbTimeSliderChange(v); };
    WetnessSlider->OnChange = [this](QObject*, double v) { WetnessSliderChange(v); };
}

// This runs on the GUI thread, and Process applies the value when it sees the changed bit.
void TNastyReverbForm::ReverbTimeSliderChange(double value) { Processor->ReverbTime.Set(value); }

void TNastyReverbForm::WetnessSliderChange(double value) { Processor->WetDryMix.Set(value); }

void TNastyReverbForm::UpdateControls()
{
    ReverbTimeSlider->SetValue(Processor->ReverbTime.Get());
    WetnessSlider->SetValue(Processor->WetDryMix.Get());
    TContraptionForm::UpdateControls();
}

// ---- maker

void RegisterNastyReverbMaker()
{
    static TMakerTemplate<SKCmixReverb, TNastyReverbForm> maker("NastyReverb", "Effects", 1009, false);
}
