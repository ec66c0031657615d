#include "controls/flatbutton.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace flatbutton {

bool Inside(int x, int y, int width, int height)
{
    return x >= 1 && x <= width && y >= 1 && y <= height;
}

unsigned char NextState(unsigned char state, bool inside)
{
    switch (state) {
    case Idle: return inside ? Hot : Idle;
    case Hot: return inside ? Hot : Idle;
    case Pressed: return inside ? Pressed : PressedOutside;
    case PressedOutside: return inside ? Pressed : PressedOutside;
    }
    return Idle;
}

} // namespace flatbutton

using namespace flatbutton;

QJFlatButton::QJFlatButton(QWidget* parent) : QWidget(parent)
{
    // Hover shows the raised edge, so moves without a button must arrive.
    setMouseTracking(true);
}

QSize QJFlatButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(FCaption) + 8, fm.height() + 6);
}

void QJFlatButton::SetCaption(const QString& c)
{
    if (c == FCaption)
        return;
    FCaption = c;
    update();
}

void QJFlatButton::SetHeldDown(bool held)
{
    if (held == FHeldDown)
        return;
    FHeldDown = held;
    FState = Idle;
    // Re-read where the pointer is now: releasing the hold over the button shows the hot look at once.
    const QPoint p = mapFromGlobal(QCursor::pos());
    if (rect().contains(p))
        TrackPointer(p.x(), p.y());
    update();
}

void QJFlatButton::TrackPointer(int x, int y)
{
    const unsigned char before = FState;
    FState = NextState(before, Inside(x, y, width(), height()));
    if (!FHeldDown && FState != before)
        update();
}

void QJFlatButton::Press(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        LeftDown = true;
        FState = Pressed;
        update();
    }
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

void QJFlatButton::mousePressEvent(QMouseEvent* e)
{
    Press(e);
    e->accept();
}

void QJFlatButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
    Press(e); // a double click is also a press, as the second click of the pair
    // ... but its release is no second click: the pair clicks once, then double-clicks, so a button
    // whose click opens something does not close it again at once.
    LeftDown = false;
    e->accept();
}

void QJFlatButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    TrackPointer(p.x(), p.y());
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, e->modifiers(), p.x(), p.y());
    e->accept();
}

void QJFlatButton::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    bool click = false;
    if (e->button() == Qt::LeftButton) {
        if (FState == Pressed || FState == PressedOutside) {
            FState = Inside(p.x(), p.y(), width(), height()) ? Hot : Idle;
            update();
        }
        click = LeftDown && rect().contains(p);
        LeftDown = false;
    }
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), p.x(), p.y());
    if (click && OnClick)
        OnClick(this);
    e->accept();
}

void QJFlatButton::enterEvent(QEnterEvent* e)
{
    const QPoint p = e->position().toPoint();
    TrackPointer(p.x(), p.y());
    QWidget::enterEvent(e);
}

void QJFlatButton::leaveEvent(QEvent* e)
{
    // Without a button held Qt reports the pointer leaving instead of moves outside.
    if (FState == Hot) {
        FState = Idle;
        if (!FHeldDown)
            update();
    }
    QWidget::leaveEvent(e);
}

void QJFlatButton::Cancel()
{
    LeftDown = false;
    FState = Idle;
    if (!FHeldDown)
        update();
}

void QJFlatButton::hideEvent(QHideEvent* e)
{
    Cancel();
    QWidget::hideEvent(e);
}

void QJFlatButton::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && FState != Idle)
        Cancel();
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange ||
        e->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(e);
}

void QJFlatButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    QRect r = rect();
    const bool down = FState == Pressed || FHeldDown;
    if (down) {
        p.fillRect(r, SysColor(clBtnFace, this));
        controlkit::DrawEdge(p, r, controlkit::SunkenOuter, this);
    } else if (FState == Hot || FState == PressedOutside) {
        p.fillRect(r, SysColor(clBtnFace, this));
        controlkit::DrawEdge(p, r, controlkit::RaisedInner, this);
    } else {
        // Idle it reads as plain text: a face one step from the button face away from the text. That is
        // the mid-light colour in a light palette; in a dark one the mid-light is lighter than the face,
        // towards the text, and would look like a lit button, so the mid colour stands in for it.
        p.fillRect(r, SysColor(controlkit::DarkPalette(this) ? cl3DMid : cl3DLight, this));
    }
    if (FCaption.isEmpty())
        return;
    QRect t = r.adjusted(2, 2, -2, -2);
    if (FCaption.startsWith(QLatin1Char('r')))
        t.translate(0, 1);
    if (down)
        t.translate(1, 1);
    p.setPen(isEnabled() ? SysColor(clBtnText, this) : SysColor(clGrayText, this));
    p.drawText(t, Qt::AlignCenter | Qt::TextSingleLine, FCaption);
}
