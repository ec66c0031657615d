/*
 * Typed tests check that the three-channel mono, stereo and pan-pot mixers behave alike. A new
 * mixer is silent until both master and channel gain are raised, and the first block jumps
 * straight to the set gains. Later changes glide linearly over the next 256-sample block, and
 * extreme stored gains are clamped where used but kept as stored. Family<M> adapts each mixer to
 * the shared fixture: which inlets a channel owns, how many outputs there are, and which source
 * block each output must carry. Further tests cover stereo pairs with one side patched, a mono
 * mixer reading its own output, the pan-pot law table, and the makers' sizes, property tables and
 * registration order.
 */
#include "modules/mixers/monomixers.h"
#include "modules/mixers/panpotmixers.h"
#include "modules/mixers/stereomixers.h"

#include "mixertest.h"
#include "modules/makerlist.h"
#include "patch/maker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

using namespace mixertest;

// ---- what the three families share, on their three-channel sizes

namespace {

// How a channel is fed and what each output then carries: a channel gets two distinct blocks, the
// left and right of a stereo pair; a mono or pan-pot channel takes only the first. Pan-pot channels
// stay at the centre, where the law is 1 on both sides.
template <class M>
struct Family;

// The mono mixer: channel ch is inlet ch, and its one output is compared against the first block
// of the channel's pair.
template <>
struct Family<SKM3Mixer>
{
    static constexpr int Outputs = 1;
    // Only s[0] is patched, so the second block of each Src pair is never read by this mixer.
    static void Feed(SKM3Mixer& m, int ch, KVSignal* s) { Patch(m, ch, &s[0]); }
    static void Starve(SKM3Mixer& m, int ch) { Unpatch(m, ch); }
    static const KVSignal& Heard(const KVSignal* s, int) { return s[0]; }
};

// The stereo mixer: channel ch owns two adjacent inlets, so channel 1 is inlets 2 and 3, and
// output side 0 hears s[0] while side 1 hears s[1].
template <>
struct Family<SKS3Mixer>
{
    static constexpr int Outputs = 2;
    static void Feed(SKS3Mixer& m, int ch, KVSignal* s)
    {
        Patch(m, 2 * ch, &s[0]);
        Patch(m, 2 * ch + 1, &s[1]);
    }
    // Both inlets of the pair are unpatched, so no half of a channel keeps sounding.
    static void Starve(SKS3Mixer& m, int ch)
    {
        Unpatch(m, 2 * ch);
        Unpatch(m, 2 * ch + 1);
    }
    static const KVSignal& Heard(const KVSignal* s, int side) { return s[side]; }
};

// The pan-pot mixer: one inlet per channel but two outputs, and Heard ignores the side, so both
// outputs are compared against the same mono block.
template <>
struct Family<SKP3Mixer>
{
    static constexpr int Outputs = 2;
    static void Feed(SKP3Mixer& m, int ch, KVSignal* s) { Patch(m, ch, &s[0]); }
    static void Starve(SKP3Mixer& m, int ch) { Unpatch(m, ch); }
    static const KVSignal& Heard(const KVSignal* s, int) { return s[0]; }
};

// Shared fixture: one owned mixer of type M, three channels of known ramps, and the Family adapter
// to patch and read them.
template <class M>
class MixerFamily : public ::testing::Test
{
protected:
    using F = Family<M>;

    // Patches channel ch's pair of ramps through the family's rule, so the same test body works
    // for one or two inlets per channel.
    void Feed(int ch) { F::Feed(Mixer(), ch, Src[ch]); }
    void Starve(int ch) { F::Starve(Mixer(), ch); }
    // Only stores the values; their effect, jump or glide, shows at the next Process.
    void SetGains(double master, double g0, double g1, double g2)
    {
        Mixer().MasterGain.Set(master);
        Mixer().Gain[0].Set(g0);
        Mixer().Gain[1].Set(g1);
        Mixer().Gain[2].Set(g2);
    }

    // Every output carries channel ch's block times gain(j) at sample j.
    template <class Gain>
    ::testing::AssertionResult Carries(int ch, Gain gain, double tolerance = 1e-6)
    {
        // Each output side is checked against its own source block, with the same gain curve on
        // both sides of a pair.
        for (int side = 0; side < F::Outputs; ++side) {
            const KVSignal& in = F::Heard(Src[ch], side);
            const KVSignal& out = Out(Mixer(), side);
            for (uint32_t j = 0; j < KVBlockSize; ++j) {
                const double want = in[j] * gain(j);
                // Tolerance is relative above magnitude 1: for want 0.4 the limit is 1.4e-6. The
                // negated comparison makes a NaN sample fail rather than pass.
                if (!(std::fabs(out[j] - want) <= tolerance * (1.0 + std::fabs(want))))
                    return ::testing::AssertionFailure() << "output " << side << " sample " << j << " is " << out[j]
                                                         << ", want " << want;
            }
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult CarriesAt(int ch, double gain)
    {
        // A constant-gain form of Carries, e.g. CarriesAt(0, 0.4) expects every sample at 0.4
        // times the source.
        return Carries(ch, [gain](uint32_t) { return gain; });
    }
    ::testing::AssertionResult Silent()
    {
        // Every output must be exactly zero, not merely small.
        for (int side = 0; side < F::Outputs; ++side)
            if (!AllZero(Out(Mixer(), side)))
                return ::testing::AssertionFailure() << "output " << side << " is not silent";
        return ::testing::AssertionSuccess();
    }

    M& Mixer() { return *Owned; }
    // Replaces the mixer with a new one, so each row of a table test starts with its ramps unset
    // and its first block jumps.
    void Renew() { Owned = std::make_unique<M>(); }

    // Held by pointer so Renew can swap in a fresh mixer; Mixer() dereferences it.
    std::unique_ptr<M> Owned = std::make_unique<M>();
    // Six ramps with distinct bases and slopes, some falling, so a swapped channel, side or sample
    // shows as a mismatch.
    KVSignal Src[3][2] = {{Ramp(0.5f, 0.001f), Ramp(-0.25f, 0.003f)},
                          {Ramp(-0.75f, 0.002f), Ramp(0.9f, -0.004f)},
                          {Ramp(0.1f, 0.0005f), Ramp(0.3f, -0.001f)}};
};

using Sizes3 = ::testing::Types<SKM3Mixer, SKS3Mixer, SKP3Mixer>;
TYPED_TEST_SUITE(MixerFamily, Sizes3);

} // namespace

// Default gains start at 0, so a patched channel alone gives silence; raising the channel gain is
// still not enough while master stays 0.
TYPED_TEST(MixerFamily, ANewMixerIsSilentUntilMasterAndChannelAreRaised)
{
    this->Feed(0);
    this->Mixer().Process();
    EXPECT_TRUE(this->Silent());
    this->Mixer().Gain[0].Set(1.0);
    this->Mixer().Process();
    // A second block lets any glide finish, so silence here is not just the ramp's start.
    this->Mixer().Process();
    EXPECT_TRUE(this->Silent()); // master still 0
}

TYPED_TEST(MixerFamily, FirstBlockJumpsToItsValues)
{
    this->Feed(0);
    // Effective gain is master times channel: 0.8 × 0.5 = 0.4, reached from sample 0 with no glide
    // in the first block.
    this->SetGains(0.8, 0.5, 0.0, 0.0);
    this->Mixer().Process();
    EXPECT_TRUE(this->CarriesAt(0, 0.4));
}

TYPED_TEST(MixerFamily, AChangeGlidesOverTheNextBlockAndHoldsAfterIt)
{
    this->Feed(0);
    this->SetGains(1.0, 0.0, 0.0, 0.0);
    // This block fixes the current gain at 0, so the next change glides from there.
    this->Mixer().Process(); // the ramp is set, at 0
    this->Mixer().Gain[0].Set(1.0);
    this->Mixer().Process();
    // One step per sample, shared by both sides of a pair: 1/256 at sample 0, exactly 1 at sample 255.
    EXPECT_TRUE(this->Carries(0, [](uint32_t j) { return (j + 1) / 256.0; }));
    // From the block after the glide on, the target holds on every sample.
    this->Mixer().Process();
    EXPECT_TRUE(this->CarriesAt(0, 1.0));
}

// Gains changed while a channel is unpatched must still glide from the last value that channel
// played, not jump.
TYPED_TEST(MixerFamily, ChannelsChangedWhileUnpatchedGlideInTheirFirstSummedBlock)
{
    this->Feed(0);
    this->SetGains(1.0, 1.0, 1.0, 1.0);
    this->Mixer().Process();
    // Master lowered (it retargets channel 1 too) and channel 2's gain changed, both unpatched.
    this->Mixer().MasterGain.Set(0.5);
    this->Mixer().Gain[2].Set(0.25);
    // Three blocks let channel 0 finish its glide to 0.5 × 1.
    for (int b = 0; b < 3; ++b)
        this->Mixer().Process();
    EXPECT_TRUE(this->CarriesAt(0, 0.5));
    this->Starve(0);
    this->Feed(1);
    this->Mixer().Process();
    // Channel 1 last played at 1 × 1 and now targets 0.5 × 1, so it falls by 0.5 over this block:
    // sample 127 is at 0.75.
    EXPECT_TRUE(this->Carries(1, [](uint32_t j) { return 1.0 - 0.5 * (j + 1) / 256.0; }));
    this->Mixer().Process();
    EXPECT_TRUE(this->CarriesAt(1, 0.5));
    this->Starve(1);
    this->Feed(2);
    this->Mixer().Process();
    // Channel 2 last played at 1 and now targets 0.5 × 0.25 = 0.125, so it falls by 0.875 over the
    // block.
    EXPECT_TRUE(this->Carries(2, [](uint32_t j) { return 1.0 - 0.875 * (j + 1) / 256.0; }));
}

TYPED_TEST(MixerFamily, NothingPatchedIsSilenceAlsoAfterSound)
{
    this->Feed(1);
    this->SetGains(1.0, 1.0, 1.0, 1.0);
    this->Mixer().Process();
    // Asserted first so the silence below is proved to follow real sound.
    ASSERT_FALSE(this->Silent());
    this->Starve(1);
    this->Mixer().Process();
    EXPECT_TRUE(this->Silent());
}

// Each row gives stored master and channel gains and the factor the output must carry: ±1e9 where
// huge or infinite gains meet, 0 for a NaN master, an infinite master with zero gain, or 1e-300 ×
// 1e-300.
TYPED_TEST(MixerFamily, StoredGainsBeyondUseAreClampedWhereUsedAndKept)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        double Master, Gain, Factor;
    };
    const Row rows[] = {{1.0, 1e300, 1e9},   {1.0, -1e300, -1e9}, {1e300, 1e300, 1e9}, {1e300, -1e300, -1e9},
                        {nan, 1.0, 0.0},     {1.0, inf, 1e9},     {inf, 0.0, 0.0},     {1e-300, 1e-300, 0.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "master " << row.Master << ", gain " << row.Gain);
        // A fresh mixer per row, so one row's ramps cannot leak into the next.
        this->Renew();
        this->Feed(0);
        this->Feed(1);
        this->Feed(2);
        this->SetGains(row.Master, row.Gain, row.Gain, row.Gain);
        this->Mixer().Process();
        // Both extremes in a row through one ramp stay finite too.
        this->Mixer().Gain[0].Set(-row.Gain);
        this->Mixer().Process();
        for (int side = 0; side < Family<TypeParam>::Outputs; ++side)
            EXPECT_TRUE(AllFinite(Out(this->Mixer(), side)));
        // One more block finishes channel 0's glide before the channels are isolated.
        this->Mixer().Process();
        this->Starve(0);
        this->Starve(2);
        // Only channel 1 is left patched, so the output is its factor alone, checked at the same
        // 1e-6 relative tolerance.
        this->Mixer().Process();
        EXPECT_TRUE(this->Carries(1, [&](uint32_t) { return row.Factor; }, 1e-6));
        // The stored value is kept for the document.
        const double kept = this->Mixer().Gain[1].Get();
        EXPECT_TRUE(kept == row.Gain || (std::isnan(kept) && std::isnan(row.Gain)));
    }
}

// ---- stereo

TEST(StereoMixers, APairWithOneSidePatchedIsHeardOnBoth)
{
    // Two distinct ramps, so a right output that copied the left shows.
    KVSignal l = Ramp(0.5f, 0.001f), r = Ramp(-0.3f, 0.002f);
    SKS2Mixer m;
    m.MasterGain.Set(0.5);
    m.Gain[0].Set(0.5);
    Patch(m, 0, &l);
    m.Process();
    // 0.5 master × 0.5 channel = 0.25 on both outputs, though only the left inlet is patched.
    EXPECT_TRUE(Scaled(m.Left, l, 0.25));
    EXPECT_TRUE(Scaled(m.Right, l, 0.25));
    Patch(m, 1, &r); // the other side too: the channels part from the next block on
    m.Process();
    EXPECT_TRUE(Scaled(m.Left, l, 0.25));
    EXPECT_TRUE(Scaled(m.Right, r, 0.25));
    Unpatch(m, 0); // a right inlet alone
    m.Process();
    EXPECT_TRUE(Scaled(m.Left, r, 0.25));
    EXPECT_TRUE(Scaled(m.Right, r, 0.25));
}

// Channel 1 is left unpatched between channels 0 and 2; its default gain would add nothing anyway,
// but its inlets must not shift channel 2's.
TEST(StereoMixers, PairsAroundAnUnpatchedOneAddUp)
{
    KVSignal a[2] = {Ramp(0.5f, 0.001f), Ramp(-0.3f, 0.002f)};
    KVSignal c[2] = {Ramp(0.2f, -0.001f), Ramp(0.7f, -0.002f)};
    SKS3Mixer m;
    m.MasterGain.Set(1.0);
    m.Gain[0].Set(1.0);
    m.Gain[1].Set(1.0);
    m.Gain[2].Set(0.5);
    Patch(m, 0, &a[0]);
    Patch(m, 1, &a[1]);
    // Inlets 4 and 5 are channel 2's pair, under the two-inlets-per-channel rule.
    Patch(m, 4, &c[0]);
    Patch(m, 5, &c[1]);
    m.Process();
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
        // EXPECT_FLOAT_EQ allows a few units in the last place, enough for one float multiply and
        // add.
        EXPECT_FLOAT_EQ(m.Left[j], a[0][j] + 0.5f * c[0][j]) << j;
        EXPECT_FLOAT_EQ(m.Right[j], a[1][j] + 0.5f * c[1][j]) << j;
    }
}

// ---- mono

TEST(MonoMixers, LoadedGainsHoldFromTheFirstBlock)
{
    // The text lists master first and then gains 0 to 2, so master 0.8, gains 1, 3 and 0.5.
    KVSignal in0 = Ramp(0.5f, 0.001f), in2 = Ramp(-0.3f, 0.002f);
    SKM3Mixer m;
    std::istringstream text("{ 0.8, 1, 3, 0.5 }");
    // Loaded values must act from the first block with no glide from 0.
    text >> m;
    ASSERT_FALSE(text.fail());
    Patch(m, 0, &in0);
    Patch(m, 2, &in2);
    // Inlet 1 is unpatched, so its gain of 3 adds nothing: out = 0.8 × 1 × in0 + 0.8 × 0.5 × in2.
    m.Process();
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        EXPECT_NEAR(m.Output[j], 0.8 * in0[j] + 0.4 * in2[j], 1e-6) << j;
}

TEST(MonoMixers, ACordFromItsOwnOutletReadsWhatTheBlockHoldsSoFar)
{
    // Input 1 is the mixer's own output: sample j of it is read after input 0 was stored there, as
    // a sample-by-sample mix reads it, whatever loops run underneath.
    KVSignal in0 = Ramp(0.5f, 0.001f);
    // Expected output = 0.5 × in0 + 0.25 × (0.5 × in0) = 0.625 × in0, written as 0.5 × 1.25.
    SKM2Mixer m;
    m.MasterGain.Set(1.0);
    m.Gain[0].Set(0.5);
    m.Gain[1].Set(0.25);
    Patch(m, 0, &in0);
    Patch(m, 1, &m.Output);
    m.Process();
    EXPECT_TRUE(Scaled(m.Output, in0, 0.5 * 1.25));
}

// ---- pan-pot

TEST(PanPotMixers, TheLawAtItsPositions)
{
    // Rows give positions, the law's value there and a tolerance: 1 at the left end and the
    // centre, 0 at the right end. Out-of-range positions, ±1e300 and NaN are held to an end: NaN
    // and below 0 give 1, above 1 gives 0.
    SKP2Mixer m;
    struct Row
    {
        double X, Gain, Tolerance;
    };
    const Row rows[] = {{0.0, 1.0, 1e-7},      {0.25, 1.2071068, 1e-6},  {0.5, 1.0, 1e-7},
                        {0.75, 0.5, 1e-6},     {1.0, 0.0, 1e-7},        {0.125, 0.5 * (1 + std::cos(M_PI / 8) + std::sin(M_PI / 8)), 1e-6},
                        {-0.3, 1.0, 1e-7},     {1.7, 0.0, 1e-7},        {std::nan(""), 1.0, 1e-7},
                        {-1e300, 1.0, 1e-7},   {1e300, 0.0, 1e-7}};
    for (const Row& row : rows)
        EXPECT_NEAR(m.PanLawAt(row.X), row.Gain, row.Tolerance) << "at " << row.X;
    // Between entries it interpolates: halfway between entries 1 and 2.
    EXPECT_NEAR(m.PanLawAt(1.5 / 1024), 0.5 * (m.PanLaw[1] + m.PanLaw[2]), 1e-7);
}

TEST(PanPotMixers, PanPlacesAnInputBetweenTheSides)
{
    struct Row
    {
        double Pan, Left, Right;
    };
    // Left gets the law at pan p and right the law at 1 − p: pan 0.25 gives 1.2071068 left and the
    // law at 0.75, 0.5, right.
    const Row rows[] = {{0.5, 1.0, 1.0},  {0.0, 1.0, 0.0},  {1.0, 0.0, 1.0},
                        {0.25, 1.2071068, 0.5}, {-0.3, 1.0, 0.0}, {1.7, 0.0, 1.0}};
    KVSignal in = Ramp(0.5f, 0.001f);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "pan " << row.Pan);
        // A new mixer per row, so the first block jumps and the pan is heard fully at once.
        SKP2Mixer m;
        m.MasterGain.Set(1.0);
        m.Gain[1].Set(1.0);
        m.Pan[1].Set(row.Pan);
        Patch(m, 1, &in);
        m.Process();
        EXPECT_TRUE(Scaled(m.Left, in, row.Left, 1e-6));
        EXPECT_TRUE(Scaled(m.Right, in, row.Right, 1e-6));
    }
}

namespace {
// A pan-pot mixer with input 0 patched at unity gains and the centre, its ramps set by a first block.
struct Centred
{
    // Processes one block in the constructor, so every later change in a test glides from the
    // centre at unity.
    Centred()
    {
        m.MasterGain.Set(1.0);
        m.Gain[0].Set(1.0);
        Patch(m, 0, &in);
        m.Process();
    }
    // Declared before m, so the block exists when the constructor patches its address.
    KVSignal in = Ramp(0.5f, 0.001f);
    SKP2Mixer m;
};
} // namespace

TEST(PanPotMixers, APanChangeAloneGlidesBothSides)
{
    Centred rig;
    // Structured binding gives references to the rig's members, in declaration order.
    auto& [in, m] = rig;
    // The glide's end points: the law at 0.25 on the left and at 1 − 0.25 on the right.
    const double left = m.PanLawAt(0.25), right = m.PanLawAt(0.75);
    m.Pan[0].Set(0.25);
    m.Process();
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
        // t runs from 1/256 at sample 0 to exactly 1 at sample 255, the same step as the gain
        // glide.
        const double t = (j + 1) / 256.0;
        EXPECT_NEAR(m.Left[j], in[j] * (1.0 + (left - 1.0) * t), 1e-6) << j;
        EXPECT_NEAR(m.Right[j], in[j] * (1.0 + (right - 1.0) * t), 1e-6) << j;
    }
}

TEST(PanPotMixers, GainAndPanChangedInOneBlockBothLand)
{
    Centred rig;
    auto& [in, m] = rig;
    m.Gain[0].Set(0.5);
    m.Pan[0].Set(0.0);
    m.Process();
    // The second block holds both targets once the glide is done.
    m.Process();
    EXPECT_TRUE(Scaled(m.Left, in, 0.5, 1e-6));
    EXPECT_TRUE(Scaled(m.Right, in, 0.0, 1e-6));
    // A pan changed while its gain's change is taken is found at the next block, not lost.
    m.Gain[0].Set(1.0);
    m.Process();
    m.Pan[0].Set(1.0);
    m.Gain[0].Set(0.25);
    m.Process();
    // Two blocks: one to glide and one to check the held values of pan 1 and gain 0.25.
    m.Process();
    EXPECT_TRUE(Scaled(m.Left, in, 0.0, 1e-6));
    EXPECT_TRUE(Scaled(m.Right, in, 0.25, 1e-6));
}

// ---- the makers and the tables

TEST(MixerMakers, NamesSizesTablesAndOrder)
{
    // Makers must be registered before the factory can make any of them by name.
    RegisterModuleMakers();
    struct Row
    {
        const char* Name;
        int Inlets, Outlets, Help;
        int Count;         // table entries
        const char* Head;  // the first names, joined by ", "
        const char* Last;  // the last name
        const char* Text;  // a new one's parameter text, "" when not checked
    };
    // Table counts follow the layouts: a master plus one gain per channel for the S and M mixers,
    // one gain and one pan per channel for the P mixers. S mixers take two inlets per channel; P
    // and M mixers take one.
    const Row rows[] = {
        {"S2Mixer", 4, 2, 1014, 3, "MasterGain, Gain_0, Gain_1", "Gain_1", "{ 0, 0, 0 }"},
        {"S3Mixer", 6, 2, 1014, 4, "MasterGain, Gain_0, Gain_1", "Gain_2", ""},
        {"S4Mixer", 8, 2, 1014, 5, "MasterGain, Gain_0, Gain_1", "Gain_3", ""},
        {"S6Mixer", 12, 2, 1014, 7, "MasterGain, Gain_0, Gain_1", "Gain_5", ""},
        {"S8Mixer", 16, 2, 1014, 9, "MasterGain, Gain_0, Gain_1", "Gain_7", ""},
        {"S12Mixer", 24, 2, 1014, 13, "MasterGain, Gain_0, Gain_1", "Gain_11", ""},
        {"P2Mixer", 2, 2, 1015, 5, "MasterGain, Gain_0, Pan_0, Gain_1, Pan_1", "Pan_1", "{ 0, 0, 0.5, 0, 0.5 }"},
        {"P3Mixer", 3, 2, 1015, 7, "MasterGain, Gain_0, Pan_0, Gain_1", "Pan_2", ""},
        {"P4Mixer", 4, 2, 1015, 9, "MasterGain, Gain_0, Pan_0, Gain_1", "Pan_3", ""},
        {"P6Mixer", 6, 2, 1015, 13, "MasterGain, Gain_0, Pan_0, Gain_1", "Pan_5", ""},
        {"P8Mixer", 8, 2, 1015, 17, "MasterGain, Gain_0, Pan_0, Gain_1", "Pan_7", ""},
        {"P12Mixer", 12, 2, 1015, 25, "MasterGain, Gain_0, Pan_0, Gain_1", "Pan_11", ""},
        {"M2Mixer", 2, 1, 1016, 3, "MasterGain, Gain_0, Gain_1", "Gain_1", "{ 0, 0, 0 }"},
        {"M3Mixer", 3, 1, 1016, 4, "MasterGain, Gain_0, Gain_1", "Gain_2", ""},
        {"M4Mixer", 4, 1, 1016, 5, "MasterGain, Gain_0, Gain_1", "Gain_3", ""},
        {"M6Mixer", 6, 1, 1016, 7, "MasterGain, Gain_0, Gain_1", "Gain_5", ""},
        {"M8Mixer", 8, 1, 1016, 9, "MasterGain, Gain_0, Gain_1", "Gain_7", ""},
        {"M12Mixer", 12, 1, 1016, 13, "MasterGain, Gain_0, Gain_1", "Gain_11", ""},
        {"Crossfader", 4, 2, 1017, 4, "MasterGain, TrimA, TrimB, Fade", "Fade", "{ 1, 1, 1, 0 }"},
    };
    FakeEngine engine;
    int previous = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Make goes through the factory by name on the fake engine, as a document would.
        std::unique_ptr<TSkellingContraption> c = Make(engine, row.Name);
        ASSERT_TRUE(c);
        KVSignalProcessor* p = c->Processor;
        EXPECT_EQ(p->InletCount(), row.Inlets);
        EXPECT_EQ(p->OutletCount(), row.Outlets);
        EXPECT_EQ(p->Context, nullptr); // joins the graph when its creator attaches it
        EXPECT_STREQ(c->Maker->Category, "Mixers");
        EXPECT_EQ(c->Maker->HelpContext, row.Help);
        EXPECT_FALSE(c->Maker->SingleInstance);

        KVPropertyTable* table = p->GetPropertyTable();
        ASSERT_EQ(table->Count(), row.Count);
        // Only the first names are compared, as a prefix of the joined list.
        EXPECT_EQ(Names(*p).substr(0, std::string(row.Head).size()), row.Head);
        EXPECT_STREQ(table->InfoAt(row.Count - 1)->Name, row.Last);
        if (*row.Text) {
            EXPECT_EQ(Text(*p), row.Text);
        }

        // Indices must rise down the rows, so the rows list the mixers in registration order.
        const int index = MakerIndex(c->Maker);
        EXPECT_GT(index, previous); // the order of the "Mixers" items
        previous = index;
    }
    // The busses come before every mixer.
    std::unique_ptr<TSkellingContraption> buss = Make(engine, "S12Buss");
    std::unique_ptr<TSkellingContraption> mixer = Make(engine, "S2Mixer");
    ASSERT_TRUE(buss && mixer);
    EXPECT_LT(MakerIndex(buss->Maker), MakerIndex(mixer->Maker));
}

TEST(MixerMakers, ARecalledPresetReachesTheMixerAtItsNextBlock)
{
    RegisterModuleMakers();
    FakeEngine engine;
    std::unique_ptr<TSkellingContraption> c = Make(engine, "M2Mixer");
    ASSERT_TRUE(c);
    // The M2Mixer maker's processor is used directly as the mixer.
    auto& m = static_cast<SKM2Mixer&>(*c->Processor);
    KVSignal in = Ramp(0.5f, 0.001f);
    Patch(m, 1, &in);
    m.MasterGain.Set(1.0);
    m.Gain[1].Set(0.5);
    m.Process();
    // Slot 3 holds master 1 and gain 0.5.
    c->StorePreset(3);
    m.Gain[1].Set(1.0);
    m.Process();
    // Two blocks: the glide up to gain 1, then a block at 1.
    m.Process();
    ASSERT_TRUE(Scaled(m.Output, in, 1.0));
    c->RecallPreset(3); // no editor open: only the preset's own changed bits carry it
    m.Process();
    // Sample 127 is halfway through the glide, at t = 128/256 = 0.5, so the gain is 1 − 0.5 × 0.5
    // = 0.75.
    EXPECT_NEAR(m.Output[127], 0.75 * in[127], 1e-6); // gliding down over this block
    EXPECT_NEAR(m.Output[255], 0.5 * in[255], 1e-6);
    m.Process();
    EXPECT_TRUE(Scaled(m.Output, in, 0.5));
}
