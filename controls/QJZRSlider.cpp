#include "controls/QJZRSlider.h"

#include <QPainter>

namespace zrfader {

using zrslider::Edges;

int Travel(int length)
{
    return length - 11;
}

QSize StripSize(int w, int h, int m)
{
    return QSize(w - 2 * m, 2 * h - 9);
}

QRect ThumbBox(int w, int h, int m)
{
    return Edges(1, h - 10, w - 2 * m - 1, h - 1);
}

int WindowOffset(double q, int h)
{
    return static_cast<int>(q * Travel(h) + 1);
}

Window ThumbWindow(int w, int h, int m, int o, double q)
{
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
    position += (fine ? 0.1 : 1.0) / travel * pixels;
    if (position > 1.0)
        return 1.0;
    if (!(position >= 0.0))
        return 0.0;
    return position;
}

} // namespace zrfader

using zrslider::FrameCanvas;

QJZRSlider::QJZRSlider(QWidget* parent)
    : FaderCore(parent, {zrfader::Travel, zrfader::StripSize, zrfader::ThumbBox, zrfader::TickRow})
{
}

double QJZRSlider::GetValue() const
{
    return ValueAt(FPosition);
}

void QJZRSlider::SetValue(double x)
{
    FPosition = FractionOf(x);
    PositionsSet();
}

void QJZRSlider::SetMin(double v)
{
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

void QJZRSlider::ShowPositions()
{
    PlaceThumb(false, false);
}

void QJZRSlider::PlaceThumb(bool pressed, bool forced)
{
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
    update(Horizontal() ? zrslider::Swapped(track) : track);
}

void QJZRSlider::DrawThumbs(QPainter& p, bool rebuilt)
{
    if (rebuilt)
        FShowPressed = false;
    const int w = FrameW(), h = FrameH(), m = Margin();
    const double q = FramePosition();
    const int o = zrfader::WindowOffset(q, h);
    FOffsetX = Horizontal() ? o : 0;
    FOffsetY = Horizontal() ? 0 : o;
    if (!HasStrips())
        return;
    const zrslider::Shades s = zrslider::ShadesOf(this);
    FrameCanvas c(p, Horizontal());
    DrawTrackEnd(c, s);
    const zrfader::Window win = zrfader::ThumbWindow(w, h, m, o, q);
    ShowWindow(p, FShowPressed, win.Dest, win.Src, Horizontal());
    if (q > 0.0)
        c.Pixel(m + 1, h - 2, s.Face);
}

void QJZRSlider::Pressed(QPoint, Qt::KeyboardModifiers)
{
    PlaceThumb(true, true); // the thumb lights up
}

void QJZRSlider::Dragged(int pixels, Qt::KeyboardModifiers modifiers)
{
    FPosition = zrfader::DragPosition(FPosition, pixels, FrameH(), modifiers & Qt::ControlModifier);
    if (OnChange)
        OnChange(this, GetValue());
    PlaceThumb(true, false);
}

void QJZRSlider::Released()
{
    PlaceThumb(false, true);
}
