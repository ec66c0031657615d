/*
 * Multiplies input 0, dithered and DC-blocked, by either input 1 treated the same way or a sine
 * carrier read from a one-period table. Frequency updates the carrier's increment only when it
 * changes. AM is read every block to choose between the ring and AM products.
 */
#include "modules/effects/ringam.h"

#include "controls/QJZRKnob.h"
#include "patch/maker.h"

#include <QLabel>
#include <QRadioButton>

// ---- processor

SKRingAM::SKRingAM() : KVSignalProcessor(nullptr, 2, 1), Oscillator(&SineTable)
{
    SineTable.AddSinusoid(1.0f, 1.0f, 0.0f, 0.0f);
    SetOutletSignal(0, &Work[0]);
}

KVPropertyTable* SKRingAM::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"Frequency", Frequency}, {"AM", AM}});
}

void SKRingAM::Process()
{
    if (Frequency.TestAndClearChanged())
        Oscillator.Increment = SineTable.Count / (KVSampleRate / Frequency.Get());
    const bool am = AM.Get();

    KVSignal& w0 = Work[0];
    Noise.Generate(w0);
    w0 += *Inlets[0].Signal;
    DCState[0].Process(w0, w0);

    // With inlet 1 patched the oscillator is not run, so its phase stays put until the inlet is
    // unpatched.
    if (InletConnected(1)) {
        KVSignal& w1 = Work[1];
        Noise.Generate(w1);
        w1 += *Inlets[1].Signal;
        DCState[1].Process(w1, w1);
        w0 *= w1;
    } else if (am) {
        // (v + 1) / 2 lifts the carrier from -1 .. 1 to 0 .. 1: a trough silences the sample and a
        // crest keeps it whole.
        Oscillator.Run(KVBlockSize, [&](uint32_t i, float v) { w0[i] = (v + 1.0f) * 0.5f * w0[i]; });
    } else {
        Oscillator.Run(KVBlockSize, [&](uint32_t i, float v) { w0[i] = v * w0[i]; });
    }
}

// ---- editor

TRingAMForm::TRingAMForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKRingAM*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    setWindowTitle("RingAM");
    SetClientSize(132, 73);

    auto* label = new QLabel("Frequency", this);
    label->move(1, 21);
    FrequencyKnob = new QJZRKnob(this);
    FrequencyKnob->setGeometry(10, 35, 35, 35);
    FrequencyKnob->SetMin(20.0);
    FrequencyKnob->SetMax(1500.0);
    FrequencyKnob->SetFrequency(1.0);
    FrequencyKnob->OnChange = [this](QObject*, double value) { Processor->Frequency.Set(value); };

    RingRadioButton = new QRadioButton("Ring Mod", this);
    RingRadioButton->move(55, 25);
    RingRadioButton->setChecked(true);
    // clicked fires only on a user's action, not on setChecked, so UpdateControls can check a
    // button without writing AM back.
    QObject::connect(RingRadioButton, &QRadioButton::clicked, this, [this] { Processor->AM.Set(false); });
    AMRadioButton = new QRadioButton("AM", this);
    AMRadioButton->move(55, 45);
    QObject::connect(AMRadioButton, &QRadioButton::clicked, this, [this] { Processor->AM.Set(true); });
}

void TRingAMForm::UpdateControls()
{
    FrequencyKnob->SetValue(Processor->Frequency.Get());
    if (Processor->AM.Get())
        AMRadioButton->setChecked(true);
    else
        RingRadioButton->setChecked(true);
    TContraptionForm::UpdateControls();
}

// ---- maker

void RegisterRingAMMaker()
{
    static TMakerTemplate<SKRingAM, TRingAMForm> maker("RingAM", "Effects", 1007, false);
}
