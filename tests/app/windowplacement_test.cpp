#include "app/windowplacement.h"

#include "app/shell.h"
#include "app/statusbar.h"
#include "app/alignpanel.h"
#include "mainform_fixture.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <climits>
#include <string>

namespace {

using namespace mainformtest;

const std::string Key = std::string(SettingsRootKey) + "/Main Window";

// A rectangle as its numbers, for comparisons whose failures read.
std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST(WindowPlacement, AStoredWindowComesBackOnItsScreenAndReachable)
{
    const QRect hd(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    const QRect left(-1280, 0, 1280, 1024);
    const QRect belowPanel(0, 32, 1920, 1048); // a panel along the top
    const struct
    {
        const char* what;
        long long l, t, w, h;
        std::vector<QRect> screens;
        QRect placed;
    } cases[] = {
        {"as stored", 100, 50, 800, 600, {hd}, {100, 50, 800, 600}},
        {"too large: cut to the screen, and onto it", 100, 50, 2500, 1400, {hd}, {0, 0, 1920, 1080}},
        {"left of the right edge, fitting: it stays", 1300, 100, 600, 400, {hd}, {1300, 100, 600, 400}},
        {"ending at the right edge: it stays", 1320, 680, 600, 400, {hd}, {1320, 680, 600, 400}},
        {"hanging over the right edge: moved in", 1800, 100, 600, 400, {hd}, {1320, 100, 600, 400}},
        {"hanging over the bottom edge: moved up", 100, 900, 600, 400, {hd}, {100, 680, 600, 400}},
        {"beyond the right edge: centred across", 1930, 100, 600, 400, {hd}, {660, 100, 600, 400}},
        {"below the bottom edge: centred down", 100, 1200, 600, 400, {hd}, {100, 340, 600, 400}},
        {"the left edge at the right edge: centred across", 1920, 100, 600, 400, {hd}, {660, 100, 600, 400}},
        {"the top at the bottom edge: centred down", 100, 1080, 600, 400, {hd}, {100, 340, 600, 400}},
        {"far left and above: onto the screen", -30000, -30000, 800, 600, {hd}, {0, 0, 800, 600}},
        {"a little off the top left", -4, -4, 800, 600, {hd}, {0, 0, 800, 600}},
        {"too small to grab", 10, 10, 20, 5, {hd}, {10, 10, MinPlacedWidth, MinPlacedHeight}},
        {"absurd values", LLONG_MAX / 4, LLONG_MAX / 4, INT_MAX, INT_MAX, {hd}, {0, 0, 1920, 1080}},
        {"on the second screen it stays", 2000, 100, 800, 600, {hd, right}, {2000, 100, 800, 600}},
        {"cut to its own screen, and onto it", 2000, 100, 1600, 600, {hd, right}, {1920, 100, 1280, 600}},
        {"hanging over the second's right edge", 2800, 100, 800, 600, {hd, right}, {2400, 100, 800, 600}},
        {"mostly on the second, hanging over", 1800, 100, 800, 600, {hd, right}, {1920, 100, 800, 600}},
        {"beyond every screen: the primary", 3300, 100, 800, 600, {hd, right}, {560, 100, 800, 600}},
        {"the second screen is gone", 2000, 100, 800, 600, {hd}, {560, 100, 800, 600}},
        {"a screen left of the primary", -1000, 50, 800, 600, {hd, left}, {-1000, 50, 800, 600}},
        {"under the panel", 100, 0, 800, 600, {belowPanel}, {100, 32, 800, 600}},
        {"no screens: as stored", -50, -60, 700, 500, {}, {-50, -60, 700, 500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(PlaceStoredWindow(c.l, c.t, c.w, c.h, c.screens)), Text(c.placed)) << c.what;

    // Narrower than the window can be: placed by the size it will have.
    const QRect small(0, 0, 800, 600);
    const struct
    {
        const char* what;
        long long l, t, w, h;
        QSize least;
        QRect placed;
    } narrow[] = {
        {"beyond the right edge: centred by its real width", 800, 40, 400, 300, {672, 200}, {64, 40, 672, 300}},
        {"below the bottom edge: centred by its real height", 10, 700, 700, 100, {672, 200}, {10, 200, 700, 200}},
        {"left of the edge it stays", 100, 40, 400, 300, {672, 200}, {100, 40, 672, 300}},
        {"wider than the screen: cut to it", 900, 40, 400, 300, {1000, 200}, {0, 40, 800, 300}},
        {"inside the screen, pushed over its edge: moved in", 300, 40, 400, 300, {672, 200}, {128, 40, 672, 300}},
        {"inside the screen, pushed over its bottom: moved up", 10, 500, 700, 50, {672, 200}, {10, 400, 700, 200}},
    };
    for (const auto& c : narrow)
        EXPECT_EQ(Text(PlaceStoredWindow(c.l, c.t, c.w, c.h, {small}, c.least)), Text(c.placed)) << c.what;

    // With its frame, as a window manager draws it (1 pixel beside, a title bar of 20 above, 5 below),
    // on a 1280 x 800 screen, at the least sizes of desktop fonts of 9 pt (670 wide) and 14 pt (751);
    // and at a scale factor of 2 (the screen 640 x 400, the frame's 1 and 5 pixels rounded up to 1 and
    // 3, the least width the screen's less the frame). The window, frame and all, lies on the screen.
    const QRect wxga(0, 0, 1280, 800);
    const QMargins frame(1, 20, 1, 5);
    const QSize at9(670, 0), at14(751, 0);
    const struct
    {
        const char* what;
        long long l, t, w, h;
        QSize least;
        QRect screen;
        QMargins frame;
        QRect placed;
    } framed[] = {
        {"9 pt, at its least width against the right edge: it stays", 608, 40, 670, 400, at9, wxga, frame,
         {608, 40, 670, 400}},
        {"14 pt, the same corner: widened over the edge, moved in", 608, 40, 670, 400, at14, wxga, frame,
         {527, 40, 751, 400}},
        {"14 pt, widened and still fitting: it stays", 500, 40, 670, 400, at14, wxga, frame, {500, 40, 751, 400}},
        {"9 pt, Width 50 at Left 1100", 1100, 40, 50, 100, at9, wxga, frame, {608, 40, 670, MinPlacedHeight}},
        {"14 pt, Width 50 at Left 1100", 1100, 40, 50, 100, at14, wxga, frame, {527, 40, 751, MinPlacedHeight}},
        {"9 pt, Top 700 with Height 100", 100, 700, 670, 100, at9, wxga, frame, {100, 655, 670, MinPlacedHeight}},
        {"14 pt, Top 700 with Height 100", 100, 700, 670, 100, at14, wxga, frame, {100, 655, 751, MinPlacedHeight}},
        {"fitting but for the frame below: moved up by it", 100, 390, 670, 400, at9, wxga, frame,
         {100, 375, 670, 400}},
        {"beyond the right edge: centred by its frame", 1300, 40, 670, 400, at14, wxga, frame, {263, 40, 751, 400}},
        {"as high as the screen: cut by the frame", 0, 0, 670, 800, at9, wxga, frame, {0, 0, 670, 775}},
        {"scale 2, Width 50 at Left 100", 100, 20, 50, 100, {638, 0}, {0, 0, 640, 400}, {1, 10, 1, 3},
         {0, 20, 638, MinPlacedHeight}},
        {"scale 2, a least width of the whole screen: cut by the frame", 100, 20, 700, 300, {640, 0},
         {0, 0, 640, 400}, {1, 10, 1, 3}, {0, 20, 638, 300}},
    };
    for (const auto& c : framed)
        EXPECT_EQ(Text(PlaceStoredWindow(c.l, c.t, c.w, c.h, {c.screen}, c.least, c.frame)), Text(c.placed)) << c.what;
}

class WindowPlacementTest : public ::testing::Test
{
protected:
    void SetUp() override { rig = std::make_unique<MainFormRig>(false); }
    void TearDown() override { rig.reset(); }

    // A window as the program makes it: the shell's hooks in, then shown.
    void Restart()
    {
        rig->Form.reset();
        rig->Form = std::make_unique<TMainForm>(rig->Engine.get());
        ConnectShell(*rig->Form, rig->Store);
        rig->Form->show();
        QApplication::processEvents();
    }
    TMainForm& F() { return *rig->Form; }
    TSettings Reg()
    {
        TSettings reg(rig->Store);
        reg.OpenKey(Key, true);
        return reg;
    }

    std::unique_ptr<MainFormRig> rig;
};

TEST_F(WindowPlacementTest, TheFirstStartOrADamagedPlacementMaximises)
{
    Restart();
    EXPECT_TRUE(F().isMaximized()) << "no key";

    const std::vector<std::pair<const char*, const char*>> damaged = {
        {"Left", "left of centre"}, {"Height", ""}, {"Maximized", "perhaps"}};
    for (const auto& [name, value] : damaged) {
        TSettings reg = Reg();
        for (const char* n : {"Left", "Top", "Width", "Height"})
            reg.WriteInteger(n, 100);
        reg.WriteBool("Maximized", false);
        rig->Store.WriteValue(Key, name, value);
        Restart();
        EXPECT_TRUE(F().isMaximized()) << name << " = \"" << value << "\"";
    }
    rig->Store.DeleteValue(Key, "Top");
    Restart();
    EXPECT_TRUE(F().isMaximized()) << "a missing value";
}

TEST_F(WindowPlacementTest, TheWindowAndItsBarsComeBackAsTheyWereClosed)
{
    Restart();
    F().setWindowState(Qt::WindowNoState);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Narrower than the screen, as wide as the transport row lets the window be.
    const QSize size(std::min(F().minimumWidth(), screen.width()), std::min(300, screen.height()));
    F().resize(size);
    F().move(screen.topLeft() + QPoint(20, 10));
    QApplication::processEvents();
    const QPoint pos = F().pos();
    F().StatusBarItemClick(); // hidden
    ASSERT_TRUE(F().StatusBar->isHidden());

    Restart(); // the old window saved its placement as it went
    EXPECT_FALSE(F().isMaximized());
    EXPECT_EQ(F().size(), size);
    EXPECT_EQ(F().pos(), pos);
    EXPECT_TRUE(F().StatusBar->isHidden()) << "the status bar stays hidden";
    EXPECT_FALSE(F().SpeedPanel->isHidden());

    F().StatusBarItemClick();
    F().ToolbarItemClick();
    F().setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    Restart();
    EXPECT_TRUE(F().isMaximized());
    EXPECT_FALSE(F().StatusBar->isHidden());
    EXPECT_TRUE(F().SpeedPanel->isHidden()) << "the tool bar stays hidden";

    TSettings reg = Reg();
    EXPECT_TRUE(reg.ReadBool("Maximized"));
    EXPECT_FALSE(reg.ReadBool("ToolBar"));
    EXPECT_TRUE(reg.ReadBool("StatusBar"));
    EXPECT_EQ(reg.ReadInteger("Width"), F().width());
}

TEST_F(WindowPlacementTest, BarsWithoutTheirValuesOrWithDamagedOnesStayShown)
{
    TSettings reg = Reg();
    reg.WriteBool("Maximized", false);
    for (const char* n : {"Left", "Top"})
        reg.WriteInteger(n, 0);
    const int width = F().minimumWidth() + 10; // a width the transport row leaves the window
    reg.WriteInteger("Width", width);
    reg.WriteInteger("Height", 300);
    reg.WriteString("StatusBar", "hidden");
    Restart();
    EXPECT_FALSE(F().isMaximized());
    EXPECT_EQ(F().size(), QSize(width, 300));
    EXPECT_FALSE(F().StatusBar->isHidden());
    EXPECT_FALSE(F().SpeedPanel->isHidden());
}

// A width stored below the transport row's (by an earlier version, or before a larger desktop font),
// or a height below the least one, brought back from beyond the right edge or from near the screen's
// right or bottom edge: the window, as large as it will really be, lies wholly on the screen, its
// corner kept where it fits.
TEST_F(WindowPlacementTest, AWindowStoredSmallerThanItCanBeComesBackWhollyOnTheScreen)
{
    Restart();
    const int least = F().minimumWidth();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GT(least, 400);
    ASSERT_LT(least, screen.width() - 100);
    ASSERT_LT(F().minimumHeight(), MinPlacedHeight);
    // The frame around the inside, as the platform draws it.
    const QSize frame = F().frameGeometry().size() - F().size();
    // The corner of a window that ends at the right edge, and of one that ends at the bottom edge.
    const int right = screen.width() - least - frame.width();
    const int bottom = screen.height() - MinPlacedHeight - frame.height();
    const struct
    {
        const char* what;
        int l, t, w, h;
        QRect placed; // the frame's corner and the inside's size, on the screen
    } cases[] = {
        {"beyond the right edge", screen.width(), 40, 400, 300, {right / 2, 40, least, 300}},
        {"near the right edge", screen.width() - 402, 40, 400, 300, {right, 40, least, 300}},
        {"far enough from the right edge", right - 50, 40, 400, 300, {right - 50, 40, least, 300}},
        {"near the bottom edge", 10, screen.height() - 100, least, 100, {10, bottom, least, MinPlacedHeight}},
    };
    for (const auto& c : cases) {
        rig->Form.reset(); // stores its own placement, written over here
        TSettings reg = Reg();
        reg.WriteBool("Maximized", false);
        reg.WriteInteger("Left", screen.x() + c.l);
        reg.WriteInteger("Top", screen.y() + c.t);
        reg.WriteInteger("Width", c.w);
        reg.WriteInteger("Height", c.h);
        Restart();
        EXPECT_EQ(Text(QRect(F().pos(), F().size())), Text(c.placed.translated(screen.topLeft()))) << c.what;
        EXPECT_TRUE(screen.contains(F().frameGeometry())) << c.what;
    }
}

TEST_F(WindowPlacementTest, AStoreThatRefusesLosesThePlacementAndNothingElse)
{
    rig->Store.ReadOnly = true;
    Restart();
    rig->Form.reset(); // saving into the refusing store
    EXPECT_TRUE(rig->Store.Values().empty());
}

} // namespace
