#include "editor/screenplace.h"

#include <QGuiApplication>
#include <QScreen>

namespace screenplace {

int KeepOn(int pos, int length, int start, int extent)
{
    if (pos < start)
        return start;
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
    return s ? s->geometry() : QRect();
}

} // namespace screenplace
