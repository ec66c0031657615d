/*
 * Tests the sound file paths. Names are stored relative to the first base that holds them: the
 * document's folder first, then the search folders in order, then the program's folder. Resolving
 * tries the same bases for an existing file. The search folders are loaded from and saved to the
 * settings store as Path_0, Path_1 and so on under SFPaths. The remembered document, sound-in and
 * sound-out folders fall back to the document folder and then HOME. FlushMouseUp, tested last,
 * swallows the next left release unless a press comes first.
 */
#include "editor/soundfilepaths.h"

#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The settings key the search folders live under; the tests read and write the store at it
// directly.
const std::string Key = std::string(SettingsRootKey) + "/SFPaths";

// Every test starts from bases it sets itself and leaves none behind.
class SoundFilePathsTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // An empty store clears the search folders, the program path points into a folder the
        // tests never make, and the remembered folders are cleared.
        TMemorySettingsStore empty;
        SetExecutablePath("/nowhere/skellidorn");
        LoadSoundFilePaths(empty);
        ClearRememberedFolders();
    }
    // Program in `program`, search folders from the store, then the document.
    static void Bases(const std::string& program, const std::vector<std::string>& search, const std::string& document)
    {
        // The executable's name is appended, so program must end in a slash for its folder to
        // become the program base.
        SetExecutablePath(program + "skellidorn");
        TMemorySettingsStore empty;
        LoadSoundFilePaths(empty);
        SetSoundFileSearchPaths(search);
        // LoadSoundFilePaths has just cleared the document folder, so an empty document leaves no
        // document base.
        if (!document.empty())
            SetSoundFileDocumentDirectory(document + "song.skh");
    }
};

TEST_F(SoundFilePathsTest, NamesAreStoredRelativeToTheFirstBaseThatHoldsThem)
{
    // The bases here are /t/songs/ first, then /t/lib/, /t/songs/loops and /t/prog/samples/, then
    // /t/prog/; beat.wav lies under the search folder /t/songs/loops as well, but the document's
    // folder is tried first.
    Bases("/t/prog/", {"/t/lib/", "/t/songs/loops", "/t/prog/samples/"}, "/t/songs/");
    struct Case { const char* name; const char* stored; };
    const Case cases[] = {
        {"/t/songs/loops/beat.wav", "loops/beat.wav"},      // the document's folder comes first
        {"/t/lib/kick.wav", "kick.wav"},
        {"/t/prog/samples/hat.wav", "hat.wav"},              // a search folder before the program's
        {"/t/prog/other/snare.wav", "other/snare.wav"},
        {"/t/Songs/loops/beat.wav", "/t/Songs/loops/beat.wav"}, // another folder on Linux
        {"/t/songsX/a.wav", "/t/songsX/a.wav"},                // no prefix short of a folder's end
        {"/t/libs/a.wav", "/t/libs/a.wav"},
        {"/t/songs/", "/t/songs/"},                            // equal to a base: not cut
        {"/t/lib/", "/t/lib/"},
        {"\\t\\lib\\tom.wav", "tom.wav"},                      // "\" read as "/"
        {"loops/beat.wav", "loops/beat.wav"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSoundFileNameRelative(c.name), c.stored) << c.name;

    // Without a document the next base decides.
    SetSoundFileDocumentDirectory("song.skh");
    // A name with no folder part leaves the document base empty, so the search folder
    // /t/songs/loops/ decides next.
    EXPECT_EQ(SoundFilePaths().DocumentDirectory, "");
    EXPECT_EQ(MakeSoundFileNameRelative("/t/songs/loops/beat.wav"), "beat.wav");
}

class SoundFileFolders : public SoundFilePathsTest
{
protected:
    void SetUp() override
    {
        SoundFilePathsTest::SetUp();
        ASSERT_TRUE(Temp.isValid());
        Root = Temp.path().toStdString() + "/";
        // doc/dir.wav is a folder, so resolving dir.wav must pass it over for the file
        // prog/dir.wav.
        for (const char* d : {"doc/sub", "search1", "search2", "prog", "doc/dir.wav"})
            fs::create_directories(Root + d);
        for (const char* f : {"search1/a.wav", "search2/a.wav", "prog/a.wav", "prog/b.wav", "doc/c.wav",
                              "prog/c.wav", "doc/sub/d.wav", "prog/dir.wav", "search2/e.wav"})
            std::ofstream(Root + f) << "RIFF";
        // search1 is given without its trailing slash, which loading adds.
        Bases(Root + "prog/", {Root + "search1", Root + "search2/"}, Root + "doc/");
    }
    QTemporaryDir Temp;
    std::string Root;
};

TEST_F(SoundFileFolders, ResolvingTriesTheDocumentTheSearchFoldersThenTheProgram)
{
    struct Case { std::string name, resolved; bool exists; };
    const Case cases[] = {
        {"a.wav", Root + "search1/a.wav", true}, // the first search folder before the second and the program
        {"e.wav", Root + "search2/e.wav", true},
        {"b.wav", Root + "prog/b.wav", true},
        {"c.wav", Root + "doc/c.wav", true},     // the document before the program
        {"sub\\d.wav", Root + "doc/sub/d.wav", true},
        {"dir.wav", Root + "prog/dir.wav", true}, // a folder of that name is no file
        {"z.wav", "z.wav", false},               // found nowhere: the name itself
        {"loops\\z.wav", "loops/z.wav", false},
        {Root + "prog/b.wav", Root + "prog/b.wav", true},
        {"/sub/d.wav", "/sub/d.wav", false},     // absolute: never under a base
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveSoundFileName(c.name), c.resolved) << c.name;
        EXPECT_EQ(SoundFileExists(c.name), c.exists) << c.name;
        char out[PATH_MAX];
        // The buffer is filled with x first, so a missing terminator or a short write shows in the
        // comparison.
        std::fill(std::begin(out), std::end(out), 'x');
        // Every name resolves into a buffer this large, even one found nowhere, which comes back
        // as itself.
        EXPECT_TRUE(ResolveSoundFileInto(c.name.c_str(), out, sizeof out)) << c.name;
        EXPECT_EQ(std::string(out), c.resolved) << c.name;
    }
}

TEST_F(SoundFileFolders, ABufferTooSmallGivesNothingAndPassesOverCandidatesThatDoNotFit)
{
    const std::string found = Root + "search1/a.wav";
    // found.size() + 1 just holds the search1 path and its terminator.
    std::vector<char> out(found.size() + 1, 'x');
    EXPECT_TRUE(ResolveSoundFileInto("a.wav", out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), found);
    // One byte short: the search1 and search2 paths are the same length, so both are passed over.
    out.assign(found.size(), 'x');
    // The search folders' candidates no longer fit; the program's, shorter, does.
    EXPECT_TRUE(ResolveSoundFileInto("a.wav", out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), Root + "prog/a.wav");
    // Six bytes hold "a.wav" and its terminator, which is used when no base's path fits; five do
    // not, and the call fails leaving an empty string.
    out.assign(6, 'x');
    EXPECT_TRUE(ResolveSoundFileInto("a.wav", out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), "a.wav");
    out.assign(5, 'x');
    EXPECT_FALSE(ResolveSoundFileInto("a.wav", out.data(), out.size()));
    EXPECT_EQ(out[0], '\0');
    // A zero size writes nothing at all, and a null buffer fails.
    char none = 'x';
    EXPECT_FALSE(ResolveSoundFileInto("a.wav", &none, 0));
    EXPECT_EQ(none, 'x');
    EXPECT_FALSE(ResolveSoundFileInto("a.wav", nullptr, 10));
}

TEST_F(SoundFilePathsTest, SearchFoldersLoadUpToTheFirstMissingIndex)
{
    TMemorySettingsStore store;
    TSettings s(store);
    ASSERT_TRUE(s.OpenKey(Key, true));
    // Path_1 is missing, so loading stops there and Path_2 is never read.
    s.WriteString("Path_0", "/music/loops/");
    s.WriteString("Path_2", "/music/drums/");
    SetExecutablePath("/opt/skellidorn/bin/skellidorn");
    SetSoundFileDocumentDirectory("/home/u/song.skh");
    LoadSoundFilePaths(store);
    const TSoundFilePaths p = SoundFilePaths();
    EXPECT_EQ(p.Paths, std::vector<std::string>{"/music/loops/"});
    // The program folder keeps its trailing slash, and loading clears the document folder set just
    // before.
    EXPECT_EQ(p.ProgramDirectory, "/opt/skellidorn/bin/");
    EXPECT_EQ(p.DocumentDirectory, "");
    // Loading makes no key where there was none.
    TMemorySettingsStore empty;
    LoadSoundFilePaths(empty);
    EXPECT_TRUE(SoundFilePaths().Paths.empty());
    EXPECT_FALSE(empty.KeyExists(Key));
}

TEST_F(SoundFilePathsTest, FoldersGetOneTrailingSlashAndEmptyOnesAreDropped)
{
    TMemorySettingsStore store;
    TSettings s(store);
    ASSERT_TRUE(s.OpenKey(Key, true));
    // "/a/b" gains a slash, "/c//" is cut to one, "/" is kept, and the empty Path_1 is dropped
    // without ending the load.
    s.WriteString("Path_0", "/a/b");
    s.WriteString("Path_1", "");
    s.WriteString("Path_2", "/c//");
    s.WriteString("Path_3", "/");
    LoadSoundFilePaths(store);
    EXPECT_EQ(SoundFilePaths().Paths, (std::vector<std::string>{"/a/b/", "/c/", "/"}));
    SetSoundFileSearchPaths({"/a/b"});
    // With the slash added, /a/b/ is no prefix of /a/bc/, so the name stays absolute.
    EXPECT_EQ(MakeSoundFileNameRelative("/a/bc/x.wav"), "/a/bc/x.wav");
    SetSoundFileSearchPaths({"/x", "", "/y/"});
    EXPECT_EQ(SoundFilePaths().Paths, (std::vector<std::string>{"/x/", "/y/"}));
    EXPECT_EQ(WithTrailingSlash("/"), "/");
    EXPECT_EQ(WithTrailingSlash(""), "");
}

TEST_F(SoundFilePathsTest, SavingWritesEveryFolderAndDeletesTheIndicesAfterTheLast)
{
    TMemorySettingsStore store;
    SetSoundFileSearchPaths({"/1/", "/2/", "/3/", "/4/"});
    ASSERT_TRUE(SaveSoundFilePaths(store));
    // Four folders make four values in the store.
    EXPECT_EQ(store.Values().size(), 4u);
    SetSoundFileSearchPaths({"/x/", "/y/"});
    // Saving two folders deletes Path_2 and Path_3, leaving exactly two entries.
    ASSERT_TRUE(SaveSoundFilePaths(store));
    const std::map<std::string, std::string> expected = {{Key + "/Path_0", "/x/"}, {Key + "/Path_1", "/y/"}};
    EXPECT_EQ(store.Values(), expected);
    // Round trip.
    SetSoundFileSearchPaths({});
    LoadSoundFilePaths(store);
    EXPECT_EQ(SoundFilePaths().Paths, (std::vector<std::string>{"/x/", "/y/"}));

    TMemorySettingsStore refusing;
    // A read-only store makes saving report failure.
    refusing.ReadOnly = true;
    EXPECT_FALSE(SaveSoundFilePaths(refusing));
}

TEST_F(SoundFilePathsTest, DirectoryOfPath)
{
    struct Case { const char* path; const char* dir; };
    // The folder part without its final slash, except for the root; a name with no slash gives an
    // empty string.
    const Case cases[] = {{"/a/b/c.wav", "/a/b"}, {"c.wav", ""}, {"/c.wav", "/"}, {"", ""}, {"a/", "a"}, {"/a/b/", "/a/b"}};
    for (const Case& c : cases)
        EXPECT_EQ(DirectoryOfPath(c.path), c.dir) << c.path;
}

TEST_F(SoundFilePathsTest, RememberedFoldersFallBackToTheDocumentThenTheHomeFolder)
{
    // Installed, the program's folder is a system folder: the dialogs open at home instead.
    SetExecutablePath("/opt/sk/skellidorn");
    // The program's folder comes without a trailing slash.
    EXPECT_EQ(GetApplicationFolder(), "/opt/sk");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/u/");
    // Restores HOME when the test ends, even if an assertion leaves early.
    struct Restore { QByteArray Home; ~Restore() { qputenv("HOME", Home); } } restore{home};
    struct Step { const char* what; const char* path; const char* document; const char* in; const char* out; };
    // Each step sets one folder and checks all three: the document folder falls back to HOME
    // without its trailing slash, and sound in and out follow the document folder until they are
    // set.
    const Step steps[] = {
        {"none", "", "/home/u", "/home/u", "/home/u"},
        {"document", "/home/u/songs/a.skh", "/home/u/songs", "/home/u/songs", "/home/u/songs"},
        {"out", "/rec/take.wav", "/home/u/songs", "/home/u/songs", "/rec"},
        {"in", "/loops/x.wav", "/home/u/songs", "/loops", "/rec"},
        {"document", "/other/b.skh", "/other", "/loops", "/rec"},
        {"out", "take.wav", "/other", "/loops", "/other"}, // a path without a folder unsets it
    };
    for (const Step& s : steps) {
        const std::string what = s.what;
        if (what == "document")
            SetDocumentFolder(s.path);
        else if (what == "in")
            SetSoundInFolder(s.path);
        else if (what == "out")
            SetSoundOutFolder(s.path);
        EXPECT_EQ(GetDocumentFolder(), s.document) << what << " " << s.path;
        EXPECT_EQ(GetSoundInFolder(), s.in) << what << " " << s.path;
        EXPECT_EQ(GetSoundOutFolder(), s.out) << what << " " << s.path;
    }
}

// ---- FlushMouseUp ----

class ReleaseCounter : public QWidget
{
public:
    // Counts the presses and releases that reach the widget.
    int Presses = 0, Releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++Presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++Releases; }
};

void Post(QWidget* w, QEvent::Type type, Qt::MouseButton button)
{
    // The pressed button is held on a press; no button is held after a release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    // Posted, so the events wait in the queue until sendPostedEvents delivers them in order.
    QCoreApplication::postEvent(w, new QMouseEvent(type, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), button, held, Qt::NoModifier));
}

TEST(FlushMouseUp, SwallowsTheNextLeftReleaseUnlessAPressComesFirst)
{
    struct Case { std::vector<std::pair<QEvent::Type, Qt::MouseButton>> events; int presses, releases; };
    using E = QEvent;
    // A lone left release is swallowed, and of two only the first. A press ends the flush, so its
    // release arrives. A right release passes and leaves the flush on, so the left release after
    // it is still swallowed.
    const Case cases[] = {
        {{{E::MouseButtonRelease, Qt::LeftButton}}, 0, 0},
        {{{E::MouseButtonRelease, Qt::LeftButton}, {E::MouseButtonRelease, Qt::LeftButton}}, 0, 1},
        {{{E::MouseButtonPress, Qt::LeftButton}, {E::MouseButtonRelease, Qt::LeftButton}}, 1, 1},
        {{{E::MouseButtonRelease, Qt::RightButton}, {E::MouseButtonRelease, Qt::LeftButton}}, 0, 1},
    };
    for (const Case& c : cases) {
        ReleaseCounter w;
        w.resize(20, 20);
        FlushMouseUp();
        for (const auto& [type, button] : c.events)
            Post(&w, type, button);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(w.Presses, c.presses) << c.events.size();
        EXPECT_EQ(w.Releases, c.releases) << c.events.size();
    }
    // Nothing is swallowed once a flush is over.
    ReleaseCounter w;
    Post(&w, QEvent::MouseButtonRelease, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.Releases, 1);
    // Runs any pending deferred deletions before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
