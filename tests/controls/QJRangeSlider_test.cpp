/*
 * Checks the range slider on two levels. First, the free helpers that pick a move from the grabbed
 * thumb and modifiers, clamp a step, turn pixels into a fraction and lay out thumbs, strips and
 * ticks are checked against tables. Second, a QJRangeSlider built through the Range fixture gets
 * synthetic mouse and key events, and its grabbed picture is read pixel by pixel. Range records
 * every OnChange pair, so each test can count raised events as well as read values. Most pixel
 * numbers come from travel being the size less 16 (100 → 84, 140 → 124), with the lower thumb at
 * rest seven pixels from the far end.
 */
#include "controls/QJRangeSlider.h"
#include "controltest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace rangefader;
using controltest::At;
using controltest::Key;
using controltest::Mouse;

namespace {

// Colours the shades palette gives the thumb fill, the thumb's first row or column, and its last.
const QColor Face(200, 200, 200), Light(255, 255, 255), Black(0, 0, 0);

// Fixture that owns a slider and collects, in order, every (value0, value1) pair its OnChange
// reports.
struct Range {
    QJRangeSlider s;
    std::vector<std::pair<double, double>> changes;
    Range(int w, int h, QJRangeSliderOrientation o = rsVertical)
    {
        s.setPalette(controltest::ShadesPalette());
        s.SetOrientation(o);
        s.resize(w, h);
        // The handler also checks that the control names itself as sender. The lambda captures
        // this, so a Range must stay where it was built.
        s.OnChange = [this](QObject* sender, double v0, double v1) {
            EXPECT_EQ(sender, &s);
            changes.emplace_back(v0, v1);
        };
    }
    // Converted to one known format, so pixel reads compare the same way whatever format grab
    // returns.
    QImage Picture() { return s.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

TEST(QJRangeSliderMoves, TableForEachThumbAndModifier)
{
    struct Case {
        Grab g;
        bool shift, alt;
        double d0, d1;
    };
    // Each row gives the signs of the step for the lower and upper value. With no modifier the
    // grabbed thumb moves, or both move when grabbed between them. Shift and Alt move a different
    // thumb or set, and both together spread or close the pair in opposite directions.
    const Case cases[] = {
        {GrabUpper, false, false, 0, 1}, {GrabUpper, true, false, 1, 1},
        {GrabUpper, false, true, 1, 0},  {GrabUpper, true, true, -1, 1},
        {GrabLower, false, false, 1, 0}, {GrabLower, true, false, 1, 1},
        {GrabLower, false, true, 0, 1},  {GrabLower, true, true, 1, -1},
        {GrabNone, false, false, 1, 1},  {GrabNone, true, false, 0, 1},
        {GrabNone, false, true, 1, 0},   {GrabNone, true, true, -1, 1},
    };
    for (const Case& c : cases) {
        // MoveFor only scales the sign pair by the given step, so exact equality holds.
        const Move m = MoveFor(c.g, c.shift, c.alt, 0.25);
        EXPECT_EQ(m.D0, 0.25 * c.d0) << int(c.g) << c.shift << c.alt;
        EXPECT_EQ(m.D1, 0.25 * c.d1) << int(c.g) << c.shift << c.alt;
    }
}

TEST(QJRangeSliderMoves, EndsAndCrossing)
{
    struct Case {
        const char* what;
        double t, u, d0, d1, t1, u1;
    };
    // Step clamps to [0, 1] and never lets lower pass upper. A shift of the whole range keeps its
    // width, and a spread stops both ends by the same amount. For example, 0.3 − 0.5 hits 0 after
    // 0.3, so the upper gains only 0.3 and reaches 0.9.
    const Case cases[] = {
        {"lower alone past the upper stops on it", 0.2, 0.5, 0.7, 0.0, 0.5, 0.5},
        {"upper alone below the lower stops on it", 0.2, 0.5, 0.0, -0.6, 0.2, 0.2},
        {"moving towards each other meet halfway", 0.2, 0.5, 0.4, -0.4, 0.35, 0.35},
        {"whole range against the top keeps its width", 0.3, 0.8, 0.5, 0.5, 0.5, 1.0},
        {"whole range against the bottom keeps its width", 0.3, 0.8, -0.5, -0.5, 0.0, 0.5},
        {"spread stops symmetrically at the bottom", 0.3, 0.6, -0.5, 0.5, 0.0, 0.9},
        {"spread stops symmetrically at the top", 0.5, 0.8, -0.4, 0.4, 0.3, 1.0},
        {"upper alone against the top", 0.1, 0.9, 0.0, 0.3, 0.1, 1.0},
        {"lower alone against the bottom", 0.1, 0.9, -0.3, 0.0, 0.0, 0.9},
        {"a zero step changes nothing", 0.4, 0.6, 0.0, 0.0, 0.4, 0.6},
    };
    for (const Case& c : cases) {
        double t = c.t, u = c.u;
        Step(t, u, Move{c.d0, c.d1});
        EXPECT_NEAR(t, c.t1, 1e-12) << c.what;
        EXPECT_NEAR(u, c.u1, 1e-12) << c.what;
        EXPECT_LE(t, u) << c.what;
    }
    // A full travel of pixels gives 1.0. With the third argument true the result is a tenth: −84 /
    // 84 × 0.1 = −0.1.
    EXPECT_EQ(DeltaFor(84, 84, false), 1.0);
    EXPECT_NEAR(DeltaFor(-84, 84, true), -0.1, 1e-15);
    // With zero or negative travel no fraction can be made, and the delta is 0 whatever the pixel
    // count.
    for (int travel : {0, -5})
        EXPECT_EQ(DeltaFor(30, travel, false), 0.0);
}

TEST(QJRangeSliderGeometry, GrabZonesAndWindows)
{
    // Travel 84, lower at 0.2 (16.8 px), upper at 0.5 (42 px).
    EXPECT_EQ(GrabAt(20.0, 84, 0.2, 0.5), GrabLower);
    // The lower value's exact pixel still counts as the lower thumb.
    EXPECT_EQ(GrabAt(16.8, 84, 0.2, 0.5), GrabLower);
    // Upper hits start seven pixels past the upper position: 42 + 7 = 49, through 57.
    EXPECT_EQ(GrabAt(49.0, 84, 0.2, 0.5), GrabUpper);
    EXPECT_EQ(GrabAt(57.0, 84, 0.2, 0.5), GrabUpper);
    EXPECT_EQ(GrabAt(30.0, 84, 0.2, 0.5), GrabNone);
    EXPECT_EQ(GrabAt(60.0, 84, 0.2, 0.5), GrabNone);
    // Both values at 0 put the two zones on the same pixels, and the upper thumb takes precedence
    // there.
    EXPECT_EQ(GrabAt(8.0, 84, 0.0, 0.0), GrabUpper); // where both zones overlap, the upper wins

    // Travel is the size less 16 pixels.
    EXPECT_EQ(Travel(100), 84);
    EXPECT_EQ(StripSize(20, 100, 5), QSize(10, 193));
    // At position 0 the thumb box is inset one pixel on each side and sits 7 rows high at rows
    // 92..98, the far end of a 100-high control.
    EXPECT_EQ(ThumbBox(20, 100, 0), QRect(1, 92, 18, 7));
    // Vertical, both values at 0: the upper window fills rows 2..91 from a source seven rows
    // lower, and the lower window copies the thumb rows unchanged.
    Windows v = PlaceWindows(false, 20, 100, 0, 0.0, 0.0);
    EXPECT_EQ(v.UpperDest, QRect(0, 2, 20, 90));
    EXPECT_EQ(v.UpperSrc, QRect(0, 9, 20, 90));
    EXPECT_EQ(v.LowerDest, QRect(0, 92, 20, 7));
    EXPECT_EQ(v.LowerSrc, QRect(0, 92, 20, 7));
    EXPECT_TRUE(v.EdgeKept);
    // With the upper value at 1 its window shrinks to the thumb height at row 1, taking the same
    // source rows 92..98 as the resting thumb. EdgeKept then reports false.
    v = PlaceWindows(false, 20, 100, 0, 0.5, 1.0);
    EXPECT_EQ(v.UpperDest, QRect(0, 1, 20, 7));
    EXPECT_EQ(v.UpperSrc, QRect(0, 92, 20, 7));
    EXPECT_FALSE(v.EdgeKept);
    // Horizontal mirrors this, with the lower thumb at columns 1..7 and the upper window beginning
    // right after it at column 8.
    Windows h = PlaceWindows(true, 100, 20, 0, 0.0, 1.0);
    EXPECT_EQ(h.LowerDest, QRect(1, 0, 7, 20));
    EXPECT_EQ(h.LowerSrc, QRect(92, 0, 7, 20));
    EXPECT_EQ(h.UpperDest, QRect(8, 0, 91, 20));
    EXPECT_EQ(h.UpperSrc, QRect(8, 0, 91, 20));
    // Both orientations put the first tick at size − 9 = 91, whatever the travel passed.
    EXPECT_EQ(TickRow(false, 100, 0), 91);
    EXPECT_EQ(TickRow(true, 100, 84), 91);
}

TEST(QJRangeSliderDrawing, ThumbsWhereTheWindowsPutThem)
{
    Range r(20, 100);
    r.s.SetValue1(0.5); // f = 42: upper thumb at rows 43..49
    r.s.SetValue0(0.25); // k = 21: lower thumb at rows 71..77
    QImage img = r.Picture();
    // The upper thumb's top row is 1 + 84 − 42 = 43, and the lower thumb's is 92 − 21 = 71. Each
    // has a light first row and a black last row over the face colour.
    EXPECT_EQ(At(img, 3, 43), Light);
    EXPECT_EQ(At(img, 3, 49), Black);
    EXPECT_EQ(At(img, 3, 42), Face);
    EXPECT_EQ(At(img, 3, 71), Light);
    EXPECT_EQ(At(img, 3, 77), Black);
    EXPECT_EQ(At(img, 3, 78), Face);
    EXPECT_EQ(At(img, 3, 60), Face);

    Range h(100, 20, rsHorizontal);
    h.s.SetValue1(1.0); // i = 84: columns 92..98
    img = h.Picture();
    // The lower value stays at its default 0, and the upper thumb lands at 8 + 84.
    EXPECT_EQ(At(img, 1, 3), Light); // lower thumb at columns 1..7
    EXPECT_EQ(At(img, 7, 3), Black);
    EXPECT_EQ(At(img, 8, 3), Face);
    EXPECT_EQ(At(img, 92, 3), Light);
    EXPECT_EQ(At(img, 98, 3), Black);
    EXPECT_EQ(At(img, 91, 3), Face);
}

TEST(QJRangeSliderMouse, LowerThumbDraggedPastTheUpperStopsOnIt)
{
    Range r(20, 100);
    r.s.SetValue1(0.5);
    r.s.SetValue0(0.2);
    r.Picture();
    EXPECT_TRUE(r.changes.empty());
    // Row 80 lies inside the lower thumb's zone, so the press grabs it and shows only that thumb
    // pressed.
    Mouse(&r.s, QEvent::MouseButtonPress, {10, 80}, Qt::LeftButton);
    EXPECT_EQ(r.s.Grabbed(), GrabLower);
    EXPECT_TRUE(r.s.LowerShownPressed());
    EXPECT_FALSE(r.s.UpperShownPressed());
    // Sixty pixels up is about 0.71 of travel. That would carry the lower value to 0.91, but it
    // stops on the upper one at 0.5.
    Mouse(&r.s, QEvent::MouseMove, {10, 20}, Qt::NoButton);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_NEAR(r.changes[0].first, 0.5, 1e-12);
    EXPECT_NEAR(r.changes[0].second, 0.5, 1e-12);
    Mouse(&r.s, QEvent::MouseMove, {10, 20}, Qt::NoButton); // raised also when nothing moved
    EXPECT_EQ(r.changes.size(), 2u);
    Mouse(&r.s, QEvent::MouseButtonRelease, {10, 20}, Qt::LeftButton);
    EXPECT_FALSE(r.s.LowerShownPressed());
    // After the release, moves raise nothing more.
    Mouse(&r.s, QEvent::MouseMove, {10, 90}, Qt::NoButton);
    EXPECT_EQ(r.changes.size(), 2u);
}

TEST(QJRangeSliderMouse, ModifierRulesOnTheControl)
{
    struct Case {
        const char* what;
        int pressY, moveY;
        Qt::KeyboardModifiers mods;
        double v0, v1;
    };
    // Vertical, 100 high (travel 84), lower at 0.2, upper at 0.5.
    const Case cases[] = {
        {"both towards each other meet halfway", 48, 88, Qt::ShiftModifier | Qt::AltModifier, 0.35, 0.35},
        {"whole range against the top", 30, -70, Qt::NoModifier, 0.7, 1.0},
        {"Shift beside moves the upper", 30, 9, Qt::ShiftModifier, 0.2, 0.75},
        {"Alt beside moves the lower", 30, 9, Qt::AltModifier, 0.45, 0.5},
        {"Alt on the upper moves the lower", 48, 69, Qt::AltModifier, 0.0, 0.5},
        {"Shift on the lower moves both", 80, 59, Qt::ShiftModifier, 0.45, 0.75},
    };
    // Traces with travel 84: 21 pixels is 0.25. Shift+Alt on the upper, 40 down, gives ±0.476, and
    // the pair meets at 0.35. A press at 30 grabs nothing, and 100 up shifts the range until the
    // upper value hits 1. Alt on the upper, 21 down, drops the lower from 0.2 to its floor of 0.
    for (const Case& c : cases) {
        Range r(20, 100);
        r.s.SetValue0(0.2);
        r.s.SetValue1(0.5);
        Mouse(&r.s, QEvent::MouseButtonPress, {10, c.pressY}, Qt::LeftButton, c.mods);
        Mouse(&r.s, QEvent::MouseMove, {10, c.moveY}, Qt::NoButton, c.mods);
        ASSERT_EQ(r.changes.size(), 1u) << c.what;
        EXPECT_NEAR(r.changes[0].first, c.v0, 1e-12) << c.what;
        EXPECT_NEAR(r.changes[0].second, c.v1, 1e-12) << c.what;
    }
}

TEST(QJRangeSliderMouse, EventCarriesLowThenHighThroughTheScale)
{
    Range r(140, 20, rsHorizontal);
    r.s.SetScale(rscLogarithmic);
    r.s.SetMin(20.0);
    r.s.SetMax(4000.0);
    // On the logarithmic scale the geometric mean of min and max maps to position 0.5.
    r.s.SetValue0(std::sqrt(20.0 * 4000.0));
    r.s.SetValue1(4000.0);
    EXPECT_NEAR(r.s.Position0(), 0.5, 1e-12);
    // Pull the upper thumb (at 124 + 7 .. 124 + 15) down onto the lower one.
    Mouse(&r.s, QEvent::MouseButtonPress, {135, 10}, Qt::LeftButton);
    ASSERT_EQ(r.s.Grabbed(), GrabUpper);
    // A drag of 135 pixels left is more than one travel of 124. The upper value stops on the lower
    // one, and both values are reported through the scale as √80000 ≈ 282.84.
    Mouse(&r.s, QEvent::MouseMove, {0, 10}, Qt::NoButton);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_NEAR(r.changes[0].first, 282.8427, 1e-4);
    EXPECT_NEAR(r.changes[0].second, 282.8427, 1e-4);
    // A move to the right grows the upper value.
    Mouse(&r.s, QEvent::MouseMove, {62, 10}, Qt::NoButton);
    // The step is measured from the last move, not from the press: 62 pixels is 0.5 of travel,
    // which lifts 0.5 to 1.0.
    EXPECT_NEAR(r.s.Position1(), 1.0, 1e-12);
    EXPECT_NEAR(r.changes.back().second, 4000.0, 1e-6);
}

TEST(QJRangeSliderKeys, ShiftAndAltDuringADragChangeThePressedThumbsAtOnce)
{
    Range r(20, 100);
    r.s.SetValue0(0.2);
    r.s.SetValue1(0.5);
    r.Picture();
    Mouse(&r.s, QEvent::MouseButtonPress, {10, 80}, Qt::LeftButton);
    ASSERT_EQ(r.s.Grabbed(), GrabLower);
    EXPECT_FALSE(r.s.UpperShownPressed());
    // With the lower thumb held, Shift switches to moving both at once, and both show pressed
    // straight away.
    Key(&r.s, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(r.s.UpperShownPressed());
    EXPECT_TRUE(r.s.LowerShownPressed());
    // 21 pixels up is 0.25, added to both values.
    Mouse(&r.s, QEvent::MouseMove, {10, 80 - 21}, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_NEAR(r.s.Position0(), 0.45, 1e-12);
    EXPECT_NEAR(r.s.Position1(), 0.75, 1e-12);
    Key(&r.s, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    // Alt with the lower thumb held moves only the upper value, so only the upper thumb stays
    // shown pressed.
    Key(&r.s, QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(r.s.UpperShownPressed());
    EXPECT_FALSE(r.s.LowerShownPressed());
    // From row 59 to 38 is another 21 pixels, which carries the upper value from 0.75 to 1.0 while
    // the lower value stays put.
    Mouse(&r.s, QEvent::MouseMove, {10, 80 - 42}, Qt::NoButton, Qt::AltModifier);
    EXPECT_NEAR(r.s.Position0(), 0.45, 1e-12);
    EXPECT_NEAR(r.s.Position1(), 1.0, 1e-12);
    Mouse(&r.s, QEvent::MouseButtonRelease, {10, 38}, Qt::LeftButton, Qt::AltModifier);
    // Without a drag the keys do nothing to the control.
    Key(&r.s, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    // Once released, a modifier key no longer changes which thumb is shown pressed.
    EXPECT_FALSE(r.s.UpperShownPressed());
    EXPECT_FALSE(r.s.LowerShownPressed());
}

TEST(QJRangeSliderValues, SettersRaiseNothingAndKeepThePairInOrder)
{
    struct Case {
        const char* what;
        double first, second;
        bool lowFirst;
        double p0, p1;
    };
    // From (0.1, 0.2), set the two values in either order.
    const Case cases[] = {
        {"up, low then high", 0.5, 0.6, true, 0.5, 0.6},
        {"up, high then low", 0.6, 0.5, false, 0.5, 0.6},
        {"down, low then high", 0.05, 0.08, true, 0.05, 0.08},
        {"an inverted pair reads as its range", 0.8, 0.3, true, 0.3, 0.8},
    };
    // Setters must order the pair themselves. Even the inverted 0.8, 0.3 reads back as 0.3, 0.8,
    // and no setter raises OnChange.
    for (const Case& c : cases) {
        Range r(20, 100);
        r.s.SetValue0(0.1);
        r.s.SetValue1(0.2);
        r.Picture();
        if (c.lowFirst) {
            r.s.SetValue0(c.first);
            r.s.SetValue1(c.second);
        } else {
            r.s.SetValue1(c.first);
            r.s.SetValue0(c.second);
        }
        EXPECT_NEAR(r.s.Position0(), c.p0, 1e-12) << c.what;
        EXPECT_NEAR(r.s.Position1(), c.p1, 1e-12) << c.what;
        EXPECT_TRUE(r.changes.empty()) << c.what;
        // The first drag step then starts from the ordered pair: the upper thumb does not jump.
        const int upperY = 100 - static_cast<int>(84 * c.p1) - 11;
        // The thumb's top row is 85 − 84·p1, so 89 − 84·p1, written as 100 − f − 11, lands near
        // its middle. For p1 = 0.6 that is row 39, inside rows 35..41.
        Mouse(&r.s, QEvent::MouseButtonPress, {10, upperY}, Qt::LeftButton);
        ASSERT_EQ(r.s.Grabbed(), GrabUpper) << c.what;
        // A move to the same point is a zero step, so the reported pair shows the stored values
        // unchanged.
        Mouse(&r.s, QEvent::MouseMove, {10, upperY}, Qt::NoButton);
        ASSERT_EQ(r.changes.size(), 1u);
        EXPECT_NEAR(r.changes[0].first, c.p0, 1e-12) << c.what;
        EXPECT_NEAR(r.changes[0].second, c.p1, 1e-12) << c.what;
    }
    // Bounds keep both values.
    QJRangeSlider s;
    s.SetMax(10.0);
    s.SetValue0(2.0);
    s.SetValue1(6.0);
    // Raising the minimum to a value already held keeps both values. The upper position becomes (6
    // − 2) / (10 − 2) = 0.5.
    s.SetMin(2.0);
    EXPECT_NEAR(s.GetValue0(), 2.0, 1e-12);
    EXPECT_NEAR(s.GetValue1(), 6.0, 1e-12);
    EXPECT_NEAR(s.Position1(), 0.5, 1e-12);
}

TEST(QJRangeSliderDrawing, TicksNarrowTheTrackAndOrientationRebuildsTheStrips)
{
    const QColor dark(128, 128, 128), background(40, 90, 160);
    Range r(20, 100);
    r.Picture();
    // The first grab builds the strips that the windows copy from.
    ASSERT_TRUE(r.s.HasStrips());
    // Ticks move the track's edges inward, which is what pixel (5, 50) checks.
    r.s.SetTickStyle(tsManual);
    r.s.AddTick(0.5);
    QImage img = r.Picture();
    EXPECT_EQ(At(img, 5, 50), dark); // the track's left edge moved in by the margin
    EXPECT_EQ(At(img, 14, 50), Light);
    // End ticks at rows H - 9 and H - 9 - T, the manual one at H - 9 - 42, on both sides.
    for (int row : {91, 7}) {
        // End ticks span from column 0 to 19, and the row right after each is light again.
        EXPECT_EQ(At(img, 0, row), dark) << row;
        EXPECT_EQ(At(img, 3, row), dark) << row;
        EXPECT_EQ(At(img, 0, row + 1), Light) << row;
        EXPECT_EQ(At(img, 19, row), dark) << row;
    }
    // The tick at 0.5 sits at row 91 − 42 = 49. It covers columns 1..18, leaving the outer columns
    // in the background colour.
    EXPECT_EQ(At(img, 0, 49), background); // a normal tick starts one pixel in
    EXPECT_EQ(At(img, 1, 49), dark);
    EXPECT_EQ(At(img, 3, 50), Light);
    EXPECT_EQ(At(img, 18, 49), dark);
    EXPECT_EQ(At(img, 19, 49), background);

    r.s.SetOrientation(rsHorizontal);
    // A change of orientation discards the strips. The next grab at the new size builds them
    // again.
    EXPECT_FALSE(r.s.HasStrips());
    r.s.resize(100, 20);
    img = r.Picture();
    EXPECT_TRUE(r.s.HasStrips());
    EXPECT_EQ(At(img, 50, 5), dark);
    EXPECT_EQ(At(img, 7, 0), dark); // the end tick at the left, column n + 7
    EXPECT_EQ(At(img, 49, 1), dark); // the manual tick, column 42 + 7
    EXPECT_EQ(At(img, 49, 0), background);
}

TEST(QJRangeSliderMouse, TooShortToTravelStaysPut)
{
    // Heights of 16 or less leave no travel. A drag then still raises one event, but the values
    // stay exactly as set.
    for (QSize size : {QSize(20, 16), QSize(20, 10), QSize(2, 3), QSize(0, 0)}) {
        Range r(size.width(), size.height());
        r.s.SetValue0(0.25);
        r.s.SetValue1(0.75);
        r.s.SetTickStyle(tsAuto);
        r.s.SetFrequency(0.1);
        r.Picture();
        Mouse(&r.s, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
        Mouse(&r.s, QEvent::MouseMove, {1, -50}, Qt::NoButton);
        ASSERT_EQ(r.changes.size(), 1u);
        EXPECT_EQ(r.changes[0], std::make_pair(0.25, 0.75)) << size.width() << "x" << size.height();
    }
}

TEST(QJRangeSliderPictures, LightAndDark)
{
    const QString dir = controltest::OutputDir();
    const QPalette light = controltest::LightPalette();
    const QPalette dark = controltest::DarkPalette();
    struct Shot {
        const char* name;
        QJRangeSliderOrientation o;
        TTickStyle ticks;
        double v0, v1;
        QPoint press;
        Qt::KeyboardModifiers mods;
    };
    const Shot shots[] = {
        {"vertical", rsVertical, tsNone, 0.2, 0.7, {-1, -1}, Qt::NoModifier},
        {"vertical-ticks-both-pressed", rsVertical, tsAuto, 0.3, 0.3, {15, 5}, Qt::NoModifier},
        {"horizontal", rsHorizontal, tsNone, 0.0, 1.0, {-1, -1}, Qt::NoModifier},
        {"horizontal-ticks-lower-pressed", rsHorizontal, tsManual, 0.25, 0.6, {33, 10}, Qt::NoModifier},
    };
    std::vector<QImage> all;
    for (const auto& [pname, pal] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        for (const Shot& s : shots) {
            QJRangeSlider f;
            f.setPalette(pal);
            f.setAutoFillBackground(true);
            f.SetOrientation(s.o);
            f.resize(s.o == rsVertical ? QSize(30, 120) : QSize(140, 30));
            f.SetTickStyle(s.ticks);
            f.SetFrequency(0.25);
            f.AddTick(0.5);
            f.SetValue0(s.v0);
            f.SetValue1(s.v1);
            // This grab builds the strips before any press, so the pressed look is drawn on top of
            // them.
            f.grab();
            // An x of −1 marks a shot taken without any press.
            if (s.press.x() >= 0)
                Mouse(&f, QEvent::MouseButtonPress, s.press, Qt::LeftButton, s.mods);
            const QImage img = f.grab().toImage();
            EXPECT_TRUE(img.save(dir + QStringLiteral("/rangefader-%1-%2.png").arg(s.name, pname)));
            all.push_back(img);
        }
    }
    // One sheet, four times enlarged, to look at.
    const QImage sheet = controltest::EnlargedSheet(all, 4, QSize(1400, 976)); // room for both palettes
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/rangefader-sheet.png")));
}

TEST(QJRangeSliderMouse, QTestDragOnAShownRangeFader)
{
    Range r(140, 24, rsHorizontal);
    r.s.SetValue0(0.25);
    r.s.SetValue1(0.75);
    r.s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.s));
    // Lower thumb at columns 32..38 (travel 124): grab it and drag it 31 pixels right.
    QTest::mousePress(&r.s, Qt::LeftButton, Qt::NoModifier, QPoint(35, 12));
    // On a shown window the real event path is used. Column 35 lies in the lower thumb, which
    // starts at 1 + 0.25 × 124 = 32.
    EXPECT_EQ(r.s.Grabbed(), GrabLower);
    // 31 of 124 pixels is 0.25, so the lower value goes from 0.25 to 0.5. The release then clears
    // the pressed look without raising a second event.
    QTest::mouseMove(&r.s, QPoint(66, 12));
    QTest::mouseRelease(&r.s, Qt::LeftButton, Qt::NoModifier, QPoint(66, 12));
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_NEAR(r.changes[0].first, 0.5, 1e-12);
    EXPECT_NEAR(r.changes[0].second, 0.75, 1e-12);
    EXPECT_FALSE(r.s.LowerShownPressed());
}
