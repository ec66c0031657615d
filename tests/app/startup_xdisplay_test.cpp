// Boxes of the start, under a window manager. A command-line document that cannot be read: the
// message box comes before the main window with the keyboard on it, so a Return from the user (through
// the X server, to whichever window has the focus) closes it and the start goes on to the main window.
// A damaged settings entry: its warning comes while the splash is up, above it.
#include "app/studiorun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

using studiorun::StudioRun;

TEST(StartUpOnTheDisplay, TheBoxOfADocumentReadErrorTakesTheKeyboard)
{
    if (studiorun::Program().isEmpty())
        GTEST_SKIP() << "a build without the program";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString document = home.filePath(QStringLiteral("damaged.skh"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a document\r\n");
    file.close();

    StudioRun studio(home.path());
    ASSERT_TRUE(studio.Start({document}));
    const unsigned long box = studio.WindowNamed(QStringLiteral("^Error Reading Document$"));
    ASSERT_NE(box, 0u) << "no message box";
    EXPECT_TRUE(xdisplay::WaitUntil([&] { return xdisplay::FocusedWindow() == box; }, 3000))
        << "the keyboard is on window " << xdisplay::FocusedWindow() << ", not on the box " << box;
    ASSERT_TRUE(xdisplay::Key(QStringLiteral("Return")));
    EXPECT_NE(studio.MainWindow(), 0u) << "the box stayed: the start did not go on";
    EXPECT_TRUE(studio.Exit());
}

// The X windows bottom first, as the window manager stacks them.
std::vector<unsigned long> Stacking()
{
    QString out;
    std::vector<unsigned long> windows;
    if (!xdisplay::RunTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")},
                           &out))
        return windows;
    for (const auto& m : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(out))
        windows.push_back(m.captured().toULong(nullptr, 16));
    return windows;
}

bool IsSplash(unsigned long window)
{
    QString type;
    return xdisplay::RunTool(QStringLiteral("xprop"),
                             {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_WINDOW_TYPE")},
                             &type) &&
           type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_SPLASH"));
}

TEST(StartUpOnTheDisplay, TheWarningOfADamagedSettingsEntryIsAboveTheSplash)
{
    if (studiorun::Program().isEmpty())
        GTEST_SKIP() << "a build without the program";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("config/Fallowmere")));
    QFile settings(home.filePath(QStringLiteral("config/Fallowmere/Skellidorn.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The output's buffer size is missing.
    settings.write("[Software]\n"
                   "Fallowmere\\Skellidorn\\0.7\\OutStream\\BufferCount=4\n"
                   "Fallowmere\\Skellidorn\\0.7\\OutStream\\DeviceID=0\n");
    settings.close();

    StudioRun studio(home.path());
    ASSERT_TRUE(studio.Start());
    // Both are titled with the program's name: the splash by its type, the box the other one. Read
    // from the window manager's list, which a search of the window tree does not match the splash in.
    unsigned long splash = 0, box = 0;
    ASSERT_TRUE(xdisplay::WaitUntil(
        [&] {
            splash = box = 0;
            for (const unsigned long w : Stacking()) {
                QString name;
                if (!xdisplay::Xdo({QStringLiteral("getwindowname"), QString::number(w)}, &name) ||
                    name != QLatin1String("Skellidorn"))
                    continue;
                (IsSplash(w) ? splash : box) = w;
            }
            return splash != 0 && box != 0;
        },
        10000))
        << "the splash and the box were not up together";
    const std::vector<unsigned long> order = Stacking();
    const auto at = [&](unsigned long w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_GT(at(box), at(splash)) << "the box is under the splash";
    ASSERT_TRUE(xdisplay::Activate(box));
    ASSERT_TRUE(xdisplay::Key(QStringLiteral("Return")));
    EXPECT_TRUE(studio.Exit()) << "the start did not go on to the main window, or it did not end";
}

} // namespace
