// What the effect tests share: feeding a processor block by block, and the checks every effect of this
// folder passes in the same way (time invariance, finite output under hostile property values).
#pragma once

#include "patch/noise.h"
#include "patch/processor.h"
#include "patch/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace effecttest {

// The outputs of `p`, one vector per outlet, for `input` fed to inlet 0 and padded with silence to
// whole blocks (at least `blocks` of them). Each block is processed as the graph would: inlet first.
inline std::vector<std::vector<float>> Render(KVSignalProcessor& p, const std::vector<float>& input,
                                              size_t blocks = 0)
{
    const size_t needed = (input.size() + KVBlockSize - 1) / KVBlockSize;
    if (blocks < needed)
        blocks = needed;
    std::vector<std::vector<float>> out(static_cast<size_t>(p.OutletCount()));
    KVSignal in;
    KVSignal* saved = p.Inlets[0].Signal;
    p.Inlets[0].Signal = &in;
    for (size_t b = 0; b < blocks; ++b) {
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            const size_t n = b * KVBlockSize + i;
            in[i] = n < input.size() ? input[n] : 0.0f;
        }
        p.Process();
        for (int o = 0; o < p.OutletCount(); ++o) {
            const KVSignal& s = *p.Outlets[static_cast<size_t>(o)].Signal;
            out[static_cast<size_t>(o)].insert(out[static_cast<size_t>(o)].end(), s.Samples, s.Samples + KVBlockSize);
        }
    }
    p.Inlets[0].Signal = saved;
    return out;
}

inline std::vector<float> Impulse(size_t at, size_t length, float value = 1.0f)
{
    std::vector<float> v(length, 0.0f);
    v[at] = value;
    return v;
}

// A full-scale 300 Hz sine with an impulse at its start.
inline std::vector<float> Program(size_t length)
{
    std::vector<float> v(length);
    for (size_t n = 0; n < length; ++n)
        v[n] = static_cast<float>(std::sin(2.0 * 3.14159265358979 * 300.0 * static_cast<double>(n) / KVSampleRate));
    v[0] = 1.0f;
    return v;
}

// A fresh processor fed `input` after `delayBlocks` silent blocks gives, from then on, what one fed at
// once gives (both set up by `setUp`). The comparison runs over `blocks` blocks. Both run without their
// dither: shifted by some blocks it would not line up, and long decays carry it far above 1e-5.
template <class P>
void ExpectTimeInvariant(const std::function<void(P&)>& setUp, const std::vector<float>& input, size_t delayBlocks,
                         size_t blocks, double tolerance = 1e-5)
{
    P now, later;
    setUp(now);
    setUp(later);
    for (P* p : {&now, &later})
        p->Noise = KVNoise(0, 0.0, 0.0);
    std::vector<float> delayed(delayBlocks * KVBlockSize, 0.0f);
    delayed.insert(delayed.end(), input.begin(), input.end());
    const auto a = Render(now, input, blocks);
    const auto b = Render(later, delayed, blocks + delayBlocks);
    for (size_t o = 0; o < a.size(); ++o)
        for (size_t n = 0; n < a[o].size(); ++n)
            ASSERT_NEAR(b[o][n + delayBlocks * KVBlockSize], a[o][n], tolerance) << "outlet " << o << " sample " << n;
}

} // namespace effecttest
