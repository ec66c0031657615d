#include "audio/devicesamples.h"
#include "patch/cpu.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The clip comes first, in float: a product beyond +/-32767 truncates to at least that magnitude, so
// clipping it to +/-32767.0 before the conversion gives the same sample, and the conversion never
// leaves the int range. Then the truncating conversion, and a saturating pack to 16 bits that never
// saturates. The peak is taken from the clipped floats: truncation keeps the order of magnitudes, so
// the largest magnitude truncated is the largest truncated magnitude.

namespace {

constexpr float Scale = 32767.0f;

} // namespace

namespace devicesamples {

TDevicePeaks Portable(const float* left, const float* right, int16_t* out)
{
    const auto sample = [](float x) {
        float y = x * Scale;
        if (y != y)
            y = 0.0f;
        return static_cast<int>(std::clamp(y, -Scale, Scale));
    };
    TDevicePeaks peaks;
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        const int l = sample(left[i]), r = sample(right[i]);
        out[2 * i] = static_cast<int16_t>(l);
        out[2 * i + 1] = static_cast<int16_t>(r);
        peaks.Left = std::max(peaks.Left, l < 0 ? -l : l);
        peaks.Right = std::max(peaks.Right, r < 0 ? -r : r);
    }
    return peaks;
}

#if defined(__x86_64__)

namespace {

inline __m128 Clip(__m128 x)
{
    __m128 y = _mm_mul_ps(x, _mm_set1_ps(Scale));
    y = _mm_and_ps(y, _mm_cmpord_ps(y, y));
    return _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-Scale)), _mm_set1_ps(Scale));
}

inline __m128 Magnitude(__m128 y) { return _mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

inline int LargestLane(__m128 v)
{
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvttss_si32(v);
}

__attribute__((target("avx2"))) inline __m256 Clip(__m256 x)
{
    __m256 y = _mm256_mul_ps(x, _mm256_set1_ps(Scale));
    y = _mm256_and_ps(y, _mm256_cmp_ps(y, y, _CMP_ORD_Q));
    return _mm256_min_ps(_mm256_max_ps(y, _mm256_set1_ps(-Scale)), _mm256_set1_ps(Scale));
}

__attribute__((target("avx2"))) inline __m256 Magnitude(__m256 y)
{
    return _mm256_and_ps(y, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}

} // namespace

// Eight frames a step: the left and the right samples packed to 16 bits apart, then interleaved.
TDevicePeaks Sse2(const float* left, const float* right, int16_t* out)
{
    __m128 peakL = _mm_setzero_ps(), peakR = _mm_setzero_ps();
    for (uint32_t i = 0; i < KVBlockSize; i += 8) {
        const __m128 l0 = Clip(_mm_loadu_ps(left + i)), l1 = Clip(_mm_loadu_ps(left + i + 4));
        const __m128 r0 = Clip(_mm_loadu_ps(right + i)), r1 = Clip(_mm_loadu_ps(right + i + 4));
        peakL = _mm_max_ps(peakL, _mm_max_ps(Magnitude(l0), Magnitude(l1)));
        peakR = _mm_max_ps(peakR, _mm_max_ps(Magnitude(r0), Magnitude(r1)));
        const __m128i l = _mm_packs_epi32(_mm_cvttps_epi32(l0), _mm_cvttps_epi32(l1));
        const __m128i r = _mm_packs_epi32(_mm_cvttps_epi32(r0), _mm_cvttps_epi32(r1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
    return {LargestLane(peakL), LargestLane(peakR)};
}

// Sixteen frames a step. The 256-bit pack and interleave work in 128-bit halves: packing frames 0-7
// with 8-15 puts 0-3, 8-11 in the low half and 4-7, 12-15 in the high one, so interleaving the low
// words gives frames 0-7 in order and the high words frames 8-15.
__attribute__((target("avx2"))) TDevicePeaks Avx2(const float* left, const float* right, int16_t* out)
{
    __m256 peakL = _mm256_setzero_ps(), peakR = _mm256_setzero_ps();
    for (uint32_t i = 0; i < KVBlockSize; i += 16) {
        const __m256 l0 = Clip(_mm256_loadu_ps(left + i)), l1 = Clip(_mm256_loadu_ps(left + i + 8));
        const __m256 r0 = Clip(_mm256_loadu_ps(right + i)), r1 = Clip(_mm256_loadu_ps(right + i + 8));
        peakL = _mm256_max_ps(peakL, _mm256_max_ps(Magnitude(l0), Magnitude(l1)));
        peakR = _mm256_max_ps(peakR, _mm256_max_ps(Magnitude(r0), Magnitude(r1)));
        const __m256i l = _mm256_packs_epi32(_mm256_cvttps_epi32(l0), _mm256_cvttps_epi32(l1));
        const __m256i r = _mm256_packs_epi32(_mm256_cvttps_epi32(r0), _mm256_cvttps_epi32(r1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_unpacklo_epi16(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 16), _mm256_unpackhi_epi16(l, r));
    }
    const __m128 l = _mm_max_ps(_mm256_castps256_ps128(peakL), _mm256_extractf128_ps(peakL, 1));
    const __m128 r = _mm_max_ps(_mm256_castps256_ps128(peakR), _mm256_extractf128_ps(peakR, 1));
    return {LargestLane(l), LargestLane(r)};
}

#endif

} // namespace devicesamples

TDevicePeaks ToDeviceSamples(const float* left, const float* right, int16_t* out)
{
#if defined(__x86_64__)
    return CopyFor(ThisCpu, devicesamples::Sse2, devicesamples::Avx2)(left, right, out);
#else
    return devicesamples::Portable(left, right, out);
#endif
}
