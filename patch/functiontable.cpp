/*
 * Holds a table of Count values plus one guard entry at index Count, and fills it with summed
 * sinusoids, an equal-power curve or a square-root curve. Fills that would end with a sample
 * differing from the first copy it into the guard, so a reader interpolating past the last entry
 * wraps to the start. The libm loops are compiled twice on x86-64 and picked per call by CopyFor
 * from ThisCpu. A moved-from table has null Data and every member then does nothing.
 */
#include "patch/functiontable.h"

#include "patch/cpu.h"

#include <cmath>
#include <utility>

namespace {

constexpr double TablePi = 3.1415926; // the sound of every table-based module is tuned with this value

// The fills that call libm, built once per copy (functiontable.h says why).
SK_ALWAYS_INLINE inline void SinusoidLoop(float* data, uint32_t n, float harmonic, float amplitude,
                                          float phaseDegrees, float offset)
{
    const double count = n;
    // Degrees to radians with TablePi, e.g. 90 degrees gives 0.5 * TablePi.
    const double phase = phaseDegrees * (1.0 / 180.0) * TablePi;
    for (uint32_t i = 0; i < n; ++i) {
        // Adds to what is there, so successive calls sum partials; harmonic 2 completes two cycles
        // over the n samples.
        const double v = std::sin(i / count * TablePi * 2.0 * harmonic + phase) * amplitude + offset;
        data[i] = static_cast<float>(data[i] + v);
    }
}

SK_ALWAYS_INLINE inline void EqualPowerLoop(float* data, uint32_t n)
{
    // n of 0 would divide by zero; the loop runs to n inclusive, filling the guard too.
    const double count = n == 0 ? 1.0 : n;
    for (uint32_t i = 0; i <= n; ++i) {
        // x runs from 0 to about pi/2: i = 0 gives 1.0, i = n gives about 0.
        const double x = static_cast<float>(i / count) * 1.5707963;
        data[i] = static_cast<float>(std::sin(x + 0.785398163) * (std::cos(x) * 1.41421356));
    }
}

} // namespace

namespace functiontable {

void AddSinusoidPlain(float* data, uint32_t count, float harmonic, float amplitude, float phaseDegrees, float offset)
{
    SinusoidLoop(data, count, harmonic, amplitude, phaseDegrees, offset);
}

void EqualPowerPlain(float* data, uint32_t count) { EqualPowerLoop(data, count); }

#if defined(__x86_64__)
// The same loop built with AVX2 enabled, used only where ThisCpu allows it.
__attribute__((target("avx2"))) void AddSinusoidVex(float* data, uint32_t count, float harmonic, float amplitude,
                                                    float phaseDegrees, float offset)
{
    SinusoidLoop(data, count, harmonic, amplitude, phaseDegrees, offset);
}

__attribute__((target("avx2"))) void EqualPowerVex(float* data, uint32_t count) { EqualPowerLoop(data, count); }
#endif

} // namespace functiontable

namespace {

// The copy this processor runs.
functiontable::SinusoidFill SinusoidFor()
{
#if defined(__x86_64__)
    return CopyFor(ThisCpu, functiontable::AddSinusoidPlain, functiontable::AddSinusoidVex);
#else
    return functiontable::AddSinusoidPlain;
#endif
}

functiontable::CurveFill EqualPowerFor()
{
#if defined(__x86_64__)
    return CopyFor(ThisCpu, functiontable::EqualPowerPlain, functiontable::EqualPowerVex);
#else
    return functiontable::EqualPowerPlain;
#endif
}

} // namespace

// One float more than count, for the guard.
KVFunctionTable::KVFunctionTable(uint32_t count) : Count(count), Data(new float[static_cast<size_t>(count) + 1])
{
    Clear();
}

KVFunctionTable::~KVFunctionTable() { Release(); }

KVFunctionTable::KVFunctionTable(KVFunctionTable&& other) noexcept
    : Count(std::exchange(other.Count, 0)), Data(std::exchange(other.Data, nullptr))
{
}

KVFunctionTable& KVFunctionTable::operator=(KVFunctionTable&& other) noexcept
{
    // Without this a self-move would free Data and then take back the freed pointer.
    if (this != &other) {
        Release();
        Count = std::exchange(other.Count, 0);
        Data = std::exchange(other.Data, nullptr);
    }
    return *this;
}

void KVFunctionTable::Release()
{
    delete[] Data;
    // Nulled so a later Release or fill sees an empty table.
    Data = nullptr;
}

void KVFunctionTable::Clear()
{
    if (!Data)
        return;
    for (uint32_t i = 0; i <= Count; ++i)
        Data[i] = 0.0f;
}

void KVFunctionTable::AddSinusoid(float harmonic, float amplitude, float phaseDegrees, float offset)
{
    if (!Data)
        return;
    SinusoidFor()(Data, Count, harmonic, amplitude, phaseDegrees, offset);
    Data[Count] = Data[0];
}

void KVFunctionTable::Normalize(float peak)
{
    if (!Data)
        return;
    float m = 0.0f;
    for (uint32_t i = 0; i < Count; ++i) {
        const float a = std::fabs(Data[i]);
        if (a > m)
            m = a;
    }
    // An all-zero table stays zero instead of dividing by zero; a peak of 1 over a maximum of 0.5
    // gives factor 2.
    const float factor = m == 0.0f ? 0.0f : peak / m;
    for (uint32_t i = 0; i < Count; ++i)
        Data[i] *= factor;
    Data[Count] = Data[0];
}

void KVFunctionTable::FillEqualPowerCurve()
{
    if (!Data)
        return;
    EqualPowerFor()(Data, Count);
}

void KVFunctionTable::FillSquareRootCurve()
{
    if (!Data)
        return;
    // Count 0 leaves a single entry of 0; otherwise the guard gets sqrt(1) = 1.
    const double count = Count == 0 ? 1.0 : Count;
    for (uint32_t i = 0; i <= Count; ++i)
        Data[i] = static_cast<float>(std::sqrt(i / count));
}

void KVFunctionTable::CopyFirstToGuard()
{
    if (Data)
        Data[Count] = Data[0];
}

void KVFunctionTable::CopyLastToGuard()
{
    // With Count 0 the guard is the only entry and stays as is.
    if (Data && Count > 0)
        Data[Count] = Data[Count - 1];
}

void KVFunctionTable::FillRange(uint32_t first, uint32_t count, float value)
{
    if (!Data || first > Count)
        return;
    // Clamped to the guard: Count 8, first 6, count 10 writes entries 6 to 8.
    const uint32_t end = count > Count + 1 - first ? Count + 1 : first + count;
    for (uint32_t i = first; i < end; ++i)
        Data[i] = value;
}
