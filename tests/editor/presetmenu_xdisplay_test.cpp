// The preset grid on a real X server with a window manager, driven through the server: a left click
// on a filled slot recalls it, and a Store chosen from the right-click menu stores into the slot the
// menu was opened on, while the grid and its menu take and give back the pointer and keyboard grabs.
// The grid closes on deactivation as the note picker does; its choice is kept apart from the
// closing, so that the closing cannot undo it.
#include "editor/presetmenu.h"

#include "support/xdisplay.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// Each step runs once its condition holds, from a timer that also fires inside the grid's and the
// menu's own event loops.
struct Step
{
    std::function<bool()> When;
    std::function<void()> Do;
};

// Opens the grid at `at` and takes the steps; the command it closed with. A grid still up once the
// steps stall is closed, so that the test goes on to report it.
std::uint8_t ThroughGrid(TPresetMenuForm& grid, QPoint at, std::vector<Step> steps)
{
    size_t next = 0;
    int idle = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (next < steps.size() && steps[next].When()) {
            steps[next++].Do();
            idle = 0;
        } else if (++idle > 150) {
            grid.PopupMenu->hide();
            grid.hide();
        }
    });
    poll.start();
    grid.PopupAt(at.x(), at.y());
    EXPECT_EQ(next, steps.size()) << "the grid closed before every step was taken";
    return grid.Command;
}

bool Up(QWidget& w) { return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed(); }

TEST(PresetGridOnTheDisplay, ALeftClickRecallsAndTheMenuStoresIntoItsSlot)
{
    QWidget host;
    host.resize(400, 300);
    ASSERT_TRUE(xdisplay::ShowActive(host));
    TPresetMenuForm grid;
    grid.SlotHasData[7] = true;
    const QPoint at = host.mapToGlobal(QPoint(20, 20));

    const std::uint8_t recalled = ThroughGrid(grid, at, {{[&] { return Up(grid); }, [&] {
        xdisplay::ClickAt(grid.mapToGlobal(grid.CellRect(7).center()));
    }}});
    EXPECT_EQ(recalled, TPresetMenuForm::Recall);
    EXPECT_EQ(grid.HotCell, 7);

    QMenu& menu = *grid.PopupMenu;
    const std::uint8_t stored = ThroughGrid(grid, at, {
        {[&] { return Up(grid); }, [&] {
            xdisplay::MoveTo(grid.mapToGlobal(grid.CellRect(12).center()));
            xdisplay::Xdo({QStringLiteral("click"), QStringLiteral("3")});
        }},
        {[&] { return Up(menu); }, [&] {
            xdisplay::ClickAt(menu.mapToGlobal(menu.actionGeometry(grid.StoreItem).center()));
        }},
    });
    EXPECT_EQ(stored, TPresetMenuForm::Store);
    EXPECT_EQ(grid.HotCell, 12);
}

} // namespace
