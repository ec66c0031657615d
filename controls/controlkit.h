// What the custom controls share: the value scales, tick enumeration that cannot run away, bevelled
// edges in the style's colours, and number text that always uses "." as the decimal separator.
#pragma once

#include "platform/desktop/syscolors.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <Qt>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QColor;
class QFont;
class QFontMetrics;
class QLabel;
class QPainter;

// The controls' events, as the forms wire them.
using QJNotifyEvent = std::function<void(QObject* Sender)>;
using QJValueChangeEvent = std::function<void(QObject* Sender, double val)>;
// Button is the one that changed (Qt::NoButton for a move); X, Y in the control's client pixels.
using QJMouseEvent =
    std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;

enum QJZRKnobScale { ksLinear, ksLogarithmic };
enum QJZRSliderScale { scLinear, scLogarithmic, scOctave };
enum QJRangeSliderScale { rscLinear, rscLogarithmic, rscOctave };
enum TTickStyle { tsNone, tsAuto, tsManual };

namespace controlkit {

// True when a logarithmic mapping over min..max is defined (both bounds positive and different);
// controls fall back to the linear mapping otherwise, so a position is never NaN.
bool LogUsable(double min, double max);

// Position p in 0..1 to a value: min + (max - min) p, or min (max / min)^p when `logarithmic`.
// `octave` asks for the same logarithmic mapping computed through base-2 logarithms.
double ValueAt(double p, double min, double max, bool logarithmic, bool octave = false);
// The inverse, not clamped: the position a value lies at (NaN in gives NaN out).
double PositionOf(double value, double min, double max, bool logarithmic, bool octave = false);

// The automatic tick values min + f, min + 2f, ... while below max. A step that is not positive or not
// finite gives none, and at most `cap` are listed, so a tiny step cannot hang a paint.
std::vector<double> AutoTicks(double min, double max, double frequency, int cap = 1000);

// Bevel flags, as the classic two-pixel edges: an outer and an inner ring, each raised or sunken.
enum EdgeFlags : unsigned {
    RaisedOuter = 0x1,
    SunkenOuter = 0x2,
    RaisedInner = 0x4,
    SunkenInner = 0x8,
    EdgeRaised = RaisedOuter | RaisedInner,
    EdgeSunken = SunkenOuter | SunkenInner,
    EdgeEtched = SunkenOuter | RaisedInner,
    EdgeBump = RaisedOuter | SunkenInner,
};
// Whether `w` paints in a dark palette: its button text lighter than its button face. The controls'
// fixed colour choices are made for a light palette and kept there exactly; in a dark one the few that
// would vanish against the face take the palette colour that stands out from it as much.
bool DarkPalette(const QWidget* w);

// The colour `t` of the way from `a` to `b` (0 gives a, 1 gives b).
QColor Mix(const QColor& a, const QColor& b, double t);

// Draws the edge inside `r` (one pixel per ring) in `w`'s colours and returns the rectangle left inside.
QRect DrawEdge(QPainter& p, QRect r, unsigned flags, const QWidget* w);
// A one-pixel line from (x1, y1) to (x2, y2), both ends included. Horizontal and vertical lines are
// filled as whole pixels, so they stay one pixel wide and in place at any device pixel ratio (a pen
// line is centred on the pixel's edge there and shifts by half a pixel).
void PixelLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c);

// The one font the forms and the shell's dialogs are laid out in, whatever the desktop's: a sans
// whose widths fit the forms' design geometry, 11 pixels high. The scripts install it; where it is
// missing the font matcher takes the nearest sans.
QFont FormFont();
// The font made smaller, half a point or a pixel at a time, until `fits` says its metrics fit (or it
// is as small as text can be read: 6 points, 8 pixels).
QFont SmallerUntil(QFont font, const std::function<bool(const QFontMetrics&)>& fits);
// Makes a label's font smaller until its text fits the label's width: a caption drawn smaller
// rather than cut. The label keeps its place and size.
void FitText(QLabel* label);

// Fixed-point text with `decimals` digits after ".", whatever the locale.
std::string FixedText(double value, int decimals);
QString FixedQText(double value, int decimals);
// Strict decimal parse in the classic locale: optional sign, digits, ".", optional exponent, with
// surrounding blanks allowed. Refuses "nan", "inf", hexadecimal and trailing garbage.
bool ParseNumber(std::string_view text, double& out);

// Marks a widget, and every control inside it, as being loaded by its form: while a scope is alive,
// IsLoading is true for the widget and its descendants. Qt has no loading state of its own, so a form
// opens one around the code that gives its controls their initial settings. Scopes nest.
class LoadingScope {
public:
    explicit LoadingScope(QWidget* w);
    ~LoadingScope();
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    QPointer<QWidget> Widget; // the scope may outlive a widget deleted inside it
};
bool IsLoading(const QWidget* w);

} // namespace controlkit
