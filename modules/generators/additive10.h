// The ten-harmonic additive oscillator: ten sine partials at 1..10 times a gliding base frequency, each
// with its own amplitude, summed and scaled by a gain; and its editor, which draws one period of the
// resulting wave.
#pragma once

#include "editor/contraptionform.h"
#include "patch/dspblocks.h"
#include "patch/processor.h"
#include "patch/sinerotator.h"

#include <QPixmap>

#include <array>
#include <vector>

class QGroupBox;
class QJZRSlider;
class QLabel;
class QLineEdit;
class QWidget;

// Threads: the editor (GUI thread) writes the properties by value and changed bit; Process runs on the
// audio thread and reads them at every block ("Gain" and the amplitudes directly, "BaseFrequency"
// through its changed bit). Everything else is the audio thread's own. No lock is needed: each
// property is one atomic, and a change made during a block is heard from the next.
class SKAdditive10 : public KVSignalProcessor
{
public:
    static constexpr int PartialCount = 10;

    explicit SKAdditive10(KVDynSigContext* context = nullptr);

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    KVDoubleProperty BaseFrequency{100.0}; // Hz of partial 1, any value (20..1000 in the editor)
    KVDoubleProperty Gain{0.0};            // output gain, linear, any value (0..1 in the editor)
    KVDoubleProperty Amp[PartialCount];    // amplitude of partial n + 1, linear (0..1 in the editor)

    KVSignal Output;
    SineRotator Rotators[PartialCount]; // partial n turns at (n + 1) times the glided frequency
    KVGainSmoother Glide;               // the base frequency in Hz, advanced once per block (5 Hz)
    float AngledFrequency;              // the glided frequency the rotators were last angled for, Hz

private:
    // Turns all ten rotators through the block, in step, and renormalises them. Staged: partial n's
    // sample j goes to Staging[j][n]; otherwise the output is partial 1 alone, times g0.
    void RotateBlock(bool staged, double g0);

    alignas(16) float Staging[KVBlockSize][12];
};

class TAdditive10Form : public TContraptionForm
{
    Q_OBJECT
public:
    TAdditive10Form(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    // One period of the partials' sum as the preview shows it: W column values, partial n weighted
    // by amplitude n as a float; the gain and base frequency play no part.
    static std::vector<float> PreviewColumns(const std::array<float, SKAdditive10::PartialCount>& amps, int w);
    // The preview's pen: the column values scaled so the positive peak sits 2 pixels below the top.
    static float PreviewScale(const std::vector<float>& columns, int h);

    // Redraws the preview bitmap from the amplitudes.
    void DrawWaveform();

    SKAdditive10* Processor;
    QLineEdit* FrequencyEdit;
    QJZRSlider* FrequencySlider;
    QJZRSlider* GainSlider;
    QGroupBox* GroupBox1;
    std::array<QJZRSlider*, SKAdditive10::PartialCount> AmpSliders;
    QWidget* WaveformPanel;
    QWidget* WaveformPaintBox;
    std::vector<float> Preview; // one value per paint-box column
    QPixmap Bitmap;             // the preview, copied to the paint box when it paints

private:
    void FrequencyEditChange();
    void FrequencySliderChange(double value);
    void AmpSliderChange(int n, double value);
    // Colours the frequency box's text: window text for a value inside the fader's range, grey
    // outside it (NaN included). True when inside.
    bool ShowFrequencyInRange(double value);
};
