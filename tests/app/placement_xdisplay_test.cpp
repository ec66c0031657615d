// The main window's placement across runs of the program under a window manager: started and ended
// five times, the window comes back with its frame where it was left and the stored placement stays
// the same to the pixel; a placement stored smaller than the window can be comes back with the
// whole frame on the screen. Only a window manager frames the window, so only here can the corner
// that is stored and the corner that is restored be two different ones, and only here is the frame
// that has to fit on the screen known.
#include "app/studiorun.h"

#include "platform/desktop/qtsettings.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <array>
#include <string>

namespace {

using studiorun::StudioRun;

const std::string Key = std::string(SettingsRootKey) + "/Main Window";
constexpr const char* Bounds[] = {"Left", "Top", "Width", "Height"};

std::string SettingsFile(const QTemporaryDir& home)
{
    return (home.path() + QStringLiteral("/config/Fallowmere/Skellidorn.ini")).toStdString();
}

void StorePlacement(const QTemporaryDir& home, const std::array<int, 4>& bounds)
{
    TQtSettingsStore store(SettingsFile(home));
    TSettings reg(store);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteBool("Maximized", false);
    for (size_t i = 0; i < bounds.size(); ++i)
        reg.WriteInteger(Bounds[i], bounds[i]);
    store.Flush();
}

std::array<int, 4> StoredPlacement(const QTemporaryDir& home)
{
    TQtSettingsStore store(SettingsFile(home));
    TSettings reg(store);
    std::array<int, 4> bounds{-1, -1, -1, -1};
    if (!reg.OpenKey(Key, false))
        return bounds;
    for (size_t i = 0; i < bounds.size(); ++i)
        bounds[i] = reg.ReadInteger(Bounds[i]);
    EXPECT_FALSE(reg.ReadBool("Maximized"));
    return bounds;
}

TEST(PlacementOnTheDisplay, FiveStartsAndExitsLeaveTheWindowWhereTheUserLeftIt)
{
    if (studiorun::Program().isEmpty())
        GTEST_SKIP() << "a build without the program";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Left, top (the frame's corner), width and height (the inside), as a closing stored them.
    const std::array<int, 4> stored{99, 40, 760, 500};
    StorePlacement(home, stored);
    for (int run = 1; run <= 5; ++run) {
        StudioRun studio(home.path());
        ASSERT_TRUE(studio.Start());
        const unsigned long window = studio.MainWindow();
        ASSERT_NE(window, 0u) << "run " << run << ": no main window";
        QRect frame;
        xdisplay::WaitUntil([&] { return !(frame = xdisplay::FrameOf(window)).isEmpty(); });
        EXPECT_EQ(frame.topLeft(), QPoint(stored[0], stored[1])) << "run " << run;
        ASSERT_TRUE(studio.Exit()) << "run " << run;
        EXPECT_EQ(StoredPlacement(home), stored) << "run " << run;
    }
}

// Stored narrower or lower than the window can be (the least size of a larger desktop font, or an
// earlier version's), near the screen's right or bottom edge: the window, as large as it really is,
// comes back with its frame wholly on the screen, and the next start finds it stored where it was.
TEST(PlacementOnTheDisplay, AWindowItsLeastSizePushesOverTheEdgeComesBackWhollyOnTheScreen)
{
    if (studiorun::Program().isEmpty())
        GTEST_SKIP() << "a build without the program";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* what;
        std::array<int, 4> stored;
    } cases[] = {
        {"Width 50 near the right edge", {screen.right() - 180, screen.y() + 40, 50, 300}},
        {"Height 100 near the bottom edge", {screen.x() + 100, screen.bottom() - 100, 700, 100}},
    };
    for (const auto& c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        StorePlacement(home, c.stored);
        StudioRun studio(home.path());
        ASSERT_TRUE(studio.Start());
        const unsigned long window = studio.MainWindow();
        ASSERT_NE(window, 0u) << c.what << ": no main window";
        QRect frame;
        xdisplay::WaitUntil([&] { return screen.contains(frame = xdisplay::FrameOf(window)); });
        EXPECT_TRUE(screen.contains(frame)) << c.what << ": the frame at " << frame.x() << "," << frame.y() << " "
                                            << frame.width() << "x" << frame.height() << " on a screen of "
                                            << screen.width() << "x" << screen.height();
        ASSERT_TRUE(studio.Exit()) << c.what;
        const std::array<int, 4> now = StoredPlacement(home);
        EXPECT_EQ(QPoint(now[0], now[1]), frame.topLeft()) << c.what;
    }
}

} // namespace
