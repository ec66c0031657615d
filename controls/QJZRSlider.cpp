/*
 * Draws a linear fader with one thumb, along with helpers shared with the range fader. Geometry is
 * written in a frame laid out as for a vertical fader; FrameCanvas is built with the orientation,
 * and MakeStrip, CopyWindow and PlaceThumb pass rectangles through Swapped for a horizontal one.
 * BuildStrips renders the track with a thumb once into Strip and a held copy into PressedStrip;
 * paintEvent draws the track edges, rebuilds the strips when they are gone or no longer fit the
 * frame size or pixel ratio, and DrawThumb copies a window of the strip whose offset follows the
 * position, so moving the thumb is a copy rather than a redraw. SetValue and drags change the
 * position, and PlaceThumb asks for a repaint of the track only when the offset or the pressed
 * look changes.
 */
#include "controls/QJZRSlider.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

void DrawTick(FrameCanvas& c, const TickMark& t, int row, int w, const Shades& s)
{
    // End ticks are 4 pixels long from the edge, the others 3 pixels from one pixel in; with w =
    // 30 an end tick covers columns 0–3 and 26–29, any other 1–3 and 26–28, with a highlight row
    // under the shade.
    const int k = t.End ? 4 : 3;
    const int st = t.End ? 0 : 1;
    c.Line(st, row, st + k, row, s.TickShade);
    c.Line(w - st - 1, row, w - st - k - 1, row, s.TickShade);
    c.Line(st, row + 1, st + k, row + 1, s.Highlight);
    c.Line(w - st - 1, row + 1, w - st - k - 1, row + 1, s.Highlight);
}

void FrameCanvas::Fill(const QRect& frameRect, const QColor& c)
{
    // Empty rectangles are skipped, so zero-length lines draw nothing.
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
        // A line running left fills from x2 + 1 through x1, so in either direction the start is
        // drawn and the end left out; a diagonal line draws nothing.
        if (x2 > x1)
            Fill(Edges(x1, y1, x2, y1 + 1), c);
        else if (x2 < x1)
            Fill(Edges(x2 + 1, y1, x1 + 1, y1 + 1), c);
    } else if (x1 == x2) {
        // Vertical lines keep the same rule; a single point draws nothing, as the horizontal
        // branch takes it.
        if (y2 > y1)
            Fill(Edges(x1, y1, x1 + 1, y2), c);
        else
            Fill(Edges(x1, y2 + 1, x1 + 1, y1 + 1), c);
    }
}

int TickMargin(TTickStyle style)
{
    // Ticks take 5 pixels on each side of the track.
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
        // The fraction is truncated to a whole pixel: 0.255 of a travel of 100 is offset 25.
        return static_cast<int>(travel * Fraction(v, min, max, logarithmic, octave));
    };
    if (style == tsAuto) {
        // Starting below any reachable offset lets the first tick always show; after it, a tick
        // landing on the same pixel as the one before is dropped, while manual ticks are all kept.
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

QPixmap MakeStrip(QSize frameSize, bool swap, qreal dpr)
{
    const QSize s = swap ? Swapped(frameSize) : frameSize;
    // The pixmap is sized in device pixels, rounded up, and carries the ratio so painting on it
    // uses frame pixels; its contents start undefined, and BuildStrips fills the whole frame.
    QPixmap pm(static_cast<int>(std::ceil(s.width() * dpr)), static_cast<int>(std::ceil(s.height() * dpr)));
    pm.setDevicePixelRatio(dpr);
    return pm;
}

void CopyWindow(QPainter& p, const QPixmap& strip, const QRect& dest, const QRect& src, bool swap)
{
    // An empty window or a strip not yet built draws nothing.
    if (strip.isNull() || dest.width() <= 0 || dest.height() <= 0 || src.width() <= 0 || src.height() <= 0)
        return;
    const QRect d = swap ? Swapped(dest) : dest;
    const QRect s = swap ? Swapped(src) : src;
    const qreal r = strip.devicePixelRatio();
    // The source is given in the pixmap's own pixels.
    p.drawPixmap(QRectF(d), strip, QRectF(s.x() * r, s.y() * r, s.width() * r, s.height() * r));
}

void DrawRaisedThumb(FrameCanvas& c, const QRect& box, const Shades& s)
{
    // Right and bottom are one past the box, so the outer edges fall on its last column and row.
    const int l = box.left(), t = box.top(), r = box.left() + box.width(), b = box.top() + box.height();
    // Highlight along top and left, dark shadow outside and shadow one pixel inside along bottom
    // and right give the raised look.
    c.Line(r - 1, t, l, t, s.Highlight);
    c.Line(l, t, l, b - 1, s.Highlight);
    c.Line(l, b - 1, r - 1, b - 1, s.DkShadow);
    c.Line(r - 1, b - 1, r - 1, t - 1, s.DkShadow);
    c.Line(l + 1, b - 2, r - 2, b - 2, s.Shadow);
    c.Line(r - 2, b - 2, r - 2, t, s.Shadow);
    if (s.ThumbFace != s.Face)
        c.Fill(box.adjusted(2, 2, -2, -2), s.ThumbFace);
}

} // namespace zrslider

namespace zrfader {

using zrslider::Edges;

int Travel(int length)
{
    // A fader 100 pixels long gives the thumb 89 pixels of travel.
    return length - 11;
}

QSize StripSize(int w, int h, int m)
{
    // The strip is the track's width and nearly twice the frame's height, with the thumb near its
    // middle, so a window h − 2 rows tall can slide from showing the thumb at its bottom to
    // showing it at its top.
    return QSize(w - 2 * m, 2 * h - 9);
}

QRect ThumbBox(int w, int h, int m)
{
    return Edges(1, h - 10, w - 2 * m - 1, h - 1);
}

int WindowOffset(double q, int h)
{
    // Offsets run from 1 at position 0 to Travel(h) + 1 at position 1, truncated: with h = 100,
    // 0.5 gives 45 and 1 gives 90.
    return static_cast<int>(q * Travel(h) + 1);
}

Window ThumbWindow(int w, int h, int m, int o, double q)
{
    // Both rectangles are h − 2 rows: with h = 100 the strip has 191 rows and the thumb rows
    // 90–98, so offset 1 copies rows 1–98 and puts the thumb at the bottom of the track, while
    // offset 90 puts it at the top.
    Window win{Edges(m, 1, w - m, h - 1), Edges(0, o, w - 2 * m, o + h - 2)};
    if (q < 1.0) { // keep the dark top row of the track
        win.Dest.setTop(win.Dest.top() + 1);
        win.Src.setTop(win.Src.top() + 1);
    }
    return win;
}

int TickRow(bool horizontal, int h, int n)
{
    return horizontal ? n + 5 : h - 7 - n; // lined up with the thumb's middle
}

double DragPosition(double position, int pixels, int length, bool fine)
{
    const int travel = Travel(length);
    if (travel <= 0)
        return position; // nothing to travel along
    // Each pixel moves 1/travel of the range, a tenth of that when fine: 1 pixel on a travel of 89
    // adds about 0.0112.
    position += (fine ? 0.1 : 1.0) / travel * pixels;
    if (position > 1.0)
        return 1.0;
    if (!(position >= 0.0))
        return 0.0;
    return position;
}

} // namespace zrfader

using zrslider::FrameCanvas;

QJZRSlider::QJZRSlider(QWidget* parent) : QWidget(parent)
{
    // OnMouseMove is raised for hover moves too.
    setMouseTracking(true);
}

double QJZRSlider::GetValue() const
{
    return controlkit::ValueAt(FPosition, FMin, FMax, Logarithmic(), FScale == scOctave);
}

void QJZRSlider::SetValue(double x)
{
    // No OnChange is raised for a program-set value; without strips, which the first paint builds,
    // only the position is kept and that paint places the thumb.
    FPosition = zrslider::Fraction(x, FMin, FMax, Logarithmic(), FScale == scOctave);
    if (!HasStrips())
        return;
    if (controlkit::IsLoading(this))
        update(); // drawn once the form has been set up
    else
        PlaceThumb(false, false);
}

void QJZRSlider::SetMin(double v)
{
    // Read under the old bounds and set again under the new, so the thumb moves to keep the value.
    const double value = GetValue();
    FMin = v;
    SetValue(value);
}

void QJZRSlider::SetMax(double v)
{
    const double value = GetValue();
    FMax = v;
    SetValue(value);
}

void QJZRSlider::SetTickStyle(TTickStyle style)
{
    FTickStyle = style;
    update();
}

void QJZRSlider::SetFrequency(double f)
{
    FFrequency = f;
    if (FTickStyle == tsAuto)
        update();
}

void QJZRSlider::SetOrientation(QJZRSliderOrientation o)
{
    if (o == FOrientation)
        return;
    FOrientation = o;
    // The strips are laid out for the old orientation; freeing them makes the next paint rebuild
    // them.
    FreeStrips();
    update();
}

void QJZRSlider::SetScale(QJZRSliderScale s)
{
    if (s == FScale)
        return;
    FScale = s;
    if (HasStrips() && !controlkit::IsLoading(this))
        PlaceThumb(false, false);
    if (FTickStyle != tsNone)
        update(); // ticks follow the scale
}

void QJZRSlider::AddTick(double v)
{
    FTicks.insert(FTicks.begin(), v);
}

void QJZRSlider::ClearTicks()
{
    FTicks.clear();
}

void QJZRSlider::FreeStrips()
{
    Strip = QPixmap();
    PressedStrip = QPixmap();
}

void QJZRSlider::BuildStrips()
{
    FreeStrips();
    const int w = FrameW(), h = FrameH(), m = Margin();
    const QSize fs = zrfader::StripSize(w, h, m);
    if (fs.width() <= 0 || fs.height() <= 0)
        return; // too small to show a track
    const zrslider::Shades s = zrslider::ShadesOf(this);
    const QRect box = zrfader::ThumbBox(w, h, m);
    Strip = zrslider::MakeStrip(fs, Horizontal(), devicePixelRatioF());
    // Kept so paintEvent can tell whether the strips still fit the frame.
    StripFrameSize = fs;
    {
        QPainter p(&Strip);
        FrameCanvas c(p, Horizontal());
        // The face fill covers the whole strip, then a shadow and a dark column on the left and a
        // highlight column on the right draw the track's sunken sides along its full length.
        c.Fill(QRect(QPoint(0, 0), fs), s.Face);
        c.Line(0, 0, 0, fs.height(), s.Shadow);
        c.Line(1, 0, 1, fs.height(), s.DkShadow);
        c.Line(fs.width() - 1, 0, fs.width() - 1, fs.height(), s.Highlight);
        zrslider::DrawRaisedThumb(c, box, s);
    }
    // The painter above ends with its block, so the copy holds the finished strip; the held strip
    // differs only in the thumb's face.
    PressedStrip = Strip.copy();
    PressedStrip.setDevicePixelRatio(Strip.devicePixelRatio());
    QPainter p(&PressedStrip);
    FrameCanvas c(p, Horizontal());
    c.Fill(box.adjusted(2, 2, -2, -2), s.ThumbHeld);
}

void QJZRSlider::PlaceThumb(bool pressed, bool forced)
{
    // Returning early when the offset is unchanged keeps moves within one pixel from repainting;
    // forced calls on press and release repaint to switch the pressed look.
    const int o = zrfader::WindowOffset(FramePosition(), FrameH());
    const int ox = Horizontal() ? o : 0;
    const int oy = Horizontal() ? 0 : o;
    if (ox == FOffsetX && oy == FOffsetY && !forced)
        return;
    FOffsetX = ox;
    FOffsetY = oy;
    FShowPressed = pressed;
    const int w = FrameW(), h = FrameH(), m = Margin();
    const QRect track = zrslider::Edges(m, 1, w - m, h - 1);
    // Only the track between the tick margins is repainted.
    update(Horizontal() ? zrslider::Swapped(track) : track);
}

void QJZRSlider::DrawThumb(QPainter& p, const QPixmap& strip)
{
    if (strip.isNull())
        return;
    const zrslider::Shades s = zrslider::ShadesOf(this);
    const int w = FrameW(), h = FrameH(), m = Margin();
    const double q = FramePosition();
    FrameCanvas c(p, Horizontal());
    // The track's top row is redrawn first; the window leaves it in place except when the thumb
    // stands at Max.
    c.Pixel(m, 1, s.Shadow);
    c.Line(m + 1, 1, w - m - 3, 1, s.DkShadow);
    c.Pixel(w - m - 2, 1, s.Face);
    const zrfader::Window win = zrfader::ThumbWindow(w, h, m, Horizontal() ? FOffsetX : FOffsetY, q);
    zrslider::CopyWindow(p, strip, win.Dest, win.Src, Horizontal());
    if (q > 0.0)
        c.Pixel(m + 1, h - 2, s.Face);
}

void QJZRSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const zrslider::Shades s = zrslider::ShadesOf(this);
    const int w = FrameW(), h = FrameH(), m = Margin();
    FrameCanvas c(p, Horizontal());
    // The track's outer edges are drawn on every paint, since the window covers only the inside.
    c.Line(m, 0, w - m, 0, s.Shadow);
    c.Line(m + 1, 1, w - m - 2, 1, s.DkShadow);
    c.Line(m, h - 1, w - m - 1, h - 1, s.Highlight);
    c.Line(w - m - 1, h - 1, w - m - 1, -1, s.Highlight);

    // Strips are rebuilt when missing, when the frame size changed or when the pixel ratio
    // differs; a rebuilt strip starts unpressed.
    const bool fits = !Strip.isNull() && StripFrameSize == zrfader::StripSize(w, h, m)
                      && Strip.devicePixelRatio() == devicePixelRatioF();
    if (!fits) {
        BuildStrips();
        FShowPressed = false;
    }
    // The window always follows the position, also after a setting made while the form loaded.
    const int o = zrfader::WindowOffset(FramePosition(), h);
    FOffsetX = Horizontal() ? o : 0;
    FOffsetY = Horizontal() ? 0 : o;
    DrawThumb(p, FShowPressed ? PressedStrip : Strip);

    // Ticks are laid along the same travel as the thumb, so they line up with its positions.
    const int travel = zrfader::Travel(h);
    for (const zrslider::TickMark& t :
         zrslider::TickMarks(travel, FTickStyle, EndTicks, FMin, FMax, FFrequency, FTicks, Logarithmic(),
                             FScale == scOctave))
        zrslider::DrawTick(c, t, zrfader::TickRow(Horizontal(), h, t.Offset), w, s);
}

void QJZRSlider::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
    // Only the left button captures; OnMouseDown has already gone out for every button.
    if (e->button() == Qt::LeftButton) {
        Captured = true;
        ClickArmed = true;
        LastX = pt.x();
        LastY = pt.y();
        PlaceThumb(true, true); // the thumb lights up
    }
    e->accept();
}

void QJZRSlider::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, e->modifiers(), pt.x(), pt.y());
    if (!Captured)
        return;
    // Positive pixels move towards Max: rightward when horizontal, upward when vertical, since
    // screen y grows downward.
    const int pixels = Horizontal() ? pt.x() - LastX : LastY - pt.y();
    FPosition = zrfader::DragPosition(FPosition, pixels, Horizontal() ? width() : height(),
                                      e->modifiers() & Qt::ControlModifier);
    // OnChange fires on every captured move, even when the position stays at an end.
    if (OnChange)
        OnChange(this, GetValue());
    LastX = pt.x();
    LastY = pt.y();
    // Not forced, so a repaint happens only when the offset changed.
    PlaceThumb(true, false);
    e->accept();
}

void QJZRSlider::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    bool click = false;
    if (e->button() == Qt::LeftButton) {
        // A click needs a left press armed here and a release inside the slider; the drag ends
        // before OnMouseUp, and OnClick comes last.
        click = ClickArmed && rect().contains(pt);
        EndDrag();
    }
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (click && OnClick)
        OnClick(this);
    e->accept();
}

void QJZRSlider::EndDrag()
{
    Captured = false;
    ClickArmed = false;
    // Forced so the thumb is redrawn unpressed at its current offset.
    PlaceThumb(false, true);
}

void QJZRSlider::contextMenuEvent(QContextMenuEvent* e)
{
    if (PopupMenu) {
        PopupMenu->popup(e->globalPos());
        e->accept();
    } else {
        // QWidget's handler ignores the event, leaving it to the parent's menu.
        QWidget::contextMenuEvent(e);
    }
}

void QJZRSlider::changeEvent(QEvent* e)
{
    // The strips hold the style's colours.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange
        || e->type() == QEvent::StyleChange) {
        FreeStrips();
        update();
    }
    // A window that loses activation may never see the release, so the drag ends here.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && Captured)
        EndDrag();
    QWidget::changeEvent(e);
}

void QJZRSlider::hideEvent(QHideEvent* e)
{
    // A hidden slider sees no release either.
    if (Captured)
        EndDrag();
    QWidget::hideEvent(e);
}
