/*
 * Tests the fader control QJZRSlider: its value and position mapping on linear, octave and
 * logarithmic scales, and the pixel geometry and tick placement helpers in zrfader and zrslider.
 * It also checks its painting pixel by pixel against a fixed palette, and its mouse handling.
 * Painting goes through strips: a paint builds them, an orientation change drops them, and the
 * thumb window pairs a source rectangle in a strip with a destination in the control for the
 * current offset. Drag tests send mouse events through a local wrapper or QTest and record every
 * OnChange, checking that only drags raise it and that each drag move raises, even when clamped.
 */
#include "controls/QJZRSlider.h"
#include "controltest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using controltest::At;

namespace {

// The pixel colours the drawing tests expect. They only hold with the palette Fader installs.
const QColor Face(200, 200, 200), Light(255, 255, 255), Dark(128, 128, 128), Black(0, 0, 0);

// These tests send a release that still holds the button it lets go of.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    controltest::Mouse(w, type, pos, button, mods, true);
}

// Wraps a slider with the test palette, an orientation and a size, plus an OnChange that checks
// the sender and records every value. Picture converts the grab to RGB32 so pixels compare as
// plain colours.
struct Fader {
    QJZRSlider s;
    std::vector<double> changes;
    Fader(int w, int h, QJZRSliderOrientation o = soVertical)
    {
        s.setPalette(controltest::ShadesPalette());
        s.SetOrientation(o);
        s.resize(w, h);
        s.OnChange = [this](QObject* sender, double v) {
            EXPECT_EQ(sender, &s);
            changes.push_back(v);
        };
    }
    QImage Picture() { return s.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

TEST(QJZRSliderScale, ValueAndPositionThroughEachScale)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QJZRSliderScale scale;
        double min, max, value, position;
    };
    const Case cases[] = {
        {scLinear, 0.0, 1.0, 0.25, 0.25},      {scLinear, -3.0, 3.0, 0.0, 0.5},
        {scLinear, 1.0, 20.0, 20.0, 1.0},      {scLinear, 0.0, 1.0, 7.0, 1.0},
        {scLinear, 0.0, 1.0, -0.5, 0.0},       {scLinear, 0.0, 1.0, nan, 0.0},
        {scOctave, 0.25, 4.0, 1.0, 0.5},       {scLogarithmic, 0.25, 4.0, 1.0, 0.5},
        {scLogarithmic, 20.0, 4000.0, 200.0, std::log10(10.0) / std::log10(200.0)},
        {scOctave, 0.25, 4.0, 2.0, 0.75},      {scLogarithmic, 20.0, 4000.0, 10.0, 0.0},
    };
    for (const Case& c : cases) {
        QJZRSlider s;
        s.SetScale(c.scale);
        s.SetMin(c.min);
        s.SetMax(c.max);
        s.SetValue(c.value);
        EXPECT_NEAR(s.Position(), c.position, 1e-12) << c.scale << " " << c.value;
        if (c.value >= c.min && c.value <= c.max) {
            EXPECT_NEAR(s.GetValue(), c.value, 1e-9 * std::abs(c.value) + 1e-12) << c.scale << " " << c.value;
        }
    }
    // Logarithmic middle of 20..4000.
    QJZRSlider s;
    s.SetScale(scLogarithmic);
    s.SetMin(20.0);
    s.SetMax(4000.0);
    // The geometric middle sqrt(20 * 4000) sits at position 0.5 on a log scale.
    s.SetValue(std::sqrt(20.0 * 4000.0));
    EXPECT_NEAR(s.Position(), 0.5, 1e-12);
}

TEST(QJZRSliderScale, BoundsKeepTheValue)
{
    QJZRSlider s;
    s.SetMax(10.0);
    s.SetValue(4.0);
    // Raising Min keeps the stored 4, so the position becomes (4 - 2) / (10 - 2) = 0.25 rather
    // than the value moving.
    s.SetMin(2.0);
    EXPECT_NEAR(s.GetValue(), 4.0, 1e-12);
    EXPECT_NEAR(s.Position(), 0.25, 1e-12);
    s.SetMax(3.0); // the value no longer fits: the thumb goes to the top
    EXPECT_DOUBLE_EQ(s.Position(), 1.0);
}

TEST(QJZRSliderGeometry, OffsetsStripAndTravel)
{
    // For a length of 100 the thumb travels 89 pixels, and offsets run from 1 at position 0 to 90
    // at 1. Position 0.5 gives 1 + 44.5, truncated to 45. The strip is 191 rows long, and a tick
    // margin of 5 narrows it by 5 on each side. The thumb box covers rows 90..98, inset one column
    // on each side.
    EXPECT_EQ(zrfader::Travel(100), 89);
    EXPECT_EQ(zrfader::StripSize(20, 100, 0), QSize(20, 191));
    EXPECT_EQ(zrfader::StripSize(20, 100, 5), QSize(10, 191));
    EXPECT_EQ(zrfader::ThumbBox(20, 100, 0), QRect(1, 90, 18, 9));
    EXPECT_EQ(zrfader::WindowOffset(0.0, 100), 1);
    EXPECT_EQ(zrfader::WindowOffset(1.0, 100), 90);
    EXPECT_EQ(zrfader::WindowOffset(0.5, 100), 45);
    // The tick row is 93 at offset 0 and moves up with the offset, so offset 89 gives 93 - 89 = 4.
    // With the first flag set, offset 0 is row 5 instead.
    EXPECT_EQ(zrfader::TickRow(false, 100, 0), 93);
    EXPECT_EQ(zrfader::TickRow(false, 100, 89), 4);
    EXPECT_EQ(zrfader::TickRow(true, 100, 0), 5);
    // The window shows strip row y - 1 + offset at control row y, keeping row 1 unless at the top.
    const zrfader::Window bottom = zrfader::ThumbWindow(20, 100, 0, 1, 0.0);
    EXPECT_EQ(bottom.Dest, QRect(0, 2, 20, 97));
    EXPECT_EQ(bottom.Src, QRect(0, 2, 20, 97));
    const zrfader::Window top = zrfader::ThumbWindow(20, 100, 0, 90, 1.0);
    EXPECT_EQ(top.Dest, QRect(0, 1, 20, 98));
    EXPECT_EQ(top.Src, QRect(0, 90, 20, 98));
}

// 89 pixels is the full travel of a 100-long fader, so a plain drag covers 1/89 per pixel and
// Control a tenth of that, with overshoot clamped at 0 and 1. Lengths of 11, 5 and 0 give a travel
// of 0 or less, and the position comes back unchanged.
TEST(QJZRSliderGeometry, DragSteps)
{
    struct Case {
        double from;
        int pixels, length;
        bool fine;
        double to;
    };
    const Case cases[] = {
        {0.0, 89, 100, false, 1.0}, {0.0, 200, 100, false, 1.0}, {0.5, -200, 100, false, 0.0},
        {0.0, 89, 100, true, 0.1},  {0.3, 0, 100, false, 0.3},
        // too short to travel: nothing moves (the travel would be 0 or negative)
        {0.3, 50, 11, false, 0.3},  {0.3, -50, 5, false, 0.3},  {0.3, 5, 0, true, 0.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(zrfader::DragPosition(c.from, c.pixels, c.length, c.fine), c.to, 1e-12)
            << c.from << " " << c.pixels << " " << c.length;
}

TEST(QJZRSliderTicks, AutomaticTicksFollowTheScaleOncePerPixel)
{
    // Linear 0..10 every 1 on a travel of 89: nine ticks at trunc(89 * k / 10), after the end ticks.
    auto marks = zrslider::TickMarks(89, tsAuto, true, 0.0, 10.0, 1.0, {}, false, false);
    ASSERT_EQ(marks.size(), 11u);
    EXPECT_TRUE(marks[0].End);
    EXPECT_EQ(marks[1].Offset, 89);
    EXPECT_EQ(marks[2].Offset, 8);
    EXPECT_EQ(marks[10].Offset, 80);
    // Logarithmic 1..1000 every 100: 100 sits a third of the way, then crowding towards the top.
    marks = zrslider::TickMarks(90, tsAuto, false, 1.0, 1000.0, 100.0, {}, true, false);
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks[0].Offset, static_cast<int>(90 * std::log10(101.0) / 3.0));
    for (size_t k = 1; k < marks.size(); ++k)
        EXPECT_GT(marks[k].Offset, marks[k - 1].Offset); // never the same pixel twice
    // Ticks closer than a pixel are drawn once.
    marks = zrslider::TickMarks(10, tsAuto, false, 0.0, 1.0, 0.01, {}, false, false);
    EXPECT_EQ(marks.size(), 10u);
    // A step that is not positive lists nothing and does not hang.
    for (double f : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(zrslider::TickMarks(89, tsAuto, false, 0.0, 1.0, f, {}, false, false).empty());
    // Manual ticks in list order, every one.
    marks = zrslider::TickMarks(100, tsManual, false, 0.0, 1.0, 1.0, {0.5, 0.5, 2.0}, false, false);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].Offset, 50);
    EXPECT_EQ(marks[1].Offset, 50);
    EXPECT_EQ(marks[2].Offset, 100);
    // With no tick style, nothing is listed, even with end marks requested and a manual list
    // present.
    EXPECT_TRUE(zrslider::TickMarks(100, tsNone, true, 0.0, 1.0, 0.1, {0.5}, false, false).empty());
}

TEST(QJZRSliderTicks, AddTickInsertsAtTheFront)
{
    QJZRSlider s;
    s.AddTick(1.0);
    s.AddTick(2.0);
    EXPECT_EQ(s.Ticks(), (std::vector<double>{2.0, 1.0}));
    s.ClearTicks();
    EXPECT_TRUE(s.Ticks().empty());
}

TEST(QJZRSliderDrawing, ThumbAtEachEndVerticalAndHorizontal)
{
    {
        Fader f(20, 100);
        QImage img = f.Picture();
        // Position 0: the thumb fills rows 90..98, lit top row, dark bottom row.
        EXPECT_EQ(At(img, 3, 90), Light);
        EXPECT_EQ(At(img, 3, 98), Black);
        EXPECT_EQ(At(img, 3, 89), Face);
        EXPECT_EQ(At(img, 3, 99), Light); // the frame's bottom row
        EXPECT_EQ(At(img, 0, 50), Dark);  // track edges
        EXPECT_EQ(At(img, 1, 50), Black);
        EXPECT_EQ(At(img, 19, 50), Light);
        EXPECT_EQ(At(img, 3, 1), Black); // the dark top row stays
        // Value 1 moves the thumb to rows 1..9, so row 1 becomes the thumb's lit row instead of
        // the dark track row.
        f.s.SetValue(1.0);
        img = f.Picture();
        EXPECT_EQ(At(img, 3, 1), Light);
        EXPECT_EQ(At(img, 3, 9), Black);
        EXPECT_EQ(At(img, 3, 10), Face);
        EXPECT_EQ(At(img, 3, 95), Face);
        // A resize rebuilds the strips for the new length at the next paint.
        f.s.resize(20, 60);
        f.s.SetValue(0.0);
        img = f.Picture();
        EXPECT_EQ(At(img, 3, 50), Light);
        EXPECT_EQ(At(img, 3, 58), Black);
        EXPECT_EQ(At(img, 3, 49), Face);
    }
    {
        // Horizontal grows to the right. Position 0 puts the thumb at columns 1..9 and position 1
        // at 90..98, and the track edges run along rows 0, 1 and 19.
        Fader f(100, 20, soHorizontal);
        QImage img = f.Picture();
        EXPECT_EQ(At(img, 1, 3), Light);
        EXPECT_EQ(At(img, 9, 3), Black);
        EXPECT_EQ(At(img, 10, 3), Face);
        EXPECT_EQ(At(img, 50, 0), Dark);
        EXPECT_EQ(At(img, 50, 1), Black);
        EXPECT_EQ(At(img, 50, 19), Light);
        f.s.SetValue(1.0);
        EXPECT_EQ(f.s.OffsetX(), 1);
        EXPECT_EQ(f.s.OffsetY(), 0);
        img = f.Picture();
        EXPECT_EQ(At(img, 90, 3), Light);
        EXPECT_EQ(At(img, 98, 3), Black);
        EXPECT_EQ(At(img, 89, 3), Face);
    }
}

TEST(QJZRSliderDrawing, TicksNarrowTheTrackAndOrientationRebuildsTheStrips)
{
    Fader f(20, 100);
    // Painting once builds the strips first, so the checks below show that changed tick settings
    // still draw correctly.
    f.Picture();
    ASSERT_TRUE(f.s.HasStrips());
    f.s.SetTickStyle(tsAuto);
    f.s.SetFrequency(0.5);
    QImage img = f.Picture();
    EXPECT_EQ(At(img, 5, 50), Dark); // the track's left edge moved in by the margin
    EXPECT_EQ(At(img, 14, 50), Light);
    // End ticks at the ends and one at the middle, on both sides, lined up with the thumb's middle.
    EXPECT_EQ(At(img, 0, 93), Dark);
    EXPECT_EQ(At(img, 3, 93), Dark);
    EXPECT_EQ(At(img, 0, 94), Light);
    EXPECT_EQ(At(img, 19, 93), Dark);
    EXPECT_EQ(At(img, 1, 93 - 44), Dark);
    EXPECT_EQ(At(img, 0, 93 - 44), QColor(40, 90, 160)); // a normal tick starts one pixel in
    // The thumb's middle row at position 0 is row 94: the tick pair spans rows 93 and 94.
    EXPECT_EQ(At(img, 8, 90), Light);

    // Changing orientation drops the strips at once, and the next paint after the resize rebuilds
    // them for the horizontal length.
    f.s.SetOrientation(soHorizontal);
    EXPECT_FALSE(f.s.HasStrips());
    f.s.resize(100, 20);
    img = f.Picture();
    EXPECT_TRUE(f.s.HasStrips());
    EXPECT_EQ(At(img, 50, 5), Dark);
    EXPECT_EQ(At(img, 5, 0), Dark); // the end tick at the left, column n + 5
}

TEST(QJZRSliderMouse, DragRaisesOnEveryMoveAndSetValueNever)
{
    // Setting the value, before and after a paint, raises nothing; only drags raise.
    Fader f(20, 100);
    f.s.SetMin(0.0);
    f.s.SetMax(10.0);
    f.s.SetValue(0.0);
    f.Picture();
    f.s.SetValue(5.0);
    f.s.SetValue(0.0);
    EXPECT_TRUE(f.changes.empty());

    Mouse(&f.s, QEvent::MouseButtonPress, {10, 50}, Qt::LeftButton);
    EXPECT_TRUE(f.s.ShowsPressed());
    // Each one-pixel move up raises. On 0..10 with a travel of 89, the first move gives 10/89 and
    // the 89th reaches 10.
    for (int k = 1; k <= 89; ++k)
        Mouse(&f.s, QEvent::MouseMove, {10, 50 - k}, Qt::NoButton);
    ASSERT_EQ(f.changes.size(), 89u);
    EXPECT_NEAR(f.changes.front(), 10.0 / 89, 1e-12);
    EXPECT_NEAR(f.changes.back(), 10.0, 1e-9);
    Mouse(&f.s, QEvent::MouseMove, {10, -100}, Qt::NoButton);
    EXPECT_EQ(f.changes.back(), 10.0); // held at the end, still reported
    EXPECT_EQ(f.changes.size(), 90u);
    Mouse(&f.s, QEvent::MouseButtonRelease, {10, -100}, Qt::LeftButton);
    EXPECT_FALSE(f.s.ShowsPressed());
    Mouse(&f.s, QEvent::MouseMove, {10, 80}, Qt::NoButton);
    EXPECT_EQ(f.changes.size(), 90u); // hover moves do not drag

    // Control moves a tenth as far; a right-button drag moves nothing.
    f.changes.clear();
    // Control with 89 pixels down moves a tenth of the range, so 10 falls to 9, reported once.
    Mouse(&f.s, QEvent::MouseButtonPress, {10, 50}, Qt::LeftButton);
    Mouse(&f.s, QEvent::MouseMove, {10, 50 + 89}, Qt::NoButton, Qt::ControlModifier);
    Mouse(&f.s, QEvent::MouseButtonRelease, {10, 50 + 89}, Qt::LeftButton);
    ASSERT_EQ(f.changes.size(), 1u);
    EXPECT_NEAR(f.changes[0], 9.0, 1e-9);
    Mouse(&f.s, QEvent::MouseButtonPress, {10, 50}, Qt::RightButton);
    Mouse(&f.s, QEvent::MouseMove, {10, 10}, Qt::NoButton);
    Mouse(&f.s, QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton);
    EXPECT_EQ(f.changes.size(), 1u);
    EXPECT_NEAR(f.s.GetValue(), 9.0, 1e-9);
}

TEST(QJZRSliderMouse, HorizontalGrowsToTheRightAndMouseEventsArePublished)
{
    // 44 pixels to the right from x 30 give 44/89 on the default range. Each published handler
    // fires once for the press, the move and the release, and one click follows.
    Fader f(100, 20, soHorizontal);
    int downs = 0, ups = 0, moves = 0, clicks = 0;
    f.s.OnMouseDown = [&](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        EXPECT_EQ(b, Qt::LeftButton);
        EXPECT_EQ(QPoint(x, y), QPoint(30, 10));
        ++downs;
    };
    f.s.OnMouseMove = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++moves; };
    f.s.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
    f.s.OnClick = [&](QObject*) { ++clicks; };
    Mouse(&f.s, QEvent::MouseButtonPress, {30, 10}, Qt::LeftButton);
    Mouse(&f.s, QEvent::MouseMove, {30 + 89 / 2, 3}, Qt::NoButton);
    Mouse(&f.s, QEvent::MouseButtonRelease, {74, 3}, Qt::LeftButton);
    ASSERT_EQ(f.changes.size(), 1u);
    EXPECT_NEAR(f.changes[0], 44.0 / 89, 1e-12);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(clicks, 1);
}

TEST(QJZRSliderMouse, TooShortToTravelStaysPut)
{
    // Each size gives a travel of 0 or less, so the drag still raises one change, but it carries
    // the unchanged 0.5.
    for (QSize size : {QSize(20, 11), QSize(20, 4), QSize(0, 0), QSize(3, 2)}) {
        Fader f(size.width(), size.height());
        f.s.SetValue(0.5);
        f.Picture(); // paints without a strip when there is no room for one
        Mouse(&f.s, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
        Mouse(&f.s, QEvent::MouseMove, {1, -40}, Qt::NoButton);
        Mouse(&f.s, QEvent::MouseButtonRelease, {1, -40}, Qt::LeftButton);
        ASSERT_EQ(f.changes.size(), 1u);
        EXPECT_EQ(f.changes[0], 0.5) << size.width() << "x" << size.height();
    }
}

TEST(QJZRSliderPictures, LightAndDark)
{
    // Saves each shot as a PNG in the output directory for both palettes, so they can be
    // inspected, and checks only that the saves succeed.
    const QString dir = controltest::OutputDir();
    const QPalette light = controltest::LightPalette();
    const QPalette dark = controltest::DarkPalette();
    struct Shot {
        const char* name;
        QJZRSliderOrientation o;
        TTickStyle ticks;
        double value;
        bool pressed;
    };
    const Shot shots[] = {
        {"vertical", soVertical, tsNone, 0.3, false},
        {"vertical-ticks-pressed", soVertical, tsAuto, 0.7, true},
        {"horizontal", soHorizontal, tsNone, 0.0, false},
        {"horizontal-ticks", soHorizontal, tsAuto, 1.0, false},
    };
    std::vector<QImage> all;
    for (const auto& [pname, pal] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        for (const Shot& s : shots) {
            QJZRSlider f;
            f.setPalette(pal);
            f.setAutoFillBackground(true);
            f.SetOrientation(s.o);
            f.resize(s.o == soVertical ? QSize(30, 120) : QSize(140, 30));
            f.SetTickStyle(s.ticks);
            f.SetFrequency(0.25);
            // Paints once before SetValue, so the value is drawn over strips that already exist.
            f.grab();
            f.SetValue(s.value);
            if (s.pressed)
                Mouse(&f, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
            const QImage img = f.grab().toImage();
            EXPECT_TRUE(img.save(dir + QStringLiteral("/fader-%1-%2.png").arg(s.name, pname)));
            all.push_back(img);
        }
    }
    // One sheet, four times enlarged, to look at.
    const QImage sheet = controltest::EnlargedSheet(all, 4, QSize(1400, 976)); // room for both palettes
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/fader-sheet.png")));
}

// Real QTest events on a shown 24x100 fader, whose travel is also 89. Each 10-pixel step up adds
// 10/89, and moves after the release change nothing.
TEST(QJZRSliderMouse, QTestDragOnAShownFader)
{
    Fader f(24, 100);
    f.s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.s));
    QTest::mousePress(&f.s, Qt::LeftButton, Qt::NoModifier, QPoint(12, 60));
    QTest::mouseMove(&f.s, QPoint(12, 50));
    QTest::mouseMove(&f.s, QPoint(12, 40));
    QTest::mouseRelease(&f.s, Qt::LeftButton, Qt::NoModifier, QPoint(12, 40));
    ASSERT_EQ(f.changes.size(), 2u);
    EXPECT_NEAR(f.changes[0], 10.0 / 89, 1e-12);
    EXPECT_NEAR(f.changes[1], 20.0 / 89, 1e-12);
    QTest::mouseMove(&f.s, QPoint(12, 10)); // hovering after the release moves nothing
    EXPECT_EQ(f.changes.size(), 2u);
    EXPECT_NEAR(f.s.GetValue(), 20.0 / 89, 1e-12);
}
