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
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>
#include <ostream>

namespace xdisplay {

// Runs a tool of the X utilities with `args`; false when it failed or did not end within
// `timeoutMs`. Its output, when asked for, goes to `out`.
inline bool RunTool(const QString& tool, const QStringList& args, QString* out = nullptr, int timeoutMs = 10000)
{
    QProcess run;
    run.start(tool, args);
    if (!run.waitForFinished(timeoutMs)) {
        run.kill();
        run.waitForFinished();
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed();
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

inline bool Xdo(const QStringList& args, QString* out = nullptr, int timeoutMs = 10000)
{
    return RunTool(QStringLiteral("xdotool"), args, out, timeoutMs);
}

// Where the window manager has put an X window's frame: the client's place on the screen widened by
// the frame's extents the manager announces; empty until the window is framed.
inline QRect FrameOf(unsigned long window)
{
    const QString id = QString::number(window);
    QString info, extents;
    if (!RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &info) ||
        !RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}, &extents))
        return {};
    auto value = [&](const char* label) {
        for (const QString& line : info.split(QLatin1Char('\n')))
            if (line.trimmed().startsWith(QLatin1String(label)))
                return line.section(QLatin1Char(':'), 1).trimmed().toInt();
        return 0;
    };
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList e = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (e.size() != 4)
        return {};
    const int left = e[0].toInt(), right = e[1].toInt(), top = e[2].toInt(), bottom = e[3].toInt();
    return QRect(value("Absolute upper-left X") - left, value("Absolute upper-left Y") - top,
                 value("Width") + left + right, value("Height") + top + bottom);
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

// Points and rectangles in failure messages as numbers.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << " " << r.width() << "x" << r.height() << ")";
}
