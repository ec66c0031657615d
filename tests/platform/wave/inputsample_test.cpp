// Recorded sound as the input streams take it: float samples from the device rounded to the nearest
// 16-bit step.
#include "platform/wave/inputsample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double TwoPi = 6.283185307179586;

TEST(InputSample, RoundsToTheNearestStepAndHoldsFullScale)
{
    const float step = 1.0f / 32767.0f;
    const struct
    {
        float in;
        int16_t want;
    } cases[] = {
        {0.0f, 0},           {0.4f * step, 0},    {0.6f * step, 1},     {1.4f * step, 1},
        {1.6f * step, 2},    {-0.6f * step, -1},  {-1.6f * step, -2},   {0.2f, 6553},
        {-0.2f, -6553},      {1.0f, 32767},       {2.0f, 32767},        {-1.0f, -32767},
        {-5.0f, -32767},     {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputSample(c.in), c.want) << c.in;
}

// Truncation toward zero adds a square wave of half a step in time with the signal: a quiet sine gets
// odd harmonics at -90 dB. Rounded, a 440 Hz sine at 0.2 keeps its third harmonic under -110 dB.
TEST(InputSample, AQuietSineGetsNoOddHarmonics)
{
    const int n = 44100;
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i)
        y[size_t(i)] = InputSample(static_cast<float>(0.2 * std::sin(TwoPi * 440.0 * i / 44100.0)));
    const auto level = [&](double f) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            re += y[size_t(i)] * std::cos(TwoPi * f * i / 44100.0);
            im += y[size_t(i)] * std::sin(TwoPi * f * i / 44100.0);
        }
        return std::hypot(re, im);
    };
    const double fundamental = level(440.0);
    for (int k : {3, 5, 7})
        EXPECT_LT(20.0 * std::log10(level(440.0 * k) / fundamental), -110.0) << "harmonic " << k;
}

} // namespace
