// Ring-buffer blocks of the delay-based effects: an interpolated feedback comb, an allpass laid out
// like it, and a plain delay line written a block at a time. Every ring is a whole number of blocks
// long, so the write position wraps only at a block start, and carries one guard sample after its end
// that mirrors its first sample, so interpolating across the end needs no wrap.
//
// Audio thread only, inside the owner's processing; constructed on the GUI thread. Nothing allocates
// after construction. Delays outside the usable range are clamped where they are read, so a stray
// parameter can never index outside a ring or spin a wrap loop.
#pragma once

#include "patch/cpu.h"
#include "patch/dspblocks.h"
#include "patch/kvopt.h"
#include "patch/signal.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <type_traits>

// The per-sample steps of the blocks below are lambdas, some run from two places in a block: marked
// SK_ALWAYS_INLINE, they are inlined there instead of becoming a call per sample.

// What the comb and the allpass share: the delay as the ring serves it, the interpolated read, their
// ramps held in registers for the length of a block, and the block loop.
namespace kvring {

inline constexpr int Block = static_cast<int>(KVBlockSize);

// Delay in samples as a ring of `length` can serve it: 0 .. length - 1 (NaN and -0 read as 0).
inline float UsableDelay(double value, int length)
{
    const double top = length - 1;
    const double v = value > 0.0 ? value : 0.0;
    return static_cast<float>(v < top ? v : top);
}

// A KVVInterp's state copied out for one block and written back after it, so that the per-sample
// steps stay in registers instead of going through the owner's fields.
struct Ramp
{
    int Counter;
    double Value;
    double Increment;

    explicit Ramp(const KVVInterp& v) : Counter(v.Counter), Value(v.Value), Increment(v.Increment) {}
    double Advance()
    {
        if (Counter > 0) {
            Value += Increment;
            --Counter;
        }
        return Value;
    }
    void StoreTo(KVVInterp& v) const
    {
        v.Counter = Counter;
        v.Value = Value;
    }
};

// A read d samples behind the write position: c = the whole samples of d plus one, frac = c - d.
struct Tap
{
    int C;
    float Frac;
};
// d is a usable delay (0 .. length - 1 of a ring whose length fits an int), so d + 1 truncates as
// KVTruncate would without its range checks. d + 1 is exact in double, so adding in single precision
// rounds the same.
inline Tap TapFor(float d)
{
    const int c = static_cast<int>(d + 1.0f);
    return {c, static_cast<float>(c) - d};
}

// The ring read at tap t behind w; ring[r + 1] may be the guard.
inline float Read(const float* ring, int length, int w, Tap t)
{
    int r = w - t.C;
    if (r < 0)
        r += length;
    return ring[r] + (ring[r + 1] - ring[r]) * t.Frac;
}

// Runs `step(i, w)` for the 256 samples of a block over a ring whose write position wraps only at block
// starts, and returns the write position after it. The guard is written together with ring[0], so an
// interpolated read across the end sees the newest value from the very first block on.
template <class Step>
inline int RunBlock(float* ring, int length, int writeIndex, Step step)
{
    int w = writeIndex >= length ? 0 : writeIndex;
    const bool atStart = w == 0;
    step(0, w);
    if (atStart)
        ring[length] = ring[0];
    ++w;
    for (int i = 1; i < Block; ++i, ++w)
        step(i, w);
    return w;
}

// A block whose delay holds for the whole block, whose factor is not ramping, and whose reads lie in
// one run of the ring clear of the block's own writes, the guard standing for ring[0] (a delay of more
// than a block that does not straddle the ring's end): each sample then depends on nothing the block computes, so
// steady(src, frac, dst, factor) may compute them all at once, src[0 .. Block] being the samples the
// reads interpolate between and dst[0 .. Block - 1] the ring samples written. False, changing
// nothing, for any other block.
template <class Steady>
inline bool RunSteady(const KVVInterp& delayRamp, const KVVInterp& factorRamp, float* ring, int length,
                      int& writeIndex, Steady steady)
{
    if (factorRamp.Counter > 0)
        return false;
    const Tap tap = TapFor(UsableDelay(delayRamp.Value, length));
    const int w = writeIndex >= length ? 0 : writeIndex;
    int r = w - tap.C;
    if (r < 0) {
        if (r + Block - 1 >= 0) // the reads would wrap within the block
            return false;
        r += length;
    }
    if (!(r + Block < w || r >= w + Block))
        return false;
    // The guard mirrors ring[0]: a block that writes ring[0] must not read the guard either.
    if (w == 0 && r + Block >= length)
        return false;
    steady(ring + r, tap.Frac, ring + w, factorRamp.Value);
    if (w == 0)
        ring[length] = ring[0];
    writeIndex = w + Block;
    return true;
}

// One block of a comb or an allpass: per sample, y := the ring at the delay (its ramp advanced every
// sample, or once for the whole block), then step(i, w, y, factor) with the factor's ramp (feedback or
// gain), which the step advances. The ramps and the write position are stored back after the block.
// With a block delay, `steady` (or nullptr) may take the block instead, as RunSteady says.
template <bool PerSampleDelay, class Step, class Steady = std::nullptr_t>
inline void RunElement(KVVInterp& delayRamp, KVVInterp& factorRamp, float* ring, int length, int& writeIndex,
                       Step step, Steady steady = nullptr)
{
    if (!PerSampleDelay) {
        delayRamp.AdvanceBlock();
        if constexpr (!std::is_same_v<Steady, std::nullptr_t>) {
            if (RunSteady(delayRamp, factorRamp, ring, length, writeIndex, steady))
                return;
        }
    }
    Ramp delay(delayRamp);
    Ramp factor(factorRamp);
    Tap tap = TapFor(UsableDelay(delay.Value, length));
    writeIndex = RunBlock(ring, length, writeIndex, [&](int i, int w) SK_ALWAYS_INLINE {
        if (PerSampleDelay)
            tap = TapFor(UsableDelay(delay.Advance(), length));
        step(i, w, Read(ring, length, w, tap), factor);
    });
    delay.StoreTo(delayRamp);
    factor.StoreTo(factorRamp);
}

// ---- the per-sample-delay form, four samples at a time
//
// A block whose delay ramps every sample runs in quads of four samples, each made as the per-sample
// form makes it: the quad's inputs, delays and factors in order (an owner's input filter and the ramps
// are serial chains that need nothing from the ring, and overlap this way), then its ring reads, then
// its ring writes, in lanes. Reads before writes give the per-sample form's samples when no read
// reaches a sample the quad itself writes, that is when every tap is longer than the quad; a quad
// with a shorter tap runs sample by sample.
inline constexpr int Quad = 4;

// The next four values of ramp.Advance(), in order: lo the first two, hi the last two.
SK_ALWAYS_INLINE inline void AdvanceQuad(Ramp& ramp, __m128d& lo, __m128d& hi)
{
    if (ramp.Counter >= Quad) {
        const double a = ramp.Value + ramp.Increment;
        const double b = a + ramp.Increment;
        const double c = b + ramp.Increment;
        ramp.Value = c + ramp.Increment;
        ramp.Counter -= Quad;
        lo = _mm_setr_pd(a, b);
        hi = _mm_setr_pd(c, ramp.Value);
    } else if (ramp.Counter <= 0) {
        lo = hi = _mm_set1_pd(ramp.Value);
    } else {
        const double a = ramp.Advance();
        const double b = ramp.Advance();
        const double c = ramp.Advance();
        lo = _mm_setr_pd(a, b);
        hi = _mm_setr_pd(c, ramp.Advance());
    }
}

// The ring's part of the quad written from w on, x its inputs: per sample y := the ring read at the
// tap of the delay, the ring := factor * y + x in double; returns the four y. atStart: w is the ring's
// start, so the guard takes ring[0] after it. noFactor: every factor is +0, for which y * +0 + x gives
// in float what it gives in double (a signed zero or a NaN from y, then exactly x unless a NaN or zero
// decides), in two steps instead of thirteen.
SK_ALWAYS_INLINE inline __m128 RingQuad(float* ring, int length, int w, bool atStart, bool noFactor, __m128 x,
                                        __m128d delayLo, __m128d delayHi, __m128d factorLo, __m128d factorHi)
{
    // TapFor(UsableDelay(delay, length)) in every lane. Clamping after the narrowing to float gives what
    // clamping before it gives, since the narrowing is monotonic, keeps 0 and NaN, and narrows
    // length - 1 to the float the clamp itself would narrow to. max(d, 0) is d > 0 ? d : 0 (NaN and -0
    // give 0), min(d, top) is d < top ? d : top.
    __m128 d = _mm_movelh_ps(_mm_cvtpd_ps(delayLo), _mm_cvtpd_ps(delayHi));
    d = _mm_min_ps(_mm_max_ps(d, _mm_setzero_ps()), _mm_set1_ps(static_cast<float>(length - 1)));
    const __m128i c = _mm_cvttps_epi32(_mm_add_ps(d, _mm_set1_ps(1.0f)));
    const __m128 frac = _mm_sub_ps(_mm_cvtepi32_ps(c), d);

    const int c0 = _mm_cvtsi128_si32(c);
    const bool oneTap = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(c, _mm_set1_epi32(c0)))) == 0xf;
    const bool clear = oneTap ? c0 > Quad
                              : _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c, _mm_set1_epi32(Quad)))) == 0xf;
    alignas(16) int taps[Quad];
    _mm_store_si128(reinterpret_cast<__m128i*>(taps), c);
    if (clear) {
        int r = w - c0;
        __m128 a, b;
        if (oneTap && (r >= 0 || r + Quad - 1 < 0)) {
            // One run of the ring (ring[length] being the guard).
            if (r < 0)
                r += length;
            a = _mm_loadu_ps(ring + r);
            b = _mm_loadu_ps(ring + r + 1);
        } else {
            int at[Quad];
            for (int j = 0; j < Quad; ++j) {
                at[j] = w + j - taps[j];
                if (at[j] < 0)
                    at[j] += length;
            }
            a = _mm_setr_ps(ring[at[0]], ring[at[1]], ring[at[2]], ring[at[3]]);
            b = _mm_setr_ps(ring[at[0] + 1], ring[at[1] + 1], ring[at[2] + 1], ring[at[3] + 1]);
        }
        const __m128 y = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac));
        if (noFactor) {
            _mm_storeu_ps(ring + w, _mm_add_ps(_mm_mul_ps(y, _mm_setzero_ps()), x));
        } else {
            const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(y), factorLo), _mm_cvtps_pd(x));
            const __m128d hi =
                _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(y, y)), factorHi), _mm_cvtps_pd(_mm_movehl_ps(x, x)));
            _mm_storeu_ps(ring + w, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        }
        if (atStart)
            ring[length] = ring[0];
        return y;
    }
    alignas(16) float fracs[Quad], xs[Quad], ys[Quad];
    alignas(16) double factors[Quad];
    _mm_store_ps(fracs, frac);
    _mm_store_ps(xs, x);
    _mm_store_pd(factors, factorLo);
    _mm_store_pd(factors + 2, factorHi);
    for (int j = 0; j < Quad; ++j) {
        ys[j] = Read(ring, length, w + j, {taps[j], fracs[j]});
        ring[w + j] = static_cast<float>(factors[j] * ys[j] + xs[j]);
        if (atStart && j == 0)
            ring[length] = ring[0];
    }
    return _mm_load_ps(ys);
}

// One block of a comb with its delay ramped every sample, a quad at a time: x := input(i), the inputs
// i .. i + 3 (called once per quad, in order, before their outputs go out); put(i, y) takes outputs
// i .. i + 3. The ramps and the write position are stored back after the block.
template <class Input, class Put>
SK_ALWAYS_INLINE inline void RunQuads(KVVInterp& delayRamp, KVVInterp& factorRamp, float* ring, int length,
                                      int& writeIndex, Input input, Put put)
{
    Ramp delay(delayRamp);
    Ramp factor(factorRamp);
    const int start = writeIndex >= length ? 0 : writeIndex;
    for (int i = 0; i < Block; i += Quad) {
        const __m128 x = input(i);
        const bool noFactor = factor.Counter <= 0 && factor.Value == 0.0 && !std::signbit(factor.Value);
        __m128d delayLo, delayHi, factorLo, factorHi;
        AdvanceQuad(delay, delayLo, delayHi);
        AdvanceQuad(factor, factorLo, factorHi);
        put(i, RingQuad(ring, length, start + i, start == 0 && i == 0, noFactor, x, delayLo, delayHi, factorLo,
                        factorHi));
    }
    writeIndex = start + Block;
    delay.StoreTo(delayRamp);
    factor.StoreTo(factorRamp);
}

} // namespace kvring

// Feedback comb: each output is the ring read Delay samples behind the write position; the ring takes
// input + Feedback * output.
class KVComb
{
public:
    double Frequency = 440.0; // the owner's record of the tuning; not read here
    KVVInterp Delay;          // samples, 1 .. Length - 1
    KVVInterp Feedback;       // factor
    int Length = 0;           // ring samples, a multiple of KVBlockSize
    int WriteIndex = 0;       // next position written
    float* Ring = nullptr;    // owned, Length + 1; Ring[Length] mirrors Ring[0]

    // maxDelaySeconds: the longest delay the owner will ask for.
    explicit KVComb(double maxDelaySeconds);
    ~KVComb();
    KVComb(const KVComb&) = delete;
    KVComb& operator=(const KVComb&) = delete;

    // Delay ramp advanced every sample; output := delayed sample.
    void Process(const KVSignal& in, KVSignal& out);
    // As Process, but output += gain * delayed sample.
    void ProcessAdd(const KVSignal& in, KVSignal& out, float gain);
    // Delay ramp advanced once for the whole block; output := delayed sample.
    void ProcessBlockDelay(const KVSignal& in, KVSignal& out);

    // As Process and ProcessBlockDelay, with input sample i made by `input(i)`, called once per sample
    // in order, before output sample i is written: an owner that filters or dithers its input gets it
    // done in the same pass, its filter's latency hidden behind the comb's own work.
    template <class Input>
    void ProcessFrom(Input input, KVSignal& out)
    {
        ProcessQuads(
            [&](int i) SK_ALWAYS_INLINE {
                const float a = input(i);
                const float b = input(i + 1);
                const float c = input(i + 2);
                return _mm_setr_ps(a, b, c, input(i + 3));
            },
            [&](int i, __m128 y) SK_ALWAYS_INLINE { _mm_storeu_ps(out.Samples + i, y); });
    }
    template <class Input>
    void ProcessBlockDelayFrom(Input input, KVSignal& out)
    {
        RunBlockDelay(input, [&](int i, float y) { out.Samples[i] = y; });
    }
    // The delay ramped every sample, four samples at a time: input(i) gives inputs i .. i + 3, called
    // once per four in order, before their outputs go out; put(i, y) takes outputs i .. i + 3.
    template <class Input, class Put>
    SK_ALWAYS_INLINE void ProcessQuads(Input input, Put put)
    {
        kvring::RunQuads(Delay, Feedback, Ring, Length, WriteIndex, input, put);
    }

private:
    // One block with the delay advanced once for it. Per sample: y := the ring at the delay; put(i, y);
    // the ring takes input(i) + feedback * y. `steady` may take a block instead (kvring::RunElement).
    template <class Input, class Put, class Steady = std::nullptr_t>
    void RunBlockDelay(Input input, Put put, Steady steady = nullptr)
    {
        float* const ring = Ring;
        const auto step = [&](int i, int w, float y, kvring::Ramp& feedback) SK_ALWAYS_INLINE {
            const float x = input(i);
            put(i, y);
            ring[w] = static_cast<float>(feedback.Advance() * y + x);
        };
        kvring::RunElement<false>(Delay, Feedback, ring, Length, WriteIndex, step, steady);
    }
};

// Allpass: y = ring read Delay samples back; the ring takes y * g + x; output := y * (1 - g * g) - x.
class KVAllpass
{
public:
    double Frequency = 440.0; // the owner's record of the tuning; not read here
    KVVInterp Delay;          // samples, 1 .. Length - 1
    KVVInterp Gain;           // the allpass coefficient
    int Length = 0;
    int WriteIndex = 0;
    float* Ring = nullptr;    // owned, Length + 1; Ring[Length] mirrors Ring[0]

    explicit KVAllpass(double maxDelaySeconds);
    ~KVAllpass();
    KVAllpass(const KVAllpass&) = delete;
    KVAllpass& operator=(const KVAllpass&) = delete;

    // Delay ramp advanced every sample; output := allpass output.
    void Process(const KVSignal& in, KVSignal& out);
    // As Process, but output += gain * allpass output.
    void ProcessAdd(const KVSignal& in, KVSignal& out, float gain);
    // Delay ramp advanced once for the whole block.
    void ProcessBlockDelay(const KVSignal& in, KVSignal& out);

private:
    // One block: per sample, y := the ring at the delay; g := the gain ramp; the ring takes y * g + x;
    // put(i, y * (1 - g * g) - x). `steady` may take a block instead (kvring::RunElement).
    template <bool PerSampleDelay, class Put, class Steady = std::nullptr_t>
    void Run(const KVSignal& in, Put put, Steady steady = nullptr);
};

// A delay buffer written one block at a time and read at a delay in seconds.
class KVDelayLine
{
public:
    int Length = 0;          // samples: the whole blocks of the requested time plus two
    int WriteIndex = 0;      // start of the next block written
    float* Buffer = nullptr; // owned, Length + 1; Buffer[Length] mirrors Buffer[0]

    explicit KVDelayLine(double seconds);
    ~KVDelayLine();
    KVDelayLine(const KVDelayLine&) = delete;
    KVDelayLine& operator=(const KVDelayLine&) = delete;

    // Appends one block.
    void Write(const KVSignal& in);
    // One block at `seconds` behind the write position (0 .. Length / KVSampleRate), linearly
    // interpolated with one fraction for the whole block. A delay of 0 reads the oldest block.
    void Read(KVSignal& out, double seconds) const;
    // One block starting `seconds` behind the write position and moving `rate` samples per sample;
    // `seconds` becomes the delay the next block starts at. A negative delay starts ahead of the write
    // position, wrapped into the line.
    void ReadVarispeed(KVSignal& out, double& seconds, double rate) const;
    // One sample at `seconds` behind the write position.
    float ReadInterpolated(double seconds) const;
    // Entries 0 .. Length := 0.
    void Clear();

private:
    // A read position brought into 0 .. Length (exclusive); a non-finite one becomes WriteIndex.
    double WrapPosition(double p) const;
};
