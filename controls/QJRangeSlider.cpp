/*
 * A two-thumb range slider that draws its thumbs by copying windows from a prebuilt strip pixmap
 * rather than painting each thumb on its own. The rangefader helpers are pure geometry and
 * arithmetic: PlaceWindows turns the two fractions into source and destination rectangles, GrabAt
 * picks a thumb from a press, MoveFor and DeltaFor turn a drag into per-thumb deltas, and Step
 * clamps them. The widget keeps FPosition0 <= FPosition1 as fractions in 0..1, builds Strip and
 * PressedStrip lazily in paintEvent, and recomputes FWindows there on every paint. Values are
 * converted through the min, max, logarithmic and octave settings.
 */
#include "controls/QJRangeSlider.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace rangefader {

using zrslider::Edges;

int Travel(int length)
{
    // The pixels over which a fraction from 0 to 1 moves, e.g. 116 gives 100.
    return length - 16;
}

QSize StripSize(int w, int h, int m)
{
    // Taller than the frame (2 * 116 - 7 = 225 for h = 116), so each window can start at a row
    // that depends on its position.
    return QSize(w - 2 * m, 2 * h - 7);
}

QRect ThumbBox(int w, int h, int m)
{
    return Edges(1, h - 8, w - 2 * m - 1, h - 1);
}

Windows PlaceWindows(bool horizontal, int w, int h, int m, double p0, double p1)
{
    Windows r;
    // Vertical: fraction 0 is at the bottom. s is the row where the upper window ends and the
    // lower one starts. With h = 116, p1 = 0.5, p0 = 0.2: f = 50, s = 58, t = 2, k = 20, g = 78,
    // so the upper window copies rows 59..115 to 2..58 and the lower one copies rows 78..135 to
    // 58..115.
    if (!horizontal) {
        const int travel = Travel(h);
        const int f = static_cast<int>(travel * p1);
        const int k = static_cast<int>(travel * p0);
        const int s = h - f - 8;
        // When the upper thumb is at the top end the window covers row 1; otherwise row 1 is left
        // out and DrawThumbs redraws it (EdgeKept).
        const int t = f == travel ? 1 : 2;
        const int g = s + k;
        r.UpperDest = Edges(m, t, w - m, s);
        r.UpperSrc = Edges(0, f + 7 + t, w - 2 * m, h - 1);
        r.LowerDest = Edges(m, s, w - m, h - 1);
        r.LowerSrc = Edges(0, g, w - 2 * m, g + h - 1 - s);
        r.EdgeKept = t == 2;
    } else {
        // Horizontal: fraction 0 is at the left and the lower window comes first; l plays the role
        // of t, starting at column 1 only when the lower thumb is at the left end.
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
    // The upper thumb is tested first, so where the two zones overlap the upper one wins. With
    // travel 100, p0 = 0.2, p1 = 0.5: 57..65 grabs the upper thumb, 20..28 the lower one.
    if (travel * p1 + 7 <= a && a <= travel * p1 + 15)
        return GrabUpper;
    if (travel * p0 <= a && a <= travel * p0 + 8)
        return GrabLower;
    return GrabNone;
}

Move MoveFor(Grab g, bool shift, bool alt, double delta)
{
    Move m;
    // Plain drag moves the grabbed thumb, Shift moves both, Alt moves the other one, and Shift+Alt
    // moves them in opposite directions. With nothing grabbed, a plain drag moves both and
    // Shift+Alt spreads them apart.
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
    // Guards the division; a frame too small for travel gives no movement.
    if (travel <= 0)
        return 0.0;
    // Ctrl gives a tenth: with travel 100, 5 pixels give 0.05, or 0.005 when fine.
    return (fine ? 0.1 : 1.0) / travel * pixels;
}

void Step(double& t, double& u, Move m)
{
    double d0 = m.D0, d1 = m.D1;
    // When the lower end would pass 0, both deltas shrink to the same size, so a paired move keeps
    // its width: t = 0.1, u = 0.5, both -0.3 give t = 0, u = 0.4.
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
    // Crossing: a lone moving end stops at the other one, and two ends moving towards each other
    // meet at the midpoint.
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
    // Final clamps against rounding.
    if (t < 0.0)
        t = 0.0;
    u = u + d1;
    if (u > 1.0)
        u = 1.0;
}

int TickRow(bool horizontal, int h, int n)
{
    // Converts a tick offset along the travel to a frame row; in the vertical case it is counted
    // up from the bottom.
    return horizontal ? n + 7 : h - 9 - n;
}

} // namespace rangefader

using zrslider::FrameCanvas;

QJRangeSlider::QJRangeSlider(QWidget* parent) : QWidget(parent)
{
    // Move events arrive without a button held, so OnMouseMove fires on hover too.
    setMouseTracking(true);
    // A press takes the focus so that Shift and Alt changes during the drag arrive.
    setFocusPolicy(Qt::ClickFocus);
}

double QJRangeSlider::GetValue0() const
{
    return controlkit::ValueAt(FPosition0, FMin, FMax, Logarithmic(), FScale == rscOctave);
}

double QJRangeSlider::GetValue1() const
{
    return controlkit::ValueAt(FPosition1, FMin, FMax, Logarithmic(), FScale == rscOctave);
}

double QJRangeSlider::FractionOf(double x) const
{
    return zrslider::Fraction(x, FMin, FMax, Logarithmic(), FScale == rscOctave);
}

void QJRangeSlider::OrderPositions()
{
    // Asked0 and Asked1 keep the fractions as they were set; the positions are their sorted pair,
    // e.g. Asked0 = 0.8, Asked1 = 0.5 give FPosition0 = 0.5, FPosition1 = 0.8.
    FPosition0 = std::min(Asked0, Asked1);
    FPosition1 = std::max(Asked0, Asked1);
}

void QJRangeSlider::SettingDone()
{
    // Without strips the next paint places the windows anyway.
    if (!HasStrips())
        return;
    if (controlkit::IsLoading(this))
        update(); // drawn once the form has been set up
    else
        PlaceThumbs(false, false, false);
}

void QJRangeSlider::SetValue0(double x)
{
    Asked0 = FractionOf(x);
    OrderPositions();
    SettingDone();
}

void QJRangeSlider::SetValue1(double x)
{
    Asked1 = FractionOf(x);
    OrderPositions();
    SettingDone();
}

void QJRangeSlider::SetMin(double v)
{
    // The values are read under the old range and set again, so the positions move to keep the
    // values.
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

void QJRangeSlider::SetTickStyle(TTickStyle style)
{
    FTickStyle = style;
    update();
}

void QJRangeSlider::SetFrequency(double f)
{
    FFrequency = f;
    // Only the automatic tick style reads the frequency.
    if (FTickStyle == tsAuto)
        update();
}

void QJRangeSlider::SetOrientation(QJRangeSliderOrientation o)
{
    if (o == FOrientation)
        return;
    FOrientation = o;
    // The strips are drawn for one orientation; the next paint rebuilds them.
    FreeStrips();
    update();
}

void QJRangeSlider::SetScale(QJRangeSliderScale s)
{
    if (s == FScale)
        return;
    // The fractions stay as they are, so GetValue0 and GetValue1 read different values under the
    // new scale.
    FScale = s;
    SettingDone();
    if (FTickStyle != tsNone)
        update(); // ticks follow the scale
}

void QJRangeSlider::AddTick(double v)
{
    // Inserted at the front, so the list holds ticks in reverse add order; neither this nor
    // ClearTicks repaints.
    FTicks.insert(FTicks.begin(), v);
}

void QJRangeSlider::ClearTicks()
{
    FTicks.clear();
}

void QJRangeSlider::FreeStrips()
{
    Strip = QPixmap();
    PressedStrip = QPixmap();
}

void QJRangeSlider::BuildStrips()
{
    // Freed first so that a frame too small leaves both strips null, which DrawThumbs checks.
    FreeStrips();
    const int w = FrameW(), h = FrameH(), m = Margin();
    const QSize fs = rangefader::StripSize(w, h, m);
    if (fs.width() <= 0 || fs.height() <= 0)
        return;
    const zrslider::Shades s = zrslider::ShadesOf(this);
    const QRect box = rangefader::ThumbBox(w, h, m);
    Strip = zrslider::MakeStrip(fs, Horizontal(), devicePixelRatioF());
    StripFrameSize = fs;
    {
        QPainter p(&Strip);
        FrameCanvas c(p, Horizontal());
        c.Fill(QRect(QPoint(0, 0), fs), s.Face);
        c.Line(0, 0, 0, fs.height(), s.Shadow);
        c.Line(1, 0, 1, fs.height(), s.DkShadow);
        c.Line(fs.width() - 1, 0, fs.width() - 1, fs.height(), s.Highlight);
        zrslider::DrawRaisedThumb(c, box, s);
    }
    PressedStrip = Strip.copy();
    // Keeps the copy at the same scale, which the fit test in paintEvent compares.
    PressedStrip.setDevicePixelRatio(Strip.devicePixelRatio());
    QPainter p(&PressedStrip);
    FrameCanvas c(p, Horizontal());
    c.Fill(box.adjusted(2, 2, -2, -2), s.ThumbHeld);
}

void QJRangeSlider::PlaceThumbs(bool upperPressed, bool lowerPressed, bool forced)
{
    const rangefader::Windows w =
        rangefader::PlaceWindows(Horizontal(), width(), height(), Margin(), FPosition0, FPosition1);
    // An unchanged layout returns early and leaves the pressed flags as they were; only forced
    // calls always apply them.
    if (w == FWindows && !forced)
        return;
    FWindows = w;
    FUpperPressed = upperPressed;
    FLowerPressed = lowerPressed;
    update();
}

void QJRangeSlider::ShowPressed(bool shift, bool alt)
{
    // A unit move reveals which ends a drag would move: D1 marks the upper thumb pressed, D0 the
    // lower one.
    const rangefader::Move m = rangefader::MoveFor(FGrabbed, shift, alt, 1.0);
    PlaceThumbs(m.D1 != 0.0, m.D0 != 0.0, true);
}

void QJRangeSlider::DrawThumbs(QPainter& p)
{
    if (Strip.isNull())
        return;
    // With t or l at 2 the windows leave row 1 uncovered, so its edge line is drawn here.
    if (FWindows.EdgeKept) {
        const zrslider::Shades s = zrslider::ShadesOf(this);
        const int w = FrameW(), m = Margin();
        FrameCanvas c(p, Horizontal());
        c.Pixel(m, 1, s.Shadow);
        c.Line(m + 1, 1, w - m - 3, 1, s.DkShadow);
        c.Pixel(w - m - 2, 1, s.Face);
    }
    zrslider::CopyWindow(p, FUpperPressed ? PressedStrip : Strip, FWindows.UpperDest, FWindows.UpperSrc, false);
    zrslider::CopyWindow(p, FLowerPressed ? PressedStrip : Strip, FWindows.LowerDest, FWindows.LowerSrc, false);
}

void QJRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const zrslider::Shades s = zrslider::ShadesOf(this);
    const int w = FrameW(), h = FrameH(), m = Margin();
    FrameCanvas c(p, Horizontal());
    c.Line(m, 0, w - m, 0, s.Shadow);
    c.Line(m + 1, 1, w - m - 2, 1, s.DkShadow);
    c.Line(m, h - 1, w - m - 1, h - 1, s.Highlight);
    c.Line(w - m - 1, h - 1, w - m - 1, -1, s.Highlight);

    // The strips are rebuilt after they were freed, after a resize and after a change of device
    // pixel ratio; a rebuild drops the pressed look.
    const bool fits = !Strip.isNull() && StripFrameSize == rangefader::StripSize(w, h, m)
                      && Strip.devicePixelRatio() == devicePixelRatioF();
    if (!fits) {
        BuildStrips();
        FUpperPressed = FLowerPressed = false;
    }
    // The windows always follow the positions, also after settings made while the form loaded.
    FWindows = rangefader::PlaceWindows(Horizontal(), width(), height(), m, FPosition0, FPosition1);
    DrawThumbs(p);

    const int travel = rangefader::Travel(h);
    // Ticks come after the thumbs, so they are drawn over them.
    for (const zrslider::TickMark& t :
         zrslider::TickMarks(travel, FTickStyle, EndTicks, FMin, FMax, FFrequency, FTicks, Logarithmic(),
                             FScale == rscOctave))
        zrslider::DrawTick(c, t, rangefader::TickRow(Horizontal(), h, t.Offset), w, s);
}

void QJRangeSlider::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    // Fired for every button before any drag state is set.
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (e->button() == Qt::LeftButton) {
        Captured = true;
        ClickArmed = true;
        LastX = pt.x();
        LastY = pt.y();
        // Measured from the bottom in the vertical case, matching PlaceWindows.
        const double a = Horizontal() ? pt.x() : height() - pt.y();
        FGrabbed = rangefader::GrabAt(a, rangefader::Travel(FrameH()), FPosition0, FPosition1);
        ShowPressed(e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::AltModifier);
        // Shift and Alt changes during the drag arrive as key events only with focus.
        setFocus(Qt::MouseFocusReason);
    }
    e->accept();
}

void QJRangeSlider::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, e->modifiers(), pt.x(), pt.y());
    if (!Captured)
        return;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool alt = e->modifiers() & Qt::AltModifier;
    // The delta is taken from the last event, so moving up in the vertical case is positive.
    const int pixels = Horizontal() ? pt.x() - LastX : LastY - pt.y();
    const double delta =
        rangefader::DeltaFor(pixels, rangefader::Travel(FrameH()), e->modifiers() & Qt::ControlModifier);
    double t = FPosition0, u = FPosition1;
    rangefader::Step(t, u, rangefader::MoveFor(FGrabbed, shift, alt, delta));
    // Asked0 and Asked1 follow the drag, so a later SetValue pairs with the dragged position.
    FPosition0 = Asked0 = t;
    FPosition1 = Asked1 = u;
    // Fires for each captured move, even when clamping left the positions unchanged.
    if (OnChange)
        OnChange(this, GetValue0(), GetValue1());
    LastX = pt.x();
    LastY = pt.y();
    const rangefader::Move shown = rangefader::MoveFor(FGrabbed, shift, alt, 1.0);
    PlaceThumbs(shown.D1 != 0.0, shown.D0 != 0.0, false);
    e->accept();
}

void QJRangeSlider::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    bool click = false;
    if (e->button() == Qt::LeftButton) {
        // ClickArmed is not cleared by moves, so a drag that ends inside the widget also counts as
        // a click.
        click = ClickArmed && rect().contains(pt);
        EndDrag();
    }
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), pt.x(), pt.y());
    // OnClick comes after OnMouseUp.
    if (click && OnClick)
        OnClick(this);
    e->accept();
}

void QJRangeSlider::EndDrag()
{
    Captured = false;
    ClickArmed = false;
    FUpperPressed = FLowerPressed = false;
    // The windows stay as they are; the repaint shows both thumbs released.
    update();
}

void QJRangeSlider::KeyChange(QKeyEvent* e, bool down)
{
    if (!Captured) {
        // Outside a drag the key goes on to the parent.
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

void QJRangeSlider::contextMenuEvent(QContextMenuEvent* e)
{
    if (PopupMenu) {
        PopupMenu->popup(e->globalPos());
        e->accept();
    } else {
        QWidget::contextMenuEvent(e);
    }
}

void QJRangeSlider::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange
        || e->type() == QEvent::StyleChange) {
        // These changes alter the shades baked into the strips, so the next paint rebuilds them.
        FreeStrips();
        update();
    }
    // A release may never arrive once the window loses activation or the widget is hidden, so the
    // drag ends here.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && Captured)
        EndDrag();
    QWidget::changeEvent(e);
}

void QJRangeSlider::hideEvent(QHideEvent* e)
{
    if (Captured)
        EndDrag();
    QWidget::hideEvent(e);
}
