// Where the editors' small pop-ups and tool windows go: kept on the screen they open on.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace screenplace {

// One axis: a window of `length` at `pos` moves to `start` when it begins before it, else back onto
// the span when it would end past `start + extent`.
int KeepOn(int pos, int length, int start, int extent);
// Both axes, for a window of `size` with its top-left corner at `topLeft`.
QPoint KeepOnScreen(QPoint topLeft, QSize size, const QRect& screen);
// The geometry of the screen that holds `p`, else the primary screen's.
QRect ScreenAt(QPoint p);
// What the desktop's frame adds around the program's visible top-level windows other than `self`,
// the most on each side; none while no window is framed.
QMargins FrameMarginsOfOtherWindows(const QWidget* self);

} // namespace screenplace
