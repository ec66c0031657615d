/*
 * Free functions in meter turn a level into a count of lit segments, pick the segment colours, and
 * lay the segments out as one rectangle plus channel and segment steps; the widget caches their
 * results. Layout recomputes the full scale, colours, geometry and every channel's lit count from
 * the stored levels. It runs on construction, on resize, on each setting change, and through
 * EnsureLayout whenever the size differs from the one laid out. SetLevel stores a level and, when
 * drawing, repaints just the changed segments, and paintEvent fills only the lit segments counted
 * in Lit.
 */
#include "controls/qjzrmeter.h"

#include "controls/controlkit.h"
#include "platform/desktop/syscolors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>

namespace meter {

int FullScale(int segments)
{
    segments = std::clamp(segments, 1, kMaxSegments);
    // With 10 segments: 2^9 - 1 = 511.
    return (1 << (segments - 1)) - 1;
}

int LitCount(float level, int segments)
{
    segments = std::clamp(segments, 1, kMaxSegments);
    if (level >= 1.0f)
        return segments;
    // The negated test also catches NaN, for which every comparison is false.
    if (!(level > 0.0f)) // zero, negative or NaN
        return 0;
    // Each lit segment is one bit of the scaled level. With 10 segments: 0.5 gives 255, bit width
    // 8; 0.999 gives 510, bit width 9, so the tenth lights only from 1.0; 0.001 gives 0, none lit.
    const auto n = static_cast<unsigned>(level * static_cast<float>(FullScale(segments)));
    return static_cast<int>(std::bit_width(n));
}

std::array<QColor, kColorCount> SegmentColors(int segments)
{
    segments = std::clamp(segments, 1, kMaxSegments);
    const QColor green(0x00, 0x80, 0x00), lime(0x00, 0xff, 0x00), yellow(0xff, 0xff, 0x00), red(0xff, 0x00, 0x00);
    const float x = static_cast<float>(segments - 1);
    // With 10 segments, x = 9, giving 4 green, 3 lime and 3 yellow entries, then red to the end.
    // Entry 9 is then set to red, leaving 4 green, 3 lime, 2 yellow and red above.
    const int greens = static_cast<int>(x * 0.4444444444444444 + 0.5);
    const int limes = static_cast<int>(x * 0.3333333333333333 + 0.5);
    const int yellows = static_cast<int>(x * 0.2777777777777778 + 1.0);
    std::array<QColor, kColorCount> c;
    int i = 0;
    for (int k = 0; k < greens && i < kColorCount; ++k)
        c[i++] = green;
    for (int k = 0; k < limes && i < kColorCount; ++k)
        c[i++] = lime;
    for (int k = 0; k < yellows && i < kColorCount; ++k)
        c[i++] = yellow;
    while (i < kColorCount)
        c[i++] = red;
    c[0] = green;
    c[segments - 1] = red;
    return c;
}

// Rectangles are given by their left, top and exclusive right, bottom edges, as the layout is defined.
static QRect Edges(int left, int top, int right, int bottom)
{
    // QRect's two-point constructor takes an inclusive bottom-right corner, hence the - 1.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

Geometry Layout(QJZRMeterOrientation o, int segments, int channels, int width, int height)
{
    segments = std::clamp(segments, 1, kMaxSegments);
    channels = std::clamp(channels, 1, kMaxChannels);
    Geometry g;
    if (o == trHorizontal) {
        // Two pixels of frame on each side. With width 104, height 24, 10 segments and 2 channels:
        // sw = 10, chh = 10. Segment 0 covers x 3 .. 11 and y 2 .. 10, leaving a one-pixel gap to
        // its neighbours.
        const int sw = (width - 4) / segments;
        const int chh = (height - 4) / channels;
        g.SegmentRect = Edges(3, 2, sw + 2, chh + 1);
        g.SegmentStep = QPoint(sw, 0);
        g.ChannelStep = QPoint(0, chh);
    } else {
        const int chw = (width - 4) / channels;
        const int sh = (height - 4) / segments;
        // Vertical meters grow upward: segment 0 sits at the bottom and the step is negative. With
        // height 104 and 10 segments, sh = 10 and segment 0 covers y 91 .. 99.
        g.SegmentRect = Edges(2, height - 3 - sh, chw + 1, height - 4);
        g.SegmentStep = QPoint(0, -sh);
        g.ChannelStep = QPoint(chw, 0);
    }
    return g;
}

QRect SegmentAt(const Geometry& g, int channel, int k)
{
    return g.SegmentRect.translated(g.ChannelStep * channel + g.SegmentStep * k);
}

QRect SegmentSpan(const Geometry& g, int channel, int first, int last)
{
    const QRect a = SegmentAt(g, channel, first), b = SegmentAt(g, channel, last);
    // A meter too small for its segments leaves them empty; then no span is given, so no update is
    // queued.
    if (a.isEmpty())
        return QRect();
    return a.united(b);
}

} // namespace meter

QJZRMeter::QJZRMeter(QWidget* parent) : QWidget(parent)
{
    Layout();
}

float QJZRMeter::Values(int channel) const
{
    if (channel < 0 || channel >= FChannelCount)
        return 0.0f;
    return Levels[channel];
}

void QJZRMeter::SetValues(int channel, float level)
{
    if (channel < 0 || channel >= FChannelCount)
        return;
    SetLevel(channel, level, true);
}

int QJZRMeter::LitCounts(int channel) const
{
    if (channel < 0 || channel >= meter::kMaxChannels)
        return 0;
    return Lit[channel];
}

QColor QJZRMeter::SegmentColor(int k) const
{
    // Out-of-range indices take the nearest entry.
    return Colors[std::clamp(k, 0, meter::kColorCount - 1)];
}

void QJZRMeter::Reset()
{
    // The whole widget is repainted, since any segment may have gone dark.
    Levels.fill(0.0f);
    Lit.fill(0);
    update();
}

void QJZRMeter::SetOrientation(QJZRMeterOrientation o)
{
    if (o == FOrientation)
        return;
    FOrientation = o;
    Layout();
    update();
}

void QJZRMeter::SetSegmentCount(int n)
{
    n = std::clamp(n, 1, meter::kMaxSegments);
    if (n == FSegmentCount)
        return;
    FSegmentCount = n;
    // Layout recounts the lit segments, because the same level lights a different count with a new
    // segment count.
    Layout();
    update();
}

void QJZRMeter::SetChannelCount(int n)
{
    n = std::clamp(n, 1, meter::kMaxChannels);
    if (n == FChannelCount)
        return;
    FChannelCount = n;
    Layout();
    update();
}

const meter::Geometry& QJZRMeter::SegmentGeometry()
{
    // Lays out again first if the size changed, which is why this is not const.
    EnsureLayout();
    return Geo;
}

void QJZRMeter::EnsureLayout()
{
    if (LaidOut != size())
        Layout();
}

QRect QJZRMeter::SetLevel(int channel, float level, bool draw)
{
    // Bounded by the array, not ChannelCount, so channels not shown still keep their level.
    if (channel < 0 || channel >= meter::kMaxChannels)
        return QRect();
    if (draw)
        EnsureLayout();
    const int lit = meter::LitCount(level, FSegmentCount);
    const int p = Lit[channel];
    QRect dirty;
    // A rise from 3 to 6 repaints segments 2 .. 5, the old top included; a fall from 6 to 2
    // repaints 2 .. 5.
    if (draw && lit != p) {
        // Only the segments between the old and the new count change; the paint is driven by Lit.
        dirty = lit > p ? meter::SegmentSpan(Geo, channel, std::max(p - 1, 0), lit - 1)
                        : meter::SegmentSpan(Geo, channel, lit, p - 1);
        if (!dirty.isEmpty())
            update(dirty);
    }
    // Stored whether or not drawn, so the next paint or Layout uses the new values.
    Levels[channel] = level;
    Lit[channel] = lit;
    return dirty;
}

void QJZRMeter::Layout()
{
    LaidOut = size();
    FFullScale = meter::FullScale(FSegmentCount);
    Colors = meter::SegmentColors(FSegmentCount);
    Geo = meter::Layout(FOrientation, FSegmentCount, FChannelCount, width(), height());
    // All 16 channels are recounted with drawing off, so no partial repaints are queued here.
    for (int c = 0; c < meter::kMaxChannels; ++c)
        SetLevel(c, Levels[c], false);
}

void QJZRMeter::resizeEvent(QResizeEvent*)
{
    Layout();
    update();
}

void QJZRMeter::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(e);
}

void QJZRMeter::mousePressEvent(QMouseEvent* e)
{
    e->accept();
}

void QJZRMeter::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
}

void QJZRMeter::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
}

void QJZRMeter::paintEvent(QPaintEvent*)
{
    // A hidden meter may have missed its resize, so the geometry is checked before painting.
    EnsureLayout();
    QPainter p(this);
    const int w = width(), h = height();
    if (w <= 0 || h <= 0)
        return;
    const QColor shadow = SysColor(clBtnShadow, this), light = SysColor(clBtnHighlight, this);
    controlkit::PixelLine(p, 0, h - 2, 0, 0, shadow);
    controlkit::PixelLine(p, 0, 0, w - 2, 0, shadow);
    controlkit::PixelLine(p, w - 1, 0, w - 1, h - 1, light);
    controlkit::PixelLine(p, w - 1, h - 1, 0, h - 1, light);
    // Unlit segments are left alone, so the parent's background shows through; a disabled meter
    // shows none.
    if (!isEnabled())
        return;
    for (int c = 0; c < FChannelCount; ++c)
        for (int k = 0; k < Lit[c]; ++k) {
            const QRect r = meter::SegmentAt(Geo, c, k);
            if (!r.isEmpty()) // a meter too small for its segments has none to show
                p.fillRect(r, Colors[k]);
        }
}
