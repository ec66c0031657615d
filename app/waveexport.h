// The offline render behind File > Export as Wave File: the engine's own fill routine run in large
// blocks into a 16-bit stereo 44100 Hz wave file, after an optional pre-roll that brings the clock to a
// bar line. The export dialog, the tests and the export benchmark all call RenderWaveExport.
//
// GUI thread only, with both streams stopped: the fill routine then runs without the engine lock,
// since no other thread can run it.
#pragma once

#include <cstdint>
#include <string>

class TAudioEngineModule;

constexpr uint32_t ExportBlockFrames = 131072; // about 3 s of sound per fill-routine call
constexpr double ExportSampleRate = 44100.0;
constexpr double ExportTicksPerBar = 96.0;
constexpr double ExportPreRollTick = 7680.0; // bar 80: where the recording starts after a pre-roll
// The most stereo 16-bit frames a wave file holds: its RIFF size (data + 36 bytes) is 32-bit.
constexpr uint64_t MaxWaveFileFrames = (0xFFFFFFFFull - 36) / 4;

// Frame counts of a request, from the dialog's two edits: in bars (samplesPerTick frames a tick, 96
// ticks a bar) or in seconds; each cut to whole frames.
struct TExportLengths
{
    uint64_t PreRoll = 0;
    uint64_t Record = 0;
};
TExportLengths ExportLengths(bool barsMode, double preRoll, double record, double samplesPerTick);
// The edits' values when the units switch: bars to seconds (the record length gains a millisecond so
// that it still covers the bars) and seconds to bars, both cut to thousandths.
void BarsToSeconds(double& preRoll, double& record, double samplesPerTick);
void SecondsToBars(double& preRoll, double& record, double samplesPerTick);

// The bytes the caller may still write on the volume that holds `path` (or its folder, for a file
// not yet made; a link's target's); all bits set when the system cannot tell.
uint64_t GetDiskFreeBytes(const std::string& path);

// What the render loop tells the progress window and asks of it between blocks.
class TExportProgress
{
public:
    virtual ~TExportProgress() = default;
    // The pre-roll is over and the file is about to be made.
    virtual void Recording(const std::string& fileName) { (void)fileName; }
    // A block is done: the part done rises by `increment`. The user interface runs here.
    virtual void Step(float increment) { (void)increment; }
    virtual bool Cancelled() { return false; }
    // The loop stops on a cancel: the progress goes to its end.
    virtual void Cancelling() {}
};

enum class TExportOutcome
{
    Written,      // the file holds the whole recording and its header is patched
    Cancelled,    // nothing written, or the partial file deleted
    CreateFailed, // the file could not be made; nothing else was touched on disk
    WriteFailed,  // fewer frames reached the file than were rendered, or it could not take its name;
                  // the partial file is deleted and an earlier file of the name left as it was
    TooLong       // the recording would not fit a wave file; refused before rendering
};

struct TExportReport
{
    TExportOutcome Outcome = TExportOutcome::Written;
    uint64_t PreRollFrames = 0;   // rendered and discarded: whole blocks
    uint64_t FramesWritten = 0;
    double ClockStart = 0.0;      // the clock position the render began at, in ticks
    uint32_t Steps = 0;           // the progress is cut into this many parts
};

// Renders `preRoll` frames (rounded up to whole blocks, one more than the whole blocks asked) and
// then `record` frames into `fileName`, or where its links lead (SaveTarget). The frames go into a
// new file beside it, which takes its name only once it is whole: an earlier file of that name stays
// as it was until then, also when the program is ended half-way; a cancelled or failed export
// removes what it wrote. Part files left in that folder by exports of processes that no longer run
// are removed first. What is there and is no regular file (a FIFO, a device node) is written in
// place, and never removed. With `processedSoundIn`, the sound-in stage's file is rewound and
// starts exactly when the recording does; its Location and Active are restored afterwards. The
// clock resumes at the whole tick it had reached when it ran, else it is stopped at 0. `progress`
// may be null.
TExportReport RenderWaveExport(TAudioEngineModule& engine, const std::string& fileName, uint64_t preRoll,
                               uint64_t record, bool processedSoundIn, TExportProgress* progress);
