// The main window's transport row at desktop fonts of 9, 11 and 14 points, and on a 1280 x 800
// screen at a scale factor of 2 (the same tests run once more that way, see tests/CMakeLists.txt):
// no two of its parts overlap, none covers the document buttons, every caption fits, and the window
// keeps the width at which the row stays whole, also when it is asked to be narrower; the status bar
// below grows with the font too.
#include "layoutcheck.h"
#include "palettes.h"
#include "studio.h"

#include "app/alignpanel.h"
#include "app/statusbar.h"
#include "app/windowplacement.h"
#include "controls/QJNumberEdit.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include <cstdlib>

namespace {

using looktest::Studio;

QString Scale() { return QString::number(qApp->devicePixelRatio()); }

// The row's parts in the tool bar's coordinates.
std::vector<std::pair<QWidget*, QRect>> RowParts(TMainForm& f)
{
    std::vector<std::pair<QWidget*, QRect>> parts;
    for (QToolButton* b : {f.SpeedButton1, f.SpeedButton2, f.SpeedButton3, f.SpeedButton6, f.SpeedButton5,
                           f.SpeedButton4, f.SpeedButton7})
        parts.emplace_back(b, b->geometry());
    for (QObject* o : f.Panel1->children())
        if (auto* w = qobject_cast<QWidget*>(o))
            parts.emplace_back(w, QRect(f.Panel1->mapTo(f.SpeedPanel, w->pos()), w->size()));
    return parts;
}

// The document buttons and the transport block side by side.
int RowWidth(TMainForm& f) { return f.SpeedButton7->geometry().right() + 1 + 4 + f.Panel1->width(); }

void ExpectWholeRow(TMainForm& f, const std::string& what)
{
    const auto parts = RowParts(f);
    EXPECT_EQ(parts.size(), 7u + 10u) << what;
    for (size_t i = 0; i < parts.size(); ++i) {
        const QRect a = parts[i].second;
        EXPECT_TRUE(f.SpeedPanel->rect().contains(a))
            << what << ": " << parts[i].first->metaObject()->className() << " at " << layoutcheck::RectText(a)
            << " outside the tool bar " << layoutcheck::RectText(f.SpeedPanel->rect());
        for (size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(a.intersects(parts[j].second))
                << what << ": " << parts[i].first->metaObject()->className() << " at " << layoutcheck::RectText(a)
                << " and " << parts[j].first->metaObject()->className() << " at "
                << layoutcheck::RectText(parts[j].second);
    }
    // The captions and the bar:beat display show their text whole.
    for (QLabel* l : {f.InputMeterLabel, f.OutputMeterLabel, f.TimecodePanel})
        EXPECT_TRUE(layoutcheck::Inside(layoutcheck::LabelTextRect(l), l->contentsRect()))
            << what << ": \"" << l->text().toStdString() << "\" "
            << layoutcheck::RectText(layoutcheck::LabelTextRect(l)) << " in " << layoutcheck::RectText(l->contentsRect());
    // The status bar's panels hold a line of text in the window's font.
    EXPECT_GE(f.StatusBar->PanelRect(1).height(), QFontMetrics(f.StatusBar->font()).height()) << what;
    // The row's width is the window's least, unless its screen is narrower: then the block has a
    // line of its own below the document buttons.
    const int row = RowWidth(f);
    const int screen = f.screen()->availableGeometry().width() - (f.frameGeometry().width() - f.width());
    EXPECT_EQ(f.minimumWidth(), std::min(row, screen)) << what;
    EXPECT_GE(f.width(), f.minimumWidth()) << what;
    const bool below = f.Panel1->y() > 0;
    EXPECT_EQ(below, f.width() < row) << what;
    EXPECT_EQ(f.SpeedPanel->height(), (below ? 2 : 1) * f.Panel1->height()) << what;
}


TEST(TransportRow, StaysWholeAtEveryDesktopFontAndKeepsTheWindowWideEnough)
{
    const QFont saved = QApplication::font();
    QDir().mkpath(QStringLiteral(SK_TEST_OUTPUT_DIR));
    int previousWidth = 0;
    for (const int points : {9, 11, 14}) {
        QFont font = saved;
        font.setPointSize(points);
        QApplication::setFont(font);
        Studio s;
        TMainForm& f = *s.Form;
        f.show();
        QApplication::processEvents();
        const std::string what = std::to_string(points) + " pt at scale " + Scale().toStdString();
        ExpectWholeRow(f, what);
        // A larger font takes more room, never less.
        EXPECT_GE(RowWidth(f), previousWidth) << what;
        previousWidth = RowWidth(f);
        f.Panel1->grab().save(QStringLiteral(SK_TEST_OUTPUT_DIR "/transport-%1pt-scale%2.png").arg(points).arg(Scale()));

        // Asked to be narrower, as a user's drag or a placement from a wider font would ask.
        f.resize(300, f.height());
        QApplication::processEvents();
        EXPECT_EQ(f.width(), f.minimumWidth()) << what;
        ExpectWholeRow(f, what + ", narrowed");
        TSettings reg(s.Store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/Main Window", true));
        for (const auto& [name, value] : {std::pair{"Left", 0}, std::pair{"Top", 0}, std::pair{"Width", 200},
                                          std::pair{"Height", 300}})
            reg.WriteInteger(name, value);
        reg.WriteBool("Maximized", false);
        RestoreMainWindowPlacement(f, s.Store);
        QApplication::processEvents();
        EXPECT_EQ(f.width(), f.minimumWidth()) << what << ", a stored width of 200";

        // The desktop's font changing while the window is open lays the row out again.
        QFont larger = font;
        larger.setPointSize(points + 3);
        QApplication::setFont(larger);
        QApplication::processEvents();
        ExpectWholeRow(f, what + " and then " + std::to_string(points + 3) + " pt");
        EXPECT_GT(RowWidth(f), previousWidth) << what;
    }
    QApplication::setFont(saved);
}

TEST(TransportRow, AMaximisedWindowOnTheScreenShowsTheWholeRow)
{
    Studio s;
    TMainForm& f = *s.Form;
    f.showMaximized();
    QApplication::processEvents();
    const QRect screen = f.screen()->availableGeometry();
    const std::string what = "maximised on a screen of " + std::to_string(screen.width()) + " at scale " +
                             Scale().toStdString();
    ExpectWholeRow(f, what);
    f.grab().save(QStringLiteral(SK_TEST_OUTPUT_DIR "/mainwindow-maximised-scale%1.png").arg(Scale()));
    RecordProperty("ScreenWidth", screen.width());
    RecordProperty("WindowWidth", f.width());
}

// The note on stand-in devices in the status bar, both directions missing, at 11 pt in the light and
// the dark palette, in a window at its least width (where the note is shortest) and maximised: in its
// panel whole, both directions named, in the palette's text colour.
TEST(TransportRow, TheStandInNoteFitsItsPanelInLightAndDark)
{
    const QFont saved = QApplication::font();
    QFont font = saved;
    font.setPointSize(11);
    QApplication::setFont(font);
    for (const bool dark : {false, true}) {
        for (const bool maximised : {false, true}) {
            Studio s;
            TMainForm& f = *s.Form;
            f.setPalette(dark ? looktest::Dark() : looktest::Light());
            s.Engine->MissingOutDevice = "JACK Audio Connection Kit: system";
            s.Engine->MissingInDevice = "USB Audio CODEC: Line In";
            if (maximised) {
                f.showMaximized();
            } else {
                f.show();
                f.resize(f.minimumWidth(), 400);
            }
            QApplication::processEvents();
            f.ShowStandIns();
            const std::string what = std::string(dark ? "dark" : "light") + (maximised ? ", maximised" : ", least width") +
                                     " at scale " + Scale().toStdString();
            const QString note = f.StatusBar->PanelText(1);
            const QRect panel = f.StatusBar->PanelRect(1);
            EXPECT_LE(f.StatusBar->fontMetrics().horizontalAdvance(note), panel.width() - 2) << what << ": " << note.toStdString();
            EXPECT_TRUE(note.contains(QStringLiteral("utput")) && note.contains(QStringLiteral("nput"))) << what;
            const QImage bar = f.StatusBar->grab().toImage();
            bar.save(QStringLiteral(SK_TEST_OUTPUT_DIR "/standin-note-%1-%2-scale%3.png")
                         .arg(dark ? "dark" : "light", maximised ? "maximised" : "least", Scale()));
            // Some of the panel is drawn in the text colour: the note is legible in both palettes.
            const QColor ink = f.StatusBar->palette().color(QPalette::WindowText);
            const qreal ratio = bar.devicePixelRatio();
            int inked = 0;
            for (int y = static_cast<int>(panel.top() * ratio); y < static_cast<int>(panel.bottom() * ratio); ++y)
                for (int x = static_cast<int>(panel.left() * ratio); x < static_cast<int>(panel.right() * ratio); ++x) {
                    const QColor c = bar.pixelColor(x, y);
                    inked += std::abs(c.lightness() - ink.lightness()) < 40 ? 1 : 0;
                }
            EXPECT_GT(inked, 20) << what << ": no text drawn in the panel";
        }
    }
    QApplication::setFont(saved);
}

} // namespace
