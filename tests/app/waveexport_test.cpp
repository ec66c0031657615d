// The export's render loop, its dialog and the progress window, over the document rig with real
// TestGen modules feeding the engine's sound-out stage.
#include "document_fixture.h"

#include "app/exportwaveform.h"
#include "app/progressform.h"
#include "app/waveexport.h"
#include "audio/wavefile.h"
#include "controls/QJNumberEdit.h"
#include "platform/desktop/syscolors.h"
#include "modules/generators/testgen.h"
#include "support/childprocess.h"
#include "support/filenodes.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>

namespace {

using namespace doctest;
using testsupport::StatusOfChild;
using testsupport::FolderNames;
using testsupport::MakeSocketNode;
using testsupport::Node;
using testsupport::NodeAt;

// The TestGen processor under the rig's plain editor, registered for the fixture's lifetime (the
// program's own maker may have been registered and dropped again by another test).
struct TestGenModules
{
    TMakerTemplate<SKTestSignalGenerator, TestForm> TestGenMaker{"TestGen", "Signal Generators", 1002, false};
};

// Counts the steps and cancels after a chosen number of them.
struct Recorder : TExportProgress
{
    TAudioEngineModule* Engine = nullptr;
    int CancelAfter = -1;
    int Steps = 0;
    float Progress = 0.0f;
    double ClockAtRecording = -1.0;
    bool SawCancelling = false;
    void Recording(const std::string&) override { ClockAtRecording = Engine->GetSignalContext()->ClockPosition.load(); }
    void Step(float increment) override
    {
        ++Steps;
        Progress += increment;
    }
    bool Cancelled() override { return CancelAfter >= 0 && Steps >= CancelAfter; }
    void Cancelling() override { SawCancelling = true; }
};

std::vector<int16_t> ReadFrames(const std::string& path)
{
    WaveFileInfo info;
    if (!ReadWaveFileInfo(path.c_str(), info) || info.Channels != 2)
        return {};
    std::vector<int16_t> v(static_cast<size_t>(info.FrameCount) * 2);
    SKWaveFrameReader r(path.c_str(), info);
    r.Read(0, info.FrameCount, v.data());
    return v;
}

// 400000 frames into `path` with the file-size limit at 300000 bytes and its signal ignored: a disk
// that refuses more, for a child process.
TExportReport FullDiskExport(TAudioEngineModule& engine, const std::string& path)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{300000, 300000};
    setrlimit(RLIMIT_FSIZE, &limit);
    return RenderWaveExport(engine, path, 0, 400000, false, nullptr);
}

class WaveExport : public ::testing::Test
{
protected:
    TestGenModules Modules;
    std::unique_ptr<DocumentRig> rig = std::make_unique<DocumentRig>();

    void SetUp() override { Recorder_.Engine = rig->Engine.get(); }
    // TestGen (a sine of `hz` at 0.5) into both inlets of SoundOut.
    SKTestSignalGenerator* SinePatch(double hz = 440.0)
    {
        QJPatcherNode* gen = rig->Add("TestGen", 20, 20);
        QJPatcherNode* out = rig->Add("SoundOut", 20, 150);
        if (!gen || !out) {
            ADD_FAILURE() << "the patch could not be made";
            return nullptr;
        }
        rig->Cord(gen, 0, out, 0);
        rig->Cord(gen, 0, out, 1);
        auto* g = static_cast<SKTestSignalGenerator*>(DocumentRig::Of(gen)->Processor);
        g->Frequency.Set(hz);
        g->Amplitude.Set(0.5);
        return g;
    }
    KVDynSigContext& Clock() { return *rig->Engine->GetSignalContext(); }
    TExportReport Render(const std::string& name, uint64_t pre, uint64_t rec, bool soundIn = false)
    {
        return RenderWaveExport(*rig->Engine, rig->Path(name), pre, rec, soundIn, &Recorder_);
    }
    Recorder Recorder_;
};

TEST(WaveExportLengths, BarsSecondsAndTheirConversionsAt120BeatsPerMinute)
{
    const double s = KVSamplesPerTick(120.0);
    ASSERT_DOUBLE_EQ(s, 918.75);
    struct Case
    {
        bool bars;
        double pre, rec;
        uint64_t preFrames, recFrames;
    } cases[] = {
        {true, 0, 1, 0, 88200},       {true, 1, 1, 88200, 88200}, {true, 0.5, 8, 44100, 705600},
        {false, 2.0, 2.001, 88200, 88244}, {false, 0, 0.1, 0, 4410},
    };
    for (const Case& c : cases) {
        const TExportLengths l = ExportLengths(c.bars, c.pre, c.rec, s);
        EXPECT_EQ(l.PreRoll, c.preFrames) << c.pre;
        EXPECT_EQ(l.Record, c.recFrames) << c.rec;
    }
    double pre = 1, rec = 1;
    BarsToSeconds(pre, rec, s);
    EXPECT_DOUBLE_EQ(pre, 2.0);
    EXPECT_DOUBLE_EQ(rec, 2.001);
    SecondsToBars(pre, rec, s);
    EXPECT_DOUBLE_EQ(pre, 1.0);
    EXPECT_DOUBLE_EQ(rec, 1.0);

    // 10000 bars at 1 beat per minute: far beyond 32 bits, and beyond what a wave file holds.
    const TExportLengths huge = ExportLengths(true, 0, 10000, KVSamplesPerTick(1.0));
    EXPECT_EQ(huge.Record, 105840000000ull);
    EXPECT_GT(huge.Record, MaxWaveFileFrames);
    EXPECT_EQ(ExportLengths(false, 0, 24347.0, s).Record <= MaxWaveFileFrames, true);
}

TEST(WaveExportDisk, FreeBytesOfAFolderAndOfAFileNotYetMade)
{
    const uint64_t tmp = GetDiskFreeBytes("/tmp");
    EXPECT_NE(tmp, ~uint64_t{0});
    EXPECT_GT(tmp, 0u);
    EXPECT_NE(GetDiskFreeBytes("/tmp/not-made-yet.wav"), ~uint64_t{0});
    EXPECT_EQ(GetDiskFreeBytes("/no/such/folder/x.wav"), ~uint64_t{0});
}

TEST_F(WaveExport, OneBarIsOneBlockOfWhich88200FramesAreWrittenFromTick0)
{
    SinePatch();
    Clock().ClockPosition.store(0.0);
    const TExportReport r = Render("bar.wav", 0, 88200);
    EXPECT_EQ(r.Outcome, TExportOutcome::Written);
    EXPECT_EQ(r.FramesWritten, 88200u);
    EXPECT_EQ(r.PreRollFrames, 0u);
    EXPECT_EQ(r.Steps, 1u);
    EXPECT_EQ(Recorder_.Steps, 1);
    EXPECT_DOUBLE_EQ(Recorder_.ClockAtRecording, 0.0);
    const std::vector<int16_t> frames = ReadFrames(rig->Path("bar.wav"));
    ASSERT_EQ(frames.size(), 2u * 88200);
    // A 0.5 sine: both sides alike, and near 16384 at its peaks once the smoother has risen.
    int16_t peak = 0;
    for (size_t i = 2 * 44100; i < frames.size(); i += 2) {
        ASSERT_EQ(frames[i], frames[i + 1]);
        peak = std::max(peak, frames[i]);
    }
    EXPECT_NEAR(peak, 16383, 40);
    // A stopped clock stays stopped, at 0.
    EXPECT_FALSE(Clock().ClockRunning.load());
    EXPECT_DOUBLE_EQ(Clock().ClockPosition.load(), 0.0);
}

TEST_F(WaveExport, APreRollOfOneBarIsOneWholeBlockThatEndsAtTick7680)
{
    SinePatch();
    Clock().ClockRunning.store(true);
    Clock().ClockPosition.store(100.25);
    const TExportReport r = Render("pre.wav", 88200, 88200);
    EXPECT_EQ(r.Outcome, TExportOutcome::Written);
    EXPECT_EQ(r.PreRollFrames, 131072u);
    EXPECT_NEAR(r.ClockStart, 7680.0 - 142.66, 0.005);
    EXPECT_NEAR(Recorder_.ClockAtRecording, 7680.0, 1e-6);
    EXPECT_EQ(r.Steps, 2u);
    EXPECT_EQ(Recorder_.Steps, 2);
    EXPECT_EQ(r.FramesWritten, 88200u);
    // A running clock resumes at the whole tick it had reached.
    EXPECT_TRUE(Clock().ClockRunning.load());
    EXPECT_DOUBLE_EQ(Clock().ClockPosition.load(), 101.0);

    // Whole blocks of pre-roll are one more than asked: 131072 asks for two.
    EXPECT_EQ(Render("pre2.wav", 131072, 1000).PreRollFrames, 262144u);
}

TEST_F(WaveExport, CancellingDuringThePreRollWritesNoFileAndDuringTheRecordingDeletesIt)
{
    SinePatch();
    Recorder_.CancelAfter = 1;
    EXPECT_EQ(Render("pre.wav", 300000, 400000).Outcome, TExportOutcome::Cancelled);
    EXPECT_LT(Recorder_.ClockAtRecording, 0.0); // never got to recording
    EXPECT_TRUE(Recorder_.SawCancelling);
    EXPECT_FALSE(std::filesystem::exists(rig->Path("pre.wav")));

    Recorder rec;
    rec.Engine = rig->Engine.get();
    rec.CancelAfter = 2;
    const TExportReport r = RenderWaveExport(*rig->Engine, rig->Path("rec.wav"), 0, 400000, false, &rec);
    EXPECT_EQ(r.Outcome, TExportOutcome::Cancelled);
    EXPECT_EQ(r.FramesWritten, 2u * 131072);
    EXPECT_TRUE(rec.SawCancelling);
    EXPECT_FALSE(std::filesystem::exists(rig->Path("rec.wav")));
}

TEST_F(WaveExport, AFileTooLongForAWaveFileIsRefusedBeforeAnythingIsRendered)
{
    SinePatch();
    const TExportReport r = Render("long.wav", 0, MaxWaveFileFrames + 1);
    EXPECT_EQ(r.Outcome, TExportOutcome::TooLong);
    EXPECT_EQ(Recorder_.Steps, 0);
    EXPECT_FALSE(std::filesystem::exists(rig->Path("long.wav")));
}

TEST_F(WaveExport, AFullDiskStopsTheExportAndDeletesThePartialFile)
{
    SinePatch();
    const std::string path = rig->Path("full.wav");
    // The file-size limit plays a full disk, in a child so that the limit leaves the tests alone.
    const int status = StatusOfChild([&] {
        const TExportReport r = FullDiskExport(*rig->Engine, path);
        const bool gone = !std::filesystem::exists(path);
        return r.Outcome == TExportOutcome::WriteFailed && gone && r.FramesWritten < 75000 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Ends the process the moment the render reaches a chosen point of its writing.
struct Killer : TExportProgress
{
    int At = 0; // 0: the file about to be made; n: after n blocks of the recording
    int Blocks = 0;
    void Recording(const std::string&) override
    {
        if (At == 0)
            raise(SIGKILL);
    }
    void Step(float) override
    {
        if (++Blocks == At)
            raise(SIGKILL);
    }
};

TEST_F(WaveExport, AnExportKilledHalfWayLeavesTheEarlierFileAsItWas)
{
    SinePatch();
    const std::string path = rig->Path("take1.wav");
    PutFile(path, std::string("RIFF an earlier take, byte for byte") + std::string(5000, '\x7f'));
    const std::string old = FileText(path);
    // Four blocks and a tail: killed before the file is made, after the first block, after the
    // tail (whole but for its header, and not yet in place).
    for (int at : {0, 1, 4}) {
        const int status = StatusOfChild([&] {
            Killer killer;
            killer.At = at;
            RenderWaveExport(*rig->Engine, path, 0, 3 * 131072 + 1000, false, &killer);
            return 3; // not killed: the test fails below
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "at " << at << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL) << "at " << at;
        EXPECT_EQ(FileText(path), old) << "killed at " << at;
    }
    // What the killed exports left: their own partial file, hidden, beside the one they would replace,
    // until the next export into the folder (the third took away the second's).
    std::vector<std::string> names = FolderNames(rig->Dir);
    std::erase(names, "take1.wav");
    EXPECT_EQ(names.size(), 1u) << "the last export killed after the file was made";
    for (const std::string& n : names)
        EXPECT_EQ(n.rfind(".take1.wav.", 0), 0u) << n;

    // Cancelled, or refused by the disk: the earlier file stays and nothing is left beside it.
    Recorder_.CancelAfter = 2;
    EXPECT_EQ(Render("take1.wav", 0, 400000).Outcome, TExportOutcome::Cancelled);
    EXPECT_EQ(FileText(path), old);
    const int status = StatusOfChild(
        [&] { return FullDiskExport(*rig->Engine, path).Outcome == TExportOutcome::WriteFailed ? 0 : 1; });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileText(path), old);
    EXPECT_EQ(FolderNames(rig->Dir), std::vector<std::string>{"take1.wav"}) << "nothing left beside it";

    // A whole export takes the name.
    Recorder_.CancelAfter = -1;
    EXPECT_EQ(Render("take1.wav", 0, 1000).Outcome, TExportOutcome::Written);
    EXPECT_EQ(ReadFrames(path).size(), 2u * 1000);
}

// A process that waits until it is killed; its pid.
pid_t Sleeper()
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    return child;
}

void EndChild(pid_t child)
{
    if (child <= 0)
        return;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

// A part file named as an export of process `pid` names it, last written `age` seconds ago.
std::string PartOf(const DocumentRig& rig, const std::string& target, long long pid, int serial, int age = 0)
{
    const std::string name = "." + target + "." + std::to_string(pid) + "-" + std::to_string(serial) + ".part";
    PutFile(rig.Path(name), "RIFF half a take");
    if (age > 0) {
        const timespec when[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
        utimensat(AT_FDCWD, rig.Path(name).c_str(), when, 0);
    }
    return name;
}

// The next export into a folder removes the part files that exports of processes no longer running
// left there (killed, or their folder renamed under them): a pid no process has, a process that has
// ended, or one that started after the file was last written, so its pid was given again. A part file
// of a process that runs and may still be writing it stays, as does anything not named as a part file,
// not a plain file, or not the user's own.
TEST_F(WaveExport, TheNextExportRemovesThePartFilesOfProcessesThatNoLongerRun)
{
    SinePatch();
    // An export killed half-way leaves its part file.
    const std::string path = rig->Path("take1.wav");
    const int status = StatusOfChild([&] {
        Killer killer;
        killer.At = 1;
        RenderWaveExport(*rig->Engine, path, 0, 3 * 131072, false, &killer);
        return 3;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> killed = FolderNames(rig->Dir);
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(killed[0].rfind(".take1.wav.", 0), 0u) << killed[0];

    const pid_t live = Sleeper();
    ASSERT_GT(live, 0);
    std::fflush(nullptr);
    const pid_t ended = fork(); // ends at once and is not waited for: a zombie, running no more
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    usleep(100000);

    std::vector<std::string> kept, removed = killed;
    removed.push_back(PartOf(*rig, "other.wav", ended, 1));
    removed.push_back(PartOf(*rig, "take1.wav", live, 7, 3600)); // the pid of a process started since
    removed.push_back(PartOf(*rig, "no such pid.wav", 4194304 + 17, 2));
    kept.push_back(PartOf(*rig, "take1.wav", live, 8));     // a live export's
    kept.push_back(PartOf(*rig, "take2.wav", getpid(), 3)); // this process's own
    for (const std::string& other : {std::string(".x.wav.12ab-1.part"), std::string("x.wav.999999-1.part"),
                                     std::string(".x.wav.999999.part"), std::string("..999999-1.part"),
                                     std::string(".x.wav.999999-1.partial")}) {
        PutFile(rig->Path(other), "not a part file");
        kept.push_back(other);
    }
    const std::string link = ".linked.wav.4194321-1.part";
    ASSERT_EQ(symlink("take1.wav", rig->Path(link).c_str()), 0);
    kept.push_back(link);
    if (geteuid() == 0) {
        const std::string theirs = PartOf(*rig, "theirs.wav", 4194304 + 18, 1);
        ASSERT_EQ(lchown(rig->Path(theirs).c_str(), 65534, 65534), 0);
        kept.push_back(theirs);
    }
    // An export into another folder leaves this one alone.
    QTemporaryDir elsewhere;
    EXPECT_EQ(RenderWaveExport(*rig->Engine, elsewhere.path().toStdString() + "/x.wav", 0, 1000, false, nullptr).Outcome,
              TExportOutcome::Written);
    for (const std::string& n : removed)
        EXPECT_TRUE(std::filesystem::exists(rig->Path(n))) << n;

    EXPECT_EQ(Render("take1.wav", 0, 1000).Outcome, TExportOutcome::Written);
    EXPECT_EQ(ReadFrames(path).size(), 2u * 1000);
    kept.push_back("take1.wav");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(FolderNames(rig->Dir), kept);
    EndChild(live);
    EndChild(ended);
}

TEST_F(WaveExport, AFileReplacedKeepsItsPermissionsAndALinkStaysALink)
{
    SinePatch();
    const std::string real = rig->Path("real.wav"), link = rig->Path("link.wav");
    PutFile(real, "old");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_EQ(RenderWaveExport(*rig->Engine, link, 0, 1000, false, nullptr).Outcome, TExportOutcome::Written);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFrames(real).size(), 2u * 1000) << "the export went where the link points";
    struct stat st{};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(rig->Dir), (std::vector<std::string>{"link.wav", "real.wav"}));
}

// Each kind of target, and what the export makes of it. Written beside and renamed over only a
// regular file or a name that is free; a link is followed to the file it names, also when that file
// does not exist yet; anything else that exists is written in place, as a plain open would, and is
// never replaced or removed.
TEST_F(WaveExport, EachKindOfTargetAndWhatTheExportMakesOfIt)
{
    SinePatch();
    const std::string dir = rig->Dir.path().toStdString();
    const dev_t devNull = makedev(1, 3);
    struct Case
    {
        const char* what;
        std::function<bool(const std::string& target)> make; // false: cannot be made here
        TExportOutcome outcome;
        Node after;              // the target's name afterwards
        const char* written;     // the name that holds the export, or null
    } cases[] = {
        {"a regular file", [](const std::string& t) { PutFile(t, "old"); return true; }, TExportOutcome::Written,
         {'f'}, ""},
        {"a link to a file",
         [&](const std::string& t) {
             PutFile(dir + "/real.wav", "old");
             return symlink("real.wav", t.c_str()) == 0;
         },
         TExportOutcome::Written, {'l'}, "real.wav"},
        {"a dangling link",
         [&](const std::string& t) { return symlink((dir + "/named.wav").c_str(), t.c_str()) == 0; },
         TExportOutcome::Written, {'l'}, "named.wav"},
        {"a dangling relative link through a second link",
         [&](const std::string& t) {
             return symlink("second.wav", t.c_str()) == 0 && symlink("final.wav", (dir + "/second.wav").c_str()) == 0;
         },
         TExportOutcome::Written, {'l'}, "final.wav"},
        {"a dangling link into a missing folder",
         [](const std::string& t) { return symlink("/no/such/folder/x.wav", t.c_str()) == 0; },
         TExportOutcome::CreateFailed, {'l'}, nullptr},
        {"a FIFO", [](const std::string& t) { return mkfifo(t.c_str(), 0644) == 0; }, TExportOutcome::CreateFailed,
         {'p'}, nullptr},
        {"a socket", [](const std::string& t) { return MakeSocketNode(t); }, TExportOutcome::CreateFailed, {'s'},
         nullptr},
        // Only the superuser makes device nodes. Every frame reaches the device, but its header cannot
        // be patched: reported, as it always was.
        {"a copy of the null device",
         [&](const std::string& t) { return geteuid() == 0 && mknod(t.c_str(), S_IFCHR | 0666, devNull) == 0; },
         TExportOutcome::WriteFailed, {'c', devNull}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string target = rig->Path("target" + std::to_string(n++) + ".wav");
        if (!c.make(target)) {
            std::cout << "not made here, skipped: " << c.what << "\n";
            continue;
        }
        std::vector<std::string> before = FolderNames(rig->Dir);
        const TExportReport r = RenderWaveExport(*rig->Engine, target, 0, 1000, false, nullptr);
        EXPECT_EQ(r.Outcome, c.outcome) << c.what;
        EXPECT_EQ(NodeAt(target), c.after) << c.what;
        if (c.written != nullptr) {
            const std::string holder = *c.written ? dir + "/" + c.written : target;
            EXPECT_EQ(NodeAt(holder).Kind, 'f') << c.what;
            EXPECT_EQ(ReadFrames(holder).size(), 2u * 1000) << c.what << ": the export in " << holder;
        }
        // Nothing else made or left in the folder.
        std::vector<std::string> after = FolderNames(rig->Dir);
        if (c.written != nullptr && *c.written) {
            std::erase(before, std::string(c.written));
            std::erase(after, std::string(c.written));
        }
        EXPECT_EQ(after, before) << c.what;
        if (c.outcome == TExportOutcome::Written)
            continue;
        // In the dialog, the failure is reported.
        MakeProgressForm(rig->Form.get());
        TExportAsWaveForm dialog(rig->Engine.get());
        rig->Messages.clear();
        rig->SaveChoices = {QString::fromStdString(target)};
        rig->Answers = {QMessageBox::Yes};
        QTimer::singleShot(0, &dialog, [&] { dialog.ExportButton->click(); });
        dialog.exec();
        EXPECT_EQ(rig->Messages.empty() ? QString() : rig->Messages.back().Text,
                  "An error occurred while saving the file.\n")
            << c.what;
        EXPECT_EQ(NodeAt(target), c.after) << c.what;
        FreeProgressForm();
    }
}

// The system's own null device as the target takes the frames, as writing to it always did (its
// header cannot be patched, which is reported), and stays the character device it is: as the
// superuser, a rename over it would have replaced it, and a failed or cancelled export removed it.
TEST_F(WaveExport, AnExportToTheNullDeviceLeavesItTheDevice)
{
    SinePatch();
    const Node null = NodeAt("/dev/null");
    ASSERT_EQ(null.Kind, 'c');
    const TExportReport r = RenderWaveExport(*rig->Engine, "/dev/null", 0, 300000, false, nullptr);
    EXPECT_EQ(r.Outcome, TExportOutcome::WriteFailed);
    EXPECT_EQ(r.FramesWritten, 300000u);
    EXPECT_EQ(NodeAt("/dev/null"), null);
    struct stat st{};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    Recorder_.CancelAfter = 1;
    EXPECT_EQ(RenderWaveExport(*rig->Engine, "/dev/null", 0, 300000, false, &Recorder_).Outcome,
              TExportOutcome::Cancelled);
    EXPECT_EQ(NodeAt("/dev/null"), null) << "a cancel removes nothing it did not make";
}

TEST_F(WaveExport, TheExportEqualsThePlaybackRecordedBySoundOutAcrossTheBlockEdges)
{
    SinePatch(441.3);
    const std::string text = rig->Doc().Text();
    ASSERT_TRUE(rig->ReadText(text));
    const uint64_t frames = 3 * 131072 + 5000;
    ASSERT_EQ(Render("export.wav", 0, frames).Outcome, TExportOutcome::Written);
    const std::vector<int16_t> exported = ReadFrames(rig->Path("export.wav"));
    ASSERT_EQ(exported.size(), 2 * frames);

    // The same document freshly loaded, played on the manual device while SoundOut records.
    ASSERT_TRUE(rig->ReadText(text));
    TAudioEngineModule& e = *rig->Engine;
    e.SoundOut->OutputFile.Set(rig->Path("played.wav"));
    e.SoundOut->FileMode.Set(1);
    e.SoundOut->Reset();
    e.LockEngine();
    e.SoundOut->Action.Set(2);
    e.UnlockEngine();
    e.StartOutput();
    TManualWaveDevice* dev = rig->Waves.Output();
    ASSERT_NE(dev, nullptr);
    const int handBacks = static_cast<int>((frames + 20000) / 1024);
    for (int i = 0; i < handBacks; ++i) {
        const int queued = dev->QueuedCount();
        ASSERT_TRUE(dev->HandBack());
        ASSERT_TRUE(dev->WaitQueued(queued));
    }
    e.StopOutput();
    e.LockEngine();
    e.SoundOut->EndTake();
    e.UnlockEngine();
    e.SoundOut->OutputFile.Set("");
    e.SoundOut->Reset();
    const std::vector<int16_t> played = ReadFrames(rig->Path("played.wav"));
    ASSERT_GT(played.size(), 2u * 256);

    // Align on the first recorded block: it is one of the export's blocks.
    size_t offset = exported.size();
    for (size_t b = 0; b + 512 <= exported.size(); b += 512)
        if (std::equal(played.begin(), played.begin() + 512, exported.begin() + static_cast<long>(b))) {
            offset = b;
            break;
        }
    ASSERT_LT(offset, exported.size()) << "the first recorded block is nowhere in the export";
    const size_t common = std::min(played.size(), exported.size() - offset);
    ASSERT_GT(offset + common, 2u * (2 * 131072 + 256)) << "the comparison must cross two block edges";
    size_t mismatch = common;
    for (size_t i = 0; i < common; ++i)
        if (played[i] != exported[offset + i]) {
            mismatch = i;
            break;
        }
    EXPECT_EQ(mismatch, common) << "first difference at exported frame " << (offset + mismatch) / 2;
}

TEST_F(WaveExport, AProcessedSoundInFileStartsWithTheRecordingAndItsPlaceIsRestored)
{
    // A file whose left side counts its frames in steps of 3, so that the 16-bit rounding on the way
    // through the patch (at most 1) cannot hide a frame's shift.
    const std::string source = rig->Path("in.wav");
    {
        SKWaveOutFile f(source.c_str(), 44100, 2, true);
        std::vector<int16_t> ramp(2 * 60000);
        for (size_t i = 0; i < 60000; ++i) {
            ramp[2 * i] = static_cast<int16_t>(i % 10000 * 3 + 1);
            ramp[2 * i + 1] = 0;
        }
        ASSERT_EQ(f.Write(ramp.data(), 60000), 60000u);
    }
    QJPatcherNode* in = rig->Add("SoundIn", 20, 20);
    QJPatcherNode* out = rig->Add("SoundOut", 20, 150);
    ASSERT_TRUE(in && out);
    rig->Cord(in, 0, out, 0);
    rig->Cord(in, 1, out, 1);
    SKSoundIn& stage = *rig->Engine->SoundIn;
    stage.UseADC.Set(false);
    stage.InputFile.Set(source);
    stage.Reset();
    ASSERT_TRUE(stage.FileIsGood.Get());
    stage.Location.Set(700.0);
    stage.Active.Set(false);

    ASSERT_EQ(Render("processed.wav", 88200, 50000, true).Outcome, TExportOutcome::Written);
    const std::vector<int16_t> frames = ReadFrames(rig->Path("processed.wav"));
    ASSERT_EQ(frames.size(), 2u * 50000);
    for (size_t i : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{44099}, size_t{44100}, size_t{49999}})
        EXPECT_NEAR(frames[2 * i], static_cast<int>(i % 10000 * 3 + 1), 1) << "frame " << i;
    EXPECT_DOUBLE_EQ(stage.Location.Get(), 700.0);
    EXPECT_FALSE(stage.Active.Get());
    stage.InputFile.Set("");
    stage.Reset();
}

// ---- the dialog ----

class ExportDialog : public WaveExport
{
protected:
    void SetUp() override
    {
        WaveExport::SetUp();
        Dialog = std::make_unique<TExportAsWaveForm>(rig->Engine.get());
    }
    void TearDown() override { Dialog.reset(); }
    std::unique_ptr<TExportAsWaveForm> Dialog;
};

TEST_F(ExportDialog, ControlsTextsAndTheUnitsSwitchingBetweenBarsAndSeconds)
{
    TExportAsWaveForm& d = *Dialog;
    EXPECT_EQ(d.windowTitle(), "Export as Wave File...");
    EXPECT_EQ(d.size(), QSize(359, 175));
    EXPECT_EQ(d.PatternRadioButton->text(), "&Clock Syncronised Pattern");
    EXPECT_EQ(d.TimedSegmentRadioButton->text(), "&Timed Segment");
    EXPECT_EQ(d.InputFileRadioButton->text(), "&Processed SoundIn File");
    EXPECT_TRUE(d.ExportButton->isDefault());
    EXPECT_EQ(d.RecordNumberEdit->Value(), 1.0);
    EXPECT_EQ(d.RecordNumberEdit->Min(), 0.1);
    EXPECT_EQ(d.RecordNumberEdit->Max(), 10000.0);
    EXPECT_EQ(d.PreRollNumberEdit->Max(), 1000.0);
    EXPECT_TRUE(d.BarsMode);

    d.PreRollNumberEdit->SetValue(1.0);
    d.FormShow();
    // No SoundIn in the patch: the third mode is off.
    EXPECT_FALSE(d.InputFileRadioButton->isEnabled());
    EXPECT_TRUE(d.SoundInDurationLabel->text().isEmpty());
    d.TimedSegmentRadioButton->click();
    EXPECT_FALSE(d.BarsMode);
    EXPECT_EQ(d.RecordUnitsLabel->text(), "(seconds)");
    EXPECT_EQ(d.PreRollUnitsLabel->text(), "(seconds)");
    EXPECT_DOUBLE_EQ(d.RecordNumberEdit->Value(), 2.001);
    EXPECT_DOUBLE_EQ(d.PreRollNumberEdit->Value(), 2.0);
    d.PatternRadioButton->click();
    EXPECT_TRUE(d.BarsMode);
    EXPECT_EQ(d.RecordUnitsLabel->text(), "(bars)");
    EXPECT_DOUBLE_EQ(d.RecordNumberEdit->Value(), 1.0);
    EXPECT_DOUBLE_EQ(d.PreRollNumberEdit->Value(), 1.0);
}

TEST_F(ExportDialog, TheSoundInModeNeedsAGoodFileOnAStageThatLeadsSomewhere)
{
    const std::string source = rig->Path("in.wav");
    {
        SKWaveOutFile f(source.c_str(), 44100, 2, true);
        std::vector<int16_t> silence(2 * 44100 * 3 / 2);
        f.Write(silence.data(), 44100 * 3 / 2);
    }
    QJPatcherNode* in = rig->Add("SoundIn", 20, 20);
    QJPatcherNode* out = rig->Add("SoundOut", 20, 150);
    ASSERT_TRUE(in && out);
    SKSoundIn& stage = *rig->Engine->SoundIn;
    stage.InputFile.Set(source);
    stage.Reset();
    struct Case
    {
        const char* what;
        bool useFile, corded, goodFile, enabled;
    } cases[] = {{"leads nowhere", true, false, true, false},
                 {"live input", false, true, true, false},
                 {"a bad file", true, true, false, false},
                 {"a good file in the order", true, true, true, true}};
    bool corded = false;
    for (const Case& c : cases) {
        if (c.corded && !corded) {
            rig->Cord(in, 0, out, 0);
            corded = true;
        }
        stage.UseADC.Set(!c.useFile);
        stage.InputFile.Set(c.goodFile ? source : rig->Path("missing.wav"));
        stage.Reset();
        Dialog->FormShow();
        EXPECT_EQ(Dialog->InputFileRadioButton->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(Dialog->SoundInDurationLabel->text(),
                  c.enabled ? QString("SoundIn file duration is 1.50 seconds") : QString())
            << c.what;
    }
    stage.InputFile.Set("");
    stage.Reset();
}

TEST_F(ExportDialog, CancellingTheSaveDialogReturnsToTheExportDialog)
{
    SinePatch();
    bool visibleAfter = false;
    QTimer::singleShot(0, Dialog.get(), [&] {
        Dialog->ExportButton->click(); // the save dialog answers "cancelled"
        visibleAfter = Dialog->isVisible();
        Dialog->CancelButton->click();
    });
    EXPECT_EQ(Dialog->exec(), QDialog::Rejected);
    EXPECT_TRUE(visibleAfter);
    ASSERT_EQ(rig->SaveDialogs.size(), 1u);
    EXPECT_EQ(rig->SaveDialogs[0].Caption, "Save Pattern as...");
    EXPECT_EQ(rig->SaveDialogs[0].Filter, "Wave file (*.wav)");
    EXPECT_TRUE(rig->SaveDialogs[0].Start.endsWith("/Untitled.wav"));
}

// "No" goes back to the file dialog with the name chosen, as a desktop's own replace question does;
// the name chosen then, or a cancel there (back to the export dialog), decides.
TEST_F(ExportDialog, AnExistingFileTypedWithoutItsExtensionIsReplacedOnlyWhenTheUserSaysSo)
{
    SinePatch();
    MakeProgressForm(rig->Form.get());
    const std::string path = rig->Path("take1.wav");
    PutFile(path, "RIFF the first take");
    const std::string old = FileText(path);
    const QString typed = QString::fromStdString(rig->Path("take1"));
    const struct
    {
        const char* what;
        std::deque<QMessageBox::StandardButton> answers;
        std::deque<QString> choices; // the file dialog's, one after another
        int dialogs;                 // file dialogs shown
        bool openAfter;              // the export dialog still open
        const char* written;         // the file that holds the export, or null
    } cases[] = {
        {"No, then another name", {QMessageBox::No}, {typed, QString::fromStdString(rig->Path("take2"))}, 2, false,
         "take2.wav"},
        {"No, then a cancel", {QMessageBox::No}, {typed}, 2, true, nullptr},
        {"No, then the same name, and Yes", {QMessageBox::No, QMessageBox::Yes}, {typed, typed}, 2, false, "take1.wav"},
        {"Yes", {QMessageBox::Yes}, {typed}, 1, false, "take1.wav"},
    };
    for (const auto& c : cases) {
        PutFile(path, old);
        std::filesystem::remove(rig->Path("take2.wav"));
        rig->Messages.clear();
        rig->SaveDialogs.clear();
        rig->Answers = c.answers;
        rig->SaveChoices = c.choices;
        bool openAfter = false;
        QTimer::singleShot(0, Dialog.get(), [&] {
            Dialog->ExportButton->click();
            openAfter = Dialog->isVisible();
            if (openAfter)
                Dialog->CancelButton->click();
        });
        Dialog->exec();
        ASSERT_GE(rig->Messages.size(), 1u) << c.what;
        EXPECT_EQ(rig->Messages.size(), c.answers.size()) << c.what;
        EXPECT_EQ(rig->Messages[0].Text, QString::fromStdString(path) + " already exists.\nDo you want to replace it?")
            << c.what;
        EXPECT_EQ(rig->Messages[0].Caption, "Save Pattern as...") << c.what;
        EXPECT_EQ(static_cast<int>(rig->SaveDialogs.size()), c.dialogs) << c.what;
        if (c.dialogs > 1 && rig->SaveDialogs.size() > 1) {
            EXPECT_EQ(rig->SaveDialogs[1].Start.toStdString(), path) << c.what << ": back with the name chosen";
            EXPECT_EQ(rig->SaveDialogs[1].Caption, "Save Pattern as...") << c.what;
        }
        EXPECT_EQ(openAfter, c.openAfter) << c.what;
        if (c.written == nullptr || std::string(c.written) != "take1.wav") {
            EXPECT_EQ(FileText(path), old) << c.what << ": byte for byte";
        }
        if (c.written != nullptr) {
            EXPECT_EQ(ReadFrames(rig->Path(c.written)).size(), 2u * 88200) << c.what;
        }
    }
    FreeProgressForm();
}

TEST_F(ExportDialog, ExportWritesTheFileShowsProgressAndRemembersTheFolder)
{
    SinePatch();
    MakeProgressForm(rig->Form.get());
    rig->SaveChoices.push_back(QString::fromStdString(rig->Path("chosen")));
    QTimer::singleShot(0, Dialog.get(), [&] { Dialog->ExportButton->click(); });
    EXPECT_EQ(Dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(ReadFrames(rig->Path("chosen.wav")).size(), 2u * 88200);
    EXPECT_EQ(GetSoundOutFolder(), rig->Dir.path().toStdString());
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_GE(ProgressForm->Progress, 0.999f);
    EXPECT_EQ(ProgressForm->windowTitle(), "Exporting Wave File...");
    EXPECT_EQ(ProgressForm->Label1->text(), "Exporting to:");
    EXPECT_TRUE(rig->Messages.empty());
    FreeProgressForm();
}

TEST_F(ExportDialog, AFileThatCannotBeMadeAndAnExportTooLongAreReported)
{
    SinePatch();
    MakeProgressForm(rig->Form.get());
    rig->SaveChoices.push_back("/no/such/folder/x.wav");
    QTimer::singleShot(0, Dialog.get(), [&] { Dialog->ExportButton->click(); });
    Dialog->exec();
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Text, "An error occurred while saving the file.\n");
    EXPECT_EQ(rig->Messages[0].Caption, "Skellidorn");

    // 10000 bars at 1 beat per minute: refused before the save dialog.
    rig->Messages.clear();
    rig->SaveDialogs.clear();
    rig->Engine->GetSignalContext()->SamplesPerTick.store(KVSamplesPerTick(1.0));
    Dialog->RecordNumberEdit->SetValue(10000.0);
    Dialog->ExportButtonClick();
    EXPECT_TRUE(rig->SaveDialogs.empty());
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Caption, "Export too long");
    FreeProgressForm();
}

TEST_F(WaveExport, TheMenuCommandIsThereOnlyWithASoundOut)
{
    ConnectExport(*rig->Form);
    rig->Form->FileMenuClick();
    EXPECT_FALSE(rig->Form->ExportAsWaveItem->isEnabled());
    SinePatch();
    rig->Form->FileMenuClick();
    EXPECT_TRUE(rig->Form->ExportAsWaveItem->isEnabled());
    FreeExportAsWaveForm();
    FreeProgressForm();
}

// ---- the progress window ----

TEST(ProgressWindow, HalfWayOn283PixelsDraws18BlocksAndTheCloseBoxOnlyCancels)
{
    TProgressForm form;
    EXPECT_EQ(form.size(), QSize(374, 136));
    ASSERT_EQ(form.PaintBox1->width(), 283);
    form.Start();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Animating());
    form.SetProgress(0.5f);
    const QImage bar = form.PaintBox1->grab().toImage();
    const QColor blue = SysColor(clHighlight, form.PaintBox1);
    int blocks = 0;
    for (int x = 0; x < bar.width(); ++x) {
        const bool here = bar.pixelColor(x, bar.height() / 2) == blue;
        const bool before = x > 0 && bar.pixelColor(x - 1, bar.height() / 2) == blue;
        if (here && !before)
            ++blocks;
    }
    EXPECT_EQ(blocks, 18);
    EXPECT_EQ(bar.pixelColor(1 + 8 * 17, 5), blue);
    EXPECT_NE(bar.pixelColor(1 + 8 * 18, 5), blue);

    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.Cancelled);
    EXPECT_TRUE(form.isVisible());
    form.SetProgress(1.0f);
    EXPECT_FALSE(form.Animating());
    form.Finish();
    EXPECT_FALSE(form.isVisible());
    form.Start();
    EXPECT_FALSE(form.Cancelled);
    EXPECT_EQ(form.Progress, 0.0f);
    form.Button1->click();
    EXPECT_TRUE(form.Cancelled);
    form.Finish();
}

} // namespace
