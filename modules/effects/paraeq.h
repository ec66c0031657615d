// The parametric equalisers: a high shelf, a low shelf and two peaking bands, set in hertz and
// decibels. One channel ("MParaEQ") or two with shared settings ("SParaEQ"), one editor for both.
#pragma once

#include "editor/contraptionform.h"
#include "patch/noise.h"
#include "patch/processor.h"

class QJZRKnob;

// An allpass-based peaking section: y = b0 x + b1 (x1 - y1) + b2 x2 - k y2, in double precision
// over float state.
struct PeakingSection
{
    double k = 0.0;  // allpass coefficient from the bandwidth, -1 .. 1 (exclusive)
    double c = 0.0;  // -cos of the centre, -1 .. 1 (exclusive)
    double H = 0.0;  // linear gain at the centre
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void SetCentre(double hz);    // 1 .. 0.49 x the sample rate (clamped here)
    void SetBandwidth(double hz); // 1 .. 0.49 x the sample rate (clamped here)
    void SetGain(double dB);      // -120 .. 120 (clamped here)
    void Refresh();

    float Tick(float x)
    {
        const float y = static_cast<float>(b0 * x + b1 * (static_cast<double>(x1) - y1) + b2 * x2 - k * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A shelving biquad; the high shelf carries an extra factor A in its slope term on purpose.
struct ShelvingBiquad
{
    double A = 0.0;       // 10 ^ (gain / 40)
    double S = 0.0;       // sqrt(2 A)
    double CosW0 = 0.0, SinW0 = 0.0;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void SetCorner(double hz); // 1 .. 0.49 x the sample rate (clamped here)
    void SetGain(double dB);   // -120 .. 120 (clamped here)
    void RefreshLow();
    void RefreshHigh();

    float Tick(float x)
    {
        const float y = static_cast<float>(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// One channel's filters, in the order they run after the DC blocker: high shelf, low shelf,
// band 1, band 2.
struct ParaEQChannel
{
    PeakingSection Band1;
    PeakingSection Band2;
    ShelvingBiquad LowShelf;
    ShelvingBiquad HighShelf;
    KVDCBlocker DCBlocker;

    // s := the chain applied to s (noise and input already in it). Sample by sample through all five
    // stages, so that each stage's recursion overlaps the others' instead of waiting for them.
    void Process(KVSignal& s)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            s[i] = Band2.Tick(Band1.Tick(LowShelf.Tick(HighShelf.Tick(DCBlocker.Tick(s[i])))));
    }
};

// Threads: the editor writes the ten values on the GUI thread; Process takes each on its changed
// bit, on the audio thread, at the start of the next block, and recomputes that section's
// coefficients there. The filter state belongs to the audio thread.
class SKMonoParametric : public KVSignalProcessor
{
public:
    SKMonoParametric();

    void Process() override;
    // Shared by the stereo class: one description with entries 2-4 and 5-7 under the same names.
    KVPropertyTable* GetPropertyTable() override;

    KVDoubleProperty HSCutoffFrequency{10000.0}; // Hz
    KVDoubleProperty HSGain{0.0};                // dB
    KVDoubleProperty BP1CenterFrequency{1000.0}; // Hz
    KVDoubleProperty BP1Bandwidth{20.0};         // Hz
    KVDoubleProperty BP1Gain{0.0};               // dB
    KVDoubleProperty BP2CenterFrequency{500.0};  // Hz
    KVDoubleProperty BP2Bandwidth{20.0};         // Hz
    KVDoubleProperty BP2Gain{0.0};               // dB
    KVDoubleProperty LSCutoffFrequency{100.0};   // Hz
    KVDoubleProperty LSGain{0.0};                // dB

    KVSignal Output;                   // outlet 0's
    ParaEQChannel Channel1;
    KVNoise Noise = KVNoise::Dither(); // one source for every channel

protected:
    SKMonoParametric(int channels);
    // Takes every changed value into the first `count` channels' sections.
    void UpdateSections(ParaEQChannel* const* channels, int count);
};

class SKStereoParametric : public SKMonoParametric
{
public:
    SKStereoParametric();

    void Process() override;

    KVSignal Output2; // outlet 1's
    ParaEQChannel Channel2;
};

class TParaEQForm : public TContraptionForm
{
public:
    TParaEQForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    SKMonoParametric* Processor;
    // In property order: hs cutoff, hs gain, band 1 centre, bandwidth, gain, band 2 centre,
    // bandwidth, gain, ls cutoff, ls gain.
    QJZRKnob* Knobs[10];
};
