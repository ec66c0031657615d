// Numeric entry box: a one-line edit, a state mark that tells whether the typed text was taken, and a
// drag button that steps the value one step per pixel of vertical movement. Up and down arrows step too.
// OnChange reports the user's changes only: typing, arrows and the drag button. A value set by the
// program is shown and never echoed back, even when the text shown is not an exact copy of it.
#pragma once

#include "controls/controlkit.h"

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QJNumberEdit;

namespace numberedit {

enum : unsigned char { TextOk = 0, TextInvalid = 1, TextBelowMin = 2, TextAboveMax = 3 };

// About a 140th of the range, as 1, 2 or 5 times a power of ten, with the decimals to show it.
struct AutoStepInfo {
    double Step;
    int Decimals;
};
AutoStepInfo AutoStep(double min, double max);
// Decimals that show a fractional increment exactly; 1 for a whole one.
int IncrementDecimals(double increment);
// The value after n steps of `step` (a tenth with `fine`), snapped to a multiple of the step size and
// clamped to min..max. Returns `value` unchanged when the step cannot be taken (zero or not finite).
double StepValue(double value, int n, bool fine, double step, bool integersOnly, double min, double max);
// Shortest text of at most 15 significant digits, scientific for very large or small magnitudes.
std::string GeneralText(double value);
// The value to `kept` decimals, as a box that keeps that many shows it; as it is for a negative count.
double KeptValue(double value, int kept);
// The text shown for a value: fixed decimals, unless that would hide digits the value has; with
// `kept` decimals at most of them (a negative count: every digit).
std::string DisplayText(double value, bool integersOnly, int decimals, int kept = -1);
// The texts that may be the widest of a range: its bounds and the values one last kept decimal inside
// them (19999.999 in 10..20000 with three decimals kept; -511 in an integer box from -512).
std::vector<std::string> WidestTexts(double min, double max, bool integersOnly, int decimals, int kept);

struct ParseResult {
    unsigned char State; // TextOk, TextInvalid, TextBelowMin or TextAboveMax
    double Value;        // clamped to min..max; meaningless when invalid
};
// A decimal number with "." as the point, optionally followed by blanks and anything after them;
// "nan", "inf" and hexadecimal are not numbers here.
ParseResult ParseText(std::string_view text, double min, double max);
// Characters the edit lets through (control characters such as backspace always pass).
bool KeyAllowed(char32_t c, bool integersOnly, double min);

struct Layout {
    QRect Edit, Mark, Button; // in client coordinates
};
Layout LayoutFor(int clientWidth, int clientHeight);
// The width of a box (border included) whose edit shows `text` whole in the font of `metrics`,
// from its first pixel to its last.
int BoxWidthFor(const QFontMetrics& metrics, const QString& text);

} // namespace numberedit

class QJEditUpDownButton : public QWidget {
    Q_OBJECT
public:
    explicit QJEditUpDownButton(QJNumberEdit* box);
    ~QJEditUpDownButton() override;

    bool Dragging() const { return FDragging; }
    bool Pressed() const { return FPressed; }
    int LastY() const { return FLastY; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void EndDrag();

    QJNumberEdit* Box;
    bool FDragging = false;
    bool FPressed = false;
    bool CursorSet = false;
    int FLastY = 0;
};

class QJNumberEdit : public QWidget {
    Q_OBJECT
public:
    explicit QJNumberEdit(QWidget* parent = nullptr);

    static constexpr int kHeight = 21;

    double Value() const { return FValue; }
    void SetValue(double x);
    double Min() const { return FMin; }
    void SetMin(double v);
    double Max() const { return FMax; }
    void SetMax(double v);
    double Increment() const { return FIncrement; }
    void SetIncrement(double v);
    bool AutoIncrement() const { return FAutoIncrement; }
    void SetAutoIncrement(bool b);
    bool IntegersOnly() const { return FIntegersOnly; }
    void SetIntegersOnly(bool b);
    bool EditTabStop() const;
    void SetEditTabStop(bool b);
    // The most decimals of a value the box shows (and so has room for): those its values carry, such
    // as three for seconds made of milliseconds. Negative, the default: every digit a value has.
    int KeptDecimals() const { return FKeptDecimals; }
    void SetKeptDecimals(int decimals);

    double AutoStepValue() const { return FAutoStep; }
    int AutoDecimals() const { return FAutoDecimals; }
    int IncrementDecimals() const { return FIncrementDecimals; }
    unsigned char TextState() const { return FTextState; }
    QString Text() const;
    QLineEdit* Edit() const { return FEdit; }
    QJEditUpDownButton* UpDownButton() const { return FButton; }

    // The widest text a value of the range shows in the box's font, with the decimals it keeps.
    QString WidestText() const;
    // The edit's text is drawn in the box's font, or smaller when the widest text of the range would
    // not fit the edit in it: a text drawn smaller rather than cut.
    QFont TextFont() const;

    // n steps (negative for down), a tenth of the step with `fine`; raises OnChange when the value moves.
    void Step(int n, bool fine);
    // Shows the value and clears the state mark.
    void UpdateText();

    QJValueChangeEvent OnChange;

    // The forms' usual 61 pixels, or what the widest text of the range needs.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void PlaceChildren();
    void FitTextFont();
    void ParseEdited(const QString& text);
    void RecomputeAutoStep();
    void SetTextState(unsigned char s);

    QLineEdit* FEdit;
    QJEditUpDownButton* FButton;
    double FValue = 0.0;
    double FMin = 0.0;
    double FMax = 100.0;
    double FIncrement = 1.0;
    bool FAutoIncrement = true;
    bool FIntegersOnly = false;
    double FAutoStep = 1.0;
    int FAutoDecimals = 1;
    int FIncrementDecimals = 1;
    int FKeptDecimals = -1;
    unsigned char FTextState = numberedit::TextOk;
};
