// Test main of the real-display lane: a QApplication on the X server and window manager that
// scripts/test starts (QT_QPA_PLATFORM=xcb, DISPLAY set). Run anywhere else, for example by a plain
// offscreen ctest run, it still lists its tests, but runs none and ends with 77, which ctest reports
// as skipped: they need the window manager and input that goes through the X server. In the lane
// (SK_REAL_DISPLAY_LANE set) that is a failure.
#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const bool real = platform && std::string_view(platform) == "xcb" && display && *display;
    if (!real)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    if (!real && !GTEST_FLAG_GET(list_tests)) {
        // The lane itself never skips them: a lane without its display has failed.
        const bool lane = std::getenv("SK_REAL_DISPLAY_LANE") != nullptr;
        std::printf("%s: these tests need QT_QPA_PLATFORM=xcb and DISPLAY (scripts/test's real-display lane)\n",
                    lane ? "failed" : "skipped");
        return lane ? 1 : 77;
    }
    return RUN_ALL_TESTS();
}
