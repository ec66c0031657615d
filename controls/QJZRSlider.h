// Straight fader of the module editors: a sunken track across the control with one raised thumb,
// vertical or horizontal, with optional engraved ticks on both long sides. A drag anywhere moves the
// thumb relative to where it is; OnChange reports every captured move, never a value the program sets.
//
// Drawing is built for speed: the track with a thumb in its middle is rendered once into a strip about
// twice the travel long, and moving the thumb only shows another window of that strip.
#pragma once

#include "controls/fadercore.h"

#include <QRect>
#include <QSize>

enum QJZRSliderOrientation { soHorizontal, soVertical };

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

class QJZRSlider : public FaderCore {
    Q_OBJECT
public:
    explicit QJZRSlider(QWidget* parent = nullptr);

    void SetMin(double v);
    void SetMax(double v);
    // The value at the thumb, through the scale.
    double GetValue() const;
    // Moves the thumb; raises nothing.
    void SetValue(double x);
    QJZRSliderOrientation Orientation() const { return Horizontal() ? soHorizontal : soVertical; }
    void SetOrientation(QJZRSliderOrientation o) { SetHorizontal(o == soHorizontal); }
    QJZRSliderScale Scale() const { return static_cast<QJZRSliderScale>(ScaleKind()); }
    void SetScale(QJZRSliderScale s) { SetScaleKind(static_cast<FaderScale>(s)); }

    QJValueChangeEvent OnChange; // drags only

    double Position() const { return FPosition; }
    int OffsetX() const { return FOffsetX; }
    int OffsetY() const { return FOffsetY; }
    bool ShowsPressed() const { return FShowPressed; }

protected:
    void ShowPositions() override;
    void DrawThumbs(QPainter& p, bool rebuilt) override;
    void Pressed(QPoint at, Qt::KeyboardModifiers modifiers) override;
    void Dragged(int pixels, Qt::KeyboardModifiers modifiers) override;
    void Released() override;

private:
    double FramePosition() const { return Horizontal() ? 1.0 - FPosition : FPosition; }
    void PlaceThumb(bool pressed, bool forced);

    double FPosition = 0.0; // 0..1 after every operation
    int FOffsetX = 0;
    int FOffsetY = 0;
    bool FShowPressed = false; // the window shows the pressed strip
};
