#include "patch/siggraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A pipe that logs when it runs, writes a constant (plus the sum of its inlets) to every outlet and
// keeps the first sample each inlet showed in the last block.
class Probe : public KVDynSigPipe
{
public:
    Probe(KVDynSigContext* c, std::string name, int ins, int outs, std::vector<std::string>* log, float level = 0.0f)
        : KVDynSigPipe(c, ins, outs), Name(std::move(name)), Log(log), Level(level), Outs(outs)
    {
        for (int o = 0; o < outs; ++o)
            SetOutletSignal(o, &Outs[o]);
    }
    void Process() override
    {
        if (Log)
            Log->push_back(Name);
        Seen.assign(Inlets.size(), KVSignal());
        for (size_t i = 0; i < Inlets.size(); ++i)
            Seen[i] = *Inlets[i].Signal;
        for (KVSignal& s : Outs)
            s.Fill(Level);
        ++Runs;
    }
    void Reset() override { ++Resets; }
    void InletChanged(int inlet) override { Changed.push_back(inlet); }

    std::string Name;
    std::vector<std::string>* Log;
    float Level;
    std::vector<KVSignal> Outs;
    std::vector<KVSignal> Seen;
    std::vector<int> Changed;
    int Runs = 0;
    int Resets = 0;
};

std::vector<std::string> Order(const KVDynSigContext& ctx)
{
    std::vector<std::string> names;
    for (KVDynSigPipe* p : ctx.UpdateList)
        names.push_back(static_cast<Probe*>(p)->Name);
    return names;
}

using Names = std::vector<std::string>;

} // namespace

TEST(SignalGraph, FeedbackLoopOrdersSourcesFirstAndLimitsTheClosingOutlet)
{
    KVDynSigContext ctx;
    std::vector<std::string> log;
    auto* a = new Probe(&ctx, "A", 1, 1, &log);
    auto* b = new Probe(&ctx, "B", 1, 1, &log, 3.0f);
    auto* t = new Probe(&ctx, "T", 1, 0, &log);
    ASSERT_TRUE(ctx.Connect(b, 0, t, 0, false));
    ASSERT_TRUE(ctx.Connect(a, 0, b, 0, false));
    ASSERT_TRUE(ctx.Connect(b, 0, a, 0, false));

    EXPECT_EQ(Order(ctx), (Names{"A", "B", "T"}));
    ASSERT_EQ(ctx.Limiters.size(), 1u);
    EXPECT_EQ(ctx.Limiters[0]->Pipe, b);
    EXPECT_EQ(ctx.Limiters[0]->Outlet, 0);

    ctx.ProcessBlock();
    EXPECT_EQ(log, (Names{"A", "B", "T"}));
    EXPECT_EQ(a->Seen[0][0], 0.0f);  // B has not run yet in the first block
    EXPECT_EQ(t->Seen[0][0], 3.0f);  // an ordinary cord hears the unlimited block
    ctx.ProcessBlock();
    // The feedback cord hears the previous block, limited: clipped at the ceiling and pulled down.
    EXPECT_FLOAT_EQ(a->Seen[0][0], 2.0f);
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        EXPECT_LE(a->Seen[0][i], 2.0f);
    EXPECT_LT(a->Seen[0][KVBlockSize - 1], 3.0f * 0.99f);
    EXPECT_EQ(t->Seen[0][0], 3.0f);
}

TEST(SignalGraph, SelfLoopRunsOnceWithOneLimiter)
{
    KVDynSigContext ctx;
    auto* p = new Probe(&ctx, "P", 2, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(p, 0, t, 0, false);
    ASSERT_TRUE(ctx.Connect(p, 0, p, 0, false));
    ASSERT_TRUE(ctx.Connect(p, 0, p, 1, false)); // a second inlet through the same outlet
    EXPECT_EQ(Order(ctx), (Names{"P", "T"}));
    ASSERT_EQ(ctx.Limiters.size(), 1u);
    EXPECT_EQ(ctx.Limiters[0]->Pipe, p);
}

TEST(SignalGraph, TwoInletsFedFromTheLoopOutletShareOneLimiter)
{
    KVDynSigContext ctx;
    auto* a = new Probe(&ctx, "A", 2, 1, nullptr);
    auto* b = new Probe(&ctx, "B", 1, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(b, 0, t, 0, false);
    ctx.Connect(a, 0, b, 0, false);
    ctx.Connect(b, 0, a, 0, false);
    ctx.Connect(b, 0, a, 1, false);
    EXPECT_EQ(Order(ctx), (Names{"A", "B", "T"}));
    EXPECT_EQ(ctx.Limiters.size(), 1u);
}

TEST(SignalGraph, LimiterKeepsItsStateAcrossARebuild)
{
    KVDynSigContext ctx;
    auto* a = new Probe(&ctx, "A", 1, 1, nullptr);
    auto* b = new Probe(&ctx, "B", 1, 1, nullptr, 4.0f);
    auto* t = new Probe(&ctx, "T", 2, 0, nullptr);
    auto* other = new Probe(&ctx, "X", 0, 1, nullptr);
    ctx.Connect(b, 0, t, 0, false);
    ctx.Connect(a, 0, b, 0, false);
    ctx.Connect(b, 0, a, 0, false);
    ctx.ProcessBlock();
    ASSERT_EQ(ctx.Limiters.size(), 1u);
    const KVDynSigContext::OutletLimiter* before = ctx.Limiters[0].get();
    const KVLimiter core = before->Core;
    const int32_t seed = before->Noise.Seed;
    const float dc = before->DCBlocker.LastOutput;
    ASSERT_NE(core.State, KVLimiter::Idle);

    const int gen = ctx.Generation;
    ctx.Connect(other, 0, t, 1, false); // rebuilds: the same loop closes again
    ASSERT_GT(ctx.Generation, gen);
    ASSERT_EQ(ctx.Limiters.size(), 1u);
    EXPECT_EQ(ctx.Limiters[0].get(), before);
    EXPECT_EQ(ctx.Limiters[0]->Core.Gain, core.Gain);
    EXPECT_EQ(ctx.Limiters[0]->Core.State, core.State);
    EXPECT_EQ(ctx.Limiters[0]->Noise.Seed, seed);
    EXPECT_EQ(ctx.Limiters[0]->DCBlocker.LastOutput, dc);
    EXPECT_TRUE(ctx.SpareLimiters.empty());
}

TEST(SignalGraph, RemovingTheLoopCordWhileTheSourceFeedsOnKeepsTheLimiterUntilTheNextRebuild)
{
    KVDynSigContext ctx;
    auto* a = new Probe(&ctx, "A", 1, 1, nullptr);
    auto* b = new Probe(&ctx, "B", 1, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 2, 0, nullptr);
    auto* x = new Probe(&ctx, "X", 0, 1, nullptr);
    ctx.Connect(b, 0, t, 0, false);
    ctx.Connect(a, 0, b, 0, false);
    ctx.Connect(b, 0, a, 0, false);
    ASSERT_TRUE(ctx.Disconnect(b, 0, a, 0)); // B still feeds T: no rebuild
    EXPECT_EQ(ctx.Limiters.size(), 1u);
    EXPECT_EQ(Order(ctx), (Names{"A", "B", "T"}));
    ctx.Connect(x, 0, t, 1, false);
    EXPECT_TRUE(ctx.Limiters.empty());
    EXPECT_EQ(Order(ctx), (Names{"A", "B", "X", "T"}));
}

TEST(SignalGraph, ConnectAndDisconnectFailuresChangeNothing)
{
    KVDynSigContext ctx;
    auto* s = new Probe(&ctx, "S", 0, 2, nullptr);
    auto* s2 = new Probe(&ctx, "S2", 0, 1, nullptr);
    auto* d = new Probe(&ctx, "D", 2, 0, nullptr);
    ASSERT_TRUE(ctx.Connect(s, 0, d, 0, false));
    const int gen = ctx.Generation;

    struct Case { const char* what; bool ok; };
    const Case cases[] = {
        {"outlet == count", ctx.Connect(s, 2, d, 1, true)},
        {"inlet == count", ctx.Connect(s, 0, d, 2, true)},
        {"negative outlet", ctx.Connect(s, -1, d, 1, true)},
        {"occupied without replace", ctx.Connect(s2, 0, d, 0, false)},
        {"disconnect absent cord", ctx.Disconnect(s2, 0, d, 0)},
        {"disconnect other outlet", ctx.Disconnect(s, 1, d, 0)},
        {"disconnect inlet out of range", ctx.Disconnect(s, 0, d, 5)},
        {"disconnect empty inlet", ctx.Disconnect(s, 0, d, 1)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.ok) << c.what;
    EXPECT_EQ(ctx.Generation, gen);
    EXPECT_EQ(d->Inlets[0].Source, s);
    EXPECT_EQ(d->Inlets[0].Signal, &s->Outs[0]);
    EXPECT_EQ(d->Inlets[1].Signal, &KVDynSigPipe::SilentInput);
    EXPECT_EQ(s->Outlets[0].Targets.size(), 1u);
    EXPECT_TRUE(s2->Outlets[0].Targets.empty());

    // Replace removes the old cord first.
    EXPECT_TRUE(ctx.Connect(s2, 0, d, 0, true));
    EXPECT_EQ(d->Inlets[0].Source, s2);
    EXPECT_TRUE(s->Outlets[0].Targets.empty());
    EXPECT_EQ(d->Changed, (std::vector<int>{0, 0, 0})); // connect, disconnect, connect
}

TEST(SignalGraph, PipesThatLeadToNoTerminalNeverRun)
{
    KVDynSigContext ctx;
    auto* src = new Probe(&ctx, "Src", 0, 1, nullptr);
    auto* dead = new Probe(&ctx, "Dead", 1, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(src, 0, dead, 0, false); // dead's outlet feeds nothing
    for (int i = 0; i < 3; ++i)
        ctx.ProcessBlock();
    EXPECT_EQ(src->Runs, 0);
    EXPECT_EQ(dead->Runs, 0);
    EXPECT_EQ(t->Runs, 3);
    EXPECT_EQ(Order(ctx), (Names{"T"}));
}

TEST(SignalGraph, NewTerminalJoinsTheEndAndRebuildSortsByRegistration)
{
    KVDynSigContext ctx;
    auto* t1 = new Probe(&ctx, "T1", 1, 0, nullptr);
    auto* s = new Probe(&ctx, "S", 0, 1, nullptr);
    ctx.Connect(s, 0, t1, 0, false);
    EXPECT_EQ(Order(ctx), (Names{"S", "T1"}));
    const int gen = ctx.Generation;
    auto* t2 = new Probe(&ctx, "T2", 1, 0, nullptr);
    EXPECT_EQ(ctx.Generation, gen); // no rebuild
    EXPECT_EQ(Order(ctx), (Names{"S", "T1", "T2"}));
    auto* s2 = new Probe(&ctx, "S2", 0, 1, nullptr);
    ctx.Connect(s2, 0, t2, 0, false);
    EXPECT_EQ(Order(ctx), (Names{"S", "T1", "S2", "T2"}));
    delete t1; // removing a terminal rebuilds
    EXPECT_EQ(Order(ctx), (Names{"S2", "T2"}));
    EXPECT_TRUE(s->Outlets[0].Targets.empty());
}

TEST(SignalGraph, ResetAllTouchesOnlyTheProcessingOrder)
{
    KVDynSigContext ctx;
    auto* s = new Probe(&ctx, "S", 0, 1, nullptr);
    auto* idle = new Probe(&ctx, "Idle", 0, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(s, 0, t, 0, false);
    ctx.ResetAll();
    EXPECT_EQ(s->Resets, 1);
    EXPECT_EQ(t->Resets, 1);
    EXPECT_EQ(idle->Resets, 0);
}

TEST(SignalGraph, ClockAdvancesOnlyWhileRunning)
{
    KVDynSigContext ctx;
    EXPECT_EQ(ctx.SamplesPerTick.load(), 918.75);
    ctx.ProcessBlock();
    EXPECT_EQ(ctx.ClockPosition.load(), 0.0);
    ctx.ClockRunning = true;
    ctx.ProcessBlock();
    ctx.ProcessBlock();
    EXPECT_DOUBLE_EQ(ctx.ClockPosition.load(), 2 * 256 / 918.75);
    ctx.ClockRunning = false;
    ctx.ProcessBlock();
    EXPECT_DOUBLE_EQ(ctx.ClockPosition.load(), 2 * 256 / 918.75);
    EXPECT_DOUBLE_EQ(KVSamplesPerTick(120.0), 918.75);
}

TEST(SignalGraph, SetOutletSignalReachesEveryTarget)
{
    KVDynSigContext ctx;
    auto* s = new Probe(&ctx, "S", 0, 1, nullptr);
    auto* d1 = new Probe(&ctx, "D1", 1, 0, nullptr);
    auto* d2 = new Probe(&ctx, "D2", 1, 0, nullptr);
    ctx.Connect(s, 0, d1, 0, false);
    ctx.Connect(s, 0, d2, 0, false);
    KVSignal other(0.5f);
    s->SetOutletSignal(0, &other);
    EXPECT_EQ(d1->Inlets[0].Signal, &other);
    EXPECT_EQ(d2->Inlets[0].Signal, &other);
    EXPECT_EQ(d2->Changed.back(), 0);
    s->SetOutletSignal(0, &s->Outs[0]); // before `other` goes out of scope
}

TEST(SignalGraph, DestroyingAPipeTakesItsCordsAlong)
{
    KVDynSigContext ctx;
    auto* s = new Probe(&ctx, "S", 0, 1, nullptr);
    auto* m = new Probe(&ctx, "M", 1, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(s, 0, m, 0, false);
    ctx.Connect(m, 0, t, 0, false);
    delete m;
    EXPECT_TRUE(s->Outlets[0].Targets.empty());
    EXPECT_EQ(t->Inlets[0].Signal, &KVDynSigPipe::SilentInput);
    EXPECT_EQ(Order(ctx), (Names{"T"}));
    EXPECT_EQ(ctx.AllPipes.size(), 2u);
}

TEST(SignalGraph, SetContextRefusesAPipeWithCords)
{
    KVDynSigContext ctx, other;
    auto* s = new Probe(nullptr, "S", 0, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    EXPECT_TRUE(s->SetContext(&ctx));
    EXPECT_EQ(ctx.AllPipes.size(), 2u);
    ctx.Connect(s, 0, t, 0, false);
    EXPECT_FALSE(s->SetContext(&other));
    EXPECT_EQ(s->Context, &ctx);
    EXPECT_TRUE(other.AllPipes.empty());
    ctx.Disconnect(s, 0, t, 0);
    EXPECT_TRUE(s->SetContext(nullptr));
    EXPECT_EQ(ctx.AllPipes.size(), 1u);
    delete s;
}

TEST(SignalGraph, UnattachedPipesDropTheirCordsWhenDestroyed)
{
    KVDynSigContext ctx;
    auto* s = new Probe(nullptr, "S", 0, 1, nullptr);
    auto* d = new Probe(nullptr, "D", 1, 1, nullptr);
    ASSERT_TRUE(ctx.Connect(s, 0, d, 0, false));
    delete s;
    EXPECT_EQ(d->Inlets[0].Signal, &KVDynSigPipe::SilentInput);
    EXPECT_EQ(d->Inlets[0].Source, nullptr);
    delete d;
}

TEST(SignalGraph, DumpListsTheThreeLists)
{
    KVDynSigContext ctx;
    auto* s = new Probe(&ctx, "S", 0, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(s, 0, t, 0, false);
    std::ostringstream os;
    ctx.Dump(os);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("All Pipes:\n\t", 0), 0u);
    const size_t terminal = text.find("Terminal Pipes:\n");
    const size_t update = text.find("Update List:\n");
    ASSERT_NE(terminal, std::string::npos);
    ASSERT_NE(update, std::string::npos);
    EXPECT_LT(terminal, update);
    int lines = 0;
    for (size_t at = text.find("\t [ "); at != std::string::npos; at = text.find("\t [ ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2 + 1 + 2);
}

TEST(SignalGraph, OutletLimiterCleansAndLimitsTheBlockAsItsThreeStagesWouldAlone)
{
    KVDynSigContext ctx;
    auto* a = new Probe(&ctx, "A", 1, 1, nullptr);
    auto* b = new Probe(&ctx, "B", 1, 1, nullptr, 3.0f);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(b, 0, t, 0, false);
    ctx.Connect(a, 0, b, 0, false);
    ctx.Connect(b, 0, a, 0, false);
    ASSERT_EQ(ctx.Limiters.size(), 1u);
    const KVDynSigContext::OutletLimiter& limiter = *ctx.Limiters[0];
    const KVLimiter& core = limiter.Core;
    EXPECT_EQ(core.Threshold, 1.0f);
    EXPECT_EQ(core.Ceiling, 2.0f);
    EXPECT_EQ(core.AttackLength, 2205);
    EXPECT_EQ(core.HoldLength, 0);
    EXPECT_EQ(core.ReleaseLength, 2205);
    EXPECT_EQ(core.State, KVLimiter::Idle);
    EXPECT_EQ(core.Gain, 1.0f);
    EXPECT_EQ(limiter.Noise.Offset, -3.0517578125e-08);
    EXPECT_EQ(limiter.Noise.Amplitude, 6.103515625e-08);
    EXPECT_EQ(limiter.Noise.Seed & 0xffff, 0);
    EXPECT_EQ(limiter.DCBlocker.LastInput, 0.0f);

    // The same stages run by hand on B's block, sample by sample: noise, then the DC blocker, then
    // the core; through loud blocks that keep the envelope moving and quiet ones in which it idles.
    KVNoise noise = limiter.Noise;
    KVDCBlocker dc = limiter.DCBlocker;
    KVLimiter expectedCore = limiter.Core;
    std::vector<float> levels(3, 3.0f);
    levels.resize(40, 0.5f);
    for (size_t n = 0; n < levels.size(); ++n) {
        b->Level = levels[n];
        ctx.ProcessBlock();
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            const float expected = expectedCore.Tick(dc.Tick(levels[n] + noise.Next()));
            ASSERT_EQ(b->Outs[0][i], expected) << "block " << n << ", sample " << i;
        }
        ASSERT_EQ(limiter.Noise.Seed, noise.Seed) << n;
        ASSERT_EQ(limiter.DCBlocker.LastOutput, dc.LastOutput) << n;
        ASSERT_EQ(limiter.Core.Gain, expectedCore.Gain) << n;
        ASSERT_EQ(limiter.Core.State, expectedCore.State) << n;
    }
    EXPECT_EQ(limiter.Core.State, KVLimiter::Idle);
}

namespace {

// A pipe that never binds its outlet: the outlet shows the shared silence.
class Unbound : public KVDynSigPipe
{
public:
    explicit Unbound(KVDynSigContext* c) : KVDynSigPipe(c, 1, 1) {}
    void Process() override {}
};

} // namespace

TEST(SignalGraph, ALoopThroughAnUnboundOutletLeavesTheSharedSilenceAlone)
{
    KVDynSigContext ctx;
    auto* u = new Unbound(&ctx);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.Connect(u, 0, t, 0, false);
    ctx.Connect(u, 0, u, 0, false);
    ASSERT_EQ(ctx.Limiters.size(), 1u);
    for (int i = 0; i < 4; ++i)
        ctx.ProcessBlock();
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        ASSERT_EQ(KVDynSigPipe::SilentOutput[i], 0.0f) << i;
        ASSERT_EQ(KVDynSigPipe::SilentInput[i], 0.0f) << i;
    }
}

TEST(SignalGraph, DumpNamesTheClassReadably)
{
    KVDynSigContext ctx;
    new Unbound(&ctx);
    std::ostringstream os;
    ctx.Dump(os);
    EXPECT_NE(os.str().find("::Unbound\t [ "), std::string::npos) << os.str();
}

TEST(SignalGraph, ConnectRefusesACordBetweenThisGraphAndAPipeOutsideIt)
{
    KVDynSigContext ctx, other;
    std::vector<std::string> log;
    auto* outside = new Probe(nullptr, "Outside", 1, 1, &log);
    auto* elsewhere = new Probe(&other, "Elsewhere", 0, 1, &log);
    auto* s = new Probe(&ctx, "S", 0, 1, &log);
    auto* t = new Probe(&ctx, "T", 1, 0, &log);
    EXPECT_FALSE(ctx.Connect(outside, 0, t, 0, true));
    EXPECT_FALSE(ctx.Connect(s, 0, outside, 0, true));
    EXPECT_FALSE(ctx.Connect(elsewhere, 0, t, 0, true));
    EXPECT_FALSE(other.Connect(s, 0, t, 0, true)); // both ends live in another context
    EXPECT_FALSE(ctx.Connect(nullptr, 0, t, 0, true));
    EXPECT_FALSE(ctx.Disconnect(s, 0, nullptr, 0));
    EXPECT_EQ(t->Inlets[0].Source, nullptr);
    EXPECT_TRUE(outside->Outlets[0].Targets.empty());
    EXPECT_EQ(Order(ctx), (Names{"T"}));
    delete outside; // not in any list: the order holds nothing of it
    ctx.ProcessBlock();
    EXPECT_EQ(log, (Names{"T"}));
}

namespace {

// A loop voice: a constant level plus half of what it hears, so a poisoned feedback block would keep it
// poisoned. Plays one given block instead when one is set.
class Echo : public KVDynSigPipe
{
public:
    explicit Echo(KVDynSigContext* c) : KVDynSigPipe(c, 1, 1) { SetOutletSignal(0, &Out); }
    void Process() override
    {
        Heard = *Inlets[0].Signal;
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Out[i] = 0.5f + 0.5f * Heard[i];
        if (Once) {
            Out = *Once;
            Once = nullptr;
        }
    }
    KVSignal Out;
    KVSignal Heard;
    const KVSignal* Once = nullptr;
};

bool AllFinite(const KVSignal& s)
{
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        if (!std::isfinite(s[i]))
            return false;
    return true;
}

} // namespace

TEST(SignalGraph, ALoopFedOneNonFiniteBlockPlaysAgainFromTheNextBlockOn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* What;
        KVSignal Block;
    };
    std::vector<Case> cases{{"NaN", KVSignal(nan)}, {"+inf", KVSignal(inf)}, {"-inf", KVSignal(-inf)}};
    cases.push_back({"one NaN sample", KVSignal(0.25f)});
    cases.back().Block[100] = nan;
    // Finite, but the DC blocker's difference of two such samples overflows.
    cases.push_back({"alternating +/-3e38", KVSignal(3e38f)});
    for (uint32_t i = 1; i < KVBlockSize; i += 2)
        cases.back().Block[i] = -3e38f;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        KVDynSigContext ctx;
        auto* echo = new Echo(&ctx);
        auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
        ASSERT_TRUE(ctx.Connect(echo, 0, t, 0, false));
        ASSERT_TRUE(ctx.Connect(echo, 0, echo, 0, true));
        ASSERT_EQ(ctx.Limiters.size(), 1u);
        const KVDynSigContext::OutletLimiter& limiter = *ctx.Limiters[0];
        for (int b = 0; b < 3; ++b)
            ctx.ProcessBlock();

        echo->Once = &c.Block;
        ctx.ProcessBlock(); // the poisoned block reaches the limiter
        const KVNoise noiseAfter = limiter.Noise;
        ctx.ProcessBlock(); // what the loop heard of it: silence
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            ASSERT_EQ(echo->Heard[i], 0.0f) << i;
        ASSERT_EQ(t->Seen[0][0], 0.5f); // 0.5 + half of the silence

        // From here on the loop is limited exactly as by a limiter that starts clean.
        KVNoise noise = noiseAfter;
        KVDCBlocker dc;
        KVLimiter core(1.0f, 2.0f, 2205, 0, 2205);
        KVSignal expected(0.5f);
        noise.AddTo(expected);
        dc.Process(expected, expected);
        core.Process(expected, expected);
        ctx.ProcessBlock();
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            ASSERT_EQ(echo->Heard[i], expected[i]) << i;
        for (int b = 0; b < 20; ++b) {
            ctx.ProcessBlock();
            ASSERT_TRUE(AllFinite(echo->Heard)) << b;
            ASSERT_TRUE(AllFinite(t->Seen[0])) << b;
        }
        EXPECT_GT(echo->Heard[KVBlockSize - 1], 0.0f); // the loop sounds again
    }
}

namespace {

// The processing order and the limited outlets, by the pipes' names.
std::string OrderAndLimiters(const KVDynSigContext& ctx)
{
    std::string s;
    for (const std::string& n : Order(ctx))
        s += n + " ";
    s += "|";
    for (const auto& l : ctx.Limiters)
        s += " " + static_cast<Probe*>(l->Pipe)->Name + ":" + std::to_string(l->Outlet);
    return s;
}

} // namespace

// A rebuild of the graph as it stands: a terminal pipe that comes and goes.
void RebuildNow(KVDynSigContext& ctx) { delete new Probe(&ctx, "passing", 0, 0, nullptr); }

// Two graphs take the same random cords, new pipes and removals; one holds its rebuilds throughout.
// Once released, it has the order and the limiters that a rebuild of the other gives, and while held
// the order that runs holds only live pipes.
TEST(SignalGraph, HeldRebuildsEndInTheOrderARebuildOfTheGraphGives)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        KVDynSigContext plain, held;
        std::vector<Probe*> a, b; // the same pipes, one set in each graph
        std::vector<std::string> log;
        auto add = [&](int ins, int outs) {
            const std::string name = "P" + std::to_string(a.size());
            a.push_back(new Probe(&plain, name, ins, outs, nullptr));
            b.push_back(new Probe(&held, name, ins, outs, &log));
        };
        uint32_t r = seed * 2654435761u;
        auto next = [&r](uint32_t n) {
            r = r * 1664525u + 1013904223u;
            return (r >> 8) % n;
        };
        for (int i = 0; i < 6; ++i)
            add(static_cast<int>(next(3)), static_cast<int>(1 + next(2)));
        add(2, 0); // a terminal
        held.HoldRebuilds();
        for (int step = 0; step < 60; ++step) {
            const uint32_t what = next(20);
            const size_t s = next(static_cast<uint32_t>(a.size())), d = next(static_cast<uint32_t>(a.size()));
            if (what == 0) {
                add(static_cast<int>(next(3)), static_cast<int>(next(2)));
            } else if (what == 1 && a.size() > 2) {
                delete a[s];
                delete b[s];
                a.erase(a.begin() + static_cast<std::ptrdiff_t>(s));
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(s));
            } else if (what == 2 && a[d]->InletCount() > 0) {
                const int i = static_cast<int>(next(static_cast<uint32_t>(a[d]->InletCount())));
                if (KVDynSigPipe* from = a[d]->Inlets[i].Source) {
                    const int o = a[d]->Inlets[i].SourceOutlet;
                    const size_t f = static_cast<size_t>(std::find(a.begin(), a.end(), from) - a.begin());
                    EXPECT_TRUE(plain.Disconnect(from, o, a[d], i));
                    EXPECT_TRUE(held.Disconnect(b[f], o, b[d], i));
                }
            } else if (a[s]->OutletCount() > 0 && a[d]->InletCount() > 0) {
                const int o = static_cast<int>(next(static_cast<uint32_t>(a[s]->OutletCount())));
                const int i = static_cast<int>(next(static_cast<uint32_t>(a[d]->InletCount())));
                EXPECT_EQ(plain.Connect(a[s], o, a[d], i, false), held.Connect(b[s], o, b[d], i, false));
            }
            log.clear();
            held.ProcessBlock(); // under ASan: only pipes that are still there run
            for (const std::string& name : log)
                EXPECT_NE(std::find_if(b.begin(), b.end(), [&](Probe* p) { return p->Name == name; }), b.end());
        }
        held.ReleaseRebuilds();
        RebuildNow(plain);
        EXPECT_EQ(OrderAndLimiters(held), OrderAndLimiters(plain)) << "seed " << seed;
    }
}

TEST(SignalGraph, HeldRebuildsWaitForTheLastReleaseAndResetAllSeesTheWholeOrder)
{
    KVDynSigContext ctx;
    auto* s = new Probe(&ctx, "S", 0, 1, nullptr);
    auto* m = new Probe(&ctx, "M", 1, 1, nullptr);
    auto* t = new Probe(&ctx, "T", 1, 0, nullptr);
    ctx.HoldRebuilds();
    ctx.HoldRebuilds();
    ctx.Connect(m, 0, t, 0, false);
    ctx.Connect(s, 0, m, 0, false);
    EXPECT_EQ(Order(ctx), (Names{"T"})) << "put off";
    ctx.ReleaseRebuilds();
    EXPECT_EQ(Order(ctx), (Names{"T"})) << "one hold is left";
    ctx.ResetAll();
    EXPECT_EQ(Order(ctx), (Names{"S", "M", "T"})) << "a reset is of the whole order";
    EXPECT_EQ(s->Resets, 1);
    // Replacing the cord into T: the removal waits for the release too; M and S, both live, run on
    // meanwhile (M now into nothing), and the release leaves M out.
    ctx.Connect(s, 0, t, 0, true);
    EXPECT_EQ(Order(ctx), (Names{"S", "M", "T"}));
    ctx.ReleaseRebuilds();
    EXPECT_EQ(Order(ctx), (Names{"S", "T"}));
    ctx.ReleaseRebuilds(); // one too many does nothing
    auto* t2 = new Probe(&ctx, "T2", 1, 0, nullptr);
    ctx.Connect(m, 0, t2, 0, false);
    EXPECT_EQ(Order(ctx), (Names{"S", "T", "M", "T2"})) << "released: rebuilt at once";
}

namespace {

// The processing order and the limited outlets as the depth-first walk defines them, found here by
// a call per pipe: what the context's own walk must give.
struct ReferenceOrder
{
    std::vector<const KVDynSigPipe*> Order;
    std::vector<std::pair<const KVDynSigPipe*, int>> Limited;

    explicit ReferenceOrder(const KVDynSigContext& ctx)
    {
        for (const KVDynSigPipe* t : ctx.TerminalPipes)
            Visit(t);
    }

private:
    std::set<const KVDynSigPipe*> Placed, Inside;

    void Visit(const KVDynSigPipe* p)
    {
        Placed.insert(p);
        Inside.insert(p);
        for (const KVDynSigPipe::Inlet& in : p->Inlets) {
            if (in.Signal == &KVDynSigPipe::SilentInput || !in.Source)
                continue;
            if (!Placed.count(in.Source))
                Visit(in.Source);
            else if (Inside.count(in.Source) &&
                     std::find(Limited.begin(), Limited.end(),
                               std::pair<const KVDynSigPipe*, int>{in.Source, in.SourceOutlet}) == Limited.end())
                Limited.emplace_back(in.Source, in.SourceOutlet);
        }
        Order.push_back(p);
        Inside.erase(p);
    }
};

// A pipe with ports and nothing else: cheap enough for chains of any length.
class Bare : public KVDynSigPipe
{
public:
    Bare(KVDynSigContext* c, int ins, int outs) : KVDynSigPipe(c, ins, outs) {}
    void Process() override { ++Runs; }
    int Runs = 0;
};

} // namespace

// Random graphs with several terminals, loops (self loops, loops through two outlets of one pipe,
// loops that close twice) and cords made and taken away one by one: after every step the order and
// the limiters are the walk's, and a rebuild keeps the limiter of every loop still closed (the same
// object, with its state).
TEST(SignalGraph, TheOrderIsTheDepthFirstWalkAndLimitersStayWithTheirLoops)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        KVDynSigContext ctx;
        std::mt19937 rng(seed);
        auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
        std::vector<KVDynSigPipe*> pipes;
        const size_t count = 4 + pick(24);
        for (size_t i = 0; i < count; ++i) {
            const int outs = pick(5) == 0 ? 0 : 1 + static_cast<int>(pick(2));
            pipes.push_back(new Bare(&ctx, 1 + static_cast<int>(pick(3)), outs));
        }
        std::vector<KVDynSigPipe*> sources;
        for (KVDynSigPipe* p : pipes)
            if (p->OutletCount() > 0)
                sources.push_back(p);
        if (sources.empty() || ctx.TerminalPipes.empty())
            continue;
        int limited = 0;
        for (int step = 0; step < 150; ++step) {
            KVDynSigPipe* d = pipes[pick(pipes.size())];
            const int i = static_cast<int>(pick(static_cast<size_t>(d->InletCount())));
            if (d->Inlets[i].Source && pick(3) == 0) {
                ASSERT_TRUE(ctx.Disconnect(d->Inlets[i].Source, d->Inlets[i].SourceOutlet, d, i));
            } else {
                KVDynSigPipe* s = sources[pick(sources.size())];
                ctx.Connect(s, static_cast<int>(pick(static_cast<size_t>(s->OutletCount()))), d, i, true);
            }
            const ReferenceOrder want(ctx);
            // Between rebuilds a pipe that no longer leads anywhere may stay in the order: compare
            // once the order is rebuilt.
            std::map<std::pair<const KVDynSigPipe*, int>, const KVDynSigContext::OutletLimiter*> before;
            for (const auto& l : ctx.Limiters)
                before[{l->Pipe, l->Outlet}] = l.get();
            RebuildNow(ctx);
            ASSERT_EQ(std::vector<const KVDynSigPipe*>(ctx.UpdateList.begin(), ctx.UpdateList.end()), want.Order)
                << "seed " << seed << " step " << step;
            std::vector<std::pair<const KVDynSigPipe*, int>> got;
            for (const auto& l : ctx.Limiters) {
                got.emplace_back(l->Pipe, l->Outlet);
                const auto kept = before.find({l->Pipe, l->Outlet});
                if (kept != before.end()) {
                    EXPECT_EQ(l.get(), kept->second) << "seed " << seed << " step " << step;
                }
                EXPECT_EQ(l->Pipe->Outlets[static_cast<size_t>(l->Outlet)].Limiter, l.get());
            }
            ASSERT_EQ(got, want.Limited) << "seed " << seed << " step " << step;
            EXPECT_TRUE(ctx.SpareLimiters.empty());
            limited += static_cast<int>(got.size());
        }
        EXPECT_GT(limited, 0) << "seed " << seed << " made no loop";
    }
}

// A serial chain of 200 000 pipes into a terminal: the walk through it needs no thread stack of
// its size. Built from the terminal back, so every cord rebuilds; then held, as a document is read.
TEST(SignalGraph, ASerialChainOfAnyLengthIsOrderedAndRun)
{
    constexpr int Length = 200000;
    KVDynSigContext ctx;
    auto* t = new Bare(&ctx, 1, 0);
    std::vector<Bare*> chain;
    for (int i = 0; i < Length; ++i)
        chain.push_back(new Bare(&ctx, 1, 1));
    ctx.HoldRebuilds();
    for (int i = 0; i + 1 < Length; ++i)
        ASSERT_TRUE(ctx.Connect(chain[static_cast<size_t>(i)], 0, chain[static_cast<size_t>(i) + 1], 0, false));
    ASSERT_TRUE(ctx.Connect(chain.back(), 0, t, 0, false));
    ctx.ReleaseRebuilds();
    ASSERT_EQ(ctx.UpdateList.size(), static_cast<size_t>(Length) + 1);
    EXPECT_EQ(ctx.UpdateList.front(), chain.front());
    EXPECT_EQ(ctx.UpdateList.back(), t);
    // A loop from the end of the chain back to its start.
    auto* mix = new Bare(&ctx, 2, 1);
    ctx.Disconnect(chain.back(), 0, t, 0);
    ctx.Connect(mix, 0, chain.front(), 0, false);
    ctx.Connect(chain.back(), 0, mix, 0, false);
    ctx.Connect(chain.back(), 0, t, 0, false);
    ASSERT_EQ(ctx.UpdateList.size(), static_cast<size_t>(Length) + 2);
    EXPECT_EQ(ctx.UpdateList.front(), mix);
    ASSERT_EQ(ctx.Limiters.size(), 1u);
    EXPECT_EQ(ctx.Limiters[0]->Pipe, chain.back());
    ctx.ProcessBlock();
    EXPECT_EQ(chain[Length / 2]->Runs, 1);
    EXPECT_EQ(mix->Runs, 1);
}

// A patch taken apart while rebuilds are held, as File > New does: the order and the limiters that
// run meanwhile hold only live pipes (under ASan, a destroyed one would be reached), the processing
// order is not rebuilt until the release, and the lists end without empty places.
TEST(SignalGraph, APatchTakenApartWhileHeldRunsOnlyLivePipesAndRebuildsOnce)
{
    KVDynSigContext ctx;
    auto* t = new Bare(&ctx, 2, 0);
    std::vector<Bare*> pipes;
    for (int i = 0; i < 40; ++i)
        pipes.push_back(new Bare(&ctx, 2, 1));
    for (size_t i = 0; i + 1 < pipes.size(); ++i) {
        ctx.Connect(pipes[i], 0, pipes[i + 1], 0, false);
        ctx.Connect(pipes[i + 1], 0, pipes[i], 1, false); // a loop at every step
    }
    ctx.Connect(pipes.back(), 0, t, 0, false);
    ASSERT_EQ(ctx.UpdateList.size(), pipes.size() + 1);
    ASSERT_EQ(ctx.Limiters.size(), pipes.size() - 1);
    const int generation = ctx.Generation;
    ctx.HoldRebuilds();
    // From the bottom, the terminal in the middle, as a panel's nodes go.
    for (size_t i = 0; i < pipes.size(); ++i) {
        delete pipes[i];
        if (i == pipes.size() / 2)
            delete t;
        ctx.ProcessBlock();
        EXPECT_EQ(ctx.Generation, generation) << i;
    }
    ctx.ReleaseRebuilds();
    EXPECT_EQ(ctx.Generation, generation + 1);
    EXPECT_TRUE(ctx.AllPipes.empty());
    EXPECT_TRUE(ctx.TerminalPipes.empty());
    EXPECT_TRUE(ctx.UpdateList.empty());
    EXPECT_TRUE(ctx.Limiters.empty());
}
