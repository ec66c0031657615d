// What the busses, mixers and crossfader share on the audio thread: the gain a stored value may be
// used as, the changed-bit test that costs a plain load when nothing changed, and the block loops that
// store or add an input into an output, plainly or through a gain.
//
// The gain loops compute as the ramps of patch/dspblocks.h do (KVVInterp::Apply and ApplyAdd): the
// float input is multiplied by the double gain, an add happens in double, and only the result is
// rounded to single precision. They are written over pointers that the compiler may assume apart, so
// they vectorise; an input that is the output itself (a cord from a module's own outlet back into its
// inlet) takes the in-place form of the same loop, which gives the same samples.
#pragma once

#include "patch/dspblocks.h"
#include "patch/processor.h"
#include "patch/properties.h"
#include "patch/signal.h"

#include <atomic>
#include <cstdint>

namespace mixblocks {

// The largest gain factor a mixer, buss or crossfader applies: +180 dB, far beyond the knobs (0 .. 1.5),
// yet a sum of twelve full-scale inputs through it, even through a few such modules in a row, stays
// inside the float range. A stored gain beyond it (a document's 1e300) is used as this, NaN as 0; the
// stored value itself is kept, so documents round-trip.
inline constexpr double MaxGain = 1.0e9;

inline double UsableGain(double g)
{
    if (g >= -MaxGain && g <= MaxGain)
        return g;
    if (g > MaxGain)
        return MaxGain;
    if (g < -MaxGain)
        return -MaxGain;
    return 0.0; // NaN
}

// The processor's side of the changed-bit protocol (KVProperty::TestAndClearChanged), with a plain
// acquire load first: a mixer tests every channel's bits at every block, and most blocks change nothing.
inline bool TakeChanged(KVProperty& p)
{
    if ((p.Flags.load(std::memory_order_acquire) & KVProperty::ChangedBit) == 0)
        return false;
    return p.TestAndClearChanged();
}

// The table of the stereo and mono mixers, in the order documents store it: "MasterGain", then
// "Gain_0" .. "Gain_<n-1>".
inline void ListGains(KVPropertyList& list, KVDoubleProperty& master, KVDoubleProperty* gains, int n)
{
    list.Add("MasterGain", master);
    for (int i = 0; i < n; ++i)
        list.Add(KVFormatName("Gain_%d", i), gains[i]);
}

// The change protocol of the stereo and mono mixers, at the start of a block: every channel's changed
// bit is tested and cleared, connected or not; when the master's or the channel's was set, the channel's
// ramp is retargeted to gain x master (the first setting jumps, every later one glides over one block).
inline void RetargetGains(KVDoubleProperty& master, KVDoubleProperty* gains, KVVInterp* ramps, int n)
{
    const bool masterChanged = TakeChanged(master);
    const double m = master.Get();
    for (int i = 0; i < n; ++i) {
        const bool changed = TakeChanged(gains[i]);
        if (masterChanged || changed)
            ramps[i].Set(UsableGain(gains[i].Get() * m));
    }
}

namespace detail {
inline void Store(float* __restrict out, const float* __restrict in, double g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(in[j] * g);
}
inline void StoreInPlace(float* out, double g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(out[j] * g);
}
inline void Add(float* __restrict out, const float* __restrict in, double g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(out[j] + in[j] * g);
}
inline void AddInPlace(float* out, double g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(out[j] + out[j] * g);
}
inline void Store(float* __restrict out, const float* __restrict in, const double* __restrict g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(in[j] * g[j]);
}
inline void StoreInPlace(float* __restrict out, const double* __restrict g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(out[j] * g[j]);
}
inline void Add(float* __restrict out, const float* __restrict in, const double* __restrict g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(out[j] + in[j] * g[j]);
}
inline void AddInPlace(float* __restrict out, const double* __restrict g)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = static_cast<float>(out[j] + out[j] * g[j]);
}
inline void Copy(float* __restrict out, const float* __restrict in)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] = in[j];
}
inline void Sum(float* __restrict out, const float* __restrict in)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] += in[j];
}
inline void Double(float* out)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        out[j] += out[j];
}
} // namespace detail

// out := in (first), or out += in, sample by sample.
inline void Copy(const KVSignal& in, KVSignal& out)
{
    if (&in != &out)
        detail::Copy(out.Samples, in.Samples);
}
inline void Sum(const KVSignal& in, KVSignal& out)
{
    if (&in == &out)
        detail::Double(out.Samples);
    else
        detail::Sum(out.Samples, in.Samples);
}

// A gain that is one value for the whole block or one value per sample, as one ramp gives it.
struct BlockGain
{
    double Value = 0.0;              // used when Samples is null
    const double* Samples = nullptr; // KVBlockSize values, or null
};

namespace detail {
// The next block of K gliding ramps, side by side: each ramp's steps are one chain of dependent adds,
// and running several at once lets them overlap. Every ramp steps exactly as KVVInterp::Advance.
template <int K>
inline void Glide(KVVInterp* const* ramps, double* const* into)
{
    KVVInterp lane[K];
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k)
        lane[k] = *ramps[k];
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k)
            into[k][j] = lane[k].Advance();
    }
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k)
        *ramps[k] = lane[k];
}
} // namespace detail

// The gains of up to four ramps over the next block, each advancing as KVVInterp::Apply advances it:
// a ramp that holds still all block gives its Value; a gliding one its values, written into its buffer.
// A ramp is advanced only here, so only for a channel that is summed in the block.
inline void BlockGains(KVVInterp* const* ramps, int n, double (*buffers)[KVBlockSize], BlockGain* gains)
{
    KVVInterp* gliding[4];
    double* into[4];
    int k = 0;
    for (int q = 0; q < n; ++q) {
        if (ramps[q]->Counter > 0) {
            gliding[k] = ramps[q];
            into[k] = buffers[q];
            ++k;
            gains[q] = {0.0, buffers[q]};
        } else {
            gains[q] = {ramps[q]->Value, nullptr};
        }
    }
    switch (k) {
    case 1: detail::Glide<1>(gliding, into); break;
    case 2: detail::Glide<2>(gliding, into); break;
    case 3: detail::Glide<3>(gliding, into); break;
    case 4: detail::Glide<4>(gliding, into); break;
    default: break;
    }
}

// out := in x gain (store) or out += in x gain (add).
inline void Apply(const KVSignal& in, KVSignal& out, const BlockGain& g, bool add)
{
    float* o = out.Samples;
    const bool inPlace = &in == &out;
    if (g.Samples) {
        if (add)
            inPlace ? detail::AddInPlace(o, g.Samples) : detail::Add(o, in.Samples, g.Samples);
        else
            inPlace ? detail::StoreInPlace(o, g.Samples) : detail::Store(o, in.Samples, g.Samples);
    } else {
        if (add)
            inPlace ? detail::AddInPlace(o, g.Value) : detail::Add(o, in.Samples, g.Value);
        else
            inPlace ? detail::StoreInPlace(o, g.Value) : detail::Store(o, in.Samples, g.Value);
    }
}

} // namespace mixblocks
