// Cost of the granulator per block (the time of one iteration is one 256-sample block), at its
// defaults and with all twenty grains sounding.
#include "modules/effects/granulator.h"

#include <benchmark/benchmark.h>

namespace {

void RunGranulator(benchmark::State& state, SKDLGranulator& p)
{
    KVSignal in;
    KVNoise source(1, -0.5, 1.0);
    source.Generate(in);
    p.Inlets[0].Signal = &in;
    for (int b = 0; b < 200; ++b) // past the first grains' start, to a steady number sounding
        p.Process();
    double sounding = 0.0;
    for (auto _ : state) {
        p.Process();
        sounding += p.ActiveCount();
        benchmark::DoNotOptimize(p.Left.Samples[0]);
    }
    state.counters["grains"] = benchmark::Counter(sounding, benchmark::Counter::kAvgIterations);
    p.Inlets[0].Signal = &KVDynSigPipe::SilentInput;
}

void BM_GranulatorDefaults(benchmark::State& state)
{
    SKDLGranulator p;
    RunGranulator(state, p);
}
BENCHMARK(BM_GranulatorDefaults);

// 2 ms onsets under 500 ms grains: the slots stay full.
void BM_GranulatorTwentyGrains(benchmark::State& state)
{
    SKDLGranulator p;
    p.InteronsetTime.Set(2.0f, 2.0f);
    p.GrainDuration.Set(500.0f, 500.0f);
    p.PitchScaler.Set(0.5f, 2.0f);
    p.Feedback.Set(0.5);
    RunGranulator(state, p);
}
BENCHMARK(BM_GranulatorTwentyGrains);

} // namespace
