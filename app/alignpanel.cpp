/*
 * Keeps a list of children with their alignments and sets their geometry directly, both on every
 * resize of the panel and whenever a listed child is resized, shown or hidden. Realign shrinks a
 * free rectangle in four passes (top, bottom, left, right), and client children get what remains.
 * The Aligning flag keeps the resizes made during a pass from starting another pass.
 */
#include "app/alignpanel.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

TAlignPanel::TAlignPanel(QWidget* parent) : QWidget(parent) {}

TAlignPanel::~TAlignPanel()
{
    // The children go after this part of the panel: nothing of theirs may reach it any more.
    for (const Entry& e : Entries) {
        e.Widget->removeEventFilter(this);
        // QWidget's destructor deletes the children after this body has run; without this, a
        // child's destroyed signal would call Forget on an Entries vector already gone.
        disconnect(e.Widget, nullptr, this, nullptr);
    }
    Entries.clear();
}

void TAlignPanel::AddAligned(QWidget* child, TAlign align)
{
    if (!child)
        return;
    auto found = std::find_if(Entries.begin(), Entries.end(), [&](const Entry& e) { return e.Widget == child; });
    if (found != Entries.end()) {
        // A repeated child keeps its place in the order; only its alignment changes.
        found->Align = align;
    } else {
        if (child->parentWidget() != this)
            child->setParent(this);
        Entries.push_back({child, align});
        child->installEventFilter(this);
        connect(child, &QObject::destroyed, this, [this](QObject* o) { Forget(o); });
    }
    Realign();
}

void TAlignPanel::SetAlign(QWidget* child, TAlign align) { AddAligned(child, align); }

TAlign TAlignPanel::AlignOf(const QWidget* child) const
{
    for (const Entry& e : Entries)
        if (e.Widget == child)
            return e.Align;
    return alNone;
}

void TAlignPanel::Forget(QObject* object)
{
    Entries.erase(std::remove_if(Entries.begin(), Entries.end(), [&](const Entry& e) { return e.Widget == object; }),
                  Entries.end());
}

void TAlignPanel::Place(QWidget* w, int x, int y, int width, int height)
{
    // Whatever limits the child carries, the panel decides its size from here on.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Overlapping edges give negative sizes, clamped to 0: in a panel 100 wide with a left child
    // 80 wide and a right child 50 wide, a client child gets width -30, so 0.
    w->setGeometry(x, y, std::max(0, width), std::max(0, height));
}

void TAlignPanel::Realign()
{
    // Place resizes children, whose Resize events come back through eventFilter; the flag stops
    // them from starting a nested pass.
    if (Aligning)
        return;
    Aligning = true;
    int left = 0, top = 0, right = width(), bottom = height();
    auto shown = [](const Entry& e) { return !e.Widget->isHidden(); };
    for (const Entry& e : Entries) {
        if (!shown(e))
            continue;
        const int h = e.Widget->height();
        if (e.Align == alTop) {
            Place(e.Widget, left, top, right - left, h);
            top += h;
        }
    }
    // Walked from the last added, so the last bottom child sits on the bottom edge: in a panel 300
    // high with a top child 20 high and bottom children B (30) then C (40), C takes y 260 to 300
    // and B 230 to 260, and left and right children get y 20 to 230.
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it) {
        if (!shown(*it) || it->Align != alBottom)
            continue;
        const int h = it->Widget->height();
        bottom -= h;
        Place(it->Widget, left, bottom, right - left, h);
    }
    for (const Entry& e : Entries) {
        if (!shown(e) || e.Align != alLeft)
            continue;
        const int w = e.Widget->width();
        Place(e.Widget, left, top, w, bottom - top);
        left += w;
    }
    // Also from the last added, so the last right child sits on the right edge.
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it) {
        if (!shown(*it) || it->Align != alRight)
            continue;
        const int w = it->Widget->width();
        right -= w;
        Place(it->Widget, right, top, w, bottom - top);
    }
    // Every client child gets the same remaining rectangle.
    for (const Entry& e : Entries)
        if (shown(e) && e.Align == alClient)
            Place(e.Widget, left, top, right - left, bottom - top);
    Aligning = false;
}

void TAlignPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (OnResize)
        OnResize(e->size());
    Realign();
}

bool TAlignPanel::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::Resize:
    // Showing or hiding a child changes the room the others get, since hidden children are
    // skipped.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (!Aligning && AlignOf(static_cast<QWidget*>(watched)) != alNone)
            Realign();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}
