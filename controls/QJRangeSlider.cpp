#include "controls/QJRangeSlider.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace rangefader {

using zrslider::Edges;

int Travel(int length)
{
    return length - 16;
}

QSize StripSize(int w, int h, int m)
{
    return QSize(w - 2 * m, 2 * h - 7);
}

QRect ThumbBox(int w, int h, int m)
{
    return Edges(1, h - 8, w - 2 * m - 1, h - 1);
}

Windows PlaceWindows(bool horizontal, int w, int h, int m, double p0, double p1)
{
    Windows r;
    if (!horizontal) {
        const int travel = Travel(h);
        const int f = static_cast<int>(travel * p1);
        const int k = static_cast<int>(travel * p0);
        const int s = h - f - 8;
        const int t = f == travel ? 1 : 2;
        const int g = s + k;
        r.UpperDest = Edges(m, t, w - m, s);
        r.UpperSrc = Edges(0, f + 7 + t, w - 2 * m, h - 1);
        r.LowerDest = Edges(m, s, w - m, h - 1);
        r.LowerSrc = Edges(0, g, w - 2 * m, g + h - 1 - s);
        r.EdgeKept = t == 2;
    } else {
        const int travel = Travel(w);
        const int d = static_cast<int>(travel * p0);
        const int i = static_cast<int>(travel * p1);
        const int s = d + 8;
        const int l = d < 1 ? 1 : 2;
        r.LowerDest = Edges(l, m, s, h - m);
        r.LowerSrc = Edges(w - d - 9 + l, 0, w - 1, h - 2 * m);
        r.UpperDest = Edges(s, m, w - 1, h - m);
        r.UpperSrc = Edges(d + w - i - 8, 0, 2 * w - i - 17, h - 2 * m);
        r.EdgeKept = l == 2;
    }
    return r;
}

Grab GrabAt(double a, int travel, double p0, double p1)
{
    if (travel * p1 + 7 <= a && a <= travel * p1 + 15)
        return GrabUpper;
    if (travel * p0 <= a && a <= travel * p0 + 8)
        return GrabLower;
    return GrabNone;
}

Move MoveFor(Grab g, bool shift, bool alt, double delta)
{
    Move m;
    switch (g) {
    case GrabUpper:
        if (shift && alt) {
            m.D1 = delta;
            m.D0 = -delta;
        } else if (shift) {
            m.D0 = m.D1 = delta;
        } else if (alt) {
            m.D0 = delta;
        } else {
            m.D1 = delta;
        }
        break;
    case GrabLower:
        if (shift && alt) {
            m.D0 = delta;
            m.D1 = -delta;
        } else if (shift) {
            m.D0 = m.D1 = delta;
        } else if (alt) {
            m.D1 = delta;
        } else {
            m.D0 = delta;
        }
        break;
    case GrabNone:
        if (shift && alt) {
            m.D0 = -delta;
            m.D1 = delta;
        } else if (shift) {
            m.D1 = delta;
        } else if (alt) {
            m.D0 = delta;
        } else {
            m.D0 = m.D1 = delta;
        }
        break;
    }
    return m;
}

double DeltaFor(int pixels, int travel, bool fine)
{
    if (travel <= 0)
        return 0.0;
    return (fine ? 0.1 : 1.0) / travel * pixels;
}

void Step(double& t, double& u, Move m)
{
    double d0 = m.D0, d1 = m.D1;
    if (t + d0 < 0.0) {
        d0 = -t;
        if (d1 != 0.0)
            d1 = d1 >= 0.0 ? t : -t;
    }
    if (u + d1 > 1.0) {
        d1 = 1.0 - u;
        if (d0 != 0.0)
            d0 = d0 >= 0.0 ? 1.0 - u : -(1.0 - u);
    }
    if (u + d1 < t + d0) {
        if (d0 == 0.0) {
            d1 = t - u;
        } else if (d1 == 0.0) {
            d0 = u - t;
        } else {
            d0 = (u - t) / 2;
            d1 = -(u - t) / 2;
        }
    }
    t = t + d0;
    if (t < 0.0)
        t = 0.0;
    u = u + d1;
    if (u > 1.0)
        u = 1.0;
}

int TickRow(bool horizontal, int h, int n)
{
    return horizontal ? n + 7 : h - 9 - n;
}

} // namespace rangefader

QJRangeSlider::QJRangeSlider(QWidget* parent)
    : FaderCore(parent, {rangefader::Travel, rangefader::StripSize, rangefader::ThumbBox, rangefader::TickRow})
{
    // A press takes the focus so that Shift and Alt changes during the drag arrive.
    setFocusPolicy(Qt::ClickFocus);
}

double QJRangeSlider::GetValue0() const
{
    return ValueAt(FPosition0);
}

double QJRangeSlider::GetValue1() const
{
    return ValueAt(FPosition1);
}

void QJRangeSlider::OrderPositions()
{
    FPosition0 = std::min(Asked0, Asked1);
    FPosition1 = std::max(Asked0, Asked1);
}

void QJRangeSlider::SetValue0(double x)
{
    Asked0 = FractionOf(x);
    OrderPositions();
    PositionsSet();
}

void QJRangeSlider::SetValue1(double x)
{
    Asked1 = FractionOf(x);
    OrderPositions();
    PositionsSet();
}

void QJRangeSlider::SetMin(double v)
{
    const double v0 = GetValue0(), v1 = GetValue1();
    FMin = v;
    SetValue0(v0);
    SetValue1(v1);
}

void QJRangeSlider::SetMax(double v)
{
    const double v0 = GetValue0(), v1 = GetValue1();
    FMax = v;
    SetValue0(v0);
    SetValue1(v1);
}

void QJRangeSlider::ShowPositions()
{
    PlaceThumbs(false, false, false);
}

void QJRangeSlider::PlaceThumbs(bool upperPressed, bool lowerPressed, bool forced)
{
    const rangefader::Windows w =
        rangefader::PlaceWindows(Horizontal(), width(), height(), Margin(), FPosition0, FPosition1);
    if (w == FWindows && !forced)
        return;
    FWindows = w;
    FUpperPressed = upperPressed;
    FLowerPressed = lowerPressed;
    update();
}

void QJRangeSlider::ShowPressed(bool shift, bool alt)
{
    const rangefader::Move m = rangefader::MoveFor(FGrabbed, shift, alt, 1.0);
    PlaceThumbs(m.D1 != 0.0, m.D0 != 0.0, true);
}

void QJRangeSlider::DrawThumbs(QPainter& p, bool rebuilt)
{
    if (rebuilt)
        FUpperPressed = FLowerPressed = false;
    FWindows = rangefader::PlaceWindows(Horizontal(), width(), height(), Margin(), FPosition0, FPosition1);
    if (!HasStrips())
        return;
    if (FWindows.EdgeKept) {
        zrslider::FrameCanvas c(p, Horizontal());
        DrawTrackEnd(c, zrslider::ShadesOf(this));
    }
    ShowWindow(p, FUpperPressed, FWindows.UpperDest, FWindows.UpperSrc, false);
    ShowWindow(p, FLowerPressed, FWindows.LowerDest, FWindows.LowerSrc, false);
}

void QJRangeSlider::Pressed(QPoint at, Qt::KeyboardModifiers modifiers)
{
    const double a = Horizontal() ? at.x() : height() - at.y();
    FGrabbed = rangefader::GrabAt(a, Travel(), FPosition0, FPosition1);
    ShowPressed(modifiers & Qt::ShiftModifier, modifiers & Qt::AltModifier);
    setFocus(Qt::MouseFocusReason);
}

void QJRangeSlider::Dragged(int pixels, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const double delta = rangefader::DeltaFor(pixels, Travel(), modifiers & Qt::ControlModifier);
    double t = FPosition0, u = FPosition1;
    rangefader::Step(t, u, rangefader::MoveFor(FGrabbed, shift, alt, delta));
    FPosition0 = Asked0 = t;
    FPosition1 = Asked1 = u;
    if (OnChange)
        OnChange(this, GetValue0(), GetValue1());
    const rangefader::Move shown = rangefader::MoveFor(FGrabbed, shift, alt, 1.0);
    PlaceThumbs(shown.D1 != 0.0, shown.D0 != 0.0, false);
}

void QJRangeSlider::Released()
{
    FUpperPressed = FLowerPressed = false;
    update();
}

void QJRangeSlider::KeyChange(QKeyEvent* e, bool down)
{
    if (!Dragging()) {
        e->ignore();
        return;
    }
    // A key event's modifiers may not yet include the modifier key being pressed or released.
    bool shift = e->modifiers() & Qt::ShiftModifier;
    bool alt = e->modifiers() & Qt::AltModifier;
    if (e->key() == Qt::Key_Shift)
        shift = down;
    if (e->key() == Qt::Key_Alt)
        alt = down;
    ShowPressed(shift, alt);
    e->accept();
}

void QJRangeSlider::keyPressEvent(QKeyEvent* e)
{
    KeyChange(e, true);
}

void QJRangeSlider::keyReleaseEvent(QKeyEvent* e)
{
    KeyChange(e, false);
}
