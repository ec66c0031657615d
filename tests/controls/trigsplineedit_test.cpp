/*
 * Tests the closed trig-spline path editor, first its pure helpers in namespace trigspline, then
 * the widget driven by synthetic mouse events. The helpers checked are the turn sign of three
 * pixels, segment crossing, the mapping between path coordinates and pixels, the four basis
 * weights and the pixels of one segment. Widget tests cover text through CommaText, choosing the
 * start point, deleting, inserting and dragging points, dragging the whole path within the field,
 * painting, and saved pictures in light and dark palettes. Most use the default three-point path
 * in a 153 × 153 field, where the mapping has scale 75 and centre 76.
 */
#include "controls/trigsplineedit.h"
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
#include <string>

using trigspline::LinesCross;
using trigspline::PathPoint;
using trigspline::Turn;
using controltest::Mouse;

namespace {

// A press and release at one place, as a click.
void Click(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, mods);
    Mouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, mods);
}

// Owns an editor of the given size and counts OnChange calls, checking each comes from that
// editor; tests compare the count to tell which actions notify.
struct Editor {
    QJTrigSplineEdit e;
    int changes = 0;
    explicit Editor(int w = 153, int h = 153)
    {
        e.resize(w, h);
        e.OnChange = [this](QObject* sender) {
            EXPECT_EQ(sender, &e);
            ++changes;
        };
    }
    // Pixel of control point i through the editor's current mapping, so clicks land on its marker
    // whatever the size.
    QPoint PixelOf(int i) const
    {
        const PathPoint& p = e.ControlPoints()[i];
        return e.Map().ToPixel(p.X, p.Y);
    }
};

// A closed ring of n points on a circle of radius r, as text.
std::string Ring(int n, double r)
{
    std::string s;
    for (int k = 0; k < n; ++k) {
        if (k)
            s += ", ";
        // 6.283185307179586 is 2π, so points are evenly spaced by angle; std::to_string writes six
        // decimals, which SetCommaText reads back.
        const double a = 6.283185307179586 * k / n;
        s += std::to_string(r * std::cos(a)) + "," + std::to_string(r * std::sin(a));
    }
    return s;
}

} // namespace

// Turn gives the side of line a→b on which c lies, 1 or −1; on the line it is −1 behind a, 1
// beyond b and 0 from a to b inclusive. A zero-length piece with a distinct c gives 1.
TEST(QJTrigSplineEditGeometry, TurnOnPixels)
{
    struct Case {
        QPoint a, b, c;
        int turn;
    };
    const Case cases[] = {
        {{0, 0}, {10, 0}, {5, 5}, 1},   {{0, 0}, {10, 0}, {5, -5}, -1},
        {{0, 0}, {10, 0}, {-5, 0}, -1}, // on the line, behind a
        {{0, 0}, {10, 0}, {20, 0}, 1},  // on the line, beyond b
        {{0, 0}, {10, 0}, {5, 0}, 0},   // between
        {{0, 0}, {10, 0}, {10, 0}, 0},  {{0, 0}, {10, 0}, {0, 0}, 0},
        {{0, 0}, {0, 10}, {0, -1}, -1}, {{3, 3}, {3, 3}, {4, 4}, 1}, // a piece of no length
    };
    for (const Case& c : cases)
        EXPECT_EQ(Turn(c.a, c.b, c.c), c.turn) << c.c.x() << "," << c.c.y();
}

// Touching, sharing an end point and collinear overlap all count as crossing; each case also runs
// with the two pieces swapped, so the result must not depend on argument order.
TEST(QJTrigSplineEditGeometry, LinesCrossTouchAndMiss)
{
    struct Case {
        const char* what;
        QPoint p1, p2, q1, q2;
        bool cross;
    };
    const Case cases[] = {
        {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {"touching at an end", {0, 0}, {10, 0}, {5, 0}, {5, 10}, true},
        {"sharing an end point", {0, 0}, {5, 0}, {5, 0}, {9, 3}, true},
        {"collinear overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, true},
        {"collinear meeting end to end", {0, 0}, {5, 0}, {5, 0}, {9, 0}, true},
        {"collinear apart", {0, 0}, {4, 0}, {6, 0}, {9, 0}, false},
        {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, false},
        {"short of each other", {0, 0}, {4, 4}, {10, 0}, {6, 3}, false},
        {"one would cross the other's extension", {0, 0}, {10, 0}, {5, 1}, {5, 8}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinesCross(c.p1, c.p2, c.q1, c.q2), c.cross) << c.what;
        EXPECT_EQ(LinesCross(c.q1, c.q2, c.p1, c.p2), c.cross) << c.what << " (swapped)";
    }
}

// The table fits scale = (size − 3) / 2 and centre = size / 2 in integer division: 153 gives 75
// and 76, 100 gives 48.5 and 50, 60 gives 28.5 and 30, and 3 gives scale 0, not usable.
TEST(QJTrigSplineEditGeometry, MappingBetweenPathAndPixels)
{
    const trigspline::Mapping m = trigspline::MappingFor(153, 153);
    EXPECT_EQ(m.ScaleX, 75.0f);
    EXPECT_EQ(m.CenterX, 76);
    // y grows upward in path coordinates: 0.5 maps to row 76 − 37.5 = 38.5, written as 38, and x =
    // 0.5 to 113.5, written as 113, so half pixels are dropped.
    EXPECT_EQ(m.ToPixel(0.0f, 0.5f), QPoint(76, 38));
    EXPECT_EQ(m.ToPixel(-0.5f, -0.2f), QPoint(38, 91));
    EXPECT_EQ(m.ToPixel(0.5f, -0.2f), QPoint(113, 91));
    EXPECT_EQ(m.ToPixel(1.0f, 1.0f), QPoint(151, 1));
    EXPECT_EQ(m.ToPixel(-1.0f, -1.0f), QPoint(1, 151));
    // Back from pixel (113, 38): x = (113 − 76) / 75 and y = (76 − 38) / 75.
    const PathPoint back = m.ToModel(113, 38);
    EXPECT_FLOAT_EQ(back.X, 37.0f / 75.0f);
    EXPECT_FLOAT_EQ(back.Y, 38.0f / 75.0f);
    const trigspline::Mapping r = trigspline::MappingFor(100, 60);
    EXPECT_EQ(r.ScaleX, 48.5f);
    EXPECT_EQ(r.ScaleY, 28.5f);
    EXPECT_EQ(r.CenterX, 50);
    EXPECT_EQ(r.CenterY, 30);
    EXPECT_FALSE(trigspline::MappingFor(3, 50).Usable());
    // A number from a document far outside the field stays a pixel far outside, without overflow.
    EXPECT_EQ(m.ToPixel(1e30f, -1e30f), QPoint(1000000, 1000000));
}

TEST(QJTrigSplineEditGeometry, BasisAndSegmentsThroughTheirPoints)
{
    QJTrigSplineEdit e;
    // The weights use u = j / 256 of a quarter turn: at j = 0, s = 0 and c = 1 put all weight on
    // index 2, and towards j = 256 it moves to index 1, with the four summing to 1 throughout.
    for (int j : {0, 1, 64, 128, 200, 255}) {
        const float u = static_cast<float>(j) / 256.0f;
        const float s = static_cast<float>(std::sin(static_cast<double>(1.5707963f * u)));
        const float c = static_cast<float>(std::cos(static_cast<double>(1.5707963f * u)));
        EXPECT_FLOAT_EQ(e.Basis(0, j), 0.5f * c * (c - 1.0f)) << j;
        EXPECT_FLOAT_EQ(e.Basis(1, j), 0.5f * s * (s + 1.0f)) << j;
        EXPECT_FLOAT_EQ(e.Basis(2, j), 0.5f * c * (c + 1.0f)) << j;
        EXPECT_FLOAT_EQ(e.Basis(3, j), 0.5f * s * (s - 1.0f)) << j;
        EXPECT_NEAR(e.Basis(0, j) + e.Basis(1, j) + e.Basis(2, j) + e.Basis(3, j), 1.0f, 1e-6) << j;
    }
    KVTrigSplinePath basis(1);
    const trigspline::Mapping m = trigspline::MappingFor(153, 153);
    const PathPoint a{-0.5f, -0.2f}, b{0.5f, -0.2f}, c{0.0f, 0.5f}, d{-0.5f, -0.2f};
    // So SegmentPixel runs from its third point, c, at j = 0 to its second, b, at j = 255, which
    // lands within two pixels of b.
    EXPECT_EQ(trigspline::SegmentPixel(basis, m, a, b, c, d, 0), m.ToPixel(c.X, c.Y));
    const QPoint end = trigspline::SegmentPixel(basis, m, a, b, c, d, 255);
    const QPoint bp = m.ToPixel(b.X, b.Y);
    EXPECT_LE(std::abs(end.x() - bp.x()) + std::abs(end.y() - bp.y()), 2);
    // Near on the curve and a few pixels off it; not at the origin inside the triangle.
    const QPoint mid = trigspline::SegmentPixel(basis, m, a, b, c, d, 128);
    // SegmentNear accepts pixels a few off the curve; the origin (76, 76), inside the triangle,
    // and a pixel 12 to the side are not near.
    for (QPoint off : {QPoint(0, 0), QPoint(3, 0), QPoint(-3, 2), QPoint(0, -3)})
        EXPECT_TRUE(trigspline::SegmentNear(basis, m, a, b, c, d, mid.x() + off.x(), mid.y() + off.y()));
    EXPECT_FALSE(trigspline::SegmentNear(basis, m, a, b, c, d, 76, 76));
    EXPECT_FALSE(trigspline::SegmentNear(basis, m, a, b, c, d, mid.x() + 12, mid.y()));
}

TEST(QJTrigSplineEditText, WritesFromTheStartPointAndParsesBothSeparators)
{
    Editor ed;
    // Points are written x,y with ", " between them, starting at the start point.
    EXPECT_EQ(ed.e.CommaText(), QStringLiteral("0,0.5, -0.5,-0.2, 0.5,-0.2"));
    EXPECT_EQ(ed.e.SegmentCount(), 3);

    struct Good {
        const char* text;
        const char* written;
    };
    // Spaces around numbers and a trailing separator are accepted; numbers come back with six
    // significant digits, −0 as 0 and +0.25 as 0.25.
    const Good good[] = {
        {"0,0.5,-0.5,-0.2,0.5,-0.2", "0,0.5, -0.5,-0.2, 0.5,-0.2"},
        {"  0 , 0.5 ,  -0.5,-0.2, 0.5,-0.2, ", "0,0.5, -0.5,-0.2, 0.5,-0.2"},
        {"0.123456789,1e-05, -0,+0.25, 0.98,-0.98", "0.123457,1e-05, 0,0.25, 0.98,-0.98"},
    };
    for (const Good& g : good) {
        ASSERT_TRUE(ed.e.SetCommaText(QString::fromLatin1(g.text))) << g.text;
        EXPECT_EQ(ed.e.CommaText(), QString::fromLatin1(g.written)) << g.text;
        EXPECT_EQ(ed.e.StartIndex(), 0);
    }
    // Rejected: fewer than three points, an odd count of numbers, non-numbers, NaN, infinities, a
    // value too big for float, an empty field, semicolons and trailing characters. Each rejection
    // returns false and keeps the four-point path set just before.
    const char* bad[] = {
        "", "   ", "0,0.5", "0,0.5, 1,1", "0,0.5, -0.5,-0.2, 0.5", "0,a, 1,1, 2,2",
        "nan,0, 1,1, 2,2", "inf,0, 1,1, 2,2", "1e39,0, 1,1, 2,2", "0,,1,1,2,2", "0;0.5; 1;1; 2;2",
        "0,0.5, 1,1, 2,2x",
    };
    ed.e.SetCommaText(QStringLiteral("0,0.5, -0.5,-0.2, 0,-0.6, 0.5,-0.2"));
    const QString kept = ed.e.CommaText();
    for (const char* t : bad) {
        EXPECT_FALSE(ed.e.SetCommaText(QString::fromLatin1(t))) << t;
        EXPECT_EQ(ed.e.CommaText(), kept) << t;
    }
    EXPECT_EQ(ed.changes, 0); // setting the text raises nothing

    // The path that sounds takes at most 100 points; so does the editor.
    ASSERT_TRUE(ed.e.SetCommaText(QString::fromStdString(Ring(150, 0.5))));
    EXPECT_EQ(ed.e.SegmentCount(), 100);
}

TEST(QJTrigSplineEditMouse, ShiftPicksTheStartAndEveryReleaseNotifies)
{
    Editor ed;
    // Painted once before the clicks; the shift-click makes point 1 the start, so the text now
    // begins there and wraps round to point 0.
    ed.e.grab();
    Click(&ed.e, ed.PixelOf(1), Qt::ShiftModifier);
    EXPECT_EQ(ed.e.StartIndex(), 1);
    EXPECT_EQ(ed.e.CommaText(), QStringLiteral("-0.5,-0.2, 0.5,-0.2, 0,0.5"));
    EXPECT_EQ(ed.e.EditMode(), emMove);
    EXPECT_EQ(ed.changes, 1);
    // Control on a point of a three-point path changes nothing, and still notifies.
    Click(&ed.e, ed.PixelOf(0), Qt::ControlModifier);
    // Three is the fewest points the editor keeps, the same minimum the text parser enforces.
    EXPECT_EQ(ed.e.SegmentCount(), 3);
    EXPECT_EQ(ed.e.CommaText(), QStringLiteral("-0.5,-0.2, 0.5,-0.2, 0,0.5"));
    EXPECT_EQ(ed.changes, 2);
    // So does any other button's release.
    Mouse(&ed.e, QEvent::MouseButtonPress, {2, 2}, Qt::RightButton);
    Mouse(&ed.e, QEvent::MouseButtonRelease, {2, 2}, Qt::RightButton);
    EXPECT_EQ(ed.changes, 3);
}

TEST(QJTrigSplineEditMouse, DeletingKeepsTheStartPoint)
{
    struct Case {
        const char* what;
        int start, remove;
        const char* text;
    };
    // The four points are 0: (0, 0.5), 1: (−0.5, −0.2), 2: (0, −0.6), 3: (0.5, −0.2). A removal at
    // or before the start lowers the start index by one unless it is 0: removing the start at 1
    // makes index 0, point 0, the start; removing the start at 0 leaves index 0, now the old point
    // 1.
    const Case cases[] = {
        {"the start point itself: the one before becomes the start", 1, 1, "0,0.5, 0,-0.6, 0.5,-0.2"},
        {"a point before the start", 2, 0, "0,-0.6, 0.5,-0.2, -0.5,-0.2"},
        {"a point after the start", 1, 3, "-0.5,-0.2, 0,-0.6, 0,0.5"},
        {"the first point as the start", 0, 0, "-0.5,-0.2, 0,-0.6, 0.5,-0.2"},
    };
    for (const Case& c : cases) {
        Editor ed;
        ASSERT_TRUE(ed.e.SetCommaText(QStringLiteral("0,0.5, -0.5,-0.2, 0,-0.6, 0.5,-0.2")));
        Click(&ed.e, ed.PixelOf(c.start), Qt::ShiftModifier);
        ASSERT_EQ(ed.e.StartIndex(), c.start);
        Click(&ed.e, ed.PixelOf(c.remove), Qt::ControlModifier);
        EXPECT_EQ(ed.e.SegmentCount(), 3) << c.what;
        EXPECT_EQ(ed.e.CommaText(), QString::fromLatin1(c.text)) << c.what;
        // After a delete no point is held and the editor is back in move mode.
        EXPECT_EQ(ed.e.Grabbed(), -1);
        EXPECT_EQ(ed.e.EditMode(), emMove);
    }
}

TEST(QJTrigSplineEditMouse, PressOnTheClosingSegmentAppendsAndDrags)
{
    Editor ed;
    const auto& L = ed.e.ControlPoints();
    KVTrigSplinePath basis(1);
    // The segment drawn second joins the last point and the first.
    const QPoint on = trigspline::SegmentPixel(basis, ed.e.Map(), L[1], L[2], L[0], L[1], 128);
    // A press on the curve adds a point at the pressed pixel after the last point, index 3, grabs
    // it and enters edit mode; L is a reference, so it sees the new point.
    Mouse(&ed.e, QEvent::MouseButtonPress, on, Qt::LeftButton);
    ASSERT_EQ(ed.e.SegmentCount(), 4);
    EXPECT_EQ(ed.e.Grabbed(), 3);
    EXPECT_EQ(ed.e.EditMode(), emEdit);
    EXPECT_EQ(ed.e.StartIndex(), 0);
    EXPECT_EQ(L[3], ed.e.Map().ToModel(on.x(), on.y()));
    Mouse(&ed.e, QEvent::MouseMove, on + QPoint(15, -30), Qt::NoButton);
    // Dragging 15 pixels right and 30 up moves the point by 15/75 and 30/75 in path units, y up;
    // no notification comes until the release.
    EXPECT_FLOAT_EQ(L[3].X, ed.e.Map().ToModel(on.x(), on.y()).X + 15.0f / 75.0f);
    EXPECT_FLOAT_EQ(L[3].Y, ed.e.Map().ToModel(on.x(), on.y()).Y + 30.0f / 75.0f);
    EXPECT_EQ(ed.changes, 0);
    Mouse(&ed.e, QEvent::MouseButtonRelease, on + QPoint(15, -30), Qt::LeftButton);
    EXPECT_EQ(ed.changes, 1);

    // An insertion before the start point moves the start index with its point.
    Editor st;
    // With point 2 as start, the segment between points 0 and 1 gets the new point at index 1,
    // before the start, so the start index moves from 2 to 3 and the text still begins at (0.5,
    // −0.2), followed by point 0.
    Click(&st.e, st.PixelOf(2), Qt::ShiftModifier);
    const auto& S = st.e.ControlPoints();
    const QPoint left = trigspline::SegmentPixel(basis, st.e.Map(), S[2], S[0], S[1], S[2], 128);
    Click(&st.e, left); // the third segment joins points 0 and 1: inserted at index 1
    ASSERT_EQ(st.e.SegmentCount(), 4);
    EXPECT_EQ(st.e.StartIndex(), 3);
    EXPECT_TRUE(st.e.CommaText().startsWith(QStringLiteral("0.5,-0.2, 0,0.5, ")));
}

TEST(QJTrigSplineEditMouse, PointsStopShortOfTheEdges)
{
    Editor ed;
    Mouse(&ed.e, QEvent::MouseButtonPress, ed.PixelOf(0), Qt::LeftButton);
    ASSERT_EQ(ed.e.Grabbed(), 0);
    // Each coordinate stops at ±0.98 however far the drag goes.
    Mouse(&ed.e, QEvent::MouseMove, ed.PixelOf(0) + QPoint(1000, -1000), Qt::NoButton);
    EXPECT_EQ(ed.e.ControlPoints()[0], (PathPoint{0.98f, 0.98f}));
    Mouse(&ed.e, QEvent::MouseMove, QPoint(-3000, 4000), Qt::NoButton);
    EXPECT_EQ(ed.e.ControlPoints()[0], (PathPoint{-0.98f, -0.98f}));
    Mouse(&ed.e, QEvent::MouseButtonRelease, QPoint(-3000, 4000), Qt::LeftButton);
    EXPECT_TRUE(ed.e.CommaText().startsWith(QStringLiteral("-0.98,-0.98, ")));
    // Without the left button held nothing is dragged.
    Mouse(&ed.e, QEvent::MouseMove, QPoint(76, 76), Qt::NoButton);
    EXPECT_EQ(ed.e.ControlPoints()[0], (PathPoint{-0.98f, -0.98f}));
}

TEST(QJTrigSplineEditMouse, EmptyPlaceMovesTheWholePathUntilItsBoxTouchesAnEdge)
{
    Editor ed;
    // The origin is inside the triangle but on neither curve nor marker, so the press moves the
    // whole path without inserting.
    Mouse(&ed.e, QEvent::MouseButtonPress, {76, 76}, Qt::LeftButton);
    EXPECT_EQ(ed.e.Grabbed(), -1);
    EXPECT_EQ(ed.e.SegmentCount(), 3);
    EXPECT_EQ(ed.e.EditMode(), emMove);
    // The bounds are the marker pixels, x 38 .. 113 and y 38 .. 91, with five pixels added on each
    // side.
    EXPECT_EQ(ed.e.Bounds(), (trigspline::Box{33, 33, 118, 96}));
    Mouse(&ed.e, QEvent::MouseMove, {1076, 76}, Qt::NoButton);
    // A move 1000 right stops when the right edge reaches the width, 153, a shift of 35; upward,
    // the top stops at 0 after 33.
    EXPECT_EQ(ed.e.Bounds(), (trigspline::Box{68, 33, 153, 96}));
    Mouse(&ed.e, QEvent::MouseMove, {1076, -924}, Qt::NoButton);
    EXPECT_EQ(ed.e.Bounds(), (trigspline::Box{68, 0, 153, 63}));
    Mouse(&ed.e, QEvent::MouseButtonRelease, {1076, -924}, Qt::LeftButton);
    const auto& L = ed.e.ControlPoints();
    // The release stores the shift in path units: +35/75 in x and +33/75 in y for every point.
    EXPECT_FLOAT_EQ(L[0].X, 35.0f / 75.0f);
    EXPECT_FLOAT_EQ(L[0].Y, 0.5f + 33.0f / 75.0f);
    EXPECT_FLOAT_EQ(L[1].X, -0.5f + 35.0f / 75.0f);
    EXPECT_FLOAT_EQ(L[2].Y, -0.2f + 33.0f / 75.0f);
    EXPECT_EQ(ed.changes, 1);
    // Back the other way to the bottom left corner.
    Mouse(&ed.e, QEvent::MouseButtonPress, {105, 45}, Qt::LeftButton); // inside the moved triangle
    ASSERT_EQ(ed.e.EditMode(), emMove);
    Mouse(&ed.e, QEvent::MouseMove, {-895, 1045}, Qt::NoButton);
    const trigspline::Box b = ed.e.Bounds();
    EXPECT_EQ(b.Left, 0);
    EXPECT_EQ(b.Bottom, 153);
    // The box keeps its 85-pixel width while pinned to the left and bottom edges.
    EXPECT_EQ(b.Right - b.Left, 85);
}

TEST(QJTrigSplineEditMouse, InsertionStopsAtTheLimit)
{
    // Scale (600 − 3) / 2 = 298.5 puts radius 0.8 at about 239 pixels, so 100 points lie about 15
    // pixels apart along the ring.
    Editor ed(600, 600); // the points 15 pixels apart, so a press between two hits neither
    ASSERT_TRUE(ed.e.SetCommaText(QString::fromStdString(Ring(100, 0.8))));
    ASSERT_EQ(ed.e.SegmentCount(), 100);
    const auto& L = ed.e.ControlPoints();
    KVTrigSplinePath basis(1);
    // Halfway between points 10 and 11 on the ring, on the segment that joins them.
    const QPoint on = trigspline::SegmentPixel(basis, ed.e.Map(), L[9], L[10], L[11], L[12], 128);
    // At 100 points a press on a segment inserts nothing and leaves the editor in move mode.
    Click(&ed.e, on);
    EXPECT_EQ(ed.e.SegmentCount(), 100);
    EXPECT_EQ(ed.e.EditMode(), emMove);
    // At 99 points one insertion is allowed; L, a reference, now reads the new ring's points.
    ed.e.SetCommaText(QString::fromStdString(Ring(99, 0.8)));
    Click(&ed.e, trigspline::SegmentPixel(basis, ed.e.Map(), L[9], L[10], L[11], L[12], 128));
    EXPECT_EQ(ed.e.SegmentCount(), 100);
}

TEST(QJTrigSplineEditMouse, TooSmallToMapDoesNotMove)
{
    // Sizes whose mapping scale is 0 or less leave the path unchanged through a whole press, move
    // and release.
    for (QSize size : {QSize(3, 3), QSize(2, 40), QSize(0, 0)}) {
        Editor ed(size.width(), size.height());
        ed.e.grab();
        const QString before = ed.e.CommaText();
        Mouse(&ed.e, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
        Mouse(&ed.e, QEvent::MouseMove, {30, -30}, Qt::NoButton);
        Mouse(&ed.e, QEvent::MouseButtonRelease, {30, -30}, Qt::LeftButton);
        EXPECT_EQ(ed.e.CommaText(), before) << size.width() << "x" << size.height();
    }
}

TEST(QJTrigSplineEditMouse, APathFarOutsideTheFieldIsDrawnMovedAndWrittenBack)
{
    // A document may hold any finite float: the curve's pixels, the bounds and a whole-path drag must
    // stay in integer range, so pixels are held a million pixels out at most.
    Editor ed;
    ASSERT_TRUE(ed.e.SetCommaText(QStringLiteral("3e38,3e38, -3e38,0.5, 0.5,-3e38, 1e-30,-1e-30")));
    ed.e.grab();
    // Pixels are clamped to a million, so the right bound is 1000000 plus the five-pixel margin.
    EXPECT_EQ(ed.e.Bounds().Right, 1000000 + 5);
    // Shift keeps the press from inserting a point on the curve, and no point is near.
    Mouse(&ed.e, QEvent::MouseButtonPress, {20, 130}, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(ed.e.EditMode(), emMove);
    EXPECT_EQ(ed.e.Grabbed(), -1);
    // Moving 14 right and 16 up shifts every point, the tiny fourth one included.
    Mouse(&ed.e, QEvent::MouseMove, {34, 114}, Qt::NoButton);
    EXPECT_NE(ed.e.ControlPoints()[3], (PathPoint{1e-30f, -1e-30f})); // the whole path moved
    Mouse(&ed.e, QEvent::MouseMove, {-5000, 5000}, Qt::NoButton);
    Mouse(&ed.e, QEvent::MouseButtonRelease, {-5000, 5000}, Qt::LeftButton);
    ed.e.grab();
    EXPECT_EQ(ed.changes, 1);
    // However far it was dragged, no coordinate becomes infinite or NaN.
    for (const PathPoint& p : ed.e.ControlPoints())
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    // What it writes it reads back.
    const QString text = ed.e.CommaText();
    Editor again;
    ASSERT_TRUE(again.e.SetCommaText(text)) << text.toStdString();
    EXPECT_EQ(again.e.CommaText(), text);
}

TEST(QJTrigSplineEditDrawing, FieldCurveMarkersAndOrigin)
{
    Editor ed;
    ed.e.SetCommaText(QStringLiteral("0,0.5, -0.5,-0.2, 0.5,-0.2"));
    // Point 2 becomes the start, so its marker is drawn differently from the others.
    Click(&ed.e, ed.PixelOf(2), Qt::ShiftModifier);
    const QImage img = ed.e.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto at = [&](int x, int y) { return QColor(img.pixel(x, y)); };
    const QColor teal(0, 0x80, 0x80), lime(0, 0xff, 0), red(0xff, 0, 0), blue(0, 0, 0xff);
    // Border pixels are teal and the inside black; lime outlines each marker two pixels from point
    // 0's centre (76, 38), while the start marker at (113, 91) is filled red. Blue reaches four
    // pixels from the origin (76, 76) but not five.
    EXPECT_EQ(at(0, 0), teal);
    EXPECT_EQ(at(152, 70), teal);
    EXPECT_EQ(at(10, 10), QColor(Qt::black));
    EXPECT_EQ(at(76 - 2, 38 - 2), lime); // a marker's outline
    EXPECT_EQ(at(76 + 2, 38), lime);
    EXPECT_EQ(at(113, 91), red); // the start point, filled
    EXPECT_EQ(at(113 - 2, 91 + 2), red);
    EXPECT_EQ(at(76 - 4, 76), blue);
    EXPECT_EQ(at(76, 76 + 4), blue);
    EXPECT_EQ(at(76 + 5, 76), QColor(Qt::black));
    // The curve passes through the middle of the closing segment: antialiased, the pixel it crosses
    // there is teal over black, in part.
    KVTrigSplinePath basis(1);
    const auto& L = ed.e.ControlPoints();
    // Middle of the closing segment, as in the insertion test.
    const QPoint mid = trigspline::SegmentPixel(basis, ed.e.Map(), L[1], L[2], L[0], L[1], 128);
    const QColor crossed = at(mid.x(), mid.y());
    EXPECT_EQ(crossed.red(), 0);
    EXPECT_EQ(crossed.green(), crossed.blue());
    // Teal blended over black keeps red at 0 and green equal to blue, between 0x20 and 0x80.
    EXPECT_GE(crossed.green(), 0x20) << crossed.name().toStdString();
    EXPECT_LE(crossed.green(), 0x80);
}

TEST(QJTrigSplineEditPictures, LightAndDark)
{
    const QString dir = controltest::OutputDir();
    const QPalette light = controltest::LightPalette();
    const QPalette dark = controltest::DarkPalette();
    struct Shot {
        const char* name;
        const char* text;
        int start;
        QPoint moveBy;
    };
    // Two palettes by three shots give six images; a non-zero start shift-clicks that point, and
    // moveBy drags the whole path from the origin.
    const Shot shots[] = {
        {"default", nullptr, 0, {}},
        {"six-points-start-2", "0,0.8, -0.6,0.3, -0.7,-0.5, 0,-0.2, 0.6,-0.7, 0.5,0.4", 2, {}},
        {"moved", nullptr, 0, {40, 35}},
    };
    std::vector<QImage> all;
    for (const auto& [pname, pal] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        for (const Shot& s : shots) {
            Editor ed;
            ed.e.setPalette(pal);
            if (s.text)
                ed.e.SetCommaText(QString::fromLatin1(s.text));
            if (s.start)
                Click(&ed.e, ed.PixelOf(s.start), Qt::ShiftModifier);
            if (!s.moveBy.isNull()) {
                Mouse(&ed.e, QEvent::MouseButtonPress, {76, 76}, Qt::LeftButton);
                Mouse(&ed.e, QEvent::MouseMove, QPoint(76, 76) + s.moveBy, Qt::NoButton);
                Mouse(&ed.e, QEvent::MouseButtonRelease, QPoint(76, 76) + s.moveBy, Qt::LeftButton);
            }
            const QImage img = ed.e.grab().toImage();
            EXPECT_TRUE(img.save(dir + QStringLiteral("/pathedit-%1-%2.png").arg(s.name, pname)));
            all.push_back(img);
        }
    }
    // One sheet, three times enlarged, to look at.
    QImage sheet(3 * 3 * 161, 2 * 3 * 161, QImage::Format_RGB32);
    // Three columns by two rows of 161-pixel cells, each image drawn three times enlarged as 459 ×
    // 459, with magenta filling the gaps.
    sheet.fill(Qt::magenta);
    QPainter p(&sheet);
    for (size_t k = 0; k < all.size(); ++k)
        p.drawImage(QRect(static_cast<int>(k % 3) * 3 * 161, static_cast<int>(k / 3) * 3 * 161, 3 * 153, 3 * 153),
                    all[k]);
    p.end();
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/pathedit-sheet.png")));
}

TEST(QJTrigSplineEditMouse, QTestDragOnAShownEditor)
{
    Editor ed;
    ed.e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed.e));
    const QPoint p = ed.PixelOf(0);
    // Real QTest events on a shown window: dragging point 0 up 15 pixels adds 15/75 = 0.2 to its
    // y, 0.5 to 0.7.
    QTest::mousePress(&ed.e, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(&ed.e, p + QPoint(0, -15));
    EXPECT_EQ(ed.changes, 0);
    QTest::mouseRelease(&ed.e, Qt::LeftButton, Qt::NoModifier, p + QPoint(0, -15));
    EXPECT_EQ(ed.changes, 1);
    EXPECT_EQ(ed.e.CommaText(), QStringLiteral("0,0.7, -0.5,-0.2, 0.5,-0.2"));
}
