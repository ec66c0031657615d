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

} // namespace

// ---- comb

KVComb::KVComb(double maxDelaySeconds)
    : Length(WholeSamples(maxDelaySeconds) / Block * Block + Block), Ring(NewZeroed(Length))
{
}

KVComb::~KVComb() { delete[] Ring; }

void KVComb::Process(const KVSignal& in, KVSignal& out)
{
    ProcessFrom([&](int i) { return in.Samples[i]; }, out);
}

void KVComb::ProcessAdd(const KVSignal& in, KVSignal& out, float gain)
{
    Run<true>([&](int i) { return in.Samples[i]; }, [&](int i, float y) { out.Samples[i] += gain * y; });
}

void KVComb::ProcessBlockDelay(const KVSignal& in, KVSignal& out)
{
    ProcessBlockDelayFrom([&](int i) { return in.Samples[i]; }, out);
}

// ---- allpass

KVAllpass::KVAllpass(double maxDelaySeconds)
    : Length(WholeSamples(maxDelaySeconds) / Block * Block + Block), Ring(NewZeroed(Length))
{
}

KVAllpass::~KVAllpass() { delete[] Ring; }

template <bool PerSampleDelay, class Put>
void KVAllpass::Run(const KVSignal& in, Put put)
{
    float* const ring = Ring;
    const auto step = [&](int i, int w, float y, kvring::Ramp& gain) SK_ALWAYS_INLINE {
        const float x = in.Samples[i];
        const float g = static_cast<float>(gain.Advance());
        ring[w] = y * g + x;
        put(i, y * (1.0f - g * g) - x);
    };
    kvring::RunElement<PerSampleDelay>(Delay, Gain, ring, Length, WriteIndex, step);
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
    Run<false>(in, [&](int i, float v) { out.Samples[i] = v; });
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
