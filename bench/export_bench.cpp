// The export's render loop on the simplest chain (a 440 Hz TestGen sine at 0.5 into both sides of the
// sound-out stage), and on a source that computes nothing, which leaves the loop's own cost: the fill
// routine around the graph and the file's writes. Ten seconds rendered and written to a temporary
// wave file per iteration.
#include "app/waveexport.h"
#include "audio/engine.h"
#include "modules/generators/testgen.h"
#include "patch/host.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"
#include "stillsource.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

class ExportClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return std::nullopt; }
    void SetText(const std::string&) override {}
};

std::unique_ptr<KVSignalProcessor> Sine(KVDynSigContext* c)
{
    auto sine = std::make_unique<SKTestSignalGenerator>(c);
    sine->Frequency.Set(440.0);
    sine->Amplitude.Set(0.5);
    return sine;
}

std::unique_ptr<KVSignalProcessor> Still(KVDynSigContext* c) { return std::make_unique<TStillSource>(c); }

// Ten seconds from the source `make` makes, into both sides of the stage, per iteration.
void RenderLoop(benchmark::State& state, std::unique_ptr<KVSignalProcessor> (*make)(KVDynSigContext*))
{
    TMemorySettingsStore store;
    TManualWaveSystem waves;
    ExportClipboard clip;
    TAudioEngineModule engine(store, &waves, clip);
    KVDynSigContext* c = engine.GetSignalContext();
    std::unique_ptr<KVSignalProcessor> source = make(c);
    c->Connect(source.get(), 0, engine.SoundOut.get(), 0, true);
    c->Connect(source.get(), 0, engine.SoundOut.get(), 1, true);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("sk_bench-export-" + std::to_string(getpid()) + ".wav")).string();
    const uint64_t frames = 10 * 44100;
    for (auto _ : state) {
        const TExportReport r = RenderWaveExport(engine, file, 0, frames, false, nullptr);
        if (r.Outcome != TExportOutcome::Written)
            state.SkipWithError("the export failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
    std::filesystem::remove(file);
    engine.AudioEngineModuleDestroy();
    source.reset(); // leave the graph before the engine goes
}

} // namespace

BENCHMARK_CAPTURE(RenderLoop, sine, Sine)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderLoop, still_source, Still)->Unit(benchmark::kMillisecond);
