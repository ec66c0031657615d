// Two tiny blocks almost every processor embeds: a linear-congruential noise source (mostly a
// +/-3e-8 dither that keeps recursive filters out of denormals) and a one-pole DC blocker.
// Plain value types: set up by their owner's constructor, run on the audio thread.
#pragma once

#include "patch/signal.h"

#include <cmath>
#include <cstdint>

struct KVNoise
{
private:
    // First: the block forms below use them in constant expressions.
    static constexpr uint32_t Multiplier = 1103515245u;
    static constexpr uint32_t Addend = 12345u;
    // n steps of the generator at once: seed -> seed * Mul + Add, wrapping in 32 bits.
    struct Jump
    {
        uint32_t Mul = 1;
        uint32_t Add = 0;
    };
    static constexpr Jump JumpAhead(int n)
    {
        Jump j;
        for (int k = 0; k < n; ++k) {
            j.Mul *= Multiplier;
            j.Add = j.Add * Multiplier + Addend;
        }
        return j;
    }

public:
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
        Seed = static_cast<int32_t>(s * Multiplier + Addend);
        const uint32_t step = (s >> 16) & 0x7fffu; // the same bits an arithmetic shift would give
        return static_cast<float>(static_cast<double>(step) * (1.0 / 32768.0) * Amplitude + Offset);
    }

    // A block of values, as 256 calls of Next would give them and leaving the same seed.
    void Generate(KVSignal& out);
    // s[i] += the value Next would give, for every sample in order.
    void AddTo(KVSignal& s);

    // Four values of Next, as one vector.
    typedef float Lanes __attribute__((vector_size(16)));

    // The values of a block, 256 calls of Next, four at a time: put(i, lanes) takes samples i .. i + 3,
    // for i = 0, 4, .. 252 in order, and the seed ends where Next leaves it. Eight lanes, each holding
    // the seed of one of eight samples in a row, jump eight steps at a time, which breaks the one long
    // chain of multiplies into eight independent ones; each value comes from its seed as in Next.
    template <class Put>
    void RunBlock(Put put)
    {
        typedef uint32_t SeedLanes __attribute__((vector_size(16)));
        typedef int32_t StepLanes __attribute__((vector_size(16)));
        typedef double ValueLanes __attribute__((vector_size(32)));
        alignas(16) uint32_t first[8];
        uint32_t seed = static_cast<uint32_t>(Seed);
        for (uint32_t& f : first) {
            f = seed;
            seed = seed * Multiplier + Addend;
        }
        SeedLanes a, b;
        __builtin_memcpy(&a, first, sizeof a);
        __builtin_memcpy(&b, first + 4, sizeof b);
        const double amplitude = Amplitude, offset = Offset;
        const auto value = [&](SeedLanes s) {
            const StepLanes step = reinterpret_cast<StepLanes>((s >> 16) & 0x7fffu);
            const ValueLanes v = __builtin_convertvector(step, ValueLanes) * (1.0 / 32768.0) * amplitude + offset;
            return __builtin_convertvector(v, Lanes);
        };
        constexpr Jump stride = JumpAhead(8);
        static_assert(KVBlockSize % 8 == 0);
        for (uint32_t i = 0; i < KVBlockSize; i += 8) {
            put(i, value(a));
            put(i + 4, value(b));
            a = a * stride.Mul + stride.Add;
            b = b * stride.Mul + stride.Add;
        }
        Seed = static_cast<int32_t>(a[0]); // lane 0 is now 256 steps on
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
