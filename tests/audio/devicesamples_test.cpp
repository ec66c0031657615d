// The 16-bit conversion of a block, in every form this machine runs, against the rule written out one
// sample at a time: times 32767 in float, truncated toward zero (never rounded), clipped to +/-32767,
// NaN as silence.
#include "audio/devicesamples.h"
#include "patch/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

int16_t Rule(float x)
{
    const float y = x * 32767.0f;
    if (std::isnan(y))
        return 0;
    if (y >= 32767.0f)
        return 32767;
    if (y <= -32767.0f)
        return -32767;
    return static_cast<int16_t>(std::trunc(y));
}

struct Form
{
    std::string Name;
    TDevicePeaks (*Convert)(const float*, const float*, int16_t*);
};

std::vector<Form> Forms()
{
    std::vector<Form> forms{{"portable", devicesamples::Portable}, {"dispatched", ToDeviceSamples}};
#if defined(__x86_64__)
    forms.push_back({"sse2", devicesamples::Sse2});
    if (KVCpuHasAvx2())
        forms.push_back({"avx2", devicesamples::Avx2});
#endif
    return forms;
}

} // namespace

TEST(DeviceSamples, EveryFormGivesTheRulesSamplesAndPeaksAtEveryPlaceInTheBlock)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float unit = 1.0f / 32767.0f;
    // Whole, half and nearly whole steps tell truncation from rounding (1.5 steps: 1, not 2).
    const float values[] = {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-38f, unit, -unit, 0.5f * unit, -0.5f * unit,
                            1.5f * unit, -1.5f * unit, 2.5f * unit, -2.5f * unit, 16383.5f * unit,
                            -16383.5f * unit, 32766.5f * unit, -32766.5f * unit, std::nextafter(unit, 0.0f),
                            0.5f, -0.5f, 0.99999f, -0.99999f, std::nextafter(1.0f, 0.0f),
                            std::nextafter(-1.0f, 0.0f), 1.0f, -1.0f, std::nextafter(1.0f, 2.0f),
                            std::nextafter(-1.0f, -2.0f), 32768.0f * unit, -32768.0f * unit, 1.5f, -1.5f,
                            65536.0f, -3e9f, 3e38f, -3e38f, inf, -inf, nan, -nan};
    constexpr uint32_t count = sizeof values / sizeof values[0];
    for (const Form& form : Forms()) {
        // Each shift moves every value through every lane of the widest form, left and right apart.
        for (uint32_t shift = 0; shift < count; ++shift) {
            float left[KVBlockSize], right[KVBlockSize];
            int16_t want[2 * KVBlockSize];
            TDevicePeaks peaks;
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                left[i] = values[(i + shift) % count];
                right[i] = values[(7 * i + 3 + shift) % count];
                want[2 * i] = Rule(left[i]);
                want[2 * i + 1] = Rule(right[i]);
                peaks.Left = std::max(peaks.Left, std::abs(static_cast<int>(want[2 * i])));
                peaks.Right = std::max(peaks.Right, std::abs(static_cast<int>(want[2 * i + 1])));
            }
            int16_t got[2 * KVBlockSize];
            std::fill(std::begin(got), std::end(got), int16_t(0x5555));
            const TDevicePeaks p = form.Convert(left, right, got);
            ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << form.Name << ", shift " << shift;
            EXPECT_EQ(p.Left, peaks.Left) << form.Name << ", shift " << shift;
            EXPECT_EQ(p.Right, peaks.Right) << form.Name << ", shift " << shift;
        }
    }
}

TEST(DeviceSamples, ThePeaksAreTheLargestTruncatedMagnitudesOfEachSide)
{
    struct Case
    {
        float Left, Right;   // one sample of each side; the rest of the block is silent
        uint32_t At;         // its place in the block
        int PeakL, PeakR;
    };
    const float unit = 1.0f / 32767.0f;
    const Case cases[] = {
        {0.0f, 0.0f, 0, 0, 0},
        {-0.5f, 0.25f, 77, 16383, 8191},
        {1.75f * unit, -1.75f * unit, 255, 1, 1},
        {-2.0f, std::numeric_limits<float>::quiet_NaN(), 15, 32767, 0},
        {0.9f * unit, -std::numeric_limits<float>::infinity(), 16, 0, 32767},
    };
    for (const Form& form : Forms()) {
        for (const Case& c : cases) {
            float left[KVBlockSize] = {}, right[KVBlockSize] = {};
            left[c.At] = c.Left;
            right[c.At] = c.Right;
            int16_t out[2 * KVBlockSize];
            const TDevicePeaks p = form.Convert(left, right, out);
            EXPECT_EQ(p.Left, c.PeakL) << form.Name << " at " << c.At;
            EXPECT_EQ(p.Right, c.PeakR) << form.Name << " at " << c.At;
        }
    }
}
