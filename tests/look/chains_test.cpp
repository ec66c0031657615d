// The reference chains of bench/chains, opened in a window on the whole screen, show every node in
// the patcher pane they store: none lies beyond the pane or needs scrolling to, and none covers
// another.
#include "studio.h"

#include "app/document.h"
#include "controls/QJPatcherPanel.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

using looktest::Studio;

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
        // Inlets stand a pixel above a node's box and outlets on its bottom row.
        const QRect view = panel->viewport()->rect();
        for (int i = 0; i < panel->NodeCount(); ++i) {
            const QJPatcherBox& b = panel->Nodes(i)->Box;
            const QRect box(QPoint(b.Left, b.Top - 1), QPoint(b.Right, b.Bottom));
            EXPECT_TRUE(view.contains(box)) << name << ": " << panel->Nodes(i)->Caption.toStdString() << " at "
                                            << b.Left << "," << b.Top << " beyond " << view.width() << "x"
                                            << view.height();
            for (int j = 0; j < i; ++j) {
                const QJPatcherBox& o = panel->Nodes(j)->Box;
                EXPECT_FALSE(box.intersects(QRect(QPoint(o.Left, o.Top - 1), QPoint(o.Right, o.Bottom))))
                    << name << ": " << panel->Nodes(i)->Caption.toStdString() << " over "
                    << panel->Nodes(j)->Caption.toStdString();
            }
        }
        EXPECT_FALSE(panel->HorzBarShown()) << name;
        EXPECT_FALSE(panel->VertBarShown()) << name;
    }
}

} // namespace
