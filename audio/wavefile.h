// 16-bit PCM RIFF/WAVE files: a read-only header probe, and SKWaveOutFile, a file opened for writing
// and reading frames that the sound-out stage records into and plays back, and the export writes.
//
// Threads: neither has a lock. The sound-out stage opens and closes its SKWaveOutFile on the GUI thread
// under the engine lock and reads and writes it on the audio thread; the export uses one while audio is
// stopped. Nothing here allocates after construction; the probe, the frame reader and the table
// loader allocate nothing at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the probe learnt of a wave file's header; the other fields mean something only when Valid.
struct WaveFileInfo
{
    bool Valid = false;
    double SampleRate = 0.0;  // frames per second from the fmt chunk, never 0 when Valid
    int Channels = 0;         // from the fmt chunk, 1 .. 65535 when Valid
    uint32_t FrameCount = 0;  // whole frames the data chunk holds within the file
    uint32_t DataOffset = 0;  // file offset of the first sample
};

// Why the probe refused a file, so that its user can be told what to do about it.
enum class TWaveRefusal {
    None,       // taken: Valid
    NotOpened,  // there is no such file, or it cannot be opened for reading
    NotWave,    // not a regular file, or no whole RIFF/WAVE header: not a wave file, or a damaged one
    NotPcm16,   // its samples are not 16-bit PCM
    Extensible, // 16-bit PCM, but with a WAVE_FORMAT_EXTENSIBLE header: only the plain PCM one is taken
};

struct WaveFileRefusal
{
    TWaveRefusal Why = TWaveRefusal::None;
    int Channels = 0; // the fmt chunk's channel count, 0 when the probe found none
};

// Fills info from the file's first "WAVE" form: a "fmt " chunk of 16-bit PCM, then a "data" chunk.
// A data chunk that claims more than the file holds counts only the frames present. Returns Valid;
// refusal, when given, receives why it is not.
bool ReadWaveFileInfo(const char* fileName, WaveFileInfo& info, WaveFileRefusal* refusal = nullptr);

// Reads the frames of a probed file straight through its file descriptor, with neither a stream nor a
// heap buffer, so the audio thread may load the files its modules name.
class SKWaveFrameReader
{
public:
    // Opens the file read-only; info is the probe's result for it (Valid).
    SKWaveFrameReader(const char* fileName, const WaveFileInfo& info);
    ~SKWaveFrameReader();
    SKWaveFrameReader(const SKWaveFrameReader&) = delete;
    SKWaveFrameReader& operator=(const SKWaveFrameReader&) = delete;

    bool IsOpen() const { return Fd >= 0; }
    // Frames first .. first + count - 1 of the data, interleaved, into samples (count x Channels).
    // Samples the file does not hold (a data chunk cut short, a file that shrank, a failed read) are
    // 0. Returns the whole frames read from the file.
    uint32_t Read(uint32_t first, uint32_t count, int16_t* samples);

private:
    int Fd = -1;
    uint32_t Channels = 0;
    uint32_t FrameCount = 0;
    uint64_t DataOffset = 0;
};

class KVFunctionTable;

// Fills a table from a wave file: mono samples as they are, stereo mixed down as (left + right) x 0.76,
// both scaled by 2^-15. Entries the file does not reach, the guard included, become 0; with a file long
// enough for the whole table the guard keeps its value. Other channel counts leave the entries the file
// would reach as they were. Returns false, with the table unchanged, when the probe refuses the file;
// info, when given, receives the probe's result. Allocates nothing.
bool LoadFromWaveFile(KVFunctionTable& table, const char* fileName, WaveFileInfo* info = nullptr);
// The same for a file already probed (info Valid), without probing it again.
void FillTableFromWaveFile(KVFunctionTable& table, const char* fileName, const WaveFileInfo& info);

class SKWaveOutFile
{
public:
    // Reopens an existing file whose header is exactly 16-bit PCM at this rate and channel count, or
    // creates a new file when there is none (or always, with create). An existing file that does not
    // match is left as it is and the object is inert (File null).
    SKWaveOutFile(const char* fileName, int sampleRate, uint16_t channels, bool create);
    // Patches the header and closes the file.
    ~SKWaveOutFile();
    SKWaveOutFile(const SKWaveOutFile&) = delete;
    SKWaveOutFile& operator=(const SKWaveOutFile&) = delete;

    // Moves to a frame, at most FrameCount.
    void Seek(uint32_t frame);
    // Empties the file to a fresh header. False when the file could not be emptied; it is then as it was.
    bool Truncate();
    // Reads up to `frames` frames at Position; the rest of the buffer's `frames` frames are zeros.
    // Returns the frames read from the file.
    uint32_t Read(int16_t* buffer, uint32_t frames);
    // Writes frames at Position and returns the whole frames that reached the file: fewer than asked
    // when the disk is full, the stream fails, or the file would outgrow the format's 4 GiB sizes.
    uint32_t Write(const int16_t* buffer, uint32_t frames);
    // Writes both size fields (and the chunks that follow the data, when it grew). False on failure.
    bool UpdateHeader();

    uint32_t Position = 0;   // current frame from the first sample; Position <= FrameCount
    uint32_t FrameCount = 0; // frames in the data chunk
    std::string FileName;
    int SampleRate = 0;
    int Channels = 0;
    std::FILE* File = nullptr; // null: creating failed or the existing file was refused
    int64_t RiffSizePos = 0;
    int64_t DataSizePos = 0;
    int64_t DataStartPos = 0;

private:
    bool WriteFreshHeader();
    bool Validate();
    bool SeekToFrame(uint32_t frame);
    int64_t FrameBytes() const { return static_cast<int64_t>(Channels) * 2; }
    uint32_t MaxFrames() const;

    // Chunks that stood after "data" in a reopened file. Appending writes over them, so they are put
    // back after the last frame whenever the header is patched.
    std::vector<unsigned char> Trailer;
    // A stream open for update needs a positioning call between a read and a write that follows it.
    enum class LastAccess { Position, Read, Write };
    void SwitchTo(LastAccess access);
    LastAccess Last = LastAccess::Position;
    bool Grown = false;       // the data grew since the last patch: the trailer must move
    bool HeaderStale = false; // something changed since the last patch
};
