/*
 * Sets or clears a pinned test seed that TimeSeed returns in place of the clock's, and defines the
 * block forms of the noise source on top of RunBlock.
 */
#include "patch/noise.h"

#include <atomic>
#include <ctime>

namespace {

// Written by a test between renders; read by constructors on the same thread, or by others after.
std::atomic<bool> SeedPinned{false};
std::atomic<int32_t> PinnedSeed{0};

} // namespace

void KVNoise::PinTimeSeed(int32_t seed)
{
    PinnedSeed.store(seed, std::memory_order_relaxed);
    // The seed is stored before the flag's release store, so an acquire load that sees the flag
    // also sees the seed.
    SeedPinned.store(true, std::memory_order_release);
}

void KVNoise::UnpinTimeSeed() { SeedPinned.store(false, std::memory_order_release); }

int32_t KVNoise::TimeSeed()
{
    if (SeedPinned.load(std::memory_order_acquire))
        return PinnedSeed.load(std::memory_order_relaxed);
    // Fifteen bits shifted left by 16 keep the seed non-negative: low bits of 3 give 196608.
    const uint32_t t = static_cast<uint32_t>(std::time(nullptr)) & 0x7fffu;
    return static_cast<int32_t>(t << 16);
}

KVNoise KVNoise::Dither()
{
    // The amplitude is a power of two and the offset is minus half of it, so Quads takes its exact
    // float path.
    return KVNoise(TimeSeed(), -3.0517578125e-08, 6.103515625e-08);
}

void KVNoise::Generate(KVSignal& out)
{
    RunBlock([&](uint32_t i, Lanes v) { __builtin_memcpy(out.Samples + i, &v, sizeof v); });
}

void KVNoise::AddTo(KVSignal& s)
{
    // Loads, adds and stores four samples at a time, in the same order as Next.
    RunBlock([&](uint32_t i, Lanes v) {
        Lanes x;
        __builtin_memcpy(&x, s.Samples + i, sizeof x);
        x += v;
        __builtin_memcpy(s.Samples + i, &x, sizeof x);
    });
}
