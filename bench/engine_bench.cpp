// Cost of the engine's fill routine for one 16384-byte buffer (4096 frames, 16 blocks): the two stages
// alone (sound-in live, silence into sound-out), a chain of processors into the sound-out stage, and a
// source that computes nothing, which leaves the routine's own work: the 16-bit conversion, the meters
// and the history. Then the conversion alone, one block in each of its forms.
#include "audio/devicesamples.h"
#include "audio/engine.h"
#include "patch/cpu.h"
#include "patch/processor.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"
#include "stillsource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class Tone final : public KVSignalProcessor
{
public:
    explicit Tone(KVDynSigContext* c) : KVSignalProcessor(c, 0, 1) { SetOutletSignal(0, &Out); }
    void Process() override
    {
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            Out[i] = Phase < 0.5f ? 0.4f : -0.4f;
            Phase += 0.01f;
            if (Phase >= 1.0f)
                Phase -= 1.0f;
        }
    }
    KVSignal Out;
    float Phase = 0.0f;
};

class Gain final : public KVSignalProcessor
{
public:
    explicit Gain(KVDynSigContext* c) : KVSignalProcessor(c, 1, 1) { SetOutletSignal(0, &Out); }
    void Process() override
    {
        const KVSignal& in = *Inlets[0].Signal;
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Out[i] = in[i] * 0.999f;
    }
    KVSignal Out;
};

class NoClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return std::nullopt; }
    void SetText(const std::string&) override {}
};

void FillBuffer(benchmark::State& state)
{
    const int chain = static_cast<int>(state.range(0));
    TMemorySettingsStore store;
    TManualWaveSystem waves;
    NoClipboard clip;
    TAudioEngineModule engine(store, &waves, clip);
    KVDynSigContext* c = engine.GetSignalContext();
    std::vector<std::unique_ptr<KVSignalProcessor>> pipes;
    if (chain < 0) {
        pipes.push_back(std::make_unique<TStillSource>(c));
    } else if (chain > 0) {
        pipes.push_back(std::make_unique<Tone>(c));
        for (int i = 0; i < chain; ++i) {
            pipes.push_back(std::make_unique<Gain>(c));
            c->Connect(pipes[pipes.size() - 2].get(), 0, pipes.back().get(), 0, true);
        }
    }
    if (pipes.empty()) {
        engine.SoundInPresent = true;
        c->Connect(engine.SoundIn.get(), 0, engine.SoundOut.get(), 0, true);
        c->Connect(engine.SoundIn.get(), 1, engine.SoundOut.get(), 1, true);
    } else {
        c->Connect(pipes.back().get(), 0, engine.SoundOut.get(), 0, true);
        c->Connect(pipes.back().get(), 0, engine.SoundOut.get(), 1, true);
    }
    std::vector<int16_t> buffer(2 * 4096);
    for (auto _ : state) {
        engine.OutStreamFillBuffer(nullptr, buffer.data(), 4096);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
    engine.AudioEngineModuleDestroy();
    pipes.clear(); // leave the graph before the engine goes
}

void DeviceSamples(benchmark::State& state, TDevicePeaks (*convert)(const float*, const float*, int16_t*))
{
#if defined(__x86_64__)
    if (convert == devicesamples::Avx2 && !KVCpuHasAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
#endif
    KVSignal left, right;
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        left[i] = 1.2f * static_cast<float>(std::sin(0.0627 * i));
        right[i] = -left[i];
    }
    int16_t out[2 * KVBlockSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert(left.Samples, right.Samples, out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * KVBlockSize);
}

} // namespace

// -1: the idle source; 0: the two stages only; otherwise a tone through that many gain stages.
BENCHMARK(FillBuffer)->Arg(-1)->Arg(0)->Arg(8)->Arg(32);
BENCHMARK_CAPTURE(DeviceSamples, portable, devicesamples::Portable);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(DeviceSamples, sse2, devicesamples::Sse2);
BENCHMARK_CAPTURE(DeviceSamples, avx2, devicesamples::Avx2);
#endif
