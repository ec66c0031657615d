// A table of floats with one guard entry after its last position, read by interpolated lookup
// (KVInterpLookup). Periodic contents keep the guard equal to entry 0, so a reader interpolating
// between the last position and the next never has to wrap.
//
// Value type: allocated once by the owner's constructor, filled there (or by the wave loader), then
// only read on the audio thread. Not copyable; movable so owners can keep tables in containers.
#pragma once

#include <cstdint>

class KVFunctionTable
{
public:
    uint32_t Count = 0;    // table positions; Data holds Count + 1 floats
    float* Data = nullptr; // owned; Data[Count] is the guard

    // Allocates Count + 1 entries, all 0.
    explicit KVFunctionTable(uint32_t count);
    ~KVFunctionTable();
    KVFunctionTable(const KVFunctionTable&) = delete;
    KVFunctionTable& operator=(const KVFunctionTable&) = delete;
    KVFunctionTable(KVFunctionTable&& other) noexcept;
    KVFunctionTable& operator=(KVFunctionTable&& other) noexcept;

    float& operator[](uint32_t i) { return Data[i]; }
    float operator[](uint32_t i) const { return Data[i]; }

    // Entries 0 .. Count, guard included, := 0.
    void Clear();

    // Adds one sine over the table: entry i += sin(2 pi harmonic i / Count + phase in degrees)
    // * amplitude + offset, for i in 0 .. Count - 1; then the guard := entry 0.
    void AddSinusoid(float harmonic, float amplitude, float phaseDegrees, float offset);

    // Scales entries 0 .. Count - 1 so the largest magnitude becomes `peak` (an all-zero table stays
    // zero); then the guard := entry 0.
    void Normalize(float peak);

    // The equal-power pan law over 0 .. pi/2, guard included (computed, not copied): 1 at entry 0,
    // about 1.2071 at a quarter, 1 at the middle, about 0 at the guard.
    void FillEqualPowerCurve();

    // Entry i := sqrt(i / Count) for i in 0 .. Count, guard included.
    void FillSquareRootCurve();

    // Guard := entry 0 (periodic contents) or entry Count - 1 (one-shot contents that hold their end).
    void CopyFirstToGuard();
    void CopyLastToGuard();

    // Entries first .. first + count - 1 := value; the part of the range beyond the guard is ignored.
    void FillRange(uint32_t first, uint32_t count, float value);

private:
    void Release();
};

// The fills that call libm's sin and cos in a loop, in two builds that give the same entries bit for
// bit: plain (legacy SSE) and VEX-encoded (built for AVX2), which the table's fills pick by the
// processor. libm's own code is VEX-encoded on such a processor, and code that runs before a table is
// filled on the user-interface thread (Qt's AVX2 fills) may leave the upper halves of the vector
// registers dirty: then every switch between a legacy-SSE loop and libm costs a state transition.
// The Vex forms may be called only where KVCpuHasAvx2 (patch/cpu.h) says so.
namespace functiontable {
using SinusoidFill = void (*)(float* data, uint32_t count, float harmonic, float amplitude, float phaseDegrees,
                              float offset);
using CurveFill = void (*)(float* data, uint32_t count);
// Entries 0 .. count - 1, as KVFunctionTable::AddSinusoid adds them.
void AddSinusoidPlain(float* data, uint32_t count, float harmonic, float amplitude, float phaseDegrees, float offset);
// Entries 0 .. count, as KVFunctionTable::FillEqualPowerCurve fills them.
void EqualPowerPlain(float* data, uint32_t count);
#if defined(__x86_64__)
void AddSinusoidVex(float* data, uint32_t count, float harmonic, float amplitude, float phaseDegrees, float offset);
void EqualPowerVex(float* data, uint32_t count);
#endif
} // namespace functiontable
