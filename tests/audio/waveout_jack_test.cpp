// The PortAudio back end on a real sound server: a JACK server with its dummy driver, started here.
#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "platform/wave/portaudiowave.h"
#include "wavestream_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

extern char** environ;

namespace {

class JackServer
{
public:
    bool Start()
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A server of its own name, which this process then talks to: tests running side by side, and
        // a server the user runs, each keep theirs.
        const std::string name = "sktest-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        const char* argv[] = {"jackd", "--no-realtime", "-n", name.c_str(), "-d", "dummy",
                              "-r", "44100", "-p", "512", nullptr};
        const int r = posix_spawnp(&Pid, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0)
            Pid = -1;
        return Pid > 0;
    }
    bool Alive() { return Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0; }
    ~JackServer()
    {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            for (int i = 0; i < 300 && waitpid(Pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(10ms);
            if (waitpid(Pid, nullptr, WNOHANG) == 0) {
                kill(Pid, SIGKILL);
                waitpid(Pid, nullptr, 0);
            }
        }
    }

private:
    pid_t Pid = -1;
};

int JackDevice(QJWaveOutStream& out)
{
    for (int i = 0; i < out.DeviceCount(); ++i)
        if (out.DeviceNames[static_cast<size_t>(i)].find("JACK") != std::string::npos)
            return i;
    return -1;
}

// Starts the server and waits until a stream lists its device; false when either fails. The server
// takes a moment, and every new system object lists the devices afresh.
bool ComeUp(JackServer& server, std::unique_ptr<TPortAudioWaveSystem>& sys, std::unique_ptr<QJWaveOutStream>& out,
            int& device)
{
    device = -1;
    if (!server.Start())
        return false;
    for (int attempt = 0; attempt < 50 && device < 0 && server.Alive(); ++attempt) {
        std::this_thread::sleep_for(100ms);
        out.reset();
        sys = std::make_unique<TPortAudioWaveSystem>();
        out = std::make_unique<QJWaveOutStream>(sys.get());
        device = JackDevice(*out);
    }
    return device >= 0;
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
    void SetUp() override
    {
        if (!ComeUp(server, sys, out, device))
            GTEST_SKIP() << "no JACK server here";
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
    ASSERT_EQ(sys->Open(TWaveDirection::Output, out->DeviceIds[static_cast<size_t>(device)], &NoteHandBack, &seen, d),
              wrOK);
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
    out->Start();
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
    in.Start();
    std::this_thread::sleep_for(1s);
    const int captured = captures.load();
    ASSERT_TRUE(FinishesWithin([&] { in.Stop(); }, 5s));
    EXPECT_GE(captured, 7); // 10.77 a second
    EXPECT_LE(captured, 14);
    EXPECT_EQ(loud.load(), 0);
}
