#include "controls/QJNumberEdit.h"
#include "controls/controlkit.h"
#include "controltest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

using namespace numberedit;

TEST(QJNumberEditRules, AutomaticStepIsARoundFractionOfTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double min, max, step; int decimals; };
    const Case cases[] = {
        {0, 100, 1, 1},     {10, 20000, 200, 1}, {0, 600, 5, 1},   {1, 240, 2, 1},
        {0, 1, 0.01, 3},    {0, 10, 0.1, 2},     {0, 20, 0.2, 2},  {-512, 512, 10, 1},
        // no positive, finite range: a plain step instead of an endless search
        {5, 5, 1, 1},       {10, 0, 1, 1},       {nan, 1, 1, 1},   {0, inf, 1, 1},
    };
    for (const Case& c : cases) {
        const AutoStepInfo a = AutoStep(c.min, c.max);
        EXPECT_DOUBLE_EQ(a.Step, c.step) << c.min << ".." << c.max;
        EXPECT_EQ(a.Decimals, c.decimals) << c.min << ".." << c.max;
    }
    EXPECT_GT(AutoStep(0, 1e-310).Step, 0.0); // a denormal range ends with a usable step

    struct Inc { double increment; int decimals; };
    for (const Inc& i : {Inc{1, 1}, Inc{5, 1}, Inc{0.1, 1}, Inc{0.25, 2}, Inc{0.05, 2}, Inc{0.001, 3}, Inc{2.5, 1}})
        EXPECT_EQ(IncrementDecimals(i.increment), i.decimals) << i.increment;
}

TEST(QJNumberEditRules, StepSnapsToTheStepAndClamps)
{
    struct Case { double value; int n; bool fine; double step; bool ints; double min, max, result; };
    const Case cases[] = {
        {0.35, -1, false, 1, false, -10, 10, 0},      // within one step of zero: zero
        {0.7, 1, false, 1, false, -10, 10, 2},        // 1.7 snaps up
        {0.5, 1, false, 1, false, -10, 10, 1},        // an exact half goes toward zero
        {-0.5, -1, false, 1, false, -10, 10, -1},
        {-1.7, -1, false, 1, false, -10, 10, -3},
        {-5, 1, false, 1, true, -512, 512, -4},
        {-5, -1, false, 1, true, -512, 512, -6},
        {-5, 1, true, 1, true, -512, 512, -4},        // fine on whole numbers still steps by one
        {3, 1, true, 1, false, 0, 100, 3.1},
        {239, 1, false, 1, false, 1, 240, 240},
        {240, 1, false, 1, false, 1, 240, 240},
        {2, -5, false, 1, false, 1, 240, 1},
        {50, 10, false, 1, false, 0, 100, 60},        // a drag of ten pixels at once
        {5, 1, false, 0, false, 0, 100, 5},           // no step
        {5, 1, false, std::numeric_limits<double>::quiet_NaN(), false, 0, 100, 5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StepValue(c.value, c.n, c.fine, c.step, c.ints, c.min, c.max), c.result, 1e-12)
            << c.value << " by " << c.n << " of " << c.step;
    EXPECT_FALSE(std::signbit(StepValue(0.35, -1, false, 1, false, -10, 10))); // not "-0"
}

TEST(QJNumberEditRules, TextOfValues)
{
    struct G { double v; const char* text; };
    const G general[] = {{0, "0"}, {120, "120"}, {1.2345, "1.2345"}, {0.1 + 0.2, "0.3"}, {-2.5, "-2.5"},
                         {1e20, "1E20"}, {1.5e-6, "1.5E-6"}, {0.00001, "0.00001"}, {123456789012345, "123456789012345"},
                         {1e15, "1E15"}, {-0.04, "-0.04"}, {1.0 / 3.0, "0.333333333333333"}};
    for (const G& g : general)
        EXPECT_EQ(GeneralText(g.v), g.text) << g.v;

    struct D { double v; bool ints; int decimals; const char* text; };
    const D display[] = {{120, false, 1, "120.0"}, {1.2345, false, 2, "1.2345"}, {0.1 + 0.1 + 0.1, false, 2, "0.30"},
                         {42, true, 1, "42"},      {0.5, false, 3, "0.500"},   {2.5, true, 1, "2.5"}};
    for (const D& d : display)
        EXPECT_EQ(DisplayText(d.v, d.ints, d.decimals), d.text) << d.v;

    // A box that keeps three decimals shows a value to three at most, and still as few as its own.
    struct K { double v; int decimals, kept; const char* text; };
    const K kept[] = {{1046.502, 1, 3, "1046.502"}, {1046.50212, 1, 3, "1046.502"}, {12345.67, 1, 3, "12345.67"},
                      {120, 1, 3, "120.0"},         {19999.9996, 1, 3, "20000.0"},  {-0.0001, 1, 3, "0.0"},
                      {133.333333, 1, 1, "133.3"},  {0.1 + 0.2, 1, 3, "0.3"},      {1.2345, 2, -1, "1.2345"}};
    for (const K& k : kept)
        EXPECT_EQ(DisplayText(k.v, false, k.decimals, k.kept), k.text) << k.v << " keeping " << k.kept;
}

TEST(QJNumberEditRules, ParseTakesANumberAndBlanksAfterIt)
{
    struct Case { const char* text; unsigned char state; double value; };
    const Case cases[] = {
        {"12", TextOk, 12},         {"12 abc", TextOk, 12},     {"  7", TextOk, 7},
        {"12abc", TextInvalid, 0},  {"-", TextInvalid, 0},      {".", TextInvalid, 0},
        {"", TextInvalid, 0},       {"1.", TextOk, 1},          {".5", TextBelowMin, 1},
        {"+3", TextOk, 3},          {"1e2", TextOk, 100},       {"1e", TextInvalid, 0},
        {"nan", TextInvalid, 0},    {"inf", TextInvalid, 0},    {"-inf", TextInvalid, 0},
        {"0x10", TextInvalid, 0},   {"1,5", TextInvalid, 0},
        // Beyond a double's range, read as infinite or as zero, then clamped.
        {"1e999", TextAboveMax, 240}, {"-1e999", TextBelowMin, 1}, {"1e-999", TextBelowMin, 1},
        {"0.5e99999999999999999999", TextAboveMax, 240},
        {"300", TextAboveMax, 240}, {"0", TextBelowMin, 1},     {"-5", TextBelowMin, 1},
        {"2.5\t", TextOk, 2.5},    {"1.5e1", TextOk, 15},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseText(c.text, 1, 240);
        EXPECT_EQ(r.State, c.state) << '"' << c.text << '"';
        if (c.state != TextInvalid) {
            EXPECT_EQ(r.Value, c.value) << '"' << c.text << '"';
        }
    }
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const std::string huge = "-1" + std::string(400, '0');
    EXPECT_EQ(ParseText(tiny, -5, 5).State, TextOk);
    EXPECT_EQ(ParseText(tiny, -5, 5).Value, 0.0);
    EXPECT_EQ(ParseText("1e-999 x", -5, 5).Value, 0.0);
    EXPECT_EQ(ParseText(huge, -5, 5).State, TextBelowMin);
    EXPECT_EQ(ParseText(huge, -5, 5).Value, -5.0);

    struct Key { char32_t c; bool ints; double min; bool allowed; };
    const Key keys[] = {{'5', true, 0, true},  {'.', true, 0, false}, {'-', true, 0, false}, {'-', true, -1, true},
                        {'+', true, -1, true}, {'.', false, 0, true}, {'-', false, 0, false}, {'-', false, -1, true},
                        {'a', false, -1, false}, {'e', false, 0, false}, {',', false, 0, false}, {'\b', true, 0, true}};
    for (const Key& k : keys)
        EXPECT_EQ(KeyAllowed(k.c, k.ints, k.min), k.allowed) << char(k.c) << " ints " << k.ints << " min " << k.min;

    const Layout l = LayoutFor(59, 19);
    EXPECT_EQ(l.Edit, QRect(1, 1, 36, 18));
    EXPECT_EQ(l.Mark, QRect(36, 0, 10, 19));
    EXPECT_EQ(l.Button, QRect(46, 0, 13, 19));
}

class NumberEditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.OnChange = [this](QObject* s, double v) {
            EXPECT_EQ(s, &box);
            events.push_back(v);
        };
    }
    void Tempo()
    {
        box.SetMin(1);
        box.SetMax(240);
        box.SetValue(120);
        box.SetIncrement(1);
        box.SetAutoIncrement(false);
    }
    void Key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(box.Edit(), k, m); }

    QJNumberEdit box;
    std::vector<double> events;
};

TEST_F(NumberEditFixture, StartsAtZeroAndKeepsItsHeight)
{
    EXPECT_EQ(box.Text(), "0");
    EXPECT_EQ(box.Max(), 100.0);
    EXPECT_TRUE(box.AutoIncrement());
    box.show();
    box.resize(61, 40);
    EXPECT_EQ(box.height(), QJNumberEdit::kHeight);
    EXPECT_EQ(box.Edit()->geometry(), QRect(2, 2, 36, 18));
    EXPECT_EQ(box.UpDownButton()->geometry(), QRect(47, 1, 13, 19));
}

TEST_F(NumberEditFixture, TempoBoxTypingClampsAndTheArrowRestoresTheDisplay)
{
    Tempo();
    EXPECT_EQ(box.Text(), "120.0");
    EXPECT_TRUE(events.empty());
    box.Edit()->selectAll();
    QTest::keyClicks(box.Edit(), "300");
    EXPECT_EQ(box.Text(), "300");
    EXPECT_EQ(box.Value(), 240.0);
    EXPECT_EQ(box.TextState(), TextAboveMax);
    EXPECT_EQ(events, (std::vector<double>{3, 30, 240}));
    Key(Qt::Key_Up); // only brings the value back
    EXPECT_EQ(box.Text(), "240.0");
    EXPECT_EQ(box.TextState(), TextOk);
    Key(Qt::Key_Up); // at Max: nothing
    EXPECT_EQ(box.Value(), 240.0);
    EXPECT_EQ(events.size(), 3u);
    Key(Qt::Key_Down);
    EXPECT_EQ(box.Value(), 239.0);
    EXPECT_EQ(box.Text(), "239.0");
    EXPECT_EQ(events.back(), 239.0);
    EXPECT_EQ(box.Edit()->selectedText(), "239.0");
}

TEST_F(NumberEditFixture, ProgramSetsNeverRaise)
{
    Tempo();
    box.SetValue(300);
    EXPECT_EQ(box.Value(), 240.0);
    EXPECT_EQ(box.Text(), "240.0");
    box.SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(box.Value(), 240.0);
    box.SetMax(200);
    EXPECT_EQ(box.Value(), 200.0);
    box.SetMin(210);
    EXPECT_EQ(box.Value(), 210.0);
    EXPECT_TRUE(events.empty());

    // A shown text that is not an exact copy of the value is not read back as a change.
    QJNumberEdit fine;
    int raised = 0;
    fine.OnChange = [&](QObject*, double) { ++raised; };
    fine.SetMax(1);
    fine.SetIncrement(0.01);
    fine.SetAutoIncrement(false);
    fine.SetValue(0.1 + 0.1 + 0.1);
    EXPECT_EQ(fine.Text(), "0.30");
    EXPECT_EQ(fine.Value(), 0.1 + 0.1 + 0.1);
    EXPECT_EQ(raised, 0);
}

TEST_F(NumberEditFixture, HandlerThatSetsTheValueLeavesACleanMark)
{
    // A form that answers a typed value by setting the box to another one: the redisplay it causes
    // shows that value, and the clamp mark of the typed text must go with it.
    Tempo();
    box.OnChange = [this](QObject*, double v) {
        events.push_back(v);
        if (v > 200)
            box.SetValue(200);
    };
    box.Edit()->selectAll();
    QTest::keyClicks(box.Edit(), "300");
    EXPECT_EQ(box.Value(), 200.0);
    EXPECT_EQ(box.Text(), "200.0");
    EXPECT_EQ(box.TextState(), TextOk);
    EXPECT_EQ(events, (std::vector<double>{3, 30, 240}));
}

TEST_F(NumberEditFixture, EachStepRaisesOnceWithTheStoredValue)
{
    box.SetMax(1);
    box.SetIncrement(0.1);
    box.SetAutoIncrement(false);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Up);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.back(), box.Value());
    EXPECT_EQ(box.Text(), "0.3");
}

TEST_F(NumberEditFixture, IntegerBoxStepsAndFiltersKeys)
{
    box.SetMin(-512);
    box.SetMax(512);
    box.SetIncrement(1);
    box.SetAutoIncrement(false);
    box.SetIntegersOnly(true);
    box.SetValue(-5);
    EXPECT_EQ(box.Text(), "-5");
    Key(Qt::Key_Up);
    EXPECT_EQ(box.Value(), -4.0);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(box.Value(), -6.0);
    Key(Qt::Key_Up, Qt::ControlModifier); // fine still steps a whole one
    EXPECT_EQ(box.Value(), -5.0);
    EXPECT_EQ(events, (std::vector<double>{-4, -5, -6, -5}));

    box.Edit()->selectAll();
    QTest::keyClicks(box.Edit(), "-");
    EXPECT_EQ(box.Text(), "-");
    EXPECT_EQ(box.TextState(), TextInvalid);
    EXPECT_EQ(box.Value(), -5.0);
    QTest::keyClicks(box.Edit(), "7.x");
    EXPECT_EQ(box.Text(), "-7"); // "." and letters are swallowed in a whole-number box
    EXPECT_EQ(box.Value(), -7.0);
    EXPECT_EQ(box.TextState(), TextOk);
}

TEST_F(NumberEditFixture, PositiveBoxSwallowsSignsAndClickRestoresTheValue)
{
    box.SetValue(50);
    box.Edit()->selectAll();
    QTest::keyClicks(box.Edit(), "-1a2.5");
    EXPECT_EQ(box.Text(), "12.5");
    EXPECT_EQ(box.Value(), 12.5);
    box.Edit()->selectAll();
    box.Edit()->insert("12abc"); // pasted text is parsed as well
    emit box.Edit()->textEdited(box.Edit()->text());
    EXPECT_EQ(box.TextState(), TextInvalid);
    EXPECT_EQ(box.Value(), 12.5);
    // A click on the box outside the edit and button brings the value back.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(41, 10));
    EXPECT_EQ(box.Text(), "12.5");
    EXPECT_EQ(box.TextState(), TextOk);
}

TEST_F(NumberEditFixture, DragButtonStepsOncePerPixel)
{
    box.SetValue(20);
    QJEditUpDownButton* b = box.UpDownButton();
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_TRUE(b->Dragging());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeVerCursor);
    for (int y = 9; y >= 0; --y)
        QTest::mouseMove(b, QPoint(6, y));
    EXPECT_EQ(box.Value(), 30.0);
    EXPECT_EQ(events.size(), 10u);
    QTest::mouseEvent(QTest::MouseMove, b, Qt::NoButton, Qt::ControlModifier, QPoint(6, -5));
    EXPECT_DOUBLE_EQ(box.Value(), 30.5); // five pixels of a tenth step each
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(6, -5));
    EXPECT_FALSE(b->Dragging());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseMove(b, QPoint(6, 20));
    EXPECT_DOUBLE_EQ(box.Value(), 30.5);

    // A right press does not drag; a disabled box does not drag.
    QTest::mousePress(b, Qt::RightButton, {}, QPoint(6, 10));
    EXPECT_FALSE(b->Dragging());
    QTest::mouseRelease(b, Qt::RightButton, {}, QPoint(6, 10));
    box.setEnabled(false);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_FALSE(b->Dragging());
    EXPECT_FALSE(box.Edit()->isEnabled());
}

namespace {

// The first column of the picture that differs from the background; -1 for none.
int FirstInk(const QImage& img, QRgb background)
{
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) != background)
                return x;
    return -1;
}

} // namespace

TEST_F(NumberEditFixture, ATextLongerThanTheEditShowsItsStart)
{
    box.setFont(controlkit::FormFont());
    box.resize(61, QJNumberEdit::kHeight);
    box.show();
    QLineEdit* edit = box.Edit();
    const QRgb base = edit->palette().color(QPalette::Base).rgb();
    // Where the text's first pixels stand when it is not scrolled: two pixels in, as the edit draws it.
    const auto unscrolledFirstInk = [&] {
        QImage ref(edit->size(), QImage::Format_RGB32);
        ref.fill(base);
        QPainter p(&ref);
        p.setFont(edit->font());
        p.setPen(edit->palette().color(QPalette::Text));
        p.drawText(2, QFontMetrics(edit->font()).ascent() + 2, edit->text());
        p.end();
        return FirstInk(ref, base);
    };
    // More digits than the box's one decimal: shown all the same, far wider than the edit.
    box.SetValue(12.3456789012);
    ASSERT_EQ(box.Text(), "12.3456789012");
    ASSERT_GT(QFontMetrics(edit->font()).horizontalAdvance(box.Text()), edit->width());
    const QRgb shownBase = base;
    EXPECT_NEAR(FirstInk(edit->grab().toImage().convertToFormat(QImage::Format_RGB32), shownBase), unscrolledFirstInk(), 1);
    // A step selects the whole text and still shows its start.
    box.Step(1, true);
    ASSERT_EQ(box.Text(), "12.4");
    EXPECT_EQ(edit->selectedText(), "12.4");
    box.SetValue(45.6789012345);
    box.Step(-1, false);
    box.SetValue(98.7654321012);
    EXPECT_NEAR(FirstInk(edit->grab().toImage().convertToFormat(QImage::Format_RGB32), shownBase), unscrolledFirstInk(), 1);
}

TEST_F(NumberEditFixture, TheWidestTextOfTheRangeFitsOrIsDrawnSmaller)
{
    const QFont form = controlkit::FormFont();
    box.setFont(form);
    box.show();
    const auto drawnIn = [this] { return QFontInfo(box.Edit()->font()).pixelSize(); };
    struct Case { double min, max; bool ints, autoStep; int kept; const char* widest; };
    const Case cases[] = {
        {10, 20000, false, true, -1, "20000.0"},    {1, 240, false, false, -1, "240.0"},
        {-512, 512, true, false, -1, "-512"},       {0, 1, false, true, -1, "1.000"},
        {0.1, 10000, false, false, -1, "10000.0"},  {-100000, 5, false, true, -1, "-100000.0"},
        // With the decimals the values carry: one last decimal inside a round bound is wider.
        {10, 20000, false, false, 3, "19999.999"},  {0.1, 10000, false, false, 3, "9999.999"},
        {0, 600, false, false, 3, "599.999"},       {-600, 10, false, false, 3, "-599.999"},
        {1, 240, false, false, 1, "240.0"},         {0, 1, false, true, 4, "0.9999"},
    };
    for (const Case& c : cases) {
        box.SetMin(-1e9);
        box.SetMax(c.max);
        box.SetMin(c.min);
        box.SetIntegersOnly(c.ints);
        box.SetAutoIncrement(c.autoStep);
        box.SetKeptDecimals(c.kept);
        EXPECT_EQ(box.WidestText(), c.widest) << c.min << ".." << c.max;
        const int needed = BoxWidthFor(QFontMetrics(form), box.WidestText());
        EXPECT_EQ(box.sizeHint().width(), std::max(61, needed)) << c.widest;
        // In its own width the text keeps the box's font; five pixels narrower it is drawn smaller,
        // and then fits.
        box.resize(std::max(61, needed), QJNumberEdit::kHeight);
        EXPECT_EQ(drawnIn(), form.pixelSize()) << c.widest;
        box.resize(needed - 5, QJNumberEdit::kHeight);
        EXPECT_LT(drawnIn(), form.pixelSize()) << c.widest;
        EXPECT_LE(BoxWidthFor(QFontMetrics(box.Edit()->font()), box.WidestText()), box.width()) << c.widest;
        box.SetIntegersOnly(false);
    }
}

// A disabled box's drag glyph: embossed on a light face, as designed (the lit colour a pixel down
// and right, the shade over it); on a dark face, where the lit colour would smear the arrows into a
// smudge, flat in the grey-text colour, which stands out from the face.
TEST_F(NumberEditFixture, TheDisabledDragGlyphIsEmbossedOnALightFaceAndFlatOnADarkOne)
{
    box.resize(61, QJNumberEdit::kHeight);
    box.setEnabled(false);
    for (const QPalette& pal : {controltest::LightPalette(), controltest::DarkPalette()}) {
        const bool dark = pal.color(QPalette::ButtonText).lightness() > pal.color(QPalette::Button).lightness();
        box.setPalette(pal);
        QJEditUpDownButton* b = box.UpDownButton();
        const QImage img = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb face = pal.color(QPalette::Disabled, QPalette::Button).rgb();
        const QRgb lit = pal.color(QPalette::Disabled, QPalette::Light).rgb();
        const QRgb shade = pal.color(QPalette::Disabled, QPalette::Dark).rgb();
        const QRgb grey = pal.color(QPalette::Disabled, QPalette::WindowText).rgb();
        // The glyph's colours, inside the button's edges.
        std::set<QRgb> glyph;
        for (int y = 3; y < img.height() - 3; ++y)
            for (int x = 3; x < img.width() - 3; ++x)
                if (img.pixel(x, y) != face)
                    glyph.insert(img.pixel(x, y));
        if (dark) {
            EXPECT_EQ(glyph, std::set<QRgb>{grey}) << "flat in the grey text";
            EXPECT_GE(std::abs(QColor(grey).lightness() - QColor(face).lightness()), 40);
        } else {
            EXPECT_EQ(glyph, (std::set<QRgb>{lit, shade})) << "embossed";
        }
    }
}
