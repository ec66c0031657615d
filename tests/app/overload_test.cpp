// The studio's own program with a patch about twenty times heavier than real time (a TestGen through
// 20 000 phasers in series into the SoundOut), started as a user starts it, with the document and
// /STARTDACS, on the silent device: it plays late, and a SIGTERM still ends it at once, with exit
// status 0 and its settings written. Small buffers keep the start's prefill short.
#include "app/offscreenstudio.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Phasers = 20000;

// TestGen -> P0 -> P1 -> ... -> SoundOut, both inlets. A phaser of depth 0 passes its input on
// unchanged and does all of its work.
std::string HeavyChain()
{
    std::ostringstream os;
    os << ".skh 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t180\r\n\t1\r\n\t1\r\ncontraptions:\r\n"
       << "\tTestGen\tG\t{ 0.5, 440, 1 }\t{}{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t\r\n";
    for (int i = 0; i < Phasers; ++i)
        os << "\tPhaser\tP" << i << "\t{ 440, 1600, 0.55, 0, 0 }\t{}{ }{ " << 20 + 110 * (i % 64) << ' '
           << 60 + 60 * (i / 64) << " F Z Z 0 0 Z Z Z Z  }\t\r\n";
    os << "\tSoundOut\tSoundOut\t{ \"\", 0, 0, 0, 300 }\t{}{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t\r\n"
       << "connections:\r\n\tG\t0\tP0\t0\r\n";
    for (int i = 0; i + 1 < Phasers; ++i)
        os << "\tP" << i << "\t0\tP" << i + 1 << "\t0\r\n";
    os << "\tP" << Phasers - 1 << "\t0\tSoundOut\t0\r\n\tP" << Phasers - 1 << "\t0\tSoundOut\t1\r\nend\r\n";
    return os.str();
}

// CPU seconds the busiest thread of `pid` other than its main thread has used: the audio thread, once
// output runs (nothing else of the program's computes for long).
double BusiestOtherThreadSeconds(qint64 pid)
{
    double busiest = 0.0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid.toLongLong() == pid)
            continue;
        std::ifstream f((tasks + '/' + tid + QStringLiteral("/stat")).toStdString());
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const size_t name = stat.rfind(')'); // the thread's name may hold spaces
        if (name == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(name + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoll(field);
            if (i == 15)
                stime = std::stoll(field);
        }
        busiest = std::max(busiest, static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK)));
    }
    return busiest;
}

} // namespace

TEST(OverloadedStudio, SigtermDuringPlayOfAPatchHeavierThanRealTimeEndsItAtOnce)
{
    const QString program = QStringLiteral(SK_PROGRAM);
    if (program.isEmpty())
        GTEST_SKIP() << "built without the program";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess studio;
    PrepareOffscreenStudio(studio, home.path());
    const QString config = home.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Fallowmere")));
    // The silent device, three buffers of 512 frames; nothing of the input stream, which the way down
    // writes.
    const QString settingsPath = config + QStringLiteral("/Fallowmere/Skellidorn.ini");
    {
        std::ofstream s(settingsPath.toStdString());
        s << "[Software]\n"
          << "Fallowmere\\Skellidorn\\0.7\\OutStream\\DeviceID=0\n"
          << "Fallowmere\\Skellidorn\\0.7\\OutStream\\DeviceName=Silent device\n"
          << "Fallowmere\\Skellidorn\\0.7\\OutStream\\BufferSize=2048\n"
          << "Fallowmere\\Skellidorn\\0.7\\OutStream\\BufferCount=3\n";
    }
    const QString document = home.filePath(QStringLiteral("heavy.skh"));
    {
        std::ofstream d(document.toStdString(), std::ios::binary);
        d << HeavyChain();
    }

    studio.start(program, {document, QStringLiteral("/STARTDACS")});
    ASSERT_TRUE(studio.waitForStarted());
    struct Ender
    {
        QProcess& P;
        ~Ender()
        {
            if (P.state() != QProcess::NotRunning) {
                P.kill();
                P.waitForFinished();
            }
        }
    } ender{studio};

    // Playing: the audio thread at work, then a second of it, in which the window's timers run.
    const auto startedBy = Clock::now() + 60s;
    while (BusiestOtherThreadSeconds(studio.processId()) < 0.3 && Clock::now() < startedBy &&
           studio.state() == QProcess::Running)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(studio.state(), QProcess::Running);
    ASSERT_GE(BusiestOtherThreadSeconds(studio.processId()), 0.3) << "output did not start";
    std::this_thread::sleep_for(1s);

    const auto signalled = Clock::now();
    studio.terminate();
    ASSERT_TRUE(studio.waitForFinished(20000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    EXPECT_LT(took, 2000ms) << "from SIGTERM to the end of the process";
    EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(studio.exitCode(), 0);

    QSettings written(settingsPath, QSettings::IniFormat);
    const QString root = QStringLiteral("Software/Fallowmere/Skellidorn/0.7/");
    EXPECT_EQ(written.value(root + QStringLiteral("OutStream/DeviceName")).toString(), "Silent device");
    EXPECT_EQ(written.value(root + QStringLiteral("OutStream/BufferSize")).toInt(), 2048);
    EXPECT_TRUE(written.contains(root + QStringLiteral("InStream/BufferSize"))) << "the way down wrote no settings";
}
