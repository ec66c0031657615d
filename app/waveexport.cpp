#include "app/waveexport.h"

#include "audio/engine.h"
#include "audio/wavefile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TExportLengths ExportLengths(bool barsMode, double preRoll, double record, double samplesPerTick)
{
    // Negative or non-finite values never come from the edits; they give empty lengths, not wrapped ones.
    auto frames = [](double x) -> uint64_t {
        if (!(x > 0.0))
            return 0;
        if (x >= 1.8e19)
            return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(std::trunc(x));
    };
    if (barsMode)
        return {frames(samplesPerTick * (preRoll * ExportTicksPerBar)), frames(samplesPerTick * (record * ExportTicksPerBar))};
    return {frames(preRoll * ExportSampleRate), frames(record * ExportSampleRate)};
}

void BarsToSeconds(double& preRoll, double& record, double samplesPerTick)
{
    const double s = samplesPerTick;
    preRoll = std::trunc(s * preRoll * ExportTicksPerBar * 1000.0 / ExportSampleRate) * 0.001;
    record = (std::trunc(s * record * ExportTicksPerBar * 1000.0 / ExportSampleRate) + 1.0) * 0.001;
}

void SecondsToBars(double& preRoll, double& record, double samplesPerTick)
{
    const double bar = samplesPerTick * ExportTicksPerBar;
    preRoll = std::trunc(preRoll * ExportSampleRate * 1000.0 / bar) * 0.001;
    record = std::trunc(record * ExportSampleRate * 1000.0 / bar) * 0.001;
}

uint64_t GetDiskFreeBytes(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    // A file about to be made: its folder's volume.
    if (!fs::exists(p, ec) && p.has_parent_path())
        p = p.parent_path();
    const fs::space_info info = fs::space(p, ec);
    if (ec)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(info.available);
}

namespace {

// Remembers the clock and, for a processed sound-in file, the stage's position and playback, and puts
// them back however the render ends.
class TExportRestore
{
public:
    TExportRestore(TAudioEngineModule& engine, bool processedSoundIn) : Engine(engine), SoundIn(processedSoundIn)
    {
        KVDynSigContext* c = Engine.GetSignalContext();
        if (SoundIn) {
            Location = Engine.SoundIn->Location.Get();
            Active = Engine.SoundIn->Active.Get();
            Engine.SoundIn->Location.Set(0.0);
            Engine.SoundIn->Active.Set(false);
        }
        Running = c->ClockRunning.load();
        Tick = std::ceil(c->ClockPosition.load());
    }
    ~TExportRestore()
    {
        KVDynSigContext* c = Engine.GetSignalContext();
        if (Running) {
            c->ClockPosition.store(Tick);
        } else {
            c->ClockRunning.store(false);
            c->ClockPosition.store(0.0);
        }
        if (SoundIn) {
            Engine.SoundIn->Location.Set(Location);
            Engine.SoundIn->Active.Set(Active);
        }
    }
    TExportRestore(const TExportRestore&) = delete;
    TExportRestore& operator=(const TExportRestore&) = delete;

private:
    TAudioEngineModule& Engine;
    bool SoundIn;
    double Location = 0.0;
    bool Active = false;
    bool Running = false;
    double Tick = 0.0;
};

void RemoveFile(const std::string& name)
{
    std::error_code ec;
    std::filesystem::remove(name, ec);
}

// A new empty file beside `target` (same folder, a hidden name of its own), with the permissions an
// overwrite of the target would have kept; "" when none can be made there. The export is written into
// it and renamed over the target only once it is whole.
std::string MakeFileBeside(const std::string& target)
{
    namespace fs = std::filesystem;
    const fs::path path(target);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : std::string();
    const std::string stem = folder + "." + path.filename().string() + ".";
    struct stat old{};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = stem + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".part";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (replacing)
            ::fchmod(fd, old.st_mode & 07777);
        ::close(fd);
        return name;
    }
    return {};
}

} // namespace

TExportReport RenderWaveExport(TAudioEngineModule& engine, const std::string& fileName, uint64_t preRoll,
                               uint64_t record, bool processedSoundIn, TExportProgress* progress)
{
    TExportReport report;
    if (record > MaxWaveFileFrames) {
        report.Outcome = TExportOutcome::TooLong;
        return report;
    }
    TExportProgress idle;
    TExportProgress& p = progress ? *progress : idle;

    const uint64_t steps64 = (preRoll + record) / ExportBlockFrames + 1;
    report.Steps = static_cast<uint32_t>(std::min<uint64_t>(steps64, std::numeric_limits<uint32_t>::max()));
    const float increment = 1.0f / static_cast<float>(steps64);

    std::vector<int16_t> buffer(static_cast<size_t>(ExportBlockFrames) * 2);
    int16_t* const data = buffer.data();
    constexpr int blockFrames = static_cast<int>(ExportBlockFrames);

    TExportRestore restore(engine, processedSoundIn);
    KVDynSigContext* c = engine.GetSignalContext();
    c->ClockRunning.store(true);
    c->ResetAll();

    bool cancelled = false;
    if (preRoll > 0) {
        const uint64_t pre = (preRoll / ExportBlockFrames) * ExportBlockFrames + ExportBlockFrames;
        c->ClockPosition.store(ExportPreRollTick - static_cast<double>(pre) / c->SamplesPerTick.load());
        report.ClockStart = c->ClockPosition.load();
        for (uint64_t b = 0; b < pre / ExportBlockFrames; ++b) {
            engine.OutStreamFillBuffer(nullptr, data, blockFrames);
            report.PreRollFrames += ExportBlockFrames;
            p.Step(increment);
            if (p.Cancelled()) {
                cancelled = true;
                break;
            }
        }
    } else {
        c->ClockPosition.store(0.0);
    }

    if (cancelled) {
        p.Cancelling();
        report.Outcome = TExportOutcome::Cancelled;
        return report;
    }

    p.Recording(fileName);
    // Written beside the file it replaces: until the rename at the end the old one stays whole,
    // whatever ends the program meanwhile. A link is followed, as writing into it would have.
    std::error_code ec;
    const std::string target = std::filesystem::is_symlink(fileName, ec)
                                   ? std::filesystem::weakly_canonical(fileName, ec).string()
                                   : fileName;
    const std::string partial = target.empty() ? std::string() : MakeFileBeside(target);
    auto file = std::make_unique<SKWaveOutFile>(partial.c_str(), static_cast<int>(ExportSampleRate), 2, true);
    if (!file->File) {
        if (!partial.empty())
            RemoveFile(partial);
        report.Outcome = TExportOutcome::CreateFailed;
        return report;
    }
    if (processedSoundIn)
        engine.SoundIn->Active.Set(true);

    bool failed = false;
    const uint64_t wholeBlocks = record / ExportBlockFrames;
    for (uint64_t b = 0; b < wholeBlocks && !failed; ++b) {
        engine.OutStreamFillBuffer(nullptr, data, blockFrames);
        const uint32_t written = file->Write(data, ExportBlockFrames);
        report.FramesWritten += written;
        failed = written != ExportBlockFrames;
        p.Step(increment);
        if (p.Cancelled()) {
            cancelled = true;
            break;
        }
    }
    const uint64_t missing = record - report.FramesWritten;
    if (!failed && !cancelled && missing > 0) {
        engine.OutStreamFillBuffer(nullptr, data, blockFrames);
        const auto tail = static_cast<uint32_t>(missing);
        const uint32_t written = file->Write(data, tail);
        report.FramesWritten += written;
        failed = written != tail;
        p.Step(increment);
    }
    // The header is patched here so that a failure to do so counts as a failed write.
    if (!failed && !cancelled)
        failed = !file->UpdateHeader() || std::fflush(file->File) != 0;

    file.reset();
    if (!cancelled && !failed)
        failed = std::rename(partial.c_str(), target.c_str()) != 0;
    if (cancelled || failed) {
        if (cancelled)
            p.Cancelling();
        RemoveFile(partial);
        report.Outcome = cancelled ? TExportOutcome::Cancelled : TExportOutcome::WriteFailed;
        return report;
    }
    report.Outcome = TExportOutcome::Written;
    return report;
}
