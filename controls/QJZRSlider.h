// Straight fader of the module editors: a sunken track across the control with one raised thumb,
// vertical or horizontal, with optional engraved ticks on both long sides. A drag anywhere moves the
// thumb relative to where it is; OnChange reports every captured move, never a value the program sets.
//
// Drawing is built for speed: the track with a thumb in its middle is rendered once into a strip about
// twice the travel long, and moving the thumb only shows another window of that strip.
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

enum QJZRSliderOrientation { soHorizontal, soVertical };

// What both faders share: pixel drawing in a frame that is the vertical layout (a horizontal control
// is drawn with x and y exchanged), colours, and the value scales.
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

// One tick at frame row `row` in the margins either side of a control `w` wide: a shaded row with a lit
// row below it, as if engraved; end ticks are a pixel longer and reach the edge.
void DrawTick(FrameCanvas& c, const TickMark& t, int row, int w, const Shades& s);

// A pixmap of `frameSize` in the vertical frame (exchanged when `swap`), for the device pixel ratio.
QPixmap MakeStrip(QSize frameSize, bool swap, qreal dpr);
// Copies `src` (frame coordinates of the strip) onto `dest` (frame coordinates of the control).
void CopyWindow(QPainter& p, const QPixmap& strip, const QRect& dest, const QRect& src, bool swap);

// The raised thumb inside `box`, as both faders draw it (lines leave out their end point).
void DrawRaisedThumb(FrameCanvas& c, const QRect& box, const Shades& s);

} // namespace zrslider

// The fader's geometry, in the vertical frame: for a horizontal fader W and H are exchanged and the
// frame position is 1 - p, so that the thumb travels the same way through the strip.
namespace zrfader {

// Travel of the thumb: the length along the track less 11 pixels.
int Travel(int length);
// Strip size for a control of frame width w and height h with tick margin m.
QSize StripSize(int w, int h, int m);
// The thumb box in the strip (right and bottom exclusive).
QRect ThumbBox(int w, int h, int m);
// Window offset into the strip for frame position q.
int WindowOffset(double q, int h);
struct Window {
    QRect Dest, Src;
};
// The strip window shown for offset o at frame position q (the end rows kept visible as drawn).
Window ThumbWindow(int w, int h, int m, int o, double q);
// Frame row of the tick at offset n: vertical H - 7 - n, horizontal n + 5.
int TickRow(bool horizontal, int h, int n);
// The position after a drag of `pixels` (growing the value when positive) on a control `length`
// long; `fine` moves a tenth as far. A control too short to travel does not move.
double DragPosition(double position, int pixels, int length, bool fine);

} // namespace zrfader

class QJZRSlider : public QWidget {
    Q_OBJECT
public:
    explicit QJZRSlider(QWidget* parent = nullptr);

    double Min() const { return FMin; }
    void SetMin(double v);
    double Max() const { return FMax; }
    void SetMax(double v);
    // The value at the thumb, through the scale.
    double GetValue() const;
    // Moves the thumb; raises nothing.
    void SetValue(double x);
    double Frequency() const { return FFrequency; }
    void SetFrequency(double f);
    TTickStyle TickStyle() const { return FTickStyle; }
    void SetTickStyle(TTickStyle style);
    QJZRSliderOrientation Orientation() const { return FOrientation; }
    void SetOrientation(QJZRSliderOrientation o);
    QJZRSliderScale Scale() const { return FScale; }
    void SetScale(QJZRSliderScale s);
    // Inserts a manual tick at the front of the list; repaints nothing.
    void AddTick(double v);
    void ClearTicks();
    const std::vector<double>& Ticks() const { return FTicks; }

    // With ticks shown, also a longer tick at each end. A plain field: changing it repaints nothing.
    bool EndTicks = true;

    QJValueChangeEvent OnChange; // drags only
    QJNotifyEvent OnClick;
    QJMouseEvent OnMouseDown;
    QJMouseEvent OnMouseMove;
    QJMouseEvent OnMouseUp;
    QMenu* PopupMenu = nullptr; // shown on a right click; not owned

    double Position() const { return FPosition; }
    int OffsetX() const { return FOffsetX; }
    int OffsetY() const { return FOffsetY; }
    bool HasStrips() const { return !Strip.isNull(); }
    bool ShowsPressed() const { return FShowPressed; }
    bool Dragging() const { return Captured; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    bool Horizontal() const { return FOrientation == soHorizontal; }
    bool Logarithmic() const { return FScale != scLinear; }
    int Margin() const { return zrslider::TickMargin(FTickStyle); }
    int FrameW() const { return Horizontal() ? height() : width(); }
    int FrameH() const { return Horizontal() ? width() : height(); }
    double FramePosition() const { return Horizontal() ? 1.0 - FPosition : FPosition; }
    void BuildStrips();
    void FreeStrips();
    void PlaceThumb(bool pressed, bool forced);
    void DrawThumb(QPainter& p, const QPixmap& strip);
    void EndDrag();

    double FMin = 0.0;
    double FMax = 1.0;
    double FFrequency = 1.0;
    TTickStyle FTickStyle = tsNone;
    QJZRSliderOrientation FOrientation = soVertical;
    QJZRSliderScale FScale = scLinear;
    std::vector<double> FTicks;

    double FPosition = 0.0; // 0..1 after every operation
    QPixmap Strip;
    QPixmap PressedStrip;
    QSize StripFrameSize; // the strip's size in the vertical frame, as built
    int FOffsetX = 0;
    int FOffsetY = 0;
    bool FShowPressed = false; // the window shows the pressed strip
    int LastX = 0;
    int LastY = 0;
    bool Captured = false; // a left press holds the mouse until its release
    bool ClickArmed = false;
};
