// The PortAudio back end on a real sound server: a JACK server with its dummy driver, started here.
#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "platform/wave/portaudiowave.h"
#include "support/tonefit.h"
#include "wavestream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

extern char** environ;

namespace {

// Ends, with SIGTERM, the jackd processes that serve `name`: a server of this test's name left
// running by a run that was killed (its test process ended without its destructors).
void EndServersNamed(const std::string& name)
{
    std::vector<pid_t> found;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* e = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            std::ifstream cmdline(std::string("/proc/") + e->d_name + "/cmdline");
            std::vector<std::string> words;
            for (std::string w; pid > 0 && std::getline(cmdline, w, '\0');)
                words.push_back(w);
            const bool jackd = !words.empty() && words[0].ends_with("jackd");
            if (jackd && std::find(words.begin(), words.end(), name) != words.end())
                found.push_back(pid);
        }
        closedir(proc);
    }
    for (pid_t pid : found) {
        kill(pid, SIGCONT);
        kill(pid, SIGTERM);
        for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(50ms);
    }
}

class JackServer
{
public:
    bool Start(int rate = 44100)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A server of its own name, which this process then talks to: a server the user runs keeps
        // its own. A server name already set gives the prefix. The name is the same at every run (the
        // tests run one at a time), so that a run killed from outside leaves no name behind that the
        // next run would not take over: JACK keeps eight names machine-wide.
        const char* prefix = std::getenv("JACK_DEFAULT_SERVER");
        static const std::string name = std::string(prefix && *prefix ? prefix : "sktest") + "-wavestreams";
        Name = name;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        EndServersNamed(name);
        const std::string rateText = std::to_string(rate);
        const char* argv[] = {"jackd", "--no-realtime", "-n", name.c_str(), "-d", "dummy",
                              "-r", rateText.c_str(), "-p", "512", nullptr};
        const int r = posix_spawnp(&Pid, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0)
            Pid = -1;
        return Pid > 0;
    }
    bool Alive() { return Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0; }
    // Stands still without ending, as a hung or suspended server does; Continue lets it go on.
    void Pause() { kill(Pid, SIGSTOP); }
    void Continue() { kill(Pid, SIGCONT); }
    // As a user stops it (or a sound server restarts): at once, and waited for. Never killed outright:
    // a server that does not end cleanly keeps its name in JACK's registry.
    void Stop()
    {
        if (Pid > 0) {
            kill(Pid, SIGCONT);
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
            // Semaphores of clients that outlived the server stay in /dev/shm: this server's go with it.
            const std::string prefix = "jack_sem.0_" + Name + "_";
            std::error_code ec;
            for (const auto& f : std::filesystem::directory_iterator("/dev/shm", ec))
                if (f.path().filename().string().starts_with(prefix))
                    std::filesystem::remove(f.path(), ec);
        }
        Pid = -1;
    }
    ~JackServer() { Stop(); }

private:
    pid_t Pid = -1;
    std::string Name;
};

// The ports the server has now, one a line, as jack_lsp lists them.
std::string JackPorts()
{
    std::string ports;
    if (FILE* p = popen("jack_lsp 2>/dev/null", "r")) {
        char line[512];
        while (fgets(line, sizeof line, p))
            ports += line;
        pclose(p);
    }
    return ports;
}

int JackDevice(QJWaveOutStream& out)
{
    for (int i = 0; i < out.DeviceCount(); ++i)
        if (out.DeviceNames[static_cast<size_t>(i)].find("JACK") != std::string::npos)
            return i;
    return -1;
}

// Waits until a stream lists the server's device; false when it never does. The server takes a
// moment, and every new system object lists the devices afresh.
bool ComeUp(JackServer& server, std::unique_ptr<TPortAudioWaveSystem>& sys, std::unique_ptr<QJWaveOutStream>& out,
            int& device)
{
    device = -1;
    for (int attempt = 0; attempt < 50 && device < 0 && server.Alive(); ++attempt) {
        std::this_thread::sleep_for(100ms);
        out.reset();
        sys = std::make_unique<TPortAudioWaveSystem>();
        out = std::make_unique<QJWaveOutStream>(sys.get());
        device = JackDevice(*out);
    }
    return device >= 0;
}

// Starts a stream as the window does: a start that waits for its server's answer is asked again until
// it runs (or raises).
template <class Stream>
void StartAnswered(Stream& stream)
{
    stream.Start();
    for (int i = 0; i < 250 && stream.StartPending(); ++i) {
        std::this_thread::sleep_for(20ms);
        stream.Start();
    }
}

// Where the device hands a buffer back: the policy and timer slack of that thread.
struct HandBackThread
{
    std::atomic<int> Calls{0};
    std::atomic<int> Policy{-1};
    std::atomic<long> Slack{-1};
};

void NoteHandBack(void* user, TWaveHeader*)
{
    auto* t = static_cast<HandBackThread*>(user);
    t->Policy.store(sched_getscheduler(0));
    t->Slack.store(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    t->Calls.fetch_add(1);
}

// A running server, and a stream that lists its device; the test is skipped where there is none.
class WaveOutStreamJack : public ::testing::Test
{
protected:
    virtual int Rate() const { return 44100; }
    void SetUp() override
    {
        if (!server.Start(Rate()))
            GTEST_SKIP() << "no jackd here";
        if (!ComeUp(server, sys, out, device)) {
            if (!server.Alive())
                GTEST_SKIP() << "jackd did not stay up here";
            FAIL() << "a running " << Rate() << " Hz server's device is not listed";
        }
    }
    JackServer server;
    std::unique_ptr<TPortAudioWaveSystem> sys;
    std::unique_ptr<QJWaveOutStream> out;
    int device = -1;
};

} // namespace

// Every buffer reaches the stream's thread through the back end's hand-off; on a loaded machine a
// hand-off at normal priority is what makes the device run dry.
TEST_F(WaveOutStreamJack, BuffersComeBackOnATimeCriticalThread)
{
    HandBackThread seen;
    std::unique_ptr<TWaveDevice> d;
    int opened = wrPending;
    for (int i = 0; i < 250 && opened == wrPending; ++i) {
        opened = sys->Open(TWaveDirection::Output, out->DeviceIds[static_cast<size_t>(device)], &NoteHandBack, &seen, d);
        if (opened == wrPending)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(opened, wrOK);
    std::vector<int16_t> samples(2 * 2 * 1024, 0);
    TWaveHeader headers[2];
    for (int i = 0; i < 2; ++i) {
        headers[i].Data = samples.data() + i * 2 * 1024;
        headers[i].Length = 4 * 1024;
        ASSERT_EQ(d->Prepare(&headers[i]), wrOK);
        ASSERT_EQ(d->Queue(&headers[i]), wrOK);
    }
    EXPECT_TRUE(WaitUntil([&] { return seen.Calls.load() == 2; }));
    // Real-time where the system grants it, and otherwise at least without the timer slack.
    EXPECT_TRUE(seen.Policy.load() == SCHED_FIFO || seen.Slack.load() == 1)
        << "policy " << seen.Policy.load() << ", slack " << seen.Slack.load() << " ns";
    EXPECT_EQ(d->Reset(), wrOK);
    for (TWaveHeader& h : headers)
        EXPECT_EQ(d->Unprepare(&h), wrOK);
    EXPECT_EQ(d->Close(), wrOK);
}

TEST_F(WaveOutStreamJack, PlaysTwoSecondsAtTheRealTimeRate)
{
    out->SetDevice(device);
    ASSERT_EQ(out->Device(), device);
    out->SetBuffers(4, 16384);
    std::atomic<int> fills{0};
    out->OnFillBuffer = [&](void*, int16_t* b, int frames) {
        for (int i = 0; i < frames; ++i) {
            b[2 * i] = static_cast<int16_t>((i % 100) * 300 - 15000);
            b[2 * i + 1] = b[2 * i];
        }
        fills.fetch_add(1);
    };
    StartAnswered(*out);
    const int prefill = fills.load();
    std::this_thread::sleep_for(2s);
    const int played = fills.load() - prefill;
    ASSERT_TRUE(FinishesWithin([&] { out->Stop(); }, 5s));
    // 2 s at 10.77 buffers a second is 21.5 buffers.
    EXPECT_GE(played, 17);
    EXPECT_LE(played, 26);
    EXPECT_FALSE(out->Running());

    // The server's capture ports record at the same rate; the dummy driver delivers silence.
    QJWaveInStream in(sys.get());
    int inDevice = -1;
    for (int i = 0; i < in.DeviceCount(); ++i)
        if (in.DeviceNames[static_cast<size_t>(i)].find("JACK") != std::string::npos)
            inDevice = i;
    ASSERT_GE(inDevice, 0);
    in.SetDevice(inDevice);
    in.SetBuffers(4, 16384);
    std::atomic<int> captures{0};
    std::atomic<int> loud{0};
    in.OnProcessBuffer = [&](void*, int16_t* b, int frames) {
        for (int i = 0; i < 2 * frames; ++i)
            if (b[i] != 0)
                loud.fetch_add(1);
        captures.fetch_add(1);
    };
    StartAnswered(in);
    std::this_thread::sleep_for(1s);
    const int captured = captures.load();
    ASSERT_TRUE(FinishesWithin([&] { in.Stop(); }, 5s));
    EXPECT_GE(captured, 7); // 10.77 a second
    EXPECT_LE(captured, 14);
    EXPECT_EQ(loud.load(), 0);
}

namespace {

constexpr double TwoPi = 6.283185307179586;

// A 440 Hz sine at half scale, continuous from buffer to buffer.
struct SineFill
{
    double Phase = 0.0;
    std::atomic<int> Calls{0};
    void operator()(void*, int16_t* b, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            b[2 * i] = b[2 * i + 1] = static_cast<int16_t>(16383.0 * std::sin(Phase));
            Phase += TwoPi * 440.0 / 44100.0;
        }
        Calls.fetch_add(1);
    }
};

// The left channel of what an input stream captured, in order.
struct Recorder
{
    std::mutex Mutex;
    std::vector<int16_t> Left;
    void operator()(void*, int16_t* b, int frames)
    {
        std::lock_guard lock(Mutex);
        for (int i = 0; i < frames; ++i)
            Left.push_back(b[2 * i]);
    }
};

double Frequency(const std::vector<int16_t>& s, size_t from, size_t to, double rate)
{
    return rate / CycleFrames(RisingCrossings(from, to, [&](size_t i) { return s[i]; }));
}

int InputDevice(QJWaveInStream& in)
{
    for (int i = 0; i < in.DeviceCount(); ++i)
        if (in.DeviceNames[static_cast<size_t>(i)].find("JACK") != std::string::npos)
            return i;
    return -1;
}

// With no port of the studio left on the server: a start plays, on out_0 and out_1 (not on out_2 and
// out_3, as a stream in a session that had one before would).
void ExpectANewStartPlaysOnTheFirstPorts(QJWaveOutStream& out, SineFill& sine)
{
    EXPECT_EQ(JackPorts().find("Skellidorn"), std::string::npos) << JackPorts();
    StartAnswered(out);
    ASSERT_TRUE(out.Running());
    std::this_thread::sleep_for(300ms);
    const std::string ports = JackPorts();
    EXPECT_NE(ports.find("Skellidorn:out_0\n"), std::string::npos) << ports;
    EXPECT_NE(ports.find("Skellidorn:out_1\n"), std::string::npos) << ports;
    EXPECT_EQ(ports.find("Skellidorn:out_2"), std::string::npos) << ports;
    const int before = sine.Calls.load();
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(sine.Calls.load(), before + 5) << "it plays";
    EXPECT_EQ(out.Failure(), wrOK);
    ASSERT_TRUE(FinishesWithin([&] { out.Stop(); }, 5s));
}

class WaveStreamsJack48k : public WaveOutStreamJack
{
protected:
    int Rate() const override { return 48000; }
};

// The output on the server's device with a 440 Hz sine, and the input on it, both in four buffers of
// 2048 frames; neither started.
void BothWays(QJWaveOutStream& out, int device, SineFill& sine, QJWaveInStream& in)
{
    out.SetDevice(device);
    out.SetBuffers(4, 8192);
    out.OnFillBuffer = [&sine](void* s, int16_t* b, int f) { sine(s, b, f); };
    const int inDevice = InputDevice(in);
    ASSERT_GE(inDevice, 0);
    in.SetDevice(inDevice);
    in.SetBuffers(4, 8192);
}

} // namespace

// The most common desktop graph runs at 48 kHz: the JACK device is listed all the same, converted.
// Its ports carry the studio's name, and what the output plays, recorded by the input through a cord
// between the studio's own ports, is the same 440 Hz at the same level, without a gap.
TEST_F(WaveStreamsJack48k, TheDeviceIsConvertedAndItsPortsCarryTheStudiosName)
{
    const TWaveDeviceInfo& info = out->DeviceInfos[static_cast<size_t>(device)];
    EXPECT_TRUE(info.TakesStereo16At44100);
    EXPECT_GT(info.ConversionMs, 0.0);
    EXPECT_LT(info.ConversionMs, 10.0);
    EXPECT_EQ(out->RefusalText(device), "");

    SineFill sine;
    QJWaveInStream in(sys.get());
    BothWays(*out, device, sine, in);
    ASSERT_FALSE(HasFatalFailure());
    Recorder recorder;
    in.OnProcessBuffer = [&](void* s, int16_t* b, int f) { recorder(s, b, f); };
    StartAnswered(*out);
    StartAnswered(in);
    const std::string ports = JackPorts();
    EXPECT_NE(ports.find("Skellidorn:out_0\n"), std::string::npos) << ports;
    EXPECT_NE(ports.find("Skellidorn:out_1\n"), std::string::npos) << ports;
    EXPECT_NE(ports.find("Skellidorn:in_0\n"), std::string::npos) << ports;
    EXPECT_EQ(system("jack_connect Skellidorn:out_0 Skellidorn:in_0"), 0);
    const int prefill = sine.Calls.load();
    std::this_thread::sleep_for(2s);
    const int played = sine.Calls.load() - prefill;
    ASSERT_TRUE(FinishesWithin([&] { in.Stop(); }, 5s));
    ASSERT_TRUE(FinishesWithin([&] { out->Stop(); }, 5s));
    // 2 s of 44100 Hz sound at 2048 frames a buffer is 43 buffers, whatever the device's rate.
    EXPECT_GE(played, 36);
    EXPECT_LE(played, 50);

    std::lock_guard lock(recorder.Mutex);
    const std::vector<int16_t>& rec = recorder.Left;
    // The cord came up at some point in the first second: the last half second is the tone's.
    ASSERT_GE(rec.size(), 44100u);
    const size_t from = rec.size() - 22050, to = rec.size();
    EXPECT_NEAR(Frequency(rec, from, to, 44100.0), 440.0, 0.2);
    int16_t peak = 0;
    for (size_t b = from; b + 256 <= to; b += 256) {
        int16_t blockPeak = 0;
        for (size_t i = b; i < b + 256; ++i)
            blockPeak = std::max<int16_t>(blockPeak, static_cast<int16_t>(std::abs(rec[i])));
        // Every block holds more than two cycles: a gap would leave one without its peak.
        EXPECT_GT(blockPeak, 15500) << "block at " << b;
        peak = std::max(peak, blockPeak);
    }
    EXPECT_LE(peak, 16700);
}

// The server goes away while the stream plays (a user stops it, PipeWire restarts): the stream reports
// its device failed, naming it, and Stop returns at once, although PortAudio's own stop would wait
// ten minutes for the server and then end the process; a new start fails at once, saying that only a
// restart of the studio reaches the device again (PortAudio cannot be started afresh while the lost
// session stays, and terminating that session would end the process); and the process ends cleanly. A PortAudio session that lost its server stays to the end of its process, so this
// runs in a process of its own.
TEST_F(WaveOutStreamJack, AServerThatGoesAwayWhilePlayingIsReportedStopReturnsAndTheProcessEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [this] {
        const auto require = [](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "not so: %s\n", what);
                std::_Exit(1);
            }
        };
        using Clock = std::chrono::steady_clock;
        out->SetDevice(device);
        out->SetBuffers(4, 8192);
        SineFill sine;
        out->OnFillBuffer = [&](void* s, int16_t* b, int f) { sine(s, b, f); };
        StartAnswered(*out);
        std::this_thread::sleep_for(300ms);
        require(sine.Calls.load() > 4, "it played before");
        server.Stop();
        const auto stoppedAt = Clock::now();
        require(WaitUntil([&] { return out->Failure() == wrDeviceGone; }, 3s), "the failure is reported");
        require(Clock::now() - stoppedAt < 1500ms, "within a moment");
        const std::string name = out->DeviceNames[static_cast<size_t>(device)];
        require(out->FailureText() == "The sound device \"" + name +
                                          "\" stopped working. Audio output has been stopped. The studio must be "
                                          "restarted to reach it again.",
                "the text names the device and says that only a restart reaches it again");
        const auto stopAt = Clock::now();
        require(FinishesWithin([&] { out->Stop(); }, 5s), "Stop returns");
        require(Clock::now() - stopAt < 500ms, "Stop returns at once");
        require(!out->Running(), "stopped");
        const auto startAt = Clock::now();
        std::string said;
        try {
            out->Start();
        } catch (const EWaveOutError& e) {
            said = e.what();
        }
        require(!said.empty() && !out->Running(), "a new start fails");
        require(said == "The sound device \"" + name + "\" stopped working. The studio must be restarted to reach it again.",
                "and says so, naming the device");
        require(out->RefusalText(device) == said, "as the settings do");
        require(Clock::now() - startAt < 500ms, "at once");
        out.reset();
        sys.reset();
        std::exit(0);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

// The server stands still without ending (stopped, suspended, hung) while both directions run on it:
// the output is reported failed after its silence limit, a second, and the input, asked at once, with
// it; nothing waits for the server: Stop returns at once, and a new start, while the server still
// stands, fails at once and says why. Once the server goes on, the streams given up leave no port
// behind, and a new start plays on out_0 and out_1 again, not on out_2 and out_3.
TEST_F(WaveOutStreamJack, AServerThatStandsStillIsReportedWaitedForByNothingAndItsPortsGoWhenItGoesOn)
{
    using Clock = std::chrono::steady_clock;
    SineFill sine;
    QJWaveInStream in(sys.get());
    BothWays(*out, device, sine, in);
    ASSERT_FALSE(HasFatalFailure());
    StartAnswered(*out);
    StartAnswered(in);
    std::this_thread::sleep_for(300ms);
    const std::string name = out->DeviceNames[static_cast<size_t>(device)];

    server.Pause();
    const auto stoppedAt = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return out->Failure() != wrOK; }, 5s));
    const auto noticed = Clock::now() - stoppedAt;
    EXPECT_EQ(out->Failure(), wrDeviceFailed) << "a server that stands still may go on: not gone";
    EXPECT_GE(noticed, 900ms);
    EXPECT_LT(noticed, 2500ms);
    EXPECT_TRUE(in.DevicesSayStopped()) << "the input on the same server is asked, and knows";
    EXPECT_EQ(in.Failure(), wrDeviceFailed);
    auto at = Clock::now();
    ASSERT_TRUE(FinishesWithin([&] { out->Stop(); }, 5s));
    ASSERT_TRUE(FinishesWithin([&] { in.Stop(); }, 5s));
    EXPECT_LT(Clock::now() - at, 300ms);
    at = Clock::now();
    std::string said;
    try {
        out->Start();
    } catch (const EWaveOutError& e) {
        said = e.what();
    }
    EXPECT_LT(Clock::now() - at, 500ms);
    EXPECT_EQ(said, "The sound device \"" + name + "\" does not respond.");
    EXPECT_FALSE(out->Running());

    server.Continue();
    // Settle gives up at once on closes of devices judged dead: asked until they are done.
    ASSERT_TRUE(WaitUntil([&] { return sys->Settle(0ms); }, 5s)) << "the closes given up on end once the server answers";
    ExpectANewStartPlaysOnTheFirstPorts(*out, sine);
}

// The server stands still while the studio is idle (nothing opened since the list was taken): a start
// waits for it no longer than a quarter of a second, goes on in the background, and fails within the
// limit for a dead device, saying that the device does not respond; a new start then fails at once.
// Once the server goes on, the open given up on leaves no port behind, and a start plays on out_0 and
// out_1.
TEST_F(WaveOutStreamJack, AStartWhileTheServerStandsStillFailsWithinTheLimitAndOneAfterItGoesOnPlays)
{
    using Clock = std::chrono::steady_clock;
    SineFill sine;
    out->SetDevice(device);
    out->SetBuffers(4, 8192);
    out->OnFillBuffer = [&](void* s, int16_t* b, int f) { sine(s, b, f); };
    const std::string name = out->DeviceNames[static_cast<size_t>(device)];
    ASSERT_TRUE(WaitUntil([&] { return sys->Settle(0ms); }, 5s)) << "the list's session has ended";

    server.Pause();
    const auto at = Clock::now();
    std::string said;
    auto longest = Clock::duration::zero();
    while (said.empty() && Clock::now() - at < 5s) {
        const auto call = Clock::now();
        try {
            out->Start();
        } catch (const EWaveOutError& e) {
            said = e.what();
        }
        longest = std::max(longest, Clock::now() - call);
        EXPECT_FALSE(out->Running());
        if (said.empty()) {
            EXPECT_TRUE(out->StartPending());
            std::this_thread::sleep_for(50ms);
        }
    }
    const auto failedAfter = Clock::now() - at;
    EXPECT_EQ(said, "The sound device \"" + name + "\" does not respond.");
    EXPECT_GE(failedAfter, 900ms);
    EXPECT_LT(failedAfter, 2500ms);
    EXPECT_LT(longest, 400ms) << "no call waits for the server";
    EXPECT_FALSE(out->StartPending());
    const auto again = Clock::now();
    said.clear();
    try {
        out->Start();
    } catch (const EWaveOutError& e) {
        said = e.what();
    }
    EXPECT_LT(Clock::now() - again, 100ms) << "while the server keeps the open waiting, a new one fails at once";
    EXPECT_EQ(said, "The sound device \"" + name + "\" does not respond.");

    server.Continue();
    ASSERT_TRUE(WaitUntil([&] { return sys->Settle(0ms); }, 10s)) << "the open given up on ends once the server answers";
    ExpectANewStartPlaysOnTheFirstPorts(*out, sine);
}

// The list taken while the server stands still: Devices waits a second at most and gives no device of
// it; the list comes once the server goes on, and is taken only when asked for, with its devices.
TEST_F(WaveOutStreamJack, AListTakenWhileTheServerStandsStillComesWhenItGoesOn)
{
    using Clock = std::chrono::steady_clock;
    out.reset();
    ASSERT_TRUE(WaitUntil([&] { return sys->Settle(0ms); }, 5s));
    server.Pause();
    TPortAudioWaveSystem late;
    const auto at = Clock::now();
    const std::vector<TWaveDeviceInfo> first = late.Devices(TWaveDirection::Output);
    EXPECT_LT(Clock::now() - at, 1300ms);
    const auto jack = [](const std::vector<TWaveDeviceInfo>& list) {
        return std::any_of(list.begin(), list.end(), [](const TWaveDeviceInfo& d) { return d.Name.find("JACK") != std::string::npos; });
    };
    EXPECT_FALSE(jack(first));
    EXPECT_TRUE(late.ListPending());
    const auto asked = Clock::now();
    late.Devices(TWaveDirection::Input);
    EXPECT_LT(Clock::now() - asked, 50ms) << "a later ask waits no more";
    server.Continue();
    ASSERT_TRUE(WaitUntil([&] { return late.Settle(0ms); }, 10s)) << "the list has come";
    EXPECT_EQ(late.Devices(TWaveDirection::Output).size(), first.size()) << "not taken until asked for";
    EXPECT_TRUE(late.TakeNewList());
    EXPECT_FALSE(late.ListPending());
    EXPECT_TRUE(jack(late.Devices(TWaveDirection::Output)));
    EXPECT_TRUE(jack(late.Devices(TWaveDirection::Input)));
}
