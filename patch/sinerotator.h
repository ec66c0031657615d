// A sine oscillator as a complex phasor: the pair (Re, Im) turns by a fixed angle per sample, and Im is
// the output. Four floats, no table, no phase accumulator; the sine generators keep one per partial.
//
// Re-angling (SetAngle) replaces only the sine and cosine of the step, so the phase runs on without a
// jump when the frequency changes. Rounding makes sin^2 + cos^2 differ from 1 by a float ulp or so,
// and every step rounds the pair again, so its length drifts (up to about half a dB a minute at
// common pitches, tens of dB in an hour). Owners call Renormalize once per block, after the block's
// samples, which pulls the length back to 1; the per-sample arithmetic is untouched by it, so within
// a block the output is exactly the rotation.
//
// Plain value type: set up by its owner, stepped on the audio thread inside the owner's processing.
#pragma once

#include <cmath>
#include <cstdint>

struct SineRotator
{
    float Sin = 0.0f; // sine of the angle per sample
    float Cos = 1.0f; // cosine of the angle per sample
    float Re = 1.0f;  // the phasor; (1, 0) is phase 0
    float Im = 0.0f;  // the output: sine of the phase

    // Sets the angle per sample, in radians (2 pi f / sample rate). The phasor is not touched.
    void SetAngle(float w)
    {
        Sin = static_cast<float>(std::sin(static_cast<double>(w)));
        Cos = static_cast<float>(std::cos(static_cast<double>(w)));
    }

    // One sample: both new values from the old pair; returns the new Im.
    float Step()
    {
        const float re = Cos * Re - Sin * Im;
        const float im = Sin * Re + Cos * Im;
        Re = re;
        Im = im;
        return im;
    }

    // `count` samples of Step into `out`. The state is copied into locals for the loop, so that the
    // stores to `out` (which the compiler must assume could alias the members) do not send the
    // phasor through memory every sample: the loop then runs at the latency of one multiply and one
    // add per sample.
    void Fill(float* out, uint32_t count)
    {
        const float s = Sin, c = Cos;
        float re = Re, im = Im;
        for (uint32_t j = 0; j < count; ++j) {
            const float nextRe = c * re - s * im;
            const float nextIm = s * re + c * im;
            re = nextRe;
            im = nextIm;
            out[j] = im;
        }
        Re = re;
        Im = im;
    }

    // Scales the phasor back to length 1 (computed in double, so the correction itself adds no more
    // than a float rounding). A pair that is zero or not finite, which no rotation of a unit pair
    // reaches, restarts at phase 0.
    void Renormalize()
    {
        const double re = Re;
        const double im = Im;
        const double m = re * re + im * im;
        if (!(m > 0.0) || !std::isfinite(m)) {
            Re = 1.0f;
            Im = 0.0f;
            return;
        }
        const double k = 1.0 / std::sqrt(m);
        Re = static_cast<float>(re * k);
        Im = static_cast<float>(im * k);
    }
};
