// What the two faders share: the value scales, the tick marks, the strips rendered once (a sunken
// track with one raised thumb in its middle, twice the travel long) and the frame around the windows
// shown of them, and the drag's bookkeeping with the events both publish. A fader adds only its thumbs:
// where its windows into the strips go, and what a press and a drag move.
#pragma once

#include "controls/controlkit.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

class QMenu;
class QMouseEvent;
class QPainter;

// Pixel drawing in a frame that is the vertical layout (a horizontal control is drawn with x and y
// exchanged), colours, and the value scales.
namespace zrslider {

// Rectangle from its left and top edges to its exclusive right and bottom edges.
inline QRect Edges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}
inline QRect Swapped(const QRect& r) { return QRect(r.y(), r.x(), r.height(), r.width()); }
inline QSize Swapped(const QSize& s) { return QSize(s.height(), s.width()); }

struct Shades {
    QColor Face, Highlight, Shadow, DkShadow;
    QColor TickShade; // the dark half of a tick
    QColor ThumbFace; // a thumb's face at rest
    QColor ThumbHeld; // and while it is held
};
Shades ShadesOf(const QWidget* w);

// Draws axis-parallel lines that leave out their end point, and single pixels, in the vertical frame;
// with `swap` every coordinate pair is exchanged on the way to the device.
class FrameCanvas {
public:
    FrameCanvas(QPainter& p, bool swap) : P(p), Swap(swap) {}
    void Fill(const QRect& frameRect, const QColor& c);
    void Pixel(int x, int y, const QColor& c);
    void Line(int x1, int y1, int x2, int y2, const QColor& c);
    QRect Device(const QRect& frameRect) const { return Swap ? Swapped(frameRect) : frameRect; }

private:
    QPainter& P;
    bool Swap;
};

// Tick margin on each long side of the track: 5 with ticks, else 0.
int TickMargin(TTickStyle style);

// The value setters' mapping: 1 above max, 0 below min (or for NaN), else the scale's fraction,
// always within 0..1. A logarithmic scale over bounds it cannot map falls back to the linear one.
double Fraction(double x, double min, double max, bool logarithmic, bool octave);

// The tick offsets along a travel of `travel` pixels, in drawing order: the end ticks first when
// asked, then the automatic ticks (once per pixel) or every manual tick. `end` marks the end ticks.
struct TickMark {
    int Offset;
    bool End;
};
std::vector<TickMark> TickMarks(int travel, TTickStyle style, bool endTicks, double min, double max,
                                double frequency, const std::vector<double>& manual, bool logarithmic,
                                bool octave);

} // namespace zrslider

// The scales of both faders, in the order of their own scale enums.
enum class FaderScale { Linear, Logarithmic, Octave };

class FaderCore : public QWidget {
    Q_OBJECT
public:
    double Min() const { return FMin; }
    double Max() const { return FMax; }
    double Frequency() const { return FFrequency; }
    void SetFrequency(double f);
    TTickStyle TickStyle() const { return FTickStyle; }
    void SetTickStyle(TTickStyle style);
    // Inserts a manual tick at the front of the list; repaints nothing.
    void AddTick(double v);
    void ClearTicks();
    const std::vector<double>& Ticks() const { return FTicks; }

    // With ticks shown, also a longer tick at each end. A plain field: changing it repaints nothing.
    bool EndTicks = true;

    QJNotifyEvent OnClick;
    QJMouseEvent OnMouseDown;
    QJMouseEvent OnMouseMove;
    QJMouseEvent OnMouseUp;
    QMenu* PopupMenu = nullptr; // shown on a right click; not owned

    bool HasStrips() const { return !Strip.isNull(); }
    bool Dragging() const { return Captured; }

protected:
    // One kind of fader's measures, in the vertical frame: the travel for a length along the track,
    // and for a control of frame width w and height h with tick margin m the strip's size, the thumb
    // box in the strip (right and bottom exclusive) and the frame row of the tick at offset n.
    struct Measures {
        int (*Travel)(int length);
        QSize (*StripSize)(int w, int h, int m);
        QRect (*ThumbBox)(int w, int h, int m);
        int (*TickRow)(bool horizontal, int h, int n);
    };
    FaderCore(QWidget* parent, const Measures& measures);

    bool Horizontal() const { return FHorizontal; }
    // When different: frees the strips and repaints in the new orientation.
    void SetHorizontal(bool horizontal);
    FaderScale ScaleKind() const { return FScale; }
    // When different: shows the thumbs through the new scale (the positions stay) and the ticks too.
    void SetScaleKind(FaderScale scale);
    bool Logarithmic() const { return FScale != FaderScale::Linear; }
    // A position through the scale, and the setters' position for a value (zrslider::Fraction).
    double ValueAt(double position) const;
    double FractionOf(double x) const;

    int Margin() const { return zrslider::TickMargin(FTickStyle); }
    int FrameW() const { return FHorizontal ? height() : width(); }
    int FrameH() const { return FHorizontal ? width() : height(); }
    int Travel() const { return Kind.Travel(FrameH()); }

    // After a value setter: the thumbs move now, or once the loading form is set up; nothing is
    // drawn before the first paint.
    void PositionsSet();
    // Row 1 of the track, drawn by hand where a window leaves it showing.
    void DrawTrackEnd(zrslider::FrameCanvas& c, const zrslider::Shades& s) const;
    // Copies `src` of the normal or the pressed strip onto `dest` of the control (frame coordinates,
    // exchanged when `swap`).
    void ShowWindow(QPainter& p, bool pressed, const QRect& dest, const QRect& src, bool swap) const;

    // What a fader adds. ShowPositions: place the windows for the positions, normal, not forced.
    // DrawThumbs: copy the windows during a paint (`rebuilt`: the strips are new, nothing shows pressed).
    // Pressed, Dragged, Released: a left press at `at`, a captured move of `pixels` towards Max, the
    // end of the drag.
    virtual void ShowPositions() = 0;
    virtual void DrawThumbs(QPainter& p, bool rebuilt) = 0;
    virtual void Pressed(QPoint at, Qt::KeyboardModifiers modifiers) = 0;
    virtual void Dragged(int pixels, Qt::KeyboardModifiers modifiers) = 0;
    virtual void Released() = 0;

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    double FMin = 0.0;
    double FMax = 1.0;

private:
    void BuildStrips();
    void FreeStrips();
    void EndDrag();

    const Measures Kind;
    double FFrequency = 1.0;
    TTickStyle FTickStyle = tsNone;
    bool FHorizontal = false;
    FaderScale FScale = FaderScale::Linear;
    std::vector<double> FTicks;

    QPixmap Strip;
    QPixmap PressedStrip;
    QSize StripFrameSize; // the strip's size in the vertical frame, as built
    int LastX = 0;
    int LastY = 0;
    bool Captured = false; // a left press holds the mouse until its release
    bool ClickArmed = false;
};
