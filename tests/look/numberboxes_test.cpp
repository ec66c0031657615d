// Every number box of the studio shows every value it can hold whole, with the decimals its values
// carry: the first and the last character's pixels inside its edit, as many pixels wide as the text
// drawn alone, in the font the box was laid out for (not made smaller to fit). The values tried are
// the widest of each box's range, found from its bounds and those decimals: the bounds and the values
// one last decimal inside them. At desktop fonts of 9, 11 and 14 points, in a light and a dark
// palette; the same test runs once more at a scale factor of 2 (see tests/CMakeLists.txt). The tempo
// box follows the desktop's font, and the transport row gives it the room that font needs.
#include "palettes.h"
#include "studio.h"

#include "app/exportwaveform.h"
#include "controls/QJNumberEdit.h"
#include "controls/controlkit.h"
#include "modules/effects/granulator.h"
#include "modules/effects/sdelay.h"
#include "modules/generators/loopplayer.h"
#include "modules/generators/testgen.h"
#include "modules/io/soundin.h"
#include "modules/io/soundout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

namespace {

using looktest::Studio;

// The columns where the picture differs from its background colour, first and last; (-1, -1) for
// none.
std::pair<int, int> InkColumns(const QImage& img, QRgb background)
{
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// How wide the text's pixels are, drawn alone in the font, in device pixels.
int InkWidth(const QString& text, const QFont& font)
{
    const QFontMetrics fm(font);
    const qreal dpr = qApp->devicePixelRatio();
    QImage img(QSize(fm.horizontalAdvance(text) + 40, fm.height() + 10) * dpr, QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(20, 5 + fm.ascent(), text);
    p.end();
    const auto [first, last] = InkColumns(img, qRgb(255, 255, 255));
    return last - first + 1;
}

// Each editor once, made on first use.
struct Editors
{
    Studio S;
    std::map<std::string, TContraptionForm*> Forms;

    template <class F>
    F* Editor(const char* maker)
    {
        TContraptionForm*& form = Forms[maker];
        if (form == nullptr)
            form = S.Open(Studio::Maker(maker));
        return dynamic_cast<F*>(form);
    }
};

struct BoxCase
{
    const char* Name;
    std::function<QJNumberEdit*(Editors&)> Box;
    int Decimals; // the decimals its values carry; 0 for a box of whole numbers
};

double ToDecimals(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale + 0.0;
}

// The widest values of the box's range with that many decimals.
std::vector<double> WidestValues(const QJNumberEdit& box, int decimals)
{
    const double step = std::pow(10.0, -decimals);
    std::vector<double> v{box.Max(), box.Min()};
    if (box.Max() - step >= box.Min())
        v.push_back(box.Max() - step);
    if (box.Min() + step <= box.Max())
        v.push_back(box.Min() + step);
    for (double& x : v)
        x = ToDecimals(x, decimals);
    return v;
}

// Shows the value and tells whether it is whole; `shown` is its text, `ink` its pixel width.
bool ShowsWhole(QJNumberEdit* box, double value, const std::string& what, QString& shown, int& ink)
{
    box->SetValue(value);
    QApplication::processEvents();
    QLineEdit* edit = box->Edit();
    shown = edit->text();
    bool ok = true;
    bool number = false;
    const double read = shown.toDouble(&number);
    EXPECT_TRUE(number && read == value) << what << ": " << value << " shows as \"" << shown.toStdString() << "\"";
    ok = ok && number && read == value;
    const int pixels = QFontInfo(edit->font()).pixelSize();
    EXPECT_EQ(pixels, QFontInfo(box->font()).pixelSize()) << what << ": \"" << shown.toStdString() << "\" drawn smaller to fit";
    ok = ok && pixels == QFontInfo(box->font()).pixelSize();
    const QImage img = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto [first, last] = InkColumns(img, edit->palette().color(QPalette::Base).rgb());
    ink = InkWidth(shown, edit->font());
    const bool whole = first > 0 && last < img.width() - 1 && std::abs((last - first + 1) - ink) <= 1;
    EXPECT_TRUE(whole) << what << ": \"" << shown.toStdString() << "\" cut (ink " << first << ".." << last << " of "
                       << img.width() << ", drawn alone " << ink << " wide)";
    return ok && whole;
}

TEST(NumberBoxes, EachShowsEveryValueOfItsRangeWholeWithTheDecimalsItKeeps)
{
    const BoxCase boxes[] = {
        // A thousandth of a hertz, as note frequencies are given (C6: 1046.502).
        {"TestGen frequency", [](Editors& e) { return e.Editor<TTestGenForm>("TestGen")->FrequencyNumberEdit; }, 3},
        // The stage's milliseconds in seconds.
        {"SoundIn loop delay", [](Editors& e) { return e.Editor<TSoundInForm>("SoundIn")->DelayNumberEdit; }, 3},
        {"SoundOut timed record",
         [](Editors& e) { return e.Editor<TSoundOutForm>("SoundOut")->RecDurationNumberEdit; }, 3},
        {"LoopPlayer bars", [](Editors& e) { return e.Editor<TLoopPlayerForm>("LoopPlayer")->BarsNumberEdit; }, 0},
        {"LoopPlayer phase", [](Editors& e) { return e.Editor<TLoopPlayerForm>("LoopPlayer")->PhaseNumberEdit; }, 0},
        {"SDelay left", [](Editors& e) { return e.Editor<TSDelayForm>("SDelay")->LeftDelayNumberEdit; }, 0},
        {"SDelay right", [](Editors& e) { return e.Editor<TSDelayForm>("SDelay")->RightDelayNumberEdit; }, 0},
        {"DLGranulator grains",
         [](Editors& e) { return e.Editor<TDLGranulatorForm>("DLGranulator")->MaxGrainsNumberEdit; }, 0},
        // Thousandths when they are converted between bars and seconds.
        {"export pre-roll", [](Editors& e) { return e.S.Export->PreRollNumberEdit; }, 3},
        {"export record", [](Editors& e) { return e.S.Export->RecordNumberEdit; }, 3},
        // A tenth of a beat: a tempo with more decimals is shown to a tenth.
        {"tempo", [](Editors& e) { return e.S.Form->TempoNumberEdit; }, 1},
    };
    const int fonts[] = {9, 11, 14};
    struct Row
    {
        QString Widest;
        int Ink = -1;
        std::map<int, bool> Fits;
    };
    std::map<std::string, Row> table;

    const QFont savedFont = QApplication::font();
    const QPalette savedPalette = QApplication::palette();
    for (const auto& [paletteName, palette] :
         {std::pair{"light", looktest::Light()}, std::pair{"dark", looktest::Dark()}}) {
        QApplication::setPalette(palette);
        for (const int points : fonts) {
            QFont f = savedFont;
            f.setPointSize(points);
            QApplication::setFont(f);
            Editors e;
            e.S.Form->show();
            e.S.Export->show();
            QApplication::processEvents();
            for (const BoxCase& c : boxes) {
                QJNumberEdit* box = c.Box(e);
                ASSERT_NE(box, nullptr) << c.Name;
                const std::string what = std::string(c.Name) + " [" + std::to_string(points) + " pt, " + paletteName + "]";
                Row& row = table[c.Name];
                bool fits = true;
                int widest = -1;
                for (const double v : WidestValues(*box, c.Decimals)) {
                    QString shown;
                    int ink = 0;
                    fits = ShowsWhole(box, v, what, shown, ink) && fits;
                    if (ink > widest) {
                        widest = ink;
                        if (points == 11)
                            row.Widest = shown;
                    }
                }
                row.Fits[points] = (row.Fits.count(points) == 0 || row.Fits[points]) && fits;
            }
        }
    }
    QApplication::setFont(savedFont);
    QApplication::setPalette(savedPalette);

    std::ostringstream out;
    out << "number boxes at a scale of " << qApp->devicePixelRatio() << " (light and dark):\n";
    out << "  box                    widest      9 pt  11 pt  14 pt\n";
    for (const BoxCase& c : boxes) {
        const Row& row = table[c.Name];
        out << "  " << std::string(c.Name) + std::string(23 - std::string(c.Name).size(), ' ')
            << row.Widest.toStdString() << std::string(12 - std::min<size_t>(12, row.Widest.size()), ' ');
        for (const int points : fonts)
            out << (row.Fits.at(points) ? "fits " : "CUT  ") << (points == 9 ? " " : "  ");
        out << "\n";
    }
    std::cout << out.str();
}

} // namespace
