// The test signal generator ("TestGen"): one outlet carrying a sine tone or uniform noise, scaled by
// a smoothed amplitude; and its editor form.
#pragma once

#include "editor/contraptionform.h"
#include "patch/dspblocks.h"
#include "patch/noise.h"
#include "patch/processor.h"
#include "patch/signal.h"
#include "patch/sinerotator.h"

class QJNumberEdit;
class QJZRKnob;
class QLabel;
class QRadioButton;

// No inlets, one outlet. The GUI thread sets the three properties (value, then changed bit); Process
// runs on the audio thread and takes "Frequency" and "Amplitude" by their changed bits at the start
// of a block, and reads "Waveform" every block. Reset is the base's: an export does not restart the
// phase, the noise or the smoother.
class SKTestSignalGenerator : public KVSignalProcessor
{
public:
    explicit SKTestSignalGenerator(KVDynSigContext* context = nullptr);

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // The angle per sample of a frequency in Hz, in single precision as the generator computes it;
    // NaN for a frequency no float can hold.
    static float AngleOf(double hz);

    KVDoubleProperty Amplitude{0.0};   // output gain, the smoother's target; 0 .. 1 from the editor
    KVDoubleProperty Frequency{440.0}; // sine frequency in Hz; 10 .. 20000 from the editor
    KVIntProperty Waveform{1};         // 1 sine, any other value noise (the editor writes 0)

    KVSignal Output;
    SineRotator Rotator;    // the sine's phasor, renormalised after every block
    KVNoise Noise;          // values in [0, 1), seeded from the clock
    KVGainSmoother Smoother; // 20 Hz one-pole smoothing of the amplitude
};

class TTestGenForm : public TContraptionForm
{
public:
    TTestGenForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    SKTestSignalGenerator* Generator;
    QRadioButton* SineRadioButton = nullptr;
    QRadioButton* NoiseRadioButton = nullptr;
    QJZRKnob* VolumeKnob = nullptr;
    QLabel* VolumeLabel = nullptr;
    QJNumberEdit* FrequencyNumberEdit = nullptr;
    QLabel* HzLabel = nullptr;

private:
    // Both buttons' handler: the waveform follows the sine button.
    void SineRadioButtonClick();
};
