// Cost of the modules that play sound files, reported per block ("per_block" is seconds per
// 256-sample block; a block is 5.805 ms of sound).
#include "audio/wavefile.h"
#include "modules/generators/drums.h"
#include "modules/generators/loopplayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void PerBlock(benchmark::State& state)
{
    state.counters["per_block"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A folder of wave files for one benchmark, removed with it.
class BenchFolder
{
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sk-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            Path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ec;
        if (!Path.empty())
            std::filesystem::remove_all(Path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    // A sine of `frames` frames on every channel; empty when it could not be written.
    std::string Sine(const std::string& name, uint16_t channels, uint32_t frames, double hz)
    {
        const std::string file = (Path / name).string();
        SKWaveOutFile out(file.c_str(), 44100, channels, true);
        std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < channels; ++c)
                s[i * channels + c] = static_cast<int16_t>(20000.0 * std::sin(6.283185307179586 * hz * i / 44100.0));
        return out.File && out.Write(s.data(), frames) == frames && out.UpdateHeader() ? file : std::string();
    }

    std::filesystem::path Path;
};

// The drum machine at 120 beats per minute with all five voices sounding: each plays a one-second
// sample and retriggers on every step, with its fade over the step's last tick.
void BM_SKDrums(benchmark::State& state)
{
    BenchFolder folder;
    KVDynSigContext context;
    SKDrums p(&context);
    context.ClockRunning.store(true);
    p.Volume.Set(1.0);
    for (int n = 0; n < SKDrums::VoiceCount; ++n) {
        const std::string file = folder.Sine("voice" + std::to_string(n) + ".wav", n == 0 ? 2 : 1, 44100, 100.0 * (n + 1));
        if (file.empty()) {
            state.SkipWithError("the sample files could not be written");
            return;
        }
        p.File[n].Set(file);
        p.VoiceVolume[n].Set(0.5);
        p.Gates[n].Set(-1);
    }
    const double step = KVBlockSize / context.SamplesPerTick.load();
    p.Process(); // loads the five files
    for (auto _ : state) {
        p.Process();
        context.ClockPosition.store(context.ClockPosition.load() + step);
        benchmark::DoNotOptimize(p.Output);
    }
    PerBlock(state);
}
BENCHMARK(BM_SKDrums);

// The loop player stretching a two-second stereo file over one bar at 120 beats per minute (rate 1.0
// would read whole frames; here every sample interpolates).
void BM_SKLoopPlayer(benchmark::State& state)
{
    BenchFolder folder;
    const std::string file = folder.Sine("loop.wav", 2, 88200 + 1234, 220.0);
    if (file.empty()) {
        state.SkipWithError("the loop file could not be written");
        return;
    }
    KVDynSigContext context;
    SKLoopPlayer p(&context);
    context.ClockRunning.store(true);
    p.LoopFile.Set(file);
    const double step = KVBlockSize / context.SamplesPerTick.load();
    p.Process(); // loads the file
    for (auto _ : state) {
        p.Process();
        context.ClockPosition.store(context.ClockPosition.load() + step);
        benchmark::DoNotOptimize(p.Left);
        benchmark::DoNotOptimize(p.Right);
    }
    PerBlock(state);
}
BENCHMARK(BM_SKLoopPlayer);

} // namespace
