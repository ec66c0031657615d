#include "modules/effects/sdelay.h"

#include "controls/QJNumberEdit.h"
#include "controls/QJZRKnob.h"
#include "controls/controlkit.h"
#include "patch/bounded.h"
#include "patch/maker.h"

#include <QComboBox>
#include <QLabel>

#include <cfloat>
#include <cmath>
#include <cstdint>

// ---- processor

SKSDelay::SKSDelay() : KVSignalProcessor(nullptr, 2, 2)
{
    SetOutletSignal(0, &LeftOut);
    SetOutletSignal(1, &RightOut);
}

KVPropertyTable* SKSDelay::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"LeftDelay", LeftDelay},
                                     {"RightDelay", RightDelay},
                                     {"Feedback", Feedback},
                                     {"WetDryMix", WetDryMix},
                                     {"DelayUnits", DelayUnits}});
}

double SKSDelay::SemiquaverMs(double samplesPerTick) { return samplesPerTick * 6.0 / KVSampleRate * 1000.0; }

int SKSDelay::DelayMs(int value, int units, double semiquaverMs)
{
    // In double, so a huge count times a semiquaver cannot overflow before the clamp.
    const double ms = units == 1 ? std::trunc(value * semiquaverMs) : value;
    return static_cast<int>(Bounded(ms, MinDelayMs, MaxDelayMs, MinDelayMs));
}

void SKSDelay::Process()
{
    const int units = DelayUnits.Get();
    double q = 0.0;
    if (units == 1)
        q = SemiquaverMs(Context ? Context->SamplesPerTick.load(std::memory_order_relaxed) : KVSamplesPerTick(120.0));
    const int l = DelayMs(LeftDelay.Get(), units, q);
    const int r = DelayMs(RightDelay.Get(), units, q);

    // Both reads come before this block's writes; the 20 ms floor keeps them behind the write position.
    LeftLine.Read(LeftOut, l * 0.001);
    RightLine.Read(RightOut, r * 0.001);

    // Beyond +/-1 the echoes would grow without end.
    const double fb = Bounded(Feedback.Get(), -1.0, 1.0, 0.0);
    Dry[0] = *Inlets[0].Signal;
    const bool stereo = InletConnected(1);
    // The dither first, in a loop of its own: its seed chain does not hold up the arithmetic.
    Noise.Generate(Feed[1]);
    if (!stereo) {
        // One sum, rounded to a float once, as the stereo case's.
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Feed[0][i] = static_cast<float>(static_cast<double>(Feed[1][i]) + Dry[0][i] + RightOut[i] * fb);
        RightLine.Write(Feed[0]);
        LeftLine.Write(Feed[0]);
    } else {
        // The inputs cross: the left input feeds the right line and the right input the left one.
        Dry[1] = *Inlets[1].Signal;
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            const double e = Feed[1][i] + RightOut[i] * fb;
            Feed[0][i] = static_cast<float>(Dry[0][i] + e);
            Feed[1][i] = static_cast<float>(Dry[1][i] + e);
        }
        RightLine.Write(Feed[0]);
        LeftLine.Write(Feed[1]);
    }

    if (WetDryMix.TestAndClearChanged()) // beyond a float's range the gains would be NaN
        Mix.SetMix(static_cast<float>(Bounded(WetDryMix.Get(), -FLT_MAX, FLT_MAX, 0.0)));
    Mix.Apply(Dry[0], LeftOut);
    Mix.Apply(stereo ? Dry[1] : Dry[0], RightOut);
}

// ---- editor

namespace {

int32_t WholeCount(double v) { return static_cast<int32_t>(Bounded(std::trunc(v), INT32_MIN, INT32_MAX, 0.0)); }

QLabel* LabelAt(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    return label;
}

} // namespace

TSDelayForm::TSDelayForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKSDelay*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    setWindowTitle("SDelay");
    SetClientSize(162, 133);

    // The unit list across the top; the two times stacked on the left, the two knobs on the right.
    LabelAt(this, "Delay units:", 4, 23);
    UnitsComboBox = new QComboBox(this);
    UnitsComboBox->addItems({"Milliseconds", "Semiquavers"});
    UnitsComboBox->setGeometry(68, 20, 92, 21);
    QObject::connect(UnitsComboBox, &QComboBox::activated, this, [this](int index) { UnitsComboBoxChange(index); });

    LabelAt(this, "Delay times:", 4, 45);
    LabelAt(this, "Left:", 4, 63);
    LabelAt(this, "Right:", 4, 87);
    auto makeBox = [this](int top, KVIntProperty& property) {
        auto* box = new QJNumberEdit(this);
        box->setGeometry(38, top, 58, QJNumberEdit::kHeight);
        box->SetIntegersOnly(true);
        box->SetIncrement(1.0);
        box->SetMin(20.0);
        box->SetMax(2000.0);
        box->OnChange = [&property](QObject*, double value) { property.Set(WholeCount(value)); };
        return box;
    };
    LeftDelayNumberEdit = makeBox(60, Processor->LeftDelay);
    RightDelayNumberEdit = makeBox(84, Processor->RightDelay);

    // Each knob's caption centred above it, in the column right of the boxes.
    for (const auto& [text, top] : {std::pair{"Feedback", 43}, std::pair{"Wet/Dry mix", 89}}) {
        auto* label = new QLabel(text, this);
        label->setGeometry(98, top, 62, 14);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        controlkit::FitText(label);
    }
    auto makeKnob = [this](int top, KVDoubleProperty& property) {
        auto* knob = new QJZRKnob(this);
        knob->setGeometry(114, top, 30, 30);
        knob->SetFrequency(1.0);
        knob->OnChange = [&property](QObject*, double value) { property.Set(value); };
        return knob;
    };
    FeedbackKnob = makeKnob(56, Processor->Feedback);
    WetDryMixKnob = makeKnob(102, Processor->WetDryMix);
}

double TSDelayForm::SemiquaverMsNow() const
{
    KVDynSigContext* context = Engine ? Engine->SignalContext() : nullptr;
    return SKSDelay::SemiquaverMs(context ? context->SamplesPerTick.load() : KVSamplesPerTick(120.0));
}

void TSDelayForm::SetBoxBounds(int units)
{
    const bool semiquavers = units == 1;
    LeftDelayNumberEdit->SetMin(semiquavers ? 1.0 : 20.0);
    LeftDelayNumberEdit->SetMax(semiquavers ? 32.0 : 2000.0);
    RightDelayNumberEdit->SetMin(LeftDelayNumberEdit->Min());
    RightDelayNumberEdit->SetMax(LeftDelayNumberEdit->Max());
}

void TSDelayForm::UpdateControls()
{
    // The list shows the unit the processor uses (anything but 1 counts as milliseconds), and it is
    // loaded with everything else, so a recall or a document shows its own unit.
    const int units = Processor->DelayUnits.Get();
    UnitsComboBox->setCurrentIndex(units == 1 ? 1 : 0);
    SetBoxBounds(units);
    LeftDelayNumberEdit->SetValue(Processor->LeftDelay.Get());
    RightDelayNumberEdit->SetValue(Processor->RightDelay.Get());
    FeedbackKnob->SetValue(Processor->Feedback.Get());
    WetDryMixKnob->SetValue(Processor->WetDryMix.Get());
    TContraptionForm::UpdateControls();
}

void TSDelayForm::UnitsComboBoxChange(int index)
{
    const int current = Processor->DelayUnits.Get() == 1 ? 1 : 0;
    if (index < 0 || index == current)
        return;
    const double q = SemiquaverMsNow();
    int32_t l, r;
    // The order of the sets keeps a block processed between them from ever reading millisecond
    // counts as semiquavers: only small semiquaver counts can be read as milliseconds.
    if (index == 1) {
        l = WholeCount((Processor->LeftDelay.Get() + 1.0) / q);
        r = WholeCount((Processor->RightDelay.Get() + 1.0) / q);
        if (l < 1)
            l = 1;
        if (r < 1)
            r = 1;
        Processor->LeftDelay.Set(l);
        Processor->RightDelay.Set(r);
        Processor->DelayUnits.Set(1);
    } else {
        l = WholeCount(Processor->LeftDelay.Get() * q);
        r = WholeCount(Processor->RightDelay.Get() * q);
        Processor->DelayUnits.Set(0);
        Processor->LeftDelay.Set(l);
        Processor->RightDelay.Set(r);
    }
    SetBoxBounds(index);
    LeftDelayNumberEdit->SetValue(l);
    RightDelayNumberEdit->SetValue(r);
}

// ---- maker

void RegisterSDelayMaker()
{
    static TMakerTemplate<SKSDelay, TSDelayForm> maker("SDelay", "Effects", 1008, false);
}
