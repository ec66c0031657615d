/*
 * Runs the phaser block by block. The sweep is ticked once per block, and its value sets one
 * frequency between the two limits. The three stage pairs are tuned to that frequency times 1, 1.1
 * and 1.2. The dithered, DC-blocked input then runs sample by sample through all six stages, with
 * the previous output, DC-blocked, fed back in. Finally the result is scaled by the depth and
 * added to the raw inlet signal.
 */
#include "modules/effects/phaser.h"

#include "controls/QJRangeSlider.h"
#include "controls/QJZRSlider.h"
#include "patch/bounded.h"
#include "patch/maker.h"

#include <QLabel>

#include <cfloat>

namespace {

// One stage: y = -c u + s, s := c y + u.
inline float Stage(float u, float c, float negC, float& s)
{
    // With c = 0 the stage is a pure one-sample delay: y is the previous u.
    const float y = negC * u + s;
    s = c * y + u;
    return y;
}

} // namespace

// ---- processor

SKPhaser::SKPhaser() : KVSignalProcessor(nullptr, 1, 1)
{
    SweepTable.AddSinusoid(1.0f, 0.5f, 0.0f, 0.5f);
    SetOutletSignal(0, &Output);
}

KVPropertyTable* SKPhaser::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"MinFrequency", MinFrequency},
                                     {"MaxFrequency", MaxFrequency},
                                     {"Rate", Rate},
                                     {"Feedback", Feedback},
                                     {"Depth", Depth}});
}

void SKPhaser::Process()
{
    if (Rate.TestAndClearChanged())
        Sweep.Increment = SweepTable.Count / ((KVSampleRate / KVBlockSize) / Rate.Get());

    // A negative frequency makes a stage's coefficient exceed 1 and the stage diverge; one beyond a
    // float's range makes it NaN.
    const float lo = static_cast<float>(Bounded(MinFrequency.Get(), 0.0, FLT_MAX, 0.0));
    const float hi = static_cast<float>(Bounded(MaxFrequency.Get(), 0.0, FLT_MAX, 0.0));
    const float l = Sweep.Tick();
    // l runs over 0 .. 1, so f moves between lo and hi; with lo above hi the sweep simply runs the
    // other way.
    const float f = lo + l * (hi - lo);
    const float a = f / static_cast<float>(KVSampleRate * 0.5);
    const float factors[3] = {1.0f, 1.1f, 1.2f};
    for (int p = 0; p < 3; ++p) {
        const float ap = a * factors[p];
        // a is the frequency as a fraction of half the sample rate: a = 0 gives C = 1, a = 1 gives
        // C = 0, and larger a drives C towards -1.
        Pairs[p].C = (1.0f - ap) / (1.0f + ap);
        Pairs[p].NegC = -Pairs[p].C;
    }

    const KVSignal& in = *Inlets[0].Signal;
    // Output now holds the chain's input, not yet its output; the dry signal added at the end is
    // the unblocked, undithered inlet.
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        Output[i] = InputBlocker.Tick(in[i]) + Noise.Next();

    // Beyond +/-1 the loop would grow; a depth near a float's limit would overflow the output.
    const float fb = static_cast<float>(Bounded(Feedback.Get(), -1.0, 1.0, 0.0));
    const float depth = static_cast<float>(Bounded(Depth.Get(), -1e6, 1e6, 0.0));
    AllpassPair& p3 = Pairs[2];
    AllpassPair& p2 = Pairs[1];
    AllpassPair& p1 = Pairs[0];
    // FedBack carries the last blocked output across the block edge, so the feedback is always
    // exactly one sample behind, including at a block's first sample.
    float fed = FedBack;
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        float y = fed * fb + Output[i];
        // The pair with the highest factor (1.2) runs first, each pair's two stages in turn.
        y = Stage(y, p3.C, p3.NegC, p3.State1);
        y = Stage(y, p3.C, p3.NegC, p3.State2);
        y = Stage(y, p2.C, p2.NegC, p2.State1);
        y = Stage(y, p2.C, p2.NegC, p2.State2);
        y = Stage(y, p1.C, p1.NegC, p1.State1);
        y = Stage(y, p1.C, p1.NegC, p1.State2);
        Output[i] = y;
        fed = FeedbackBlocker.Tick(y);
    }
    FedBack = fed;

    Output *= depth;
    Output += in;
}

// ---- editor

TPhaserForm::TPhaserForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKPhaser*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    setWindowTitle("Phaser");
    SetClientSize(214, 123);

    struct Row
    {
        const char* Label;
        int Top;
    };
    const Row rows[] = {{"Range:", 22}, {"Rate:", 48}, {"Feedback:", 74}, {"Depth:", 100}};
    for (const Row& row : rows) {
        auto* label = new QLabel(row.Label, this);
        label->move(6, row.Top + 3);
    }

    FrequencyRangeSlider = new QJRangeSlider(this);
    FrequencyRangeSlider->SetOrientation(rsHorizontal);
    FrequencyRangeSlider->setGeometry(62, rows[0].Top, 146, 22);
    FrequencyRangeSlider->SetScale(rscLogarithmic);
    FrequencyRangeSlider->SetMin(20.0);
    FrequencyRangeSlider->SetMax(4000.0);
    // One change carries both handles, written to the two frequency properties in turn.
    FrequencyRangeSlider->OnChange = [this](QObject*, double low, double high) {
        Processor->MinFrequency.Set(low);
        Processor->MaxFrequency.Set(high);
    };

    auto makeSlider = [this](int top, double min, double max, QJZRSliderScale scale, KVDoubleProperty& property) {
        auto* slider = new QJZRSlider(this);
        slider->SetOrientation(soHorizontal);
        slider->setGeometry(62, top, 146, 22);
        slider->SetScale(scale);
        slider->SetMin(min);
        slider->SetMax(max);
        // Captures the processor's property by reference, so the slider writes straight into the
        // value Process reads.
        slider->OnChange = [&property](QObject*, double value) { property.Set(value); };
        return slider;
    };
    RateSlider = makeSlider(rows[1].Top, 0.001, 100.0, scLogarithmic, Processor->Rate);
    FeedbackSlider = makeSlider(rows[2].Top, 0.0, 0.95, scLinear, Processor->Feedback);
    DepthSlider = makeSlider(rows[3].Top, 0.0, 1.0, scLinear, Processor->Depth);
}

void TPhaserForm::UpdateControls()
{
    FrequencyRangeSlider->SetValue0(Processor->MinFrequency.Get());
    FrequencyRangeSlider->SetValue1(Processor->MaxFrequency.Get());
    RateSlider->SetValue(Processor->Rate.Get());
    FeedbackSlider->SetValue(Processor->Feedback.Get());
    DepthSlider->SetValue(Processor->Depth.Get());
    TContraptionForm::UpdateControls();
}

// ---- maker

void RegisterPhaserMaker()
{
    // A function-local static, so the maker is built once, on the first call.
    static TMakerTemplate<SKPhaser, TPhaserForm> maker("Phaser", "Effects", 0, false);
}
