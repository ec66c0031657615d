// Two tiny blocks almost every processor embeds: a linear-congruential noise source (mostly a
// +/-3e-8 dither that keeps recursive filters out of denormals) and a one-pole DC blocker.
// Plain value types: set up by their owner's constructor, run on the audio thread.
#pragma once

#include "patch/signal.h"

#include <cmath>
#include <cstdint>

struct KVNoise
{
    int32_t Seed = 0;        // advanced as Seed * 1103515245 + 12345, wrapping in 32 bits
    double Offset = 0.0;     // lowest value
    double Amplitude = 0.0;  // values lie in [Offset, Offset + Amplitude * 32767/32768]

    KVNoise() = default;
    KVNoise(int32_t seed, double offset, double amplitude) : Seed(seed), Offset(offset), Amplitude(amplitude) {}

    // The dither every owner uses unless it wants a random source of its own: seeded from the clock.
    static KVNoise Dither();
    // (calendar time in seconds AND 0x7fff) << 16, the seed owners take by default.
    static int32_t TimeSeed();
    // While a seed is pinned, TimeSeed gives it instead of the clock's, so that renders which
    // compare two runs (the module test bench) repeat. Tests only; nothing pins it in the program.
    static void PinTimeSeed(int32_t seed);
    static void UnpinTimeSeed();

    // One value, from the seed before it advances.
    float Next()
    {
        const uint32_t s = static_cast<uint32_t>(Seed);
        Seed = static_cast<int32_t>(s * 1103515245u + 12345u);
        const uint32_t step = (s >> 16) & 0x7fffu; // the same bits an arithmetic shift would give
        return static_cast<float>(static_cast<double>(step) * (1.0 / 32768.0) * Amplitude + Offset);
    }

    void Generate(KVSignal& out)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            out.Samples[i] = Next();
    }

    void AddTo(KVSignal& s)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            s.Samples[i] += Next();
    }
};

struct KVDCBlocker
{
    float LastInput = 0.0f;
    float LastOutput = 0.0f;

    float Tick(float x)
    {
        const float y = 0.999827f * x - 0.999827f * LastInput + 0.999655f * LastOutput;
        LastInput = x;
        LastOutput = y;
        return y;
    }

    // In-place use (in == out) is allowed.
    void Process(const KVSignal& in, KVSignal& out)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            out.Samples[i] = Tick(in.Samples[i]);
    }

    void Reset()
    {
        LastInput = 0.0f;
        LastOutput = 0.0f;
    }
    // False once a non-finite sample has passed: the recursion keeps it in LastOutput for good.
    bool Finite() const { return std::isfinite(LastInput) && std::isfinite(LastOutput); }
};
