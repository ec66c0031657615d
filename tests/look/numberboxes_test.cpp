// Every number box of the studio shows the widest value of its range whole: the first and the last
// character's pixels inside its edit, as many pixels wide as the text drawn alone, in the font the
// box was laid out for (not made smaller to fit). The tempo box follows the desktop's font, and the
// transport row gives it the room that font needs.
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

#include <functional>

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

// How wide the text's pixels are, drawn alone in the font.
int InkWidth(const QString& text, const QFont& font)
{
    const QFontMetrics fm(font);
    QImage img(fm.horizontalAdvance(text) + 40, fm.height() + 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(20, 5 + fm.ascent(), text);
    p.end();
    const auto [first, last] = InkColumns(img, qRgb(255, 255, 255));
    return last - first + 1;
}

struct BoxCase
{
    const char* Name;
    std::function<QJNumberEdit*(Studio&)> Box;
    double Widest;
    const char* Text;
};

void ExpectWhole(const BoxCase& c, QJNumberEdit* box, const std::string& font)
{
    ASSERT_NE(box, nullptr) << c.Name;
    box->SetValue(c.Widest);
    QApplication::processEvents();
    QLineEdit* edit = box->Edit();
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.Text)) << c.Name;
    EXPECT_EQ(QFontInfo(edit->font()).pixelSize(), QFontInfo(box->font()).pixelSize())
        << c.Name << " [" << font << "]: drawn smaller to fit";
    const QImage img = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto [first, last] = InkColumns(img, edit->palette().color(QPalette::Base).rgb());
    EXPECT_GT(first, 0) << c.Name << " [" << font << "]: the first character is cut";
    EXPECT_LT(last, img.width() - 1) << c.Name << " [" << font << "]: the last character is cut";
    EXPECT_NEAR(last - first + 1, InkWidth(edit->text(), edit->font()), 1) << c.Name << " [" << font << "]";
}

template <class F>
F* Editor(Studio& s, const char* maker)
{
    return dynamic_cast<F*>(s.Open(Studio::Maker(maker)));
}

TEST(NumberBoxes, EachShowsTheWidestValueOfItsRangeWhole)
{
    const BoxCase editors[] = {
        {"TestGen frequency", [](Studio& s) { return Editor<TTestGenForm>(s, "TestGen")->FrequencyNumberEdit; }, 20000.0,
         "20000.0"},
        {"TestGen frequency, five digits", [](Studio& s) { return Editor<TTestGenForm>(s, "TestGen")->FrequencyNumberEdit; },
         12345.0, "12345.0"},
        {"SoundIn loop delay", [](Studio& s) { return Editor<TSoundInForm>(s, "SoundIn")->DelayNumberEdit; }, 597.5,
         "597.5"},
        {"SoundOut timed record", [](Studio& s) { return Editor<TSoundOutForm>(s, "SoundOut")->RecDurationNumberEdit; },
         9999.999, "9999.999"},
        {"LoopPlayer bars", [](Studio& s) { return Editor<TLoopPlayerForm>(s, "LoopPlayer")->BarsNumberEdit; }, 32.0,
         "32"},
        {"LoopPlayer phase", [](Studio& s) { return Editor<TLoopPlayerForm>(s, "LoopPlayer")->PhaseNumberEdit; }, -512.0,
         "-512"},
        {"SDelay left", [](Studio& s) { return Editor<TSDelayForm>(s, "SDelay")->LeftDelayNumberEdit; }, 2000.0,
         "2000"},
        {"SDelay right", [](Studio& s) { return Editor<TSDelayForm>(s, "SDelay")->RightDelayNumberEdit; }, 1999.0,
         "1999"},
        {"DLGranulator grains",
         [](Studio& s) { return Editor<TDLGranulatorForm>(s, "DLGranulator")->MaxGrainsNumberEdit; }, 20.0, "20"},
        // The export's lengths take three decimals when they are converted between bars and seconds.
        {"export pre-roll", [](Studio& s) { return s.Export->PreRollNumberEdit; }, 999.999, "999.999"},
        {"export record", [](Studio& s) { return s.Export->RecordNumberEdit; }, 9999.999, "9999.999"},
        {"tempo", [](Studio& s) { return s.Form->TempoNumberEdit; }, 240.0, "240.0"},
    };
    for (const BoxCase& c : editors) {
        Studio s;
        s.Form->show();
        s.Export->show();
        QApplication::processEvents();
        ExpectWhole(c, c.Box(s), "form font");
    }

    // The tempo box at the desktop's fonts.
    const QFont saved = QApplication::font();
    for (const int points : {9, 11, 14}) {
        QFont f = saved;
        f.setPointSize(points);
        QApplication::setFont(f);
        Studio s;
        s.Form->show();
        QApplication::processEvents();
        ExpectWhole(editors[std::size(editors) - 1], s.Form->TempoNumberEdit, std::to_string(points) + " pt");
    }
    QApplication::setFont(saved);
}

} // namespace
