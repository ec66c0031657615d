#include "controls/patternedscrollbox.h"

#include <QChildEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

TPatternedScrollBox::TPatternedScrollBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Scrolling moves every child of the viewport, this one too: its position tells where the content
    // origin has gone.
    OriginMarker_ = new QWidget(viewport());
    OriginMarker_->setObjectName(QStringLiteral("OriginMarker"));
    OriginMarker_->setGeometry(-10, -10, 9, 9);
    OriginMarker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    OriginMarker_->show();
}

TPatternedScrollBox::~TPatternedScrollBox() = default;

void TPatternedScrollBox::SetTile(const QPixmap& tile)
{
    Tile_ = tile.copy();
    viewport()->update();
}

void TPatternedScrollBox::SetTileShiftPercent(float percent)
{
    TileShiftPercent_ = percent;
    viewport()->update();
}

QPoint TPatternedScrollBox::ContentOrigin() const
{
    return OriginMarker_->pos() + QPoint(10, 10);
}

int TPatternedScrollBox::RowStart(int originX, int row, int tileWidth, double shiftPercent)
{
    if (tileWidth <= 0)
        return originX;
    double shift = std::trunc(tileWidth * (shiftPercent * 0.01));
    shift = std::isfinite(shift) ? std::fmod(shift, static_cast<double>(tileWidth)) : 0.0;
    const std::int64_t w = tileWidth;
    const std::int64_t start = originX + static_cast<std::int64_t>(row) * static_cast<std::int64_t>(shift);
    const std::int64_t r = ((start % w) + w) % w;
    return r == 0 ? 0 : static_cast<int>(r - w);
}

int TPatternedScrollBox::FirstRow(int originY, int tileHeight)
{
    if (tileHeight <= 0)
        return 0;
    return static_cast<int>(FloorDiv(-std::int64_t(originY), tileHeight));
}

void TPatternedScrollBox::PaintTiles(QPainter& canvas)
{
    const QSize ts = Tile_.deviceIndependentSize().toSize();
    const int w = ts.width();
    const int h = ts.height();
    if (w <= 0 || h <= 0)
        return;
    const int cw = viewport()->width();
    const int ch = viewport()->height();
    const QPoint origin = ContentOrigin();
    // Rows are counted from the content origin, so a row keeps its shift however far the box is
    // scrolled and the bricks do not jump sideways.
    int row = FirstRow(origin.y(), h);
    for (std::int64_t y = origin.y() + std::int64_t(row) * h; y < ch; y += h, ++row)
        for (int x = RowStart(origin.x(), row, w, TileShiftPercent_); x < cw; x += w)
            canvas.drawPixmap(x, static_cast<int>(y), Tile_);
}

void TPatternedScrollBox::paintEvent(QPaintEvent*)
{
    if (Tile_.isNull())
        return; // the viewport's own background
    QPainter p(viewport());
    PaintTiles(p);
}

void TPatternedScrollBox::scrollContentsBy(int dx, int dy)
{
    Scrolling_ = true;
    if (viewport()->isVisible()) {
        viewport()->scroll(dx, dy);
    } else {
        // Qt scrolls nothing in a widget not on screen: the children are moved here, so that their
        // content positions hold while the window has not been shown yet.
        for (QObject* o : viewport()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                w->move(w->pos() + QPoint(dx, dy));
    }
    Scrolling_ = false;
    UpdateRange();
}

void TPatternedScrollBox::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    UpdateRange();
}

bool TPatternedScrollBox::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ChildAdded:
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()); w && w != OriginMarker_)
            w->installEventFilter(this);
        UpdateRange();
        break;
    case QEvent::ChildRemoved: UpdateRange(); break;
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

bool TPatternedScrollBox::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != viewport() && watched != OriginMarker_ && watched->parent() == viewport()) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (!Scrolling_)
                UpdateRange();
            break;
        default: break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

void TPatternedScrollBox::UpdateRange()
{
    if (InRange_)
        return;
    InRange_ = true;
    // The content reaches as far as the farthest visible child, in content coordinates.
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    int right = 0;
    int bottom = 0;
    for (QObject* o : viewport()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == OriginMarker_ || w->isWindow() || !w->isVisibleTo(viewport()))
            continue;
        const QRect g = w->geometry();
        right = std::max(right, g.x() + g.width() + h);
        bottom = std::max(bottom, g.y() + g.height() + v);
    }
    const QSize view = viewport()->size();
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    horizontalScrollBar()->setRange(0, std::max(0, right - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, bottom - view.height()));
    InRange_ = false;
}

void TPatternedScrollBox::ScrollInView(QWidget* child)
{
    if (!child || child->parentWidget() != viewport())
        return;
    if (!WindowPlaced_) {
        if (EarlyInView_.empty())
            EarlyStart_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        std::erase_if(EarlyInView_, [child](const QPointer<QWidget>& w) { return !w || w == child; });
        EarlyInView_.emplace_back(child);
    }
    UpdateRange();
    // The bars follow a new range only through a queued call, after which the view is smaller than
    // the one measured here. Laid out now (setting the margins it has lays it out), the view takes
    // the size it keeps; a bar that comes can call for the other one.
    for (int pass = 0; pass < 3; ++pass) {
        const QSize before = viewport()->size();
        setViewportMargins(viewportMargins());
        if (viewport()->size() == before)
            break;
        UpdateRange();
    }
    const QRect g = child->geometry();
    const QSize view = viewport()->size();
    auto bring = [](QScrollBar* bar, int low, int high, int length) {
        int delta = 0;
        if (low < 0)
            delta = low;
        else if (high > length)
            delta = std::min(high - length, low); // never past the child's near edge
        if (delta != 0)
            bar->setValue(bar->value() + delta);
    };
    bring(horizontalScrollBar(), g.left(), g.x() + g.width(), view.width());
    bring(verticalScrollBar(), g.top(), g.y() + g.height(), view.height());
}

void TPatternedScrollBox::WindowPlaced()
{
    if (WindowPlaced_)
        return;
    WindowPlaced_ = true;
    const std::vector<QPointer<QWidget>> early = std::move(EarlyInView_);
    EarlyInView_.clear();
    if (early.empty())
        return;
    horizontalScrollBar()->setValue(EarlyStart_.x());
    verticalScrollBar()->setValue(EarlyStart_.y());
    for (const QPointer<QWidget>& child : early)
        if (child && child->isVisibleTo(viewport()))
            ScrollInView(child);
}

QPixmap MakeBrickTile(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor ink = palette.color(QPalette::Text);
    auto mix = [&](double f) {
        return QColor::fromRgbF(static_cast<float>(base.redF() + (ink.redF() - base.redF()) * f),
                                static_cast<float>(base.greenF() + (ink.greenF() - base.greenF()) * f),
                                static_cast<float>(base.blueF() + (ink.blueF() - base.blueF()) * f));
    };
    QPixmap tile(40, 20);
    tile.fill(base);
    QPainter p(&tile);
    const QColor mortar = mix(0.08);
    p.fillRect(0, 19, 40, 1, mortar);
    p.fillRect(0, 0, 1, 19, mortar);
    p.fillRect(1, 0, 39, 1, mix(0.03));
    return tile;
}
