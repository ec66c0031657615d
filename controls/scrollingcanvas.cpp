/*
 * Implements a scroll area whose two Qt bars are driven by a content rectangle that a subclass
 * owns and moves. SetExtent grows that rectangle to cover the view, predicts which bars must show,
 * and writes range, page and value into the bars through UpdateScrollInfo. Updating_ marks those
 * writes so that BarAction and scrollContentsBy ignore them. BarAction turns a user action on a
 * bar into a scroll code, and Scroll turns the code into a clamped new edge and passes the
 * difference to ScrollBy, which is expected to call SetExtent again. Resizes go through
 * KeepContentInView, and a mouse release on a bar queues sbEndScroll.
 */
#include "controls/scrollingcanvas.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

// ---------------------------------------------------------------------------------------------------
// QJScrollingCanvasScrollBar

QJScrollingCanvasScrollBar::QJScrollingCanvasScrollBar(QJScrollingCanvas* owner, Qt::Orientation kind)
    : Owner_(owner), Kind_(kind)
{
}

QScrollBar* QJScrollingCanvasScrollBar::Bar() const
{
    return Kind_ == Qt::Horizontal ? Owner_->horizontalScrollBar() : Owner_->verticalScrollBar();
}

void QJScrollingCanvasScrollBar::Assign(const QJScrollingCanvasScrollBar& source)
{
    SetIncrement(source.Increment_);
}

void QJScrollingCanvasScrollBar::SetIncrement(int pixels)
{
    Increment_ = pixels;
    // Increment_ keeps the value as given, but Qt's single step is never set below 1, so a zero
    // increment still lets the arrows step the bar.
    Bar()->setSingleStep(std::max(1, pixels));
}

void QJScrollingCanvasScrollBar::SetTracking(bool on)
{
    Tracking_ = on;
    Bar()->setTracking(on);
}

int QJScrollingCanvasScrollBar::ViewSize(bool raw, bool otherShown) const
{
    const QWidget* vp = Owner_->viewport();
    const int length = Kind_ == Qt::Horizontal ? vp->width() : vp->height();
    if (raw)
        return length;
    // The prediction adds or removes the other bar's thickness depending on whether that bar is
    // showing now. Example: a 300-pixel-wide viewport with a 15-pixel vertical bar showing gives
    // ViewSize(false, false) = 315 and ViewSize(false, true) = 300.
    const int t = Owner_->OtherBarThickness(Kind_);
    const bool present = Kind_ == Qt::Horizontal ? Owner_->VShown_ : Owner_->HShown_;
    if (otherShown && !present)
        return length - t;
    if (!otherShown && present)
        return length + t;
    return length;
}

// ---------------------------------------------------------------------------------------------------
// QJScrollingCanvas

QJScrollingCanvas::QJScrollingCanvas(QWidget* parent)
    : QAbstractScrollArea(parent), HorzScrollBar_(this, Qt::Horizontal), VertScrollBar_(this, Qt::Vertical)
{
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The whole view is painted by Paint; no background erase underneath it.
    viewport()->setAutoFillBackground(false);
    // Both bars start hidden with an empty range, an 8-pixel line step matching Increment_'s
    // default, and tracking off. Their actions go to BarAction, and their events pass through this
    // object's eventFilter so that a mouse release can be seen.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        const Qt::Orientation kind = bar->orientation();
        bar->setSingleStep(8);
        bar->setTracking(false);
        bar->setRange(0, 0);
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, kind](int action) { BarAction(kind, action); });
        bar->installEventFilter(this);
    }
}

QJScrollingCanvas::~QJScrollingCanvas() = default;

void QJScrollingCanvas::SetBorderStyle(TBorderStyle style)
{
    if (style == BorderStyle_)
        return;
    BorderStyle_ = style;
    setFrameStyle(style == bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

void QJScrollingCanvas::SetColor(const QColor& c)
{
    Color_ = c;
    viewport()->update();
}

int QJScrollingCanvas::OtherBarThickness(Qt::Orientation kind) const
{
    // Overlay bars take no room from the view.
    if (style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this))
        return 0;
    // For a horizontal kind the other bar is the vertical one, so its width is what the view gives
    // up.
    return kind == Qt::Horizontal ? verticalScrollBar()->sizeHint().width() : horizontalScrollBar()->sizeHint().height();
}

void QJScrollingCanvas::SetExtent(int l, int t, int r, int b)
{
    // Counts nested calls; it is read below to bound recursion through the resize that a policy
    // change causes.
    ++ExtentDepth_;
    const bool hNeeded = l < 0 || r > HorzScrollBar_.ViewSize(false, false);
    const bool vNeeded = t < 0 || b > VertScrollBar_.ViewSize(false, false);
    // A bar can be needed only because the other bar takes room. Example: a 300×200 view with no
    // bars, 15-pixel bars, and content reaching right 290 and bottom 400. The vertical bar is
    // needed, which leaves 285 pixels across, so the horizontal bar shows too.
    const bool hShown = hNeeded || (vNeeded && r > HorzScrollBar_.ViewSize(false, true));
    const bool vShown = vNeeded || (hNeeded && b > VertScrollBar_.ViewSize(false, true));
    // Left and top are kept at or below 0, and right and bottom reach the view edge as it will be
    // with the chosen bars, so the content is never narrower than the page.
    l = std::min(l, 0);
    r = std::max(r, HorzScrollBar_.ViewSize(false, vShown));
    t = std::min(t, 0);
    b = std::max(b, VertScrollBar_.ViewSize(false, hShown));
    // Braced in QJContentRect's member order (Top, Left, Bottom, Right), not in the parameter
    // order.
    ContentRect_ = {t, l, b, r};
    ContentWidth_ = r - l;
    ContentHeight_ = b - t;
    // The bars are written from predicted sizes before the policies change, so their ranges
    // already fit the layout that follows.
    UpdateScrollInfo(Qt::Horizontal, vShown);
    UpdateScrollInfo(Qt::Vertical, hShown);
    // Showing or hiding a bar resizes the view, which comes back here through KeepContentInView with
    // the new size. The decision is made from predicted view sizes, so it settles at once; the depth
    // bound only keeps a misbehaving style from recursing without end.
    if (ExtentDepth_ < 4 && (hShown != HShown_ || vShown != VShown_)) {
        HShown_ = hShown;
        VShown_ = vShown;
        setHorizontalScrollBarPolicy(hShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(vShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    --ExtentDepth_;
}

void QJScrollingCanvas::SetContentLeft(int left)
{
    SetExtent(left, ContentRect_.Top, ContentRect_.Right, ContentRect_.Bottom);
}

void QJScrollingCanvas::SetContentTop(int top)
{
    SetExtent(ContentRect_.Left, top, ContentRect_.Right, ContentRect_.Bottom);
}

void QJScrollingCanvas::SetContentRight(int right)
{
    SetExtent(ContentRect_.Left, ContentRect_.Top, right, ContentRect_.Bottom);
}

void QJScrollingCanvas::SetContentBottom(int bottom)
{
    SetExtent(ContentRect_.Left, ContentRect_.Top, ContentRect_.Right, bottom);
}

void QJScrollingCanvas::UpdateScrollInfo(Qt::Orientation kind, bool otherShown)
{
    // Qt's bar ranges are 32-bit: the position is the pixel offset itself, whatever the extent.
    QScrollBar* bar = kind == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    const QJScrollingCanvasScrollBar& settings = kind == Qt::Horizontal ? HorzScrollBar_ : VertScrollBar_;
    const int extent = kind == Qt::Horizontal ? ContentWidth_ : ContentHeight_;
    const int edge = kind == Qt::Horizontal ? ContentRect_.Left : ContentRect_.Top;
    const int page = std::max(0, settings.ViewSize(false, otherShown));
    // setRange and setValue can make the bar report a change, and that change would otherwise
    // reach scrollContentsBy as if the user had scrolled.
    ++Updating_;
    // Example: ContentWidth_ 1000, a 285-pixel page and a left edge of -100 give a range of 0 to
    // 715 and a value of 100.
    bar->setRange(0, std::max(0, extent - page));
    bar->setPageStep(std::max(1, page));
    bar->setValue(-edge);
    // Once the content fits the page the bar is disabled, though it stays shown as SetExtent
    // decided.
    bar->setEnabled(extent > page);
    --Updating_;
}

void QJScrollingCanvas::SyncBars()
{
    // Uses the bar visibility from the last SetExtent, not a fresh prediction.
    UpdateScrollInfo(Qt::Horizontal, VShown_);
    UpdateScrollInfo(Qt::Vertical, HShown_);
}

void QJScrollingCanvas::WMHScroll(QJScrollCode code, int pos)
{
    Scroll(Qt::Horizontal, code, pos);
}

void QJScrollingCanvas::WMVScroll(QJScrollCode code, int pos)
{
    Scroll(Qt::Vertical, code, pos);
}

void QJScrollingCanvas::Scroll(Qt::Orientation kind, QJScrollCode code, int pos)
{
    const bool h = kind == Qt::Horizontal;
    // Edge and extent are read through lambdas so that, after sbEndScroll's UpdateExtent, the
    // clamping sees the rectangle as the subclass now reports it.
    auto edge = [&] { return h ? ContentRect_.Left : ContentRect_.Top; };
    auto extent = [&] { return h ? ContentWidth_ : ContentHeight_; };
    const int client = h ? viewport()->width() : viewport()->height();
    const QJScrollingCanvasScrollBar& settings = h ? HorzScrollBar_ : VertScrollBar_;
    // a is the new left or top edge. Moving toward the start makes it larger, that is, less
    // negative.
    int a = edge();
    switch (code) {
    case sbLineUp: a += settings.Increment(); break;
    case sbLineDown: a -= settings.Increment(); break;
    case sbPageUp: a += client; break;
    case sbPageDown: a -= client; break;
    // The thumb position is the pixel offset, so the edge is its negation.
    case sbThumbPosition: a = -pos; break;
    case sbThumbTrack:
        if (!settings.Tracking())
            return;
        a = -pos;
        break;
    case sbTop: a = 0; break;
    // Aligns the content's far edge with the view's far edge.
    case sbBottom: a = client - extent(); break;
    // No move of its own: a stays at the current edge, but the clamping below still pulls the
    // content back if the updated extent leaves it out of range.
    case sbEndScroll: UpdateExtent(); break;
    }
    // The edge is clamped to the range client - extent to 0, where client is the viewport as it is
    // now. Example: a 300-pixel view, extent 1000, edge -650 and sbPageDown give -950, which is
    // clamped to -700, so ScrollBy(-50, 0) runs.
    if (a > 0)
        a = 0;
    if (a < client - extent())
        a = client - extent();
    if (a != edge()) {
        if (h)
            ScrollBy(a - edge(), 0);
        else
            ScrollBy(0, a - edge());
    }
}

void QJScrollingCanvas::BarAction(Qt::Orientation kind, int action)
{
    // Actions raised by this object's own writes to the bars are not user scrolling.
    if (Updating_)
        return;
    QScrollBar* bar = kind == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    QJScrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = sbLineDown; break;
    case QAbstractSlider::SliderSingleStepSub: code = sbLineUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = sbPageDown; break;
    case QAbstractSlider::SliderPageStepSub: code = sbPageUp; break;
    case QAbstractSlider::SliderToMinimum: code = sbTop; break;
    case QAbstractSlider::SliderToMaximum: code = sbBottom; break;
    // A move while the thumb is held down is a drag. Any other move counts as a final position.
    case QAbstractSlider::SliderMove: code = bar->isSliderDown() ? sbThumbTrack : sbThumbPosition; break;
    default: return;
    }
    const QJScrollingCanvasScrollBar& settings = kind == Qt::Horizontal ? HorzScrollBar_ : VertScrollBar_;
    // Passes sliderPosition, not value, because during the action the bar has not yet applied the
    // new position as its value.
    Scroll(kind, code, bar->sliderPosition());
    // Without tracking the thumb stays where the user drags it until it is let go.
    if (code == sbThumbTrack && !settings.Tracking())
        return;
    // The bar applies its slider position after this signal: make it the content's.
    ++Updating_;
    SyncBars();
    bar->setSliderPosition(bar->value());
    --Updating_;
}

bool QJScrollingCanvas::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonRelease && (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
        const Qt::Orientation kind = static_cast<QScrollBar*>(watched)->orientation();
        // After the bar has finished with the release, as the end-of-scroll message comes last.
        QTimer::singleShot(0, this, [this, kind] { Scroll(kind, sbEndScroll, 0); });
    }
    // Only watches the event: the base result is returned, so the release still reaches the bar.
    return QAbstractScrollArea::eventFilter(watched, e);
}

void QJScrollingCanvas::scrollContentsBy(int, int)
{
    if (Updating_)
        return;
    // A bar value changed by some road other than its actions: follow it, then show the truth.
    const int ha = -horizontalScrollBar()->value();
    const int va = -verticalScrollBar()->value();
    if (ha != ContentRect_.Left)
        ScrollBy(ha - ContentRect_.Left, 0);
    if (va != ContentRect_.Top)
        ScrollBy(0, va - ContentRect_.Top);
    // Puts the bars back to the content's real position, whatever ScrollBy did with the request.
    SyncBars();
}

void QJScrollingCanvas::KeepContentInView()
{
    const int cw = viewport()->width();
    const int ch = viewport()->height();
    const QJContentRect& r = ContentRect_;
    int left = r.Left;
    int top = r.Top;
    // If the content fits across the view, it is pinned: left goes to 0, or the right edge is
    // pulled in to the view's edge. If the content is wider and its right edge sits inside the
    // view, it shifts right until the two meet. Example: view 600, Left -300, Right 500 gives left
    // = -200.
    if (cw >= r.Right - r.Left) {
        if (r.Left < 0)
            left = 0;
        else if (r.Right > cw)
            left = r.Left - (r.Right - cw);
    } else if (r.Right < cw) {
        left = r.Left + (cw - r.Right);
    }
    if (ch >= r.Bottom - r.Top) {
        if (r.Top < 0)
            top = 0;
        else if (r.Bottom > ch)
            top = r.Top - (r.Bottom - ch);
    } else if (r.Bottom < ch) {
        top = r.Top + (ch - r.Bottom);
    }
    if (left != r.Left || top != r.Top)
        ScrollBy(left - r.Left, top - r.Top);
    // Runs even when nothing moved, so every resize lets the subclass report its extent again for
    // the new view size.
    UpdateExtent();
}

// The three hooks below are empty: a canvas without a subclass only fills its colour and never
// moves.
void QJScrollingCanvas::Paint(QPainter&)
{
}

void QJScrollingCanvas::ScrollBy(int, int)
{
}

void QJScrollingCanvas::UpdateExtent()
{
}

void QJScrollingCanvas::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    // Only the exposed area is filled, since the viewport's automatic background fill is off.
    p.fillRect(e->rect(), Color_);
    Paint(p);
}

void QJScrollingCanvas::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Runs after the base handler, so KeepContentInView works on the new size.
    KeepContentInView();
}

void QJScrollingCanvas::contextMenuEvent(QContextMenuEvent* e)
{
    if (PopupMenu_) {
        // Accepted here so the base handler does not act on the same event.
        PopupMenu_->popup(e->globalPos());
        e->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(e);
}
