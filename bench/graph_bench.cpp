// Cost of running the signal graph: a chain of N trivial processors into a terminal, and a patch whose
// every stage feeds back into the one before it (one outlet limiter per loop).
#include "patch/siggraph.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class Gain final : public KVDynSigPipe
{
public:
    explicit Gain(KVDynSigContext* c) : KVDynSigPipe(c, 2, 1) { SetOutletSignal(0, &Out); }
    void Process() override
    {
        Out.AssignScaled(*Inlets[0].Signal, 0.5f);
        Out.AddScaled(*Inlets[1].Signal, 0.25f);
    }
    KVSignal Out;
};

class Sink final : public KVDynSigPipe
{
public:
    explicit Sink(KVDynSigContext* c) : KVDynSigPipe(c, 1, 0) {}
    void Process() override { benchmark::DoNotOptimize(Inlets[0].Signal->Samples[0]); }
};

void BuildChain(KVDynSigContext& ctx, int n, bool feedback)
{
    std::vector<Gain*> chain;
    for (int i = 0; i < n; ++i)
        chain.push_back(new Gain(&ctx)); // the context deletes its pipes
    auto* sink = new Sink(&ctx);
    ctx.Connect(chain.back(), 0, sink, 0, true);
    for (int i = n - 1; i > 0; --i) {
        ctx.Connect(chain[i - 1], 0, chain[i], 0, true);
        if (feedback)
            ctx.Connect(chain[i], 0, chain[i - 1], 1, true);
    }
}

void ProcessChain(benchmark::State& state, bool feedback)
{
    const int n = static_cast<int>(state.range(0));
    KVDynSigContext ctx;
    BuildChain(ctx, n, feedback);
    ctx.ClockRunning = true;
    for (auto _ : state)
        ctx.ProcessBlock();
    state.counters["pipes"] = static_cast<double>(ctx.UpdateList.size());
    state.counters["limiters"] = static_cast<double>(ctx.Limiters.size());
    state.counters["ns_per_pipe"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(ctx.UpdateList.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations()); // items = blocks
}

void BM_GraphChain(benchmark::State& state) { ProcessChain(state, false); }
void BM_GraphFeedbackChain(benchmark::State& state) { ProcessChain(state, true); }

// The limiter of one closed loop as the context runs it (dither, DC blocker, core), in place on an
// outlet's block of a tone at 0.5.
void BM_OutletLimiter(benchmark::State& state)
{
    KVDynSigContext ctx;
    auto* pipe = new Gain(&ctx);
    KVDynSigContext::OutletLimiter limiter(pipe, 0);
    KVSignal tone;
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        tone[i] = 0.5f * std::sin(0.031f * static_cast<float>(i));
    for (auto _ : state) {
        pipe->Out = tone;
        limiter.Process();
        benchmark::DoNotOptimize(pipe->Out);
    }
    state.SetItemsProcessed(state.iterations()); // items = blocks
}

} // namespace

BENCHMARK(BM_OutletLimiter);
BENCHMARK(BM_GraphChain)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_GraphFeedbackChain)->Arg(2)->Arg(16)->Arg(256);
