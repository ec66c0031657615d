// Small value types the processors are made of: a linearly ramped value, a one-pole smoothed gain
// and a wet/dry pair. Audio thread only, inside the owner's processing; set up in the owner's
// constructor. Block operations may take the same signal as input and output.
#pragma once

#include "patch/signal.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// A value that glides to each new setting over one block. The first setting jumps.
class KVVInterp
{
public:
    int Counter = -1;       // samples left in the running ramp; -1 = never set
    double Value = 0.0;     // current value
    double Increment = 0.0; // added per sample while Counter > 0

    // The first setting takes effect at once; each later one ramps from the current value, reaching the
    // target on the last sample of the next KVBlockSize samples. A non-finite target is ignored, since it
    // would stay in Value for good.
    void Set(double target)
    {
        if (!std::isfinite(target))
            return;
        if (Counter < 0) {
            Counter = 0;
            Value = target;
        } else {
            const double increment = (target - Value) / KVBlockSize;
            if (!std::isfinite(increment)) { // a step between two values near the double limit
                Counter = 0;
                Value = target;
                return;
            }
            Counter = static_cast<int>(KVBlockSize);
            Increment = increment;
        }
    }

    // One sample of the ramp; returns the value after the step.
    double Advance()
    {
        if (Counter > 0) {
            Value += Increment;
            --Counter;
        }
        return Value;
    }

    // A whole block of the ramp in one step, for owners that hold one value per block.
    void AdvanceBlock()
    {
        if (Counter > 0) {
            const int k = Counter < static_cast<int>(KVBlockSize) ? Counter : static_cast<int>(KVBlockSize);
            Value += k * Increment;
            Counter -= k;
        }
    }

    // output := input * value, advancing every sample.
    void Apply(const KVSignal& in, KVSignal& out)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            out.Samples[i] = static_cast<float>(in.Samples[i] * Advance());
    }

    // output += input * value, advancing every sample.
    void ApplyAdd(const KVSignal& in, KVSignal& out)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            out.Samples[i] = static_cast<float>(out.Samples[i] + in.Samples[i] * Advance());
    }
};

// A gain that follows its target through a one-pole low-pass, advanced once per sample (or once per
// block by owners that set Rate to the block rate).
class KVGainSmoother
{
public:
    float Rate = static_cast<float>(KVSampleRate); // advances per second
    float State = 0.0f;                            // current gain
    float TargetFactor = 1.0f;                     // 1 - StateFactor
    float StateFactor = 0.0f;
    float Target = 0.0f;                           // the gain it moves towards

    KVGainSmoother() = default;
    KVGainSmoother(float rate, float state, float target, double cutoff) { Setup(rate, state, target, cutoff); }

    // cutoff in radians per second (125.663704 for 20 Hz, 31.415926 for 5 Hz).
    void Setup(float rate, float state, float target, double cutoff);

    // A target that is not finite as a float is ignored: the state would never come back from it.
    void SetTarget(double target)
    {
        if (std::fabs(target) <= 3.4028234663852886e38) // the largest float; NaN fails too
            Target = static_cast<float>(target);
    }

    // One advance; returns the new state.
    float Step()
    {
        State = TargetFactor * Target + StateFactor * State;
        return State;
    }

    // s := s * gain, out := gain * in, out += gain * in; the gain stepped once per sample.
    void ProcessInPlace(KVSignal& s)
    {
        Run(s.Samples, s.Samples, [](auto gain, auto x, auto) { return x * gain; });
    }
    void Apply(const KVSignal& in, KVSignal& out)
    {
        Run(in.Samples, out.Samples, [](auto gain, auto x, auto) { return gain * x; });
    }
    void ApplyAdd(const KVSignal& in, KVSignal& out)
    {
        Run(in.Samples, out.Samples, [](auto gain, auto x, auto y) { return y + gain * x; });
    }

    // A gain that has faded out ends at exactly 0 instead of creeping through the denormals. The window
    // is deliberately lopsided. Apply and ApplyAdd end with it; an owner that steps the gain itself
    // calls it after its block.
    void Flush()
    {
        if (State < 1e-7f && State > -1e-8f)
            State = 0.0f;
    }

private:
    typedef float Lanes __attribute__((vector_size(16)));

    // out[i] := op(gain, in[i], out[i]) through the block, then Flush. A step that gives the state
    // back bit for bit has reached a fixed point (the state settles there a little short of its
    // target, it does not circle): every later step gives it again, so a block that starts there
    // has a constant gain and is a product in vectors, free of the sample-to-sample chain. op takes
    // floats and Lanes alike.
    template <class Op>
    void Run(const float* in, float* out, Op op)
    {
        const float pull = TargetFactor * Target;
        float state = State; // a local: the stores through `out` could otherwise alias the member
        if (std::bit_cast<uint32_t>(pull + StateFactor * state) == std::bit_cast<uint32_t>(state)) {
            const Lanes gain = {state, state, state, state};
            for (uint32_t i = 0; i < KVBlockSize; i += 4) {
                Lanes x, y;
                std::memcpy(&x, in + i, sizeof x);
                std::memcpy(&y, out + i, sizeof y);
                y = op(gain, x, y);
                std::memcpy(out + i, &y, sizeof y);
            }
        } else {
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                state = pull + StateFactor * state;
                out[i] = op(state, in[i], out[i]);
            }
        }
        State = state;
        Flush();
    }
};

// Gains for output := processed * WetGain + dry input * DryGain.
class KVWetDryMix
{
public:
    float WetGain = 1.0f; // applied to the processed block, which is mixed into
    float DryGain = 0.0f; // applied to the unprocessed input

    // Equal-power gains from a mix value, 0 all dry .. 1 all wet.
    void SetMix(float mix)
    {
        const double t = mix * 1.5708 - 0.785398;
        WetGain = static_cast<float>((std::cos(t) + std::sin(t)) * 0.707);
        DryGain = static_cast<float>((std::cos(t) - std::sin(t)) * 0.707);
    }

    // wet := wet * WetGain + dry * DryGain, sample by sample.
    void Apply(const KVSignal& dry, KVSignal& wet) const
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            wet.Samples[i] = Mixed(wet.Samples[i], dry.Samples[i]);
    }
    // One sample of Apply, or the same in every lane of a vector.
    template <class V>
    V Mixed(V wet, V dry) const
    {
        return wet * WetGain + dry * DryGain;
    }
};
