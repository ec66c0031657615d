/*
 * Turns the equaliser's hertz and decibel settings into filter coefficients and runs one or two
 * channels through them. Each block, UpdateSections applies every value whose changed bit is set
 * to the matching section of every channel. The block is then dithered, summed with the input and
 * filtered. The peaking setters recompute their coefficients at once, but the shelving setters
 * only store their inputs and need RefreshLow or RefreshHigh afterwards. One editor, driven by a
 * table of member pointers, serves both processor classes.
 */
#include "modules/effects/paraeq.h"

#include "controls/QJZRKnob.h"
#include "patch/bounded.h"
#include "patch/maker.h"

#include <QLabel>

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

// Corners, centres and widths at or below 0, or at or beyond half the sample rate, give degenerate
// coefficients; gains far beyond any use overflow them.
double UsableHz(double hz) { return Bounded(hz, 1.0, 0.49 * KVSampleRate, 1.0); }
double UsableDB(double dB) { return Bounded(dB, -120.0, 120.0, 0.0); }

} // namespace

// ---- sections

void PeakingSection::SetCentre(double hz)
{
    // A centre of a quarter of the sample rate gives cos = 0, so c = 0. Towards 0 Hz, c tends to
    // -1; towards half the rate, it tends to 1.
    c = -std::cos(2.0 * Pi * UsableHz(hz) / KVSampleRate);
    Refresh();
}

void PeakingSection::SetBandwidth(double hz)
{
    // A bandwidth of a quarter of the sample rate gives t = tan(pi / 4) = 1 and k = 0. Narrower
    // bands shrink t and push k towards 1; wider ones push k towards -1.
    const double t = std::tan(Pi * UsableHz(hz) / KVSampleRate);
    k = (1.0 - t) / (1.0 + t);
    Refresh();
}

void PeakingSection::SetGain(double dB)
{
    // Amplitude decibels: 0 dB gives H = 1, 20 dB gives 10 and -20 dB gives 0.1.
    H = std::pow(10.0, UsableDB(dB) * 0.05);
    Refresh();
}

void PeakingSection::Refresh()
{
    // With H = 1 these become b0 = 1, b1 = (1 + k) c and b2 = k. Tick's recursion is then
    // satisfied by y = x at every sample, so a 0 dB band passes the signal unchanged whatever its
    // centre and bandwidth.
    b0 = (1.0 + k + H - k * H) / 2.0;
    b1 = (1.0 + k) * c;
    b2 = (1.0 + k - H + k * H) / 2.0;
}

// Only stores the cosine and sine; UpdateSections calls RefreshLow or RefreshHigh right after each
// shelving setter.
void ShelvingBiquad::SetCorner(double hz)
{
    const double w0 = 2.0 * Pi * UsableHz(hz) / KVSampleRate;
    CosW0 = std::cos(w0);
    SinW0 = std::sin(w0);
}

void ShelvingBiquad::SetGain(double dB)
{
    // Uses dB / 40 where the peaking section uses dB / 20, so 0 dB gives A = 1 and 12 dB gives
    // about 2.0. Like SetCorner, this only stores.
    A = std::pow(10.0, UsableDB(dB) * 0.025);
    S = std::sqrt(A * A + 1.0 - (A - 1.0) * (A - 1.0));
}

void ShelvingBiquad::RefreshLow()
{
    // Everything is divided by a0, so Tick needs no leading coefficient. At A = 1, m = 2 and r =
    // 0, so b0 = 1, b1 = a1 and b2 = a2, and the shelf is flat.
    const double m = A + 1.0;
    const double r = (A - 1.0) * CosW0;
    const double h = S * SinW0;
    const double a0 = m + r + h;
    b0 = A * (m - r + h) / a0;
    b1 = 2.0 * A * ((A - 1.0) - m * CosW0) / a0;
    b2 = A * (m - r - h) / a0;
    a1 = -2.0 * ((A - 1.0) + m * CosW0) / a0;
    a2 = (m + r - h) / a0;
}

void ShelvingBiquad::RefreshHigh()
{
    // Mirrors RefreshLow, with the signs of the cosine terms swapped and h scaled by A. At A = 1
    // the numerator again equals the denominator.
    const double m = A + 1.0;
    const double r = (A - 1.0) * CosW0;
    const double h = A * S * SinW0;
    const double a0 = m - r + h;
    b0 = A * (m + r + h) / a0;
    b1 = -2.0 * A * ((A - 1.0) + m * CosW0) / a0;
    b2 = A * (m + r - h) / a0;
    a1 = 2.0 * ((A - 1.0) - m * CosW0) / a0;
    a2 = (m - r - h) / a0;
}


// ---- processors

SKMonoParametric::SKMonoParametric() : SKMonoParametric(1) {}

SKMonoParametric::SKMonoParametric(int channels) : KVSignalProcessor(nullptr, channels, channels)
{
    SetOutletSignal(0, &Output);
}

KVPropertyTable* SKMonoParametric::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"HSCutoffFrequency", HSCutoffFrequency},
                                     {"HSGain", HSGain},
                                     {"BPCenterFrequency", BP1CenterFrequency},
                                     {"BPBandwidth", BP1Bandwidth},
                                     {"BPGain", BP1Gain},
                                     {"BPCenterFrequency", BP2CenterFrequency},
                                     {"BPBandwidth", BP2Bandwidth},
                                     {"BPGain", BP2Gain},
                                     {"LSCutoffFrequency", LSCutoffFrequency},
                                     {"LSGain", LSGain}});
}

void SKMonoParametric::UpdateSections(ParaEQChannel* const* channels, int count)
{
    // Each value refreshes its own section with the section's current other two quantities.
    auto each = [&](KVDoubleProperty& p, auto apply) {
        // A value is applied only when changed, and then to every channel in the same call, so the
        // stereo channels keep identical settings.
        if (!p.TestAndClearChanged())
            return;
        const double v = p.Get();
        for (int i = 0; i < count; ++i)
            apply(*channels[i], v);
    };
    each(BP1CenterFrequency, [](ParaEQChannel& ch, double v) { ch.Band1.SetCentre(v); });
    each(BP1Bandwidth, [](ParaEQChannel& ch, double v) { ch.Band1.SetBandwidth(v); });
    each(BP1Gain, [](ParaEQChannel& ch, double v) { ch.Band1.SetGain(v); });
    each(BP2CenterFrequency, [](ParaEQChannel& ch, double v) { ch.Band2.SetCentre(v); });
    each(BP2Bandwidth, [](ParaEQChannel& ch, double v) { ch.Band2.SetBandwidth(v); });
    each(BP2Gain, [](ParaEQChannel& ch, double v) { ch.Band2.SetGain(v); });
    each(LSCutoffFrequency, [](ParaEQChannel& ch, double v) {
        ch.LowShelf.SetCorner(v);
        ch.LowShelf.RefreshLow();
    });
    each(LSGain, [](ParaEQChannel& ch, double v) {
        ch.LowShelf.SetGain(v);
        ch.LowShelf.RefreshLow();
    });
    each(HSCutoffFrequency, [](ParaEQChannel& ch, double v) {
        ch.HighShelf.SetCorner(v);
        ch.HighShelf.RefreshHigh();
    });
    each(HSGain, [](ParaEQChannel& ch, double v) {
        ch.HighShelf.SetGain(v);
        ch.HighShelf.RefreshHigh();
    });
}

void SKMonoParametric::Process()
{
    // Updates run before filtering, so a change made during a block takes effect from the first
    // sample of the next block.
    ParaEQChannel* channels[] = {&Channel1};
    UpdateSections(channels, 1);
    // The dither is written first and the input added to it, so the chain's DC blocker sees both.
    Noise.Generate(Output);
    Output += *Inlets[0].Signal;
    Channel1.Process(Output);
}

SKStereoParametric::SKStereoParametric() : SKMonoParametric(2) { SetOutletSignal(1, &Output2); }

void SKStereoParametric::Process()
{
    ParaEQChannel* channels[] = {&Channel1, &Channel2};
    UpdateSections(channels, 2);
    Noise.Generate(Output);
    Noise.Generate(Output2);
    Output += *Inlets[0].Signal;
    Output2 += *Inlets[1].Signal; // an unpatched inlet 1 reads silence: no fallback to inlet 0
    Channel1.Process(Output);
    Channel2.Process(Output2);
}

// ---- editor

namespace {

struct KnobPlace
{
    KVDoubleProperty SKMonoParametric::*Property;
    int Left, Top;
    double Min, Max;
    QJZRKnobScale Scale;
};

// In property order.
constexpr KnobPlace KnobPlaces[10] = {
    {&SKMonoParametric::HSCutoffFrequency, 87, 25, 3000, 18000, ksLogarithmic},
    {&SKMonoParametric::HSGain, 145, 24, -30, 30, ksLinear},
    {&SKMonoParametric::BP1CenterFrequency, 35, 65, 50, 15000, ksLogarithmic},
    {&SKMonoParametric::BP1Bandwidth, 85, 65, 10, 2000, ksLogarithmic},
    {&SKMonoParametric::BP1Gain, 145, 65, -30, 30, ksLinear},
    {&SKMonoParametric::BP2CenterFrequency, 35, 106, 50, 15000, ksLogarithmic},
    {&SKMonoParametric::BP2Bandwidth, 85, 106, 10, 2000, ksLogarithmic},
    {&SKMonoParametric::BP2Gain, 146, 105, -30, 30, ksLinear},
    {&SKMonoParametric::LSCutoffFrequency, 85, 146, 20, 3000, ksLogarithmic},
    {&SKMonoParametric::LSGain, 145, 146, -30, 30, ksLinear},
};

} // namespace

// This cast holds for both makers' processors, because SKStereoParametric derives from
// SKMonoParametric and the member pointers in KnobPlaces reach its values too.
TParaEQForm::TParaEQForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKMonoParametric*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    setWindowTitle("ParaEQ");
    SetClientSize(182, 183);

    struct Caption
    {
        const char* Text;
        int Left, Top;
    };
    // The column captions stand in the row between the high shelf and band 1: over the first column,
    // where the shelf row has no knob, and in the gaps before the other two.
    const Caption captions[] = {{"Hi:", 4, 40}, {"Mid1:", 4, 79}, {"Mid2:", 4, 120}, {"Low:", 4, 161},
                                {"Cf", 46, 51}, {"Bw", 71, 51},   {"Gain", 122, 51}};
    for (const Caption& c : captions) {
        auto* label = new QLabel(c.Text, this);
        label->move(c.Left, c.Top);
    }

    for (int i = 0; i < 10; ++i) {
        const KnobPlace& place = KnobPlaces[i];
        QJZRKnob* knob = new QJZRKnob(this);
        knob->setGeometry(place.Left, place.Top, 35, 35);
        knob->SetScale(place.Scale);
        knob->SetMin(place.Min);
        knob->SetMax(place.Max);
        knob->SetFrequency(1.0);
        KVDoubleProperty& property = Processor->*place.Property;
        // Captures the processor's own property by reference, so each turn of the knob writes
        // straight into that value for the audio thread to take on its changed bit.
        knob->OnChange = [&property](QObject*, double value) { property.Set(value); };
        Knobs[i] = knob;
    }
}

void TParaEQForm::UpdateControls()
{
    for (int i = 0; i < 10; ++i)
        Knobs[i]->SetValue((Processor->*KnobPlaces[i].Property).Get());
    TContraptionForm::UpdateControls();
}

// ---- makers

void RegisterMonoParametricMaker()
{
    // As a function-local static, the maker is built once, on the first call. The stereo maker
    // differs only in its name and processor class.
    static TMakerTemplate<SKMonoParametric, TParaEQForm> maker("MParaEQ", "Filters", 1013, false);
}

void RegisterStereoParametricMaker()
{
    static TMakerTemplate<SKStereoParametric, TParaEQForm> maker("SParaEQ", "Filters", 1013, false);
}
