// What the sound-in and sound-out editors share: their picture buttons, the duration text and the
// track bar's position.
#pragma once

#include "patch/pitch.h"
#include "resources/glyphs.h"

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

// A small tool button that shows one of the program's glyphs by name and remembers which, so a form
// switches it without reloading the same picture and can tell what it shows.
class TTransportButton : public QToolButton
{
public:
    TTransportButton(QWidget* parent, int left, int top, int width, int height, const char* glyph,
                     const QString& hint = QString())
        : QToolButton(parent)
    {
        setGeometry(left, top, width, height);
        setAutoRaise(false);
        setFocusPolicy(Qt::NoFocus);
        setIconSize(QSize(16, 16));
        if (!hint.isEmpty())
            setToolTip(hint);
        SetGlyph(glyph);
    }

    // name: one of the glyph library's pictures ("PLAY", "PAUSE", "RECORD", "REC_PAUSED", "STOP", ...).
    void SetGlyph(const char* name)
    {
        if (Shown != nullptr && std::strcmp(Shown, name) == 0)
            return;
        Shown = name;
        setIcon(LoadGlyphIcon(name));
    }
    const char* Glyph() const { return Shown; }

private:
    const char* Shown = nullptr;
};

// Puts a control at (left, top) in its preferred width (at least `minWidth`) and its height, and
// returns where the next one on that row goes, `gap` pixels on. The rows of captions and boxes flow
// so that the captions' font decides the room they take.
inline int PlaceInRow(QWidget* w, int left, int top, int height, int minWidth = 0, int gap = 4)
{
    const int width = std::max(w->sizeHint().width(), minWidth);
    w->setGeometry(left, top, width, height);
    return left + width + gap;
}

// "duration: " and the seconds of a length in milliseconds.
inline QString DurationText(double milliseconds)
{
    return QStringLiteral("duration: ") + QString::fromStdString(SecondsText(milliseconds / 1000.0));
}

// The track bar's position (0 .. 10000) for a position within a length: 0 for an empty length, and
// for values from a document that give no position (NaN) or one outside the bar, the nearest end.
inline int TrackBarPosition(double position, double length)
{
    if (length == 0.0)
        return 0;
    const double p = std::trunc(position / length * 10000.0);
    if (!(p > 0.0))
        return 0;
    return p >= 10000.0 ? 10000 : static_cast<int>(p);
}
