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
//
// The sine generators of one context turn their rotators together, one per vector lane: having no
// inlets, a generator's rotation depends on nothing that runs before it in the block. So the first of
// each group of consecutive generators in the processing order fills the rotation blocks of the rest
// of its group, in sine mode, when it runs; each of them then renormalises and smooths its own block
// as before. Per lane the arithmetic is SineRotator::Fill's, so every sample is the one a generator
// computes alone. The filler takes the frequency's changed bit and reads the waveform for the lanes
// it fills. The groups, the lanes and the handing over are the audio thread's alone; a group is found
// from the context's processing order, which changes only under the engine lock between blocks, and
// found again whenever the order's generation moves on, so a group never reaches a pipe that left it.
class SKTestSignalGenerator : public KVSignalProcessor
{
public:
    static constexpr int GroupCapacity = 16; // generators whose rotations one of them fills
    // True where the processor has AVX2: the lanes then run in 256-bit vectors, else in 128-bit ones.
    // Set at start-up; tests turn it off to run the narrow form on any machine.
    static bool WideLanes;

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

private:
    void Regroup();
    void FillGroup();
    void TakeFrequency();

    // The group as last found: the context and the order's generation it was found in, and on the
    // group's first generator its members (itself first) with their places in the order.
    KVDynSigContext* GroupContext = nullptr;
    int GroupGeneration = 0;
    int MemberCount = 0; // 0 outside a group and on the members after the first
    SKTestSignalGenerator* Members[GroupCapacity] = {};
    size_t MemberPlaces[GroupCapacity] = {};
    bool Prefilled = false; // Output holds the next block of the rotation, filled by the group's first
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
