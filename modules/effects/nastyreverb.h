// "NastyReverb": a small stereo reverberator of four parallel combs into one allpass, split into two
// slightly detuned allpasses for the left and right outputs, with an equal-power wet/dry mix.
#pragma once

#include "editor/contraptionform.h"
#include "patch/delay.h"
#include "patch/dspblocks.h"
#include "patch/noise.h"
#include "patch/processor.h"

class QJZRSlider;

// The reverb network. Built once with its processor; its delays never change afterwards. Audio
// thread only, apart from construction.
class KVCmixReverb
{
public:
    static constexpr int CombCount = 4;
    static constexpr int AllpassCount = 3;
    // Seconds: the four combs, the shared allpass, the left allpass (the right one is 1 % longer).
    static constexpr float DelayTable[6] = {0.0297f, 0.0371f, 0.0411f, 0.0437f, 0.005f, 0.0017f};
    static constexpr double RightDetune = 1.01; // the right allpass's delay over the left one's
    // Each ring holds this much more than its element's delay, in seconds.
    static constexpr double RingMargin = 0.1;

    KVCmixReverb();

    // The combs' feedbacks for a fall of 60 dB in `seconds`: the first call jumps, later ones ramp over
    // one block. A time that is not positive has no such feedback: the combs then only echo once.
    void SetReverbTime(double seconds);
    // One block. `input` may be `left`.
    void Process(const KVSignal& input, KVSignal& left, KVSignal& right);

    KVComb Combs[CombCount]{KVComb(DelayTable[0] + RingMargin), KVComb(DelayTable[1] + RingMargin),
                            KVComb(DelayTable[2] + RingMargin), KVComb(DelayTable[3] + RingMargin)};
    // 0 after the comb sum, 1 left, 2 right.
    KVAllpass Allpasses[AllpassCount]{KVAllpass(DelayTable[4] + RingMargin), KVAllpass(DelayTable[5] + RingMargin),
                                      KVAllpass(DelayTable[5] + RingMargin)};
    KVDCBlocker DCBlocker;
    KVSignal Input;   // the DC-blocked input
    KVSignal Scratch;
    KVSignal CombSum;
};

// Threads: the editor (GUI thread) writes the two properties; Process (audio thread) takes each when
// its changed bit is set (patch/properties.h), without a lock. The network, the blocks and the mix
// belong to the audio thread.
class SKCmixReverb : public KVSignalProcessor
{
public:
    SKCmixReverb();

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    KVDoubleProperty ReverbTime{1.0}; // seconds for the combs to fall by 60 dB, 0.1 .. 10 on the fader
    KVDoubleProperty WetDryMix{0.5};  // 0 dry input only .. 1 reverberation only

    KVCmixReverb Reverb;
    KVSignal Left;  // outlet 0
    KVSignal Right; // outlet 1
    KVWetDryMix Mix;
    KVNoise Noise = KVNoise::Dither();
};

class TNastyReverbForm : public TContraptionForm
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 212;
    static constexpr int ClientHeight = 73;
    static constexpr double ReverbTimeMin = 0.1, ReverbTimeMax = 10.0; // seconds

    TNastyReverbForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    void ReverbTimeSliderChange(double value);
    void WetnessSliderChange(double value);

    SKCmixReverb* Processor;
    QJZRSlider* ReverbTimeSlider = nullptr;
    QJZRSlider* WetnessSlider = nullptr;
};
