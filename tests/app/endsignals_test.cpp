// The signals that end the studio in order: SIGTERM always, SIGINT and SIGHUP unless the parent left
// them ignored (a script's background job, nohup), in which case they stay ignored; in the class and
// in the program itself, started as a shell script or nohup would start it.
#include "app/endsignals.h"

#include "app/offscreenstudio.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <signal.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Ending[] = {SIGTERM, SIGHUP, SIGINT};

const char* Name(int sig) { return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT"; }

void (*HandlerOf(int sig))(int)
{
    struct sigaction now = {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// Each signal's handling as the parent could have left it, and what the studio makes of it.
TEST(EndSignals, SignalsTheParentIgnoredStayIgnoredAndSigtermIsAlwaysTaken)
{
    struct Case
    {
        const char* what;
        std::vector<int> ignored; // by the parent; the others at their default
    } cases[] = {
        {"nothing ignored", {}},
        {"SIGINT ignored, as for a script's background job", {SIGINT}},
        {"SIGHUP ignored, as under nohup", {SIGHUP}},
        {"all three ignored", {SIGINT, SIGHUP, SIGTERM}},
    };
    struct sigaction saved[3] = {};
    for (int i = 0; i < 3; ++i)
        ::sigaction(Ending[i], nullptr, &saved[i]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ignored = [&](int sig) { return std::find(c.ignored.begin(), c.ignored.end(), sig) != c.ignored.end(); };
        for (const int sig : Ending)
            std::signal(sig, ignored(sig) ? SIG_IGN : SIG_DFL);
        int ended = 0;
        {
            TEndSignals ends([&] { ++ended; });
            ASSERT_TRUE(ends.Active());
            for (const int sig : Ending) {
                SCOPED_TRACE(Name(sig));
                const bool left = sig != SIGTERM && ignored(sig);
                const auto handler = HandlerOf(sig);
                if (left) {
                    EXPECT_EQ(handler, SIG_IGN);
                } else {
                    EXPECT_NE(handler, SIG_IGN);
                    EXPECT_NE(handler, SIG_DFL);
                }
                if (handler == SIG_DFL || (!left && handler == SIG_IGN))
                    continue; // not taken: raising it would end the test, or show nothing
                const int before = ended;
                ::raise(sig);
                // The handler has written its byte by now; the loop reads it at its next turn.
                const auto deadline = Clock::now() + (left ? 50ms : 2s);
                while (ended == before && Clock::now() < deadline)
                    QTest::qWait(10);
                EXPECT_EQ(ended, before + (left ? 0 : 1));
            }
        }
        // Gone: each signal's handling is the parent's again.
        for (const int sig : Ending)
            EXPECT_EQ(HandlerOf(sig), ignored(sig) ? SIG_IGN : SIG_DFL) << Name(sig);
    }
    for (int i = 0; i < 3; ++i)
        ::sigaction(Ending[i], &saved[i], nullptr);
}

// The signals a process catches and ignores, from its status in /proc: bit n - 1 for signal n.
struct Dispositions
{
    unsigned long long Caught = 0, Ignored = 0;
    bool Read = false;
    bool Catches(int sig) const { return Caught >> (sig - 1) & 1; }
    bool Ignores(int sig) const { return Ignored >> (sig - 1) & 1; }
};

Dispositions DispositionsOf(qint64 pid)
{
    Dispositions d;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "SigCgt:")
            d.Read = bool(in >> std::hex >> d.Caught >> std::dec);
        else if (key == "SigIgn:")
            in >> std::hex >> d.Ignored >> std::dec;
        else
            in.ignore(1 << 16, '\n');
    }
    return d;
}

// Started as a script's background job under nohup starts it, with SIGINT and SIGHUP ignored: a
// Ctrl+C meant for the script and the terminal closing leave the studio running; SIGTERM still ends
// it in order, with exit status 0.
TEST(EndSignals, TheStudioStartedWithSigintAndSighupIgnoredLivesOnUntilSigterm)
{
    const QString program = QStringLiteral(SK_PROGRAM);
    if (program.isEmpty())
        GTEST_SKIP() << "a build without the program";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess studio;
    PrepareOffscreenStudio(studio, home.path());
    // In the child before the program starts, as a shell without job control or nohup leaves them.
    studio.setChildProcessModifier([] {
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
    });
    studio.start(program, {});
    ASSERT_TRUE(studio.waitForStarted());
    const qint64 pid = studio.processId();

    // Up: its SIGTERM is taken, and the main window stands (its start wrote the desktop entry).
    const QString entry = home.filePath(QStringLiteral("data/applications/skellidorn.desktop"));
    const auto deadline = Clock::now() + 20s;
    Dispositions d;
    while (studio.state() == QProcess::Running && Clock::now() < deadline &&
           !((d = DispositionsOf(pid)).Catches(SIGTERM) && QFileInfo::exists(entry)))
        QTest::qWait(20);
    ASSERT_EQ(studio.state(), QProcess::Running);
    ASSERT_TRUE(d.Catches(SIGTERM) && QFileInfo::exists(entry)) << "not up within 20 s";
    for (const int sig : {SIGINT, SIGHUP}) {
        EXPECT_TRUE(d.Ignores(sig)) << Name(sig);
        EXPECT_FALSE(d.Catches(sig)) << Name(sig);
    }

    ::kill(static_cast<pid_t>(pid), SIGINT);
    ::kill(static_cast<pid_t>(pid), SIGHUP);
    // Taken, either would have closed it well within this time.
    EXPECT_FALSE(studio.waitForFinished(1500)) << "ended by SIGINT or SIGHUP";

    if (studio.state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(studio.waitForFinished(10000)) << "still running 10 s after SIGTERM";
    }
    EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(studio.exitCode(), 0);
}

// A settings entry lost (an edited file): the start warns, before the window exists, while the splash
// is up. The splash's two seconds end under the warning and the studio lives on (the box was the
// splash's child and was freed twice); a log-out's SIGTERM then ends it in order without an answer,
// the settings written again in full.
TEST(EndSignals, AStartThatWarnsOfADamagedSettingsEntryOutlivesItsSplashAndEndsOnSigterm)
{
    const QString program = QStringLiteral(SK_PROGRAM);
    if (program.isEmpty())
        GTEST_SKIP() << "a build without the program";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("config/Fallowmere")));
    const QString settings = home.filePath(QStringLiteral("config/Fallowmere/Skellidorn.ini"));
    {
        // The output's buffer size is missing.
        std::ofstream out(settings.toStdString());
        out << "[Software]\n"
               "Fallowmere\\Skellidorn\\0.7\\OutStream\\BufferCount=4\n"
               "Fallowmere\\Skellidorn\\0.7\\OutStream\\DeviceID=0\n";
    }
    QProcess studio;
    PrepareOffscreenStudio(studio, home.path());
    studio.start(program, {});
    ASSERT_TRUE(studio.waitForStarted());
    EXPECT_FALSE(studio.waitForFinished(3500)) << "ended with the splash, status " << studio.exitCode();
    ASSERT_EQ(studio.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(studio.processId()), SIGTERM);
    const auto sent = Clock::now();
    ASSERT_TRUE(studio.waitForFinished(10000)) << "the warning held it 10 s after SIGTERM";
    EXPECT_LT(Clock::now() - sent, 2s);
    EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(studio.exitCode(), 0);
    std::ifstream in(settings.toStdString());
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("OutStream\\BufferSize="), std::string::npos) << written;
}

} // namespace
