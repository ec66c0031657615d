#include "app/waveexport.h"

#include "app/savetarget.h"
#include "audio/engine.h"
#include "audio/wavefile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
    fs::path p(SaveTarget(path).Path);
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

// The folder of a file name, with its "/"; "" for a name in the working folder.
std::string FolderOf(const std::string& target)
{
    const std::filesystem::path path(target);
    return path.has_parent_path() ? path.parent_path().string() + "/" : std::string();
}

// The hidden name a part file of `target` gets: ".<name>.<pid>-<n>.part".
std::string PartName(const std::string& target, long long pid, unsigned serial)
{
    return FolderOf(target) + "." + std::filesystem::path(target).filename().string() + "." + std::to_string(pid) +
           "-" + std::to_string(serial) + ".part";
}

// The pid in a part file's name, or 0 when the name is none of ours.
long long PidOfPartName(std::string_view name)
{
    constexpr std::string_view suffix = ".part";
    if (name.size() < 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return 0;
    name.remove_suffix(suffix.size());
    const size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size())
        return 0;
    for (const char c : name.substr(dash + 1))
        if (c < '0' || c > '9')
            return 0;
    name = name.substr(0, dash);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 2) // the target's own name before it, never empty
        return 0;
    const std::string_view digits = name.substr(dot + 1);
    long long pid = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || pid <= 0 ||
        pid > std::numeric_limits<pid_t>::max())
        return 0;
    return pid;
}

// When the system started, in seconds since the epoch; 0 when it cannot tell.
double BootTime()
{
    std::ifstream in("/proc/stat");
    std::string key;
    double t = 0.0;
    while (in >> key) {
        if (key == "btime") {
            in >> t;
            return t;
        }
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0.0;
}

// Whether the process that wrote a part file may still be writing it: a process of its pid runs and
// started before the file was last written. A pid no process has, a process that has ended (a zombie
// not yet waited for) or one started since the last write (the pid was given again) writes it no
// more. When in doubt, it may.
bool WriterMayRun(pid_t pid, const struct timespec& lastWrite)
{
    if (pid == ::getpid())
        return true;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // "pid (command) state ppid ...": the command may hold blanks and parentheses.
    const size_t close = stat.rfind(')');
    if (!in || close == std::string::npos)
        return true;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    fields >> state;
    if (state == 'Z' || state == 'X')
        return false;
    std::string skip;
    for (int i = 0; i < 18 && fields >> skip; ++i) {
    }
    unsigned long long startTicks = 0;
    const double boot = BootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> startTicks) || boot <= 0.0 || ticksPerSecond <= 0)
        return true;
    const double started = boot + static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
    // The boot time is given in whole seconds: two seconds of doubt, kept.
    return started <= static_cast<double>(lastWrite.tv_sec) + 2.0;
}

// Removes the part files that exports of processes no longer running left in `folder` (killed, or
// their folder renamed under them). Only plain files of this user named as part files, never one a
// running export may still be writing.
void RemoveAbandonedParts(const std::string& folder)
{
    const std::string dirName = folder.empty() ? std::string(".") : folder;
    DIR* dir = ::opendir(dirName.c_str());
    if (dir == nullptr)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const long long pid = PidOfPartName(e->d_name);
        if (pid == 0)
            continue;
        struct stat st{};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (!WriterMayRun(static_cast<pid_t>(pid), st.st_mtim))
            ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

// A new empty file beside `target` (same folder, a hidden name of its own), with the permissions an
// overwrite of the target would have kept; "" when none can be made there. The export is written into
// it and renamed over the target only once it is whole.
std::string MakeFileBeside(const std::string& target)
{
    struct stat old{};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = PartName(target, ::getpid(), ++serial);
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
    // A file is written beside the one it replaces: until the rename at the end the old one stays
    // whole, whatever ends the program meanwhile. Anything else that exists (a FIFO, a device) is
    // written into as it is and never replaced or removed.
    const TSaveTarget target = fileName.empty() ? TSaveTarget{} : SaveTarget(fileName);
    const bool inPlace = !target.Replaceable();
    std::string partial;
    if (!inPlace && !target.Path.empty()) {
        RemoveAbandonedParts(FolderOf(target.Path));
        partial = MakeFileBeside(target.Path);
    }
    const std::string& written = inPlace ? target.Path : partial;
    auto file = std::make_unique<SKWaveOutFile>(written.c_str(), static_cast<int>(ExportSampleRate), 2, true);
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
    if (!cancelled && !failed && !inPlace)
        failed = std::rename(partial.c_str(), target.Path.c_str()) != 0;
    if (cancelled || failed) {
        if (cancelled)
            p.Cancelling();
        if (!inPlace)
            RemoveFile(partial);
        report.Outcome = cancelled ? TExportOutcome::Cancelled : TExportOutcome::WriteFailed;
        return report;
    }
    report.Outcome = TExportOutcome::Written;
    return report;
}
