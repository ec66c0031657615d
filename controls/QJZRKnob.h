// The rotary control of the module editors. The knob keeps a normalised position in 0..1 and derives
// its value from it through the linear or logarithmic scale; dragging up or down anywhere on it turns it
// relative to where the press was, a hundredth of the sweep per pixel (a thousandth with Control).
//
// Events: OnChange on every captured drag step, and for a program-set value only when the pointer moves
// and the knob is not being loaded by its form (controlkit::LoadingScope on the form or the knob).
#pragma once

#include "controls/controlkit.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <vector>

class QMenu;

namespace knob {

constexpr int kTickLength = 4;

// The position a value sets: 1 above max, 0 below min or for NaN, else through the scale; always in
// 0..1. A logarithmic scale whose bounds cannot take a logarithm falls back to the linear one.
double PositionFor(double value, double min, double max, QJZRKnobScale scale);
double ValueAt(double position, double min, double max, QJZRKnobScale scale);
// One drag step from lastY to y: upward movement turns the knob up.
double DragPosition(double position, int lastY, int y, bool fine);
// The angle of a position (or tick fraction): 0 at the lower left, 0.5 at the top, 1 at the lower right.
double Angle(double position);
// The point at `theta` on the circle inscribed in the square `box`.
QPointF PointOn(const QRect& box, double theta);
// The client rectangle made square and centred.
QRect BodyBox(int width, int height);
// The square the pointer moves in: inside the tick ring (when ticks are shown) and the bevel.
QRect PointerBoxFor(int width, int height, TTickStyle ticks);
// The pointer's four corners for the square `box` at `theta`.
std::array<QPoint, 4> PointerPolygon(const QRect& box, double theta);
// Which pointer edges catch the light: outer end, inner end, then the two long sides.
std::array<bool, 4> PointerEdgesLit(double theta);

} // namespace knob

class QJZRKnob : public QWidget {
    Q_OBJECT
public:
    explicit QJZRKnob(QWidget* parent = nullptr);

    double Min() const { return FMin; }
    void SetMin(double v);
    double Max() const { return FMax; }
    void SetMax(double v);
    double Value() const;
    void SetValue(double x);
    double Frequency() const { return FFrequency; }
    void SetFrequency(double f);
    TTickStyle TickStyle() const { return FTickStyle; }
    void SetTickStyle(TTickStyle s);
    QJZRKnobScale Scale() const { return FScale; }
    void SetScale(QJZRKnobScale s);
    // Manual ticks: each new one goes to the front of the list.
    void AddTick(double v);
    void ClearTicks();
    const std::vector<double>& Ticks() const { return FTicks; }

    double Position() const { return FPosition; }
    QRect PointerBox() const { return FPointerBox; }
    // The pointer as last drawn; the first point's x is -1 before any.
    const std::array<QPoint, 4>& DrawnPointer() const { return FPointerPolygon; }
    int LastX() const { return FLastX; }
    int LastY() const { return FLastY; }

    QJValueChangeEvent OnChange;
    QJNotifyEvent OnClick;
    QJMouseEvent OnMouseDown;
    QJMouseEvent OnMouseMove;
    QJMouseEvent OnMouseUp;
    QMenu* PopupMenu = nullptr;

    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Repaints only the old and the new pointer.
    void MovePointer();

    double FMin = 0.0;
    double FMax = 1.0;
    double FFrequency = 1.0;
    double FPosition = 0.0;
    TTickStyle FTickStyle = tsNone;
    QJZRKnobScale FScale = ksLinear;
    std::vector<double> FTicks;
    QRect FPointerBox;
    std::array<QPoint, 4> FPointerPolygon{QPoint(-1, 0), QPoint(), QPoint(), QPoint()};
    int FLastX = 0;
    int FLastY = 0;
    bool Captured = false; // between a left press and its release
};
