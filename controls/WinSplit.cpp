/*
 * A plain left press on the bar starts a drag: BeginSplit checks the target again and lays a
 * LineOverlay over the bar's parent, which inverts the bar's footprint moved to SplitPoint_. Each
 * mouse move sets SplitPoint_ along one axis, stops it at the size limits through NewTargetSize
 * and repaints the overlay. The release calls EndSplit, which removes the overlay and gives the
 * target its new fixed width or height. If the target is destroyed, a drag in progress ends
 * without it, and paintEvent draws the bar's border, bevels and face.
 */
#include "controls/WinSplit.h"

#include "controls/controlkit.h"
#include "platform/desktop/syscolors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdint>

// The moving line is drawn by a see-through child of the bar's parent, laid over the siblings: it
// inverts what lies beneath, as the classic line did, but from state, so it never needs erasing.
class TWinSplit::LineOverlay : public QWidget {
public:
    // Mouse events pass through the overlay, so the drag keeps reaching the bar. Without a system
    // background only the inverted rectangle is painted. The overlay covers the parent's whole
    // rectangle and is raised above the bar's siblings.
    LineOverlay(TWinSplit* bar, QWidget* parent) : QWidget(parent), Bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parent->rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QRect r = Bar->SplitLineRect();
        if (r.isEmpty())
            return;
        QPainter p(this);
        // Difference with white inverts each channel: a pixel of (200, 30, 0) shows as (55, 225,
        // 255).
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(r, Qt::white);
    }

private:
    TWinSplit* Bar;
};

TWinSplit::TWinSplit(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // These match the default MovesHorizontally_ of true: a bar 3 pixels wide that stretches
    // vertically.
    resize(3, 100);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

TWinSplit::~TWinSplit()
{
    // The target's destroyed signal can no longer reach TargetDestroyed while the bar is being
    // torn down.
    disconnect(TargetWatch_);
    // The overlay is a child of the parent, not of the bar, so it is removed here with the bar.
    delete Overlay_;
}

QSize TWinSplit::sizeHint() const
{
    return {3, 100};
}

void TWinSplit::SetTargetControl(QWidget* control, TAlign align)
{
    disconnect(TargetWatch_);
    // The cursor is reset and any earlier watch stays disconnected, so the bar is inert until a
    // valid target is set.
    if (!control || control == this || align == alNone || align == alClient) {
        TargetControl_ = nullptr;
        Align_ = alNone;
        unsetCursor();
        return;
    }
    TargetControl_ = control;
    Align_ = align;
    // After the check above only left and right remain for horizontal motion.
    MovesHorizontally_ = !(align == alTop || align == alBottom);
    setCursor(MovesHorizontally_ ? Qt::SplitHCursor : Qt::SplitVCursor);
    // A layout puts the bar beside the target: thin across the split, long along it.
    if (MovesHorizontally_)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The connection is kept so the next call, or the destructor, can drop exactly this watch.
    TargetWatch_ = connect(control, &QObject::destroyed, this, [this] { TargetDestroyed(); });
}

void TWinSplit::TargetDestroyed()
{
    // The target is gone: end the drag without touching it, then forget it.
    TargetControl_ = nullptr;
    // TargetControl_ is already null, so EndSplit fires OnEndSplit and removes the overlay but
    // resizes nothing.
    if (Splitting_)
        EndSplit();
    Align_ = alNone;
    unsetCursor();
}

void TWinSplit::SetMinTargetSize(unsigned v)
{
    // The minimum is held at or below a nonzero maximum: with a maximum of 100, a minimum of 150
    // becomes 100.
    MinTargetSize_ = (MaxTargetSize_ != 0 && v >= MaxTargetSize_) ? MaxTargetSize_ : v;
}

void TWinSplit::SetMaxTargetSize(unsigned v)
{
    // A nonzero maximum at or below the minimum is raised to it: with a minimum of 50, a maximum
    // of 20 becomes 50.
    MaxTargetSize_ = (v != 0 && v <= MinTargetSize_) ? MinTargetSize_ : v;
}

void TWinSplit::SetBevelInner(TBevelCut cut)
{
    BevelInner_ = cut;
    update();
}

void TWinSplit::SetBevelOuter(TBevelCut cut)
{
    BevelOuter_ = cut;
    update();
}

void TWinSplit::SetBevelWidth(int width)
{
    BevelWidth_ = std::max(1, width);
    update();
}

void TWinSplit::SetBorderWidth(int width)
{
    BorderWidth_ = std::max(0, width);
    update();
}

void TWinSplit::SetBorderStyle(TBorderStyle style)
{
    BorderStyle_ = style;
    update();
}

QColor TWinSplit::Color() const
{
    if (ParentColor_ && parentWidget())
        return parentWidget()->palette().color(parentWidget()->backgroundRole());
    return Color_.isValid() ? Color_ : SysColor(clBtnFace, this);
}

void TWinSplit::SetColor(const QColor& c)
{
    Color_ = c;
    ParentColor_ = false;
    update();
}

void TWinSplit::SetParentColor(bool on)
{
    ParentColor_ = on;
    update();
}

// SplitPoint_ is the mouse position in the bar's coordinates, added to the target's size when the
// target lies before the bar and subtracted when it lies after it. For a 200 wide target on the
// right, x = 50 gives 150, and with a minimum of 180 gives 180 with clamped set.
int TWinSplit::NewTargetSize(bool& clamped) const
{
    clamped = false;
    if (!TargetControl_)
        return 0;
    // Signed and wide: a drag past the far side gives the minimum, and no sum overflows.
    std::int64_t size = 0;
    if (MovesHorizontally_)
        size = Align_ == alRight ? std::int64_t(TargetControl_->width()) - SplitPoint_.x()
                                 : std::int64_t(TargetControl_->width()) + SplitPoint_.x();
    else
        size = Align_ == alBottom ? std::int64_t(TargetControl_->height()) - SplitPoint_.y()
                                  : std::int64_t(TargetControl_->height()) + SplitPoint_.y();
    if (size < std::int64_t(MinTargetSize_)) {
        size = MinTargetSize_;
        clamped = true;
    } else if (MaxTargetSize_ != 0 && size > std::int64_t(MaxTargetSize_)) {
        size = MaxTargetSize_;
        clamped = true;
    }
    // An unsigned limit above INT_MAX cannot turn into a negative size.
    return static_cast<int>(std::min<std::int64_t>(size, INT_MAX));
}

QRect TWinSplit::SplitLineRect() const
{
    // The line is the bar's own rectangle with its top-left corner moved by SplitPoint_ into the
    // parent.
    if (!Splitting_ || !parentWidget())
        return {};
    // The bar's footprint moved to the split point.
    return QRect(mapToParent(SplitPoint_), size());
}

void TWinSplit::DrawSplitLine()
{
    if (Overlay_)
        Overlay_->update();
}

void TWinSplit::BeginSplit()
{
    // Checks the target again: once the tracked target is gone the pointer reads null, and this
    // call clears Align_ and the cursor.
    SetTargetControl(TargetControl_, Align_);
    if (!parentWidget() || !TargetControl_)
        return;
    // OnBeginSplit runs before Splitting_ is set, so a handler sees no drag yet.
    if (OnBeginSplit)
        OnBeginSplit(this);
    Splitting_ = true;
    // A zero split point puts the line first over the bar itself.
    SplitPoint_ = {0, 0};
    delete Overlay_;
    Overlay_ = new LineOverlay(this, parentWidget());
    DrawSplitLine();
}

void TWinSplit::MoveSplit(int x, int y)
{
    if (!Splitting_)
        return;
    if (OnMoveSplit)
        OnMoveSplit(this);
    // Only the axis of motion follows the mouse; the other coordinate stays 0, so the line keeps
    // to the bar's track.
    if (MovesHorizontally_)
        SplitPoint_.setX(x);
    else
        SplitPoint_.setY(y);
    bool clamped = false;
    const int size = NewTargetSize(clamped);
    if (clamped && TargetControl_) {
        // Stop the line at the limit itself, so a fast drag past it still gives the target exactly
        // the limit at the release.
        if (MovesHorizontally_) {
            const int w = TargetControl_->width();
            // This solves NewTargetSize for the limit: a 200 wide target on the right with a
            // maximum of 250 gives x = -50, and 200 - (-50) = 250.
            SplitPoint_.setX(Align_ == alRight ? w - size : size - w);
        } else {
            const int h = TargetControl_->height();
            SplitPoint_.setY(Align_ == alBottom ? h - size : size - h);
        }
    }
    DrawSplitLine();
}

void TWinSplit::EndSplit()
{
    // Cleared first, so SplitLineRect is empty and further moves are ignored. OnEndSplit then sees
    // the target at its old size, and SplitPoint_ still holds the final point for the resize.
    Splitting_ = false;
    if (OnEndSplit)
        OnEndSplit(this);
    delete Overlay_;
    Overlay_ = nullptr;
    if (TargetControl_) {
        bool clamped = false;
        const int size = NewTargetSize(clamped);
        if (MovesHorizontally_)
            TargetControl_->setFixedWidth(size);
        else
            TargetControl_->setFixedHeight(size);
    }
    SplitPoint_ = {0, 0};
}

void TWinSplit::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    // Accepted, so the press does not travel on to the parent.
    e->accept();
    // Only these four modifiers count, so, for example, a keypad flag cannot block a drag.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // The equality on buttons() refuses a left press while another button is already held.
    if (e->button() == Qt::LeftButton && e->buttons() == Qt::LeftButton && mods == Qt::NoModifier && !Splitting_)
        BeginSplit();
}

void TWinSplit::mouseMoveEvent(QMouseEvent* e)
{
    if (Splitting_ && parentWidget()) {
        // The press gives the bar the mouse until the release, so moves outside the bar still
        // arrive here in its own coordinates.
        const QPoint pos = e->position().toPoint();
        MoveSplit(pos.x(), pos.y());
    }
    QWidget::mouseMoveEvent(e);
    e->accept();
}

void TWinSplit::mouseReleaseEvent(QMouseEvent* e)
{
    if (Splitting_)
        EndSplit();
    QWidget::mouseReleaseEvent(e);
    e->accept();
}

void TWinSplit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    if (BorderStyle_ == bsSingle)
        r = controlkit::DrawEdge(p, r, controlkit::EdgeSunken, this);
    // Outer bevel, a ring of the face colour BorderWidth wide, inner bevel, face.
    p.fillRect(r, Color());
    // Each DrawEdge call with a single ring flag draws one ring and shrinks r by one, so a
    // BevelWidth of 3 gives three nested rings, stopping early when r is empty.
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        for (int i = 0; i < BevelWidth_ && r.width() > 0 && r.height() > 0; ++i)
            r = controlkit::DrawEdge(p, r, cut == bvRaised ? controlkit::RaisedInner : controlkit::SunkenOuter, this);
    };
    bevel(BevelOuter_);
    const int inset = std::min(BorderWidth_, std::max(r.width(), r.height()));
    // The ring keeps the face colour from the fill above; only the rectangle shrinks before the
    // inner bevel.
    r.adjust(inset, inset, -inset, -inset);
    bevel(BevelInner_);
}
