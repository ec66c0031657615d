#include "controls/fadercore.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

static_assert(static_cast<int>(FaderScale::Linear) == scLinear && static_cast<int>(FaderScale::Linear) == rscLinear);
static_assert(static_cast<int>(FaderScale::Logarithmic) == scLogarithmic &&
              static_cast<int>(FaderScale::Logarithmic) == rscLogarithmic);
static_assert(static_cast<int>(FaderScale::Octave) == scOctave && static_cast<int>(FaderScale::Octave) == rscOctave);

namespace zrslider {

Shades ShadesOf(const QWidget* w)
{
    // A tick's dark half is the shadow colour, half-way from a light background to the text; in a dark
    // palette the shadow is barely darker than the background, and the grey-text colour, half-way to
    // the text there, gives the tick the same contrast.
    const QColor shadow = SysColor(clBtnShadow, w);
    const QColor face = SysColor(clBtnFace, w), highlight = SysColor(clBtnHighlight, w);
    const bool dark = controlkit::DarkPalette(w);
    // A thumb's face is the button face, lit while it is held; in a dark palette both would hardly
    // show against the track, so the thumb takes colours from half-way to three quarters of the way
    // from the face to the text.
    const QColor text = SysColor(clBtnText, w);
    return {face,
            highlight,
            shadow,
            SysColor(cl3DDkShadow, w),
            dark ? SysColor(clGrayText, w) : shadow,
            dark ? controlkit::Mix(face, text, 0.5) : face,
            dark ? controlkit::Mix(face, text, 0.75) : highlight};
}

void FrameCanvas::Fill(const QRect& frameRect, const QColor& c)
{
    if (frameRect.width() > 0 && frameRect.height() > 0)
        P.fillRect(Device(frameRect), c);
}

void FrameCanvas::Pixel(int x, int y, const QColor& c)
{
    Fill(QRect(x, y, 1, 1), c);
}

void FrameCanvas::Line(int x1, int y1, int x2, int y2, const QColor& c)
{
    // Only the straight lines the controls draw; the end point is left out, the start point drawn.
    if (y1 == y2) {
        if (x2 > x1)
            Fill(Edges(x1, y1, x2, y1 + 1), c);
        else if (x2 < x1)
            Fill(Edges(x2 + 1, y1, x1 + 1, y1 + 1), c);
    } else if (x1 == x2) {
        if (y2 > y1)
            Fill(Edges(x1, y1, x1 + 1, y2), c);
        else
            Fill(Edges(x1, y2 + 1, x1 + 1, y1 + 1), c);
    }
}

int TickMargin(TTickStyle style)
{
    return style == tsNone ? 0 : 5;
}

double Fraction(double x, double min, double max, bool logarithmic, bool octave)
{
    if (x > max)
        return 1.0;
    if (!(x >= min))
        return 0.0;
    const double f = controlkit::PositionOf(x, min, max, logarithmic, octave);
    if (!(f >= 0.0))
        return 0.0;
    return f > 1.0 ? 1.0 : f;
}

std::vector<TickMark> TickMarks(int travel, TTickStyle style, bool endTicks, double min, double max,
                                double frequency, const std::vector<double>& manual, bool logarithmic,
                                bool octave)
{
    std::vector<TickMark> marks;
    if (style == tsNone)
        return marks;
    if (endTicks) {
        marks.push_back({0, true});
        marks.push_back({travel, true});
    }
    const auto offsetOf = [&](double v) {
        return static_cast<int>(travel * Fraction(v, min, max, logarithmic, octave));
    };
    if (style == tsAuto) {
        int before = -20;
        // AutoTicks lists nothing for a step that is not positive, and a bounded number otherwise.
        for (double v : controlkit::AutoTicks(min, max, frequency)) {
            const int n = offsetOf(v);
            if (n != before) {
                marks.push_back({n, false});
                before = n;
            }
        }
    } else {
        for (double v : manual)
            marks.push_back({offsetOf(v), false});
    }
    return marks;
}

} // namespace zrslider

namespace {

using zrslider::Edges;
using zrslider::FrameCanvas;
using zrslider::Shades;
using zrslider::Swapped;

// One tick at frame row `row` in the margins either side of a control `w` wide: a shaded row with a lit
// row below it, as if engraved; end ticks are a pixel longer and reach the edge.
void DrawTick(FrameCanvas& c, const zrslider::TickMark& t, int row, int w, const Shades& s)
{
    const int k = t.End ? 4 : 3;
    const int st = t.End ? 0 : 1;
    c.Line(st, row, st + k, row, s.TickShade);
    c.Line(w - st - 1, row, w - st - k - 1, row, s.TickShade);
    c.Line(st, row + 1, st + k, row + 1, s.Highlight);
    c.Line(w - st - 1, row + 1, w - st - k - 1, row + 1, s.Highlight);
}

// A pixmap of `frameSize` in the vertical frame (exchanged when `swap`), for the device pixel ratio.
QPixmap MakeStrip(QSize frameSize, bool swap, qreal dpr)
{
    const QSize s = swap ? Swapped(frameSize) : frameSize;
    QPixmap pm(static_cast<int>(std::ceil(s.width() * dpr)), static_cast<int>(std::ceil(s.height() * dpr)));
    pm.setDevicePixelRatio(dpr);
    return pm;
}

// The thumb inside `box` of a strip (lines leave out their end point): raised, and with its face lit
// while it is held.
void DrawThumb(FrameCanvas& c, const QRect& box, const Shades& s, bool pressed)
{
    const int l = box.left(), t = box.top(), r = box.left() + box.width(), b = box.top() + box.height();
    c.Line(r - 1, t, l, t, s.Highlight);
    c.Line(l, t, l, b - 1, s.Highlight);
    c.Line(l, b - 1, r - 1, b - 1, s.DkShadow);
    c.Line(r - 1, b - 1, r - 1, t - 1, s.DkShadow);
    c.Line(l + 1, b - 2, r - 2, b - 2, s.Shadow);
    c.Line(r - 2, b - 2, r - 2, t, s.Shadow);
    if (pressed)
        c.Fill(box.adjusted(2, 2, -2, -2), s.ThumbHeld);
    else if (s.ThumbFace != s.Face)
        c.Fill(box.adjusted(2, 2, -2, -2), s.ThumbFace);
}

} // namespace

FaderCore::FaderCore(QWidget* parent, const Measures& measures) : QWidget(parent), Kind(measures)
{
    // OnMouseMove is raised for hover moves too.
    setMouseTracking(true);
}

void FaderCore::SetFrequency(double f)
{
    FFrequency = f;
    if (FTickStyle == tsAuto)
        update();
}

void FaderCore::SetTickStyle(TTickStyle style)
{
    FTickStyle = style;
    update();
}

void FaderCore::AddTick(double v)
{
    FTicks.insert(FTicks.begin(), v);
}

void FaderCore::ClearTicks()
{
    FTicks.clear();
}

void FaderCore::SetHorizontal(bool horizontal)
{
    if (horizontal == FHorizontal)
        return;
    FHorizontal = horizontal;
    FreeStrips();
    update();
}

void FaderCore::SetScaleKind(FaderScale scale)
{
    if (scale == FScale)
        return;
    FScale = scale;
    PositionsSet();
    if (FTickStyle != tsNone)
        update(); // ticks follow the scale
}

double FaderCore::ValueAt(double position) const
{
    return controlkit::ValueAt(position, FMin, FMax, Logarithmic(), FScale == FaderScale::Octave);
}

double FaderCore::FractionOf(double x) const
{
    return zrslider::Fraction(x, FMin, FMax, Logarithmic(), FScale == FaderScale::Octave);
}

void FaderCore::PositionsSet()
{
    if (!HasStrips())
        return;
    if (controlkit::IsLoading(this))
        update(); // drawn once the form has been set up
    else
        ShowPositions();
}

void FaderCore::DrawTrackEnd(FrameCanvas& c, const Shades& s) const
{
    const int w = FrameW(), m = Margin();
    c.Pixel(m, 1, s.Shadow);
    c.Line(m + 1, 1, w - m - 3, 1, s.DkShadow);
    c.Pixel(w - m - 2, 1, s.Face);
}

void FaderCore::ShowWindow(QPainter& p, bool pressed, const QRect& dest, const QRect& src, bool swap) const
{
    const QPixmap& strip = pressed ? PressedStrip : Strip;
    if (strip.isNull() || dest.width() <= 0 || dest.height() <= 0 || src.width() <= 0 || src.height() <= 0)
        return;
    const QRect d = swap ? Swapped(dest) : dest;
    const QRect s = swap ? Swapped(src) : src;
    const qreal r = strip.devicePixelRatio();
    // The source is given in the pixmap's own pixels.
    p.drawPixmap(QRectF(d), strip, QRectF(s.x() * r, s.y() * r, s.width() * r, s.height() * r));
}

void FaderCore::FreeStrips()
{
    Strip = QPixmap();
    PressedStrip = QPixmap();
}

void FaderCore::BuildStrips()
{
    FreeStrips();
    const int w = FrameW(), h = FrameH(), m = Margin();
    const QSize fs = Kind.StripSize(w, h, m);
    if (fs.width() <= 0 || fs.height() <= 0)
        return; // too small to show a track
    const Shades s = zrslider::ShadesOf(this);
    const QRect box = Kind.ThumbBox(w, h, m);
    Strip = MakeStrip(fs, FHorizontal, devicePixelRatioF());
    StripFrameSize = fs;
    {
        QPainter p(&Strip);
        FrameCanvas c(p, FHorizontal);
        c.Fill(QRect(QPoint(0, 0), fs), s.Face);
        c.Line(0, 0, 0, fs.height(), s.Shadow);
        c.Line(1, 0, 1, fs.height(), s.DkShadow);
        c.Line(fs.width() - 1, 0, fs.width() - 1, fs.height(), s.Highlight);
        DrawThumb(c, box, s, false);
    }
    PressedStrip = Strip.copy();
    PressedStrip.setDevicePixelRatio(Strip.devicePixelRatio());
    QPainter p(&PressedStrip);
    FrameCanvas c(p, FHorizontal);
    DrawThumb(c, box, s, true);
}

void FaderCore::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Shades s = zrslider::ShadesOf(this);
    const int w = FrameW(), h = FrameH(), m = Margin();
    FrameCanvas c(p, FHorizontal);
    c.Line(m, 0, w - m, 0, s.Shadow);
    c.Line(m + 1, 1, w - m - 2, 1, s.DkShadow);
    c.Line(m, h - 1, w - m - 1, h - 1, s.Highlight);
    c.Line(w - m - 1, h - 1, w - m - 1, -1, s.Highlight);

    const bool fits = !Strip.isNull() && StripFrameSize == Kind.StripSize(w, h, m)
                      && Strip.devicePixelRatio() == devicePixelRatioF();
    if (!fits)
        BuildStrips();
    // The windows always follow the positions, also after settings made while the form loaded.
    DrawThumbs(p, !fits);

    for (const zrslider::TickMark& t : zrslider::TickMarks(Travel(), FTickStyle, EndTicks, FMin, FMax, FFrequency,
                                                           FTicks, Logarithmic(), FScale == FaderScale::Octave))
        DrawTick(c, t, Kind.TickRow(FHorizontal, h, t.Offset), w, s);
}

void FaderCore::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (e->button() == Qt::LeftButton) {
        Captured = true;
        ClickArmed = true;
        LastX = pt.x();
        LastY = pt.y();
        Pressed(pt, e->modifiers());
    }
    e->accept();
}

void FaderCore::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, e->modifiers(), pt.x(), pt.y());
    if (!Captured)
        return;
    const int pixels = FHorizontal ? pt.x() - LastX : LastY - pt.y();
    LastX = pt.x();
    LastY = pt.y();
    Dragged(pixels, e->modifiers());
    e->accept();
}

void FaderCore::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    bool click = false;
    if (e->button() == Qt::LeftButton) {
        click = ClickArmed && rect().contains(pt);
        EndDrag();
    }
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (click && OnClick)
        OnClick(this);
    e->accept();
}

void FaderCore::EndDrag()
{
    Captured = false;
    ClickArmed = false;
    Released();
}

void FaderCore::contextMenuEvent(QContextMenuEvent* e)
{
    if (PopupMenu) {
        PopupMenu->popup(e->globalPos());
        e->accept();
    } else {
        QWidget::contextMenuEvent(e);
    }
}

void FaderCore::changeEvent(QEvent* e)
{
    // The strips hold the style's colours.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange
        || e->type() == QEvent::StyleChange) {
        FreeStrips();
        update();
    }
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && Captured)
        EndDrag();
    QWidget::changeEvent(e);
}

void FaderCore::hideEvent(QHideEvent* e)
{
    if (Captured)
        EndDrag();
    QWidget::hideEvent(e);
}
