// Cost of the DSP building blocks, reported per sample ("per_sample" is seconds per sample: 2.1n is
// 2.1 nanoseconds). Every benchmark runs whole 256-sample blocks, as the processors do.
#include "patch/cpu.h"
#include "patch/delay.h"
#include "patch/dspblocks.h"
#include "patch/functiontable.h"
#include "patch/limiter.h"
#include "patch/noise.h"
#include "patch/oscillator.h"
#include "patch/splinepath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

void PerSample(benchmark::State& state, double samplesPerIteration = KVBlockSize)
{
    state.counters["per_sample"] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

KVSignal Tone()
{
    KVSignal s;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        s[i] = std::sin(0.031f * static_cast<float>(i));
    return s;
}

void BM_Oscillator(benchmark::State& state)
{
    KVFunctionTable table(1024);
    table.AddSinusoid(1, 1, 0, 0);
    KVOscillator osc(&table, 440.0 * 1024 / KVSampleRate);
    KVSignal out;
    for (auto _ : state) {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            out[i] = osc.Tick();
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_Oscillator);

void BM_OscillatorGenerate(benchmark::State& state)
{
    KVFunctionTable table(1024);
    table.AddSinusoid(1, 1, 0, 0);
    KVOscillator osc(&table, 440.0 * 1024 / KVSampleRate);
    KVSignal out;
    for (auto _ : state) {
        osc.Generate(out);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_OscillatorGenerate);

void BM_VInterpApply(benchmark::State& state)
{
    KVVInterp ramp;
    ramp.Set(0.5);
    const KVSignal in = Tone();
    KVSignal out;
    double target = 0.0;
    for (auto _ : state) {
        ramp.Set(target); // a gain moving every block, as a mixer under a fader drag
        target = target == 0.0 ? 1.0 : 0.0;
        ramp.Apply(in, out);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_VInterpApply);

// The smoother at rest on its target of 0.8 (it comes to rest in its first 16 blocks, so the run
// measures blocks at rest), and moving: a target that swaps between 0 and 1 every 8 blocks, sooner
// than the state can come to rest.
void GainSmoother(benchmark::State& state, bool moving)
{
    KVGainSmoother smoother(static_cast<float>(KVSampleRate), 0.0f, 0.8f, 125.663704);
    KVSignal s = Tone();
    int blocks = 0;
    for (auto _ : state) {
        if (moving && ++blocks == 8) {
            blocks = 0;
            smoother.SetTarget(smoother.Target == 1.0f ? 0.0 : 1.0);
        }
        smoother.ProcessInPlace(s);
        benchmark::DoNotOptimize(s);
        s.Fill(0.5f);
    }
    PerSample(state);
}
void BM_GainSmoother(benchmark::State& state) { GainSmoother(state, false); }
void BM_GainSmootherMoving(benchmark::State& state) { GainSmoother(state, true); }
BENCHMARK(BM_GainSmoother);
BENCHMARK(BM_GainSmootherMoving);

void BM_WetDryMix(benchmark::State& state)
{
    KVWetDryMix mix;
    mix.SetMix(0.3f);
    const KVSignal dry = Tone();
    KVSignal wet = Tone();
    for (auto _ : state) {
        mix.Apply(dry, wet);
        benchmark::DoNotOptimize(wet);
    }
    PerSample(state);
}
BENCHMARK(BM_WetDryMix);

// A comb as the tuned combs run it (delay ramped per sample) and as the reverb runs it (one delay per
// block).
void BM_CombProcess(benchmark::State& state)
{
    KVComb comb(0.06);
    comb.Delay.Set(44100.0 / 220.0);
    comb.Feedback.Set(0.9);
    const KVSignal in = Tone();
    KVSignal out;
    for (auto _ : state) {
        comb.Process(in, out);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_CombProcess);

void BM_CombProcessAdd(benchmark::State& state)
{
    KVComb comb(0.06);
    comb.Delay.Set(44100.0 / 220.0);
    comb.Feedback.Set(0.9);
    const KVSignal in = Tone();
    KVSignal out;
    for (auto _ : state) {
        comb.ProcessAdd(in, out, 0.2f);
        benchmark::DoNotOptimize(out);
        out.Fill(0.0f);
    }
    PerSample(state);
}
BENCHMARK(BM_CombProcessAdd);

void BM_CombBlockDelay(benchmark::State& state)
{
    KVComb comb(0.06);
    comb.Delay.Set(1557.3);
    comb.Feedback.Set(0.8);
    const KVSignal in = Tone();
    KVSignal out;
    for (auto _ : state) {
        comb.ProcessBlockDelay(in, out);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_CombBlockDelay);

// At a delay under a block (sample by sample) and, as the reverb's allpasses run, over one with the
// gain holding (four samples at a time).
void BM_AllpassBlockDelay(benchmark::State& state, double delay)
{
    KVAllpass ap(0.06);
    ap.Delay.Set(delay);
    ap.Gain.Set(0.7);
    const KVSignal in = Tone();
    KVSignal out;
    for (auto _ : state) {
        ap.ProcessBlockDelay(in, out);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK_CAPTURE(BM_AllpassBlockDelay, short, 225.7);
BENCHMARK_CAPTURE(BM_AllpassBlockDelay, long, 1225.7);

void BM_DelayLineWrite(benchmark::State& state)
{
    auto line = std::make_unique<KVDelayLine>(2.1);
    const KVSignal in = Tone();
    for (auto _ : state) {
        line->Write(in);
        benchmark::DoNotOptimize(line->Buffer[line->WriteIndex]);
    }
    PerSample(state);
}
BENCHMARK(BM_DelayLineWrite);

void BM_DelayLineRead(benchmark::State& state)
{
    auto line = std::make_unique<KVDelayLine>(2.1);
    const KVSignal in = Tone();
    for (int b = 0; b < 400; ++b)
        line->Write(in);
    KVSignal out;
    for (auto _ : state) {
        line->Read(out, 0.3751);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_DelayLineRead);

void BM_DelayLineReadVarispeed(benchmark::State& state)
{
    auto line = std::make_unique<KVDelayLine>(11.0);
    const KVSignal in = Tone();
    for (int b = 0; b < 400; ++b)
        line->Write(in);
    KVSignal out;
    for (auto _ : state) {
        double delay = 1.5;
        line->ReadVarispeed(out, delay, 1.4983); // a fifth up
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(delay);
    }
    PerSample(state);
}
BENCHMARK(BM_DelayLineReadVarispeed);

void BM_DelayLineReadInterpolated(benchmark::State& state)
{
    auto line = std::make_unique<KVDelayLine>(1.0);
    const KVSignal in = Tone();
    for (int b = 0; b < 200; ++b)
        line->Write(in);
    KVSignal out;
    for (auto _ : state) {
        double d = 0.2;
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            out[i] = line->ReadInterpolated(d);
            d += 1.3e-7; // a source moving away, as the spatialiser reads its line
        }
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_DelayLineReadInterpolated);

// The parts of the feedback limiter every closed loop runs: the dither added, the DC blocker, and the
// core, on a block under the threshold (the usual case: the envelope idles) and on one that keeps the
// envelope moving.
void BM_NoiseAddTo(benchmark::State& state)
{
    KVNoise noise(0x12340000, -3.0517578125e-08, 6.103515625e-08);
    KVSignal s = Tone();
    for (auto _ : state) {
        noise.AddTo(s);
        benchmark::DoNotOptimize(s);
    }
    PerSample(state);
}
BENCHMARK(BM_NoiseAddTo);

void BM_NoiseGenerate(benchmark::State& state)
{
    KVNoise noise(0x12340000, -0.5, 1.0);
    KVSignal s;
    for (auto _ : state) {
        noise.Generate(s);
        benchmark::DoNotOptimize(s);
    }
    PerSample(state);
}
BENCHMARK(BM_NoiseGenerate);

void BM_DCBlocker(benchmark::State& state)
{
    KVDCBlocker blocker;
    const KVSignal in = Tone();
    KVSignal out;
    for (auto _ : state) {
        blocker.Process(in, out);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_DCBlocker);

// Arg 0: a tone at 0.8, under the threshold; 1: a tone at 3, which attacks again and again.
void BM_LimiterCore(benchmark::State& state)
{
    KVLimiter limiter(1.0f, 2.0f, 2205, 0, 2205);
    KVSignal in = Tone();
    in *= state.range(0) == 0 ? 0.8f : 3.0f;
    KVSignal out;
    for (auto _ : state) {
        limiter.Process(in, out);
        benchmark::DoNotOptimize(out);
    }
    PerSample(state);
}
BENCHMARK(BM_LimiterCore)->Arg(0)->Arg(1);

// One position on a five-point path with a transform, as the spatialiser asks once per block; the
// counter here is per position.
void BM_SplinePathPosition(benchmark::State& state)
{
    auto path = std::make_unique<KVTrigSplinePath>(2048);
    path->SetPath("0,0.5, -0.5,-0.2, 0.5,-0.2, 0.7,0.9, -0.3,0.6");
    path->SetRotation(0.4);
    path->SetScale(1.7);
    path->SetOffset(0.1f, -0.2f);
    float t = 0.0f;
    for (auto _ : state) {
        float x, y;
        path->GetPosition(t, x, y);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        t += 0.0137f;
        if (t > 5.0f)
            t -= 5.0f;
    }
    PerSample(state, 1.0);
}
BENCHMARK(BM_SplinePathPosition);

void BM_SplinePathSetPath(benchmark::State& state)
{
    auto path = std::make_unique<KVTrigSplinePath>(2048);
    for (auto _ : state) {
        path->SetPath("0,0.5, -0.5,-0.2, 0.5,-0.2, 0.7,0.9, -0.3,0.6");
        benchmark::DoNotOptimize(path->X[100]);
    }
    PerSample(state, 2045); // per sampled point of the path
}
BENCHMARK(BM_SplinePathSetPath);

} // namespace

#if defined(__x86_64__)
namespace {

// A 256-bit instruction the compiler does not see, so no vzeroupper follows it: the upper halves of
// the vector registers are left dirty, as Qt's AVX2 fills leave them.
void DirtyUpperState() { asm volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15" ::: "xmm15"); }
void CleanUpperState() { asm volatile("vzeroupper" ::: "memory"); }

// A 1024-entry sine table filled by one build of the fill (0 plain, 1 VEX-encoded), from a dirty (1)
// or a clean (0) vector state: on processors that charge for the state, the plain build pays at every
// switch to libm's VEX-encoded sin and back. Per entry.
void BM_SineTableFill(benchmark::State& state)
{
    if (!KVCpuHasAvx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const functiontable::SinusoidFill fill =
        state.range(0) ? functiontable::AddSinusoidVex : functiontable::AddSinusoidPlain;
    const bool dirty = state.range(1) != 0;
    std::vector<float> table(1025);
    for (auto _ : state) {
        if (dirty)
            DirtyUpperState();
        else
            CleanUpperState();
        fill(table.data(), 1024, 1.0f, 1.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(table.data());
    }
    CleanUpperState();
    PerSample(state, 1024);
}
BENCHMARK(BM_SineTableFill)->ArgNames({"vex", "dirty"})->ArgsProduct({{0, 1}, {0, 1}});

} // namespace
#endif
