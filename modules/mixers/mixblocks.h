// What the busses, mixers and crossfader share on the audio thread: the gain a stored value may be
// used as, the retargeting of gains on a change, and the block loops that store or add inputs into
// outputs, plainly or through a gain.
//
// The gain loops compute as the ramps of patch/dspblocks.h do (KVVInterp::Apply and ApplyAdd): the
// float input is multiplied by the double gain, an add happens in double, and only the result is
// rounded to single precision. Apply does that for one input over the block. Mix does it for all of a
// mixer's channels and sides in one pass over the block (mixblocks.cpp): each sample still takes its
// channels' operations in the same order, so the samples are Apply's, but each output is loaded and
// stored once per block instead of once per input, and the loops run as wide as the processor allows.
#pragma once

#include "patch/cpu.h"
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
    const bool masterChanged = master.TestAndClearChanged();
    const double m = master.Get();
    for (int i = 0; i < n; ++i) {
        const bool changed = gains[i].TestAndClearChanged();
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

// A gain that is one value for the whole block or one value per sample, as one ramp gives it. Left
// unset by default: the mixers fill these per block on the audio thread, where zeroing costs.
struct BlockGain
{
    double Value;          // used when Samples is null
    const double* Samples; // KVBlockSize values, or null
};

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

// One live channel of a mixer's block: what each side of the output reads, the ramp it reads it
// through, and that ramp's gains for the block. The mixer sets In and Ramp of both sides (a mono
// mixer the same on both; only side 0 is heard); a stereo pair's two sides share one ramp, a pan-pot
// input's two sides share one input.
struct Channel
{
    const KVSignal* In[2];
    KVVInterp* Ramp[2];
    BlockGain Gain[2]; // set by MixChannels from the ramps
};

// The instruction sets Mix has loops for. Every one gives the same samples; Plain runs anywhere.
using Isa = CpuLevel;

// The widest set this machine runs (and this compiler builds the loops for).
Isa BestIsa();

// outs[s] (s < sides, 1 or 2) := channel 0's side s through its gain (store) or outs[s] plus it (add),
// then plus every later channel's, in channel order: sample by sample what Apply gives for each
// channel's sides in turn, side 0 first. An input that is one of the outputs is read as Apply reads it.
void Mix(KVSignal* const* outs, int sides, const Channel* ch, int n, bool add, Isa isa = BestIsa());

// A mixer's block: the live channels in order, their In and Ramp set, the first stored into the outputs
// and the others added. Each channel's ramps advance by one block (a gliding ramp as KVVInterp::Apply
// advances it, several side by side); with no live channel the outputs are silent.
void MixChannels(KVSignal* const* outs, int sides, Channel* ch, int n);

} // namespace mixblocks
