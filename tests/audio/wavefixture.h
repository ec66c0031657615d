// Small helpers for tests that need wave files: byte-exact headers built chunk by chunk, files in the
// test output folder, a named pipe that no test can hang on, and sealed in-memory files that refuse to
// grow or shrink (a full disk, a file that cannot be emptied) without touching the real file system.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavetest {

using Bytes = std::vector<unsigned char>;

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline uint32_t Get32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// One chunk: identifier, size (the payload's unless given), payload, pad byte after an odd payload.
inline Bytes Chunk(const char* id, const Bytes& payload, int64_t declaredSize = -1)
{
    Bytes b(id, id + 4);
    Put32(b, declaredSize < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(declaredSize));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1u)
        b.push_back(0);
    return b;
}

struct Fmt
{
    uint16_t Format = 1;
    uint16_t Channels = 2;
    uint32_t Rate = 44100;
    uint16_t Bits = 16;
    int Extra = 0; // bytes beyond the 16 of a plain PCM fmt chunk
};

inline Bytes FmtChunk(const Fmt& f)
{
    Bytes p;
    Put16(p, f.Format);
    Put16(p, f.Channels);
    Put32(p, f.Rate);
    Put32(p, f.Rate * f.Channels * (f.Bits / 8u));
    Put16(p, f.Channels * (f.Bits / 8u));
    Put16(p, f.Bits);
    for (int i = 0; i < f.Extra; ++i)
        p.push_back(0);
    return Chunk("fmt ", p);
}

// A WAVE_FORMAT_EXTENSIBLE fmt chunk as sound tools write it for more than two channels or more than
// 16 bits: the plain fields with tag 0xFFFE and f's channels, rate and bits, then the 22-byte extension
// (valid bits, channel mask, the sub-format GUID of format `subFormat`: 1 PCM, 3 float). `cut` drops
// that many bytes off its end.
inline Bytes ExtensibleFmtChunk(const Fmt& f, uint16_t subFormat = 1, size_t cut = 0)
{
    Fmt plain = f;
    plain.Format = 0xFFFE;
    Bytes p = FmtChunk(plain);
    p.erase(p.begin(), p.begin() + 8); // the chunk's own header
    Put16(p, 22);
    Put16(p, f.Bits);
    Put32(p, f.Channels >= 32 ? 0xFFFFFFFFu : (1u << f.Channels) - 1u);
    Put16(p, subFormat);
    static const unsigned char guidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    p.insert(p.end(), std::begin(guidTail), std::end(guidTail));
    p.resize(p.size() - cut);
    return Chunk("fmt ", p);
}

inline Bytes Samples(const std::vector<int16_t>& s)
{
    Bytes p;
    for (int16_t v : s)
        Put16(p, static_cast<uint16_t>(v));
    return p;
}

// A RIFF form of the given chunks; the RIFF size counts them unless given.
inline Bytes Riff(std::initializer_list<Bytes> chunks, const char* form = "WAVE", int64_t declaredSize = -1)
{
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body, declaredSize);
}

// The 44-byte header of a 16-bit stereo 44100 Hz file with both sizes as given.
inline Bytes StereoHeader(uint32_t riffSize, uint32_t dataSize)
{
    Bytes h{'R', 'I', 'F', 'F'};
    Put32(h, riffSize);
    for (char c : std::string("WAVEfmt "))
        h.push_back(static_cast<unsigned char>(c));
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, 2);
    Put32(h, 44100);
    Put32(h, 176400);
    Put16(h, 4);
    Put16(h, 16);
    for (char c : std::string("data"))
        h.push_back(static_cast<unsigned char>(c));
    Put32(h, dataSize);
    return h;
}

inline Bytes Wave(const Fmt& f, const std::vector<int16_t>& samples)
{
    return Riff({FmtChunk(f), Chunk("data", Samples(samples))});
}

// Frames count, interleaved channels: sample k of the whole file is (k * 7 + seed) folded into 16 bits.
inline std::vector<int16_t> Ramp(size_t samples, int seed = 0)
{
    std::vector<int16_t> s(samples);
    for (size_t k = 0; k < samples; ++k)
        s[k] = static_cast<int16_t>(static_cast<uint16_t>(k * 7 + static_cast<size_t>(seed)));
    return s;
}

// `count` bytes of no format at all, the same on every run.
inline Bytes Noise(size_t count, uint32_t seed = 12345)
{
    Bytes b(count);
    for (unsigned char& c : b) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<unsigned char>(seed >> 24);
    }
    return b;
}

// The first `keep` bytes of a 16-bit stereo header: a file cut short inside its header.
inline Bytes CutHeader(size_t keep)
{
    Bytes h = StereoHeader(36, 0);
    h.resize(keep);
    return h;
}

inline std::string OutputPath(const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(SK_TEST_OUTPUT_DIR) / "audio";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

inline void WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file path whose next name is fresh: removes what an earlier run left.
inline std::string FreshPath(const std::string& name)
{
    std::string p = OutputPath(name);
    std::filesystem::remove(p);
    return p;
}

// A named pipe that nobody writes to. Opened for reading the way a blocking open does it, it would hold
// its caller until a writer came; so, should a reader be waiting on it after `limit`, the pipe's
// watchdog becomes that writer and lets it go: the test then fails on Rescued() instead of hanging.
class UnwrittenPipe
{
public:
    explicit UnwrittenPipe(std::string path, std::chrono::milliseconds limit = std::chrono::seconds(2))
        : PathName(std::move(path))
    {
        std::filesystem::remove(PathName);
        Ok = ::mkfifo(PathName.c_str(), 0600) == 0;
        if (Ok)
            Watchdog = std::thread([this, limit] { Watch(limit); });
    }
    ~UnwrittenPipe()
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Stopping = true;
        }
        Wake.notify_all();
        if (Watchdog.joinable())
            Watchdog.join();
        std::filesystem::remove(PathName);
    }
    UnwrittenPipe(const UnwrittenPipe&) = delete;
    UnwrittenPipe& operator=(const UnwrittenPipe&) = delete;

    const std::string& Path() const { return PathName; }
    bool Rescued() const { return Opened.load(); }
    bool Ok = false;

private:
    void Watch(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> hold(Lock);
        if (Wake.wait_for(hold, limit, [this] { return Stopping; }))
            return;
        // A non-blocking open for writing succeeds only while a reader has the pipe open or waits on it.
        while (!Wake.wait_for(hold, std::chrono::milliseconds(10), [this] { return Stopping; })) {
            const int fd = ::open(PathName.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                Opened.store(true);
                ::close(fd);
            }
        }
    }

    std::string PathName;
    std::thread Watchdog;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    std::atomic<bool> Opened{false};
};

// An in-memory file reachable by name, with seals that make the kernel refuse to grow it (writes past
// its end fail, as on a full disk) or to shrink it (emptying fails).
class SealedFile
{
public:
    explicit SealedFile(const Bytes& contents)
    {
        Fd = memfd_create("skellidorn-test", MFD_ALLOW_SEALING);
        if (Fd >= 0 && !contents.empty())
            Ok = ::write(Fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
        else
            Ok = Fd >= 0;
    }
    ~SealedFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    bool Seal(int seals) { return fcntl(Fd, F_ADD_SEALS, seals) == 0; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(Fd); }
    Bytes Contents() const { return ReadFile(Path()); }
    bool Ok = false;
    int Fd = -1;
};

} // namespace wavetest
