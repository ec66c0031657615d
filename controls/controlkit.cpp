/*
 * Holds the shared helpers of the custom controls. ValueAt and PositionOf map both ways between a
 * 0..1 position and a value, and fall back to the linear scale whenever LogUsable refuses the
 * bounds. DrawEdge builds bevels from Ring, which builds one-pixel lines from PixelLine.
 * LoadingScope raises and lowers a counter kept as a dynamic property on a widget, and IsLoading
 * walks up the parent chain looking for a positive count.
 */
#include "controls/controlkit.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace controlkit {

bool LogUsable(double min, double max)
{
    return min > 0.0 && max > 0.0 && min != max && std::isfinite(min) && std::isfinite(max);
}

double ValueAt(double p, double min, double max, bool logarithmic, bool octave)
{
    // With min 20, max 20000 and p 0.5 the logarithmic value is 20 · 1000^0.5, about 632.5; the
    // linear one is 10010.
    if (!logarithmic || !LogUsable(min, max))
        return min + (max - min) * p;
    if (octave)
        return std::exp2(std::log2(min) + (std::log2(max) - std::log2(min)) * p);
    return std::pow(10.0, std::log10(min) + (std::log10(max) - std::log10(min)) * p);
}

double PositionOf(double value, double min, double max, bool logarithmic, bool octave)
{
    if (!logarithmic || !LogUsable(min, max)) {
        // Equal bounds give 0 rather than a division by zero.
        if (max == min)
            return 0.0;
        return (value - min) / (max - min);
    }
    if (!(value > 0.0))
        return value == value ? 0.0 : value; // below every positive bound; keep NaN as NaN
    if (octave)
        return (std::log2(value) - std::log2(min)) / (std::log2(max) - std::log2(min));
    return (std::log10(value) - std::log10(min)) / (std::log10(max) - std::log10(min));
}

std::vector<double> AutoTicks(double min, double max, double frequency, int cap)
{
    std::vector<double> ticks;
    if (!(frequency > 0.0) || !std::isfinite(frequency) || !std::isfinite(min) || !std::isfinite(max))
        return ticks;
    // With min 0, max 1 and frequency 0.25 the ticks are 0.25, 0.5 and 0.75; max itself is never
    // listed.
    for (double v = min + frequency; v < max && static_cast<int>(ticks.size()) < cap; v += frequency) {
        if (!ticks.empty() && v == ticks.back())
            break; // the step vanished against the magnitude of v
        ticks.push_back(v);
    }
    return ticks;
}

void PixelLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c)
{
    // The rectangle between the two corners includes both, so (2, 5) to (6, 5) fills 5 pixels.
    if (x1 == x2 || y1 == y2) {
        p.fillRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))), c);
        return;
    }
    // Save and restore keep the pen change from leaking to the caller.
    p.save();
    p.setPen(c);
    p.drawLine(x1, y1, x2, y2);
    p.restore();
}

// The top-left colour's lines stop one pixel short, so the bottom-left and top-right corner pixels
// take the bottom-right colour.
static void Ring(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    // Top and left lines, then bottom and right, one pixel wide, inside r.
    PixelLine(p, r.left(), r.bottom() - 1, r.left(), r.top(), topLeft);
    PixelLine(p, r.left(), r.top(), r.right() - 1, r.top(), topLeft);
    PixelLine(p, r.left(), r.bottom(), r.right(), r.bottom(), bottomRight);
    PixelLine(p, r.right(), r.bottom(), r.right(), r.top(), bottomRight);
}

bool DarkPalette(const QWidget* w)
{
    // Without a widget the application palette decides.
    const QPalette pal = w ? w->palette() : QApplication::palette();
    return pal.color(QPalette::Active, QPalette::ButtonText).lightness()
           > pal.color(QPalette::Active, QPalette::Button).lightness();
}

QColor Mix(const QColor& a, const QColor& b, double t)
{
    // Each channel is rounded on its own, and the result is opaque: black to white at 0.5 gives
    // 128 per channel.
    const auto at = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(at(a.red(), b.red()), at(a.green(), b.green()), at(a.blue(), b.blue()));
}

QRect DrawEdge(QPainter& p, QRect r, unsigned flags, const QWidget* w)
{
    p.save();
    // The outer ring is drawn first and the rectangle shrinks by one, so the inner ring lies
    // inside it; if both raised and sunken flags of a ring are set, raised wins.
    if (flags & (RaisedOuter | SunkenOuter)) {
        if (flags & RaisedOuter)
            Ring(p, r, SysColor(cl3DLight, w), SysColor(cl3DDkShadow, w));
        else
            Ring(p, r, SysColor(clBtnShadow, w), SysColor(clBtnHighlight, w));
        r.adjust(1, 1, -1, -1);
    }
    if (flags & (RaisedInner | SunkenInner)) {
        if (flags & RaisedInner)
            Ring(p, r, SysColor(clBtnHighlight, w), SysColor(clBtnShadow, w));
        else
            Ring(p, r, SysColor(cl3DDkShadow, w), SysColor(cl3DLight, w));
        r.adjust(1, 1, -1, -1);
    }
    p.restore();
    return r;
}

QFont FormFont()
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}

QFont SmallerUntil(QFont font, const std::function<bool(const QFontMetrics&)>& fits)
{
    // The font shrinks in the unit it was given in, and the loop gives up at 6 points or 8 pixels
    // even if the text still does not fit.
    const bool points = font.pointSizeF() > 0.0;
    while (!fits(QFontMetrics(font))) {
        if (points && font.pointSizeF() > 6.0)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        else if (!points && font.pixelSize() > 8)
            font.setPixelSize(font.pixelSize() - 1);
        else
            break;
    }
    return font;
}

void FitText(QLabel* label)
{
    const QString text = label->text();
    const int room = label->width();
    label->setFont(SmallerUntil(label->font(),
                                [&](const QFontMetrics& fm) { return fm.horizontalAdvance(text) <= room; }));
}

std::string FixedText(double value, int decimals)
{
    // Decimals are held to 0..17.
    if (decimals < 0)
        decimals = 0;
    if (decimals > 17)
        decimals = 17;
    char buf[64];
    // A value whose fixed form outruns the 64-byte buffer, such as 1e100 with any decimals, fails
    // here and gives an empty string.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return std::string();
    return std::string(buf, res.ptr);
}

QString FixedQText(double value, int decimals)
{
    return QString::fromStdString(FixedText(value, decimals));
}

bool ParseNumber(std::string_view text, double& out)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1); // from_chars takes no leading '+'
        if (!text.empty() && text.front() == '-')
            return false; // "+-5" has two signs
    }
    if (text.empty())
        return false;
    // Only digits, one sign, "." and an exponent: this keeps out "nan", "inf" and "0x1p3".
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    double v = 0.0;
    // The whole text must be consumed, so "1.5.2" and "1-2" are refused; "1e999" is out of range
    // and refused as well.
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

static const char* const kLoadingDepth = "skLoadingDepth";

LoadingScope::LoadingScope(QWidget* w) : Widget(w)
{
    // A widget without the property reads 0, so the first scope sets it to 1 and nested scopes
    // count up from there.
    if (Widget)
        Widget->setProperty(kLoadingDepth, Widget->property(kLoadingDepth).toInt() + 1);
}

LoadingScope::~LoadingScope()
{
    if (Widget)
        Widget->setProperty(kLoadingDepth, Widget->property(kLoadingDepth).toInt() - 1);
}

bool IsLoading(const QWidget* w)
{
    // A scope on any ancestor makes every descendant loading.
    for (; w; w = w->parentWidget())
        if (w->property(kLoadingDepth).toInt() > 0)
            return true;
    return false;
}

} // namespace controlkit
