// What the effect tests share: a processor in a small graph whose inlets a feeder pipe drives with
// prepared signals, rendering block by block, and the amplitude of a sinusoid in a rendered signal.
#pragma once

#include "patch/processor.h"
#include "patch/siggraph.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace effecttest {

constexpr double Pi = 3.14159265358979323846;
constexpr int Block = static_cast<int>(KVBlockSize);

using Samples = std::vector<float>;

// A pipe whose outlets show blocks the test fills.
class Feeder : public KVDynSigPipe
{
public:
    Feeder(KVDynSigContext* context, int outlets) : KVDynSigPipe(context, 0, outlets)
    {
        for (int o = 0; o < outlets; ++o)
            SetOutletSignal(o, &Blocks[o]);
    }
    void Process() override {}
    KVSignal Blocks[2];
};

// The processor under test, attached to a context with a feeder for its inlets. Inlet i is fed from
// the feeder's outlet i once patched. The dither of a processor that has one starts from a fixed
// seed, not from the clock, so a run repeats exactly.
template <class P>
class Rig
{
public:
    Rig()
    {
        EXPECT_TRUE(Processor.SetContext(&Context));
        if constexpr (requires { Processor.Noise.Seed; })
            Processor.Noise.Seed = 0x2545f491;
    }

    void Patch(int inlet) { ASSERT_TRUE(Context.Connect(&Source, inlet, &Processor, inlet, false)); }
    void Unpatch(int inlet) { ASSERT_TRUE(Context.Disconnect(&Source, inlet, &Processor, inlet)); }

    // One block: inlet i takes inputs[i] from sample `at` on (0 past its end), for the inlets given.
    void Step(const std::vector<const Samples*>& inputs, size_t at)
    {
        for (size_t i = 0; i < inputs.size() && i < 2; ++i)
            for (int n = 0; n < Block; ++n)
                Source.Blocks[i][n] = inputs[i] && at + n < inputs[i]->size() ? (*inputs[i])[at + n] : 0.0f;
        Processor.Process();
    }

    // Renders `blocks` blocks from the inputs and returns each outlet's samples.
    std::vector<Samples> Render(const std::vector<const Samples*>& inputs, int blocks)
    {
        std::vector<Samples> out(static_cast<size_t>(Processor.OutletCount()));
        for (int b = 0; b < blocks; ++b) {
            Step(inputs, static_cast<size_t>(b) * Block);
            for (size_t o = 0; o < out.size(); ++o) {
                const KVSignal* s = Processor.Outlets[o].Signal;
                out[o].insert(out[o].end(), s->Samples, s->Samples + Block);
            }
        }
        return out;
    }

    // Inlet 0 patched and fed `input`, over the whole blocks that hold it and at least `blocks`; each
    // outlet's samples.
    std::vector<Samples> Feed(const Samples& input, int blocks = 0)
    {
        if (!Processor.InletConnected(0))
            Patch(0);
        const int needed = static_cast<int>((input.size() + Block - 1) / Block);
        return Render({&input}, blocks > needed ? blocks : needed);
    }
    // `blocks` blocks of silence on inlet 0.
    std::vector<Samples> Idle(int blocks) { return Render({nullptr}, blocks); }

    KVDynSigContext Context;
    Feeder Source{&Context, 2};
    P Processor;
};

// A table of double properties with these names and defaults, in this order, each marked changed.
struct NamedDefault
{
    const char* Name;
    double Default;
};
inline void ExpectDoubleTable(KVPropertyTable& table, const std::vector<NamedDefault>& expected)
{
    ASSERT_EQ(table.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < table.Count(); ++i) {
        const NamedDefault& e = expected[static_cast<size_t>(i)];
        EXPECT_STREQ(table.InfoAt(i)->Name, e.Name);
        auto* d = dynamic_cast<KVDoubleProperty*>(&table.PropertyAt(i));
        ASSERT_NE(d, nullptr) << e.Name;
        EXPECT_EQ(d->Get(), e.Default) << e.Name;
        EXPECT_TRUE(d->Changed()) << e.Name;
    }
}

inline Samples Impulse(size_t at, size_t length, float value = 1.0f)
{
    Samples s(length, 0.0f);
    s[at] = value;
    return s;
}

inline Samples Sine(double hz, size_t length, double amplitude = 1.0)
{
    Samples s(length);
    for (size_t n = 0; n < length; ++n)
        s[n] = static_cast<float>(amplitude * std::sin(2.0 * Pi * hz * static_cast<double>(n) / KVSampleRate));
    return s;
}

// Amplitude of the sinusoid at `hz` in x[from .. from + count), by a least-squares fit of a sine and
// a cosine: exact for a pure tone of that frequency, whatever the window.
inline double Amplitude(const Samples& x, size_t from, size_t count, double hz)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t n = from; n < from + count; ++n) {
        const double w = 2.0 * Pi * hz * static_cast<double>(n) / KVSampleRate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[n] * s;
        xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::sqrt(a * a + b * b);
}

inline double DB(double ratio) { return 20.0 * std::log10(ratio); }

inline double Peak(const Samples& x, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t n = from; n < to && n < x.size(); ++n)
        peak = std::fmax(peak, std::fabs(x[n]));
    return peak;
}

// Sets a property of any kind from a double, as far as its kind can hold it.
inline void SetFrom(KVProperty& p, double v)
{
    switch (p.TypeCodeOf()) {
    case KVProperty::DoubleType:
        static_cast<KVDoubleProperty&>(p).Set(v);
        break;
    case KVProperty::IntType:
        static_cast<KVIntProperty&>(p).Set(v <= INT_MIN ? INT_MIN : v >= INT_MAX ? INT_MAX : static_cast<int32_t>(v));
        break;
    case KVProperty::BoolType:
        static_cast<KVBoolProperty&>(p).Set(v != 0.0);
        break;
    default:
        FAIL() << "no numeric setter for type " << p.TypeCodeOf();
    }
}

// Each property alone, then all together, at -1e300, -1, 0 and 1e300, for 50 blocks of a full-scale
// tone into every inlet: every output sample stays finite.
template <class P>
void ExpectFiniteUnderHostileValues()
{
    const double values[] = {-1e300, -1.0, 0.0, 1e300};
    const Samples tone = Sine(440.0, 50 * Block);
    const int count = P().GetPropertyTable()->Count();
    for (int which = -1; which < count; ++which) { // -1: every property at once
        for (double v : values) {
            Rig<P> rig;
            KVPropertyTable* table = rig.Processor.GetPropertyTable();
            for (int i = 0; i < count; ++i)
                if (which < 0 || i == which)
                    SetFrom(table->PropertyAt(i), v);
            std::vector<const Samples*> inputs;
            for (int i = 0; i < rig.Processor.InletCount(); ++i) {
                rig.Patch(i);
                inputs.push_back(&tone);
            }
            const std::vector<Samples> out = rig.Render(inputs, 50);
            for (size_t o = 0; o < out.size(); ++o)
                for (size_t n = 0; n < out[o].size(); ++n)
                    ASSERT_TRUE(std::isfinite(out[o][n]))
                        << "property " << (which < 0 ? "all" : table->InfoAt(which)->Name) << " = " << v
                        << ", outlet " << o << ", sample " << n;
        }
    }
}

// A fresh processor fed the input `delay` blocks later gives the same output `delay` blocks later
// (within 1e-6: the two dither streams start at the same seed but run `delay` blocks apart). `setup`
// sets both up; the first `inlets` inlets (all when negative) are patched and fed `input`.
template <class P, class Setup>
void ExpectTimeInvariant(Setup setup, const Samples& input, int delay, int blocks, int inlets = -1)
{
    Rig<P> early, late;
    setup(early.Processor);
    setup(late.Processor);
    if constexpr (requires { early.Processor.Noise.Seed; })
        late.Processor.Noise.Seed = early.Processor.Noise.Seed = 0x1234;
    Samples delayed(static_cast<size_t>(delay) * Block, 0.0f);
    delayed.insert(delayed.end(), input.begin(), input.end());
    std::vector<const Samples*> a, b;
    for (int i = 0; i < (inlets < 0 ? early.Processor.InletCount() : inlets); ++i) {
        early.Patch(i);
        late.Patch(i);
        a.push_back(&input);
        b.push_back(&delayed);
    }
    const std::vector<Samples> first = early.Render(a, blocks);
    const std::vector<Samples> second = late.Render(b, blocks + delay);
    for (size_t o = 0; o < first.size(); ++o)
        for (size_t n = 0; n < first[o].size(); ++n)
            ASSERT_NEAR(second[o][n + static_cast<size_t>(delay) * Block], first[o][n], 1e-6)
                << "outlet " << o << ", sample " << n;
}

} // namespace effecttest
