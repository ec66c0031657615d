// Cost of the generator modules' processors, reported per block ("per_block" is seconds per
// 256-sample block; a block is 5.805 ms of sound, so 1.4 us per block is 4200 times real time).
#include "modules/generators/additive10.h"
#include "modules/generators/bassline.h"
#include "modules/generators/testgen.h"
#include "patch/siggraph.h"
#include "patch/sinerotator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void PerBlock(benchmark::State& state)
{
    state.counters["per_block"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One sine rotator through a block, as a single-sine source runs it.
void BM_SineRotatorFill(benchmark::State& state)
{
    SineRotator r;
    r.SetAngle(static_cast<float>(440.0 * 6.283185 / KVSampleRate));
    KVSignal out;
    for (auto _ : state) {
        r.Fill(out.Samples, KVBlockSize);
        r.Renormalize();
        benchmark::DoNotOptimize(out);
    }
    PerBlock(state);
}
BENCHMARK(BM_SineRotatorFill);

// The ten-harmonic oscillator at a steady pitch with the first `partials` partials sounding; the
// silent ones still turn.
void BM_Additive10(benchmark::State& state)
{
    const int partials = static_cast<int>(state.range(0));
    SKAdditive10 p;
    p.Gain.Set(1.0);
    p.BaseFrequency.Set(220.0);
    for (int n = 0; n < SKAdditive10::PartialCount; ++n)
        p.Amp[n].Set(n < partials ? 1.0 / (n + 1) : 0.0);
    for (int b = 0; b < 200; ++b) // past the glide
        p.Process();
    for (auto _ : state) {
        p.Process();
        benchmark::DoNotOptimize(p.Output);
    }
    PerBlock(state);
}
BENCHMARK(BM_Additive10)->Arg(1)->Arg(10);

// The bass line playing its pattern at 120 beats per minute, resonant and driven.
void BM_Bassline(benchmark::State& state)
{
    KVDynSigContext context;
    SKBassline p(&context);
    context.ClockRunning.store(true);
    p.Volume.Set(1.0);
    p.Resonance.Set(0.7);
    p.Overdrive.Set(0.5);
    p.Ties.Set(0x2222);
    p.LFORate.Set(0.3);
    p.LFODepth.Set(0.5);
    const double step = KVBlockSize / context.SamplesPerTick.load();
    for (auto _ : state) {
        p.Process();
        context.ClockPosition.store(context.ClockPosition.load() + step);
        benchmark::DoNotOptimize(p.Output);
    }
    PerBlock(state);
}
BENCHMARK(BM_Bassline);

// The test signal generator at full level, settled: SKTestSignalGenerator::Process with waveform 1
// (the sine, renormalised once per block) and 0 (the noise).
void BM_TestSignalGenerator(benchmark::State& state, int waveform)
{
    SKTestSignalGenerator p;
    p.Amplitude.Set(1.0);
    p.Waveform.Set(waveform);
    for (int b = 0; b < 40; ++b) // past the amplitude's rise
        p.Process();
    for (auto _ : state) {
        p.Process();
        benchmark::DoNotOptimize(p.Output);
    }
    PerBlock(state);
}
const bool TestSignalGeneratorRegistered = [] {
    benchmark::RegisterBenchmark("SKTestSignalGenerator::Process/sine", BM_TestSignalGenerator, 1);
    benchmark::RegisterBenchmark("SKTestSignalGenerator::Process/noise", BM_TestSignalGenerator, 0);
    return true;
}();

// `count` sine generators of as many frequencies in one context, each into its own inlet of a terminal
// that reads nothing: the graph's cost per block for all of them.
class Terminal final : public KVDynSigPipe
{
public:
    Terminal(KVDynSigContext* context, int inlets) : KVDynSigPipe(context, inlets, 0) {}
    void Process() override {}
};

void BM_TestSignalGenerators(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    KVDynSigContext context;
    auto* terminal = new Terminal(&context, count); // the context deletes its pipes
    std::vector<SKTestSignalGenerator*> generators;
    for (int n = 0; n < count; ++n) {
        auto* g = new SKTestSignalGenerator(&context);
        g->Amplitude.Set(1.0);
        g->Frequency.Set(55.0 * std::pow(2.0, n / 12.0));
        context.Connect(g, 0, terminal, n, false);
        generators.push_back(g);
    }
    for (int b = 0; b < 40; ++b) // past the amplitudes' rise
        context.ProcessBlock();
    for (auto _ : state) {
        context.ProcessBlock();
        for (SKTestSignalGenerator* g : generators)
            benchmark::DoNotOptimize(g->Output);
    }
    PerBlock(state);
}
BENCHMARK(BM_TestSignalGenerators)->Arg(64);

} // namespace
