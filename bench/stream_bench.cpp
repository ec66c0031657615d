// The wave-out stream on a real sound server while every core is busy: how many times the device ran
// dry. Needs a running JACK server (bench/underruns.sh starts one with the dummy driver); without one
// the benchmark is skipped. Every core gets a spinning thread of normal priority for the whole run,
// as a build or a heavy plug-in would keep it; the stream plays a tone in small buffers, so that a
// late hand-off shows as an underrun rather than hiding in a deep ring.
//
// Also the cost of the semaphore calls the stream threads make on every buffer.
#include "audio/waveoutstream.h"
#include "platform/wave/portaudiowave.h"
#include "platform/wave/semaphore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One spinning thread per core until the object goes.
class BusyCores
{
public:
    BusyCores()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            Threads.emplace_back([this] {
                uint64_t x = 1;
                while (!Quit.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                benchmark::DoNotOptimize(x);
            });
    }
    ~BusyCores()
    {
        Quit.store(true);
        for (std::thread& t : Threads)
            t.join();
    }
    int Count() const { return static_cast<int>(Threads.size()); }

private:
    std::atomic<bool> Quit{false};
    std::vector<std::thread> Threads;
};

int JackDevice(const QJWaveOutStream& out)
{
    for (int i = 0; i < out.DeviceCount(); ++i)
        if (out.DeviceNames[static_cast<size_t>(i)].find("JACK") != std::string::npos)
            return i;
    return -1;
}

// Args: buffer count, buffer size in bytes. SK_UNDERRUN_SECONDS sets the length of the run (20 s).
void StreamUnderrunsUnderLoad(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const char* env = std::getenv("SK_UNDERRUN_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 20;
    TPortAudioWaveSystem system;
    QJWaveOutStream out(&system);
    const int device = JackDevice(out);
    if (device < 0) {
        state.SkipWithError("no JACK server running (bench/underruns.sh starts one)");
        for (auto _ : state) {
        }
        return;
    }
    out.SetDevice(device);
    out.SetBuffers(count, size);
    std::atomic<int> fills{0}, underruns{0};
    std::atomic<bool> counting{false};
    float phase = 0.0f;
    out.OnFillBuffer = [&](void*, int16_t* b, int frames) {
        for (int i = 0; i < frames; ++i) {
            b[2 * i] = static_cast<int16_t>(phase < 0.5f ? 8000 : -8000);
            b[2 * i + 1] = b[2 * i];
            phase += 0.01f;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        // The stream counts an underrun just before the fill that follows it, so taking the flag
        // on every fill counts each one.
        if (counting.load(std::memory_order_relaxed)) {
            fills.fetch_add(1, std::memory_order_relaxed);
            if (out.TakeUnderrun())
                underruns.fetch_add(1, std::memory_order_relaxed);
        }
    };
    int cores = 0;
    for (auto _ : state) {
        out.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past the start-up
        out.TakeUnderrun();
        {
            BusyCores busy;
            cores = busy.Count();
            counting.store(true);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            counting.store(false);
        }
        out.Stop();
    }
    state.counters["cores_busy"] = cores;
    state.counters["buffers"] = fills.load();
    state.counters["underruns"] = underruns.load();
    state.counters["per_1000_buffers"] = fills.load() > 0 ? 1000.0 * underruns.load() / fills.load() : 0.0;
}

// An empty semaphore polled without waiting, as the input fetch and the output thread's count of
// returned buffers do once per buffer.
void SemaphoreTryWaitEmpty(benchmark::State& state)
{
    TSemaphore s(0, 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.TryWait());
}

void WaitForAllNoTimeEmpty(benchmark::State& state)
{
    TSemaphore a(0, 32), b(1, 32);
    TSemaphore* both[] = {&a, &b};
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(WaitForAll(std::span<TSemaphore* const>(both, static_cast<size_t>(n)),
                                            std::chrono::milliseconds(0)));
}

} // namespace

BENCHMARK(StreamUnderrunsUnderLoad)
    ->Args({3, 512})
    ->Args({3, 1024})
    ->Args({4, 2048})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(SemaphoreTryWaitEmpty);
// 1: one empty semaphore; 2: an empty one and a full one.
BENCHMARK(WaitForAllNoTimeEmpty)->Arg(1)->Arg(2);
