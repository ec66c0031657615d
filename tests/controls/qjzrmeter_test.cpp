/*
 * Checks the segmented level meter in two layers: the free functions in namespace meter, which
 * turn a level into a lit-segment count, colour each segment and place each segment's rectangle,
 * and the QJZRMeter widget built on them. The widget tests check that its setters clamp counts and
 * drop out-of-range channels, and that SetLevel returns only the rectangle needing repaint. They
 * also check that it paints lit segments only while enabled, leaving unlit ones to the parent's
 * background, and that a press on it goes no further.
 */
#include "controls/qjzrmeter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <limits>

// The expected counts match the bit length of the truncated product of level and
// FullScale(segments): 0.75 × 4095 = 3071 has 12 bits, 0.00025 × 4095 truncates to 1 (one
// segment), 0.0002 × 4095 to 0. Levels of 1 and over light every segment, even with one segment
// where FullScale is 0; negatives and NaN light none.
TEST(QJZRMeterLit, CountsOneSegmentPerDoubling)
{
    struct Case { float level; int segments; int lit; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Twenty segments expect the same 14 as sixteen give (0.5 × 32767 truncates to 16383, 14
    // bits), and 0.9999999 with 16 truncates to 32766, 15 bits, one short of full.
    const Case cases[] = {
        {1.0f, 13, 13},    {0.75f, 13, 12},  {0.5f, 13, 11},      {0.25f, 13, 10},
        {0.0002f, 13, 0},  {0.00025f, 13, 1}, {0.0f, 13, 0},      {1.5f, 13, 13},
        {1e30f, 13, 13},   {inf, 13, 13},    {-0.5f, 13, 0},      {-inf, 13, 0},
        {nan, 13, 0},      {0.9999999f, 16, 15}, {0.5f, 1, 0},    {1.0f, 1, 1},
        {0.5f, 20, 14},    {0.5f, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meter::LitCount(c.level, c.segments), c.lit) << c.level << " with " << c.segments;
    // 4095 is 2^12 − 1 for 13 segments; one segment leaves 2^0 − 1 = 0.
    EXPECT_EQ(meter::FullScale(13), 4095);
    EXPECT_EQ(meter::FullScale(1), 0);
}

TEST(QJZRMeterColors, SplitGreenLimeYellowRed)
{
    struct Case { int segments, green, lime, yellow, red; };
    const Case cases[] = {{13, 5, 4, 3, 1}, {10, 4, 3, 2, 1}, {1, 0, 0, 0, 1}, {16, 7, 5, 3, 1}};
    for (const Case& c : cases) {
        const auto colors = meter::SegmentColors(c.segments);
        // Tallies each segment by colour; another colour would count nowhere, so expected counts
        // summing to the segment count also show no other colour appears.
        int n[4] = {};
        for (int k = 0; k < c.segments; ++k) {
            const QColor q = colors[k];
            if (q == QColor(0, 0x80, 0)) ++n[0];
            else if (q == QColor(0, 0xff, 0)) ++n[1];
            else if (q == QColor(0xff, 0xff, 0)) ++n[2];
            else if (q == QColor(0xff, 0, 0)) ++n[3];
        }
        EXPECT_EQ(n[0], c.green) << c.segments;
        EXPECT_EQ(n[1], c.lime) << c.segments;
        EXPECT_EQ(n[2], c.yellow) << c.segments;
        EXPECT_EQ(n[3], c.red) << c.segments;
        EXPECT_EQ(colors[c.segments - 1], QColor(0xff, 0, 0));
    }
}

TEST(QJZRMeterLayout, MainWindowMeterSegmentsAndVerticalStacking)
{
    // Horizontal 80 × 19 with 13 segments and 2 channels: each segment spans columns 3 + 5k to 6 +
    // 5k, channel 0 rows 2 to 7 and channel 1 rows 9 to 14.
    const meter::Geometry h = meter::Layout(trHorizontal, 13, 2, 80, 19);
    for (int k : {0, 1, 12}) {
        const QRect r = meter::SegmentAt(h, 0, k);
        EXPECT_EQ(r.left(), 3 + 5 * k);
        EXPECT_EQ(r.right(), 6 + 5 * k);
        EXPECT_EQ(r.top(), 2);
        EXPECT_EQ(r.bottom(), 7);
    }
    EXPECT_EQ(meter::SegmentAt(h, 1, 0), QRect(QPoint(3, 9), QPoint(6, 14)));

    // Vertical 20 x 54, 10 segments, 2 channels: channel width 8, segment height 5, growing upward.
    const meter::Geometry v = meter::Layout(trVertical, 10, 2, 20, 54);
    // Segment 0 sits at the bottom and segment 9 at the top; channel 1 is the same column shifted
    // 8 pixels right.
    EXPECT_EQ(meter::SegmentAt(v, 0, 0), QRect(QPoint(2, 46), QPoint(8, 49)));
    EXPECT_EQ(meter::SegmentAt(v, 0, 9), QRect(QPoint(2, 1), QPoint(8, 4)));
    EXPECT_EQ(meter::SegmentAt(v, 1, 0), QRect(QPoint(10, 46), QPoint(16, 49)));

    // A meter of size 0 x 0 has only empty segments.
    EXPECT_TRUE(meter::SegmentAt(meter::Layout(trVertical, 10, 1, 0, 0), 0, 0).isEmpty());
}

TEST(QJZRMeter, PropertiesClampAndIgnoreBadChannels)
{
    QJZRMeter m;
    // SetSegmentCount clamps to 1 .. 16 and SetChannelCount to at most 16.
    EXPECT_EQ(m.SegmentCount(), 10);
    EXPECT_EQ(m.ChannelCount(), 1);
    EXPECT_EQ(m.Orientation(), trVertical);
    m.SetSegmentCount(20);
    EXPECT_EQ(m.SegmentCount(), 16);
    m.SetSegmentCount(0);
    EXPECT_EQ(m.SegmentCount(), 1);
    m.SetChannelCount(99);
    EXPECT_EQ(m.ChannelCount(), 16);
    m.SetChannelCount(2);
    // With two channels, 2 and −1 are out of range: the writes are dropped and reads give 0.
    m.SetValues(2, 0.5f);
    m.SetValues(-1, 0.5f);
    EXPECT_EQ(m.Values(2), 0.0f);
    EXPECT_EQ(m.Values(-1), 0.0f);
    m.SetValues(1, 0.5f);
    EXPECT_EQ(m.Values(1), 0.5f);
    // The level setter itself refuses channels it has no room for.
    EXPECT_EQ(m.SetLevel(16, 1.0f, true), QRect());
    EXPECT_EQ(m.SetLevel(-1, 1.0f, false), QRect());
    EXPECT_EQ(m.LitCounts(15), 0);
}

TEST(QJZRMeter, RedrawsOnlyTheChangedSegments)
{
    QJZRMeter m;
    m.SetOrientation(trHorizontal);
    m.SetSegmentCount(13);
    m.SetChannelCount(2);
    m.resize(80, 19);
    const meter::Geometry& g = m.SegmentGeometry();

    EXPECT_EQ(m.SetLevel(0, 1.0f, true), meter::SegmentSpan(g, 0, 0, 12));
    EXPECT_EQ(m.SetLevel(0, 1.0f, true), QRect()); // unchanged count: nothing to draw
    // Down from 13 to 3: one rectangle over segments 3 .. 12, gaps included.
    const QRect down = m.SetLevel(0, 0.0015f, true);
    EXPECT_EQ(m.LitCounts(0), 3);
    // Segment 3 starts at column 3 + 5·3 = 18 and segment 12 ends at 6 + 5·12 = 66; 0.0015 × 4095
    // truncates to 6, which has 3 bits.
    EXPECT_EQ(down, QRect(QPoint(3 + 15, 2), QPoint(6 + 60, 7)));
    // Up from 3 to 5 repaints from the last lit segment on.
    EXPECT_EQ(m.SetLevel(0, 0.005f, true), meter::SegmentSpan(g, 0, 2, 4));

    // A new segment count re-derives the lit counts from the stored levels.
    m.SetValues(1, 0.5f);
    // Channel 1 held 0.5 under 13 segments, 11 lit; with 10 segments FullScale is 511 and 0.5 ×
    // 511 truncates to 255, 8 bits.
    m.SetSegmentCount(10);
    EXPECT_EQ(m.LitCounts(1), 8); // half of 511 truncates to an 8-bit number
    EXPECT_EQ(m.LitCounts(1), meter::LitCount(0.5f, 10));
    // Reset clears both the lit counts and the stored levels.
    m.Reset();
    EXPECT_EQ(m.LitCounts(0), 0);
    EXPECT_EQ(m.Values(1), 0.0f);
}

TEST(QJZRMeter, PaintsLitSegmentsOnlyWhileEnabled)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(10, 20, 30));
    host.setPalette(pal);
    host.resize(80, 19);
    auto* m = new QJZRMeter(&host);
    m->SetOrientation(trHorizontal);
    m->SetSegmentCount(13);
    m->SetChannelCount(2);
    m->setGeometry(0, 0, 80, 19);
    // 0.25 × 4095 truncates to 1023, 10 bits: segments 0 to 9, which for 13 segments are 5 dark
    // green, 4 lime and one yellow.
    m->SetValues(0, 0.25f); // 10 segments
    m->SetValues(1, std::numeric_limits<float>::quiet_NaN());

    QImage img = host.grab().toImage();
    // Samples column 4 + 5k, row 4 + 7·ch, inside segment k of channel ch in the 80 × 19
    // horizontal layout tested above.
    auto at = [&](int k, int ch) { return QColor(img.pixel(4 + 5 * k, 4 + 7 * ch)); };
    EXPECT_EQ(at(0, 0), QColor(0, 0x80, 0));
    EXPECT_EQ(at(9, 0), QColor(0xff, 0xff, 0));
    EXPECT_EQ(at(10, 0), QColor(10, 20, 30)); // unlit: the parent's background
    EXPECT_EQ(at(0, 1), QColor(10, 20, 30));

    // Disabled, even lit segments leave the parent's background showing.
    m->setEnabled(false);
    img = host.grab().toImage();
    EXPECT_EQ(at(0, 0), QColor(10, 20, 30));
    m->SetValues(0, 1.0f); // a disabled meter keeps counting but shows nothing
    img = host.grab().toImage();
    EXPECT_EQ(at(12, 0), QColor(10, 20, 30));
    EXPECT_EQ(m->LitCounts(0), 13);
}

TEST(QJZRMeter, TooSmallForItsSegmentsPaintsNone)
{
    // Three pixels wide: no room for a channel, so no segment may spill over the frame.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(10, 20, 30));
    host.setPalette(pal);
    host.resize(20, 40);
    auto* m = new QJZRMeter(&host);
    m->setGeometry(0, 0, 3, 40);
    m->SetValues(0, 1.0f);
    const QImage img = host.grab().toImage();
    // Column 1 over rows 2 to 35 would hold a vertical segment if any were drawn.
    for (int y = 2; y < 36; ++y)
        EXPECT_EQ(QColor(img.pixel(1, y)), QColor(10, 20, 30)) << y;
}

namespace {
// Counts presses reaching the host, so a press the meter takes leaves the count unchanged.
struct ClickCounter : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};
} // namespace

TEST(QJZRMeter, TakesItsClicks)
{
    ClickCounter host;
    host.resize(100, 40);
    auto* m = new QJZRMeter(&host);
    m->setGeometry(0, 0, 80, 19);
    QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(90, 30));
    EXPECT_EQ(host.presses, 1); // only the click beside the meter
}
