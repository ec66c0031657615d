// A container that places its children by alignment, as a classic form does: children aligned top or
// bottom span the width, stacked inwards in the order they were added; then children aligned left or
// right take the height that is left; a client child fills the rest. Each keeps its own height (top,
// bottom) or width (left, right), and hidden children take no room. Children added without an
// alignment (alNone) stay where they are put.
//
// Qt layouts would pass a child's size up as the window's minimum, so a patcher pane of fixed width
// would stop the window from narrowing; here nothing constrains the container. A child's size limits
// (a splitter bar sets its target's fixed width) are lifted when it is placed: the size it has then
// is the size it keeps.
//
// GUI thread only.
#pragma once

#include "controls/WinSplit.h" // TAlign

#include <QWidget>

#include <functional>
#include <vector>

class TAlignPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TAlignPanel(QWidget* parent = nullptr);
    ~TAlignPanel() override;

    // Makes `child` a child of the panel with that alignment; a child added twice only changes its
    // alignment. Places the children again.
    void AddAligned(QWidget* child, TAlign align);
    void SetAlign(QWidget* child, TAlign align);
    TAlign AlignOf(const QWidget* child) const; // alNone for a child not added
    // Places every aligned child for the panel's current size.
    void Realign();

    // Raised at every resize of the panel, with the new size, while the children still stand where
    // the old size put them; they are placed again after it.
    std::function<void(QSize size)> OnResize;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Entry
    {
        QWidget* Widget;
        TAlign Align;
    };
    void Place(QWidget* w, int x, int y, int width, int height);
    void Forget(QObject* object);

    std::vector<Entry> Entries; // in the order added
    bool Aligning = false;
};
