#include "modules/mixers/mixblocks.h"

#include <cstring>

namespace mixblocks {

namespace {

// The loops are built once per instruction set from one source: the plain one for any x86-64, and
// copies compiled for AVX2 and AVX-512, picked at run time. None of them may contract a product and a
// sum into one rounding, so no copy is built for a set that brings FMA in; clang's AVX-512 does, so
// clang builds the AVX2 copy only.
#if defined(__x86_64__) && !defined(__clang__)
#define SK_MIX_AVX2 1
#define SK_MIX_AVX512 1
#elif defined(__x86_64__)
#define SK_MIX_AVX2 1
#define SK_MIX_AVX512 0
#else
#define SK_MIX_AVX2 0
#define SK_MIX_AVX512 0
#endif

// One step of the plain loops: acc := in x g (the first channel) or acc + in x g, in double, rounded
// once to single precision.
template <bool Add>
[[gnu::always_inline]] inline void Step(float& acc, float in, double g)
{
    if constexpr (Add)
        acc = static_cast<float>(acc + in * g);
    else
        acc = static_cast<float>(in * g);
}

// An add through a gain of exactly 1, as the plain loops do it (in double, rounded once): the sum of two
// floats rounded to double and then to float is the float sum itself, since double carries more than
// twice float's precision plus two bits, so one float add gives the same sample.
template <uint32_t C>
[[gnu::always_inline]] inline void AddUnit(float* acc, const float* in)
{
    for (uint32_t c = 0; c < C; ++c)
        acc[c] += in[c];
}

// One channel over C samples from j0 into the sides' partial sums.
template <bool Add, int S, uint32_t C>
[[gnu::always_inline]] inline void Take(float (&acc)[S][C], const Channel& ch, uint32_t j0)
{
    if constexpr (S == 2) {
        if (!ch.Gain[0].Samples && !ch.Gain[1].Samples) {
            // Both sides steady: one pass for both, converting an input they share only once.
            const float* a = ch.In[0]->Samples + j0;
            const float* b = ch.In[1]->Samples + j0;
            const double ga = ch.Gain[0].Value;
            const double gb = ch.Gain[1].Value;
            if (Add && ga == 1.0 && gb == 1.0) {
                AddUnit<C>(acc[0], a);
                AddUnit<C>(acc[1], b);
            } else if (a == b) {
                for (uint32_t c = 0; c < C; ++c) {
                    const float x = a[c];
                    Step<Add>(acc[0][c], x, ga);
                    Step<Add>(acc[1][c], x, gb);
                }
            } else {
                for (uint32_t c = 0; c < C; ++c) {
                    Step<Add>(acc[0][c], a[c], ga);
                    Step<Add>(acc[1][c], b[c], gb);
                }
            }
            return;
        }
    }
    for (int s = 0; s < S; ++s) {
        const float* in = ch.In[s]->Samples + j0;
        if (const double* g = ch.Gain[s].Samples) {
            g += j0;
            for (uint32_t c = 0; c < C; ++c)
                Step<Add>(acc[s][c], in[c], g[c]);
        } else if (const double v = ch.Gain[s].Value; Add && v == 1.0) {
            AddUnit<C>(acc[s], in);
        } else {
            for (uint32_t c = 0; c < C; ++c)
                Step<Add>(acc[s][c], in[c], v);
        }
    }
}

// Mix over the block in pieces of C samples, each piece's partial sums kept apart from the outputs
// until every channel is in. No input may be an output.
template <int S, uint32_t C>
[[gnu::always_inline]] inline void Chunks(float* const* outs, const Channel* ch, int n, bool add)
{
    static_assert(KVBlockSize % C == 0);
    for (uint32_t j0 = 0; j0 < KVBlockSize; j0 += C) {
        float acc[S][C];
        int q = 0;
        if (add) {
            for (int s = 0; s < S; ++s)
                std::memcpy(acc[s], outs[s] + j0, sizeof acc[s]);
        } else {
            Take<false>(acc, ch[0], j0);
            q = 1;
        }
        for (; q < n; ++q)
            Take<true>(acc, ch[q], j0);
        for (int s = 0; s < S; ++s)
            std::memcpy(outs[s] + j0, acc[s], sizeof acc[s]);
    }
}

using Loop = void (*)(float* const* outs, const Channel* ch, int n, bool add);

void MonoPlain(float* const* o, const Channel* ch, int n, bool add) { Chunks<1, 32>(o, ch, n, add); }
void PairPlain(float* const* o, const Channel* ch, int n, bool add) { Chunks<2, 32>(o, ch, n, add); }
#if SK_MIX_AVX2
[[gnu::target("avx2")]] void MonoAvx2(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<1, 64>(o, ch, n, add);
}
[[gnu::target("avx2")]] void PairAvx2(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<2, 64>(o, ch, n, add);
}
#endif
#if SK_MIX_AVX512
[[gnu::target("avx512f")]] void MonoAvx512(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<1, 128>(o, ch, n, add);
}
[[gnu::target("avx512f")]] void PairAvx512(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<2, 128>(o, ch, n, add);
}
#endif

Loop LoopFor(Isa isa, int sides)
{
    switch (isa) {
#if SK_MIX_AVX512
    case Isa::Avx512: return sides == 2 ? PairAvx512 : MonoAvx512;
#endif
#if SK_MIX_AVX2
    case Isa::Avx2: return sides == 2 ? PairAvx2 : MonoAvx2;
#endif
    default: return sides == 2 ? PairPlain : MonoPlain;
    }
}

Isa Detect()
{
#if SK_MIX_AVX2
    __builtin_cpu_init(); // this may run before the runtime's own initialisers
#if SK_MIX_AVX512
    if (__builtin_cpu_supports("avx512f"))
        return Isa::Avx512;
#endif
    if (__builtin_cpu_supports("avx2"))
        return Isa::Avx2;
#endif
    return Isa::Plain;
}

// Set before main; a mix run by an earlier initialiser sees Plain, which gives the same samples.
const Isa Best = Detect();

// The next block of K gliding ramps, side by side: each ramp's steps are one chain of dependent adds,
// and running several at once lets them overlap. Every ramp steps exactly as KVVInterp::Advance.
template <int K>
void Glide(KVVInterp* const* ramps, double* const* into)
{
    KVVInterp lane[K];
    for (int k = 0; k < K; ++k)
        lane[k] = *ramps[k];
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k)
            into[k][j] = lane[k].Advance();
    }
    for (int k = 0; k < K; ++k)
        *ramps[k] = lane[k];
}

// The ramps whose gains one Mix call may read from buffers.
constexpr int MaxGliding = 8;

void GlideAll(KVVInterp* const* ramps, double* const* into, int k)
{
    switch (k) {
    case 1: Glide<1>(ramps, into); break;
    case 2: Glide<2>(ramps, into); break;
    case 3: Glide<3>(ramps, into); break;
    case 4: Glide<4>(ramps, into); break;
    case 5: Glide<5>(ramps, into); break;
    case 6: Glide<6>(ramps, into); break;
    case 7: Glide<7>(ramps, into); break;
    case 8: Glide<8>(ramps, into); break;
    default: break;
    }
}

} // namespace

Isa BestIsa() { return Best; }

void Mix(KVSignal* const* outs, int sides, const Channel* ch, int n, bool add, Isa isa)
{
    const KVSignal* o0 = outs[0];
    const KVSignal* o1 = outs[sides - 1];
    bool reads = false;
    for (int q = 0; q < n; ++q) {
        const KVSignal* a = ch[q].In[0];
        const KVSignal* b = ch[q].In[sides - 1];
        reads |= (a == o0) | (a == o1) | (b == o0) | (b == o1);
    }
    if (reads) {
        // A cord from the mixer's own outlet: the input changes as the block is summed, so the block
        // is summed the plain way, one input at a time.
        for (int q = 0; q < n; ++q)
            for (int s = 0; s < sides; ++s)
                Apply(*ch[q].In[s], *outs[s], ch[q].Gain[s], add || q > 0);
        return;
    }
    if (n == 0)
        return;
    float* o[2] = {outs[0]->Samples, sides == 2 ? outs[1]->Samples : nullptr};
    LoopFor(isa, sides)(o, ch, n, add);
}

void MixChannels(KVSignal* const* outs, int sides, Channel* ch, int n)
{
    double buffers[MaxGliding][KVBlockSize];
    bool add = false;
    for (int first = 0; first < n;) {
        // As many channels as the buffers hold the gliding ramps of (a steady ramp needs none).
        KVVInterp* gliding[MaxGliding];
        double* into[MaxGliding];
        int k = 0;
        int q = first;
        for (; q < n; ++q) {
            Channel& c = ch[q];
            const bool shared = sides == 2 && c.Ramp[1] == c.Ramp[0];
            const int need = (c.Ramp[0]->Counter > 0) + (sides == 2 && !shared && c.Ramp[1]->Counter > 0);
            if (k + need > MaxGliding)
                break;
            for (int s = 0; s < sides; ++s) {
                KVVInterp* r = c.Ramp[s];
                if (s == 1 && shared) {
                    c.Gain[1] = c.Gain[0];
                } else if (r->Counter > 0) {
                    gliding[k] = r;
                    into[k] = buffers[k];
                    c.Gain[s] = {0.0, buffers[k]};
                    ++k;
                } else {
                    c.Gain[s] = {r->Value, nullptr};
                }
            }
        }
        GlideAll(gliding, into, k);
        Mix(outs, sides, ch + first, q - first, add);
        add = true;
        first = q;
    }
    if (!add)
        for (int s = 0; s < sides; ++s)
            outs[s]->Fill(0.0f);
}

} // namespace mixblocks
