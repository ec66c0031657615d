// For tests that hold the DSP blocks, whatever they do to go faster, to exactly the samples of their
// straightforward form: the comb and the allpass of patch/delay.h written out sample by sample as the
// design states them, and a comparison of samples bit for bit.
#pragma once

#include "patch/dspblocks.h"
#include "patch/kvopt.h"
#include "patch/signal.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace testsupport {

// n samples the same, bit for bit, except that a NaN matches any NaN: which of two NaN operands an
// addition passes on follows the order the compiler happens to give the operands.
inline bool SameSamples(const float* a, const float* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(a + i, b + i, sizeof(float)) != 0)
            return false;
    return true;
}

// Every ramp advanced through its KVVInterp, the ring wrapped at a block start, the guard written
// with Ring[0].
struct PlainElement
{
    enum class Kind { Comb, Allpass };
    Kind Type;
    int Length;
    std::vector<float> Ring;
    int WriteIndex = 0;
    KVVInterp Delay, Factor;

    PlainElement(Kind type, int length) : Type(type), Length(length), Ring(static_cast<size_t>(length) + 1, 0.0f) {}

    float Usable(double d) const
    {
        if (!(d > 0.0))
            return 0.0f;
        return static_cast<float>(d < Length - 1 ? d : Length - 1);
    }

    // One block; `perSample`: the delay ramp advances every sample, else once for the block.
    // `gain` < 0 assigns the output, otherwise output += gain * element output.
    void Block(const KVSignal& in, KVSignal& out, bool perSample, float gain = -1.0f)
    {
        if (WriteIndex >= Length)
            WriteIndex = 0;
        const bool atStart = WriteIndex == 0;
        float d = 0.0f;
        if (!perSample) {
            Delay.AdvanceBlock();
            d = Usable(Delay.Value);
        }
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            if (perSample)
                d = Usable(Delay.Advance());
            const int c = KVTruncate(static_cast<float>(d + 1.0));
            int r = WriteIndex - c;
            if (r < 0)
                r += Length;
            const float y = Ring[r] + (Ring[r + 1] - Ring[r]) * (static_cast<float>(c) - d);
            const float x = in[i];
            float result;
            if (Type == Kind::Comb) {
                result = y;
                Ring[WriteIndex] = static_cast<float>(Factor.Advance() * y + x);
            } else {
                const float g = static_cast<float>(Factor.Advance());
                Ring[WriteIndex] = y * g + x;
                result = y * (1.0f - g * g) - x;
            }
            if (gain < 0.0f)
                out[i] = result;
            else
                out[i] += gain * result;
            if (i == 0 && atStart)
                Ring[Length] = Ring[0];
            ++WriteIndex;
        }
    }
};

} // namespace testsupport
