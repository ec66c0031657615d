// The 16-bit samples the device plays and the recorders store, made from one block of a stereo pair:
// each sample times 32767, truncated toward zero and clipped symmetrically to +/-32767, NaN as 0,
// interleaved left, right. The block forms run on the audio thread and allocate nothing.
#pragma once

#include "patch/signal.h"

#include <cstdint>

// The largest magnitudes among the samples made, 0 .. 32767.
struct TDevicePeaks
{
    int Left = 0;
    int Right = 0;
};

// KVBlockSize frames of left and right into out (2 x KVBlockSize samples), with the block's peaks;
// the widest form this processor runs.
TDevicePeaks ToDeviceSamples(const float* left, const float* right, int16_t* out);

// The forms ToDeviceSamples chooses from, one sample at a time and in lanes; each gives the same
// samples. Avx2 may be called only where KVCpuHasAvx2 (patch/cpu.h) says so.
namespace devicesamples {
TDevicePeaks Portable(const float* left, const float* right, int16_t* out);
#if defined(__x86_64__)
TDevicePeaks Sse2(const float* left, const float* right, int16_t* out);
TDevicePeaks Avx2(const float* left, const float* right, int16_t* out);
#endif
} // namespace devicesamples
