#include "patch/delay.h"

#include "patch/noise.h"
#include "support/plaindsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using testsupport::PlainElement;
using testsupport::SameSamples;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// Runs `process(in, out)` over `input` block by block and returns the whole output.
template <class F>
std::vector<float> Render(const std::vector<float>& input, F process)
{
    std::vector<float> out;
    KVSignal a, b;
    for (size_t start = 0; start < input.size(); start += KVBlockSize) {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            a[i] = start + i < input.size() ? input[start + i] : 0.0f;
        process(a, b);
        out.insert(out.end(), b.Samples, b.Samples + KVBlockSize);
    }
    return out;
}

std::vector<float> Impulse(size_t at, size_t length)
{
    std::vector<float> v(length, 0.0f);
    v[at] = 1.0f;
    return v;
}

// Every sample of `out` is 0 except those listed.
void ExpectOnly(const std::vector<float>& out, const std::vector<std::pair<size_t, float>>& taps)
{
    for (size_t n = 0; n < out.size(); ++n) {
        float want = 0.0f;
        for (auto [at, v] : taps)
            if (at == n)
                want = v;
        ASSERT_FLOAT_EQ(out[n], want) << "sample " << n;
    }
}

KVSignal BlockOf(float v) { return KVSignal(v); }

// Writes `blocks` blocks into the line whose samples carry their running index 0, 1, 2, ...
void WriteCountingBlocks(KVDelayLine& line, int blocks, int& written)
{
    KVSignal s;
    for (int b = 0; b < blocks; ++b) {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            s[i] = static_cast<float>(written++);
        line.Write(s);
    }
}

} // namespace

TEST(DelayBlocks, LengthsAreWholeBlocks)
{
    KVComb comb(0.06);
    EXPECT_EQ(comb.Length, 2816); // (2646 / 256) * 256 + 256
    EXPECT_EQ(comb.Ring[2816], 0.0f);
    KVAllpass ap(0.06);
    EXPECT_EQ(ap.Length, 2816);
    EXPECT_EQ(ap.Frequency, 440.0);
    EXPECT_EQ(comb.Delay.Counter, -1);
    EXPECT_EQ(comb.Feedback.Counter, -1);

    auto line = std::make_unique<KVDelayLine>(2.1);
    EXPECT_EQ(line->Length, 92928); // (92610 / 256) * 256 + 512
    EXPECT_EQ(line->WriteIndex, 0);
    for (int i = 0; i <= line->Length; ++i)
        ASSERT_EQ(line->Buffer[i], 0.0f);

    // Times that make no sense still give a usable ring.
    for (double s : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(KVComb(s).Length, 256);
        EXPECT_EQ(KVDelayLine(s).Length, 512);
    }
}

TEST(Comb, WholeAndFractionalDelaysIncludingAnImpulseAtSampleZero)
{
    struct Case {
        double delay;
        size_t impulseAt;
        std::vector<std::pair<size_t, float>> taps;
    } cases[] = {
        {10.0, 0, {{10, 1.0f}}}, // reads the guard on its first wrap-free block
        {10.0, 5, {{15, 1.0f}}},
        {10.5, 0, {{10, 0.5f}, {11, 0.5f}}},
        {10.5, 5, {{15, 0.5f}, {16, 0.5f}}},
        {1.0, 0, {{1, 1.0f}}},
        {300.25, 0, {{300, 0.75f}, {301, 0.25f}}}, // across a block boundary
    };
    for (const Case& c : cases) {
        KVComb comb(0.06);
        comb.Delay.Set(c.delay);
        comb.Feedback.Set(0.0);
        const auto out = Render(Impulse(c.impulseAt, 1024),
                                [&](const KVSignal& in, KVSignal& o) { comb.Process(in, o); });
        SCOPED_TRACE(c.delay);
        ExpectOnly(out, c.taps);
    }
}

TEST(Comb, FeedbackRecirculatesAndTheRingWrapsAtBlockStarts)
{
    KVComb comb(0.01); // 441 samples -> 512
    ASSERT_EQ(comb.Length, 512);
    comb.Delay.Set(100.0);
    comb.Feedback.Set(0.5);
    // An impulse late in the ring travels through the wrap.
    const auto out = Render(Impulse(480, 2048), [&](const KVSignal& in, KVSignal& o) {
        comb.Process(in, o);
        ASSERT_EQ(comb.Ring[comb.Length], comb.Ring[0]);
    });
    ExpectOnly(out, {{580, 1.0f}, {680, 0.5f}, {780, 0.25f}, {880, 0.125f}, {980, 0.0625f},
                     {1080, 0.03125f}, {1180, 0.015625f}, {1280, 0.0078125f}, {1380, 0.00390625f},
                     {1480, 0.001953125f}, {1580, 0.0009765625f}, {1680, 0.00048828125f},
                     {1780, 0.000244140625f}, {1880, 0.0001220703125f}, {1980, 6.103515625e-05f}});
}

TEST(Comb, FirstSampleOfAWrappingBlockLandsInRingZeroAndTheGuard)
{
    KVComb comb(0.01);
    comb.Delay.Set(3.0);
    comb.Feedback.Set(0.0);
    KVSignal in, out;
    for (int block = 0; block < 6; ++block) {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            in[i] = static_cast<float>(block * 1000 + i + 1);
        comb.Process(in, out);
        if (block % 2 == 1) { // the ring is full; block - 1 started it, at construction or by wrapping
            EXPECT_EQ(comb.WriteIndex, comb.Length);
            EXPECT_EQ(comb.Ring[0], static_cast<float>((block - 1) * 1000 + 1));
            EXPECT_EQ(comb.Ring[comb.Length], comb.Ring[0]);
        }
    }
}

TEST(Comb, ProcessAddScalesTheDelayedSampleIntoTheOutput)
{
    KVComb comb(0.01);
    comb.Delay.Set(4.0);
    comb.Feedback.Set(0.0);
    KVSignal in, out(1.0f);
    in[0] = 2.0f;
    comb.ProcessAdd(in, out, 0.25f);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[4], 1.5f);
    EXPECT_EQ(out[5], 1.0f);

    // In place: the input is read before the output is written.
    KVComb c2(0.01);
    c2.Delay.Set(2.0);
    c2.Feedback.Set(0.0);
    KVSignal s;
    s[0] = 1.0f;
    c2.Process(s, s);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[2], 1.0f);
}

// An input made on the way (here a DC blocker and a dither, as the flanger and the reverb feed their
// combs) gives the very samples that the same input made first and processed in place gives, with the
// delay and the feedback ramping, short delays included.
TEST(Comb, InputMadeOnTheWayMatchesInputMadeFirst)
{
    for (bool perSample : {true, false}) {
        KVComb onTheWay(0.02), first(0.02);
        KVDCBlocker blockerA, blockerB;
        KVNoise noiseA(7, -0.01, 0.02), noiseB = noiseA;
        KVSignal in, a, b;
        for (int block = 0; block < 24; ++block) {
            const double delay = (block % 4 == 3) ? 0.5 + block % 7 : 3.0 + 37.0 * block; // short and long
            for (KVComb* c : {&onTheWay, &first}) {
                c->Delay.Set(delay);
                c->Feedback.Set(block % 2 ? 0.9 : -0.5);
            }
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                in[i] = std::sin(0.05f * (block * KVBlockSize + i)) + 0.3f;
            const auto input = [&](int i) { return blockerA.Tick(in.Samples[i]) + noiseA.Next(); };
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                b[i] = blockerB.Tick(in[i]) + noiseB.Next();
            if (perSample) {
                onTheWay.ProcessFrom(input, a);
                first.Process(b, b);
            } else {
                onTheWay.ProcessBlockDelayFrom(input, a);
                first.ProcessBlockDelay(b, b);
            }
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                ASSERT_EQ(a[i], b[i]) << (perSample ? "per sample" : "per block") << ", block " << block << ", " << i;
        }
        EXPECT_EQ(onTheWay.WriteIndex, first.WriteIndex);
        EXPECT_EQ(onTheWay.Delay.Value, first.Delay.Value);
    }
}

TEST(Comb, DelayRampsPerSampleOrOncePerBlock)
{
    // Input x[n] = n: a read d samples back gives n - d, so the output shows the delay itself.
    std::vector<float> ramp(1024);
    for (size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = static_cast<float>(n);

    KVComb perSample(0.06);
    perSample.Feedback.Set(0.0);
    perSample.Delay.Set(10.0);
    KVComb perBlock(0.06);
    perBlock.Feedback.Set(0.0);
    perBlock.Delay.Set(10.0);
    std::vector<float> a, b;
    KVSignal in, out;
    for (int block = 0; block < 4; ++block) {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            in[i] = ramp[block * KVBlockSize + i];
        if (block == 2) {
            perSample.Delay.Set(20.0);
            perBlock.Delay.Set(20.0);
        }
        perSample.Process(in, out);
        a.insert(a.end(), out.Samples, out.Samples + KVBlockSize);
        perBlock.ProcessBlockDelay(in, out);
        b.insert(b.end(), out.Samples, out.Samples + KVBlockSize);
    }
    for (size_t n = 300; n < 512; ++n) {
        ASSERT_FLOAT_EQ(a[n], n - 10.0f) << n;
        ASSERT_FLOAT_EQ(b[n], n - 10.0f) << n;
    }
    for (size_t j = 0; j < 256; ++j) {
        const size_t n = 512 + j;
        const double d = 10.0 + 10.0 * (j + 1) / 256.0;
        ASSERT_NEAR(a[n], n - d, 1e-3) << n;  // one step per sample
        ASSERT_FLOAT_EQ(b[n], n - 20.0f) << n; // the whole ramp at the block start
    }
    for (size_t n = 768; n < 1024; ++n)
        ASSERT_FLOAT_EQ(a[n], n - 20.0f) << n;
}

TEST(Comb, DelaysOutsideTheRingAreClampedNotFollowed)
{
    for (double d : {-5.0, 1e9, Inf, -Inf, std::nan(""), 511.9, 600.0}) {
        KVComb comb(0.01);
        comb.Delay.Counter = 0;
        comb.Delay.Value = d; // as if an owner had stored it directly
        comb.Feedback.Set(0.9);
        KVSignal in(1.0f), out;
        for (int b = 0; b < 8; ++b) {
            comb.Process(in, out);
            comb.ProcessAdd(in, out, 0.5f);
            comb.ProcessBlockDelay(in, out);
            for (float v : out.Samples)
                ASSERT_TRUE(std::isfinite(v)) << d;
        }
    }
}

// The feedback (comb) and the coefficient (allpass) glide one step per sample in every form, the
// one-delay-per-block forms included: with a ring full of ones, no input and a delay longer than the
// block, what each sample writes back is the factor itself.
TEST(DelayBlocks, FactorRampsAdvanceEverySample)
{
    enum class Form { CombProcess, CombBlockDelay, AllpassBlockDelay };
    for (Form form : {Form::CombProcess, Form::CombBlockDelay, Form::AllpassBlockDelay}) {
        KVComb comb(0.06);
        KVAllpass ap(0.06);
        float* ring = form == Form::AllpassBlockDelay ? ap.Ring : comb.Ring;
        const int length = comb.Length;
        for (int i = 0; i <= length; ++i)
            ring[i] = 1.0f;
        comb.Delay.Set(300.0);
        ap.Delay.Set(300.0);
        comb.Feedback.Set(0.0);
        comb.Feedback.Set(1.0);
        ap.Gain.Set(0.0);
        ap.Gain.Set(1.0);
        const KVSignal silence;
        KVSignal out;
        switch (form) {
        case Form::CombProcess: comb.Process(silence, out); break;
        case Form::CombBlockDelay: comb.ProcessBlockDelay(silence, out); break;
        case Form::AllpassBlockDelay: ap.ProcessBlockDelay(silence, out); break;
        }
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            ASSERT_FLOAT_EQ(ring[i], (i + 1) / 256.0f) << static_cast<int>(form) << " " << i;
        EXPECT_EQ(ring[length], ring[0]);
    }
}

TEST(Allpass, GainZeroPassesTheDelayedInputMinusTheInput)
{
    KVAllpass ap(0.06);
    ap.Delay.Set(10.5);
    ap.Gain.Set(0.0);
    const auto out = Render(Impulse(0, 512), [&](const KVSignal& in, KVSignal& o) { ap.ProcessBlockDelay(in, o); });
    ExpectOnly(out, {{0, -1.0f}, {10, 0.5f}, {11, 0.5f}});
}

TEST(Allpass, ImpulseResponseAtAWholeDelay)
{
    const float g = 0.5f;
    KVAllpass ap(0.06);
    ap.Delay.Set(7.0);
    ap.Gain.Set(g);
    const auto out = Render(Impulse(0, 512), [&](const KVSignal& in, KVSignal& o) { ap.ProcessBlockDelay(in, o); });
    // -x now, then the recirculating ring scaled by 1 - g^2.
    const float k = 1.0f - g * g;
    std::vector<std::pair<size_t, float>> taps = {{0, -1.0f}};
    float ring = 1.0f;
    for (size_t n = 7; n < 512; n += 7) {
        taps.push_back({n, ring * k});
        ring *= g;
    }
    ExpectOnly(out, taps);
}

TEST(Allpass, PerSampleFormsMatchTheBlockFormAtAFixedDelay)
{
    KVAllpass a(0.02), b(0.02), c(0.02);
    for (KVAllpass* ap : {&a, &b, &c}) {
        ap->Delay.Set(33.3);
        ap->Gain.Set(0.7);
    }
    KVSignal in, oa, ob, oc;
    for (int block = 0; block < 10; ++block) {
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            in[i] = std::sin(0.05f * (block * 256 + i));
        oc.Fill(1.0f);
        a.ProcessBlockDelay(in, oa);
        b.Process(in, ob);
        c.ProcessAdd(in, oc, 2.0f);
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            ASSERT_EQ(oa[i], ob[i]);
            ASSERT_FLOAT_EQ(oc[i], 1.0f + 2.0f * oa[i]);
        }
        ASSERT_EQ(a.Ring[a.Length], a.Ring[0]);
    }
}

TEST(DelayLine, ReadAtZeroGivesTheOldestBlockAndOneLengthBackTheNewest)
{
    KVDelayLine line(600 / KVSampleRate); // two whole blocks plus two: 1024
    ASSERT_EQ(line.Length, 1024);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        line.Write(BlockOf(v));
    EXPECT_EQ(line.WriteIndex, 256);
    EXPECT_EQ(line.Buffer[line.Length], 5.0f); // the guard follows entry 0
    KVSignal out;
    line.Read(out, 0.0);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[255], 2.0f);
    line.Read(out, 256 / KVSampleRate);
    EXPECT_EQ(out[0], 5.0f);
    line.Read(out, 768 / KVSampleRate);
    EXPECT_EQ(out[0], 3.0f);
}

TEST(DelayLine, InterpolatedReadsAtFractionalDelays)
{
    KVDelayLine line(0.05);
    int written = 0;
    WriteCountingBlocks(line, 20, written); // wraps: the line holds 2560 samples
    ASSERT_EQ(line.Length, 2560);
    KVSignal out;
    for (double d : {256.0, 300.25, 1000.5, 2303.75, 2560.0}) {
        line.Read(out, d / KVSampleRate);
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            ASSERT_NEAR(out[i], written - d + i, 1e-3) << d << " " << i;
        for (uint32_t i = 0; i < KVBlockSize; i += 17)
            ASSERT_NEAR(line.ReadInterpolated((d - i) / KVSampleRate), written - d + i, 0.02) << d << " " << i;
    }
}

TEST(DelayLine, VariableSpeedReads)
{
    KVDelayLine line(0.05);
    int written = 0;
    WriteCountingBlocks(line, 20, written);
    KVSignal out;

    double d = 1000.0 / KVSampleRate;
    line.ReadVarispeed(out, d, 1.0);
    EXPECT_EQ(d, 1000.0 / KVSampleRate); // unchanged at rate 1
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        ASSERT_FLOAT_EQ(out[i], written - 1000.0f + i);

    line.ReadVarispeed(out, d, 2.0); // an octave up: the delay shrinks by one block per block
    EXPECT_NEAR(d * KVSampleRate, 1000.0 - 256.0, 1e-9);
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        ASSERT_FLOAT_EQ(out[i], written - 1000.0f + 2.0f * i);

    double half = 600.0 / KVSampleRate;
    line.ReadVarispeed(out, half, 0.5);
    EXPECT_NEAR(half * KVSampleRate, 600.0 + 128.0, 1e-9);
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        ASSERT_FLOAT_EQ(out[i], written - 600.0f + 0.5f * i);

    // A negative delay starts ahead of the write position, modulo the length.
    double ahead = -100.0 / KVSampleRate;
    line.ReadVarispeed(out, ahead, 1.0);
    EXPECT_EQ(out[0], line.Buffer[(line.WriteIndex + 100) % line.Length]);
    double farAhead = -(2560.0 * 2 + 100.0) / KVSampleRate;
    line.ReadVarispeed(out, farAhead, 1.0);
    EXPECT_EQ(out[0], line.Buffer[(line.WriteIndex + 100) % line.Length]);
}

TEST(DelayLine, StrayDelaysAndRatesStayInsideTheBuffer)
{
    KVDelayLine line(0.01);
    int written = 0;
    WriteCountingBlocks(line, 5, written);
    KVSignal out, oldest;
    line.Read(oldest, 0.0);
    for (double s : {1e12, -1e12, Inf, -Inf, std::nan(""), -0.001, 0.5}) {
        line.Read(out, s);
        for (float v : out.Samples)
            ASSERT_TRUE(std::isfinite(v)) << s;
        ASSERT_TRUE(std::isfinite(line.ReadInterpolated(s)));
        for (double rate : {1.0, -3.5, 1e6, -1e9, Inf, std::nan("")}) {
            double d = s;
            line.ReadVarispeed(out, d, rate);
            for (float v : out.Samples)
                ASSERT_TRUE(std::isfinite(v)) << s << " " << rate;
        }
    }
    line.Read(out, std::nan(""));
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        EXPECT_EQ(out[i], oldest[i]);
}

TEST(DelayLine, ClearSilencesEverythingGuardIncluded)
{
    KVDelayLine line(0.01);
    line.Write(BlockOf(3.0f));
    ASSERT_EQ(line.Buffer[line.Length], 3.0f);
    line.Clear();
    for (int i = 0; i <= line.Length; ++i)
        ASSERT_EQ(line.Buffer[i], 0.0f);
    EXPECT_EQ(line.WriteIndex, 256); // only the contents go
}

namespace {

bool SameBits(const KVSignal& a, const KVSignal& b) { return std::memcmp(a.Samples, b.Samples, sizeof a.Samples) == 0; }

} // namespace

// A block whose delay is longer than a block and whose factor holds is computed four samples at a
// time; it must give the per-sample forms' very bits: through the ring's end (where the reads wrap
// inside a block and the per-sample way is taken), at the longest delay, just over and just under a
// block, with the factor changing now and then, and in place.
TEST(DelayBlocks, SteadyBlocksGiveThePerSampleBits)
{
    struct Case
    {
        double Delay;
        bool InPlace;
    };
    const Case cases[] = {{255.5, false}, {256.0, false}, {256.25, false}, {300.5, true}, {1557.3, false}, {2000.0, true},
                          {1e9, false} /* the longest the ring holds */};
    for (const Case& c : cases) {
        KVComb comb(0.05), combTicks(0.05);
        KVAllpass ap(0.05), apTicks(0.05);
        for (int block = 0; block < 60; ++block) {
            // The factors hold for stretches of blocks and ramp between them (every setting ramps).
            if (block == 0 || block == 20 || block == 21 || block == 40) {
                const double factor = block == 0 ? 0.7 : block == 20 ? -0.4 : block == 21 ? -0.45 : 0.95;
                for (KVComb* k : {&comb, &combTicks}) {
                    k->Delay.Set(c.Delay);
                    k->Feedback.Set(factor);
                }
                for (KVAllpass* k : {&ap, &apTicks}) {
                    k->Delay.Set(c.Delay);
                    k->Gain.Set(factor);
                }
            }
            KVSignal in;
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                in[i] = std::sin(0.013f * static_cast<float>(block * KVBlockSize + i)) * (block % 3 ? 1.0f : 0.1f);
            KVSignal combOut, combWant, apOut, apWant;
            if (c.InPlace) {
                combOut = apOut = in;
                comb.ProcessBlockDelay(combOut, combOut);
                ap.ProcessBlockDelay(apOut, apOut);
            } else {
                comb.ProcessBlockDelay(in, combOut);
                ap.ProcessBlockDelay(in, apOut);
            }
            // The per-sample forms: the comb's with its input made on the way, the allpass's with its
            // delay ramped every sample (which holds still here, as the delay is set once).
            combTicks.ProcessBlockDelayFrom([&](int i) { return in.Samples[i]; }, combWant);
            apTicks.Process(in, apWant);
            ASSERT_TRUE(SameBits(combOut, combWant)) << "comb, delay " << c.Delay << ", block " << block;
            ASSERT_TRUE(SameBits(apOut, apWant)) << "allpass, delay " << c.Delay << ", block " << block;
            ASSERT_EQ(comb.WriteIndex, combTicks.WriteIndex);
            ASSERT_EQ(ap.WriteIndex, apTicks.WriteIndex);
            ASSERT_EQ(comb.Feedback.Value, combTicks.Feedback.Value);
            ASSERT_EQ(ap.Gain.Value, apTicks.Gain.Value);
        }
        EXPECT_EQ(std::memcmp(comb.Ring, combTicks.Ring, sizeof(float) * (comb.Length + 1)), 0) << c.Delay;
        EXPECT_EQ(std::memcmp(ap.Ring, apTicks.Ring, sizeof(float) * (ap.Length + 1)), 0) << c.Delay;
    }
}

// ---- the blocks against their straightforward form

namespace {

// Delays at the edges of a small ring: whole and fractional, the floats just below whole powers of
// two (where d + 1 rounds up in single precision), the ring's ends and beyond them.
const double EdgeDelays[] = {0.0,   0.25,  0.99999994, 1.0,     1.5,   1.9999999, 2.0,       3.75,
                             17.3,  64.0,  63.999996,  128.0,   255.5, 256.0,     127.99999, 300.125,
                             511.0, 511.5, 510.99997,  700.0,   -3.0,  -0.0,      1e300,     std::nan("")};

} // namespace

TEST(DelayBlocks, EveryFormGivesTheSamplesOfTheStraightforwardForm)
{
    enum class Form {
        CombProcess,
        CombAdd,
        CombBlockDelay,
        CombFrom,
        CombBlockDelayFrom,
        AllpassProcess,
        AllpassAdd,
        AllpassBlockDelay
    };
    const Form forms[] = {Form::CombProcess,    Form::CombAdd,    Form::CombBlockDelay, Form::CombFrom,
                          Form::CombBlockDelayFrom, Form::AllpassProcess, Form::AllpassAdd, Form::AllpassBlockDelay};
    for (Form form : forms) {
        const bool allpass = form >= Form::AllpassProcess;
        const bool perSample = form != Form::CombBlockDelay && form != Form::CombBlockDelayFrom &&
                               form != Form::AllpassBlockDelay;
        const bool adds = form == Form::CombAdd || form == Form::AllpassAdd;
        KVComb comb(0.01);
        KVAllpass ap(0.01);
        ASSERT_EQ(comb.Length, 512);
        PlainElement plain(allpass ? PlainElement::Kind::Allpass : PlainElement::Kind::Comb, 512);
        KVVInterp& delay = allpass ? ap.Delay : comb.Delay;
        KVVInterp& factor = allpass ? ap.Gain : comb.Feedback;
        KVNoise source(11 + static_cast<int>(form), -1.0, 2.0);
        KVNoise pick(3, 0.0, 1.0);
        KVSignal in, out, want;
        for (int block = 0; block < 160; ++block) {
            // A new delay on most blocks (ramped from where the last ramp got to, sometimes mid-ramp
            // when a block is skipped), and a new factor on some.
            if (block % 5 != 4) {
                const double d = EdgeDelays[static_cast<size_t>(pick.Next() * std::size(EdgeDelays))];
                delay.Set(d);
                plain.Delay.Set(d);
            }
            if (block % 3 == 0) {
                const double f = pick.Next() * 1.9 - 0.95;
                factor.Set(f);
                plain.Factor.Set(f);
            }
            source.Generate(in);
            out.Fill(0.5f);
            want.Fill(0.5f);
            switch (form) {
            case Form::CombProcess: comb.Process(in, out); break;
            case Form::CombAdd: comb.ProcessAdd(in, out, 0.75f); break;
            case Form::CombBlockDelay: comb.ProcessBlockDelay(in, out); break;
            case Form::CombFrom: comb.ProcessFrom([&](int i) { return in.Samples[i]; }, out); break;
            case Form::CombBlockDelayFrom: comb.ProcessBlockDelayFrom([&](int i) { return in.Samples[i]; }, out); break;
            case Form::AllpassProcess: ap.Process(in, out); break;
            case Form::AllpassAdd: ap.ProcessAdd(in, out, 0.75f); break;
            case Form::AllpassBlockDelay: ap.ProcessBlockDelay(in, out); break;
            }
            plain.Block(in, want, perSample, adds ? 0.75f : -1.0f);
            SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << ", block " << block);
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                ASSERT_EQ(out[i], want[i]) << "sample " << i;
            const float* ring = allpass ? ap.Ring : comb.Ring;
            for (int i = 0; i <= plain.Length; ++i)
                ASSERT_EQ(ring[i], plain.Ring[static_cast<size_t>(i)]) << "ring " << i;
            ASSERT_EQ(delay.Value, plain.Delay.Value);
            ASSERT_EQ(delay.Counter, plain.Delay.Counter);
            ASSERT_EQ(factor.Value, plain.Factor.Value);
        }
    }
}

// The block read at every whole and fractional start in the line, those whose block ends exactly at
// the guard and those that wrap included, gives the samples of the read that wraps sample by sample.
TEST(DelayLine, BlockReadGivesTheSamplesOfTheStraightforwardForm)
{
    KVDelayLine line(0.015);
    ASSERT_EQ(line.Length, 1024);
    KVNoise source(21, -1.0, 2.0);
    KVSignal s, out;
    for (int b = 0; b < 7; ++b) { // wraps, so the guard holds a written sample
        source.Generate(s);
        line.Write(s);
    }
    for (double frac : {0.0, 0.375, 0.9999}) {
        for (int k = -2; k <= line.Length + 2; ++k) {
            const double seconds = (k + frac) / KVSampleRate;
            line.Read(out, seconds);
            double p = line.WriteIndex - seconds * KVSampleRate;
            while (p < 0.0)
                p += line.Length;
            int n = static_cast<int>(p);
            const double f = p - n;
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                const float want = static_cast<float>((line.Buffer[n + 1] - line.Buffer[n]) * f + line.Buffer[n]);
                ASSERT_EQ(out[i], want) << "delay " << k << " + " << frac << ", sample " << i;
                if (++n >= line.Length)
                    n -= line.Length;
            }
        }
    }
}

// The per-sample-delay forms run four samples at a time, reading a quad before writing it when every
// tap in it is longer than the quad. Case by case they must give the straightforward form's very bits:
// outputs, ring and ramps (any NaN matching any NaN).
TEST(Comb, PerSampleDelayFormsGiveTheStraightforwardSamplesCaseByCase)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* Name;
        double From, To;         // delays set on even and odd blocks (equal: the delay holds)
        double Feedback;         // set at block 0
        double LaterFeedback;    // set at block 9 (ramping from the first), unless NaN
        bool InPlace = false;    // Process(s, s)
        bool Hostile = false;    // inputs with an infinity and a NaN from block 20 on
        KVVInterp Poke = {};     // stored straight into the delay at block 5 when its Counter is not -1
    };
    const Case cases[] = {
        {"over a block, holding, no feedback", 600.3, 600.3, 0.0, NaN},
        {"over a block, gliding, no feedback", 441.0, 661.5, 0.0, NaN},
        {"over a block, gliding, feedback 0.9", 441.0, 661.5, 0.9, NaN},
        {"over a block, gliding, feedback -1", 300.7, 900.2, -1.0, NaN},
        {"under a block, gliding, feedback 0.9", 27.5, 100.2, 0.9, NaN, true},
        {"under a block, holding, feedback 0.9", 43.235, 43.235, 0.9, NaN},
        {"taps of a quad or less", 0.5, 4.9, 0.9, NaN},
        {"taps about a quad", 3.9, 6.1, -0.7, NaN, true},
        {"a new tap every sample", 10.0, 1000.0, 0.5, NaN},
        {"feedback -0", 200.0, 250.0, -0.0, NaN},
        {"no feedback, then ramping to 0.9", 120.0, 160.0, 0.0, 0.9},
        {"feedback ramping to none", 700.0, 701.0, 0.8, 0.0},
        {"at the ring's end", 1022.3, 1023.0, 0.5, NaN},
        {"inputs not finite, no feedback", 441.0, 661.5, 0.0, NaN, false, true},
        {"inputs not finite, feedback 0.9", 30.0, 90.0, 0.9, NaN, false, true},
        {"a stored NaN delay", 50.0, 60.0, 0.9, NaN, false, false, {0, NaN, 0.0}},
        {"a stored huge delay", 50.0, 60.0, 0.9, NaN, false, false, {0, 1e300, 0.0}},
        {"a stored negative delay", 50.0, 60.0, 0.9, NaN, false, false, {0, -5.0, 0.0}},
        {"a stored ramp into NaN", 50.0, 60.0, 0.9, NaN, false, false, {256, 700.0, NaN}},
        {"a stored ramp out of the ring", 50.0, 60.0, 0.9, NaN, false, false, {256, 1000.0, 37.5}},
        {"a stored ramp ending inside a quad", 50.0, 60.0, 0.9, NaN, false, false, {5, 300.0, -1.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVComb comb(0.02), adding(0.02), from(0.02);
        ASSERT_EQ(comb.Length, 1024);
        PlainElement plain(PlainElement::Kind::Comb, 1024), plainAdding = plain;
        KVComb* const combs[] = {&comb, &adding, &from};
        KVNoise source(5, -1.0, 2.0);
        KVSignal in, out, added, made, want, wantAdded;
        for (int block = 0; block < 48; ++block) {
            const double delay = block % 2 ? c.To : c.From;
            for (KVComb* k : combs)
                k->Delay.Set(delay);
            plain.Delay.Set(delay);
            plainAdding.Delay.Set(delay);
            if (block == 0 || (block == 9 && !std::isnan(c.LaterFeedback))) {
                const double f = block == 0 ? c.Feedback : c.LaterFeedback;
                for (KVComb* k : combs)
                    k->Feedback.Set(f);
                plain.Factor.Set(f);
                plainAdding.Factor.Set(f);
            }
            if (block == 5 && c.Poke.Counter != -1) {
                for (KVComb* k : combs)
                    k->Delay = c.Poke;
                plain.Delay = c.Poke;
                plainAdding.Delay = c.Poke;
            }
            source.Generate(in);
            in[3] = -0.0f; // a signed zero meeting no feedback
            if (c.Hostile && block >= 20) {
                in[17] = std::numeric_limits<float>::infinity();
                in[130] = std::numeric_limits<float>::quiet_NaN();
            }
            added.Fill(0.25f);
            wantAdded.Fill(0.25f);
            if (c.InPlace) {
                out = in;
                comb.Process(out, out);
            } else {
                comb.Process(in, out);
            }
            adding.ProcessAdd(in, added, 0.75f);
            from.ProcessFrom([&](int i) { return in.Samples[i]; }, made);
            plain.Block(in, want, true);
            plainAdding.Block(in, wantAdded, true, 0.75f);
            SCOPED_TRACE(testing::Message() << "block " << block);
            ASSERT_TRUE(SameSamples(out.Samples, want.Samples, KVBlockSize));
            ASSERT_TRUE(SameSamples(made.Samples, want.Samples, KVBlockSize));
            ASSERT_TRUE(SameSamples(added.Samples, wantAdded.Samples, KVBlockSize));
            for (KVComb* k : combs) {
                ASSERT_TRUE(SameSamples(k->Ring, plain.Ring.data(), 1025));
                ASSERT_EQ(k->WriteIndex, plain.WriteIndex);
                ASSERT_EQ(k->Delay.Counter, plain.Delay.Counter);
                ASSERT_EQ(std::memcmp(&k->Delay.Value, &plain.Delay.Value, sizeof(double)), 0);
                ASSERT_EQ(k->Feedback.Counter, plain.Factor.Counter);
                ASSERT_EQ(k->Feedback.Value, plain.Factor.Value);
            }
        }
    }
}
