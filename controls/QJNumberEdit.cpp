#include "controls/QJNumberEdit.h"

#include "patch/textscan.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace numberedit {

static double Pow10(int k)
{
    return std::pow(10.0, k);
}

AutoStepInfo AutoStep(double min, double max)
{
    const double r = (max - min) / 140.0;
    // Only a positive, finite range has a step; anything else would search for a power of ten forever.
    if (!(r > 0.0) || !std::isfinite(r))
        return {1.0, 1};
    // Powers of ten are formed exactly rather than by repeated multiplication by 0.1, so the step is
    // the round number it stands for (200, not 199.99999999999997).
    int decimals = 1;
    if (r > 1.0) {
        int k = 0;
        while (r / Pow10(k) > 1.0)
            ++k;
        const double c = r / Pow10(k);
        const double m = c < 0.2 ? 2.0 : c < 0.5 ? 5.0 : 10.0;
        return {m * Pow10(k - 1), decimals};
    }
    int j = 0;
    while (r * Pow10(j) < 0.1 && j < 300) {
        ++j;
        ++decimals;
    }
    const double c = r * Pow10(j);
    if (c < 0.2)
        return {2.0 / Pow10(j + 1), decimals + 1};
    if (c < 0.5)
        return {5.0 / Pow10(j + 1), decimals + 1};
    return {1.0 / Pow10(j), decimals};
}

int IncrementDecimals(double increment)
{
    const double a = std::fabs(increment);
    if (!std::isfinite(a) || a == std::trunc(a))
        return 1;
    for (int d = 1; d < 15; ++d) {
        const double scaled = a * Pow10(d);
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled))
            return d;
    }
    return 15;
}

double StepValue(double value, int n, bool fine, double step, bool integersOnly, double min, double max)
{
    double s = n * step;
    if (fine)
        s *= 0.1;
    if (integersOnly && -1.0 < s && s < 1.0)
        s = n;
    const double t = value + s;
    const double a = std::fabs(s);
    if (!(a > 0.0) || !std::isfinite(a) || !std::isfinite(t))
        return value;
    // Snap to the nearest multiple of the step, an exact half toward zero; within one step of zero
    // the result is zero.
    double g = std::trunc(t / a);
    const double h = t - g * a;
    if (g > 0.0 && h > a / 2.0)
        g += 1.0;
    if (g < 0.0 && h < -a / 2.0)
        g -= 1.0;
    double v = g * a + 0.0; // + 0.0 turns -0 into 0
    if (v > max)
        v = max;
    if (v < min)
        v = min;
    return v;
}

std::string GeneralText(double value)
{
    if (value == 0.0)
        return "0";
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string sci(buf, res.ptr); // [-]d.dddddddddddddde[+-]xx
    const bool negative = sci[0] == '-';
    const size_t epos = sci.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < epos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exp = 0;
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);

    std::string out = negative ? "-" : "";
    if (exp >= 15 || exp < -5) {
        out += digits[0];
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exp);
        return out;
    }
    if (exp >= 0) {
        const size_t whole = static_cast<size_t>(exp) + 1;
        if (digits.size() <= whole)
            return out + digits + std::string(whole - digits.size(), '0');
        return out + digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
}

double KeptValue(double value, int kept)
{
    if (kept < 0 || !std::isfinite(value))
        return value;
    const double scale = Pow10(kept);
    const double scaled = std::round(value * scale);
    // Beyond 2^53 a double has no fraction left to cut.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9007199254740992.0)
        return value;
    return scaled / scale + 0.0; // + 0.0 turns -0 into 0
}

std::string DisplayText(double value, bool integersOnly, int decimals, int kept)
{
    if (!integersOnly)
        value = KeptValue(value, kept);
    const std::string general = GeneralText(value);
    if (integersOnly)
        return general;
    const std::string fixed = controlkit::FixedText(value, decimals);
    return fixed.size() >= general.size() ? fixed : general;
}

std::vector<std::string> WidestTexts(double min, double max, bool integersOnly, int decimals, int kept)
{
    // The most digits are at the bound of greater magnitude, or, where that bound is a round number
    // (20000, 10000.0), one last decimal inside it.
    const int last = integersOnly ? 0 : kept >= 0 ? kept : decimals;
    const double step = Pow10(-last);
    std::vector<double> values{max, min};
    if (max - step >= min)
        values.push_back(max - step);
    if (min + step <= max)
        values.push_back(min + step);
    std::vector<std::string> texts;
    for (const double v : values)
        texts.push_back(DisplayText(v, integersOnly, decimals, kept));
    return texts;
}

static bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

ParseResult ParseText(std::string_view text, double min, double max)
{
    const ParseResult invalid{TextInvalid, 0.0};
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && KVText::IsBlank(text[i]))
        ++i;
    const size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t intStart = i;
    while (i < n && Digit(text[i]))
        ++i;
    const size_t intDigits = i - intStart;
    size_t fracDigits = 0;
    if (i < n && text[i] == '.') {
        size_t j = i + 1;
        while (j < n && Digit(text[j]))
            ++j;
        fracDigits = j - i - 1;
        if (intDigits + fracDigits > 0)
            i = j;
    }
    if (intDigits + fracDigits == 0)
        return invalid; // also keeps out "inf" and "nan"
    long exponent = 0; // saturated: only its sign matters beyond the range of a double
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        const bool negativeExponent = j < n && text[j] == '-';
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        size_t k = j;
        while (k < n && Digit(text[k])) {
            exponent = std::min(exponent * 10 + (text[k] - '0'), 100000L);
            ++k;
        }
        if (negativeExponent)
            exponent = -exponent;
        if (k > j)
            i = k;
        else
            exponent = 0;
    }
    // Whatever follows the number must begin with a blank: "12abc" and "0x10" are not numbers.
    if (i < n && !KVText::IsBlank(text[i]))
        return invalid;
    std::string_view number = text.substr(start, i - start);
    if (number.front() == '+')
        number.remove_prefix(1);
    double x = 0.0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), x, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double, read as the C library reads it: too large a magnitude is
        // infinite (and so clamped to a bound below), too small a one is zero.
        long lead = 0; // power of ten of the first nonzero digit, before the exponent
        bool found = false;
        for (size_t d = 0; d < intDigits && !found; ++d)
            if (text[intStart + d] != '0') {
                lead = static_cast<long>(intDigits - d - 1);
                found = true;
            }
        for (size_t d = 0; d < fracDigits && !found; ++d)
            if (text[intStart + intDigits + 1 + d] != '0') {
                lead = -static_cast<long>(d) - 1;
                found = true;
            }
        const bool negative = text[start] == '-';
        const double big = std::numeric_limits<double>::infinity();
        x = exponent + lead > 0 ? (negative ? -big : big) : (negative ? -0.0 : 0.0);
    } else if (res.ec != std::errc() || res.ptr != number.data() + number.size() || !std::isfinite(x)) {
        return invalid;
    }
    if (x > max)
        return {TextAboveMax, max};
    if (x < min)
        return {TextBelowMin, min};
    return {TextOk, x};
}

bool KeyAllowed(char32_t c, bool integersOnly, double min)
{
    if (c < 0x20 || c == 0x7f)
        return true;
    if (c >= '0' && c <= '9')
        return true;
    if (c == '.')
        return !integersOnly;
    if (c == '+' || c == '-')
        return min < 0.0;
    return false;
}

Layout LayoutFor(int w, int h)
{
    return {QRect(1, 1, w - 23, h - 1), QRect(w - 23, 0, 10, h), QRect(w - 13, 0, 13, h)};
}

int BoxWidthFor(const QFontMetrics& fm, const QString& text)
{
    // The edit draws its text two pixels in from either side and keeps a pixel for the cursor.
    constexpr int EditMargins = 2 * 2 + 1;
    // The edit is the client less the mark and the button; the client is the box less its border.
    const Layout l = LayoutFor(0, 0);
    return fm.horizontalAdvance(text) + EditMargins - l.Edit.width() + 2;
}

} // namespace numberedit

using namespace numberedit;

// ---------------------------------------------------------------------------------------------------

QJEditUpDownButton::QJEditUpDownButton(QJNumberEdit* box) : QWidget(box), Box(box)
{
    resize(25, 25);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QJEditUpDownButton::~QJEditUpDownButton()
{
    if (CursorSet)
        QApplication::restoreOverrideCursor();
}

void QJEditUpDownButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && isEnabled()) {
        FDragging = true;
        FLastY = e->position().toPoint().y();
        FPressed = true;
        update();
        if (!CursorSet) {
            QApplication::setOverrideCursor(Qt::SizeVerCursor);
            CursorSet = true;
        }
        Box->UpdateText(); // a half-typed text gives way to the value
        Box->setFocus();
    }
    e->accept();
}

void QJEditUpDownButton::mouseMoveEvent(QMouseEvent* e)
{
    const int y = e->position().toPoint().y();
    if (FDragging && y != FLastY) {
        const int n = FLastY - y;
        FLastY = y;
        Box->Step(n, e->modifiers() & Qt::ControlModifier);
    }
    e->accept();
}

void QJEditUpDownButton::EndDrag()
{
    FDragging = false;
    FPressed = false;
    update();
    if (CursorSet) {
        QApplication::restoreOverrideCursor();
        CursorSet = false;
    }
}

void QJEditUpDownButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (isEnabled()) {
        EndDrag();
        Box->Edit()->setFocus();
    }
    e->accept();
}

void QJEditUpDownButton::hideEvent(QHideEvent* e)
{
    if (FDragging || CursorSet)
        EndDrag(); // never leave the sizing cursor behind
    QWidget::hideEvent(e);
}

void QJEditUpDownButton::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange && !isEnabled() && FDragging)
        EndDrag();
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(e);
}

static void Arrows(QPainter& p, const QRect& r, const QColor& c)
{
    const int cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2;
    p.setPen(c);
    p.setBrush(c);
    const QPoint up[3] = {QPoint(cx - 2, cy - 1), QPoint(cx + 2, cy - 1), QPoint(cx, cy - 3)};
    const QPoint down[3] = {QPoint(cx - 2, cy + 1), QPoint(cx + 2, cy + 1), QPoint(cx, cy + 3)};
    p.drawPolygon(up, 3);
    p.drawPolygon(down, 3);
}

void QJEditUpDownButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, SysColor(clBtnFace, this));
    if (FPressed) {
        controlkit::DrawEdge(p, r, controlkit::SunkenOuter, this);
    } else {
        const QColor dark = SysColor(cl3DDkShadow, this);
        controlkit::PixelLine(p, r.right(), r.top(), r.right(), r.bottom(), dark);
        controlkit::PixelLine(p, r.left(), r.bottom(), r.right(), r.bottom(), dark);
        controlkit::DrawEdge(p, r.adjusted(0, 0, -1, -1), controlkit::RaisedInner, this);
    }
    // The caption is an up-and-down arrow pair: drag up or down.
    QRect t = r.adjusted(2, 2, -2, -2);
    if (FPressed)
        t.translate(1, 1);
    if (isEnabled()) {
        Arrows(p, t, SysColor(clBtnText, this));
    } else if (controlkit::DarkPalette(this)) {
        // Embossed on a dark face, the lit copy would smear the small arrows into a smudge.
        Arrows(p, t, SysColor(clGrayText, this));
    } else {
        Arrows(p, t.translated(1, 1), SysColor(clBtnHighlight, this));
        Arrows(p, t, SysColor(clBtnShadow, this));
    }
}

// ---------------------------------------------------------------------------------------------------

QJNumberEdit::QJNumberEdit(QWidget* parent) : QWidget(parent)
{
    FEdit = new QLineEdit(this);
    FEdit->setFrame(false);
    FEdit->setFocusPolicy(Qt::ClickFocus);
    FEdit->installEventFilter(this);
    FButton = new QJEditUpDownButton(this);
    // Only the user's edits are parsed: the box's own redisplay never comes back as a change.
    connect(FEdit, &QLineEdit::textEdited, this, &QJNumberEdit::ParseEdited);
    RecomputeAutoStep();
    FEdit->setText(QStringLiteral("0"));
    setFixedHeight(kHeight);
    resize(61, kHeight);
    PlaceChildren();
}

QString QJNumberEdit::Text() const
{
    return FEdit->text();
}

void QJNumberEdit::SetValue(double x)
{
    if (std::isnan(x))
        return; // keep the last number rather than show one that is none
    if (x > FMax)
        x = FMax;
    if (x < FMin)
        x = FMin;
    if (x == FValue)
        return;
    FValue = x;
    UpdateText();
}

void QJNumberEdit::SetMin(double v)
{
    if (v == FMin)
        return;
    if (FValue < v) {
        FValue = v;
        UpdateText();
    }
    FMin = v;
    RecomputeAutoStep();
    FitTextFont();
}

void QJNumberEdit::SetMax(double v)
{
    if (v == FMax)
        return;
    if (FValue > v) {
        FValue = v;
        UpdateText();
    }
    FMax = v;
    RecomputeAutoStep();
    FitTextFont();
}

void QJNumberEdit::SetIncrement(double v)
{
    if (v == FIncrement)
        return;
    FIncrement = v;
    FIncrementDecimals = numberedit::IncrementDecimals(v);
    FitTextFont();
}

void QJNumberEdit::SetIntegersOnly(bool b)
{
    if (b == FIntegersOnly)
        return;
    FIntegersOnly = b;
    if (b)
        FValue = std::floor(FValue);
    FitTextFont();
}

void QJNumberEdit::SetAutoIncrement(bool b)
{
    FAutoIncrement = b;
    FitTextFont();
}

QString QJNumberEdit::WidestText() const
{
    const int decimals = FAutoIncrement ? FAutoDecimals : FIncrementDecimals;
    const QFontMetrics metrics(font());
    QString widest;
    int most = -1;
    for (const std::string& t : WidestTexts(FMin, FMax, FIntegersOnly, decimals, FKeptDecimals)) {
        const QString text = QString::fromStdString(t);
        if (const int w = metrics.horizontalAdvance(text); w > most) {
            most = w;
            widest = text;
        }
    }
    return widest;
}

void QJNumberEdit::SetKeptDecimals(int decimals)
{
    if (decimals == FKeptDecimals)
        return;
    FKeptDecimals = decimals;
    FitTextFont();
}

QSize QJNumberEdit::sizeHint() const
{
    return QSize(std::max(61, numberedit::BoxWidthFor(QFontMetrics(font()), WidestText())), kHeight);
}

QFont QJNumberEdit::TextFont() const
{
    const QString widest = WidestText();
    const int room = width();
    return controlkit::SmallerUntil(
        font(), [&](const QFontMetrics& fm) { return numberedit::BoxWidthFor(fm, widest) <= room; });
}

void QJNumberEdit::FitTextFont()
{
    const QFont f = TextFont();
    if (FEdit->font() != f)
        FEdit->setFont(f);
}

bool QJNumberEdit::EditTabStop() const
{
    return FEdit->focusPolicy() & Qt::TabFocus;
}

void QJNumberEdit::SetEditTabStop(bool b)
{
    FEdit->setFocusPolicy(b ? Qt::StrongFocus : Qt::ClickFocus);
}

void QJNumberEdit::RecomputeAutoStep()
{
    const AutoStepInfo a = numberedit::AutoStep(FMin, FMax);
    FAutoStep = a.Step;
    FAutoDecimals = a.Decimals;
}

void QJNumberEdit::SetTextState(unsigned char s)
{
    if (s == FTextState)
        return;
    FTextState = s;
    update(numberedit::LayoutFor(width() - 2, height() - 2).Mark.translated(1, 1));
}

void QJNumberEdit::UpdateText()
{
    const int decimals = FAutoIncrement ? FAutoDecimals : FIncrementDecimals;
    FEdit->setText(QString::fromStdString(DisplayText(FValue, FIntegersOnly, decimals, FKeptDecimals)));
    // The cursor at the start: a line edit scrolls to keep the cursor in view, and with it at the
    // end a text that only just fits (the font's widest overhangs counted) loses its first digit.
    FEdit->setCursorPosition(0);
    SetTextState(TextOk);
}

void QJNumberEdit::ParseEdited(const QString& text)
{
    const ParseResult r = numberedit::ParseText(text.toStdString(), FMin, FMax);
    if (r.State == TextInvalid) {
        SetTextState(TextInvalid);
        return;
    }
    // The mark first: a handler that sets the value from the program redisplays it, and that
    // redisplay's cleared mark must stand.
    SetTextState(r.State);
    if (r.Value != FValue) {
        FValue = r.Value;
        if (OnChange)
            OnChange(this, r.Value);
    }
}

void QJNumberEdit::Step(int n, bool fine)
{
    const double step = FAutoIncrement ? FAutoStep : FIncrement;
    const double v = StepValue(FValue, n, fine, step, FIntegersOnly, FMin, FMax);
    if (v == FValue)
        return;
    FValue = v;
    UpdateText();
    // All of it selected, the cursor left at the start.
    FEdit->setSelection(static_cast<int>(FEdit->text().size()), -static_cast<int>(FEdit->text().size()));
    if (OnChange)
        OnChange(this, v);
}

bool QJNumberEdit::eventFilter(QObject* watched, QEvent* e)
{
    // The line edit claims the desktop's emacs-style keys (Ctrl+E to the end of the line, Ctrl+K ...),
    // which would hide the window's own shortcuts while a box has the keyboard. It keeps only the
    // clipboard, undo and select-all keys; a key no shortcut takes still reaches it as a press.
    if (watched == FEdit && e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool editingKey = k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) ||
                                k->matches(QKeySequence::Paste) || k->matches(QKeySequence::Undo) ||
                                k->matches(QKeySequence::Redo) || k->matches(QKeySequence::SelectAll);
        if (k->modifiers() == Qt::ControlModifier && k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z && !editingKey)
            return true; // not accepted: the shortcut runs
    }
    if (watched == FEdit && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            if (FTextState != TextOk)
                UpdateText(); // the first arrow only brings back the value
            else
                Step(k->key() == Qt::Key_Up ? 1 : -1, k->modifiers() & Qt::ControlModifier);
            return true;
        }
        const QString t = k->text();
        if (!t.isEmpty()) {
            const char32_t c = t.toUcs4().value(0);
            if (!KeyAllowed(c, FIntegersOnly, FMin))
                return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void QJNumberEdit::resizeEvent(QResizeEvent*)
{
    PlaceChildren();
}

void QJNumberEdit::PlaceChildren()
{
    const Layout l = LayoutFor(width() - 2, height() - 2);
    FEdit->setGeometry(l.Edit.translated(1, 1));
    FButton->setGeometry(l.Button.translated(1, 1));
    FitTextFont();
}

void QJNumberEdit::mousePressEvent(QMouseEvent* e)
{
    if (isEnabled()) {
        UpdateText();
        FEdit->setFocus();
    }
    e->accept();
}

void QJNumberEdit::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange)
        update();
    if (e->type() == QEvent::FontChange)
        FitTextFont();
    QWidget::changeEvent(e);
}

void QJNumberEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), SysColor(clWindow, this));
    const QColor frame = SysColor(clWindowFrame, this);
    const int right = width() - 1, bottom = height() - 1;
    controlkit::PixelLine(p, 0, 0, right, 0, frame);
    controlkit::PixelLine(p, 0, bottom, right, bottom, frame);
    controlkit::PixelLine(p, 0, 0, 0, bottom, frame);
    controlkit::PixelLine(p, right, 0, right, bottom, frame);

    const QRect strip = LayoutFor(width() - 2, height() - 2).Mark.translated(1, 1);
    const int x = strip.left() + strip.width() / 2, y = strip.top() + strip.height() / 2;
    const QColor pen = isEnabled() ? QColor(Qt::red) : SysColor(clGrayText, this);
    p.setPen(pen);
    switch (FTextState) {
    case TextInvalid:
        p.drawLine(x - 3, y - 2, x + 2, y + 3);
        p.drawLine(x - 2, y - 2, x + 3, y + 3);
        p.drawLine(x - 3, y + 2, x + 2, y - 3);
        p.drawLine(x - 2, y + 2, x + 3, y - 3);
        break;
    case TextAboveMax:
        p.fillRect(QRect(x - 1, y - 2, 2, 5), pen);
        [[fallthrough]];
    case TextBelowMin:
        p.fillRect(QRect(x - 2, y - 1, 5, 2), pen);
        break;
    default:
        break;
    }
}
