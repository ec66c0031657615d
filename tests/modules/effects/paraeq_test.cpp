#include "modules/effects/paraeq.h"

#include "controls/QJZRKnob.h"
#include "effectrig.h"
#include "formrig.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace effecttest;

namespace {

constexpr size_t Settle = 44100;
constexpr size_t Window = 22050;
constexpr int Blocks = static_cast<int>((Settle + Window) / Block) + 1;

// The gain in dB that the processor, as set, gives a tone at `hz` on inlet `inlet`, measured at
// outlet `inlet`.
template <class P, class Setup>
double GainAt(double hz, Setup setup, int inlet = 0)
{
    Rig<P> rig;
    setup(rig.Processor);
    rig.Patch(inlet);
    const Samples in = Sine(hz, Settle + Window);
    std::vector<const Samples*> inputs(2, nullptr);
    inputs[static_cast<size_t>(inlet)] = &in;
    const Samples out = rig.Render(inputs, Blocks)[static_cast<size_t>(inlet)];
    return DB(Amplitude(out, Settle, Window, hz) / Amplitude(in, Settle, Window, hz));
}

struct GainCase
{
    const char* Name;
    int Property; // table position of the gain set to +12 dB
    int Corner;   // table position of the frequency set
    double CornerHz;
    double ToneHz;
    double WantDB; // as the outlet shows it, DC blocker included, to 0.005 dB
};
void PrintTo(const GainCase& c, std::ostream* os) { *os << c.Name; }

class ParaEQGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(ParaEQGain, BoostOfATone)
{
    const GainCase& c = GetParam();
    auto setup = [&](SKMonoParametric& eq) {
        KVPropertyTable* t = eq.GetPropertyTable();
        static_cast<KVDoubleProperty&>(t->PropertyAt(c.Property)).Set(12.0);
        static_cast<KVDoubleProperty&>(t->PropertyAt(c.Corner)).Set(c.CornerHz);
    };
    EXPECT_NEAR(GainAt<SKMonoParametric>(c.ToneHz, setup), c.WantDB, 0.005);
}

// Band 1 at 1000 Hz, 20 Hz wide, +12 dB; the high shelf's extra factor A gives 8.38 and 11.44 dB above
// its corner where a textbook shelf of the same corner would give more; the low shelf is textbook.
INSTANTIATE_TEST_SUITE_P(
    Sections, ParaEQGain,
    ::testing::Values(GainCase{"Band1At1000", 4, 2, 1000, 1000, 12.00}, GainCase{"Band1At980", 4, 2, 1000, 980, 5.94},
                      GainCase{"Band1At1020", 4, 2, 1000, 1020, 6.04}, GainCase{"Band1At500", 4, 2, 1000, 500, 0.01},
                      GainCase{"Band1At2000", 4, 2, 1000, 2000, 0.01},
                      GainCase{"Band2At3000", 7, 5, 3000, 3000, 12.00},
                      GainCase{"Band2At2940", 7, 5, 3000, 2940, 1.44},
                      GainCase{"HighShelfAt10k", 1, 0, 10000, 10000, 6.00},
                      GainCase{"HighShelfAt15k", 1, 0, 10000, 15000, 8.38},
                      GainCase{"HighShelfAt20k", 1, 0, 10000, 20000, 11.44},
                      GainCase{"LowShelfAt100", 9, 8, 100, 100, 6.00},
                      GainCase{"LowShelfAt1000", 9, 8, 100, 1000, 0.00}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every gain at 0 dB: each section passes its input, so the outlet is the DC-blocked input plus the
// dither, whatever the corners and widths.
TEST(ParaEQ, FlatSettingsGiveTheBlockedInputPlusDither)
{
    Rig<SKMonoParametric> rig;
    rig.Processor.BP1CenterFrequency.Set(700.0);
    rig.Processor.BP2Bandwidth.Set(300.0);
    rig.Processor.LSCutoffFrequency.Set(2000.0);
    rig.Processor.Noise.Seed = 99;
    rig.Patch(0);
    Samples in = Sine(440.0, 40 * Block, 0.7);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] += 0.3f + 0.2f * static_cast<float>(std::sin(0.9 * static_cast<double>(n)));
    const Samples out = rig.Render({&in}, 40)[0];
    KVNoise noise(99, -3.0517578125e-08, 6.103515625e-08);
    KVDCBlocker blocker;
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR(out[n], blocker.Tick(noise.Next() + in[n]), 1e-6) << "sample " << n;
}

// Without input a new equaliser gives the blocked dither alone: the dither lies within +/-3.1e-8,
// and the blocker's impulse response sums to at most 2 in magnitude.
TEST(ParaEQ, NewModuleWithoutInputGivesOnlyDither)
{
    Rig<SKMonoParametric> rig;
    const Samples out = rig.Render({}, 400)[0];
    EXPECT_LT(Peak(out, 0, out.size()), 6.2e-8);
    EXPECT_GT(Peak(out, 0, out.size()), 1e-8);
}

// The ten values are read by position: the sixth is band 2's centre although its name is band 1's,
// which is what a lookup by name finds.
TEST(ParaEQ, ValuesAreTakenByPosition)
{
    Rig<SKMonoParametric> rig;
    SKMonoParametric& eq = rig.Processor;
    std::istringstream text("{ 12000, -3, 1500, 40, 0, 3000, 20, 12, 80, 2 }");
    eq.ReadProperties(text);
    ASSERT_TRUE(text);
    EXPECT_EQ(eq.BP2CenterFrequency.Get(), 3000.0);
    EXPECT_EQ(eq.BP2Gain.Get(), 12.0);
    EXPECT_EQ(eq.BP1CenterFrequency.Get(), 1500.0);
    KVPropertyTable* table = eq.GetPropertyTable();
    EXPECT_EQ(&table->PropertyNamed("BPCenterFrequency"), &eq.BP1CenterFrequency);
    EXPECT_EQ(table->IndexOf("BPGain"), 4);
    std::ostringstream back;
    eq.WriteProperties(back);
    EXPECT_EQ(back.str(), "{ 12000, -3, 1500, 40, 0, 3000, 20, 12, 80, 2 }");

    auto setup = [](SKMonoParametric& p) {
        std::istringstream t("{ 10000, 0, 1000, 20, 0, 3000, 20, 12, 100, 0 }");
        p.ReadProperties(t);
    };
    EXPECT_NEAR(GainAt<SKMonoParametric>(3000.0, setup), 12.0, 0.005);
    EXPECT_NEAR(GainAt<SKMonoParametric>(1000.0, setup), 0.0, 0.01);
}

// The stereo class uses the mono class's one description: the same names by position, and each
// position reaches the stereo instance's own property.
TEST(ParaEQ, StereoSharesTheMonoDescription)
{
    SKMonoParametric mono;
    SKStereoParametric stereo;
    auto* monoTable = static_cast<KVStaticPropertyTable*>(mono.GetPropertyTable());
    auto* stereoTable = static_cast<KVStaticPropertyTable*>(stereo.GetPropertyTable());
    EXPECT_EQ(monoTable->Info, stereoTable->Info);
    ASSERT_EQ(stereoTable->Count(), 10);
    EXPECT_EQ(&stereoTable->PropertyAt(5), &stereo.BP2CenterFrequency);
    EXPECT_EQ(&stereoTable->PropertyAt(9), &stereo.LSGain);
    const char* names[] = {"HSCutoffFrequency", "HSGain", "BPCenterFrequency", "BPBandwidth", "BPGain",
                           "BPCenterFrequency", "BPBandwidth", "BPGain", "LSCutoffFrequency", "LSGain"};
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(stereoTable->InfoAt(i)->Name, names[i]);
}

TEST(ParaEQ, ChangingOnlyACentreKeepsGainAndWidth)
{
    Rig<SKMonoParametric> rig;
    rig.Processor.BP1Gain.Set(12.0);
    rig.Patch(0);
    const Samples silence(Block * 4, 0.0f);
    rig.Render({&silence}, 4);
    rig.Processor.BP1CenterFrequency.Set(2000.0);
    const Samples in = Sine(2000.0, Settle + Window);
    const Samples out = rig.Render({&in}, Blocks)[0];
    EXPECT_NEAR(DB(Amplitude(out, Settle, Window, 2000.0)), 12.0, 0.005);
    const Samples side = Sine(1980.0, Settle + Window);
    Rig<SKMonoParametric> again;
    again.Processor.BP1Gain.Set(12.0);
    again.Render({}, 4);
    again.Processor.BP1CenterFrequency.Set(2000.0);
    again.Patch(0);
    const Samples sideOut = again.Render({&side}, Blocks)[0];
    // Still 20 Hz wide: about half the boost in dB 20 Hz off the centre.
    EXPECT_NEAR(DB(Amplitude(sideOut, Settle, Window, 1980.0)), 5.96, 0.005);
}

// Both channels follow the same settings, each with its own filter state; an unpatched inlet 1 reads
// silence, so outlet 1 carries only filtered dither.
TEST(ParaEQ, StereoChannels)
{
    auto boost = [](SKMonoParametric& eq) { eq.BP1Gain.Set(12.0); };
    EXPECT_NEAR(GainAt<SKStereoParametric>(1000.0, boost, 0), 12.0, 0.005);
    EXPECT_NEAR(GainAt<SKStereoParametric>(1000.0, boost, 1), 12.0, 0.005);

    Rig<SKStereoParametric> rig;
    boost(rig.Processor);
    rig.Patch(0);
    const Samples in = Sine(1000.0, 100 * Block);
    const std::vector<Samples> out = rig.Render({&in}, 100);
    EXPECT_GT(Peak(out[0], 50 * Block, out[0].size()), 3.9);
    EXPECT_LT(Peak(out[1], 0, out[1].size()), 1e-7);
    EXPECT_GT(Peak(out[1], 0, out[1].size()), 0.0);
}

// Values that would give degenerate or overflowing coefficients are used as the nearest usable one:
// frequencies and widths from 1 Hz to 0.49 x 44100, gains within +/-120 dB. The stored value stays.
TEST(ParaEQ, OutOfRangeValuesActAsTheirBound)
{
    const struct
    {
        int Property;
        double Stored, ActsAs;
    } cases[] = {
        {0, -5.0, 1.0},        {0, 30000.0, 21609.0}, {2, 0.0, 1.0},     {3, -20.0, 1.0},
        {3, 22050.0, 21609.0}, {6, 1e300, 21609.0},   {8, -1e300, 1.0},  {1, 500.0, 120.0},
        {4, -1e300, -120.0},   {9, 1e300, 120.0},     {7, 200.0, 120.0},
    };
    const Samples in = Sine(1234.0, 30 * Block, 0.5);
    for (const auto& c : cases) {
        std::vector<Samples> outs;
        for (double v : {c.Stored, c.ActsAs}) {
            Rig<SKMonoParametric> rig;
            KVPropertyTable* t = rig.Processor.GetPropertyTable();
            for (int g : {1, 4, 7, 9}) // every section boosting, so each corner matters
                static_cast<KVDoubleProperty&>(t->PropertyAt(g)).Set(6.0);
            static_cast<KVDoubleProperty&>(t->PropertyAt(c.Property)).Set(v);
            rig.Processor.Noise.Seed = 7;
            rig.Patch(0);
            outs.push_back(rig.Render({&in}, 30)[0]);
            EXPECT_EQ(static_cast<KVDoubleProperty&>(t->PropertyAt(c.Property)).Get(), v);
        }
        for (size_t n = 0; n < outs[0].size(); ++n)
            ASSERT_EQ(outs[0][n], outs[1][n]) << "property " << c.Property << " = " << c.Stored << ", sample " << n;
    }
}

TEST(ParaEQ, TimeInvariant)
{
    auto setup = [](SKMonoParametric& eq) {
        eq.HSGain.Set(-6.0);
        eq.BP1Gain.Set(9.0);
        eq.BP1Bandwidth.Set(150.0);
        eq.BP2Gain.Set(-12.0);
        eq.BP2Bandwidth.Set(200.0);
    };
    // The filters keep float state, so the two runs round differently from their first dither on and
    // the resonant sections carry that along: a small input keeps it well below the tolerance.
    Samples in = Sine(500.0, 30 * Block, 0.1);
    const Samples high = Sine(9000.0, 30 * Block, 0.05);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] += high[n];
    ExpectTimeInvariant<SKMonoParametric>(setup, in, 7, 30);
    ExpectTimeInvariant<SKStereoParametric>(setup, in, 7, 30);
}

TEST(ParaEQ, HostileValuesGiveFiniteOutput)
{
    ExpectFiniteUnderHostileValues<SKMonoParametric>();
    ExpectFiniteUnderHostileValues<SKStereoParametric>();
}

} // namespace

// ---- editor

namespace {

// Each knob sets its own one of the ten values, band 2's included, and no other; the stereo module
// uses the same form over the same table.
TEST(ParaEQForm, EachKnobSetsItsValue)
{
    for (const char* maker : {"MParaEQ", "SParaEQ"}) {
        FormRig<TParaEQForm, SKMonoParametric> rig(maker);
        ASSERT_TRUE(rig.F);
        rig.F->show();
        KVPropertyTable* table = rig.P->GetPropertyTable();
        auto value = [&](int i) { return static_cast<KVDoubleProperty&>(table->PropertyAt(i)).Get(); };
        for (int k = 0; k < 10; ++k) {
            std::vector<double> before;
            for (int i = 0; i < 10; ++i)
                before.push_back(value(i));
            QJZRKnob* knob = rig.F->Knobs[k];
            const double was = knob->Value();
            Drag(knob, QPoint(17, 17), QPoint(0, 7));
            ASSERT_NE(knob->Value(), was) << maker << " knob " << k;
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(value(i), i == k ? knob->Value() : before[static_cast<size_t>(i)]) << maker << " knob " << k;
        }
    }
}

TEST(ParaEQForm, UpdateControlsLoadsEveryKnob)
{
    FormRig<TParaEQForm, SKMonoParametric> rig("MParaEQ");
    ASSERT_TRUE(rig.F);
    std::istringstream text("{ 12000, -3, 1500, 40, 7, 3000, 90, 12, 80, 2 }");
    rig.P->ReadProperties(text);
    rig.F->UpdateControls();
    const double want[] = {12000, -3, 1500, 40, 7, 3000, 90, 12, 80, 2};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(rig.F->Knobs[k]->Value(), want[k], 1e-9 * std::fabs(want[k])) << "knob " << k;
}

} // namespace
