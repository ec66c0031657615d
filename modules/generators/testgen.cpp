#include "modules/generators/testgen.h"

#include "controls/QJNumberEdit.h"
#include "controls/QJZRKnob.h"
#include "controls/controlkit.h"
#include "patch/maker.h"

#include <QLabel>
#include <QRadioButton>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {
constexpr float TwoPi = 6.283185f;
constexpr double SmootherCutoff = 125.663704; // 2 pi x 20 Hz, in radians per second
} // namespace

SKTestSignalGenerator::SKTestSignalGenerator(KVDynSigContext* context)
    : KVSignalProcessor(context, 0, 1),
      Noise(KVNoise::TimeSeed(), 0.0, 1.0),
      Smoother(static_cast<float>(KVSampleRate), 0.0f, 0.0f, SmootherCutoff)
{
    SetOutletSignal(0, &Output);
    Rotator.SetAngle(AngleOf(440.0));
}

KVPropertyTable* SKTestSignalGenerator::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              {{"Amplitude", Amplitude}, {"Frequency", Frequency}, {"Waveform", Waveform}});
}

float SKTestSignalGenerator::AngleOf(double hz)
{
    if (!(std::fabs(hz) <= FLT_MAX))
        return std::numeric_limits<float>::quiet_NaN();
    // The product and the quotient are taken wider and rounded once, so 440 Hz gives exactly the
    // single(2764.601402282715 / 44100) the generator starts with.
    return static_cast<float>(static_cast<double>(TwoPi) * static_cast<double>(static_cast<float>(hz)) / 44100.0);
}

void SKTestSignalGenerator::Process()
{
    if (Waveform.Get() == 1) {
        // In noise mode the bit is left alone, so a frequency set meanwhile is taken here.
        if (Frequency.TestAndClearChanged()) {
            const float w = AngleOf(Frequency.Get());
            if (std::isfinite(w)) // a frequency from a document that no float holds keeps the angle
                Rotator.SetAngle(w);
        }
        Rotator.Fill(Output.Samples, KVBlockSize);
        // Every rotation rounds the pair; left alone its length drifts by tens of dB in an hour.
        Rotator.Renormalize();
    } else {
        Noise.Generate(Output);
    }
    if (Amplitude.TestAndClearChanged())
        Smoother.SetTarget(Amplitude.Get());
    Smoother.ProcessInPlace(Output);
}

// ---- the editor

TTestGenForm::TTestGenForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption),
      Generator(contraption ? static_cast<SKTestSignalGenerator*>(contraption->Processor) : nullptr)
{
    controlkit::LoadingScope loading(this);
    setWindowTitle(QStringLiteral("Test Signal Generator"));
    SetClientSize(182, 73);

    SineRadioButton = new QRadioButton(QStringLiteral("Sine"), this);
    SineRadioButton->setGeometry(8, 26, 54, 17);
    SineRadioButton->setChecked(true);
    NoiseRadioButton = new QRadioButton(QStringLiteral("Noise"), this);
    NoiseRadioButton->setGeometry(8, 48, 54, 17);
    QObject::connect(SineRadioButton, &QRadioButton::clicked, this, [this] { SineRadioButtonClick(); });
    QObject::connect(NoiseRadioButton, &QRadioButton::clicked, this, [this] { SineRadioButtonClick(); });

    VolumeKnob = new QJZRKnob(this);
    VolumeKnob->setGeometry(68, 18, 40, 40);
    VolumeKnob->SetMin(0.0);
    VolumeKnob->SetMax(1.0);
    VolumeKnob->SetFrequency(1.0);
    VolumeKnob->SetTickStyle(tsAuto);
    VolumeKnob->OnChange = [this](QObject*, double value) {
        if (Generator)
            Generator->Amplitude.Set(value);
    };
    VolumeLabel = new QLabel(QStringLiteral("Volume"), this);
    VolumeLabel->setGeometry(64, 58, 48, 14);
    VolumeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    FrequencyNumberEdit = new QJNumberEdit(this);
    FrequencyNumberEdit->setGeometry(114, 27, 62, QJNumberEdit::kHeight);
    FrequencyNumberEdit->SetMin(10.0);
    FrequencyNumberEdit->SetMax(20000.0);
    FrequencyNumberEdit->SetIncrement(1.0);
    FrequencyNumberEdit->OnChange = [this](QObject*, double value) {
        if (Generator)
            Generator->Frequency.Set(value);
    };
    HzLabel = new QLabel(QStringLiteral("(Hz)"), this);
    HzLabel->setGeometry(114, 52, 62, 14);
    HzLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void TTestGenForm::SineRadioButtonClick()
{
    if (Generator)
        Generator->Waveform.Set(SineRadioButton->isChecked() ? 1 : 0);
}

void TTestGenForm::UpdateControls()
{
    if (Generator) {
        const int waveform = Generator->Waveform.Get();
        // Exclusive buttons refuse to be unchecked together; a waveform other than 0 or 1, which
        // only a document gives, checks neither.
        SineRadioButton->setAutoExclusive(false);
        NoiseRadioButton->setAutoExclusive(false);
        SineRadioButton->setChecked(waveform == 1);
        NoiseRadioButton->setChecked(waveform == 0);
        SineRadioButton->setAutoExclusive(true);
        NoiseRadioButton->setAutoExclusive(true);
        VolumeKnob->SetValue(Generator->Amplitude.Get());
        FrequencyNumberEdit->SetValue(Generator->Frequency.Get());
    }
    TContraptionForm::UpdateControls();
}

void RegisterTestGenMaker()
{
    static TMakerTemplate<SKTestSignalGenerator, TTestGenForm> maker("TestGen", "Signal Generators", 1002, false);
}
