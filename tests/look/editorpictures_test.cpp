// Pictures of the ten busiest editors in a light and a dark palette, written to the test output
// folder (look/editor-<name>-<palette>@<scale>x.png, and one sheet of each palette) to be looked at;
// at a scale factor of 2 when the tests run on a dense screen (see tests/CMakeLists.txt). Each
// picture is the whole editor at the screen's density, in the palette's colours.
#include "palettes.h"
#include "studio.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <map>

namespace {

using looktest::Dark;
using looktest::Light;
using looktest::Studio;

// The colour most of the picture has: the form's face.
QRgb Face(const QImage& img)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y)];
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    return best->first;
}

const char* const Busiest[] = {"Bassline", "Drums",        "SSpat",    "S12Mixer", "P12Mixer",
                               "MParaEQ",  "DLGranulator", "SoundOut", "SDelay",   "TestGen"};

TEST(EditorPictures, TheTenBusiestInALightAndADarkPalette)
{
    const QString dir = QStringLiteral(SK_TEST_OUTPUT_DIR "/look");
    QDir().mkpath(dir);
    const qreal dpr = qApp->devicePixelRatio();
    const QString scale = QString::number(dpr);
    const QPalette saved = QApplication::palette();
    std::map<std::string, QImage> light;
    for (const auto& [name, palette] : {std::pair{QStringLiteral("light"), Light()}, std::pair{QStringLiteral("dark"), Dark()}}) {
        QApplication::setPalette(palette);
        std::vector<QImage> sheet;
        {
            Studio s;
            s.Form->show();
            for (const char* maker : Busiest) {
                TContraptionForm* form = s.Open(Studio::Maker(maker));
                ASSERT_NE(form, nullptr) << maker;
                const QImage img = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
                EXPECT_EQ(img.size(), form->size() * dpr) << maker;
                EXPECT_TRUE(img.save(dir + QStringLiteral("/editor-%1-%2@%3x.png").arg(maker, name, scale)));
                // The form's face is the palette's: light on light, dark on dark.
                const int face = QColor(Face(img)).lightness();
                if (name == QLatin1String("light")) {
                    EXPECT_GT(face, 200) << maker;
                    light[maker] = img;
                } else {
                    EXPECT_LT(face, 80) << maker;
                    EXPECT_NE(img, light[maker]) << maker;
                }
                sheet.push_back(img);
                s.Clear();
            }
        }
        // One sheet of all ten, one above the other.
        int width = 0, height = 0;
        for (const QImage& img : sheet) {
            width = std::max(width, img.width());
            height += img.height() + 8;
        }
        QImage all(width, height, QImage::Format_RGB32);
        all.fill(Qt::magenta);
        QPainter p(&all);
        int y = 0;
        for (const QImage& img : sheet) {
            p.drawImage(0, y, img);
            y += img.height() + 8;
        }
        p.end();
        EXPECT_TRUE(all.save(dir + QStringLiteral("/editors-%1@%2x.png").arg(name, scale)));
    }
    QApplication::setPalette(saved);
}

} // namespace
