#include "audio/soundin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr float SampleScale = 1.0f / 32768.0f; // 2^-15
constexpr float PeakDecay = 1.68f;
constexpr float PeakFullScale = 32766.0f;
} // namespace

SKSoundIn::SKSoundIn(KVDynSigContext* context, SKInputMeters* meters)
    : KVSignalProcessor(context, 0, 2), Meters(meters != nullptr ? meters : &OwnMeters)
{
    SetOutletSignal(0, &OutL);
    SetOutletSignal(1, &OutR);
}

SKSoundIn::~SKSoundIn()
{
    std::lock_guard<std::mutex> hold(Lock);
    if (FileHandle >= 0)
        ::close(FileHandle);
    FileHandle = -1;
}

KVPropertyTable* SKSoundIn::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"UseADC", UseADC},
                                     {"InputFile", InputFile},
                                     {"FileIsGood", FileIsGood},
                                     {"Active", Active},
                                     {"Loop", Loop},
                                     {"LoopDelay", LoopDelay},
                                     {"AutoRewind", AutoRewind},
                                     {"Location", Location},
                                     {"Duration", Duration}});
}

void SKSoundIn::Reset()
{
    OpenInputFile();
    InputFile.TestAndClearChanged();
}

void SKSoundIn::OpenInputFile()
{
    std::lock_guard<std::mutex> hold(Lock);
    if (FileHandle >= 0)
        ::close(FileHandle);
    FileHandle = -1;
    Info = WaveFileInfo{};
    EndHalf = -1;
    Refused = TInputRefusal::None;
    const char* name = InputFile.Get();
    if (name == nullptr || *name == '\0') {
        Active.Set(false);
        FileIsGood.Set(false);
        return;
    }
    const auto refuse = [this](TInputRefusal why, int channels = 0) {
        Refused = why;
        RefusedChannelCount = channels;
        Active.Set(false);
        FileIsGood.Set(false);
        Duration.Set(0.0);
        Location.Set(0.0);
    };
    WaveFileInfo info;
    WaveFileRefusal probed;
    if (!ReadWaveFileInfo(name, info, &probed)) {
        switch (probed.Why) {
        case TWaveRefusal::NotOpened: refuse(TInputRefusal::Unreadable); break;
        case TWaveRefusal::NotPcm16: refuse(TInputRefusal::NotPcm16); break;
        // Of a 16-bit PCM file with more channels than two, the header is not what stands in the way.
        case TWaveRefusal::Extensible:
            if (probed.Channels > 2)
                refuse(TInputRefusal::Channels, probed.Channels);
            else
                refuse(TInputRefusal::Extensible);
            break;
        case TWaveRefusal::None:
        case TWaveRefusal::NotWave: refuse(TInputRefusal::NotWave); break;
        }
        return;
    }
    // Mono or stereo: interleaved data of more channels cannot be played as either (read as pairs, it
    // would play slower with its channels mixed), so it is refused, as the loop player refuses it.
    if (info.Channels != 1 && info.Channels != 2) {
        refuse(TInputRefusal::Channels, info.Channels);
        return;
    }
    Duration.Set(static_cast<double>(info.FrameCount) / info.SampleRate * 1000.0);
    Location.Set(0.0);
    // Non-blocking, so a name that became a named pipe since the probe never holds the lock waiting.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        refuse(TInputRefusal::Unreadable);
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    FileHandle = fd;
    Info = info;
    FramePosition = 0;
    PendingSilence = 0;
    Active.Set(false);
    FileIsGood.Set(true);
}

void SKSoundIn::ReadFrames(int16_t* dst, uint32_t frames)
{
    const size_t want = static_cast<size_t>(frames) * static_cast<size_t>(Info.Channels) * sizeof(int16_t);
    size_t got = 0;
    if (FileHandle >= 0) {
        const uint64_t at = Info.DataOffset + uint64_t(FramePosition) * uint64_t(Info.Channels) * sizeof(int16_t);
        auto* bytes = reinterpret_cast<unsigned char*>(dst);
        while (got < want) {
            const ssize_t n = ::pread(FileHandle, bytes + got, want - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
    }
    // A file cut short under us plays silence where its samples are missing, never old ones.
    std::fill(reinterpret_cast<unsigned char*>(dst) + got, reinterpret_cast<unsigned char*>(dst) + want,
              static_cast<unsigned char>(0));
}

void SKSoundIn::FillBuffer(int half)
{
    int16_t* dst = Buffer.data() + half * HalfSamples;
    const uint32_t channels = static_cast<uint32_t>(Info.Channels);
    // Only whole frames go into a half; with a channel count that does not divide 44100 the samples
    // after the last whole frame are silence.
    const uint32_t capacity = (HalfSamples / channels) * channels;
    const double rate = Info.SampleRate;
    if (EndHalf == half)
        EndHalf = -1; // that half has been played; its contents are replaced now

    if (Location.TestAndClearChanged()) {
        const double frame = Location.Get() * 0.001 * rate;
        FramePosition = !(frame > 0.0) ? 0u
                        : frame >= static_cast<double>(Info.FrameCount) ? Info.FrameCount
                                                                        : static_cast<uint32_t>(frame);
        // A seek replaces whatever the old position had in store: its loop silence, its end.
        PendingSilence = 0;
        EndHalf = -1;
    }

    uint32_t pos = 0;
    if (PendingSilence > 0) {
        const uint32_t h = std::min(PendingSilence, capacity);
        std::fill(dst, dst + h, int16_t(0));
        pos = h;
        PendingSilence -= h;
        if (PendingSilence > 0) {
            std::fill(dst + pos, dst + HalfSamples, int16_t(0));
            return;
        }
    }

    bool ended = false;
    while (pos < capacity) {
        const uint32_t remaining = Info.FrameCount - FramePosition;
        const uint32_t room = (capacity - pos) / channels;
        if (remaining > room) {
            ReadFrames(dst + pos, room);
            FramePosition += room;
            pos = capacity;
            break;
        }
        // The file ends in this half.
        ReadFrames(dst + pos, remaining);
        FramePosition += remaining;
        pos += remaining * channels;
        if (!Loop.Get()) {
            if (EndHalf < 0) {
                EndHalf = half;
                EndIndex = static_cast<int>(pos);
            }
            Location.Store(AutoRewind.Get() ? 0.0 : Duration.Get());
            ended = true;
            break;
        }
        // Round the loop silence to whole frames, so the channels keep their places after it.
        FramePosition = 0;
        const double delayFrames = LoopDelay.Get() * 0.001 * rate;
        const double maxFrames = static_cast<double>(std::numeric_limits<uint32_t>::max() / channels);
        uint32_t silence = !(delayFrames > 0.0) ? 0u
                           : delayFrames >= maxFrames ? static_cast<uint32_t>(maxFrames) * channels
                                                      : static_cast<uint32_t>(delayFrames) * channels;
        const uint32_t h = std::min(capacity - pos, silence);
        std::fill(dst + pos, dst + pos + h, int16_t(0));
        pos += h;
        silence -= h;
        if (silence > 0) {
            PendingSilence = silence;
            break;
        }
        if (Info.FrameCount == 0 && h == 0)
            break; // an empty file loops as silence
        // A file shorter than what is left of the half loops again inside it.
    }
    std::fill(dst + pos, dst + HalfSamples, int16_t(0));
    if (!ended)
        Location.Store(PendingSilence > 0 ? Duration.Get() : static_cast<double>(FramePosition) / rate * 1000.0);
}

void SKSoundIn::Restart()
{
    // A loop silence left over from an earlier run is dropped; one that begins while the two halves
    // are filled here is kept, so the first pass is followed by the full loop delay like every other.
    EndHalf = -1;
    PendingSilence = 0;
    if (AutoRewind.Get()) {
        FramePosition = 0;
        Location.Set(0.0);
    }
    FillBuffer(0);
    FillBuffer(1);
    Half = 0;
    SampleIndex = 0;
}

void SKSoundIn::Silence()
{
    OutL.Fill(0.0f);
    OutR.Fill(0.0f);
    Meters->PeakL = 0.0f;
    Meters->PeakR = 0.0f;
    const int slot = Meters->HistoryIndex;
    if (slot >= 0 && slot < SKInputMeters::HistoryLength) {
        Meters->HistoryL[static_cast<size_t>(slot)] = 0.0f;
        Meters->HistoryR[static_cast<size_t>(slot)] = 0.0f;
    }
}

void SKSoundIn::UpdatePeaks(int peakL, int peakR)
{
    // Stored once each: the meter read-out may look at any moment.
    float l = Meters->PeakL.load(std::memory_order_relaxed) / PeakDecay;
    if (static_cast<float>(peakL) / PeakFullScale > l)
        l = static_cast<float>(peakL) / PeakFullScale;
    float r = Meters->PeakR.load(std::memory_order_relaxed) / PeakDecay;
    if (static_cast<float>(peakR) / PeakFullScale > r)
        r = static_cast<float>(peakR) / PeakFullScale;
    Meters->PeakL.store(l, std::memory_order_relaxed);
    Meters->PeakR.store(r, std::memory_order_relaxed);
}

void SKSoundIn::ReadLiveInput(const int16_t* buffer, int bufferSamples, int position)
{
    if (!UseADC.Get())
        return;
    if (buffer == nullptr) {
        OutL.Fill(0.0f);
        OutR.Fill(0.0f);
        return;
    }
    int peakL = 0, peakR = 0;
    int64_t j = position;
    for (uint32_t i = 0; i < KVBlockSize; ++i, j += 2) {
        const bool inside = j >= 0 && j + 1 < bufferSamples;
        const int l = inside ? buffer[j] : 0;
        const int r = inside ? buffer[j + 1] : 0;
        OutL[i] = static_cast<float>(l) * SampleScale;
        OutR[i] = static_cast<float>(r) * SampleScale;
        peakL = std::max(peakL, std::abs(l));
        peakR = std::max(peakR, std::abs(r));
    }
    UpdatePeaks(peakL, peakR);
}

void SKSoundIn::Process()
{
    if (UseADC.Get())
        return;
    std::unique_lock<std::mutex> hold(Lock, std::try_to_lock);
    if (!hold.owns_lock()) {
        Silence(); // the file is being replaced, which stops playback
        return;
    }
    // A start is a press of play (the changed bit) or Active turning on by any other way (a value
    // stored without the bit): either way playback begins from freshly filled halves.
    const bool pressed = Active.TestAndClearChanged();
    const bool active = Active.Get();
    if (active && (pressed || !WasActive) && Info.Valid)
        Restart();
    WasActive = active;
    if (!active || !Info.Valid) {
        Silence();
        return;
    }

    const bool mono = Info.Channels == 1;
    int peakL = 0, peakR = 0;
    bool ended = false;
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        const int16_t* half = Buffer.data() + Half * HalfSamples;
        int l, r;
        if (mono) {
            l = r = half[SampleIndex];
            SampleIndex += 1;
        } else {
            l = half[SampleIndex];
            r = half[SampleIndex + 1];
            SampleIndex += 2;
        }
        OutL[i] = static_cast<float>(l) * SampleScale;
        OutR[i] = static_cast<float>(r) * SampleScale;
        peakL = std::max(peakL, std::abs(l));
        peakR = std::max(peakR, std::abs(r));
        if (!ended && Half == EndHalf && SampleIndex >= EndIndex && !Loop.Get())
            ended = true; // the rest of the block plays the zeros after the data
        if (SampleIndex >= HalfSamples) {
            FillBuffer(Half);
            Half = 1 - Half;
            SampleIndex = 0;
        }
    }
    if (ended) {
        Active.Set(false);
        WasActive = false;
    }
    UpdatePeaks(peakL, peakR);
    const int slot = Meters->HistoryIndex;
    if (slot >= 0 && slot < SKInputMeters::HistoryLength) {
        Meters->HistoryL[static_cast<size_t>(slot)].store(Meters->PeakL.load(std::memory_order_relaxed),
                                                          std::memory_order_relaxed);
        Meters->HistoryR[static_cast<size_t>(slot)].store(Meters->PeakR.load(std::memory_order_relaxed),
                                                          std::memory_order_relaxed);
    }
}
