// Cost of the effect modules, per 256-sample block ("per_block" is seconds per block: 900n is 900
// nanoseconds). Each is fed a sine and runs at its defaults, with its input gain raised where it has one,
// as it would in a patch.
#include "modules/effects/combs5.h"
#include "modules/effects/flanger.h"
#include "modules/effects/nastyreverb.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

void PerBlock(benchmark::State& state, double blocksPerIteration = 1.0)
{
    state.counters["per_block"] = benchmark::Counter(
        blocksPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A 440 Hz sine, continued from block to block.
struct Sine
{
    KVSignal Block;
    double Phase = 0.0;
    void Next()
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            Block[i] = static_cast<float>(0.5 * std::sin(Phase));
            Phase += 2.0 * 3.14159265358979 * 440.0 / KVSampleRate;
        }
    }
};

template <class P>
void RunModule(benchmark::State& state, P& p)
{
    Sine sine;
    p.Inlets[0].Signal = &sine.Block;
    sine.Next();
    for (auto _ : state) {
        p.Process();
        benchmark::DoNotOptimize(p.Outlets[0].Signal->Samples);
        benchmark::ClobberMemory();
    }
    PerBlock(state);
}

void BM_FiveCombs(benchmark::State& state)
{
    auto p = std::make_unique<SK5Combs>();
    p->InputGain.Set(1.0);
    RunModule(state, *p);
}
BENCHMARK(BM_FiveCombs);

void BM_Reverb(benchmark::State& state)
{
    auto p = std::make_unique<SKCmixReverb>();
    RunModule(state, *p);
}
BENCHMARK(BM_Reverb);

void BM_Flanger(benchmark::State& state)
{
    auto p = std::make_unique<SKFlanger>();
    RunModule(state, *p);
}
BENCHMARK(BM_Flanger);

// 32 flangers on one sine, each sweeping at its own rate, and their sum: their rings together do not
// fit in the nearest caches, as in a patch that uses many.
void BM_Flangers32(benchmark::State& state)
{
    constexpr int count = 32;
    std::vector<std::unique_ptr<SKFlanger>> flangers;
    Sine sine;
    for (int i = 0; i < count; ++i) {
        flangers.push_back(std::make_unique<SKFlanger>());
        flangers.back()->Rate.Set(0.1 + 0.05 * i);
        flangers.back()->Inlets[0].Signal = &sine.Block;
    }
    KVSignal mix;
    for (auto _ : state) {
        sine.Next();
        mix.Fill(0.0f);
        for (auto& f : flangers) {
            f->Process();
            mix.AddScaled(f->Output, 1.0f / count);
        }
        benchmark::DoNotOptimize(mix.Samples);
        benchmark::ClobberMemory();
    }
    PerBlock(state);
}
BENCHMARK(BM_Flangers32);

} // namespace
