// The look of the flat button, knob, faders, path editor and patcher under light and dark palettes.
//
// Light palettes: every picture equals its reference in tests/controls/reference/ pixel for pixel,
// except within two pixels of a curve or a cord, which are drawn antialiased. A reference is the picture this test
// writes to the test output folder ("look-<palette>-<name>.png"), copied over only when a change of
// look is meant.
//
// Dark palette: what carries meaning stands out from what it is drawn on.
#include "controls/QJPatcherPanel.h"
#include "controls/QJRangeSlider.h"
#include "controls/QJZRKnob.h"
#include "controls/QJZRSlider.h"
#include "controls/flatbutton.h"
#include "controls/trigsplineedit.h"
#include "controltest.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QLineF>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace controltest;

namespace {

// Named by the build: a compiler cache that shortens source paths makes __FILE__ relative to the
// build folder, which is not where the tests run.
QString ReferenceDir() { return QStringLiteral(SK_CONTROLS_REFERENCE_DIR); }

// Fixed text, so that captions are drawn alike wherever the test runs.
QFont TestFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    return f;
}

struct Shot
{
    QString Name;
    QImage Picture;
    // The curves and cords, as pieces of line through pixel centres: within two pixels of them the
    // antialiased drawing may differ from the reference. None: the whole picture must match.
    std::vector<QLineF> Curves;
};

QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

template <class W>
std::unique_ptr<W> Make(const QPalette& pal, QSize size)
{
    auto w = std::make_unique<W>();
    w->setPalette(pal);
    w->setFont(TestFont());
    w->setAutoFillBackground(true);
    w->resize(size);
    return w;
}

void FlatButtons(const QPalette& pal, std::vector<Shot>& out)
{
    const struct {
        const char* name;
        const char* caption;
        int state; // 0 idle, 1 hot, 2 pressed, 3 held down, 4 disabled
    } cases[] = {
        {"flat-idle", "Preset", 0}, {"flat-hot", "Preset", 1},     {"flat-pressed", "Preset", 2},
        {"flat-held", "Preset", 3}, {"flat-disabled", "Preset", 4}, {"flat-idle-r", "rnd", 0},
    };
    for (const auto& c : cases) {
        auto b = Make<QJFlatButton>(pal, QSize(48, 18));
        b->SetCaption(QString::fromLatin1(c.caption));
        b->show();
        if (c.state == 1)
            Mouse(b.get(), QEvent::MouseMove, {10, 8}, Qt::NoButton);
        if (c.state == 2)
            Mouse(b.get(), QEvent::MouseButtonPress, {10, 8}, Qt::LeftButton);
        if (c.state == 3)
            b->SetHeldDown(true);
        if (c.state == 4)
            b->setEnabled(false);
        out.push_back({QString::fromLatin1(c.name), Grab(*b), {}});
    }
}

void Knobs(const QPalette& pal, std::vector<Shot>& out)
{
    const struct {
        const char* name;
        QSize size;
        TTickStyle ticks;
        double value;
        bool enabled;
    } cases[] = {
        {"knob-plain-min", {40, 40}, tsNone, 0.0, true},   {"knob-auto-mid", {40, 40}, tsAuto, 0.5, true},
        {"knob-manual-max", {60, 40}, tsManual, 1.0, true}, {"knob-large", {90, 90}, tsAuto, 0.3, true},
        {"knob-disabled", {40, 40}, tsNone, 0.7, false},
    };
    for (const auto& c : cases) {
        auto k = Make<QJZRKnob>(pal, c.size);
        k->SetTickStyle(c.ticks);
        k->SetFrequency(0.1);
        k->AddTick(0.25);
        k->AddTick(0.75);
        k->SetValue(c.value);
        k->setEnabled(c.enabled);
        out.push_back({QString::fromLatin1(c.name), Grab(*k), {}});
    }
}

void Faders(const QPalette& pal, std::vector<Shot>& out)
{
    const struct {
        const char* name;
        bool vertical;
        TTickStyle ticks;
        double value;
        bool pressed;
    } faders[] = {
        {"fader-vertical-auto", true, tsAuto, 0.3, false},
        {"fader-vertical-pressed", true, tsAuto, 0.7, true},
        {"fader-horizontal-manual", false, tsManual, 1.0, false},
        {"fader-horizontal-plain", false, tsNone, 0.0, false},
    };
    for (const auto& c : faders) {
        auto f = Make<QJZRSlider>(pal, c.vertical ? QSize(30, 120) : QSize(140, 30));
        f->SetOrientation(c.vertical ? soVertical : soHorizontal);
        f->SetTickStyle(c.ticks);
        f->SetFrequency(0.25);
        f->AddTick(0.4);
        f->SetValue(c.value);
        f->grab();
        if (c.pressed)
            Mouse(f.get(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
        out.push_back({QString::fromLatin1(c.name), Grab(*f), {}});
    }
    const struct {
        const char* name;
        bool vertical;
        TTickStyle ticks;
        double v0, v1;
    } ranges[] = {
        {"range-vertical-auto", true, tsAuto, 0.2, 0.7},
        {"range-horizontal-manual", false, tsManual, 0.25, 0.6},
    };
    for (const auto& c : ranges) {
        auto f = Make<QJRangeSlider>(pal, c.vertical ? QSize(30, 120) : QSize(140, 30));
        f->SetOrientation(c.vertical ? rsVertical : rsHorizontal);
        f->SetTickStyle(c.ticks);
        f->SetFrequency(0.25);
        f->AddTick(0.5);
        f->SetValue0(c.v0);
        f->SetValue1(c.v1);
        out.push_back({QString::fromLatin1(c.name), Grab(*f), {}});
    }
}

// The path editor paints in its own colours whatever the palette.
void PathEditor(const QPalette& pal, std::vector<Shot>& out)
{
    auto e = Make<QJTrigSplineEdit>(pal, QSize(120, 100));
    ASSERT_TRUE(e->SetCommaText(QStringLiteral("-0.8,0.6, 0.1,0.9, 0.9,0.2, 0.5,-0.7, -0.3,-0.5, -0.9,-0.1")));
    // Segment i runs from point i - 1 to point i - 2, steered by i - 3 and i, around the ring.
    const KVTrigSplinePath basis(1);
    const auto& pts = e->ControlPoints();
    const int n = static_cast<int>(pts.size());
    std::vector<QLineF> curves;
    for (int i = 0; i < n; ++i) {
        const auto& a = pts[static_cast<size_t>((i + n - 3) % n)];
        const auto& b = pts[static_cast<size_t>((i + n - 2) % n)];
        const auto& c = pts[static_cast<size_t>((i + n - 1) % n)];
        const auto& d = pts[static_cast<size_t>(i)];
        for (int j = 1; j < 256; ++j)
            curves.emplace_back(trigspline::SegmentPoint(basis, e->Map(), a, b, c, d, j - 1),
                                trigspline::SegmentPoint(basis, e->Map(), a, b, c, d, j));
    }
    out.push_back({QStringLiteral("path"), Grab(*e), curves});
}

// Nodes alone must not change at all; with their cords, only next to the cords (the pixels where the
// reference with cords differs from the one without).
void Patcher(const QPalette& pal, std::vector<Shot>& out)
{
    for (const bool cords : {false, true}) {
        auto panel = Make<QJPatcherPanel>(pal, QSize(280, 200));
        panel->show();
        QJPatcherNode* gen = panel->AddNode(12, 14, "TestGen1", 0, 1, nullptr);
        QJPatcherNode* osc = panel->AddNode(150, 20, "Harmonics1", 2, 1, nullptr);
        QJPatcherNode* mix = panel->AddNode(60, 90, "Mixer 3", 3, 2, nullptr);
        QJPatcherNode* outNode = panel->AddNode(170, 150, "SoundOut", 2, 0, nullptr);
        panel->ClearSelection();
        std::vector<QLineF> lines;
        if (cords) {
            panel->AddConnection(gen, 0, mix, 0);
            panel->AddConnection(osc, 0, mix, 2);
            QJPatcherConnection* selected = panel->AddConnection(mix, 0, outNode, 0);
            panel->AddConnection(mix, 1, outNode, 1);
            panel->AddConnectionToSelection(selected); // drawn two pixels wide
            for (int i = 0; i < panel->ConnectionCount(); ++i) {
                const QJPatcherConnection* c = panel->Connections(i);
                lines.emplace_back(QPointF(c->FromPoint) + QPointF(0.5, 0.5), QPointF(c->ToPoint) + QPointF(0.5, 0.5));
            }
        }
        panel->RenderBuffer(false);
        const QImage img = panel->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        out.push_back({QString::fromLatin1(cords ? "patcher-cords" : "patcher-nodes"), img, lines});
    }
}

std::vector<Shot> Shots(const QPalette& pal)
{
    std::vector<Shot> shots;
    FlatButtons(pal, shots);
    Knobs(pal, shots);
    Faders(pal, shots);
    PathEditor(pal, shots);
    Patcher(pal, shots);
    return shots;
}

// Lightness distance, 0 .. 255.
int Contrast(QRgb a, QRgb b) { return std::abs(QColor(a).lightness() - QColor(b).lightness()); }

// Whether the centre of pixel (x, y) lies within two pixels of one of the shot's curves.
bool NearCurve(const Shot& s, int x, int y)
{
    const QPointF c(x + 0.5, y + 0.5);
    for (const QLineF& l : s.Curves) {
        const QPointF d = l.p2() - l.p1();
        const double len2 = QPointF::dotProduct(d, d);
        const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(c - l.p1(), d) / len2, 0.0, 1.0) : 0.0;
        const QPointF gap = c - (l.p1() + t * d);
        if (QPointF::dotProduct(gap, gap) <= 4.0)
            return true;
    }
    return false;
}

} // namespace

TEST(PaletteLook, LightPalettesLookAsTheReferencesButForAntialiasedCurves)
{
    const QString out = OutputDir();
    // The plain light palette and the platform's own (whose mid-light is darker than its face).
    for (const auto& [pname, pal] : {std::pair{"light", LightPalette()}, std::pair{"platform", QPalette()}}) {
        for (const Shot& s : Shots(pal)) {
            const QString file = QStringLiteral("look-%1-%2.png").arg(QString::fromLatin1(pname), s.Name);
            ASSERT_TRUE(s.Picture.save(out + "/" + file));
            QImage ref(ReferenceDir() + "/" + file);
            if (ref.isNull()) {
                ADD_FAILURE() << "no reference " << file.toStdString() << "; the picture is in " << out.toStdString();
                continue;
            }
            ref = ref.convertToFormat(QImage::Format_RGB32);
            if (ref.size() != s.Picture.size()) {
                ADD_FAILURE() << file.toStdString() << ": the size changed";
                continue;
            }
            int changed = 0, outside = 0;
            for (int y = 0; y < ref.height(); ++y)
                for (int x = 0; x < ref.width(); ++x) {
                    if (ref.pixel(x, y) == s.Picture.pixel(x, y))
                        continue;
                    ++changed;
                    if (!NearCurve(s, x, y)) {
                        if (++outside <= 3)
                            ADD_FAILURE() << file.toStdString() << ": pixel " << x << "," << y << " is "
                                          << QColor(s.Picture.pixel(x, y)).name().toStdString() << ", was "
                                          << QColor(ref.pixel(x, y)).name().toStdString();
                    }
                }
            EXPECT_EQ(outside, 0) << file.toStdString();
            if (!s.Curves.empty()) {
                EXPECT_GT(changed, 20) << file.toStdString() << ": the curves are not antialiased";
            }
        }
    }
}

TEST(PaletteLook, DarkPaletteKeepsEveryPartReadable)
{
    const QPalette dark = DarkPalette();
    const QRgb text = dark.color(QPalette::ButtonText).rgb();

    // Flat button: idle, it reads as plain text, on a face further from the text than the hot face.
    {
        auto idle = Make<QJFlatButton>(dark, QSize(48, 18));
        auto hot = Make<QJFlatButton>(dark, QSize(48, 18));
        for (auto* b : {idle.get(), hot.get()})
            b->SetCaption(QStringLiteral("Preset"));
        hot->show();
        Mouse(hot.get(), QEvent::MouseMove, {10, 8}, Qt::NoButton);
        ASSERT_EQ(hot->State(), flatbutton::Hot);
        const QRgb idleFace = Grab(*idle).pixel(3, 3);
        const QRgb hotFace = Grab(*hot).pixel(3, 3);
        EXPECT_GT(Contrast(idleFace, text), Contrast(hotFace, text))
            << "idle " << QColor(idleFace).name().toStdString() << ", hot " << QColor(hotFace).name().toStdString();
    }

    // Knob: the pointer stands out from the face as far as the text does, at least half of it; also
    // at the mixers' size, where a pointer upright (a pan knob in the middle) is two pixels wide.
    for (const auto& [side, value] : {std::pair{60, 0.0}, {60, 0.3}, {60, 0.5}, {60, 1.0}, {35, 0.5}, {35, 0.0}}) {
        auto k = Make<QJZRKnob>(dark, QSize(side, side));
        k->SetValue(value);
        const QImage img = Grab(*k);
        const auto& q = k->DrawnPointer();
        const QPoint centre = (q[0] + q[1] + q[2] + q[3]) / 4;
        const QPoint body = k->PointerBox().center();
        const QPoint face = body - (centre - body); // the other side of the knob
        const QRgb faceColour = img.pixel(face);
        EXPECT_GE(Contrast(img.pixel(centre), faceColour), Contrast(text, faceColour) / 2)
            << side << " px, value " << value << ": pointer " << QColor(img.pixel(centre)).name().toStdString() << " on "
            << QColor(faceColour).name().toStdString();
    }

    // Faders: the dark half of each tick stands out from the background at least as well as its light
    // half does, and clearly.
    for (const bool range : {false, true}) {
        std::unique_ptr<QWidget> w;
        if (range) {
            auto f = Make<QJRangeSlider>(dark, QSize(30, 120));
            f->SetTickStyle(tsAuto);
            f->SetFrequency(0.25);
            w = std::move(f);
        } else {
            auto f = Make<QJZRSlider>(dark, QSize(30, 120));
            f->SetTickStyle(tsAuto);
            f->SetFrequency(0.25);
            w = std::move(f);
        }
        const QImage img = Grab(*w);
        const QRgb background = dark.color(QPalette::Window).rgb();
        int ticks = 0;
        for (int y = 1; y + 1 < img.height(); ++y) {
            // A tick is two rows at the left edge, the dark one first.
            if (img.pixel(1, y) == background || img.pixel(1, y - 1) != background)
                continue;
            ++ticks;
            const int darkHalf = Contrast(img.pixel(1, y), background);
            const int lightHalf = Contrast(img.pixel(1, y + 1), background);
            EXPECT_GE(darkHalf, lightHalf) << (range ? "range " : "") << "tick at row " << y;
            EXPECT_GE(darkHalf, 40) << (range ? "range " : "") << "tick at row " << y;
        }
        EXPECT_EQ(ticks, 5) << (range ? "range fader" : "fader"); // both ends and three in between
    }

    // Fader thumbs: the face of a thumb stands out from the track's face at least a third as far as
    // the text does, and a held thumb differs from one at rest.
    const QRgb face = dark.color(QPalette::Button).rgb();
    for (const bool range : {false, true}) {
        QRgb atRest = face;
        for (const bool held : {false, true}) {
            std::unique_ptr<QWidget> w;
            QPoint middle;
            if (range) {
                auto f = Make<QJRangeSlider>(dark, QSize(140, 30));
                f->SetOrientation(rsHorizontal);
                f->SetValue0(0.0);
                f->SetValue1(1.0);
                w = std::move(f);
            } else {
                auto f = Make<QJZRSlider>(dark, QSize(140, 30));
                f->SetOrientation(soHorizontal);
                f->SetValue(0.0);
                w = std::move(f);
            }
            w->grab();
            // The thumb at the left end: its middle a few pixels in from the track's start.
            middle = QPoint(5, w->height() / 2);
            if (held)
                Mouse(w.get(), QEvent::MouseButtonPress, middle, Qt::LeftButton);
            const QImage img = Grab(*w);
            const QRgb thumb = img.pixel(middle);
            EXPECT_GE(Contrast(thumb, face), Contrast(text, face) / 3)
                << (range ? "range fader" : "fader") << (held ? ", held" : "") << ": thumb "
                << QColor(thumb).name().toStdString() << " on " << QColor(face).name().toStdString();
            if (held) {
                EXPECT_GE(Contrast(thumb, atRest), 20) << (range ? "range fader" : "fader") << ": held as at rest";
            }
            atRest = thumb;
        }
    }
}

TEST(PaletteLook, PicturesToLookAt)
{
    for (const auto& [pname, pal] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
        std::vector<QImage> all;
        for (const Shot& s : Shots(pal)) {
            EXPECT_FALSE(s.Picture.isNull()) << s.Name.toStdString();
            all.push_back(s.Picture);
        }
        const QImage sheet = EnlargedSheet(all, 2, QSize(1100, 1300));
        EXPECT_TRUE(sheet.save(OutputDir() + QStringLiteral("/look-sheet-%1.png").arg(QString::fromLatin1(pname))));
    }
}
