// A command-line start with a document that cannot be read, under a window manager: the message box
// comes before the main window with the keyboard on it, so a Return from the user (through the X
// server, to whichever window has the focus) closes it and the start goes on to the main window.
#include "app/studiorun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

} // namespace
