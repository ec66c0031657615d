// Small helpers shared by the control tests: synthetic mouse and key events, the palettes the tests
// paint with, the folder pictures go to, and an enlarged sheet of grabbed pictures to look at.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace controltest {

// Sends a mouse event at pos. A move holds the left button; a press or double click holds the button
// it is for. A release holds nothing, unless releaseHoldsButton asks for it to still hold its button.
inline void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                  Qt::KeyboardModifiers mods = Qt::NoModifier, bool releaseHoldsButton = false)
{
    Qt::MouseButtons held = Qt::MouseButtons(button);
    if (type == QEvent::MouseMove)
        held = Qt::MouseButtons(Qt::LeftButton);
    else if (type == QEvent::MouseButtonRelease && !releaseHoldsButton)
        held = Qt::MouseButtons();
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

inline void Key(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(w, &e);
}

// Distinct shades, so that a pixel tells which part of a control drew it.
inline QPalette ShadesPalette()
{
    QPalette p;
    p.setColor(QPalette::Button, QColor(200, 200, 200));
    p.setColor(QPalette::Light, QColor(255, 255, 255));
    p.setColor(QPalette::Dark, QColor(128, 128, 128));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Window, QColor(40, 90, 160));
    return p;
}

// The plain light and dark palettes the pictures are taken in.
inline QPalette LightPalette()
{
    return QPalette(QColor(240, 240, 240), QColor(240, 240, 240));
}

inline QPalette DarkPalette()
{
    return QPalette(QColor(60, 60, 64), QColor(45, 45, 48));
}

// The folder the tests write their pictures to, made if it is not there yet.
inline QString OutputDir()
{
    const QString dir = QStringLiteral(SK_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

inline QColor At(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// The pictures enlarged scale times, laid out in rows 8 pixels apart on a magenta sheet of the given
// size, a new row starting where the next picture would not fit.
inline QImage EnlargedSheet(const std::vector<QImage>& pictures, int scale, QSize size)
{
    QImage sheet(size, QImage::Format_RGB32);
    sheet.fill(Qt::magenta);
    QPainter p(&sheet);
    int x = 0, y = 0, rowHeight = 0;
    for (const QImage& img : pictures) {
        const QSize big = img.size() * scale;
        if (x + big.width() > sheet.width()) {
            x = 0;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        p.drawImage(QRect(QPoint(x, y), big), img);
        x += big.width() + 8;
        rowHeight = std::max(rowHeight, big.height());
    }
    p.end();
    return sheet;
}

} // namespace controltest
