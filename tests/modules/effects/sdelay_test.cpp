#include "modules/effects/sdelay.h"

#include "controls/QJNumberEdit.h"
#include "controls/QJZRKnob.h"
#include "effectrig.h"
#include "formrig.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>

using namespace effecttest;

namespace {

// Wet gain at "WetDryMix" 1 (and dry gain at 0): 0.707 x sqrt 2, 0.99985.
const double Wet1 = 0.707 * std::sqrt(2.0);

// Every sample is within 1e-6 of 0 but the listed ones, which are within 1e-5 of their value.
void ExpectTaps(const Samples& out, const std::vector<std::pair<size_t, double>>& taps, const char* what)
{
    for (size_t n = 0; n < out.size(); ++n) {
        double want = 0.0, tolerance = 1e-6;
        for (auto [at, v] : taps)
            if (at == n)
                want = v, tolerance = 1e-5;
        ASSERT_NEAR(out[n], want, tolerance) << what << ", sample " << n;
    }
}

void Set(SKSDelay& d, int left, int right, double feedback, double mix)
{
    d.LeftDelay.Set(left);
    d.RightDelay.Set(right);
    d.Feedback.Set(feedback);
    d.WetDryMix.Set(mix);
}

// Mono: both lines take the left input plus the fed-back right output, so each output echoes at its
// own time and then at the right line's time after each echo.
TEST(SDelay, MonoEchoes)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 300, 200, 0.5, 1.0);
    rig.Patch(0);
    const Samples in = Impulse(0, 137 * Block); // up to just before the fourth right echo
    const std::vector<Samples> out = rig.Render({&in}, 137);
    const double dry = out[0][0]; // the dry gain at mix 1 is about 0
    EXPECT_NEAR(dry, 0.0, 1e-5);
    ExpectTaps(out[1], {{0, dry}, {8820, Wet1}, {17640, 0.5 * Wet1}, {26460, 0.25 * Wet1}}, "right");
    ExpectTaps(out[0], {{0, dry}, {13230, Wet1}, {22050, 0.5 * Wet1}, {30870, 0.25 * Wet1}}, "left");
}

// Stereo: the left input goes into the right line and the right input into the left line; the one
// feedback, from the right output, goes into both.
TEST(SDelay, StereoInputsCrossOver)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 300, 200, 0.5, 1.0);
    rig.Patch(0);
    rig.Patch(1);
    const Samples left = Impulse(0, 137 * Block), right = Impulse(1000, 137 * Block, 0.5f);
    const std::vector<Samples> out = rig.Render({&left, &right}, 137);
    const double dry = out[0][0];
    ExpectTaps(out[1], {{0, 0.0}, {1000, 0.5 * dry}, {8820, Wet1}, {17640, 0.5 * Wet1}, {26460, 0.25 * Wet1}},
               "right");
    ExpectTaps(out[0], {{0, dry}, {14230, 0.5 * Wet1}, {22050, 0.5 * Wet1}, {30870, 0.25 * Wet1}}, "left");
}

// Delay times are used within 20 .. 2000 ms, also after the semiquaver conversion, and any unit but 1
// counts as milliseconds.
TEST(SDelay, DelayTimesAndTheirClamp)
{
    const struct
    {
        int Units, Value;
        double Bpm;
        size_t Echo;
    } cases[] = {
        {0, 200, 120, 8820},   {0, 5, 120, 882},     {0, 2500, 120, 88200},    {0, INT_MIN, 120, 882},
        {1, 2, 120, 11025},    {1, 32, 60, 88200},   {1, 4, 240, 11025},       {1, INT_MAX, 240, 88200},
        {1, -3, 120, 882},     {7, 300, 120, 13230}, {-1, 1000, 120, 44100},
    };
    for (const auto& c : cases) {
        Rig<SKSDelay> rig;
        Set(rig.Processor, c.Value, c.Value, 0.0, 1.0);
        rig.Processor.DelayUnits.Set(c.Units);
        rig.Context.SamplesPerTick = KVSamplesPerTick(c.Bpm);
        rig.Patch(0);
        const Samples in = Impulse(0, 350 * Block);
        const std::vector<Samples> out = rig.Render({&in}, 350);
        const std::string what = std::to_string(c.Value) + " in units " + std::to_string(c.Units);
        ExpectTaps(out[0], {{0, out[0][0]}, {c.Echo, Wet1}}, what.c_str());
        ExpectTaps(out[1], {{0, out[1][0]}, {c.Echo, Wet1}}, what.c_str());
    }
}

// The semiquaver conversion follows a tempo change at the next block: two semiquavers are 250 ms at
// 120 beats per minute and 500 ms at 60.
TEST(SDelay, SemiquaversFollowTheTempo)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 2, 2, 0.0, 1.0);
    rig.Processor.DelayUnits.Set(1);
    rig.Patch(0);
    const Samples in = Impulse(0, Block);
    rig.Step({&in}, 0);
    rig.Context.SamplesPerTick = KVSamplesPerTick(60.0);
    Samples out;
    for (int b = 1; b < 100; ++b) {
        rig.Step({&in}, static_cast<size_t>(b) * Block);
        out.insert(out.end(), rig.Processor.RightOut.Samples, rig.Processor.RightOut.Samples + Block);
    }
    ExpectTaps(out, {{22050 - Block, Wet1}}, "right");
}

// Feedback 1 keeps every echo; values beyond +/-1 are used as +/-1 and stay stored as they are.
TEST(SDelay, FeedbackAtAndBeyondOne)
{
    const Samples in = Impulse(0, 360 * Block);
    std::vector<std::vector<Samples>> outs;
    for (double fb : {1.0, 1.5, 1e300, -1.0, -4.0}) {
        Rig<SKSDelay> rig;
        Set(rig.Processor, 200, 200, fb, 1.0);
        rig.Processor.Noise.Seed = 5;
        rig.Patch(0);
        outs.push_back(rig.Render({&in}, 360));
        EXPECT_EQ(rig.Processor.Feedback.Get(), fb);
    }
    for (int k = 1; k <= 10; ++k) {
        EXPECT_NEAR(outs[0][1][8820 * k], Wet1, 1e-5) << "echo " << k;
        EXPECT_NEAR(outs[3][1][8820 * k], k % 2 ? Wet1 : -Wet1, 1e-5) << "echo " << k;
    }
    EXPECT_EQ(outs[1], outs[0]);
    EXPECT_EQ(outs[2], outs[0]);
    EXPECT_EQ(outs[4], outs[3]);
}

// The mix pair comes from the property on its changed bit, at the first block too: 0.5 gives 0.7070014
// on the echo and 0.7069986 on the dry input; 0 gives the dry input alone, at the same 0.99985 as the
// echo at 1.
TEST(SDelay, WetDryMix)
{
    Rig<SKSDelay> rig;
    Set(rig.Processor, 200, 200, 0.0, 0.5);
    rig.Patch(0);
    const Samples in = Impulse(0, 40 * Block);
    const std::vector<Samples> out = rig.Render({&in}, 40);
    EXPECT_NEAR(out[1][0], 0.7069986, 1e-7);
    EXPECT_NEAR(out[1][8820], 0.7070014, 1e-7);
    EXPECT_NEAR(out[0][8820], 0.7070014, 1e-7);

    rig.Processor.WetDryMix.Set(0.0);
    const Samples tone = Sine(300.0, 40 * Block);
    const std::vector<Samples> dry = rig.Render({&tone}, 40);
    for (size_t n = 0; n < tone.size(); ++n)
        ASSERT_NEAR(dry[0][n], Wet1 * tone[n], 1e-6) << "sample " << n;
}

// What the lines take, sample by sample, as one sum rounded to a float: in mono both take noise + left
// + right output x feedback; in stereo the right line takes left + (noise + right output x feedback)
// and the left line right + the same. The right output here is the line's read, before the mix.
TEST(SDelay, LinesTakeTheFedBackSumRoundedOnce)
{
    for (bool stereo : {false, true}) {
        Rig<SKSDelay> rig;
        Set(rig.Processor, 37, 20, 0.6, 0.7);
        rig.Patch(0);
        if (stereo)
            rig.Patch(1);
        const Samples left = Sine(523.0, 40 * Block, 0.8), right = Sine(1234.0, 40 * Block, 0.6);
        for (int b = 0; b < 40; ++b) {
            KVSignal fedBack;
            rig.Processor.RightLine.Read(fedBack, 20 * 0.001);
            KVNoise noise = rig.Processor.Noise;
            rig.Step({&left, &right}, static_cast<size_t>(b) * Block);
            for (int i = 0; i < Block; ++i) {
                const size_t n = static_cast<size_t>(b) * Block + i;
                const double d = noise.Next();
                if (!stereo) {
                    ASSERT_EQ(rig.Processor.Feed[0][i], static_cast<float>(d + left[n] + fedBack[i] * 0.6))
                        << "mono, sample " << n;
                    continue;
                }
                const double e = d + fedBack[i] * 0.6;
                ASSERT_EQ(rig.Processor.Feed[0][i], static_cast<float>(left[n] + e)) << "stereo, sample " << n;
                ASSERT_EQ(rig.Processor.Feed[1][i], static_cast<float>(right[n] + e)) << "stereo, sample " << n;
            }
        }
    }
}

TEST(SDelay, TimeInvariant)
{
    auto setup = [](SKSDelay& d) { Set(d, 37, 120, 0.6, 0.7); };
    Samples in = Sine(500.0, 60 * Block, 0.5);
    const Samples other = Sine(1700.0, 60 * Block, 0.3);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] += other[n];
    ExpectTimeInvariant<SKSDelay>(setup, in, 5, 60, 1);
    ExpectTimeInvariant<SKSDelay>(setup, in, 5, 60, 2);
}

TEST(SDelay, HostileValuesGiveFiniteOutput) { ExpectFiniteUnderHostileValues<SKSDelay>(); }

} // namespace

// ---- editor

namespace {

using SDelayFormRig = FormRig<TSDelayForm, SKSDelay>;

// The user's choice in the list, as the keyboard makes it on the closed list.
void Choose(QComboBox* box, int index)
{
    box->setFocus();
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

void ExpectBoxes(const SDelayFormRig& rig, double min, double max, double left, double right)
{
    for (QJNumberEdit* box : {rig.F->LeftDelayNumberEdit, rig.F->RightDelayNumberEdit}) {
        EXPECT_EQ(box->Min(), min);
        EXPECT_EQ(box->Max(), max);
    }
    EXPECT_EQ(rig.F->LeftDelayNumberEdit->Value(), left);
    EXPECT_EQ(rig.F->RightDelayNumberEdit->Value(), right);
}

// Milliseconds to semiquavers takes trunc((ms + 1) / q), at least 1; back takes trunc(count x q), with
// q the semiquaver at the current tempo: 200 ms at 120 beats per minute is 1 semiquaver, which is
// 125 ms.
TEST(SDelayForm, UnitChoiceConvertsBothTimes)
{
    const struct
    {
        double Bpm;
        int Left, Right;
        int LeftCount, RightCount;
        int LeftBack, RightBack;
    } cases[] = {
        {120, 200, 200, 1, 1, 125, 125},
        {90, 300, 450, 1, 2, 166, 333},
        {60, 20, 2000, 1, 8, 250, 2000},
        {240, 1000, 61, 16, 1, 1000, 62},
    };
    for (const auto& c : cases) {
        SDelayFormRig rig("SDelay");
        ASSERT_TRUE(rig.F);
        rig.F->show();
        rig.Engine.Context.SamplesPerTick = KVSamplesPerTick(c.Bpm);
        rig.P->LeftDelay.Set(c.Left);
        rig.P->RightDelay.Set(c.Right);
        rig.F->UpdateControls();

        Choose(rig.F->UnitsComboBox, 1);
        EXPECT_EQ(rig.P->DelayUnits.Get(), 1) << c.Bpm;
        EXPECT_EQ(rig.P->LeftDelay.Get(), c.LeftCount) << c.Bpm;
        EXPECT_EQ(rig.P->RightDelay.Get(), c.RightCount) << c.Bpm;
        ExpectBoxes(rig, 1, 32, c.LeftCount, c.RightCount);

        Choose(rig.F->UnitsComboBox, 0);
        EXPECT_EQ(rig.P->DelayUnits.Get(), 0) << c.Bpm;
        EXPECT_EQ(rig.P->LeftDelay.Get(), c.LeftBack) << c.Bpm;
        EXPECT_EQ(rig.P->RightDelay.Get(), c.RightBack) << c.Bpm;
        ExpectBoxes(rig, 20, 2000, c.LeftBack, c.RightBack);
    }
}

// The list is loaded with the other controls, so after a recall it shows the recalled unit and the
// other choice converts; choosing the unit already in use changes nothing. A unit other than 1 reads
// as milliseconds, as the delay uses it.
TEST(SDelayForm, ListFollowsARecall)
{
    SDelayFormRig rig("SDelay");
    ASSERT_TRUE(rig.F);
    rig.F->show();
    rig.P->DelayUnits.Store(1);
    rig.P->LeftDelay.Store(3);
    rig.P->RightDelay.Store(5);
    rig.F->UpdateControls();
    EXPECT_EQ(rig.F->UnitsComboBox->currentIndex(), 1);
    ExpectBoxes(rig, 1, 32, 3, 5);

    for (KVProperty* p : std::initializer_list<KVProperty*>{&rig.P->DelayUnits, &rig.P->LeftDelay, &rig.P->RightDelay})
        p->TestAndClearChanged();
    rig.F->UnitsComboBoxChange(1); // the unit in use: nothing is set
    EXPECT_FALSE(rig.P->DelayUnits.TestAndClearChanged());
    EXPECT_FALSE(rig.P->LeftDelay.TestAndClearChanged());
    EXPECT_EQ(rig.P->LeftDelay.Get(), 3);

    Choose(rig.F->UnitsComboBox, 0);
    EXPECT_EQ(rig.P->LeftDelay.Get(), 375);
    EXPECT_EQ(rig.P->RightDelay.Get(), 625);

    rig.P->DelayUnits.Store(4);
    rig.P->LeftDelay.Store(300);
    rig.F->UpdateControls();
    EXPECT_EQ(rig.F->UnitsComboBox->currentIndex(), 0);
    rig.F->UnitsComboBoxChange(0);
    EXPECT_EQ(rig.P->DelayUnits.Get(), 4);
    EXPECT_EQ(rig.P->LeftDelay.Get(), 300);
}

// A stored semiquaver count whose length in milliseconds is beyond an int converts to the largest
// int instead of wrapping.
TEST(SDelayForm, HugeCountConvertsWithoutOverflow)
{
    SDelayFormRig rig("SDelay");
    ASSERT_TRUE(rig.F);
    rig.P->DelayUnits.Set(1);
    rig.P->LeftDelay.Set(INT_MAX);
    rig.P->RightDelay.Set(INT_MIN);
    rig.F->UpdateControls();
    rig.F->UnitsComboBoxChange(0);
    EXPECT_EQ(rig.P->LeftDelay.Get(), INT_MAX);
    EXPECT_EQ(rig.P->RightDelay.Get(), INT_MIN);
}

// The boxes step by the automatic step of their range: 20 ms over 20 .. 2000 ms, one semiquaver
// over 1 .. 32 (a whole number at least).
TEST(SDelayForm, ControlsSetTheProperties)
{
    SDelayFormRig rig("SDelay");
    ASSERT_TRUE(rig.F);
    rig.F->show();
    for (QJNumberEdit* box : {rig.F->LeftDelayNumberEdit, rig.F->RightDelayNumberEdit})
        EXPECT_TRUE(box->AutoIncrement());
    QTest::keyClick(rig.F->LeftDelayNumberEdit->Edit(), Qt::Key_Up);
    EXPECT_EQ(rig.P->LeftDelay.Get(), 220);
    QTest::keyClick(rig.F->RightDelayNumberEdit->Edit(), Qt::Key_Down);
    QTest::keyClick(rig.F->RightDelayNumberEdit->Edit(), Qt::Key_Down);
    EXPECT_EQ(rig.P->RightDelay.Get(), 160);
    EXPECT_EQ(rig.P->LeftDelay.Get(), 220);
    Choose(rig.F->UnitsComboBox, 1);
    const int count = rig.P->LeftDelay.Get();
    QTest::keyClick(rig.F->LeftDelayNumberEdit->Edit(), Qt::Key_Up);
    EXPECT_EQ(rig.P->LeftDelay.Get(), count + 1);
    Choose(rig.F->UnitsComboBox, 0);

    Drag(rig.F->FeedbackKnob, QPoint(17, 17), QPoint(0, -25));
    EXPECT_NEAR(rig.P->Feedback.Get(), 0.55, 1e-9);
    Drag(rig.F->WetDryMixKnob, QPoint(17, 17), QPoint(0, 40));
    EXPECT_NEAR(rig.P->WetDryMix.Get(), 0.6, 1e-9);
    EXPECT_NEAR(rig.P->Feedback.Get(), 0.55, 1e-9);
}

TEST(SDelayForm, UpdateControlsLoadsEveryControl)
{
    SDelayFormRig rig("SDelay");
    ASSERT_TRUE(rig.F);
    rig.P->LeftDelay.Set(640);
    rig.P->RightDelay.Set(75);
    rig.P->Feedback.Set(0.8);
    rig.P->WetDryMix.Set(0.25);
    rig.F->UpdateControls();
    EXPECT_EQ(rig.F->UnitsComboBox->currentIndex(), 0);
    ExpectBoxes(rig, 20, 2000, 640, 75);
    EXPECT_NEAR(rig.F->FeedbackKnob->Value(), 0.8, 1e-12);
    EXPECT_NEAR(rig.F->WetDryMixKnob->Value(), 0.25, 1e-12);
}

} // namespace
