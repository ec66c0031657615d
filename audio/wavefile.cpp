#include "audio/wavefile.h"

#include "audio/riffreader.h"
#include "patch/functiontable.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// Samples go to and from the file as they lie in memory.
static_assert(std::endian::native == std::endian::little, "wave samples are stored little-endian");

namespace {

constexpr int64_t HeaderBytes = 44;
constexpr uint64_t MaxRiffSize = 0xFFFFFFFFu; // both size fields are 32-bit

void PutLE16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool WriteLE32At(std::FILE* f, int64_t pos, uint32_t v)
{
    unsigned char b[4];
    PutLE32(b, v);
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

// The stream writes straight to the file: a write that fails (a full disk) fails in the call that
// made it, not later in a flush that nobody checks.
std::FILE* OpenUnbuffered(const char* name, const char* mode)
{
    std::FILE* f = std::fopen(name, mode);
    if (f != nullptr)
        std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// The sub-format of a WAVE_FORMAT_EXTENSIBLE header is a GUID whose first two bytes are the plain
// format tag and whose other fourteen are these.
constexpr unsigned char SubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatExtensible = 0xFFFE;

// What a fmt chunk with the extensible tag holds: 16-bit PCM behind the extended header, other
// samples, or an extension too short to say (a damaged header).
TWaveRefusal ExtensibleSamples(SKRiffReader& reader, const SKRiffChunk& fmt, uint16_t bits)
{
    unsigned char x[24]; // extension size, valid bits, channel mask, sub-format
    if (fmt.Size < 16 + sizeof x || !reader.ReadAt(fmt.DataOffset + 16, x, sizeof x) || SKReadLE16(x) < 22)
        return TWaveRefusal::NotWave;
    const bool pcm = SKReadLE16(x + 8) == FormatPcm && std::memcmp(x + 10, SubFormatTail, sizeof SubFormatTail) == 0;
    return pcm && bits == 16 ? TWaveRefusal::Extensible : TWaveRefusal::NotPcm16;
}

} // namespace

bool ReadWaveFileInfo(const char* fileName, WaveFileInfo& info, WaveFileRefusal* refusal)
{
    WaveFileRefusal own;
    WaveFileRefusal& why = refusal != nullptr ? *refusal : own;
    why = WaveFileRefusal{TWaveRefusal::NotWave, 0};
    info.Valid = false;
    SKRiffReader reader(fileName);
    if (!reader.IsOpen()) {
        if (!reader.NotAFile())
            why.Why = TWaveRefusal::NotOpened;
        return false;
    }
    SKRiffChunk form, fmt, data;
    if (!reader.FindForm(SKFourCC("WAVE"), form))
        return false;
    if (!reader.FindChunk(form, form.DataOffset, SKFourCC("fmt "), fmt) || fmt.Size < 16)
        return false;
    unsigned char f[16];
    if (!reader.ReadAt(fmt.DataOffset, f, sizeof f))
        return false;
    const uint16_t format = SKReadLE16(f);
    const uint16_t channels = SKReadLE16(f + 2);
    const uint32_t rate = SKReadLE32(f + 4);
    const uint16_t bits = SKReadLE16(f + 14);
    why.Channels = channels;
    if (format == FormatExtensible) {
        why.Why = ExtensibleSamples(reader, fmt, bits);
        if (why.Why == TWaveRefusal::Extensible && (channels == 0 || rate == 0))
            why.Why = TWaveRefusal::NotWave;
        return false;
    }
    if (format != FormatPcm || bits != 16) {
        why.Why = TWaveRefusal::NotPcm16;
        return false;
    }
    // Without channels or a rate there are no frames to count and no time to play them in.
    if (channels == 0 || rate == 0)
        return false;
    // The offset is a 32-bit field of the record: a form that starts beyond 4 GiB cannot be named.
    if (!reader.FindChunk(form, fmt.End, SKFourCC("data"), data) || data.DataOffset > 0xFFFFFFFFu)
        return false;
    info.SampleRate = static_cast<double>(rate);
    info.Channels = channels;
    const uint64_t present = std::min<uint64_t>(data.DeclaredSize, data.Size);
    info.FrameCount = static_cast<uint32_t>(present / (static_cast<uint64_t>(channels) * 2));
    info.DataOffset = static_cast<uint32_t>(data.DataOffset);
    info.Valid = true;
    why.Why = TWaveRefusal::None;
    return true;
}

SKWaveFrameReader::SKWaveFrameReader(const char* fileName, const WaveFileInfo& info)
{
    if (fileName == nullptr || !info.Valid || info.Channels <= 0)
        return;
    Fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Channels = static_cast<uint32_t>(info.Channels);
    FrameCount = info.FrameCount;
    DataOffset = info.DataOffset;
}

SKWaveFrameReader::~SKWaveFrameReader()
{
    if (Fd >= 0)
        ::close(Fd);
}

uint32_t SKWaveFrameReader::Read(uint32_t first, uint32_t count, int16_t* samples)
{
    const size_t frameBytes = static_cast<size_t>(Channels) * sizeof(int16_t);
    const uint32_t available = first < FrameCount ? std::min(count, FrameCount - first) : 0;
    const size_t wanted = static_cast<size_t>(available) * frameBytes;
    auto* bytes = reinterpret_cast<unsigned char*>(samples);
    size_t got = 0;
    while (Fd >= 0 && got < wanted) {
        const off_t at = static_cast<off_t>(DataOffset + static_cast<uint64_t>(first) * frameBytes + got);
        const ssize_t n = ::pread(Fd, bytes + got, wanted - got, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    const uint32_t whole = static_cast<uint32_t>(got / frameBytes);
    // Only whole frames count; a part of one read before the file ended is silence as well.
    std::fill(samples + static_cast<size_t>(whole) * Channels, samples + static_cast<size_t>(count) * Channels,
              int16_t(0));
    return whole;
}

void FillTableFromWaveFile(KVFunctionTable& table, const char* fileName, const WaveFileInfo& info)
{
    const uint32_t n = std::min(info.FrameCount, table.Count);
    if (n > 0 && (info.Channels == 1 || info.Channels == 2)) {
        // Read in pieces through a buffer on the stack: a file that cannot be opened, or is cut under
        // us, gives zeros for the samples it did not deliver.
        constexpr uint32_t PieceFrames = 2048;
        int16_t piece[PieceFrames * 2];
        SKWaveFrameReader reader(fileName, info);
        constexpr float scale = 1.0f / 32768.0f;
        for (uint32_t first = 0; first < n; first += PieceFrames) {
            const uint32_t count = std::min(PieceFrames, n - first);
            reader.Read(first, count, piece);
            if (info.Channels == 1) {
                for (uint32_t i = 0; i < count; ++i)
                    table[first + i] = static_cast<float>(piece[i]) * scale;
            } else {
                for (uint32_t i = 0; i < count; ++i)
                    table[first + i] = (static_cast<float>(piece[2 * i]) * scale +
                                        static_cast<float>(piece[2 * i + 1]) * scale) * 0.76f;
            }
        }
    }
    if (n < table.Count)
        for (uint32_t i = n; i <= table.Count; ++i)
            table[i] = 0.0f;
}

bool LoadFromWaveFile(KVFunctionTable& table, const char* fileName, WaveFileInfo* info)
{
    WaveFileInfo own;
    WaveFileInfo& probe = info != nullptr ? *info : own;
    if (!ReadWaveFileInfo(fileName, probe))
        return false;
    FillTableFromWaveFile(table, fileName, probe);
    return true;
}

SKWaveOutFile::SKWaveOutFile(const char* fileName, int sampleRate, uint16_t channels, bool create)
    : FileName(fileName != nullptr ? fileName : ""), SampleRate(sampleRate), Channels(channels)
{
    if (FileName.empty() || channels == 0 || sampleRate <= 0)
        return;
    File = OpenUnbuffered(FileName.c_str(), "r+b");
    if (File == nullptr && !create && errno != ENOENT)
        return; // it exists but cannot be opened for update: never replace it
    if (File == nullptr || create) {
        if (File != nullptr)
            std::fclose(File);
        File = OpenUnbuffered(FileName.c_str(), "w+b");
        if (File != nullptr && !WriteFreshHeader()) {
            std::fclose(File);
            File = nullptr;
        }
        return;
    }
    if (!Validate()) {
        std::fclose(File);
        File = nullptr;
    }
}

SKWaveOutFile::~SKWaveOutFile()
{
    if (File == nullptr)
        return;
    UpdateHeader();
    std::fclose(File);
}

bool SKWaveOutFile::WriteFreshHeader()
{
    unsigned char h[HeaderBytes];
    std::memcpy(h, "RIFF", 4);
    PutLE32(h + 4, static_cast<uint32_t>(HeaderBytes - 8)); // an empty file is whole from the start
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1);
    PutLE16(h + 22, static_cast<uint16_t>(Channels));
    PutLE32(h + 24, static_cast<uint32_t>(SampleRate));
    PutLE32(h + 28, static_cast<uint32_t>(SampleRate) * static_cast<uint32_t>(Channels) * 2u);
    PutLE16(h + 32, static_cast<uint16_t>(Channels * 2));
    PutLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, 0);
    if (fseeko(File, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, File) != sizeof h)
        return false;
    RiffSizePos = 4;
    DataSizePos = 40;
    DataStartPos = HeaderBytes;
    Position = 0;
    FrameCount = 0;
    Trailer.clear();
    Grown = false;
    HeaderStale = false;
    Last = LastAccess::Write;
    return true;
}

bool SKWaveOutFile::Validate()
{
    SKRiffReader reader(File);
    if (!reader.IsOpen())
        return false;
    unsigned char head[12];
    if (!reader.ReadAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    SKRiffChunk form;
    if (!reader.FindForm(SKFourCC("WAVE"), form) || form.DataOffset != 12)
        return false;
    SKRiffChunk fmt, data;
    if (!reader.FindChunk(form, form.DataOffset, SKFourCC("fmt "), fmt) || fmt.DeclaredSize != 16)
        return false;
    unsigned char f[16];
    if (!reader.ReadAt(fmt.DataOffset, f, sizeof f))
        return false;
    const uint32_t rate = static_cast<uint32_t>(SampleRate);
    const uint32_t channels = static_cast<uint32_t>(Channels);
    if (SKReadLE16(f) != 1 || SKReadLE16(f + 2) != channels || SKReadLE32(f + 4) != rate ||
        SKReadLE32(f + 8) != rate * channels * 2 || SKReadLE16(f + 12) != channels * 2 || SKReadLE16(f + 14) != 16)
        return false;
    if (!reader.FindChunk(form, fmt.End, SKFourCC("data"), data))
        return false;

    // Only the frames the file really holds count; a size field that claims more is corrected at
    // the next patch. A RIFF size that stops short of the data (a header patched halfway, or another
    // program's) does not hide the frames the file holds behind it: appending would write over them.
    uint64_t present = std::min<uint64_t>(data.DeclaredSize, data.Size);
    if (data.DeclaredSize > data.Size)
        present = std::min<uint64_t>(data.DeclaredSize, reader.FileSize() - data.DataOffset);
    const uint64_t frames = present / static_cast<uint64_t>(FrameBytes());
    // Whole chunks after the data (tags, cue lists) are kept and moved behind the frames when a
    // recording appends; anything that does not parse as a chunk is not carried along.
    // The region is read in one go and parsed in memory: this runs under the engine lock, and a
    // long run of empty chunks (a zero-filled tail) must not cost a read per eight bytes.
    constexpr uint64_t MaxTrailer = 1u << 20;
    const uint64_t tailRoom = form.End - data.End;
    Trailer.resize(static_cast<size_t>(std::min<uint64_t>(tailRoom, MaxTrailer + 8)));
    if (!Trailer.empty() && !reader.ReadAt(data.End, Trailer.data(), Trailer.size()))
        return false;
    uint64_t kept = 0;
    while (kept + 8 <= tailRoom) {
        const uint64_t size = SKReadLE32(Trailer.data() + kept + 4);
        const uint64_t next = kept + 8 + size + (size & 1u);
        if (next > tailRoom)
            break;
        if (next > MaxTrailer)
            return false; // too much to carry along on the audio thread: refused, left as it is
        kept = next;
    }
    Trailer.resize(static_cast<size_t>(kept));
    Trailer.shrink_to_fit();

    RiffSizePos = 4;
    DataSizePos = static_cast<int64_t>(data.DataOffset) - 4;
    DataStartPos = static_cast<int64_t>(data.DataOffset);
    FrameCount = static_cast<uint32_t>(std::min<uint64_t>(frames, MaxFrames()));
    Position = 0;
    // A header that claims more than the file holds stays as it is until something is written.
    HeaderStale = false;
    return SeekToFrame(0);
}

uint32_t SKWaveOutFile::MaxFrames() const
{
    // The RIFF size (file length - 8) must fit in 32 bits, trailer included.
    const uint64_t fixed = static_cast<uint64_t>(DataStartPos) - 8 + Trailer.size();
    if (fixed >= MaxRiffSize)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>((MaxRiffSize - fixed) / static_cast<uint64_t>(FrameBytes()),
                                                    0xFFFFFFFFu));
}

bool SKWaveOutFile::SeekToFrame(uint32_t frame)
{
    const int64_t pos = DataStartPos + static_cast<int64_t>(frame) * FrameBytes();
    Last = LastAccess::Position;
    return fseeko(File, static_cast<off_t>(pos), SEEK_SET) == 0;
}

void SKWaveOutFile::SwitchTo(LastAccess access)
{
    if (Last != LastAccess::Position && Last != access)
        fseeko(File, 0, SEEK_CUR);
    Last = access;
}

void SKWaveOutFile::Seek(uint32_t frame)
{
    if (File == nullptr)
        return;
    frame = std::min(frame, FrameCount);
    SeekToFrame(frame);
    Position = frame;
}

bool SKWaveOutFile::Truncate()
{
    if (File == nullptr)
        return false;
    if (FrameCount == 0 && Trailer.empty())
        return true;
    // Emptied in place through the stream already open for writing, so a file that has become
    // read-only since it was opened still empties, and the stream never goes away unseen.
    if (ftruncate(fileno(File), 0) != 0)
        return false; // nothing changed
    if (!WriteFreshHeader()) {
        // Emptied but without a header: no longer a file to write frames into.
        std::fclose(File);
        File = nullptr;
        Position = 0;
        FrameCount = 0;
        return false;
    }
    return true;
}

uint32_t SKWaveOutFile::Read(int16_t* buffer, uint32_t frames)
{
    const size_t channels = static_cast<size_t>(Channels);
    uint32_t n = 0;
    if (File != nullptr && Position < FrameCount)
        n = std::min(FrameCount - Position, frames);
    size_t got = 0;
    if (n > 0) {
        SwitchTo(LastAccess::Read);
        got = std::fread(buffer, sizeof(int16_t), static_cast<size_t>(n) * channels, File);
    }
    const uint32_t whole = channels > 0 ? static_cast<uint32_t>(got / channels) : 0;
    // A file cut short under us reads as silence to the end of its data, never as stale samples.
    std::fill(buffer + static_cast<size_t>(whole) * channels, buffer + static_cast<size_t>(frames) * channels,
              int16_t(0));
    Position += n;
    if (whole < n) {
        std::clearerr(File);
        SeekToFrame(Position);
    }
    return whole;
}

uint32_t SKWaveOutFile::Write(const int16_t* buffer, uint32_t frames)
{
    if (File == nullptr || frames == 0)
        return 0;
    const uint32_t room = MaxFrames() > Position ? MaxFrames() - Position : 0;
    const uint32_t asked = std::min(frames, room);
    const size_t channels = static_cast<size_t>(Channels);
    SwitchTo(LastAccess::Write);
    const size_t put = asked > 0 ? std::fwrite(buffer, sizeof(int16_t), static_cast<size_t>(asked) * channels, File) : 0;
    const uint32_t whole = static_cast<uint32_t>(put / channels);
    Position += whole;
    if (Position > FrameCount) {
        FrameCount = Position;
        Grown = true;
    }
    if (whole > 0)
        HeaderStale = true;
    if (whole < frames) {
        std::clearerr(File);
        // A failed write at the end may have left part of a frame behind the last whole one: the
        // next patch cuts the file back to the frames counted.
        if (Position == FrameCount)
            Grown = true;
        SeekToFrame(Position);
    }
    return whole;
}

bool SKWaveOutFile::UpdateHeader()
{
    if (File == nullptr)
        return false;
    if (!HeaderStale && !Grown)
        return true;
    const off_t here = ftello(File);
    bool ok = true;
    const int64_t dataEnd = DataStartPos + static_cast<int64_t>(FrameCount) * FrameBytes();
    if (Grown) {
        // The frames ran over whatever followed the data: put the kept chunks back behind them and
        // cut off anything older beyond, so no remnant of earlier contents is counted in the form.
        // Should the chunks not fit back (a full disk), the frames and their sizes still come first.
        const bool trailerKept =
            !Trailer.empty() && fseeko(File, static_cast<off_t>(dataEnd), SEEK_SET) == 0 &&
            std::fwrite(Trailer.data(), 1, Trailer.size(), File) == Trailer.size();
        if (!trailerKept)
            Trailer.clear();
        std::clearerr(File);
        if (ftruncate(fileno(File), static_cast<off_t>(dataEnd + static_cast<int64_t>(Trailer.size()))) != 0)
            ok = false;
    }
    off_t length = -1;
    if (fseeko(File, 0, SEEK_END) == 0)
        length = ftello(File);
    if (length >= 8) {
        const uint64_t riff = std::min<uint64_t>(static_cast<uint64_t>(length) - 8, MaxRiffSize);
        ok = WriteLE32At(File, RiffSizePos, static_cast<uint32_t>(riff)) &&
             WriteLE32At(File, DataSizePos, static_cast<uint32_t>(static_cast<uint64_t>(FrameCount) * FrameBytes())) &&
             ok;
    } else {
        ok = false;
    }
    if (here >= 0)
        fseeko(File, here, SEEK_SET);
    else
        SeekToFrame(Position);
    Last = LastAccess::Position;
    if (ok) {
        Grown = false;
        HeaderStale = false;
    }
    std::clearerr(File);
    return ok;
}
