#include "modules/effects/ringam.h"

#include "controls/QJZRKnob.h"
#include "effectrig.h"
#include "formrig.h"

#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace effecttest;

namespace {

// One second after a second of settling: whole periods of every frequency the tests look at.
constexpr size_t Settle = 44100;
constexpr size_t Window = 44100;
constexpr int Blocks = static_cast<int>((Settle + Window) / Block) + 1;

struct ToneCase
{
    const char* Name;
    bool AM;
    double At300, At700, At1000, At1300;
};
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.Name; }

class RingAMTones : public ::testing::TestWithParam<ToneCase> {};

// A 300 Hz tone of amplitude 1 on inlet 0 and the carrier at 1000 Hz: ring modulation gives the sum
// and difference tones at half amplitude and nothing of either input; AM keeps half the input and
// adds the side tones at a quarter.
TEST_P(RingAMTones, SidebandsOfA300HzToneOnA1000HzCarrier)
{
    const ToneCase& c = GetParam();
    Rig<SKRingAM> rig;
    rig.Processor.Frequency.Set(1000.0);
    rig.Processor.AM.Set(c.AM);
    rig.Patch(0);
    const Samples in = Sine(300.0, Settle + Window);
    const Samples out = rig.Render({&in}, Blocks)[0];
    const struct
    {
        double Hz, Want;
    } lines[] = {{300, c.At300}, {700, c.At700}, {1000, c.At1000}, {1300, c.At1300}};
    for (const auto& line : lines)
        EXPECT_NEAR(Amplitude(out, Settle, Window, line.Hz), line.Want, 1e-4) << line.Hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Modes, RingAMTones,
                         ::testing::Values(ToneCase{"Ring", false, 0.0, 0.5, 0.0, 0.5},
                                           ToneCase{"AM", true, 0.5, 0.25, 0.0, 0.25}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RingAM, NewModuleRingModulatesBy440Hz)
{
    Rig<SKRingAM> rig;
    rig.Patch(0);
    const Samples in = Sine(1000.0, Settle + Window);
    const Samples out = rig.Render({&in}, Blocks)[0];
    EXPECT_NEAR(Amplitude(out, Settle, Window, 560.0), 0.5, 1e-4);
    EXPECT_NEAR(Amplitude(out, Settle, Window, 1440.0), 0.5, 1e-4);
    EXPECT_NEAR(Amplitude(out, Settle, Window, 1000.0), 0.0, 1e-4);
}

// With both inlets patched the carrier and the mode play no part: the output is the product of the
// two DC-blocked inputs (the dither in each is below 3.1e-8).
TEST(RingAM, BothInletsGiveTheProductOfTheBlockedInputs)
{
    for (bool am : {false, true}) {
        Rig<SKRingAM> rig;
        rig.Processor.Frequency.Set(1000.0);
        rig.Processor.AM.Set(am);
        rig.Patch(0);
        rig.Patch(1);
        Samples a = Sine(300.0, 20 * Block), b = Sine(47.0, 20 * Block, 0.8);
        for (float& v : a)
            v += 0.25f; // an offset, so the blockers' part shows
        const Samples out = rig.Render({&a, &b}, 20)[0];
        KVDCBlocker da, db;
        for (size_t n = 0; n < out.size(); ++n)
            ASSERT_NEAR(out[n], da.Tick(a[n]) * db.Tick(b[n]), 1e-6) << "AM " << am << ", sample " << n;
    }
}

// The carrier keeps its place while inlet 1 is patched: after three patched blocks the output goes
// on as if they had not been there. Had it run on, it would be 768 samples (17.4 periods of 1000 Hz)
// ahead.
TEST(RingAM, CarrierHoldsItsPhaseWhileInlet1IsPatched)
{
    Rig<SKRingAM> rig;
    rig.Processor.Frequency.Set(1000.0);
    rig.Patch(0);
    const Samples in = Sine(300.0, 30 * Block, 0.9);
    const Samples other(30 * Block, 0.5f);
    KVDCBlocker reference;
    size_t carrierSamples = 0;
    for (int b = 0; b < 30; ++b) {
        const bool patched = b >= 10 && b < 13;
        if (b == 10)
            rig.Patch(1);
        if (b == 13)
            rig.Unpatch(1);
        rig.Step({&in, &other}, static_cast<size_t>(b) * Block);
        for (int i = 0; i < Block; ++i) {
            const size_t n = static_cast<size_t>(b) * Block + i;
            const double blocked = reference.Tick(in[n]);
            if (patched)
                continue;
            const double carrier = std::sin(2.0 * Pi * 1000.0 * static_cast<double>(carrierSamples++) / KVSampleRate);
            ASSERT_NEAR(rig.Processor.Work[0][i], blocked * carrier, 2e-5) << "sample " << n;
        }
    }
}

// The DC blocker on inlet 0 takes a constant away with a time constant of 2899 samples (about 66 ms):
// in AM mode a constant 1 gives a carrier-rate swing between 0 and 0.9998 x 0.999655^n that is below
// 1e-6 from one second on.
TEST(RingAM, ConstantInputDecaysThroughTheBlocker)
{
    for (bool am : {false, true}) {
        Rig<SKRingAM> rig;
        rig.Processor.AM.Set(am);
        rig.Processor.Frequency.Set(1000.0);
        rig.Patch(0);
        const Samples one(2 * 44100, 1.0f);
        const Samples out = rig.Render({&one}, static_cast<int>(one.size() / Block))[0];
        // The swing starts at full size and is down to e^-1 of it one time constant later.
        EXPECT_NEAR(Peak(out, 0, 45), 1.0, 0.01) << "AM " << am;
        EXPECT_NEAR(Peak(out, 2899 - 45, 2899 + 45), std::exp(-1.0), 0.01) << "AM " << am;
        if (am) {
            double low = 1.0;
            for (size_t n = 0; n < 200; ++n)
                low = std::fmin(low, out[n]);
            EXPECT_NEAR(low, 0.0, 1e-4); // AM swings down to 0, never below
        }
        EXPECT_LT(Peak(out, 44100, out.size()), 1e-6) << "AM " << am;
    }
}

// "Frequency" 1000 makes 1000 carrier periods per 44100 samples, whatever the sign: a negative
// frequency runs the same carrier backwards through its table.
TEST(RingAM, CarrierFrequencyAndItsSign)
{
    for (double hz : {1000.0, -1000.0}) {
        Rig<SKRingAM> rig;
        rig.Processor.Frequency.Set(hz);
        rig.Patch(0);
        const Samples in(44100 * 2, 1.0f);
        // The blocker lets a constant through at first; compare against the carrier it scales.
        const Samples out = rig.Render({&in}, 40)[0];
        KVDCBlocker reference;
        for (size_t n = 0; n < out.size(); ++n) {
            const double want = reference.Tick(1.0f) * std::sin(2.0 * Pi * hz * static_cast<double>(n) / KVSampleRate);
            ASSERT_NEAR(out[n], want, 2e-5) << hz << " Hz, sample " << n;
        }
    }
}

TEST(RingAM, HostileValuesGiveFiniteOutput) { ExpectFiniteUnderHostileValues<SKRingAM>(); }

} // namespace

// ---- editor

namespace {

using RingAMFormRig = FormRig<TRingAMForm, SKRingAM>;

TEST(RingAMForm, ControlsSetTheProperties)
{
    RingAMFormRig rig("RingAM");
    ASSERT_TRUE(rig.F);
    rig.F->show();
    EXPECT_EQ(rig.F->FrequencyKnob->Value(), 440.0); // loaded by the maker
    EXPECT_TRUE(rig.F->RingRadioButton->isChecked());

    rig.P->Frequency.TestAndClearChanged();
    Drag(rig.F->FrequencyKnob, QPoint(17, 17), QPoint(0, -20)); // a fifth of the sweep up
    EXPECT_TRUE(rig.P->Frequency.TestAndClearChanged());
    EXPECT_NEAR(rig.P->Frequency.Get(), 20.0 + (1500.0 - 20.0) * (rig.F->FrequencyKnob->Position()), 1e-9);
    EXPECT_GT(rig.P->Frequency.Get(), 440.0);

    QTest::mouseClick(rig.F->AMRadioButton, Qt::LeftButton);
    EXPECT_TRUE(rig.P->AM.Get());
    EXPECT_TRUE(rig.P->AM.TestAndClearChanged());
    QTest::mouseClick(rig.F->RingRadioButton, Qt::LeftButton);
    EXPECT_FALSE(rig.P->AM.Get());
    EXPECT_TRUE(rig.P->AM.TestAndClearChanged());
}

TEST(RingAMForm, UpdateControlsLoadsEveryControl)
{
    RingAMFormRig rig("RingAM");
    ASSERT_TRUE(rig.F);
    rig.P->Frequency.Set(760.0);
    rig.P->AM.Set(true);
    rig.F->UpdateControls();
    EXPECT_NEAR(rig.F->FrequencyKnob->Value(), 760.0, 1e-9);
    EXPECT_TRUE(rig.F->AMRadioButton->isChecked());
    EXPECT_FALSE(rig.F->RingRadioButton->isChecked());

    // A frequency beyond the knob's range puts the pointer at the end and stays as it is.
    rig.P->Frequency.Set(3000.0);
    rig.P->AM.Set(false);
    rig.F->UpdateControls();
    EXPECT_EQ(rig.F->FrequencyKnob->Position(), 1.0);
    EXPECT_EQ(rig.P->Frequency.Get(), 3000.0);
    EXPECT_TRUE(rig.F->RingRadioButton->isChecked());
}

} // namespace
