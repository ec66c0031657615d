// Fader with two thumbs on one track that sets a range: the lower thumb gives Value0, the upper one
// Value1. Where the press lands and the Shift and Alt keys choose whether a drag moves one thumb, both
// together or both symmetrically; OnChange reports every drag step, never a value the program sets.
//
// Like the single fader it draws from a strip rendered once (the track with a thumb in its middle),
// shown through two windows side by side: one puts the strip's thumb at the lower thumb's place, the
// other at the upper thumb's place.
//
// Alt-drag is taken by many Linux window managers to move windows; where the window manager leaves Alt
// to programs, Alt works here as designed.
#pragma once

#include "controls/fadercore.h"

#include <QRect>
#include <QSize>

#include <functional>

class QKeyEvent;

using QJRangeChangeEvent = std::function<void(QObject* Sender, double val0, double val1)>;

enum QJRangeSliderOrientation { rsHorizontal, rsVertical };

namespace rangefader {

enum Grab : unsigned char { GrabNone = 0, GrabUpper = 1, GrabLower = 2 };

// Travel of each thumb: the length along the track less 16 pixels.
int Travel(int length);
// Strip size in the vertical frame (width w, height h, tick margin m).
QSize StripSize(int w, int h, int m);
// The thumb box in the strip, vertical frame (right and bottom exclusive).
QRect ThumbBox(int w, int h, int m);

// The two windows, in control and strip pixels of the real orientation.
struct Windows {
    QRect UpperDest, UpperSrc, LowerDest, LowerSrc;
    bool EdgeKept = false; // the track's dark end row (column) is left showing and drawn by hand
    bool operator==(const Windows&) const = default;
};
Windows PlaceWindows(bool horizontal, int w, int h, int m, double p0, double p1);

// Which thumb a press at `a` pixels from the Min end grabs; the upper thumb wins where both could.
Grab GrabAt(double a, int travel, double p0, double p1);

// The change of each position for a drag of `delta`, by grabbed thumb and keys.
struct Move {
    double D0 = 0.0, D1 = 0.0;
};
Move MoveFor(Grab g, bool shift, bool alt, double delta);
// delta for `pixels` (towards Max when positive) along `travel`; a travel of 0 or less moves nothing.
double DeltaFor(int pixels, int travel, bool fine);
// Positions after a step from (t, u): linked moves stop together at the ends, and thumbs that would
// cross stop on each other (or halfway when both move).
void Step(double& t, double& u, Move m);
// Frame row of the tick at offset n: vertical H - 9 - n, horizontal n + 7.
int TickRow(bool horizontal, int h, int n);

} // namespace rangefader

class QJRangeSlider : public FaderCore {
    Q_OBJECT
public:
    explicit QJRangeSlider(QWidget* parent = nullptr);

    void SetMin(double v);
    void SetMax(double v);
    double GetValue0() const;
    double GetValue1() const;
    // The setters raise nothing. Each keeps the value asked for its thumb, and the thumbs show the two
    // in order, so a form may set the pair in either order and an inverted pair still reads as a range.
    void SetValue0(double x);
    void SetValue1(double x);
    QJRangeSliderOrientation Orientation() const { return Horizontal() ? rsHorizontal : rsVertical; }
    void SetOrientation(QJRangeSliderOrientation o) { SetHorizontal(o == rsHorizontal); }
    QJRangeSliderScale Scale() const { return static_cast<QJRangeSliderScale>(ScaleKind()); }
    void SetScale(QJRangeSliderScale s) { SetScaleKind(static_cast<FaderScale>(s)); }

    QJRangeChangeEvent OnChange; // drags only

    double Position0() const { return FPosition0; }
    double Position1() const { return FPosition1; }
    rangefader::Grab Grabbed() const { return FGrabbed; }
    bool UpperShownPressed() const { return FUpperPressed; }
    bool LowerShownPressed() const { return FLowerPressed; }
    const rangefader::Windows& CurrentWindows() const { return FWindows; }

protected:
    void ShowPositions() override;
    void DrawThumbs(QPainter& p, bool rebuilt) override;
    void Pressed(QPoint at, Qt::KeyboardModifiers modifiers) override;
    void Dragged(int pixels, Qt::KeyboardModifiers modifiers) override;
    void Released() override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void OrderPositions();
    void PlaceThumbs(bool upperPressed, bool lowerPressed, bool forced);
    void ShowPressed(bool shift, bool alt);
    void KeyChange(QKeyEvent* e, bool down);

    double FPosition0 = 0.0; // 0..1, never above FPosition1
    double FPosition1 = 0.0;
    double Asked0 = 0.0; // positions last asked by the setters (or left by a drag)
    double Asked1 = 0.0;
    rangefader::Windows FWindows;
    bool FUpperPressed = false;
    bool FLowerPressed = false;
    rangefader::Grab FGrabbed = rangefader::GrabNone;
};
