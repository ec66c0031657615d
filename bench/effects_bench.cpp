// Cost of the effect modules, one processor block per iteration (the reported time is the time per
// 256-frame block), with full-scale tones on the inlets each case names.
#include "modules/effects/paraeq.h"
#include "modules/effects/phaser.h"
#include "modules/effects/ringam.h"
#include "modules/effects/sdelay.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

} // namespace

BENCHMARK(BM_RingAMCarrier);
BENCHMARK(BM_RingAMTwoInputs);
BENCHMARK(BM_MParaEQ);
BENCHMARK(BM_SParaEQ);
BENCHMARK(BM_SDelayMono);
BENCHMARK(BM_SDelayStereo);
BENCHMARK(BM_Phaser);
