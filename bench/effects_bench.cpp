// Cost of the effect modules, one processor block per iteration (the reported time is the time per
// 256-frame block), with full-scale tones on the inlets each case names.
#include "modules/effects/combs5.h"
#include "modules/effects/flanger.h"
#include "modules/effects/nastyreverb.h"
#include "modules/effects/paraeq.h"
#include "modules/effects/phaser.h"
#include "modules/effects/ringam.h"
#include "modules/effects/sdelay.h"
#include "modules/effects/sspat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Two outlets of fixed tones, 220 and 331 Hz.
class Tones final : public KVDynSigPipe
{
public:
    explicit Tones(KVDynSigContext* c) : KVDynSigPipe(c, 0, 2)
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            Out[0][i] = std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 44100.0f);
            Out[1][i] = std::sin(2.0f * 3.14159265f * 331.0f * static_cast<float>(i) / 44100.0f);
        }
        SetOutletSignal(0, &Out[0]);
        SetOutletSignal(1, &Out[1]);
    }
    void Process() override {}
    KVSignal Out[2];
};

// Runs `p` block after block with the first `inlets` inlets patched.
template <class P, class Setup>
void Run(benchmark::State& state, int inlets, Setup setup)
{
    KVDynSigContext context;
    Tones tones(&context);
    P p;
    p.SetContext(&context);
    setup(p);
    for (int i = 0; i < inlets; ++i)
        context.Connect(&tones, i, &p, i, false);
    for (auto _ : state) {
        p.Process();
        benchmark::DoNotOptimize(p.Outlets[0].Signal->Samples[0]);
    }
    state.SetItemsProcessed(state.iterations()); // items = blocks
}

void BM_RingAMCarrier(benchmark::State& state) { Run<SKRingAM>(state, 1, [](SKRingAM& p) { p.AM.Set(true); }); }
void BM_RingAMTwoInputs(benchmark::State& state) { Run<SKRingAM>(state, 2, [](SKRingAM&) {}); }

void Boosted(SKMonoParametric& p)
{
    p.HSGain.Set(-4.0);
    p.BP1Gain.Set(6.0);
    p.BP2Gain.Set(-3.0);
    p.LSGain.Set(2.0);
}
void BM_MParaEQ(benchmark::State& state) { Run<SKMonoParametric>(state, 1, Boosted); }
void BM_SParaEQ(benchmark::State& state) { Run<SKStereoParametric>(state, 2, Boosted); }

// The reference chain's delay: mono, the default times, feedback and mix.
void BM_SDelayMono(benchmark::State& state) { Run<SKSDelay>(state, 1, [](SKSDelay&) {}); }
void BM_SDelayStereo(benchmark::State& state)
{
    Run<SKSDelay>(state, 2, [](SKSDelay& p) {
        p.LeftDelay.Set(375);
        p.WetDryMix.Set(0.6);
    });
}

void BM_Phaser(benchmark::State& state) { Run<SKPhaser>(state, 1, [](SKPhaser&) {}); }

void BM_FiveCombs(benchmark::State& state) { Run<SK5Combs>(state, 1, [](SK5Combs& p) { p.InputGain.Set(1.0); }); }
// The reference chain's reverb, at its defaults.
void BM_Reverb(benchmark::State& state) { Run<SKCmixReverb>(state, 1, [](SKCmixReverb&) {}); }
void BM_Flanger(benchmark::State& state) { Run<SKFlanger>(state, 1, [](SKFlanger&) {}); }
// As the reference chain sets its flangers: delays of 441 to 662 samples, longer than a block, and no
// feedback.
void BM_FlangerLongDelays(benchmark::State& state)
{
    Run<SKFlanger>(state, 1, [](SKFlanger& p) {
        p.MinFrequency.Set(66.6667);
        p.MaxFrequency.Set(100.0);
        p.Rate.Set(0.5);
        p.Feedback.Set(0.0);
        p.WetDryMix.Set(0.5);
    });
}

// The comb with its delay gliding on every block (per-sample ramp), at `delay` and 3 samples more in
// turn, with feedback; then with its input made on the way by a DC blocker and a dither, as an owner
// that filters its input runs it.
void BM_CombGliding(benchmark::State& state, double delay)
{
    KVComb comb(0.06);
    comb.Feedback.Set(0.9);
    KVSignal in, out;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        in[i] = std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 44100.0f);
    bool up = false;
    for (auto _ : state) {
        comb.Delay.Set(up ? delay + 3.0 : delay);
        up = !up;
        comb.Process(in, out);
        benchmark::DoNotOptimize(out.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_CombGlidingFrom(benchmark::State& state)
{
    KVComb comb(0.06);
    comb.Feedback.Set(0.5);
    KVDCBlocker blocker;
    KVNoise noise(7 << 16, -3.0517578125e-08, 6.103515625e-08);
    KVSignal in, out;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        in[i] = std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 44100.0f);
    bool up = false;
    for (auto _ : state) {
        comb.Delay.Set(up ? 503.0 : 500.0);
        up = !up;
        comb.ProcessFrom([&](int i) { return blocker.Tick(in.Samples[i]) + noise.Next(); }, out);
        benchmark::DoNotOptimize(out.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

// Most of a reference chain: a tone through the stereo delay (mono in, its defaults) into the reverb,
// the two run in graph order.
void BM_DelayIntoReverb(benchmark::State& state)
{
    KVDynSigContext context;
    Tones tones(&context);
    SKSDelay delay;
    SKCmixReverb reverb;
    delay.SetContext(&context);
    reverb.SetContext(&context);
    context.Connect(&tones, 0, &delay, 0, false);
    context.Connect(&delay, 0, &reverb, 0, false);
    for (auto _ : state) {
        delay.Process();
        reverb.Process();
        benchmark::DoNotOptimize(reverb.Left.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

// The flanger's DC blocker, four samples at a time over a block (against one at a time: BM_DCBlocker).
void BM_DCBlockerFourAtATime(benchmark::State& state)
{
    KVDCBlocker blocker;
    KVSignal in, out;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        in[i] = std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 44100.0f);
    for (auto _ : state) {
        for (uint32_t i = 0; i < KVBlockSize; i += 4) {
            KVNoise::Lanes x;
            __builtin_memcpy(&x, in.Samples + i, sizeof x);
            const KVNoise::Lanes y = blocker.Tick4(x);
            __builtin_memcpy(out.Samples + i, &y, sizeof y);
        }
        benchmark::DoNotOptimize(out.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

// The other reference chain: 32 flangers on one tone, each sweeping at its own rate, and their sum.
// Their rings together do not fit the nearest caches, as in a patch that uses many.
void BM_Flangers32(benchmark::State& state)
{
    constexpr int count = 32;
    KVDynSigContext context;
    Tones tones(&context);
    std::vector<std::unique_ptr<SKFlanger>> flangers;
    for (int i = 0; i < count; ++i) {
        flangers.push_back(std::make_unique<SKFlanger>());
        flangers.back()->SetContext(&context);
        flangers.back()->Rate.Set(0.1 + 0.05 * i);
        context.Connect(&tones, 0, flangers.back().get(), 0, false);
    }
    KVSignal mix;
    for (auto _ : state) {
        mix.Fill(0.0f);
        for (auto& f : flangers) {
            f->Process();
            mix.AddScaled(f->Output, 1.0f / count);
        }
        benchmark::DoNotOptimize(mix.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
// The default path at two segments per second: every block moves the source, so the pan ramps and
// the delay glide always run.
void BM_SSpat(benchmark::State& state) { Run<SKSSpat>(state, 1, [](SKSSpat& p) { p.TrajectoryRate.Set(2.0); }); }

} // namespace

BENCHMARK(BM_RingAMCarrier);
BENCHMARK(BM_RingAMTwoInputs);
BENCHMARK(BM_MParaEQ);
BENCHMARK(BM_SParaEQ);
BENCHMARK(BM_SDelayMono);
BENCHMARK(BM_SDelayStereo);
BENCHMARK(BM_Phaser);
BENCHMARK(BM_FiveCombs);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_FlangerLongDelays);
BENCHMARK_CAPTURE(BM_CombGliding, short, 30.5);
BENCHMARK_CAPTURE(BM_CombGliding, long, 500.5);
BENCHMARK(BM_CombGlidingFrom);
BENCHMARK(BM_DCBlockerFourAtATime);
BENCHMARK(BM_DelayIntoReverb);
BENCHMARK(BM_Flangers32);
BENCHMARK(BM_SSpat);
