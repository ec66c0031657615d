/*
 * Exercises the knob's free mapping functions in knob:: first, then a QJZRKnob widget driven by
 * synthetic Qt mouse events. The mapping tests pin down several things: how a value becomes a 0..1
 * sweep position and back, how vertical drag pixels step that position, and where the sweep, body
 * and pointer land in pixel boxes. The sweep runs from lower left through the top to lower right.
 * The widget tests record every OnChange through a fixture and check when it is raised: on
 * programmatic sets only when the pointer moves, and on every drag move. They also check it is
 * never raised while a form loads, for non-left drags, or after a drag ended by hiding.
 */
#include "controls/QJZRKnob.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using std::numbers::pi;

// The linear cases behave as (value - min) / (max - min) clamped to 0..1, so 5 in 0..1 gives 1,
// and NaN, which fails every comparison, gives 0. Logarithmic 200 in 20..2000 is log(10) /
// log(100) = 0.5. A logarithmic range whose Min is 0 or negative falls back to linear. An empty
// range (Min = Max) or an infinite Min gives 0.
TEST(QJZRKnobMapping, PositionFromValueClampsAndFallsBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double value, min, max; QJZRKnobScale scale; double position; };
    const Case cases[] = {
        {0.25, 0.0, 1.0, ksLinear, 0.25},
        {5.0, 0.0, 1.0, ksLinear, 1.0},        // above Max
        {-5.0, 0.0, 1.0, ksLinear, 0.0},       // below Min
        {nan, 0.0, 1.0, ksLinear, 0.0},        // not comparable
        {inf, 0.0, 1.0, ksLinear, 1.0},
        {200.0, 20.0, 2000.0, ksLogarithmic, 0.5},
        {20.0, 20.0, 2000.0, ksLogarithmic, 0.0},
        {2000.0, 20.0, 2000.0, ksLogarithmic, 1.0},
        {5.0, 0.0, 10.0, ksLogarithmic, 0.5},  // Min 0: linear
        {0.0, -10.0, 10.0, ksLogarithmic, 0.5},
        {3.0, 3.0, 3.0, ksLinear, 0.0},        // Min = Max
        {3.0, 3.0, 3.0, ksLogarithmic, 0.0},
        {0.0, -inf, 1.0, ksLinear, 0.0},
    };
    for (const Case& c : cases) {
        const double p = knob::PositionFor(c.value, c.min, c.max, c.scale);
        EXPECT_NEAR(p, c.position, 1e-12) << c.value << " in " << c.min << ".." << c.max;
        // Whatever the input, the result must stay inside 0..1, the range the sweep angle is built
        // on.
        EXPECT_TRUE(p >= 0.0 && p <= 1.0);
    }
    // Both ways: a position's value sets that position again.
    for (QJZRKnobScale scale : {ksLinear, ksLogarithmic})
        for (double p : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
            const double v = knob::ValueAt(p, 20.0, 2000.0, scale);
            EXPECT_NEAR(knob::PositionFor(v, 20.0, 2000.0, scale), p, 1e-12) << p << " scale " << scale;
        }
    // On the log scale, 0.5 of 20..2000 is the geometric middle sqrt(20 * 2000) = 200. A Min of 0
    // again falls back to linear, so 0.5 of 0..10 is 5.
    EXPECT_NEAR(knob::ValueAt(0.5, 20.0, 2000.0, ksLogarithmic), 200.0, 1e-9);
    EXPECT_DOUBLE_EQ(knob::ValueAt(0.25, -1.0, 3.0, ksLinear), 0.0);
    EXPECT_DOUBLE_EQ(knob::ValueAt(0.5, 0.0, 10.0, ksLogarithmic), 5.0);
}

// Moving up from y 110 to 10 is 100 pixels and turns a knob at 0 fully to 1, so a plain drag steps
// 0.01 per pixel and a fine drag 0.001. Moving down lowers the position, and the result clamps at
// both ends: 0.95 + 0.10 stops at 1.
TEST(QJZRKnobMapping, DragStepsPerPixelAndStopsAtTheEnds)
{
    struct Case { double from; int lastY, y; bool fine; double to; };
    const Case cases[] = {
        {0.0, 110, 10, false, 1.0},  {0.0, 110, 10, true, 0.1},   {0.5, 10, 20, false, 0.4},
        {0.5, 10, 10, false, 0.5},   {0.95, 20, 10, false, 1.0},  {0.02, 10, 20, false, 0.0},
        {0.5, 10, 9, true, 0.501},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(knob::DragPosition(c.from, c.lastY, c.y, c.fine), c.to, 1e-12)
            << c.from << " " << c.lastY << "->" << c.y << " fine " << c.fine;
}

// PointOn places an angle on the circle inscribed in the box, here with centre (50, 50) and radius
// 50.
TEST(QJZRKnobGeometry, SweepBoxesAndPointer)
{
    const QRect box(0, 0, 100, 100);
    const QPointF low = knob::PointOn(box, knob::Angle(0.0));
    const QPointF top = knob::PointOn(box, knob::Angle(0.5));
    const QPointF high = knob::PointOn(box, knob::Angle(1.0));
    EXPECT_NEAR(low.x(), 50 - 50 * std::sqrt(0.5), 1e-9); // lower left, 45 degrees below the horizontal
    EXPECT_NEAR(low.y(), 50 + 50 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(top.x(), 50, 1e-9);
    EXPECT_NEAR(top.y(), 0, 1e-9);
    EXPECT_NEAR(high.x(), 50 + 50 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(high.y(), low.y(), 1e-9);

    // BodyBox centres a square of the smaller side: 60x30 leaves (60 - 30) / 2 = 15 on the left,
    // and 30x41 leaves 11 / 2 = 5, rounded down, on top. The pointer box is inset 2 pixels without
    // ticks and 9 with automatic ticks.
    EXPECT_EQ(knob::BodyBox(60, 30), QRect(15, 0, 30, 30));
    EXPECT_EQ(knob::BodyBox(30, 41), QRect(0, 5, 30, 30));
    EXPECT_EQ(knob::PointerBoxFor(40, 40, tsNone), QRect(2, 2, 36, 36));
    EXPECT_EQ(knob::PointerBoxFor(40, 40, tsAuto), QRect(9, 9, 22, 22));

    // At the top of a 30-pixel box the pointer runs from a sixth of the size down to a third.
    const auto q = knob::PointerPolygon(QRect(0, 0, 30, 30), pi);
    // The pointer is two pixels wide (x 14..16) and runs from 30 / 6 = 5 down to 30 / 3 = 10.
    EXPECT_EQ(q[0], QPoint(16, 5));
    EXPECT_EQ(q[1], QPoint(14, 5));
    EXPECT_EQ(q[2], QPoint(14, 10));
    EXPECT_EQ(q[3], QPoint(16, 10));
    // Light from the upper left: at the top the outer end is shaded and the inner end lit.
    EXPECT_EQ(knob::PointerEdgesLit(pi), (std::array<bool, 4>{false, true, false, true}));
    EXPECT_EQ(knob::PointerEdgesLit(0.25 * pi), (std::array<bool, 4>{true, false, true, false}));
}

// Gives each widget test a 40x40 knob whose OnChange checks the sender and appends every raised
// value, so tests can count events as well as read them.
class KnobFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        k.resize(40, 40);
        k.OnChange = [this](QObject* s, double v) {
            EXPECT_EQ(s, &k);
            values.push_back(v);
        };
    }
    // Sends a move with no button held at x 20, so only the change in y matters to a drag in
    // progress.
    void Move(int y, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseEvent(QTest::MouseMove, &k, Qt::NoButton, mods, QPoint(20, y));
    }

    QJZRKnob k;
    std::vector<double> values;
};

TEST_F(KnobFixture, ProgramSetRaisesOnlyWhenThePointerMoves)
{
    k.SetValue(5.0); // above Max: lower right, the value as passed
    EXPECT_EQ(k.Position(), 1.0);
    EXPECT_EQ(values, std::vector<double>{5.0});
    k.SetValue(7.0); // still at the end: no movement, no event
    EXPECT_EQ(values.size(), 1u);
    k.SetValue(-1.0);
    EXPECT_EQ(k.Position(), 0.0);
    EXPECT_EQ(values.back(), -1.0);
    k.SetValue(0.0); // same position
    EXPECT_EQ(values.size(), 2u);

    // The range moves under a value that still fits: the value stays, the pointer moves.
    k.SetValue(0.5);
    values.clear();
    // SetMax moves the pointer from 0.5 to 0.5 / 2 = 0.25, so it raises once with the unchanged
    // value.
    k.SetMax(2.0);
    EXPECT_DOUBLE_EQ(k.Value(), 0.5);
    EXPECT_DOUBLE_EQ(k.Position(), 0.25);
    EXPECT_EQ(values, std::vector<double>{0.5});

    // Changing the scale keeps the pointer and changes the value.
    k.SetMin(20.0);
    k.SetMax(2000.0);
    // (1010 - 20) / 1980 = 0.5. Switching to logarithmic keeps position 0.5, which reads back as
    // 200, and raises nothing because the pointer stayed put.
    k.SetValue(1010.0); // halfway on the linear sweep
    values.clear();
    k.SetScale(ksLogarithmic);
    EXPECT_DOUBLE_EQ(k.Position(), 0.5);
    EXPECT_NEAR(k.Value(), 200.0, 1e-9);
    EXPECT_TRUE(values.empty());
}

// A LoadingScope on the parent form silences OnChange for as long as it lives, while the value is
// still stored. After the scope closes, the next set raises again.
TEST_F(KnobFixture, NothingIsRaisedWhileTheFormLoads)
{
    QWidget form;
    auto* inner = new QJZRKnob(&form);
    int raised = 0;
    inner->OnChange = [&](QObject*, double) { ++raised; };
    {
        controlkit::LoadingScope loading(&form);
        inner->SetMax(10.0);
        inner->SetValue(7.0);
        EXPECT_DOUBLE_EQ(inner->Value(), 7.0);
    }
    EXPECT_EQ(raised, 0);
    inner->SetValue(3.0); // loading is over: the form's refresh echoes again
    EXPECT_EQ(raised, 1);
}

TEST_F(KnobFixture, LeftDragTurnsRelativeToThePressAndRaisesOnEveryMove)
{
    // The press at y 30 is the reference point, and each one-pixel move raises. Index 49 is the
    // 50th pixel, position 0.5 on the default range, where value equals position.
    QTest::mousePress(&k, Qt::LeftButton, {}, QPoint(20, 30));
    for (int y = 29; y >= -80; --y) // 110 pixels up: past the end after 100
        Move(y);
    EXPECT_EQ(k.Position(), 1.0);
    ASSERT_EQ(values.size(), 110u);
    EXPECT_NEAR(values[49], 0.5, 1e-9);
    for (size_t i = 100; i < values.size(); ++i)
        EXPECT_EQ(values[i], 1.0); // held at the end, still raised
    QTest::mouseRelease(&k, Qt::LeftButton, {}, QPoint(20, -80));
    values.clear();
    Move(-100); // released: moves do nothing
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(k.Position(), 1.0);
}

TEST_F(KnobFixture, ControlDragMovesATenthAsFar)
{
    QTest::mousePress(&k, Qt::LeftButton, {}, QPoint(20, 30));
    // Holding Control over a 100-pixel step gives 100 * 0.001 = 0.1. The following unmodified move
    // to the same y still raises once, though nothing moved.
    Move(-70, Qt::ControlModifier); // 100 pixels in one step
    EXPECT_NEAR(k.Position(), 0.1, 1e-12);
    Move(-70); // no movement, still one event
    EXPECT_EQ(values.size(), 2u);
    // The step is measured from the last move, not from the press: 10 pixels without Control add
    // 0.1.
    Move(-80);
    EXPECT_NEAR(k.Position(), 0.2, 1e-12);
    Move(-70); // downward turns it back
    EXPECT_NEAR(k.Position(), 0.1, 1e-12);
    QTest::mouseRelease(&k, Qt::LeftButton, {}, QPoint(20, -70));
}

TEST_F(KnobFixture, OtherButtonsDoNotDragButStillReportThePress)
{
    int downs = 0;
    // OnMouseDown still fires for the right button with the press point, and LastY is updated, but
    // no drag starts, so the later move raises nothing.
    k.OnMouseDown = [&](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        ++downs;
        EXPECT_EQ(b, Qt::RightButton);
        EXPECT_EQ(QPoint(x, y), QPoint(20, 30));
    };
    QTest::mousePress(&k, Qt::RightButton, {}, QPoint(20, 30));
    Move(0);
    QTest::mouseRelease(&k, Qt::RightButton, {}, QPoint(20, 0));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(k.LastY(), 30);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(k.Position(), 0.0);
}

TEST_F(KnobFixture, ADragCutShortByHidingEndsThere)
{
    // The window must be exposed so the press and moves reach a shown widget. Hiding in mid-drag
    // has to end the drag, because the release then goes to another window.
    k.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&k));
    QTest::mousePress(&k, Qt::LeftButton, {}, QPoint(20, 30));
    Move(20);
    ASSERT_EQ(values.size(), 1u);
    k.hide();
    QWidget elsewhere;
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(5, 5)); // the knob never sees it
    k.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&k));
    values.clear();
    const double at = k.Position();
    // A right-button press and move afterwards would raise values if the left drag were still
    // active.
    QTest::mousePress(&k, Qt::RightButton, {}, QPoint(20, 30));
    Move(0);
    QTest::mouseRelease(&k, Qt::RightButton, {}, QPoint(20, 0));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(k.Position(), at);
}

TEST_F(KnobFixture, LogarithmicDragReportsThroughTheScale)
{
    // From position 0 at value 20, 50 pixels up gives position 0.5, which the log scale reports as
    // 200 in both the event and Value.
    k.SetMin(20.0);
    k.SetMax(2000.0);
    k.SetScale(ksLogarithmic);
    k.SetValue(20.0);
    values.clear();
    QTest::mousePress(&k, Qt::LeftButton, {}, QPoint(20, 30));
    Move(-20);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values[0], 200.0, 1e-9);
    EXPECT_NEAR(k.Value(), 200.0, 1e-9);
    QTest::mouseRelease(&k, Qt::LeftButton, {}, QPoint(20, -20));
}

TEST_F(KnobFixture, WideKnobIsACircleOfTheHeightAndBadTickSettingsStillPaint)
{
    k.resize(60, 30);
    k.SetTickStyle(tsAuto);
    for (double f : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-300}) {
        k.SetFrequency(f);
        (void)k.grab(); // must return: no endless tick loop
    }
    // The pointer box follows the centred 30-pixel body. With automatic ticks it is x 15 + 9, size
    // 30 - 18 = 12; without ticks the inset is 2, giving x 17, y 2, size 26.
    EXPECT_EQ(k.PointerBox(), QRect(15 + 9, 9, 12, 12));
    k.SetMin(1.0);
    k.SetMax(1.0); // no range: the ticks are skipped
    (void)k.grab();
    k.SetTickStyle(tsNone);
    (void)k.grab();
    EXPECT_EQ(k.PointerBox(), QRect(17, 2, 26, 26));
}

TEST_F(KnobFixture, ManualTicksGoToTheFront)
{
    // AddTick inserts at the front, so the list reads newest first.
    k.AddTick(0.25);
    k.AddTick(0.75);
    EXPECT_EQ(k.Ticks(), (std::vector<double>{0.75, 0.25}));
    k.ClearTicks();
    EXPECT_TRUE(k.Ticks().empty());
}
