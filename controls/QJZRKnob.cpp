/*
 * Turns a position held in 0..1 into a round knob: the knob functions do the geometry, mapping a
 * position to an angle over three quarters of a turn and that angle to a four-cornered pointer
 * inside a bevelled body, while the widget keeps the position, derives its value through
 * controlkit and paints. Program-set values pass through SetValue, which clamps them to a
 * position; drags change the position directly in mouseMoveEvent. paintEvent records the pointer
 * box and polygon it drew, and MovePointer uses that polygon to repaint only the old and the new
 * pointer, so PointerBoxFor must keep to the same insets that paintEvent applies.
 */
#include "controls/QJZRKnob.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <numbers>

namespace knob {

using std::numbers::pi;

double PositionFor(double value, double min, double max, QJZRKnobScale scale)
{
    if (value > max)
        return 1.0;
    // The negated comparison sends both values below min and NaN to 0.
    if (!(value >= min))
        return 0.0;
    const double p = controlkit::PositionOf(value, min, max, scale == ksLogarithmic);
    if (!(p >= 0.0)) // NaN from infinite bounds
        return 0.0;
    return p > 1.0 ? 1.0 : p;
}

double ValueAt(double position, double min, double max, QJZRKnobScale scale)
{
    return controlkit::ValueAt(position, min, max, scale == ksLogarithmic);
}

double DragPosition(double position, int lastY, int y, bool fine)
{
    const double step = fine ? 0.001 : 0.01;
    // Screen y grows downward, so lastY - y is positive for upward movement: a move from y 100 to
    // y 90 adds 10 × 0.01 = 0.1, or 0.01 when fine.
    position += step * (lastY - y);
    if (position > 1.0)
        return 1.0;
    if (!(position >= 0.0))
        return 0.0;
    return position;
}

double Angle(double position)
{
    // Position 0 maps to 0.25π and position 1 to 1.75π, a sweep of 1.5π; 0.5 gives π, which
    // PointOn puts at the top.
    return (1.5 * position + 0.25) * pi;
}

QPointF PointOn(const QRect& box, double theta)
{
    // Only the width is used, so the box is taken as square; at θ = π, sin is 0 and cos is −1,
    // which gives the top centre (left + s/2, top).
    const double s = box.width();
    return QPointF(box.left() + s * (1.0 - std::sin(theta)) / 2.0, box.top() + s * (1.0 + std::cos(theta)) / 2.0);
}

QRect BodyBox(int width, int height)
{
    QRect r(0, 0, width, height);
    // A 40×30 client gives left 5 and width 30; setLeft keeps the right edge, so the setWidth that
    // follows is what fixes the size.
    if (width > height) {
        r.setLeft((width - height) / 2);
        r.setWidth(height);
    } else if (height > width) {
        r.setTop((height - width) / 2);
        r.setHeight(width);
    }
    return r;
}

static QRect Shrink(const QRect& r, int n)
{
    return QRect(r.left() + n, r.top() + n, r.width() - 2 * n, r.height() - 2 * n);
}

QRect PointerBoxFor(int width, int height, TTickStyle ticks)
{
    QRect box = BodyBox(width, height);
    // The inset of kTickLength + 3 and then 2 matches the 7-pixel tick ring and 2-pixel bevel that
    // paintEvent takes off, so MovePointer works on the box the pointer is drawn in.
    if (ticks != tsNone)
        box = Shrink(box, kTickLength + 3);
    return Shrink(box, 2);
}

std::array<QPoint, 4> PointerPolygon(const QRect& box, double theta)
{
    const double L = box.left(), T = box.top(), S = box.width();
    // The outer end lies on a ring inset by S/6 and the inner end on a circle inset by S/3;
    // corners 0 and 1 are the outer end at θ ± 0.08 rad, and corners 2 and 3 are those points
    // moved by the radial step dx, dy. For S = 30 at θ = π the ring point is (L+15, T+5) and the
    // inner one (L+15, T+10), so the pointer runs 5 pixels down from near the top.
    const double e = std::trunc(S / 6.0);
    auto ring = [&](double phi) {
        return QPointF(L + e + (S - 2 * e) * (1.0 - std::sin(phi)) / 2.0, T + e + (S - 2 * e) * (1.0 + std::cos(phi)) / 2.0);
    };
    const QPointF p1 = ring(theta + 0.08), p2 = ring(theta - 0.08);
    const double dx = (S - 2 * S / 3) * (1.0 - std::sin(theta)) / 2.0 + S / 3 - ((S - 2 * e) * (1.0 - std::sin(theta)) / 2.0 + e);
    const double dy = (S - 2 * S / 3) * (1.0 + std::cos(theta)) / 2.0 + S / 3 - ((S - 2 * e) * (1.0 + std::cos(theta)) / 2.0 + e);
    // Rounds halves up for non-negative coordinates.
    auto integral = [](double x, double y) {
        return QPoint(static_cast<int>(std::trunc(x + 0.5)), static_cast<int>(std::trunc(y + 0.5)));
    };
    return {integral(p1.x(), p1.y()), integral(p2.x(), p2.y()), integral(p2.x() + dx, p2.y() + dy),
            integral(p1.x() + dx, p1.y() + dy)};
}

std::array<bool, 4> PointerEdgesLit(double theta)
{
    // The flags follow PointerPolygon's edge order: outer end, inner end, side 1–2, side 3–0. At
    // the top, θ = π, only the inner end and side 3–0 are lit.
    return {theta < pi / 2 || theta > 5 * pi / 4, pi / 2 < theta && theta < 5 * pi / 4,
            theta < 3 * pi / 4 || theta > 7 * pi / 4, 3 * pi / 4 <= theta && theta <= 7 * pi / 4};
}

} // namespace knob

QJZRKnob::QJZRKnob(QWidget* parent) : QWidget(parent) {}

double QJZRKnob::Value() const
{
    // The value is not stored but derived from the position each time, so a value set outside
    // min..max reads back as the bound it was clamped to.
    return knob::ValueAt(FPosition, FMin, FMax, FScale);
}

void QJZRKnob::SetValue(double x)
{
    const double old = FPosition;
    // OnChange carries the value asked for, not the clamped one, and only when the position moved:
    // setting 5 on a knob with max 1 that already stands at 1 raises nothing.
    FPosition = knob::PositionFor(x, FMin, FMax, FScale);
    if (FPosition != old)
        MovePointer();
    if (OnChange && FPosition != old && !controlkit::IsLoading(this))
        OnChange(this, x);
}

void QJZRKnob::SetMin(double v)
{
    // The value is read under the old bounds and set again under the new, so the pointer moves to
    // keep it, clamping if it now falls outside, and OnChange may fire.
    const double keep = Value();
    FMin = v;
    if (FTickStyle != tsNone)
        update(); // the ticks stand at new angles
    SetValue(keep);
}

void QJZRKnob::SetMax(double v)
{
    const double keep = Value();
    FMax = v;
    if (FTickStyle != tsNone)
        update();
    SetValue(keep);
}

void QJZRKnob::SetTickStyle(TTickStyle s)
{
    FTickStyle = s;
    // A full repaint, since showing or hiding ticks changes the body's insets and the pointer box.
    update();
}

void QJZRKnob::SetFrequency(double f)
{
    FFrequency = f;
    // Only automatic ticks are spaced by the frequency.
    if (FTickStyle == tsAuto)
        update();
}

void QJZRKnob::SetScale(QJZRKnobScale s)
{
    // The pointer stays where it is; only the value it stands for changes.
    FScale = s;
}

void QJZRKnob::AddTick(double v)
{
    // Nothing is repainted; the list shows at the next paint.
    FTicks.insert(FTicks.begin(), v);
}

void QJZRKnob::ClearTicks()
{
    FTicks.clear();
}

void QJZRKnob::MovePointer()
{
    const QRect box = knob::PointerBoxFor(width(), height(), FTickStyle);
    const auto now = knob::PointerPolygon(box, knob::Angle(FPosition));
    // The dirty area covers the new polygon and, once a pointer has been drawn, the last drawn
    // one; FPointerPolygon changes only in paintEvent, so several moves before a paint still erase
    // the pointer that is on screen.
    QRect dirty = QPolygon(QList<QPoint>(now.begin(), now.end())).boundingRect();
    if (FPointerPolygon[0].x() != -1)
        dirty = dirty.united(QPolygon(QList<QPoint>(FPointerPolygon.begin(), FPointerPolygon.end())).boundingRect());
    // Two extra pixels each way take in the edge lines drawn along the polygon.
    update(dirty.adjusted(-2, -2, 2, 2));
}

void QJZRKnob::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // Only the left button drags; Qt's implicit grab would follow any button.
    if (e->button() == Qt::LeftButton)
        Captured = true;
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), p.x(), p.y());
    // The last point is recorded for every button, though only a left press starts a drag.
    FLastX = p.x();
    FLastY = p.y();
    e->accept();
}

void QJZRKnob::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, e->modifiers(), p.x(), p.y());
    if (Captured) {
        const double old = FPosition;
        // Only vertical movement turns the knob; Control gives the fine step.
        FPosition = knob::DragPosition(FPosition, FLastY, p.y(), e->modifiers() & Qt::ControlModifier);
        if (OnChange)
            OnChange(this, Value()); // on every captured move, also when held at an end
        FLastX = p.x();
        FLastY = p.y();
        if (FPosition != old)
            MovePointer();
    }
    e->accept();
}

void QJZRKnob::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // A click needs a left release that ends a drag begun here and lands inside the knob;
    // OnMouseUp is raised before OnClick.
    const bool click = e->button() == Qt::LeftButton && Captured && rect().contains(p);
    if (e->button() == Qt::LeftButton)
        Captured = false;
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), p.x(), p.y());
    if (click && OnClick)
        OnClick(this);
    e->accept();
}

void QJZRKnob::contextMenuEvent(QContextMenuEvent* e)
{
    // Without a menu of its own the knob leaves the right click to its parent's menu.
    if (!PopupMenu) {
        e->ignore();
        return;
    }
    PopupMenu->popup(e->globalPos());
    e->accept();
}

void QJZRKnob::hideEvent(QHideEvent* e)
{
    // A knob hidden (or disabled, below) in the middle of a drag never sees the release: end the
    // drag here, or a later move with another button held would turn it.
    Captured = false;
    QWidget::hideEvent(e);
}

void QJZRKnob::changeEvent(QEvent* e)
{
    // Disabling in the middle of a drag ends it for the same reason as hiding; palette and enabled
    // changes repaint because every colour is taken from the palette.
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        Captured = false;
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(e);
}

static void DrawTick(QPainter& p, const QRect& box, double min, double max, double v, int n)
{
    const double f = (v - min) / (max - min); // ticks stand on the linear sweep whatever the scale
    // Equal or infinite bounds give a fraction that is not finite, and the tick is skipped.
    if (!std::isfinite(f))
        return;
    const double theta = knob::Angle(f);
    const QPointF a = knob::PointOn(box, theta);
    // The tick runs n pixels inward from the body's rim along the radius: kTickLength + 1 for the
    // min and max ticks, kTickLength for the others.
    const QPointF b = knob::PointOn(QRect(box.left() + n, box.top() + n, box.width() - 2 * n, box.height() - 2 * n), theta);
    p.drawLine(QPoint(static_cast<int>(a.x()), static_cast<int>(a.y())), QPoint(static_cast<int>(b.x()), static_cast<int>(b.y())));
}

// QPainter takes angles in sixteenths of a degree, with zero at three o'clock and
// counter-clockwise positive, so start 45 with span 180 is the upper-left half and start 225 with
// span 181 the lower-right half, overlapping it by one degree.
static void DrawArc(QPainter& p, double x, double y, double w, double h, int a, int s)
{
    // Centre the one-pixel line on the pixels inside the box.
    p.drawArc(QRectF(x + 0.5, y + 0.5, w - 1.0, h - 1.0), a * 16, s * 16);
}

void QJZRKnob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect box = knob::BodyBox(width(), height());
    // Ticks need distinct bounds.
    if (FTickStyle != tsNone && FMax != FMin) {
        p.setPen(SysColor(clBtnText, this));
        DrawTick(p, box, FMin, FMax, FMin, knob::kTickLength + 1);
        DrawTick(p, box, FMin, FMax, FMax, knob::kTickLength + 1);
        if (FTickStyle == tsAuto)
            for (double v : controlkit::AutoTicks(FMin, FMax, FFrequency))
                DrawTick(p, box, FMin, FMax, v, knob::kTickLength);
        else
            for (double v : FTicks)
                DrawTick(p, box, FMin, FMax, v, knob::kTickLength);
    }
    if (FTickStyle != tsNone)
        box = QRect(box.left() + 7, box.top() + 7, box.width() - 14, box.height() - 14);

    p.setRenderHint(QPainter::Antialiasing, true);
    const double L = box.left(), T = box.top(), W = box.width(), H = box.height();
    // The outer ring is shadowed above and left and lit below and right, so it reads as a sunken
    // groove; the inner ring, two pixels in, reverses this so the body looks raised.
    p.setPen(SysColor(clBtnShadow, this));
    DrawArc(p, L, T, W, H, 45, 180);
    p.setPen(SysColor(clBtnHighlight, this));
    DrawArc(p, L, T, W, H, 225, 181);
    box = QRect(box.left() + 2, box.top() + 2, box.width() - 4, box.height() - 4);
    const double l = box.left(), t = box.top(), w = box.width(), h = box.height();
    p.setPen(SysColor(clBtnHighlight, this));
    DrawArc(p, l + 1, t + 1, w - 2, h - 2, 45, 180);
    p.setPen(SysColor(clBtnShadow, this));
    // Two shadow arcs, offset by a pixel across and down, thicken the lower-right edge under the
    // darkest one.
    DrawArc(p, l, t + 1, w, h - 2, 225, 181);
    DrawArc(p, l + 1, t, w - 2, h, 225, 181);
    p.setPen(SysColor(cl3DDkShadow, this));
    DrawArc(p, l, t, w, h, 225, 181);
    // Antialiasing is turned off so the pointer's whole-pixel corners and edges come out crisp.
    p.setRenderHint(QPainter::Antialiasing, false);

    // This box and the corners stored below are what MovePointer uses for its dirty area.
    FPointerBox = box;
    const double theta = knob::Angle(FPosition);
    const auto q = knob::PointerPolygon(box, theta);
    // The darkest colour stands out from a light face as the text does; on a dark face it would all but
    // vanish, and the text colour takes its place.
    const bool dark = controlkit::DarkPalette(this);
    const QColor pointer = SysColor(dark ? clBtnText : cl3DDkShadow, this);
    p.setPen(pointer);
    p.setBrush(pointer);
    p.drawPolygon(q.data(), 4);
    const auto lit = knob::PointerEdgesLit(theta);
    // A narrow pointer (upright, on a small knob) is little more than its edges. On a dark face the
    // raised look's edges, both near the face's own grey, would hide it: it is drawn flat there.
    const QColor light = dark ? pointer : SysColor(clBtnHighlight, this);
    const QColor shade = dark ? pointer : SysColor(clBtnShadow, this);
    const int ends[4][2] = {{0, 1}, {2, 3}, {1, 2}, {3, 0}};
    for (int i = 0; i < 4; ++i) {
        p.setPen(lit[i] ? light : shade);
        p.drawLine(q[ends[i][0]], q[ends[i][1]]);
    }
    FPointerPolygon = q;
}
