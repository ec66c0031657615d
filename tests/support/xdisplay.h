// Input for the real-display lane, sent through the X server with xdotool (its XTEST extension): the
// pointer moves and the buttons and keys go down and up as a user's do, so the server's grabs and the
// window manager's focus and activation take part. QTest's events are made inside Qt and reach
// neither, which is what the offscreen tests already see.
//
// GUI thread only. Each call returns when xdotool has sent its events; Qt sees them once the caller
// lets the event loop run.
#pragma once

#include <QCoreApplication>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>

namespace xdisplay {

// Runs xdotool with `args`; false when it failed or did not end within `timeoutMs`. Its output, when
// asked for, goes to `out`.
inline bool Xdo(const QStringList& args, QString* out = nullptr, int timeoutMs = 10000)
{
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"), args);
    if (!xdo.waitForFinished(timeoutMs)) {
        xdo.kill();
        xdo.waitForFinished();
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(xdo.readAllStandardOutput()).trimmed();
    return xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

// The pointer to a point of the screen. The server runs the requests in order, so a press sent next
// lands there.
inline bool MoveTo(QPoint global)
{
    return Xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}
inline bool Press() { return Xdo({QStringLiteral("mousedown"), QStringLiteral("1")}); }
inline bool Release() { return Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}); }
// A left click at a point of the screen.
inline bool ClickAt(QPoint global) { return MoveTo(global) && Press() && Release(); }
// A key to the window that has the keyboard focus, by its X name ("Return", "Escape").
inline bool Key(const QString& name) { return Xdo({QStringLiteral("key"), name}); }
// Asks the window manager to activate the X window, and waits until it is the active one.
inline bool Activate(unsigned long window)
{
    return Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
}
// The X window the keyboard focus is on, or 0.
inline unsigned long FocusedWindow()
{
    QString out;
    return Xdo({QStringLiteral("getwindowfocus")}, &out) ? out.toULong() : 0;
}

// A window of another program (xmessage), up from construction to destruction: what the user switches
// to when leaving the studio.
class OtherProgram
{
public:
    OtherProgram()
    {
        const QString title = QStringLiteral("another program %1").arg(QCoreApplication::applicationPid());
        Process.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, QStringLiteral("elsewhere")});
        QString found;
        if (Process.waitForStarted() &&
            Xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), title}, &found))
            Window = found.section(QLatin1Char('\n'), 0, 0).toULong();
    }
    ~OtherProgram()
    {
        Process.terminate();
        Process.waitForFinished();
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Asks the window manager to activate it, as a click on it or a switch by the keyboard does.
    bool Activate() { return Window != 0 && xdisplay::Activate(Window); }

    unsigned long Window = 0; // 0 until its window has come

private:
    QProcess Process;
};

// Lets the event loop run until `done` holds; false when `timeoutMs` passed first.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// A window shown and framed, and active, as the window manager made it.
inline bool ShowActive(QWidget& w)
{
    w.show();
    return QTest::qWaitForWindowExposed(&w) && (w.activateWindow(), QTest::qWaitForWindowActive(&w));
}

} // namespace xdisplay
