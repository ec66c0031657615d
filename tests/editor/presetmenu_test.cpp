/*
 * Tests the preset grid: twenty cells, five to a row in four rows, inside a three-pixel border and
 * sized from the font. A hot cell follows the mouse, filled slots are drawn as plain text and
 * empty ones embossed. PopupAt places the grid on the screen and runs until it closes, returning
 * whether a command was chosen and leaving it in Command and its slot in HotCell; each popup test
 * queues its steps on a zero-delay timer so they run inside that loop. A left click recalls a
 * filled slot, and a right click opens a context menu whose items follow the slot and the
 * clipboard. A press outside, deactivation and Escape all close the grid without a command.
 */
#include "editor/presetmenu.h"

#include "../controls/controltest.h"
#include "editor/screenplace.h"
#include "platform/desktop/syscolors.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using controltest::Mouse;

// Runs `step` once the grid's loop has started, then returns what PopupAt returned.
bool PopupWhile(TPresetMenuForm& menu, QPoint at, const std::function<void()>& step)
{
    // Queued with the menu as context, so the step runs once PopupAt's loop processes events, and
    // is dropped if the menu is destroyed first.
    QTimer::singleShot(0, &menu, step);
    return menu.PopupAt(at.x(), at.y());
}

// Centres are in the grid's own coordinates, which is what Mouse sends.
QPoint Centre(const TPresetMenuForm& menu, int cell) { return menu.CellRect(cell).center(); }

void LeftClick(TPresetMenuForm& menu, QPoint p)
{
    // The move comes first so the hot cell is set, as a real pointer's would be, before the press.
    Mouse(&menu, QEvent::MouseMove, p, Qt::NoButton);
    Mouse(&menu, QEvent::MouseButtonPress, p, Qt::LeftButton);
    Mouse(&menu, QEvent::MouseButtonRelease, p, Qt::LeftButton);
}

class PresetMenuTest : public ::testing::Test
{
protected:
    TPresetMenuForm Menu;
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
};

TEST_F(PresetMenuTest, CellsAreLaidOutFromTheTextWidthOfTwoDigitsAndTwoBlanks)
{
    const QFontMetrics fm(Menu.font());
    // With cw 30 and ch 21, cell 1 starts at (3, 3), cell 7 (row 1, column 1) at (33, 24) and cell
    // 20 at (123, 66); the first showing makes cell 17 hot.
    EXPECT_EQ(Menu.CellWidth, fm.horizontalAdvance("99  "));
    EXPECT_EQ(Menu.CellHeight, fm.height() * 3 / 2);
    EXPECT_EQ(Menu.width(), Menu.CellWidth * 5 + 6);
    EXPECT_EQ(Menu.height(), Menu.CellHeight * 4 + 6);
    EXPECT_EQ(Menu.HotCell, 17);
    EXPECT_EQ(Menu.CellRect(1).topLeft(), QPoint(3, 3));
    EXPECT_EQ(Menu.CellRect(7).topLeft(), QPoint(Menu.CellWidth + 3, Menu.CellHeight + 3));
    EXPECT_EQ(Menu.CellRect(20).topLeft(), QPoint(4 * Menu.CellWidth + 3, 3 * Menu.CellHeight + 3));
}

// In a dark palette an empty slot's number stands out from the face as in a light one: at least
// two fifths as far as a filled slot's plain text, the most distant of its pixels counted.
TEST_F(PresetMenuTest, EmptySlotsStayReadableInADarkPalette)
{
    for (const QPalette& pal : {controltest::DarkPalette(), controltest::LightPalette()}) {
        Menu.setPalette(pal);
        // No hot cell, so no highlight colours the cells; slot 2 is filled and slot 3 left empty
        // for comparison.
        Menu.HotCell = -1;
        Menu.SlotHasData.fill(false);
        Menu.SlotHasData[2] = true;
        const QImage img = Menu.grab().toImage();
        // A palette counts as dark when its text is lighter than its face.
        const bool dark = pal.color(QPalette::ButtonText).lightness() > pal.color(QPalette::Button).lightness();
        img.save(controltest::OutputDir() + (dark ? "/presetmenu-dark.png" : "/presetmenu-light.png"));
        const int face = pal.color(QPalette::Button).lightness();
        // The largest lightness difference from the face over every pixel of a cell, which is its
        // number's most visible pixel.
        const auto farthest = [&](int cell) {
            int best = 0;
            const QRect r = Menu.CellRect(cell);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    best = std::max(best, std::abs(controltest::At(img, x, y).lightness() - face));
            return best;
        };
        // For example, a filled slot reaching 200 needs the empty one to reach 80, and never less
        // than 40.
        EXPECT_GE(farthest(3), farthest(2) * 2 / 5) << (dark ? "dark" : "light") << ": empty " << farthest(3)
                                                << ", filled " << farthest(2);
        EXPECT_GE(farthest(3), 40) << (dark ? "dark" : "light");
    }
}

TEST_F(PresetMenuTest, CellAtEveryEdge)
{
    const int w = Menu.width(), h = Menu.height(), cw = Menu.CellWidth, ch = Menu.CellHeight;
    struct Case { int x, y, cell; };
    // The cases pin the edges: 3 and w-3 (or h-3) still give -1, 4 and w-4 fall in the corner
    // cells, 3+cw or 3+ch starts the next column or row, and (3+2cw, 3+ch) is row 1, column 2,
    // cell 8.
    const Case cases[] = {
        {3, 10, -1},          {4, 4, 1},           {w - 3, 10, -1},      {w - 4, 4, 5},
        {10, 3, -1},          {10, h - 3, -1},     {4, h - 4, 16},       {w - 4, h - 4, 20},
        {3 + cw - 1, 4, 1},   {3 + cw, 4, 2},      {4, 3 + ch - 1, 1},   {4, 3 + ch, 6},
        {3 + 2 * cw, 3 + ch, 8}, {-5, 10, -1},     {10, -5, -1},         {-100, -100, -1},
        {w + 40, 10, -1},     {10, h + 40, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Menu.CellAt(c.x, c.y), c.cell) << c.x << "," << c.y;
}

TEST_F(PresetMenuTest, PopupIsKeptOnTheScreen)
{
    const int w = Menu.width(), h = Menu.height();
    // right and bottom are one past the screen's last pixel, so a grid placed at right - w ends
    // exactly on the edge.
    const int right = Screen.x() + Screen.width(), bottom = Screen.y() + Screen.height();
    struct Case { QPoint at, placed; };
    // A grid that would overrun is pulled back by the overrun, one placed before the screen's
    // start is moved up to it, and one that just fits is left where it is.
    const Case cases[] = {
        {{100, 120}, {100, 120}},
        {{right - 2, 120}, {right - w, 120}},
        {{100, bottom - 2}, {100, bottom - h}},
        {{right + 50, bottom + 50}, {right - w, bottom - h}},
        {{-30, -7}, {Screen.x(), Screen.y()}},
        {{right - w, bottom - h}, {right - w, bottom - h}},
    };
    for (const Case& c : cases) {
        QPoint seen;
        const bool chosen = PopupWhile(Menu, c.at, [&] {
            // The position is read while the grid is up, and hiding it ends PopupAt without a
            // command.
            seen = Menu.pos();
            Menu.hide();
        });
        EXPECT_FALSE(chosen);
        EXPECT_EQ(seen, c.placed) << c.at.x() << "," << c.at.y();
    }
    EXPECT_FALSE(Menu.isVisible());
}

TEST_F(PresetMenuTest, LeftClickRecallsAFilledSlotAndOnlyClosesOnAnEmptyOne)
{
    Menu.SlotHasData[7] = true;
    struct Case { int cell; bool chosen; };
    // Only the filled cell 7 gives Recall, but every click closes the grid and leaves the clicked
    // cell hot.
    const Case cases[] = {{7, true}, {8, false}, {1, false}};
    for (const Case& c : cases) {
        const bool chosen = PopupWhile(Menu, {100, 100}, [&] { LeftClick(Menu, Centre(Menu, c.cell)); });
        EXPECT_EQ(chosen, c.chosen) << c.cell;
        EXPECT_EQ(Menu.Command, c.chosen ? TPresetMenuForm::Recall : TPresetMenuForm::None) << c.cell;
        EXPECT_EQ(Menu.HotCell, c.cell);
        EXPECT_FALSE(Menu.isVisible());
    }
}

TEST_F(PresetMenuTest, TheReleaseOfThePressThatOpenedTheGridIsNoClick)
{
    Menu.SlotHasData[17] = true;
    bool stillOpen = false;
    const bool chosen = PopupWhile(Menu, {100, 100}, [&] {
        // A release with no press seen by the grid belongs to the press that opened it, and is
        // ignored even over the filled slot 17.
        Mouse(&Menu, QEvent::MouseButtonRelease, Centre(Menu, 17), Qt::LeftButton);
        stillOpen = Menu.isVisible();
        Menu.hide();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(chosen);
}

TEST_F(PresetMenuTest, APressOutsideClosesWithoutACommandAndGoesNoFurther)
{
    QWidget top;
    top.setGeometry(Screen.x() + 300, Screen.y() + 300, 200, 200);
    auto* target = new QWidget(&top);
    target->setGeometry(20, 20, 100, 100);
    // The child of a separate window counts the presses that reach it; the press that closes the
    // grid must stop there.
    int presses = 0;
    struct Counter : QObject {
        int* N;
        explicit Counter(int* n) : N(n) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++*N;
            // false lets the event go on, since only the count matters.
            return false;
        }
    } counter(&presses);
    target->installEventFilter(&counter);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    Menu.SlotHasData[17] = true;
    // The grid opens near the screen's top left, well clear of the window at +300, so the press at
    // (50, 50) in that window lands outside the grid.
    const bool chosen = PopupWhile(Menu, {Screen.x() + 10, Screen.y() + 10}, [&] {
        QTest::mousePress(top.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(top.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(Menu.Command, TPresetMenuForm::None);
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(Menu.isVisible());
}

TEST_F(PresetMenuTest, DeactivationAndEscapeCloseWithoutACommand)
{
    Menu.SlotHasData[17] = true;
    const std::function<void()> closers[] = {
        [&] { emit qApp->applicationStateChanged(Qt::ApplicationInactive); },
        [&] {
            QEvent e(QEvent::WindowDeactivate);
            QApplication::sendEvent(&Menu, &e);
        },
        [&] { controltest::Key(&Menu, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); },
    };
    for (const auto& close : closers) {
        EXPECT_FALSE(PopupWhile(Menu, {100, 100}, close));
        EXPECT_FALSE(Menu.isVisible());
    }
}

// The context menu's items, enabled or not, as the grid offers them for the slot right-clicked.
struct Offer
{
    // Listed in the context menu's order, so the defaulted == compares all six at once.
    bool Recall, Store, Clear, Cut, Copy, Paste;
    bool operator==(const Offer&) const = default;
};

TEST_F(PresetMenuTest, RightClickOffersWhatTheSlotAndClipboardAllow)
{
    struct Case { bool data, clipboard; Offer offer; };
    // Store is always offered; Recall, Clear, Cut and Copy need a filled slot, and Paste a preset
    // on the clipboard.
    const Case cases[] = {
        {false, false, {false, true, false, false, false, false}},
        {false, true, {false, true, false, false, false, true}},
        {true, false, {true, true, true, true, true, false}},
        {true, true, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        // Cleared each time, so that only slot 4 can hold data.
        Menu.SlotHasData = {};
        Menu.SlotHasData[4] = c.data;
        Menu.ClipboardHasPreset = c.clipboard;
        Offer seen{};
        bool gridOpenAfterMenu = false;
        const bool chosen = PopupWhile(Menu, {100, 100}, [&] {
            // The context menu runs its own loop inside the press handler, so the check is queued
            // again to run within it.
            QTimer::singleShot(0, &Menu, [&] {
                QMenu* m = Menu.PopupMenu;
                seen = {Menu.RecalItem->isEnabled(), Menu.StoreItem->isEnabled(), Menu.ClearItem->isEnabled(),
                        Menu.CutItem->isEnabled(),   Menu.CopyItem->isEnabled(),  Menu.PasteItem->isEnabled()};
                m->close(); // no choice
            });
            Mouse(&Menu, QEvent::MouseButtonPress, Centre(Menu, 4), Qt::RightButton);
            // Read after the menu closes: a menu closed without a choice leaves the grid up.
            gridOpenAfterMenu = Menu.isVisible();
            Menu.hide();
        });
        EXPECT_EQ(seen, c.offer) << c.data << " " << c.clipboard;
        EXPECT_TRUE(gridOpenAfterMenu);
        EXPECT_FALSE(chosen);
    }
}

TEST_F(PresetMenuTest, AContextMenuItemIsTheCommandForTheSlotRightClicked)
{
    Menu.SlotHasData[12] = true;
    Menu.ClipboardHasPreset = true;
    // The items are in command order, so the i-th item must give Command i + 1.
    QAction* const items[] = {Menu.RecalItem, Menu.StoreItem, Menu.ClearItem,
                              Menu.CutItem,   Menu.CopyItem,  Menu.PasteItem};
    for (int i = 0; i < 6; ++i) {
        const bool chosen = PopupWhile(Menu, {100, 100}, [&] {
            QTimer::singleShot(0, &Menu, [&] {
                // Return on the active action triggers it as a click would.
                Menu.PopupMenu->setActiveAction(items[i]);
                controltest::Key(Menu.PopupMenu, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            });
            // The move makes cell 12 hot, so the command applies to it.
            Mouse(&Menu, QEvent::MouseMove, Centre(Menu, 12), Qt::NoButton);
            Mouse(&Menu, QEvent::MouseButtonPress, Centre(Menu, 12), Qt::RightButton);
        });
        EXPECT_TRUE(chosen) << i;
        EXPECT_EQ(Menu.Command, i + 1);
        EXPECT_EQ(Menu.HotCell, 12);
        EXPECT_FALSE(Menu.isVisible());
    }
}

TEST_F(PresetMenuTest, MovingTheMouseMovesTheHotCell)
{
    struct Case { QPoint p; int hot; };
    // A point in the border such as (1, 1), or off the grid, clears the hot cell to -1.
    const Case cases[] = {{Centre(Menu, 3), 3}, {Centre(Menu, 20), 20}, {QPoint(1, 1), -1}, {QPoint(-20, 5), -1}};
    for (const Case& c : cases) {
        Mouse(&Menu, QEvent::MouseMove, c.p, Qt::NoButton);
        EXPECT_EQ(Menu.HotCell, c.hot);
    }
}

TEST_F(PresetMenuTest, PaintingShowsTheHotCellFilledAndEmptySlots)
{
    // Distinct highlight, highlighted-text and text colours, so that each pixel can be told apart
    // by its colour alone.
    QPalette pal = controltest::ShadesPalette();
    pal.setColor(QPalette::Highlight, QColor(0, 0, 200));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
    pal.setColor(QPalette::ButtonText, QColor(200, 0, 0));
    Menu.setPalette(pal);
    // Numbers drawn without antialiasing, so that their pixels are the pen's colour whatever the
    // font's hinting puts between them.
    QFont sharp = Menu.font();
    sharp.setStyleStrategy(QFont::NoAntialias);
    Menu.setFont(sharp);
    Menu.SlotHasData[2] = true;
    Menu.SlotHasData[17] = true;
    const QImage img = Menu.grab().toImage();
    img.save(controltest::OutputDir() + "/presetmenu.png");

    // Counts the pixels of a cell whose colour is exactly c.
    auto count = [&](int cell, QColor c) {
        int n = 0;
        const QRect r = Menu.CellRect(cell);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += controltest::At(img, x, y) == c;
        return n;
    };
    const QColor face = pal.color(QPalette::Button), lit = pal.color(QPalette::Light), shade = pal.color(QPalette::Dark);
    // The first showing highlights cell 17, whose filled slot shows in the highlight's text colour.
    EXPECT_EQ(controltest::At(img, Menu.CellRect(17).left() + 1, Menu.CellRect(17).top() + 1), QColor(0, 0, 200));
    EXPECT_GT(count(17, QColor(255, 255, 0)), 0);
    // A filled slot: plain text; an empty one: embossed in the lit and shaded colours, no plain text.
    EXPECT_GT(count(2, QColor(200, 0, 0)), 0);
    EXPECT_EQ(count(2, shade), 0);
    EXPECT_EQ(count(3, QColor(200, 0, 0)), 0);
    EXPECT_GT(count(3, shade), 0);
    EXPECT_GT(count(3, lit), 0);
    // The empty cell's corner shows the face, so it carries no highlight.
    EXPECT_EQ(controltest::At(img, Menu.CellRect(3).left(), Menu.CellRect(3).top()), face);
    // The raised frame: lit one pixel in at the top left, shaded and dark at the bottom right.
    const int w = Menu.width(), h = Menu.height();
    EXPECT_EQ(controltest::At(img, 0, 0), face);
    EXPECT_EQ(controltest::At(img, 1, 1), lit);
    EXPECT_EQ(controltest::At(img, 1, h / 2), lit);
    EXPECT_EQ(controltest::At(img, w - 2, h / 2), shade);
    EXPECT_EQ(controltest::At(img, w / 2, h - 2), shade);
    // The outermost right and bottom lines are in the Shadow colour, and the lines one pixel
    // inside them are Dark.
    EXPECT_EQ(controltest::At(img, w - 1, h / 2), pal.color(QPalette::Shadow));
    EXPECT_EQ(controltest::At(img, w / 2, h - 1), pal.color(QPalette::Shadow));
}

TEST(PresetMenuShared, OneGridIsMadeOnceAndFreed)
{
    // MakePresetMenuForm makes the shared grid once and returns the same pointer after that;
    // FreePresetMenuForm frees it and resets PresetMenuForm to null.
    TPresetMenuForm* a = MakePresetMenuForm();
    EXPECT_EQ(MakePresetMenuForm(), a);
    EXPECT_EQ(PresetMenuForm, a);
    FreePresetMenuForm();
    EXPECT_EQ(PresetMenuForm, nullptr);
}

TEST(ScreenPlace, KeepOnSpan)
{
    struct Case { int pos, length, start, extent, placed; };
    // KeepOn(pos, length, start, extent) keeps [pos, pos + length) within [start, start + extent):
    // on 0..800, 760 moves back to 750 and -1 up to 0; on a screen starting at 800, 700 moves up
    // to 800 and 1580 back to 1550.
    const Case cases[] = {
        {10, 50, 0, 800, 10}, {-1, 50, 0, 800, 0},      {760, 50, 0, 800, 750},
        {750, 50, 0, 800, 750}, {900, 50, 800, 800, 900}, {1580, 50, 800, 800, 1550},
        {700, 50, 800, 800, 800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screenplace::KeepOn(c.pos, c.length, c.start, c.extent), c.placed) << c.pos;
}

} // namespace
