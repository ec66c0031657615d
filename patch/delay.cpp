#include "patch/delay.h"

#include "patch/kvopt.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

using kvring::Block;
// Longest ring in samples that still leaves room for the extra blocks in an int.
constexpr double MaxRingSamples = static_cast<double>(INT_MAX / Block - 4) * Block;

// seconds * rate truncated, kept to what a ring can hold; negative and NaN times give 0.
int WholeSamples(double seconds)
{
    const double n = seconds * KVSampleRate;
    if (!(n > 0.0))
        return 0;
    return n < MaxRingSamples ? static_cast<int>(n) : static_cast<int>(MaxRingSamples);
}

float* NewZeroed(int length) { return new float[static_cast<size_t>(length) + 1](); }

// A block read from consecutive ring samples src[0 .. Block], interpolated by f.
inline void ReadRun(const float* __restrict src, float* __restrict dst, double f)
{
    for (int i = 0; i < Block; ++i)
        dst[i] = static_cast<float>((src[i + 1] - src[i]) * f + src[i]);
}

typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

inline Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// The ring's reads of a steady block (kvring::RunSteady), four at a time, interpolated as
// kvring::Read does.
inline Float4 Read4(const float* src, int i, float frac)
{
    const Float4 a = Load4(src + i);
    const Float4 b = Load4(src + i + 1);
    return a + (b - a) * frac;
}

} // namespace

// ---- comb

KVComb::KVComb(double maxDelaySeconds)
    : Length(WholeSamples(maxDelaySeconds) / Block * Block + Block), Ring(NewZeroed(Length))
{
}

KVComb::~KVComb() { delete[] Ring; }

void KVComb::Process(const KVSignal& in, KVSignal& out)
{
    // A quad's inputs are read before its outputs are written, so in-place use stays allowed.
    ProcessQuads([&](int i) { return _mm_loadu_ps(in.Samples + i); },
                 [&](int i, __m128 y) { _mm_storeu_ps(out.Samples + i, y); });
}

void KVComb::ProcessAdd(const KVSignal& in, KVSignal& out, float gain)
{
    const __m128 g = _mm_set1_ps(gain);
    ProcessQuads([&](int i) { return _mm_loadu_ps(in.Samples + i); },
                 [&](int i, __m128 y) {
                     _mm_storeu_ps(out.Samples + i, _mm_add_ps(_mm_loadu_ps(out.Samples + i), _mm_mul_ps(g, y)));
                 });
}

void KVComb::ProcessBlockDelay(const KVSignal& in, KVSignal& out)
{
    // A steady block four samples at a time, each as the per-sample step computes it: out := y, the
    // ring := feedback * y + x in double. The input is read before the output is written, so in-place
    // use stays allowed.
    const auto steady = [&](const float* src, float frac, float* dst, double feedback) {
        for (int i = 0; i < Block; i += 4) {
            const Float4 x = Load4(in.Samples + i);
            const Float4 y = Read4(src, i, frac);
            Store4(out.Samples + i, y);
            const Double4 v = __builtin_convertvector(y, Double4) * feedback + __builtin_convertvector(x, Double4);
            Store4(dst + i, __builtin_convertvector(v, Float4));
        }
    };
    RunBlockDelay([&](int i) { return in.Samples[i]; }, [&](int i, float y) { out.Samples[i] = y; }, steady);
}

// ---- allpass

KVAllpass::KVAllpass(double maxDelaySeconds)
    : Length(WholeSamples(maxDelaySeconds) / Block * Block + Block), Ring(NewZeroed(Length))
{
}

KVAllpass::~KVAllpass() { delete[] Ring; }

template <bool PerSampleDelay, class Put, class Steady>
void KVAllpass::Run(const KVSignal& in, Put put, Steady steady)
{
    float* const ring = Ring;
    const auto step = [&](int i, int w, float y, kvring::Ramp& gain) SK_ALWAYS_INLINE {
        const float x = in.Samples[i];
        const float g = static_cast<float>(gain.Advance());
        ring[w] = y * g + x;
        put(i, y * (1.0f - g * g) - x);
    };
    kvring::RunElement<PerSampleDelay>(Delay, Gain, ring, Length, WriteIndex, step, steady);
}

void KVAllpass::Process(const KVSignal& in, KVSignal& out)
{
    Run<true>(in, [&](int i, float v) { out.Samples[i] = v; });
}

void KVAllpass::ProcessAdd(const KVSignal& in, KVSignal& out, float gain)
{
    Run<true>(in, [&](int i, float v) { out.Samples[i] += gain * v; });
}

void KVAllpass::ProcessBlockDelay(const KVSignal& in, KVSignal& out)
{
    // A steady block four samples at a time, each as Run's step computes it; the input is read before
    // the output is written, so in-place use stays allowed.
    const auto steady = [&](const float* src, float frac, float* dst, double gain) {
        const float g = static_cast<float>(gain);
        const float k = 1.0f - g * g;
        for (int i = 0; i < Block; i += 4) {
            const Float4 x = Load4(in.Samples + i);
            const Float4 y = Read4(src, i, frac);
            Store4(dst + i, y * g + x);
            Store4(out.Samples + i, y * k - x);
        }
    };
    Run<false>(in, [&](int i, float v) { out.Samples[i] = v; }, steady);
}

// ---- delay line

KVDelayLine::KVDelayLine(double seconds)
    : Length(WholeSamples(seconds) / Block * Block + 2 * Block), Buffer(NewZeroed(Length))
{
}

KVDelayLine::~KVDelayLine() { delete[] Buffer; }

void KVDelayLine::Write(const KVSignal& in)
{
    std::memcpy(Buffer + WriteIndex, in.Samples, sizeof in.Samples);
    if (WriteIndex == 0)
        Buffer[Length] = Buffer[0];
    WriteIndex += Block;
    if (WriteIndex >= Length)
        WriteIndex = 0;
}

double KVDelayLine::WrapPosition(double p) const
{
    const double length = Length;
    if (p < 0.0)
        p += length;
    else if (p >= length)
        p -= length;
    if (p >= 0.0 && p < length)
        return p;
    // Further than one line away, or not a number: fold without a loop.
    if (!std::isfinite(p))
        return WriteIndex;
    p = std::fmod(p, length);
    if (p < 0.0)
        p += length;
    return p < length ? p : 0.0;
}

void KVDelayLine::Read(KVSignal& out, double seconds) const
{
    const double p = WrapPosition(WriteIndex - seconds * KVSampleRate);
    int n = static_cast<int>(p);
    const double f = p - n;
    if (n + Block <= Length) {
        // The whole block before the end of the ring (the guard serves its last sample): one run of
        // fixed length without a wrap test, which the compiler vectorises.
        ReadRun(Buffer + n, out.Samples, f);
        return;
    }
    for (int i = 0; i < Block; ++i) {
        out.Samples[i] = static_cast<float>((Buffer[n + 1] - Buffer[n]) * f + Buffer[n]);
        if (++n >= Length)
            n -= Length;
    }
}

void KVDelayLine::ReadVarispeed(KVSignal& out, double& seconds, double rate) const
{
    const double start = seconds;
    seconds = start - (rate - 1.0) * (KVBlockSize / KVSampleRate);

    const double length = Length;
    double step = rate;
    if (!(std::fabs(step) < length)) // more than a line per sample reads the same positions folded
        step = std::isfinite(step) ? std::fmod(step, length) : 0.0;

    double p = WrapPosition(WriteIndex - start * KVSampleRate);
    for (int i = 0; i < Block; ++i) {
        out.Samples[i] = KVInterpLookup(Buffer, static_cast<float>(p));
        p += step;
        if (p >= length)
            p -= length;
        else if (p < 0.0)
            p += length;
    }
}

float KVDelayLine::ReadInterpolated(double seconds) const
{
    return KVInterpLookup(Buffer, static_cast<float>(WrapPosition(WriteIndex - seconds * KVSampleRate)));
}

void KVDelayLine::Clear()
{
    for (int i = 0; i <= Length; ++i)
        Buffer[i] = 0.0f;
}
