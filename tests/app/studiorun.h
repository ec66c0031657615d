// The studio's own program, started on the real-display lane as a user starts it: its settings and
// data in a private folder (XDG_CONFIG_HOME and XDG_DATA_HOME below `home`), no sound started, and
// ended by File > Exit from the keyboard, as the user chooses it. A program still running when the
// object goes is terminated, then killed.
//
// GUI thread only.
#pragma once

#include "support/xdisplay.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace studiorun {

// The program the build made, or "" in a build without it.
inline QString Program() { return QStringLiteral(SK_PROGRAM); }

class StudioRun
{
public:
    explicit StudioRun(const QString& home) : Home(home) {}
    ~StudioRun()
    {
        if (Process.state() == QProcess::NotRunning)
            return;
        Process.terminate();
        if (!Process.waitForFinished(10000)) {
            Process.kill();
            Process.waitForFinished();
        }
    }
    StudioRun(const StudioRun&) = delete;
    StudioRun& operator=(const StudioRun&) = delete;

    bool Start(const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Home + QStringLiteral("/data"));
        Process.setProcessEnvironment(env);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(Program(), arguments);
        return Process.waitForStarted();
    }

    // The first visible X window of the program whose title matches `title` (a regular expression),
    // or 0 when none came within the timeout. Asked again and again: a search that meets a window
    // going away fails.
    unsigned long WindowNamed(const QString& title, int timeoutMs = 20000)
    {
        unsigned long window = 0;
        xdisplay::WaitUntil(
            [&] {
                QString found;
                if (xdisplay::Xdo({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--pid"),
                                   QString::number(Process.processId()), QStringLiteral("--name"), title},
                                  &found))
                    window = found.section(QLatin1Char('\n'), 0, 0).toULong();
                return window != 0 || Process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return window;
    }
    // The main window, by its caption's ending.
    unsigned long MainWindow() { return WindowNamed(QStringLiteral(" - Skellidorn$")); }

    // File > Exit on the main window; true when the program then ended by itself with 0.
    bool Exit()
    {
        const unsigned long window = MainWindow();
        // The open menu takes the next key, also before the server has mapped it.
        if (!window || !xdisplay::Activate(window) ||
            !xdisplay::Xdo({QStringLiteral("key"), QStringLiteral("alt+f"), QStringLiteral("x")}))
            return false;
        return Process.waitForFinished(20000) && Process.exitStatus() == QProcess::NormalExit &&
               Process.exitCode() == 0;
    }

    const QString Home;
    QProcess Process;
};

} // namespace studiorun
