// The main window's placement across runs of the program under a window manager: started and ended
// five times, the window comes back with its frame where it was left and the stored placement stays
// the same to the pixel. Only a window manager frames the window, so only here can the corner that is
// stored and the corner that is restored be two different ones.
#include "app/studiorun.h"

#include "platform/desktop/qtsettings.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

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

} // namespace
