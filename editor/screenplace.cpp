/*
 * Placement helpers: they clamp a window onto a screen one axis at a time, find the screen under a
 * point, and estimate the desktop's frame from the program's other visible top-level windows.
 */
#include "editor/screenplace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace screenplace {

int KeepOn(int pos, int length, int start, int extent)
{
    if (pos < start)
        return start;
    // For example, pos 1900 and length 300 on a span starting at 0 with extent 1920 exceeds 1620,
    // so the result is 1620.
    if (pos - start > extent - length)
        return start + extent - length;
    return pos;
}

QPoint KeepOnScreen(QPoint topLeft, QSize size, const QRect& screen)
{
    return QPoint(KeepOn(topLeft.x(), size.width(), screen.x(), screen.width()),
                  KeepOn(topLeft.y(), size.height(), screen.y(), screen.height()));
}

QRect ScreenAt(QPoint p)
{
    QScreen* s = QGuiApplication::screenAt(p);
    if (!s)
        s = QGuiApplication::primaryScreen();
    // Gives an empty QRect when no screen exists at all.
    return s ? s->geometry() : QRect();
}

QMargins FrameMarginsOfOtherWindows(const QWidget* self)
{
    QMargins most;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == self || !w->isVisible())
            continue;
        const QRect f = w->frameGeometry(), g = w->geometry();
        // Each side takes its own maximum, so the four margins may come from different windows.
        most = QMargins(std::max(most.left(), g.left() - f.left()), std::max(most.top(), g.top() - f.top()),
                        std::max(most.right(), f.right() - g.right()), std::max(most.bottom(), f.bottom() - g.bottom()));
    }
    return most;
}

} // namespace screenplace
