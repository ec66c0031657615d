/*
 * Tests the granulator's editor: the maker's registration data, the ranges, scales and layout of
 * its controls, how UpdateControls loads them, and that user gestures set processor properties and
 * mark them changed while loads by the program do not. Editor makes a contraption from the maker
 * on a fake engine, runs an optional setUp on the processor and only then creates the form, so the
 * form's first load sees the values setUp stored. The form is released before its contraption. The
 * drag helpers send press, move and release through controltest::Mouse, moving upward because
 * these faders are vertical.
 */
#include "modules/effects/granulator.h"

#include "controls/QJNumberEdit.h"
#include "controls/QJRangeSlider.h"
#include "controls/QJZRSlider.h"
#include "controls/controltest.h"
#include "modules/makerlist.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "patch/siggraph.h"
#include "support/fakeengine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using controltest::Mouse;

namespace {

// Registers the module makers before each search, then compares every maker's name with
// "DLGranulator"; nullptr when none matches.
TContraptionMaker* GranulatorMaker()
{
    RegisterModuleMakers();
    for (TContraptionMaker* maker : TContraptionFactory::Instance()->Makers)
        if (std::string(maker->Name) == "DLGranulator")
            return maker;
    return nullptr;
}

// A granulator contraption and its editor; `setUp` runs on the processor before the form is made.
struct Editor
{
    explicit Editor(const std::function<void(SKDLGranulator&)>& setUp = {})
    {
        TContraptionMaker* maker = GranulatorMaker();
        Contraption.reset(maker->CreateContraption(&Engine, nullptr));
        P = static_cast<SKDLGranulator*>(Contraption->Processor);
        // setUp must run before CreateForm: the quantise test relies on the form's first load
        // seeing a count stored here.
        if (setUp)
            setUp(*P);
        // dynamic_cast gives a null form if the maker creates a form of another type.
        Form.reset(dynamic_cast<TDLGranulatorForm*>(maker->CreateForm(Contraption.get())));
    }
    ~Editor()
    {
        // The form was created over the contraption, so it is released first.
        Form.reset();
        Contraption.reset();
    }

    testsupport::FakeEngine Engine;
    std::unique_ptr<TSkellingContraption> Contraption;
    SKDLGranulator* P = nullptr;
    std::unique_ptr<TDLGranulatorForm> Form;
};

// Presses the lower thumb of a vertical range fader and drags it `pixels` up.
void DragLowerThumb(QJRangeSlider* s, int pixels)
{
    // The lower thumb takes presses from its position along the travel up to 8 pixels above it.
    const double a = rangefader::Travel(s->height()) * s->Position0() + 4;
    // The y axis runs downward, so the thumb's height is measured from the bottom. Example: a
    // travel of 100 pixels and Position0 of 0.25 give a = 29, a press at height - 29, 4 pixels
    // above the thumb and inside its 8-pixel band.
    const QPoint at(s->width() / 2, s->height() - static_cast<int>(a));
    Mouse(s, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // A press outside the band would grab the upper thumb or the whole range, so the drag would
    // test something else.
    ASSERT_EQ(s->Grabbed(), rangefader::GrabLower);
    // Subtracting from y moves the thumb up, which raises the low bound on a vertical fader.
    Mouse(s, QEvent::MouseMove, at - QPoint(0, pixels), Qt::NoButton);
    Mouse(s, QEvent::MouseButtonRelease, at - QPoint(0, pixels), Qt::LeftButton);
}

void Drag(QJZRSlider* s, int pixels)
{
    // Pressed at the middle and moved up by `pixels`, so a positive count raises the value.
    const QPoint at(s->width() / 2, s->height() / 2);
    Mouse(s, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(s, QEvent::MouseMove, at - QPoint(0, pixels), Qt::NoButton);
    Mouse(s, QEvent::MouseButtonRelease, at - QPoint(0, pixels), Qt::LeftButton);
}

} // namespace

TEST(GranulatorForm, MakerAndControlsAsDesigned)
{
    TContraptionMaker* maker = GranulatorMaker();
    ASSERT_NE(maker, nullptr);
    EXPECT_STREQ(maker->Category, "Effects");
    EXPECT_EQ(maker->HelpContext, 1011);
    EXPECT_FALSE(maker->SingleInstance);

    Editor e;
    TDLGranulatorForm& f = *e.Form;
    const struct {
        QWidget* Control;
        double Min, Max;
        // An int holds both the range fader's and the plain fader's scale enums, so one table
        // covers both kinds.
        int Scale; // the control's scale enum
    } faders[] = {
        {f.InputGainSlider, 0, 1.5, scLinear},    {f.AmpSlider, 0, 1, rscLinear},
        {f.PanSlider, 0, 1, rscLinear},           {f.DelaySlider, 0, 9500, rscLinear},
        {f.FeedbackSlider, 0, 0.9, scLinear},     {f.MixSlider, 0, 1, scLinear},
        {f.PitchSlider, 0.25, 4, rscOctave},      {f.IOTSlider, 2, 2000, rscLogarithmic},
        {f.QuantSlider, 0, 1, scLinear},          {f.GDurSlider, 10, 500, rscLogarithmic},
        {f.TrapFactSlider, 0, 0.9, rscLinear},    {f.SkewSlider, 0.05, 0.95, rscLinear},
    };
    // x of the previous control: each must lie right of the one before, so the table order is the
    // left-to-right order.
    int left = 0;
    for (const auto& c : faders) {
        double min, max;
        int scale;
        // qobject_cast tells the two kinds apart; each reports vertical orientation through its
        // own enum.
        if (auto* r = qobject_cast<QJRangeSlider*>(c.Control)) {
            min = r->Min(), max = r->Max(), scale = r->Scale();
            EXPECT_EQ(r->Orientation(), rsVertical);
        } else {
            auto* s = qobject_cast<QJZRSlider*>(c.Control);
            ASSERT_NE(s, nullptr);
            min = s->Min(), max = s->Max(), scale = s->Scale();
            EXPECT_EQ(s->Orientation(), soVertical);
        }
        SCOPED_TRACE(left);
        EXPECT_EQ(min, c.Min);
        EXPECT_EQ(max, c.Max);
        EXPECT_EQ(scale, c.Scale);
        // One row, in table order, each 111 pixels high below its label and above the bottom row.
        EXPECT_EQ(c.Control->height(), 111);
        // All share the input gain fader's top, so they form one row.
        EXPECT_EQ(c.Control->y(), f.InputGainSlider->y());
        EXPECT_GT(c.Control->x(), left);
        // Each starts at least 12 pixels below the form's header and ends above the grain count
        // box.
        EXPECT_GE(c.Control->y(), TContraptionForm::HeaderHeight + 12);
        EXPECT_LT(c.Control->geometry().bottom(), f.MaxGrainsNumberEdit->y());
        left = c.Control->x();
    }
    EXPECT_LE(f.SkewSlider->geometry().right(), TDLGranulatorForm::ClientWidth);
    EXPECT_LE(f.MaxGrainsNumberEdit->geometry().bottom(), TDLGranulatorForm::ClientHeight);

    EXPECT_EQ(f.PitchSlider->TickStyle(), tsManual);
    EXPECT_FALSE(f.PitchSlider->EndTicks);
    EXPECT_EQ(f.PitchSlider->Frequency(), 0.5);
    EXPECT_EQ(f.PitchSlider->Ticks(), std::vector<double>{1.0});
    EXPECT_EQ(f.SkewSlider->TickStyle(), tsManual);
    EXPECT_FALSE(f.SkewSlider->EndTicks);
    EXPECT_EQ(f.SkewSlider->Ticks(), std::vector<double>{0.5});
    EXPECT_EQ(f.DelaySlider->Frequency(), 1.0);

    EXPECT_EQ(f.FreezeCheckBox->text(), "Freeze");
    EXPECT_EQ(f.MaxGrainsNumberEdit->Min(), 1.0);
    EXPECT_EQ(f.MaxGrainsNumberEdit->Max(), 20.0);
    EXPECT_EQ(f.MaxGrainsNumberEdit->Increment(), 1.0);
    EXPECT_TRUE(f.MaxGrainsNumberEdit->IntegersOnly());
    EXPECT_FALSE(f.MaxGrainsNumberEdit->AutoIncrement());
    EXPECT_TRUE(f.MaxGrainsNumberEdit->EditTabStop());

    const char* captions[] = {"[none]", "1", "1/2", "1/2t", "1/4", "1/4t", "1/8", "1/8t", "1/16", "1/16t", "1/32", "1/32t"};
    const int clocks[] = {0, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};
    ASSERT_EQ(f.QuantComboBox->count(), 12);
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(f.QuantComboBox->itemText(row), captions[row]);
        // Each clock count maps back to the row of its caption, e.g. 24 to row 4, "1/4"; the pairs
        // here are the whole list.
        EXPECT_EQ(TDLGranulatorForm::QuantRowOf(clocks[row]), row);
    }
    // A count the list lacks has no row.
    EXPECT_EQ(TDLGranulatorForm::QuantRowOf(5), -1);
}

TEST(GranulatorForm, UpdateControlsLoadsEveryControl)
{
    Editor e;
    SKDLGranulator& p = *e.P;
    TDLGranulatorForm& f = *e.Form;
    p.InputGain.Set(1.25);
    p.Amplitude.Set(0.25f, 0.75f);
    p.Panning.Set(0.1f, 0.6f);
    p.DelayTime.Set(100.0f, 2000.0f);
    p.Feedback.Set(0.45);
    p.WetDryMix.Set(0.3);
    p.PitchScaler.Set(0.5f, 2.0f);
    p.InteronsetTime.Set(20.0f, 200.0f);
    p.QuantizeAmount.Set(0.8);
    p.QuantizeClocks.Set(12);
    p.GrainDuration.Set(40.0f, 160.0f);
    p.AttDecRatio.Set(0.2f, 0.6f);
    p.GrainSkew.Set(0.3f, 0.7f);
    p.MaxGrains.Set(9);
    // Store then TestAndClearChanged leaves Freeze true but unmarked, so the check after
    // UpdateControls shows that loading did not mark it.
    p.Freeze.Store(true);
    p.Freeze.TestAndClearChanged();
    f.UpdateControls();

    const struct {
        QJRangeSlider* Slider;
        double Low, High;
    } ranges[] = {{f.AmpSlider, 0.25, 0.75}, {f.PanSlider, 0.1, 0.6},      {f.DelaySlider, 100, 2000},
                  {f.PitchSlider, 0.5, 2},   {f.IOTSlider, 20, 200},       {f.GDurSlider, 40, 160},
                  {f.TrapFactSlider, 0.2, 0.6}, {f.SkewSlider, 0.3, 0.7}};
    for (const auto& r : ranges) {
        EXPECT_NEAR(r.Slider->GetValue0(), r.Low, r.Low * 1e-6) << r.High;
        EXPECT_NEAR(r.Slider->GetValue1(), r.High, r.High * 1e-6) << r.Low;
    }
    EXPECT_NEAR(f.InputGainSlider->GetValue(), 1.25, 1e-9);
    EXPECT_NEAR(f.FeedbackSlider->GetValue(), 0.45, 1e-9);
    EXPECT_NEAR(f.MixSlider->GetValue(), 0.3, 1e-9);
    EXPECT_NEAR(f.QuantSlider->GetValue(), 0.8, 1e-9);
    EXPECT_EQ(f.MaxGrainsNumberEdit->Value(), 9.0);
    // 12 clocks is row 6, "1/8".
    EXPECT_EQ(f.QuantComboBox->currentIndex(), 6);
    EXPECT_TRUE(f.FreezeCheckBox->isChecked());
    // Loading the box is not a click: Freeze is not marked, so a frozen line gets no extra block.
    EXPECT_FALSE(p.Freeze.Changed());
}

// Either thumb stores both bounds and marks the range, and the generator takes them at the next block.
TEST(GranulatorForm, OneThumbSetsTheWholeRange)
{
    // Each range gets room above its low end, so raising the lower thumb 12 pixels moves only the
    // low bound.
    Editor e([](SKDLGranulator& p) {
        p.Amplitude.Set(0.2f, 0.8f);
        p.Panning.Set(0.2f, 0.8f);
        p.DelayTime.Set(1000.0f, 8000.0f);
        p.PitchScaler.Set(0.5f, 2.0f);
        p.InteronsetTime.Set(10.0f, 500.0f);
        p.GrainDuration.Set(20.0f, 300.0f);
        p.AttDecRatio.Set(0.2f, 0.7f);
        p.GrainSkew.Set(0.2f, 0.8f);
    });
    SKDLGranulator& p = *e.P;
    TDLGranulatorForm& f = *e.Form;
    f.show();
    const struct {
        const char* Name;
        QJRangeSlider* Slider;
        KVRangeProperty& Property;
        const KVNoise& Generator;
        // Converts a property value to generator units: InteronsetTime is in milliseconds and its
        // generator in samples, e.g. 20 ms times 0.001 * 44100 gives 882 samples.
        double Scale; // generator units per property unit
    } cases[] = {
        {"Amp", f.AmpSlider, p.Amplitude, p.AmplitudeGenerator, 1},
        {"Pan", f.PanSlider, p.Panning, p.PanGenerator, 1},
        {"Delay", f.DelaySlider, p.DelayTime, p.DelayGenerator, 1},
        {"Trans", f.PitchSlider, p.PitchScaler, p.PitchGenerator, 1},
        {"IOT", f.IOTSlider, p.InteronsetTime, p.InteronsetGenerator, 0.001 * KVSampleRate},
        {"GDur", f.GDurSlider, p.GrainDuration, p.DurationGenerator, 1},
        {"Shape", f.TrapFactSlider, p.AttDecRatio, p.ShapeGenerator, 1},
        {"Skew", f.SkewSlider, p.GrainSkew, p.SkewGenerator, 1},
    };
    // One block first takes in the ranges stored by setUp and clears their marks, which the assert
    // on Changed below needs.
    p.Process();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const KVRangeProperty::Range before = c.Property.Get();
        ASSERT_FALSE(c.Property.Changed());
        DragLowerThumb(c.Slider, 12);
        const KVRangeProperty::Range after = c.Property.Get();
        EXPECT_TRUE(c.Property.Changed());
        EXPECT_GT(after.Low, before.Low);
        EXPECT_EQ(after.High, before.High);
        // The property stores floats, so the slider's doubles are narrowed before the exact
        // comparison.
        EXPECT_EQ(after.Low, static_cast<float>(c.Slider->GetValue0()));
        EXPECT_EQ(after.High, static_cast<float>(c.Slider->GetValue1()));

        // The next block copies the range into the generator and clears the mark: Offset is the
        // low bound and Offset plus Amplitude the high, both scaled.
        p.Process();
        EXPECT_FALSE(c.Property.Changed());
        // Tolerances are relative to the bound, since IOT values in samples are about 44 times the
        // milliseconds.
        EXPECT_NEAR(c.Generator.Offset, after.Low * c.Scale, 1e-9 * c.Scale * after.Low);
        EXPECT_NEAR(c.Generator.Offset + c.Generator.Amplitude, after.High * c.Scale, 1e-6 * c.Scale * after.High);
    }
}

TEST(GranulatorForm, FadersSetTheirProperties)
{
    // Middle values leave room for a 20-pixel upward drag to raise each property.
    Editor e([](SKDLGranulator& p) {
        p.InputGain.Set(0.5);
        p.Feedback.Set(0.3);
        p.WetDryMix.Set(0.5);
        p.QuantizeAmount.Set(0.5);
    });
    SKDLGranulator& p = *e.P;
    TDLGranulatorForm& f = *e.Form;
    f.show();
    const struct {
        const char* Name;
        QJZRSlider* Slider;
        KVDoubleProperty& Property;
    } cases[] = {{"InGain", f.InputGainSlider, p.InputGain},
                 {"Feed", f.FeedbackSlider, p.Feedback},
                 {"Mix", f.MixSlider, p.WetDryMix},
                 {"Quant", f.QuantSlider, p.QuantizeAmount}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const double before = c.Property.Get();
        c.Property.TestAndClearChanged();
        Drag(c.Slider, 20);
        EXPECT_TRUE(c.Property.Changed());
        EXPECT_GT(c.Property.Get(), before);
        EXPECT_EQ(c.Property.Get(), c.Slider->GetValue());
    }
}

// Freeze follows the user's clicks; a program that checks the box does not touch it.
TEST(GranulatorForm, FreezeFollowsClicksOnly)
{
    Editor e;
    SKDLGranulator& p = *e.P;
    TDLGranulatorForm& f = *e.Form;
    f.show();
    // Clears any mark left from construction, so the marks below come from the clicks alone.
    p.Freeze.TestAndClearChanged();
    QTest::mouseClick(f.FreezeCheckBox, Qt::LeftButton);
    EXPECT_TRUE(p.Freeze.Get());
    EXPECT_TRUE(p.Freeze.TestAndClearChanged());
    QTest::mouseClick(f.FreezeCheckBox, Qt::LeftButton);
    EXPECT_FALSE(p.Freeze.Get());
    EXPECT_TRUE(p.Freeze.TestAndClearChanged());

    // A stored value loaded by UpdateControls checks the box without marking Freeze.
    p.Freeze.Store(true);
    f.UpdateControls();
    EXPECT_TRUE(f.FreezeCheckBox->isChecked());
    EXPECT_FALSE(p.Freeze.Changed());
}

// The box takes 1 to 20 whole grains: what is typed beyond is brought to the nearest end, and "."
// does not go in.
TEST(GranulatorForm, MaxGrainsBoxTakesOneToTwentyWholeGrains)
{
    Editor e;
    SKDLGranulator& p = *e.P;
    QJNumberEdit* box = e.Form->MaxGrainsNumberEdit;
    e.Form->show();
    const struct {
        const char* Typed;
        int MaxGrains;
    } cases[] = {{"7", 7}, {"25", 20}, {"0", 1}, {"3.5", 20}, {"12", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        p.MaxGrains.TestAndClearChanged();
        // Selecting all makes the typed text replace the previous value rather than extend it.
        box->Edit()->selectAll();
        QTest::keyClicks(box->Edit(), c.Typed);
        EXPECT_EQ(p.MaxGrains.Get(), c.MaxGrains);
        EXPECT_TRUE(p.MaxGrains.Changed());
    }
    // Up steps by the increment of 1, from 12 to 13, and stores it.
    QTest::keyClick(box->Edit(), Qt::Key_Up);
    EXPECT_EQ(p.MaxGrains.Get(), 13);
}

// "1/4t" stores 16; a stored count the list does not have leaves the row as it was (none on a new form).
TEST(GranulatorForm, QuantiseListStoresTicksAndKeepsItsRowForOthers)
{
    {
        // 5 has no row, so the list shows none, both after construction and after being shown.
        Editor e([](SKDLGranulator& p) { p.QuantizeClocks.Set(5); });
        EXPECT_EQ(e.Form->QuantComboBox->currentIndex(), -1);
        e.Form->show();
        EXPECT_EQ(e.Form->QuantComboBox->currentIndex(), -1);
    }
    Editor e;
    SKDLGranulator& p = *e.P;
    QComboBox* list = e.Form->QuantComboBox;
    // Row 4 is "1/4", the row of the default count 24.
    EXPECT_EQ(list->currentIndex(), 4); // the default 24
    e.Form->show();
    list->setFocus();
    p.QuantizeClocks.TestAndClearChanged();
    // Down moves from row 4 to row 5, "1/4t", which stores 16 and marks the property.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), "1/4t");
    EXPECT_EQ(p.QuantizeClocks.Get(), 16);
    EXPECT_TRUE(p.QuantizeClocks.Changed());

    // A count without a row leaves the list on the row it showed, here 5.
    p.QuantizeClocks.Set(5);
    e.Form->UpdateControls();
    EXPECT_EQ(list->currentIndex(), 5);

    // Shown again, the form picks the row of the stored count.
    e.Form->hide();
    // Showing the form again reloads the list, so 48 picks row 2, "1/2".
    p.QuantizeClocks.Set(48);
    e.Form->show();
    EXPECT_EQ(list->currentText(), "1/2");
}
