#include "modules/effects/flanger.h"
#include "patch/cpu.h"

#include "controls/QJRangeSlider.h"
#include "controls/controlkit.h"
#include "modules/effects/formparts.h"
#include "patch/bounded.h"
#include "patch/maker.h"

// ---- processor

namespace {

// The comb's pass with the mix. The comb's input is the DC-blocked, dithered inlet, made a quad at a time
// in the comb's own pass, so that the blocker's recursion (the one serial chain) runs alongside the
// comb's work instead of before it. The blocker and the dither run on copies: the comb's ring stores
// could otherwise alias their fields, which would then go through memory. Copied for AVX2: the same
// operations in fewer instructions.
SK_ALWAYS_INLINE inline void CombPass(SKFlanger& p, const KVSignal& in)
{
    KVDCBlocker blocker = p.DCBlocker;
    KVNoise::Quads dither(p.Noise);
    const KVWetDryMix mix = p.Mix;
    float* const out = p.Output.Samples;
    // Fed from its own outlet, the dry signal is the output itself, which the comb has just written.
    const bool selfFed = &in == &p.Output;
    p.Comb.ProcessQuads(
        [&](int i) SK_ALWAYS_INLINE {
            KVNoise::Lanes x;
            __builtin_memcpy(&x, in.Samples + i, sizeof x);
            return blocker.Tick4(x) + dither.Take();
        },
        [&](int i, KVNoise::Lanes y) SK_ALWAYS_INLINE {
            KVNoise::Lanes dry = y;
            if (!selfFed)
                __builtin_memcpy(&dry, in.Samples + i, sizeof dry);
            const KVNoise::Lanes v = mix.Mixed(y, dry);
            __builtin_memcpy(out + i, &v, sizeof v);
        });
    p.DCBlocker = blocker;
    dither.StoreTo(p.Noise);
}

__attribute__((target("avx2"))) void CombPassAvx2(SKFlanger& p, const KVSignal& in) { CombPass(p, in); }
void CombPassPlain(SKFlanger& p, const KVSignal& in) { CombPass(p, in); }

} // namespace

SKFlanger::SKFlanger() : KVSignalProcessor(nullptr, 1, 1)
{
    Sweep.AddSinusoid(1.0f, 0.5f, 0.0f, 0.5f);
    SetOutletSignal(0, &Output);
}

KVPropertyTable* SKFlanger::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              {{"MinFrequency", MinFrequency},
                               {"MaxFrequency", MaxFrequency},
                               {"Rate", Rate},
                               {"Feedback", Feedback},
                               {"WetDryMix", WetDryMix}});
}

void SKFlanger::Process()
{
    // The oscillator steps once per block: its increment is table points per block.
    if (Rate.TestAndClearChanged())
        Oscillator.Increment = SweepPoints / ((KVSampleRate / KVBlockSize) / Rate.Get());
    // Beyond +/-1 the comb would grow without end.
    if (Feedback.TestAndClearChanged())
        Comb.Feedback.Set(Bounded(Feedback.Get(), -1.0, 1.0, 0.0));
    if (WetDryMix.TestAndClearChanged())
        Mix.SetMix(BoundedFloat(WetDryMix.Get()));

    // One point of the sweep per block; the comb ramps its delay there over the block. A frequency the
    // ring cannot delay (below about 9.57 Hz, or not above 0) is kept to the ring where it is read.
    const double low = MinFrequency.Get();
    const float f = BoundedFloat(low + Oscillator.Tick() * (MaxFrequency.Get() - low));
    Comb.Frequency = f;
    Comb.Delay.Set(KVSampleRate / f);

    CopyFor(ThisCpu, CombPassPlain, CombPassAvx2)(*this, *Inlets[0].Signal);
}

// ---- editor

TFlangerForm::TFlangerForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKFlanger*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    SetClientSize(ClientWidth, ClientHeight);

    constexpr int left = 84, width = ClientWidth - 90, height = 20;
    formparts::NewLabel(this, "Range:", 6, 24);
    FrequencyRangeSlider = new QJRangeSlider(this);
    FrequencyRangeSlider->SetOrientation(rsHorizontal);
    FrequencyRangeSlider->SetMin(FrequencyMin);
    FrequencyRangeSlider->SetMax(FrequencyMax);
    FrequencyRangeSlider->SetScale(rscLogarithmic);
    FrequencyRangeSlider->setGeometry(left, 21, width, height);
    FrequencyRangeSlider->OnChange = [this](QObject*, double low, double high) { FrequencyRangeSliderChange(low, high); };
    formparts::NewLabel(this, "Rate:", 6, 48);
    RateSlider = formparts::NewFader(this, left, 45, width, height, RateMin, RateMax, scLogarithmic);
    formparts::NewLabel(this, "Feedback:", 6, 72);
    FeedbackSlider = formparts::NewFader(this, left, 69, width, height, 0.0, FeedbackMax);
    formparts::NewLabel(this, "Wet/dry mix:", 6, 96);
    WetnessSlider = formparts::NewFader(this, left, 93, width, height, 0.0, 1.0);
    RateSlider->OnChange = [this](QObject*, double v) { RateSliderChange(v); };
    FeedbackSlider->OnChange = [this](QObject*, double v) { FeedbackSliderChange(v); };
    WetnessSlider->OnChange = [this](QObject*, double v) { WetnessSliderChange(v); };
}

void TFlangerForm::FrequencyRangeSliderChange(double low, double high)
{
    Processor->MinFrequency.Set(low);
    Processor->MaxFrequency.Set(high);
}

void TFlangerForm::RateSliderChange(double value) { Processor->Rate.Set(value); }

void TFlangerForm::FeedbackSliderChange(double value) { Processor->Feedback.Set(value); }

void TFlangerForm::WetnessSliderChange(double value) { Processor->WetDryMix.Set(value); }

void TFlangerForm::UpdateControls()
{
    FrequencyRangeSlider->SetValue0(Processor->MinFrequency.Get());
    FrequencyRangeSlider->SetValue1(Processor->MaxFrequency.Get());
    RateSlider->SetValue(Processor->Rate.Get());
    FeedbackSlider->SetValue(Processor->Feedback.Get());
    WetnessSlider->SetValue(Processor->WetDryMix.Get());
    TContraptionForm::UpdateControls();
}

// ---- maker

void RegisterFlangerMaker()
{
    static TMakerTemplate<SKFlanger, TFlangerForm> maker("Flanger", "Effects", 1010, false);
}
