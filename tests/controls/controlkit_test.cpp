/*
 * Checks the free helpers of controlkit. These include the mapping between a 0 to 1 position and a
 * value on linear, logarithmic and octave scales, and the ticks spread across a range. They also
 * cover number text that uses a point whatever the C locale, a strict number parser that leaves
 * its output untouched on failure, and the drawing of bevels and one-pixel lines, also at a pixel
 * ratio of 2. Finally they check a scope object that marks a widget and its descendants as
 * loading, nests, and survives its widget being deleted.
 */
#include "controls/controlkit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <clocale>
#include <cmath>
#include <limits>

using namespace controlkit;

TEST(ControlKit, ScalesMapBothWays)
{
    struct Case { double min, max; bool log, oct; double p, value; };
    // 20 to 20000 spans three decades, so a third of the way is 200. 100 to 1600 is four
    // doublings, so a quarter is 200 and a half is 400.
    const Case cases[] = {
        {0.0, 10.0, false, false, 0.25, 2.5},
        {-1.0, 1.0, false, false, 0.5, 0.0},
        {20.0, 20000.0, true, false, 0.0, 20.0},
        {20.0, 20000.0, true, false, 1.0 / 3.0, 200.0},
        {20.0, 20000.0, true, false, 1.0, 20000.0},
        {100.0, 1600.0, true, true, 0.5, 400.0},
        {100.0, 1600.0, true, true, 0.25, 200.0},
    };
    for (const Case& c : cases) {
        // The tolerance is relative plus a tiny absolute part, so the case whose value is 0 can
        // still pass.
        EXPECT_NEAR(ValueAt(c.p, c.min, c.max, c.log, c.oct), c.value, 1e-9 * std::fabs(c.value) + 1e-12);
        EXPECT_NEAR(PositionOf(c.value, c.min, c.max, c.log, c.oct), c.p, 1e-12);
    }
}

TEST(ControlKit, LogarithmicScaleWithUnusableBoundsFallsBackToLinear)
{
    // A minimum of 0 or below has no logarithm, so the log flag falls back to a linear midpoint
    // and a finite position.
    for (double min : {0.0, -5.0}) {
        EXPECT_DOUBLE_EQ(ValueAt(0.5, min, 10.0, true), min + (10.0 - min) * 0.5);
        EXPECT_FALSE(std::isnan(PositionOf(3.0, min, 10.0, true)));
    }
    // An empty range gives position 0 instead of dividing by zero.
    EXPECT_EQ(PositionOf(5.0, 5.0, 5.0, true), 0.0); // Min = Max
    EXPECT_EQ(PositionOf(5.0, 5.0, 5.0, false), 0.0);
    EXPECT_EQ(PositionOf(0.0, 1.0, 100.0, true), 0.0); // below every positive bound
}

TEST(ControlKit, AutoTicksAreBoundedAndStopBelowMax)
{
    // Only interior ticks come back: neither 0 nor 1.
    EXPECT_EQ(AutoTicks(0.0, 1.0, 0.25), (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_TRUE(AutoTicks(0.0, 1.0, 0.0).empty());
    EXPECT_TRUE(AutoTicks(0.0, 1.0, -1.0).empty());
    EXPECT_TRUE(AutoTicks(0.0, 1.0, std::numeric_limits<double>::quiet_NaN()).empty());
    // A step of 1e-12 would make about a trillion ticks; the list stops at 1000.
    EXPECT_EQ(AutoTicks(0.0, 1.0, 1e-12).size(), 1000u);
    // At 1e20, adding 1 does not change a double, so a loop that steps by it could never advance.
    EXPECT_LE(AutoTicks(1e20, 2e20, 1.0).size(), 1u); // the step vanishes at this magnitude: no hang
}

TEST(ControlKit, NumberTextUsesPointInEveryLocale)
{
    // The name is copied, since a later setlocale call may overwrite the string it returned.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // The German locale writes decimals with a comma. If it is missing, the checks run in the
    // current locale.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(FixedText(1.5, 2), "1.50");
    EXPECT_EQ(FixedText(-0.125, 1), "-0.1");
    double v = 0.0;
    EXPECT_TRUE(ParseNumber("3.25", v));
    EXPECT_EQ(v, 3.25);
    // Restored before anything else runs, so later code sees the original locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_LOG_(INFO) << "no comma locale installed; checked in the C locale only";
}

TEST(ControlKit, ParseNumberIsStrict)
{
    struct Case { const char* text; bool ok; double value; };
    // Leading and trailing blanks, a single sign, an exponent and a leading point are accepted.
    // nan, inf, hex, a comma, empty or blank text, trailing letters, overflow, and a lone or
    // doubled sign are rejected.
    const Case cases[] = {
        {"12", true, 12.0},     {" -3.5 ", true, -3.5}, {"+2", true, 2.0},   {"1e3", true, 1000.0},
        {".5", true, 0.5},      {"nan", false, 0},      {"inf", false, 0},   {"-inf", false, 0},
        {"0x10", false, 0},     {"1,5", false, 0},      {"", false, 0},      {"  ", false, 0},
        {"12abc", false, 0},    {"1e999", false, 0},    {"-", false, 0},     {"+-5", false, 0},
        {"-+5", false, 0},      {"--5", false, 0},
    };
    for (const Case& c : cases) {
        // The sentinel -99 shows that a failed parse leaves v as it was.
        double v = -99.0;
        EXPECT_EQ(ParseNumber(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -99.0) << c.text;
    }
}

TEST(ControlKit, RaisedEdgeUsesLightTopLeftAndDarkBottomRight)
{
    QWidget w;
    QImage img(10, 10, QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    // A raised edge takes two pixels on each side, so 10 by 10 leaves an inner 6 by 6 at (2, 2).
    const QRect inner = DrawEdge(p, QRect(0, 0, 10, 10), EdgeRaised, &w);
    p.end();
    EXPECT_EQ(inner, QRect(2, 2, 6, 6));
    // The outer ring is cl3DLight on the left and cl3DDkShadow on the right. The inner ring is
    // highlight and shadow, and the middle stays magenta.
    EXPECT_EQ(img.pixel(0, 5), SysColor(cl3DLight, &w).rgb());
    EXPECT_EQ(img.pixel(9, 5), SysColor(cl3DDkShadow, &w).rgb());
    EXPECT_EQ(img.pixel(1, 5), SysColor(clBtnHighlight, &w).rgb());
    EXPECT_EQ(img.pixel(8, 5), SysColor(clBtnShadow, &w).rgb());
    EXPECT_EQ(img.pixel(5, 5), QColor(Qt::magenta).rgb());
}

TEST(ControlKit, PixelLinesStayWholePixelsAtDoubleDensity)
{
    // At a pixel ratio of 2 a one-pixel line covers both device pixels of its logical pixel, and
    // nothing beside it: the edge of a control stays sharp and in place.
    QImage img(20, 20, QImage::Format_ARGB32);
    // A 10 by 10 logical picture on 20 by 20 device pixels.
    img.setDevicePixelRatio(2.0);
    img.fill(Qt::magenta);
    QPainter p(&img);
    PixelLine(p, 0, 0, 0, 9, Qt::black); // left edge
    PixelLine(p, 2, 9, 9, 9, Qt::blue);  // bottom edge
    p.end();
    // Device columns 0 and 1 are black full height. Columns 2 and 3 stay clear because the bottom
    // line starts at logical x 2, which is device x 4.
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(img.pixel(0, y), QColor(Qt::black).rgb()) << y;
        EXPECT_EQ(img.pixel(1, y), QColor(Qt::black).rgb()) << y;
        EXPECT_EQ(img.pixel(2, y), QColor(Qt::magenta).rgb()) << y;
        EXPECT_EQ(img.pixel(3, y), QColor(Qt::magenta).rgb()) << y;
        EXPECT_EQ(img.pixel(4, y), QColor(y >= 18 ? Qt::blue : Qt::magenta).rgb()) << y;
    }
    for (int x = 4; x < 20; ++x) {
        EXPECT_EQ(img.pixel(x, 17), QColor(Qt::magenta).rgb()) << x;
        EXPECT_EQ(img.pixel(x, 18), QColor(Qt::blue).rgb()) << x;
        EXPECT_EQ(img.pixel(x, 19), QColor(Qt::blue).rgb()) << x;
    }

    // The bevel of every control is drawn with them.
    QWidget w;
    QImage edge(20, 20, QImage::Format_ARGB32);
    edge.setDevicePixelRatio(2.0);
    edge.fill(Qt::magenta);
    QPainter q(&edge);
    // RaisedOuter draws only the outer ring: device pixels 0 and 1 light, 18 and 19 dark, with 2
    // and 17 left untouched.
    DrawEdge(q, QRect(0, 0, 10, 10), RaisedOuter, &w);
    q.end();
    for (int d : {0, 1}) {
        EXPECT_EQ(edge.pixel(d, 10), SysColor(cl3DLight, &w).rgb());
        EXPECT_EQ(edge.pixel(18 + d, 10), SysColor(cl3DDkShadow, &w).rgb());
    }
    EXPECT_EQ(edge.pixel(2, 10), QColor(Qt::magenta).rgb());
    EXPECT_EQ(edge.pixel(17, 10), QColor(Qt::magenta).rgb());
}

TEST(ControlKit, LoadingScopeCoversDescendantsAndNests)
{
    QWidget form;
    QWidget* child = new QWidget(&form);
    QWidget other;
    EXPECT_FALSE(controlkit::IsLoading(child));
    {
        controlkit::LoadingScope outer(&form);
        EXPECT_TRUE(controlkit::IsLoading(&form));
        EXPECT_TRUE(controlkit::IsLoading(child));
        EXPECT_FALSE(controlkit::IsLoading(&other));
        {
            // An inner scope on the same form begins and ends at once.
            controlkit::LoadingScope inner(&form);
        }
        EXPECT_TRUE(controlkit::IsLoading(child)); // the inner scope's end leaves the outer one in force
    }
    EXPECT_FALSE(controlkit::IsLoading(child));
    {
        auto* doomed = new QWidget;
        controlkit::LoadingScope s(doomed);
        // The scope's destructor runs after its widget is already gone.
        delete doomed; // a scope that outlives its widget ends harmlessly
    }
}
