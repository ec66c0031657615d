// The reference chains of bench/chains, opened in a window on the whole screen, show every node in
// the patcher pane they store: none lies beyond the pane or needs scrolling to, and none covers
// another, whatever the desktop's font: the captions are drawn in the forms' font, in which the
// chains were laid out.
#include "studio.h"

#include "app/document.h"
#include "controls/QJPatcherPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <string>

namespace {

using looktest::Studio;

// A node's box with its inlets, which stand a pixel above it (outlets end on its bottom row).
QRect NodeRect(const QJPatcherBox& b) { return QRect(QPoint(b.Left, b.Top - 1), QPoint(b.Right, b.Bottom)); }

TEST(ReferenceChains, ShowEveryNodeInTheStoredPane)
{
    for (const char* name : {"p1-sine.skh", "p2-fx.skh", "p3-mix64.skh", "p4-flange32.skh"}) {
        Studio s;
        s.Form->showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(s.Form->DocumentController->OpenFile(std::string(SK_CHAINS_DIR "/") + name)) << name;
        QApplication::processEvents();
        QJPatcherPanel* panel = s.Form->PatcherPanel;
        ASSERT_GT(panel->NodeCount(), 1) << name;
        const QRect view = panel->viewport()->rect();
        for (int i = 0; i < panel->NodeCount(); ++i) {
            const QJPatcherBox& b = panel->Nodes(i)->Box;
            const QRect box = NodeRect(b);
            EXPECT_TRUE(view.contains(box)) << name << ": " << panel->Nodes(i)->Caption.toStdString() << " at "
                                            << b.Left << "," << b.Top << " beyond " << view.width() << "x"
                                            << view.height();
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(box.intersects(NodeRect(panel->Nodes(j)->Box)))
                    << name << ": " << panel->Nodes(i)->Caption.toStdString() << " over "
                    << panel->Nodes(j)->Caption.toStdString();
        }
        EXPECT_FALSE(panel->HorzBarShown()) << name;
        EXPECT_FALSE(panel->VertBarShown()) << name;
    }
}

// At 9, 11 and 14 pt (and, in the run at scale 2, twice as many pixels) every node's caption keeps
// the size it was laid out with: no node touches or covers another. Pictures of p1 and p4 at 9 and
// 14 pt go to the test output.
TEST(ReferenceChains, CaptionsKeepTheirLayoutAtEveryDesktopFont)
{
    const QFont saved = QApplication::font();
    const QString dir = QStringLiteral(SK_TEST_OUTPUT_DIR "/look");
    QDir().mkpath(dir);
    const QString scale = QString::number(qApp->devicePixelRatio());
    for (const int points : {9, 11, 14}) {
        QFont font = saved;
        font.setPointSize(points);
        QApplication::setFont(font);
        for (const char* name : {"p1-sine", "p2-fx", "p3-mix64", "p4-flange32"}) {
            const std::string what = std::string(name) + " at " + std::to_string(points) + " pt, scale " +
                                     scale.toStdString();
            Studio s;
            s.Form->showMaximized();
            QApplication::processEvents();
            ASSERT_TRUE(s.Form->DocumentController->OpenFile(std::string(SK_CHAINS_DIR "/") + name + ".skh")) << what;
            QApplication::processEvents();
            QJPatcherPanel* panel = s.Form->PatcherPanel;
            // Drawn once, so every node has measured its caption on the panel.
            const QImage picture = panel->grab().toImage();
            for (int i = 0; i < panel->NodeCount(); ++i)
                for (int j = 0; j < i; ++j)
                    EXPECT_FALSE(NodeRect(panel->Nodes(i)->Box).intersects(NodeRect(panel->Nodes(j)->Box)))
                        << what << ": " << panel->Nodes(i)->Caption.toStdString() << " touches "
                        << panel->Nodes(j)->Caption.toStdString();
            const bool pictured = (points == 9 || points == 14) && (name[1] == '1' || name[1] == '4');
            if (pictured) {
                EXPECT_TRUE(picture.save(
                    dir + QStringLiteral("/chain-%1-%2pt@%3x.png").arg(QLatin1String(name)).arg(points).arg(scale)));
            }
        }
    }
    QApplication::setFont(saved);
}

} // namespace
