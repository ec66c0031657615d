// What converting a device's own rate costs: one block of the studio's 256 stereo frames, converted
// to a 48 kHz device (output) and one block's worth of a 48 kHz device's frames converted to 44100 Hz
// (input), as the PortAudio callback does it: all the input in, all the output out.
#include "platform/wave/rateconverter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Args: the rate converted from and the rate converted to, in Hz; a block's worth of input each time.
void RateConverterBlock(benchmark::State& state)
{
    const double from = static_cast<double>(state.range(0));
    const double to = static_cast<double>(state.range(1));
    TRateConverter converter(from, to);
    if (!converter.Valid()) {
        state.SkipWithError("no converter");
        return;
    }
    const long inFrames = static_cast<long>(std::lround(256.0 * from / 44100.0));
    std::vector<float> in(static_cast<size_t>(2 * inFrames));
    for (long i = 0; i < inFrames; ++i)
        in[static_cast<size_t>(2 * i)] = in[static_cast<size_t>(2 * i + 1)] =
            static_cast<float>(0.5 * std::sin(0.0627 * static_cast<double>(i)));
    std::vector<float> out(2 * 1024);
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        long taken = 0;
        for (;;) {
            long used = 0;
            const long made = converter.Convert(in.data() + 2 * taken, inFrames - taken, used, out.data(), 1024);
            taken += used;
            frames += made;
            if ((taken >= inFrames && made < 1024) || (made == 0 && used == 0))
                break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double blocks = static_cast<double>(state.iterations());
    state.counters["out_frames_per_block"] = benchmark::Counter(static_cast<double>(frames) / blocks);
    // A block lasts 256 / 44100 s: the share of one core, in per cent, that converting every block takes.
    state.counters["core_percent"] = benchmark::Counter(100.0 * seconds / (blocks * 256.0 / 44100.0));
}

} // namespace

BENCHMARK(RateConverterBlock)->Args({44100, 48000})->Args({48000, 44100})->Args({44100, 96000});
