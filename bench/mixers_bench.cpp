// Cost of the mixers, busses and crossfader, one processor block per iteration (the reported time is
// the time per 256-frame block), every inlet patched with its own tone. "Moving" sets every gain each
// block, so every channel glides all the time, as under a drag or an automation of all its knobs;
// "Steady" is a mix left alone, the common case of a rendered patch.
#include "modules/mixers/busses.h"
#include "modules/mixers/crossfader.h"
#include "modules/mixers/monomixers.h"
#include "modules/mixers/panpotmixers.h"
#include "modules/mixers/stereomixers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Feeds inlet i with a tone of its own, the first `patched` inlets (all when negative).
void PatchTones(KVSignalProcessor& p, std::vector<KVSignal>& tones, int patched = -1)
{
    tones.resize(static_cast<size_t>(patched < 0 ? p.InletCount() : patched));
    for (size_t i = 0; i < tones.size(); ++i) {
        for (uint32_t j = 0; j < KVBlockSize; ++j)
            tones[i][j] = 0.5f * std::sin(0.01f * static_cast<float>((i + 1) * j));
        p.Inlets[i].Signal = &tones[i];
    }
}

template <class P>
void RunMixer(benchmark::State& state, bool moving, int patched = -1)
{
    std::vector<KVSignal> tones;
    P p;
    PatchTones(p, tones, patched);
    p.MasterGain.Set(0.9);
    for (KVDoubleProperty& g : p.Gain)
        g.Set(0.7);
    p.Process();
    double level = 0.5;
    for (auto _ : state) {
        if (moving) {
            level = level == 0.5 ? 0.6 : 0.5;
            for (KVDoubleProperty& g : p.Gain)
                g.Set(level);
        }
        p.Process();
        benchmark::DoNotOptimize(p.Outlets[0].Signal->Samples[0]);
    }
    state.SetItemsProcessed(state.iterations()); // items = blocks
}

template <class P>
void RunPlain(benchmark::State& state, std::unique_ptr<P> p)
{
    std::vector<KVSignal> tones;
    PatchTones(*p, tones);
    for (auto _ : state) {
        p->Process();
        benchmark::DoNotOptimize(p->Outlets[0].Signal->Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_M12MixerSteady(benchmark::State& state) { RunMixer<SKM12Mixer>(state, false); }
void BM_M12MixerMoving(benchmark::State& state) { RunMixer<SKM12Mixer>(state, true); }
void BM_S12MixerSteady(benchmark::State& state) { RunMixer<SKS12Mixer>(state, false); }
void BM_S12MixerMoving(benchmark::State& state) { RunMixer<SKS12Mixer>(state, true); }
void BM_P12MixerSteady(benchmark::State& state) { RunMixer<SKP12Mixer>(state, false); }
void BM_P12MixerMoving(benchmark::State& state) { RunMixer<SKP12Mixer>(state, true); }
BENCHMARK(BM_M12MixerSteady);
BENCHMARK(BM_M12MixerMoving);
BENCHMARK(BM_S12MixerSteady);
BENCHMARK(BM_S12MixerMoving);
BENCHMARK(BM_P12MixerSteady);
BENCHMARK(BM_P12MixerMoving);

// The sizes and fillings the reference chains use: six P12 mixers (the last with four of its twelve
// inputs patched) into an S6 mixer; M8 and M2 mixers after the flangers.
void BM_P12MixerFourPatched(benchmark::State& state) { RunMixer<SKP12Mixer>(state, false, 4); }
void BM_S6MixerSteady(benchmark::State& state) { RunMixer<SKS6Mixer>(state, false); }
void BM_M8MixerSteady(benchmark::State& state) { RunMixer<SKM8Mixer>(state, false); }
void BM_M2MixerSteady(benchmark::State& state) { RunMixer<SKM2Mixer>(state, false); }
BENCHMARK(BM_P12MixerFourPatched);
BENCHMARK(BM_S6MixerSteady);
BENCHMARK(BM_M8MixerSteady);
BENCHMARK(BM_M2MixerSteady);

// Nothing patched: what twelve unconnected channels cost (their bit tests and the silent fill).
void BM_M12MixerUnpatched(benchmark::State& state)
{
    SKM12Mixer p;
    p.Process();
    for (auto _ : state) {
        p.Process();
        benchmark::DoNotOptimize(p.Output.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_M12MixerUnpatched);

// All the mixing of the reference chains, steady: P3's 64 tones into six P12 mixers (5 x 12 + 4
// inputs) into an S6 mixer at unit gains; P4's 32 tones into four M8 mixers at 1/16 into two M2
// mixers at unit gains. Gains and pans are spread as the chains set them.
std::vector<KVSignal> Tones(size_t n)
{
    std::vector<KVSignal> tones(n);
    for (size_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < KVBlockSize; ++j)
            tones[i][j] = std::sin(0.003f * static_cast<float>((i + 1) * j));
    return tones;
}

void BM_P3Mixing(benchmark::State& state)
{
    std::vector<KVSignal> tones = Tones(64);
    std::vector<std::unique_ptr<SKP12Mixer>> pans;
    SKS6Mixer sum;
    for (int m = 0; m < 6; ++m) {
        pans.push_back(std::make_unique<SKP12Mixer>());
        SKP12Mixer& p = *pans.back();
        p.MasterGain.Set(1.0);
        for (int i = 0; i < 12 && 12 * m + i < 64; ++i) {
            p.Inlets[i].Signal = &tones[static_cast<size_t>(12 * m + i)];
            p.Gain[i].Set(0.0039 + 0.0007 * i);
            p.Pan[i].Set((7 * i + m) % 12 / 11.0);
        }
        sum.Inlets[2 * m].Signal = &p.Left;
        sum.Inlets[2 * m + 1].Signal = &p.Right;
        sum.Gain[m].Set(1.0);
    }
    sum.MasterGain.Set(1.0);
    for (auto _ : state) {
        for (auto& p : pans)
            p->Process();
        sum.Process();
        benchmark::DoNotOptimize(sum.Left.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P3Mixing);

void BM_P4Mixing(benchmark::State& state)
{
    std::vector<KVSignal> tones = Tones(32);
    SKM8Mixer eights[4];
    SKM2Mixer twos[2];
    for (int m = 0; m < 4; ++m) {
        eights[m].MasterGain.Set(1.0);
        for (int i = 0; i < 8; ++i) {
            eights[m].Inlets[i].Signal = &tones[static_cast<size_t>(8 * m + i)];
            eights[m].Gain[i].Set(0.0625);
        }
        twos[m / 2].Inlets[m % 2].Signal = &eights[m].Output;
    }
    for (SKM2Mixer& t : twos) {
        t.MasterGain.Set(1.0);
        t.Gain[0].Set(1.0);
        t.Gain[1].Set(1.0);
    }
    for (auto _ : state) {
        for (SKM8Mixer& e : eights)
            e.Process();
        for (SKM2Mixer& t : twos)
            t.Process();
        benchmark::DoNotOptimize(twos[0].Output.Samples[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P4Mixing);

// The sum loops alone over twelve channels with steady gains: the plain one-input-at-a-time loops
// (Apply), then Mix on each instruction set this machine runs (0 plain, 1 AVX2, 2 AVX-512). Pan: both
// sides read one input (a pan-pot mixer); Pair: each side its own (a stereo mixer); Mono: one side.
struct SumFixture
{
    explicit SumFixture(int sides)
    {
        for (int q = 0; q < 12; ++q) {
            for (uint32_t j = 0; j < KVBlockSize; ++j) {
                tones[2 * q][j] = 0.5f * std::sin(0.01f * static_cast<float>((q + 1) * j));
                tones[2 * q + 1][j] = 0.4f * std::cos(0.013f * static_cast<float>((q + 1) * j));
            }
            ch[q].In[0] = &tones[2 * q];
            ch[q].In[1] = sides == 3 ? &tones[2 * q] : &tones[2 * q + 1];
            ch[q].Gain[0] = {0.7 + 0.01 * q, nullptr};
            ch[q].Gain[1] = {0.3 + 0.02 * q, nullptr};
        }
    }
    KVSignal tones[24];
    KVSignal out[2];
    KVSignal* outs[2] = {&out[0], &out[1]};
    mixblocks::Channel ch[12];
};

void RunSum(benchmark::State& state, int shape)
{
    const int sides = shape == 1 ? 1 : 2;
    SumFixture f(shape);
    const int isa = static_cast<int>(state.range(0));
    if (isa > static_cast<int>(mixblocks::BestIsa())) {
        state.SkipWithError("not on this machine");
        return;
    }
    for (auto _ : state) {
        if (isa < 0) {
            for (int q = 0; q < 12; ++q)
                for (int s = 0; s < sides; ++s)
                    mixblocks::Apply(*f.ch[q].In[s], f.out[s], f.ch[q].Gain[s], q > 0);
        } else {
            mixblocks::Mix(f.outs, sides, f.ch, 12, false, static_cast<mixblocks::Isa>(isa));
        }
        benchmark::DoNotOptimize(f.out[0].Samples[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_SumPan12(benchmark::State& state) { RunSum(state, 3); }
void BM_SumPair12(benchmark::State& state) { RunSum(state, 2); }
void BM_SumMono12(benchmark::State& state) { RunSum(state, 1); }
BENCHMARK(BM_SumPan12)->DenseRange(-1, 2);
BENCHMARK(BM_SumPair12)->DenseRange(-1, 2);
BENCHMARK(BM_SumMono12)->DenseRange(-1, 2);

void BM_M12Buss(benchmark::State& state) { RunPlain(state, std::make_unique<SKMonoBuss>(nullptr, 12)); }
void BM_S12Buss(benchmark::State& state) { RunPlain(state, std::make_unique<SKStereoBuss>(nullptr, 12)); }
void BM_Crossfader(benchmark::State& state) { RunPlain(state, std::make_unique<SKCrossfader>()); }
BENCHMARK(BM_M12Buss);
BENCHMARK(BM_S12Buss);
BENCHMARK(BM_Crossfader);

} // namespace
