#include "modules/mixers/crossfader.h"

#include "controls/QJZRSlider.h"
#include "modules/mixers/mixblocks.h"
#include "modules/mixers/mixerforms.h"
#include "patch/maker.h"

namespace {

constexpr double FiveHertz = 31.415926; // radians per second

// out := a x ga + b x gb for both sides, when no input is an output.
void Sum(float* __restrict left, float* __restrict right, const float* al, const float* ar, const float* bl,
         const float* br, const float* __restrict ga, const float* __restrict gb)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
        left[j] = al[j] * ga[j] + bl[j] * gb[j];
        right[j] = ar[j] * ga[j] + br[j] * gb[j];
    }
}

} // namespace

// ---- processor

SKCrossfader::SKCrossfader(KVDynSigContext* context)
    : KVSignalProcessor(context, 4, 2),
      SmootherA(static_cast<float>(KVSampleRate), 0.0f, 0.0f, FiveHertz),
      SmootherB(static_cast<float>(KVSampleRate), 0.0f, 0.0f, FiveHertz)
{
    SetOutletSignal(0, &Left);
    SetOutletSignal(1, &Right);
}

KVPropertyTable* SKCrossfader::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              {{"MasterGain", MasterGain}, {"TrimA", TrimA}, {"TrimB", TrimB}, {"Fade", Fade}});
}

void SKCrossfader::Process()
{
    // A source with one side patched is heard on both; one with neither reads the silent block.
    const auto side = [this](int inlet, int other) {
        return InletConnected(inlet) ? Inlets[inlet].Signal : Inlets[other].Signal;
    };
    const float* al = side(0, 1)->Samples;
    const float* ar = side(1, 0)->Samples;
    const float* bl = side(2, 3)->Samples;
    const float* br = side(3, 2)->Samples;

    const double f = Fade.Get();
    const double master = MasterGain.Get();
    SmootherA.SetTarget(mixblocks::UsableGain(FadeGainA(f) * TrimA.Get() * master));
    SmootherB.SetTarget(mixblocks::UsableGain(FadeGainB(f) * TrimB.Get() * master));

    // Both smoothers step once per sample; their two curves are taken first so that the sums below run
    // over whole blocks. Working copies keep the states out of memory the outputs might alias.
    float gainA[KVBlockSize];
    float gainB[KVBlockSize];
    KVGainSmoother a = SmootherA;
    KVGainSmoother b = SmootherB;
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
        gainA[j] = a.Step();
        gainB[j] = b.Step();
    }
    a.Flush();
    b.Flush();
    SmootherA = a;
    SmootherB = b;

    // An input may be one of the outputs (a cord from the fader's own outlet): sample j of an output is
    // then written only after sample j of every input is read, as a sample-by-sample loop does.
    float* left = Left.Samples;
    float* right = Right.Samples;
    const bool apart = al != left && al != right && ar != left && ar != right && bl != left && bl != right &&
                       br != left && br != right;
    if (apart) {
        Sum(left, right, al, ar, bl, br, gainA, gainB);
    } else {
        for (uint32_t j = 0; j < KVBlockSize; ++j) {
            left[j] = al[j] * gainA[j];
            right[j] = ar[j] * gainA[j];
            left[j] += bl[j] * gainB[j];
            right[j] += br[j] * gainB[j];
        }
    }
}

// ---- editor

TCrossfaderForm::TCrossfaderForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKCrossfader*>(contraption->Processor))
{
    using namespace mixerforms;
    controlkit::LoadingScope loading(this);
    setWindowTitle("CrossfaderForm");
    SetClientSize(292, 74);

    NewLabel(this, "Master", -2, 20, 46, 13, Qt::AlignHCenter);
    NewLabel(this, "1 & 2", 41, 20, 56, 13, Qt::AlignHCenter);
    NewLabel(this, "3 & 4", 241, 20, 56, 13, Qt::AlignHCenter);
    MasterKnob = NewKnob(this, 3, 34, 1.5, [this](QObject*, double value) { Processor->MasterGain.Set(value); });
    Knob1 = NewKnob(this, 51, 34, 1.5, [this](QObject*, double value) { Processor->TrimA.Set(value); });

    Fader = new QJZRSlider(this);
    Fader->setGeometry(96, 34, 144, 35);
    Fader->SetOrientation(soHorizontal);
    Fader->SetMin(0.0);
    Fader->SetMax(1.0);
    Fader->SetFrequency(1.0);
    Fader->OnChange = [this](QObject*, double value) { Processor->Fade.Set(value); };

    Knob2 = NewKnob(this, 251, 34, 1.5, [this](QObject*, double value) { Processor->TrimB.Set(value); });
}

void TCrossfaderForm::UpdateControls()
{
    Fader->SetValue(Processor->Fade.Get());
    Knob1->SetValue(Processor->TrimA.Get());
    Knob2->SetValue(Processor->TrimB.Get());
    MasterKnob->SetValue(Processor->MasterGain.Get());
    TContraptionForm::UpdateControls();
}

// ---- maker: "Mixers", help topic 1017, any number of instances

void RegisterCrossfaderMaker()
{
    static TMakerTemplate<SKCrossfader, TCrossfaderForm> maker("Crossfader", "Mixers", 1017, false);
}
