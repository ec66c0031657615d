// The PortAudio back end on a real sound server: a JACK server with its dummy driver, started here.
#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "platform/wave/portaudiowave.h"
#include "wavestream_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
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
        const char* argv[] = {"jackd", "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "512", nullptr};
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

} // namespace

TEST(WaveOutStreamJack, PlaysTwoSecondsAtTheRealTimeRate)
{
    JackServer server;
    if (!server.Start())
        GTEST_SKIP() << "jackd cannot be started here";
    // The server takes a moment; every new system object lists the devices afresh.
    std::unique_ptr<TPortAudioWaveSystem> sys;
    std::unique_ptr<QJWaveOutStream> out;
    int device = -1;
    for (int attempt = 0; attempt < 50 && device < 0 && server.Alive(); ++attempt) {
        std::this_thread::sleep_for(100ms);
        out.reset();
        sys = std::make_unique<TPortAudioWaveSystem>();
        out = std::make_unique<QJWaveOutStream>(sys.get());
        device = JackDevice(*out);
    }
    if (device < 0)
        GTEST_SKIP() << "jackd did not come up";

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
