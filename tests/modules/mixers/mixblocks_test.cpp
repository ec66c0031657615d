/*
 * Checks the block mixing kernels and three mixer types bit for bit against simpler definitions.
 * The first test builds each case's expected outputs one channel and side at a time with
 * mixblocks::Apply. It then runs mixblocks::Mix on the same inputs once for each instruction set
 * this machine supports. The second half drives a mixer and a Model side by side: Model aims one
 * KVVInterp per channel and side at the gains its Shape specialization computes, sums the patched
 * channels in channel order and compares each output block. Changed flags carry gain, master and
 * pan changes into the next Block call, so a test sets values first and calls Block after.
 */
#include "modules/mixers/mixblocks.h"
#include "modules/mixers/monomixers.h"
#include "modules/mixers/panpotmixers.h"
#include "modules/mixers/stereomixers.h"

#include "mixertest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

using namespace mixertest;

namespace {

::testing::AssertionResult SameBits(const KVSignal& got, const KVSignal& want)
{
    // Compares raw bytes rather than float values, so a NaN against the same NaN passes and 0.0
    // against -0.0 fails; a value compare would judge both the other way.
    if (std::memcmp(got.Samples, want.Samples, sizeof got.Samples) == 0)
        return ::testing::AssertionSuccess();
    // On a mismatch, names the first sample whose bits differ.
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        if (std::memcmp(&got.Samples[j], &want.Samples[j], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "sample " << j << " is " << got[j] << ", want " << want[j];
    // Reached only when the block's bytes differ yet none of the first KVBlockSize samples does;
    // it carries no detail.
    return ::testing::AssertionFailure();
}

// Keeps each set that compares no higher than BestIsa(), so on a machine whose best is Avx2 the
// list is Plain and Avx2.
std::vector<mixblocks::Isa> IsasHere()
{
    std::vector<mixblocks::Isa> isas;
    for (mixblocks::Isa isa : {mixblocks::Isa::Plain, mixblocks::Isa::Avx2, mixblocks::Isa::Avx512})
        if (isa <= mixblocks::BestIsa())
            isas.push_back(isa);
    return isas;
}

// ---- Mix against Apply, one input at a time

// The blocks a case reads: plain tones, and two of extremes (near the float limit and just below where
// a sum of two rounds past it, subnormal, signed zeros, infinities) where a product overflows or
// rounds to nothing; the two carry every pair of them at some sample.
KVSignal Wild(bool slow)
{
    const float big = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float edge = 0x1p103f; // half an ulp of the largest float: big + edge rounds up to infinity
    const float pattern[] = {big,  -big, 1e-45f,   -1e-40f, 0.0f, -0.0f,  3.4e30f, -inf,
                             1.0f, inf,  -7e-39f, edge,    -edge, std::nextafter(edge, 0.0f), 0.333333f};
    constexpr uint32_t n = std::size(pattern);
    KVSignal s;
    // The fast block steps through the 15 values one per sample; the slow one holds each value for
    // 15 samples and cycles every 225. At sample 17 the fast block holds pattern[2] and the slow
    // one pattern[1].
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        s[j] = pattern[slow ? (j / n) % n : j % n];
    return s;
}

// A to D read Tones through the default case of Pool::Block, so their values double as indices 0
// to 3; Left and Right make a channel read a block the mix is writing.
enum Input { A, B, C, D, WildIn, WildIn2, Left = 100, Right = 101 }; // Left and Right: the outputs themselves
// Unit to Odd index the steady table in Pool::GainOf; the values from Glide0 on index Pool::Glides
// by their distance from Glide0, so GlideWild reads Glides[3].
enum Gain { Unit, Half, Neg, Max, NegMax, Zero, NegZero, Tiny, Odd, Glide0 = 100, Glide1, Glide2, GlideWild };

// One channel: the input and the gain for side 0 and for side 1; the mono cases fill both alike.
struct Spec
{
    Input In[2];
    Gain G[2];
};

// Sides is 1 for a mono mix and 2 for a stereo one, and the channels are summed in their listed
// order.
struct Case
{
    const char* Name;
    int Sides;
    bool Add; // start from what the outputs hold
    std::vector<Spec> Channels;
};

// The last four cases point an input at an output block, so the expected sum reads that block as
// Apply has left it after the earlier channels.
const Case Cases[] = {
    {"one mono channel", 1, false, {{{A, A}, {Half, Half}}}},
    {"mono, twelve steady", 1, false,
     {{{A, A}, {Unit, Unit}}, {{B, B}, {Half, Half}}, {{C, C}, {Neg, Neg}}, {{D, D}, {Odd, Odd}},
      {{A, A}, {Tiny, Tiny}}, {{B, B}, {Zero, Zero}}, {{C, C}, {NegZero, NegZero}}, {{D, D}, {Half, Half}},
      {{A, A}, {Odd, Odd}}, {{B, B}, {Neg, Neg}}, {{C, C}, {Unit, Unit}}, {{D, D}, {Half, Half}}}},
    {"mono, gliding among steady, added", 1, true,
     {{{A, A}, {Glide0, Glide0}}, {{B, B}, {Half, Half}}, {{C, C}, {Glide1, Glide1}}, {{D, D}, {Glide2, Glide2}}}},
    {"mono, extremes", 1, false,
     {{{WildIn, WildIn}, {Max, Max}}, {{A, A}, {NegMax, NegMax}}, {{WildIn, WildIn}, {Tiny, Tiny}},
      {{WildIn, WildIn}, {GlideWild, GlideWild}}, {{B, B}, {Max, Max}}}},
    {"mono, unit gains and extremes", 1, false,
     {{{WildIn, WildIn}, {Unit, Unit}}, {{WildIn2, WildIn2}, {Unit, Unit}}, {{A, A}, {Unit, Unit}},
      {{WildIn, WildIn}, {Half, Half}}, {{WildIn2, WildIn2}, {Unit, Unit}}}},
    {"pan, twelve steady", 2, false,
     {{{A, A}, {Unit, Half}}, {{B, B}, {Half, Unit}}, {{C, C}, {Neg, Odd}}, {{D, D}, {Odd, Tiny}},
      {{A, A}, {Zero, Unit}}, {{B, B}, {NegZero, Zero}}, {{C, C}, {Half, Half}}, {{D, D}, {Unit, Neg}},
      {{A, A}, {Odd, Odd}}, {{B, B}, {Tiny, Half}}, {{C, C}, {Unit, Unit}}, {{D, D}, {Half, Odd}}}},
    {"pan, one side gliding and the other steady", 2, false,
     {{{A, A}, {Glide0, Half}}, {{B, B}, {Unit, Glide1}}, {{C, C}, {Glide2, GlideWild}}}},
    {"pan, extremes, added", 2, true,
     {{{WildIn, WildIn}, {Max, NegMax}}, {{A, A}, {Max, Max}}, {{WildIn, WildIn}, {GlideWild, Tiny}}}},
    {"pairs, six gliding", 2, false,
     {{{A, B}, {Glide0, Glide0}}, {{C, D}, {Glide1, Glide1}}, {{B, A}, {Glide2, Glide2}},
      {{D, C}, {Glide0, Glide0}}, {{A, C}, {GlideWild, GlideWild}}, {{B, D}, {Glide1, Glide1}}}},
    {"pairs at unit gains, added", 2, true,
     {{{A, B}, {Unit, Unit}}, {{WildIn, WildIn2}, {Unit, Unit}}, {{WildIn2, WildIn}, {Unit, Unit}},
      {{C, WildIn}, {Unit, Half}}}},
    {"pairs, steady and extremes", 2, false,
     {{{A, B}, {Half, Half}}, {{WildIn, C}, {Max, Max}}, {{D, WildIn}, {NegMax, NegMax}}, {{C, A}, {Odd, Odd}}}},
    {"mono, the first input is the output", 1, false, {{{Left, Left}, {Half, Half}}, {{A, A}, {Unit, Unit}}}},
    {"mono, a later input is the output, gliding", 1, false,
     {{{A, A}, {Half, Half}}, {{Left, Left}, {Glide0, Glide0}}, {{B, B}, {Odd, Odd}}}},
    {"pair, the left input is the right output", 2, false,
     {{{A, B}, {Unit, Unit}}, {{Right, C}, {Half, Half}}, {{D, A}, {Odd, Odd}}}},
    {"pan, the input is the left output", 2, true, {{{A, A}, {Half, Odd}}, {{Left, Left}, {Neg, Glide1}}}},
};

struct Pool
{
    // Fills the four glides once: each KVVInterp is set twice and advanced once per sample for one
    // block, so k = 1 glides from 0.2 toward 1.4 and k = 3 from 1e9 toward -1e9.
    Pool()
    {
        for (int k = 0; k < 4; ++k) {
            KVVInterp r;
            r.Set(k == 3 ? 1e9 : 0.1 * (k + 1));
            r.Set(k == 3 ? -1e9 : 1.7 - 0.3 * k); // a glide from the first value to the second
            for (uint32_t j = 0; j < KVBlockSize; ++j)
                Glides[k][j] = r.Advance();
        }
    }

    // outs is the block pair being mixed into: the expected pair while the reference is built, and
    // the pair under test while Mix runs, so an aliased input points at the same role in both.
    const KVSignal* Block(Input in, KVSignal* outs) const
    {
        switch (in) {
        case Left: return &outs[0];
        case Right: return &outs[1];
        case WildIn: return &WildBlocks[0];
        case WildIn2: return &WildBlocks[1];
        default: return &Tones[in];
        }
    }

    // A steady gain carries its value and a null pointer; a gliding one carries 0.0 and points at
    // one row of Glides.
    mixblocks::BlockGain GainOf(Gain g) const
    {
        // Ordered as the Gain enumerators Unit to Odd; Max and NegMax are the kernels' own
        // MaxGain, and Tiny is a double far below the smallest float.
        const double steady[] = {1.0, 0.5, -0.75, mixblocks::MaxGain, -mixblocks::MaxGain, 0.0, -0.0, 1e-300, 0.7071067811865476};
        if (g >= Glide0)
            return {0.0, Glides[g - Glide0]};
        return {steady[g], nullptr};
    }

    KVSignal Tones[4] = {Ramp(0.5f, 0.001f), Ramp(-0.75f, 0.0023f), Ramp(0.1f, -0.0007f), Ramp(0.9f, -0.0071f)};
    KVSignal WildBlocks[2] = {Wild(false), Wild(true)};
    // One block of per-sample gains per glide, filled by the constructor.
    double Glides[4][KVBlockSize];
};

TEST(MixBlocks, MixGivesTheSamplesOfOneInputAtATimeOnEveryInstructionSet)
{
    const Pool pool;
    const KVSignal before[2] = {Ramp(0.25f, -0.003f), Ramp(-0.6f, 0.0041f)}; // what the outputs held
    for (const Case& c : Cases) {
        // The plain definition: channel by channel, side 0 then side 1.
        KVSignal want[2] = {before[0], before[1]};
        // The add flag is off only for the first channel of a case that does not start from what
        // the outputs hold, so that channel overwrites and every later one adds.
        for (size_t q = 0; q < c.Channels.size(); ++q)
            for (int s = 0; s < c.Sides; ++s) {
                const Spec& spec = c.Channels[q];
                // want doubles as the output pair here, so a Left or Right input reads the
                // expected block as the earlier channels left it.
                mixblocks::Apply(*pool.Block(spec.In[s], want), want[s], pool.GainOf(spec.G[s]), c.Add || q > 0);
            }
        for (mixblocks::Isa isa : IsasHere()) {
            SCOPED_TRACE(::testing::Message() << c.Name << ", instruction set " << static_cast<int>(isa));
            KVSignal got[2] = {before[0], before[1]};
            KVSignal* outs[2] = {&got[0], &got[1]};
            // Both sides of every channel are filled even for mono cases; Mix is given c.Sides,
            // and whether it leaves side 1 alone is checked below.
            std::vector<mixblocks::Channel> ch(c.Channels.size());
            for (size_t q = 0; q < ch.size(); ++q)
                for (int s = 0; s < 2; ++s) {
                    ch[q].In[s] = pool.Block(c.Channels[q].In[s], got);
                    ch[q].Gain[s] = pool.GainOf(c.Channels[q].G[s]);
                }
            mixblocks::Mix(outs, c.Sides, ch.data(), static_cast<int>(ch.size()), c.Add, isa);
            for (int s = 0; s < c.Sides; ++s) {
                EXPECT_TRUE(SameBits(got[s], want[s])) << "output " << s;
            }
            // A mono mix is handed both output blocks, so side 1 should still hold exactly what it
            // held before.
            if (c.Sides == 1) {
                EXPECT_TRUE(SameBits(got[1], before[1])) << "a mono mix wrote side 1";
            }
        }
    }
}

// ---- the mixers against their plain model

// A mixer type as the model sees it: how channel i is patched, and the gains its change protocol
// aims channel i's ramps at.
template <class M>
struct Shape;

// One inlet per channel is heard on both sides; each side's target is the pan law at the pan or at
// its mirror, times gain by master limited by UsableGain. With pan 0.25 the left uses
// PanLawAt(0.25) and the right PanLawAt(0.75).
template <>
struct Shape<SKP12Mixer>
{
    static constexpr int Channels = 12, Sides = 2;
    static void Patch(SKP12Mixer& m, int i, KVSignal* in) { mixertest::Patch(m, i, &in[0]); }
    static void Unpatch(SKP12Mixer& m, int i) { mixertest::Unpatch(m, i); }
    static const KVSignal& Heard(const KVSignal* in, int) { return in[0]; }
    static void Targets(SKP12Mixer& m, int i, double* t)
    {
        const double g = mixblocks::UsableGain(m.Gain[i].Get() * m.MasterGain.Get());
        t[0] = m.PanLawAt(m.Pan[i].Get()) * g;
        t[1] = m.PanLawAt(1.0 - m.Pan[i].Get()) * g;
    }
};

// Channel i is the inlet pair 2i and 2i+1, each heard on its own side, and both sides get the same
// limited gain.
template <>
struct Shape<SKS6Mixer>
{
    static constexpr int Channels = 6, Sides = 2;
    static void Patch(SKS6Mixer& m, int i, KVSignal* in)
    {
        mixertest::Patch(m, 2 * i, &in[0]);
        mixertest::Patch(m, 2 * i + 1, &in[1]);
    }
    static void Unpatch(SKS6Mixer& m, int i)
    {
        mixertest::Unpatch(m, 2 * i);
        mixertest::Unpatch(m, 2 * i + 1);
    }
    static const KVSignal& Heard(const KVSignal* in, int side) { return in[side]; }
    static void Targets(SKS6Mixer& m, int i, double* t)
    {
        t[0] = t[1] = mixblocks::UsableGain(m.Gain[i].Get() * m.MasterGain.Get());
    }
};

// t[1] only aims a ramp that Block never applies, since Sides is 1.
template <>
struct Shape<SKM8Mixer>
{
    static constexpr int Channels = 8, Sides = 1;
    static void Patch(SKM8Mixer& m, int i, KVSignal* in) { mixertest::Patch(m, i, &in[0]); }
    static void Unpatch(SKM8Mixer& m, int i) { mixertest::Unpatch(m, i); }
    static const KVSignal& Heard(const KVSignal* in, int) { return in[0]; }
    static void Targets(SKM8Mixer& m, int i, double* t)
    {
        t[0] = t[1] = mixblocks::UsableGain(m.Gain[i].Get() * m.MasterGain.Get());
    }
};

// The mixers' sum as first written: a ramp per channel and side, aimed at the start of a block after
// a change as the mixer's protocol aims its own, and the patched channels summed in order through
// KVVInterp::Apply and ApplyAdd.
template <class M>
struct Model
{
    using S = Shape<M>;

    // Gives each channel two distinct input ramps, so a wrong channel or side shows in the bits;
    // side 1 is read only by the stereo shapes.
    Model()
    {
        for (int i = 0; i < S::Channels; ++i) {
            In[i][0] = Ramp(0.9f - 0.13f * i, 0.0011f * (i + 1));
            In[i][1] = Ramp(-0.4f + 0.07f * i, -0.0017f * (i + 2));
        }
    }

    // Only this channel is re-aimed on the next Block.
    void SetGain(int i, double g)
    {
        Mixer.Gain[i].Set(g);
        Changed[i] = true;
    }
    // The master scales every channel's target, so all of them are marked for re-aiming.
    void SetMaster(double m)
    {
        Mixer.MasterGain.Set(m);
        for (bool& c : Changed)
            c = true;
    }
    // Patched decides which channels the model sums; the mixer is patched or unpatched to match.
    void Plug(int i, bool on)
    {
        Patched[i] = on;
        on ? S::Patch(Mixer, i, In[i]) : S::Unpatch(Mixer, i);
    }

    // One block of both; every output the same to the bit.
    ::testing::AssertionResult Block()
    {
        // Aims every changed channel, unpatched ones included; ramps are only run by Apply and
        // ApplyAdd below, which unpatched channels skip.
        for (int i = 0; i < S::Channels; ++i) {
            if (!Changed[i])
                continue;
            double t[2];
            S::Targets(Mixer, i, t);
            for (int s = 0; s < 2; ++s)
                Ramps[i][s].Set(t[s]);
            Changed[i] = false;
        }
        Mixer.Process();
        KVSignal want[2];
        // The first patched channel overwrites want and the later ones add, so unpatched channels
        // between patched ones leave no mark.
        bool add = false;
        for (int i = 0; i < S::Channels; ++i) {
            if (!Patched[i])
                continue;
            for (int s = 0; s < S::Sides; ++s) {
                if (add)
                    Ramps[i][s].ApplyAdd(S::Heard(In[i], s), want[s]);
                else
                    Ramps[i][s].Apply(S::Heard(In[i], s), want[s]);
            }
            add = true;
        }
        for (int s = 0; s < S::Sides; ++s)
            if (auto same = SameBits(Out(Mixer, s), want[s]); !same)
                return same << " on output " << s;
        return ::testing::AssertionSuccess();
    }

    M Mixer;
    KVSignal In[S::Channels][2];
    bool Patched[S::Channels] = {};
    // Set by SetGain and SetMaster, or by hand after a pan change, and cleared once Block has
    // aimed the channel.
    bool Changed[S::Channels] = {};
    KVVInterp Ramps[S::Channels][2];
};

template <class M>
class MixerModel : public ::testing::Test
{
protected:
    Model<M> m;
};

using MixerTypes = ::testing::Types<SKP12Mixer, SKS6Mixer, SKM8Mixer>;
// Runs every TYPED_TEST of MixerModel once for each of the three mixer types.
TYPED_TEST_SUITE(MixerModel, MixerTypes);

TYPED_TEST(MixerModel, EveryBlockIsTheOneInputAtATimeSum)
{
    Model<TypeParam>& m = this->m;
    const int n = Shape<TypeParam>::Channels;
    // With n = 12, inputs 1 and 9 stay unpatched; with n = 8, 1 and 5; with n = 6, 1 and 3.
    for (int i = 0; i < n; ++i)
        if (i != 1 && i != n - 3) // unpatched inputs between patched ones
            m.Plug(i, true);
    // Gains step from 0.3 by 0.11 a channel, so channel 11 asks for 1.51 before the master.
    for (int i = 0; i < n; ++i)
        m.SetGain(i, 0.3 + 0.11 * i);
    m.SetMaster(0.9);
    EXPECT_TRUE(m.Block()) << "first values, jumped to";
    EXPECT_TRUE(m.Block()) << "steady";

    m.SetGain(0, 0.05);
    m.SetGain(n - 1, -1.2);
    EXPECT_TRUE(m.Block()) << "two channels gliding";

    m.SetMaster(0.45);
    m.SetGain(1, 0.8); // unpatched: its ramp waits, aimed
    EXPECT_TRUE(m.Block()) << "every channel gliding";

    // Channel 1 was aimed while unpatched; with channel 0 gone, channel 1 becomes the first
    // patched channel, the one that overwrites.
    m.Plug(1, true);
    m.Plug(0, false);
    EXPECT_TRUE(m.Block()) << "a channel patched after its change glides now";
    EXPECT_TRUE(m.Block()) << "steady again";

    m.SetGain(2, 1e300); // clamped where used
    m.SetGain(3, -1e300);
    EXPECT_TRUE(m.Block()) << "gliding to the largest gains";
    EXPECT_TRUE(m.Block()) << "held at them";
}

TEST(MixerModelPan, PanChangesGlideAsInTheModel)
{
    Model<SKP12Mixer> m;
    for (int i = 0; i < 12; ++i) {
        // Channels 2, 6 and 10 stay unpatched.
        m.Plug(i, i % 4 != 2);
        // Pans run from 0 at channel 0 to 1 at channel 11.
        m.Mixer.Pan[i].Set(i / 11.0);
        m.SetGain(i, 0.7);
    }
    m.SetMaster(1.0);
    EXPECT_TRUE(m.Block());
    EXPECT_TRUE(m.Block()) << "the pan bits left beside the gain changes: aimed at the same values";
    // Pan is set on the mixer directly, so Changed is set by hand for the model to re-aim the
    // channel; this touches channels 0, 3, 6 and 9.
    for (int i = 0; i < 12; i += 3) {
        m.Mixer.Pan[i].Set(1.0 - i / 11.0);
        m.Changed[i] = true;
    }
    EXPECT_TRUE(m.Block()) << "four channels' pans gliding";
    EXPECT_TRUE(m.Block());
}

} // namespace
