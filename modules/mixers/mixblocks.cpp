#include "modules/mixers/mixblocks.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mixblocks {

namespace {

// The loops come in copies per instruction set, picked at run time: one source written for the
// compiler to vectorise (Portable), built for any x86-64 and again for AVX2, and the same steps in
// AVX-512 intrinsics (Wide), which convert eight samples at a time where the compiler's own vectors
// shuffle. None may contract a product and a sum into one rounding, so no copy is built for a set that
// brings FMA in: clang's AVX-512 does, so clang builds the AVX2 copy only.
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
SK_ALWAYS_INLINE inline void Step(float& acc, float in, double g)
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
SK_ALWAYS_INLINE inline void AddUnit(float* acc, const float* in)
{
    for (uint32_t c = 0; c < C; ++c)
        acc[c] += in[c];
}

// The loops over C samples of one side, in two builds: Portable, written for the compiler to
// vectorise, and Wide, the same steps in AVX-512 intrinsics. Steady: acc := in x g (or acc + in x g);
// Gliding: the same with a gain per sample; Shared: two sides reading one input through two gains.
struct Portable
{
    template <bool Add, uint32_t C>
    SK_ALWAYS_INLINE static void Steady(float* acc, const float* in, double g)
    {
        for (uint32_t c = 0; c < C; ++c)
            Step<Add>(acc[c], in[c], g);
    }
    template <bool Add, uint32_t C>
    SK_ALWAYS_INLINE static void Gliding(float* acc, const float* in, const double* g)
    {
        for (uint32_t c = 0; c < C; ++c)
            Step<Add>(acc[c], in[c], g[c]);
    }
    template <bool Add, uint32_t C>
    SK_ALWAYS_INLINE static void Shared(float* acc0, float* acc1, const float* in, double g0, double g1)
    {
        for (uint32_t c = 0; c < C; ++c) {
            const float x = in[c];
            Step<Add>(acc0[c], x, g0);
            Step<Add>(acc1[c], x, g1);
        }
    }
};

#if SK_MIX_AVX512
// GCC 12 takes the conversion intrinsics' own undefined pass-through value for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct Wide
{
    __attribute__((target("avx512f"))) SK_ALWAYS_INLINE static __m512d In(const float* in)
    {
        return _mm512_cvtps_pd(_mm256_loadu_ps(in));
    }
    template <bool Add>
    __attribute__((target("avx512f"))) SK_ALWAYS_INLINE static void Step8(float* acc, __m512d x, __m512d g)
    {
        __m512d p = _mm512_mul_pd(x, g);
        if constexpr (Add)
            p = _mm512_add_pd(_mm512_cvtps_pd(_mm256_load_ps(acc)), p);
        _mm256_store_ps(acc, _mm512_cvtpd_ps(p));
    }
    template <bool Add, uint32_t C>
    __attribute__((target("avx512f"))) static void Steady(float* acc, const float* in, double g)
    {
        const __m512d v = _mm512_set1_pd(g);
        for (uint32_t c = 0; c < C; c += 8)
            Step8<Add>(acc + c, In(in + c), v);
    }
    template <bool Add, uint32_t C>
    __attribute__((target("avx512f"))) static void Gliding(float* acc, const float* in, const double* g)
    {
        for (uint32_t c = 0; c < C; c += 8)
            Step8<Add>(acc + c, In(in + c), _mm512_loadu_pd(g + c));
    }
    template <bool Add, uint32_t C>
    __attribute__((target("avx512f"))) static void Shared(float* acc0, float* acc1, const float* in, double g0, double g1)
    {
        const __m512d v0 = _mm512_set1_pd(g0);
        const __m512d v1 = _mm512_set1_pd(g1);
        for (uint32_t c = 0; c < C; c += 8) {
            const __m512d x = In(in + c);
            Step8<Add>(acc0 + c, x, v0);
            Step8<Add>(acc1 + c, x, v1);
        }
    }
};
#pragma GCC diagnostic pop
#endif

// One channel over C samples from j0 into the sides' partial sums.
template <class Lanes, bool Add, int S, uint32_t C>
SK_ALWAYS_INLINE inline void Take(float (&acc)[S][C], const Channel& ch, uint32_t j0)
{
    const BlockGain* g = ch.Gain;
    if constexpr (S == 2) {
        // Two steady sides on one input, not both at unit gain: one pass, one conversion per sample.
        if (ch.In[1] == ch.In[0] && !g[0].Samples && !g[1].Samples && !(Add && g[0].Value == 1.0 && g[1].Value == 1.0)) {
            Lanes::template Shared<Add, C>(acc[0], acc[1], ch.In[0]->Samples + j0, g[0].Value, g[1].Value);
            return;
        }
    }
    for (int s = 0; s < S; ++s) {
        const float* in = ch.In[s]->Samples + j0;
        if (g[s].Samples)
            Lanes::template Gliding<Add, C>(acc[s], in, g[s].Samples + j0);
        else if (Add && g[s].Value == 1.0)
            AddUnit<C>(acc[s], in);
        else
            Lanes::template Steady<Add, C>(acc[s], in, g[s].Value);
    }
}

// Mix over the block in pieces of C samples, each piece's partial sums kept apart from the outputs
// until every channel is in. No input may be an output.
template <class Lanes, int S, uint32_t C>
SK_ALWAYS_INLINE inline void Chunks(float* const* outs, const Channel* ch, int n, bool add)
{
    static_assert(KVBlockSize % C == 0);
    for (uint32_t j0 = 0; j0 < KVBlockSize; j0 += C) {
        alignas(64) float acc[S][C];
        int q = 0;
        if (add) {
            for (int s = 0; s < S; ++s)
                std::memcpy(acc[s], outs[s] + j0, sizeof acc[s]);
        } else {
            Take<Lanes, false>(acc, ch[0], j0);
            q = 1;
        }
        for (; q < n; ++q)
            Take<Lanes, true>(acc, ch[q], j0);
        for (int s = 0; s < S; ++s)
            std::memcpy(outs[s] + j0, acc[s], sizeof acc[s]);
    }
}

using Loop = void (*)(float* const* outs, const Channel* ch, int n, bool add);

void MonoPlain(float* const* o, const Channel* ch, int n, bool add) { Chunks<Portable, 1, 32>(o, ch, n, add); }
void PairPlain(float* const* o, const Channel* ch, int n, bool add) { Chunks<Portable, 2, 32>(o, ch, n, add); }
#if SK_MIX_AVX2
__attribute__((target("avx2"))) void MonoAvx2(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<Portable, 1, 64>(o, ch, n, add);
}
__attribute__((target("avx2"))) void PairAvx2(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<Portable, 2, 64>(o, ch, n, add);
}
#endif
#if SK_MIX_AVX512
__attribute__((target("avx512f"))) void MonoAvx512(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<Wide, 1, 256>(o, ch, n, add);
}
__attribute__((target("avx512f"))) void PairAvx512(float* const* o, const Channel* ch, int n, bool add)
{
    Chunks<Wide, 2, 128>(o, ch, n, add);
}
#endif

// A set this compiler builds no loops for has none here, and CopyFor passes it over.
#if !SK_MIX_AVX2
constexpr Loop MonoAvx2 = nullptr, PairAvx2 = nullptr;
#endif
#if !SK_MIX_AVX512
constexpr Loop MonoAvx512 = nullptr, PairAvx512 = nullptr;
#endif
constexpr Isa Built = SK_MIX_AVX512 ? Isa::Avx512 : SK_MIX_AVX2 ? Isa::Avx2 : Isa::Plain;

Loop LoopFor(Isa isa, int sides)
{
    return sides == 2 ? CopyFor(isa, PairPlain, PairAvx2, PairAvx512) : CopyFor(isa, MonoPlain, MonoAvx2, MonoAvx512);
}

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

Isa BestIsa() { return std::min(ThisCpu, Built); }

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
