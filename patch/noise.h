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

    // The values of Next four at a time, for a loop of the owner's own: Take gives the next four, and
    // StoreTo leaves the noise's seed where as many calls of Next would. Two sets of four lanes hold the
    // seeds of eight samples in a row and jump eight steps at a time, which breaks the one long chain of
    // multiplies into eight independent ones; each value comes from its seed as in Next.
    class Quads
    {
    public:
        explicit Quads(const KVNoise& noise) : Amplitude(noise.Amplitude), Offset(noise.Offset)
        {
            // An amplitude of 2^k with an offset of -2^(k-1), as the dither has: every value is then
            // (step - 16384) * 2^(k-15) exactly, in double as in float, which float gives in fewer steps.
            int e = 0;
            if (std::frexp(Amplitude, &e) == 0.5 && e >= -110 && e <= 128 && Offset == -0.5 * Amplitude) {
                Halves = true;
                Scale = static_cast<float>(std::ldexp(1.0, e - 16));
            }
            alignas(16) uint32_t first[8];
            uint32_t seed = static_cast<uint32_t>(noise.Seed);
            for (uint32_t& f : first) {
                f = seed;
                seed = seed * Multiplier + Addend;
            }
            __builtin_memcpy(&Coming, first, sizeof Coming);
            __builtin_memcpy(&Following, first + 4, sizeof Following);
        }
        Lanes Take()
        {
            typedef int32_t StepLanes __attribute__((vector_size(16)));
            typedef double ValueLanes __attribute__((vector_size(32)));
            const StepLanes step = reinterpret_cast<StepLanes>((Coming >> 16) & 0x7fffu);
            Lanes v;
            if (Halves) {
                v = __builtin_convertvector(step - 16384, Lanes) * Scale;
            } else {
                const ValueLanes d = __builtin_convertvector(step, ValueLanes) * (1.0 / 32768.0) * Amplitude + Offset;
                v = __builtin_convertvector(d, Lanes);
            }
            constexpr Jump stride = JumpAhead(8);
            const SeedLanes later = Coming * stride.Mul + stride.Add;
            Coming = Following;
            Following = later;
            return v;
        }
        void StoreTo(KVNoise& noise) const { noise.Seed = static_cast<int32_t>(Coming[0]); }

    private:
        typedef uint32_t SeedLanes __attribute__((vector_size(16)));
        double Amplitude, Offset;
        bool Halves = false; // the amplitude a power of two, the offset minus its half
        float Scale = 0.0f;  // then 2^(k-15) for an amplitude of 2^k
        SeedLanes Coming;    // the seeds of the four values Take gives next
        SeedLanes Following; // and of the four after them
    };

    // The values of a block, 256 calls of Next, four at a time: put(i, lanes) takes samples i .. i + 3,
    // for i = 0, 4, .. 252 in order, and the seed ends where Next leaves it.
    template <class Put>
    void RunBlock(Put put)
    {
        Quads quads(*this);
        for (uint32_t i = 0; i < KVBlockSize; i += 4)
            put(i, quads.Take());
        quads.StoreTo(*this);
    }
};

struct KVDCBlocker
{
    float LastInput = 0.0f;
    float LastOutput = 0.0f;

    float Tick(float x)
    {
        const float u = 0.999827f * x - 0.999827f * LastInput;
        LastInput = x;
        return Recur(u);
    }

    // Four Ticks, x holding four inputs in order: the feed-forward half in lanes, then the recursion,
    // the one serial chain, sample by sample.
    KVNoise::Lanes Tick4(KVNoise::Lanes x)
    {
        KVNoise::Lanes before = __builtin_shufflevector(x, x, 0, 0, 1, 2);
        before[0] = LastInput;
        const KVNoise::Lanes u = 0.999827f * x - 0.999827f * before;
        LastInput = x[3];
        const float y0 = Recur(u[0]);
        const float y1 = Recur(u[1]);
        const float y2 = Recur(u[2]);
        return KVNoise::Lanes{y0, y1, y2, Recur(u[3])};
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

private:
    // The recursive half of Tick, u being its feed-forward half.
    float Recur(float u)
    {
        LastOutput = u + 0.999655f * LastOutput;
        return LastOutput;
    }
};
