// The document and its files: Open takes the name only of a file it could open, a save that fails
// says so and leaves the old file whole (also when the writing process dies half-way), Revert keeps
// the flag when nothing was read, the dialogs open in the remembered folder, "No" to replacing a file
// goes back to the save dialog, a save never replaces what is no regular file (a named pipe, a socket,
// a device), and Save As re-bases the sound-file names that processors name onto the new folder.
#include "document_fixture.h"

#include "patch/preset.h"
#include "support/filenodes.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>
#include <functional>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace doctest;
using testsupport::FolderNames;
using testsupport::Node;
using testsupport::NodeAt;

namespace {

// While it lives, writes past `bytes` into any file fail (the limit's signal ignored).
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &Saved);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = Saved;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Saved{};
    void (*OldHandler)(int) = nullptr;
};

class DocumentFile : public ::testing::Test
{
protected:
    void SetUp() override { rig = std::make_unique<DocumentRig>(); }
    void TearDown() override { rig.reset(); }

    TMainForm& F() { return *rig->Form; }
    SKDocument& D() { return rig->Doc(); }
    QStringList MessageTexts()
    {
        QStringList texts;
        for (const Message& m : rig->Messages)
            texts << m.Text;
        rig->Messages.clear();
        return texts;
    }
    // A saved document of one RingAM: its path and text.
    std::string SaveOne(const std::string& name)
    {
        rig->Add("RingAM", 30, 30);
        D().SetFileName(rig->Path(name));
        F().UpdateCaption();
        EXPECT_TRUE(rig->Controller().Save());
        return rig->Path(name);
    }

    std::unique_ptr<DocumentRig> rig;
};

TEST_F(DocumentFile, OpenTakesTheNameOnlyOfAFileItCouldOpen)
{
    const std::string path = SaveOne("first.skh");
    const std::string text = FileText(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text, D().Text());

    struct Case
    {
        const char* what;
        std::string target;
    } cases[] = {
        {"no such file", rig->Path("missing.skh")},
        {"a folder", rig->Dir.path().toStdString()},
        {"a device that never ends", "/dev/zero"},
    };
    for (const Case& c : cases) {
        rig->Messages.clear();
        EXPECT_FALSE(rig->Controller().OpenFile(c.target)) << c.what;
        EXPECT_EQ(MessageTexts(), QStringList{SKDocument::OpenError}) << c.what;
        EXPECT_EQ(D().GetFileName(), path) << "the old name stays: " << c.what;
        EXPECT_EQ(rig->NodeNames(), (std::vector<std::string>{"RingAM_1"})) << "the patch untouched: " << c.what;
        EXPECT_EQ(F().windowTitle(), "first - Skellidorn") << c.what;
        EXPECT_EQ(SoundFilePaths().DocumentDirectory, rig->Dir.path().toStdString() + "/") << c.what;
    }

    // A file that is no document: refused, an empty untitled patch that asks nothing on closing.
    PutFile(rig->Path("notes.txt"), "shopping list\r\n");
    EXPECT_FALSE(rig->Controller().OpenFile(rig->Path("notes.txt")));
    EXPECT_EQ(MessageTexts(), QStringList{SKDocument::NotADocument});
    EXPECT_FALSE(D().HasFileName());
    EXPECT_EQ(rig->Panel()->NodeCount(), 0);
    EXPECT_EQ(F().windowTitle(), "Untitled - Skellidorn");
    EXPECT_TRUE(rig->Controller().CanClose());
    EXPECT_TRUE(rig->Messages.empty());

    // The document itself opens, unmodified although every contraption was made anew; a name given
    // from the working folder becomes the full one.
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(rig->Dir.path()));
    const bool opened = rig->Controller().OpenFile("first.skh");
    QDir::setCurrent(working);
    EXPECT_TRUE(opened);
    EXPECT_EQ(D().GetFileName(), path);
    EXPECT_EQ(rig->NodeNames(), (std::vector<std::string>{"RingAM_1"}));
    EXPECT_FALSE(rig->Modified());
    EXPECT_EQ(F().windowTitle(), "first - Skellidorn");
}

TEST_F(DocumentFile, AFailedSaveSaysSoKeepsTheOldFileAndKeepsTheChangesMarked)
{
    const std::string path = SaveOne("song.skh");
    const std::string old = FileText(path);
    rig->Add("SDelay", 40, 120);
    ASSERT_TRUE(rig->Modified());

    {
        // The disk takes no more than a few bytes of any file: the new text cannot be written.
        TFileSizeLimit full(16);
        rig->Messages.clear();
        EXPECT_FALSE(rig->Controller().Save());
        EXPECT_EQ(MessageTexts(), QStringList{SKDocument::SaveError});
        EXPECT_TRUE(rig->Modified()) << "the changes are still unsaved";
        EXPECT_EQ(FileText(path), old);

        // Closing: Yes to saving, the save fails, so the window stays.
        rig->Answers = {QMessageBox::Yes};
        EXPECT_FALSE(rig->Controller().CanClose());
        EXPECT_EQ(MessageTexts(), (QStringList{SKDocumentQueries::SaveChangesText, SKDocument::SaveError}));
        rig->Answers = {QMessageBox::Yes};
        EXPECT_FALSE(F().close());
        EXPECT_TRUE(F().isVisible());
        EXPECT_EQ(FileText(path), old);
    }

    // Save As into a folder that does not exist: the document keeps its name.
    rig->SaveChoices = {QString::fromStdString(rig->Path("nowhere/else.skh"))};
    EXPECT_FALSE(rig->Controller().SaveAs());
    EXPECT_EQ(D().GetFileName(), path);
    EXPECT_EQ(F().windowTitle(), "song - Skellidorn");
    EXPECT_TRUE(rig->Modified());

    // Once the disk takes the file the same Save works.
    rig->Messages.clear();
    EXPECT_TRUE(rig->Controller().Save());
    EXPECT_TRUE(rig->Messages.empty());
    EXPECT_FALSE(rig->Modified());
    EXPECT_NE(FileText(path), old);
}

TEST_F(DocumentFile, AWriterThatDiesHalfWayLeavesTheOldDocumentReadable)
{
    const std::string path = SaveOne("big.skh");
    const std::string old = FileText(path);
    // A large patch: many modules with every preset filled.
    for (int i = 0; i < 60; ++i) {
        QJPatcherNode* n = rig->Add(i % 2 ? "SDelay" : "10Harmonics", 10 + i, 10 + 3 * i);
        ASSERT_NE(n, nullptr);
        for (int slot = 0; slot < TSkellingContraption::PresetCount; ++slot)
            DocumentRig::Of(n)->StorePreset(slot);
    }
    const size_t size = D().Text().size();
    constexpr rlim_t limit = 8 * 1024;
    ASSERT_GT(size, 4 * limit);

    struct Case
    {
        const char* what;
        bool killed; // the file size limit's signal ends the child; else the write fails
    } cases[] = {{"killed by the file size limit", true}, {"the write refused", false}};
    for (const Case& c : cases) {
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child stops itself once the new file reaches the limit: no sleeps, no races.
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            rlimit fsize{limit, limit};
            setrlimit(RLIMIT_FSIZE, &fsize);
            std::signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
            _exit(D().Write() ? 10 : 11);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.what << " status " << status;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ) << c.what;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.what;
            EXPECT_EQ(WEXITSTATUS(status), 11) << "the write reported its failure: " << c.what;
        }
        EXPECT_EQ(FileText(path), old) << c.what;
    }

    // The old document still reads, whole.
    rig->Answers = {QMessageBox::No};
    EXPECT_TRUE(rig->Controller().OpenFile(path));
    EXPECT_EQ(rig->NodeNames(), (std::vector<std::string>{"RingAM_1"}));
    EXPECT_EQ(D().Text(), old);
}

TEST_F(DocumentFile, RevertReadsTheFileAgainAndKeepsTheFlagWhenItCannot)
{
    const std::string path = SaveOne("rev.skh");
    rig->Add("SDelay", 40, 120);
    ASSERT_TRUE(rig->Modified());

    rig->Answers = {QMessageBox::No};
    EXPECT_FALSE(rig->Controller().Revert());
    EXPECT_EQ(rig->Panel()->NodeCount(), 2);

    rig->Answers = {QMessageBox::Yes};
    EXPECT_TRUE(rig->Controller().Revert());
    EXPECT_EQ(rig->NodeNames(), (std::vector<std::string>{"RingAM_1"}));
    EXPECT_FALSE(rig->Modified());

    // The file gone: nothing read, the changes still marked.
    rig->Add("SDelay", 40, 120);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    rig->Messages.clear();
    rig->Answers = {QMessageBox::Yes};
    EXPECT_FALSE(rig->Controller().Revert());
    EXPECT_EQ(MessageTexts(), (QStringList{SKDocumentQueries::RevertText, SKDocument::OpenError}));
    EXPECT_EQ(rig->Panel()->NodeCount(), 2);
    EXPECT_TRUE(rig->Modified());
}

TEST_F(DocumentFile, TheDialogsOpenInTheRememberedFolderAndAddTheExtension)
{
    // Untitled: the save dialog proposes Untitled.skh in the document folder.
    SetDocumentFolder(rig->Path("x.skh"));
    rig->Add("RingAM", 30, 30);
    rig->SaveChoices = {QString::fromStdString(rig->Path("named"))};
    EXPECT_TRUE(rig->Controller().Save());
    ASSERT_EQ(rig->SaveDialogs.size(), 1u);
    EXPECT_EQ(rig->SaveDialogs[0].Caption, "Save");
    EXPECT_EQ(rig->SaveDialogs[0].Start.toStdString(), rig->Path("Untitled.skh"));
    EXPECT_EQ(rig->SaveDialogs[0].Filter, "Skellidorn document (*.skh);;All documents (*)");
    EXPECT_EQ(D().GetFileName(), rig->Path("named.skh")) << "the documents' extension added";
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig->Path("named.skh"))));
    EXPECT_EQ(F().windowTitle(), "named - Skellidorn");

    // With a name: the dialog starts on it. A typed name that gains the extension and then names an
    // existing file is replaced only when the user says so.
    rig->SaveChoices = {QString::fromStdString(rig->Path("named"))};
    rig->Answers = {QMessageBox::No};
    EXPECT_FALSE(rig->Controller().SaveAs());
    EXPECT_EQ(rig->SaveDialogs.back().Start.toStdString(), rig->Path("named.skh"));
    ASSERT_FALSE(rig->Messages.empty());
    EXPECT_TRUE(rig->Messages.back().Text.contains("already exists"));
    rig->SaveChoices = {QString::fromStdString(rig->Path("named"))};
    rig->Answers = {QMessageBox::Yes};
    EXPECT_TRUE(rig->Controller().SaveAs());
    rig->SaveChoices = {QString::fromStdString(rig->Path("Live.set"))};
    EXPECT_TRUE(rig->Controller().SaveAs());
    EXPECT_EQ(D().GetFileName(), rig->Path("Live.set")) << "a name with a dot keeps it";
    EXPECT_EQ(F().windowTitle(), "Live - Skellidorn");
    rig->SaveChoices = {QString::fromStdString(rig->Path(".skh"))};
    EXPECT_TRUE(rig->Controller().SaveAs());
    EXPECT_EQ(D().GetFileName(), rig->Path(".skh"));
    EXPECT_EQ(F().windowTitle(), ".skh - Skellidorn") << "a name that is all extension is its own title";

    // The open dialog: in the document folder, documents first; cancelled, nothing is asked.
    rig->Add("SDelay", 10, 10);
    rig->Messages.clear();
    EXPECT_FALSE(rig->Controller().Open());
    ASSERT_EQ(rig->OpenDialogs.size(), 1u);
    EXPECT_EQ(rig->OpenDialogs[0].Caption, "Open");
    EXPECT_EQ(rig->OpenDialogs[0].Start, rig->Dir.path());
    EXPECT_EQ(rig->OpenDialogs[0].Filter, "Skellidorn document (*.skh);;All files (*)");
    EXPECT_TRUE(rig->Messages.empty());
}

// "No" to replacing the file that a name typed without its extension names goes back to the save
// dialog with that name, as the dialog's own question does; the name chosen then, or a cancel there
// (nothing saved, the changes still marked), decides.
TEST_F(DocumentFile, NoToReplacingAFileGoesBackToTheSaveDialogWithTheNameChosen)
{
    rig->Add("RingAM", 30, 30);
    const std::string path = rig->Path("take1.skh");
    const std::string old = "the first take\r\n";
    const QString typed = QString::fromStdString(rig->Path("take1"));
    const struct
    {
        const char* what;
        std::deque<QMessageBox::StandardButton> answers;
        std::deque<QString> choices; // the save dialog's, one after another
        int dialogs;                 // save dialogs shown
        const char* saved;           // the document's file afterwards, or null when not saved
    } cases[] = {
        {"No, then another name", {QMessageBox::No}, {typed, QString::fromStdString(rig->Path("take2"))}, 2,
         "take2.skh"},
        {"No, then a cancel", {QMessageBox::No}, {typed}, 2, nullptr},
        {"No, then the same name, and Yes", {QMessageBox::No, QMessageBox::Yes}, {typed, typed}, 2, "take1.skh"},
        {"Yes", {QMessageBox::Yes}, {typed}, 1, "take1.skh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(path, old);
        std::remove(rig->Path("take2.skh").c_str());
        D().SetFileName(rig->Path("song.skh"));
        D().Modified = true;
        rig->Messages.clear();
        rig->SaveDialogs.clear();
        rig->Answers = c.answers;
        rig->SaveChoices = c.choices;
        EXPECT_EQ(rig->Controller().SaveAs(), c.saved != nullptr);
        ASSERT_EQ(rig->Messages.size(), c.answers.size());
        EXPECT_EQ(rig->Messages[0].Text, QString::fromStdString(path) + " already exists.\nDo you want to replace it?");
        EXPECT_EQ(rig->Messages[0].Caption, "Save");
        ASSERT_EQ(static_cast<int>(rig->SaveDialogs.size()), c.dialogs);
        if (c.dialogs > 1) {
            EXPECT_EQ(rig->SaveDialogs[1].Start.toStdString(), path) << "back with the name chosen";
            EXPECT_EQ(rig->SaveDialogs[1].Caption, "Save");
        }
        if (c.saved == nullptr || std::string(c.saved) != "take1.skh") {
            EXPECT_EQ(FileText(path), old) << "byte for byte";
        }
        if (c.saved != nullptr) {
            EXPECT_EQ(D().GetFileName(), rig->Path(c.saved));
            EXPECT_EQ(FileText(rig->Path(c.saved)), D().Text());
            EXPECT_FALSE(rig->Modified());
        } else {
            EXPECT_EQ(D().GetFileName(), rig->Path("song.skh"));
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig->Path("song.skh"))));
            EXPECT_TRUE(rig->Modified());
        }
    }
}

// Save and Save As onto each kind of node. The new text is written beside the file and renamed over
// it, so only a regular file (or a free name) takes it; a link is followed to where it leads. A named
// pipe, a socket or a device node is refused with a message that names it, and stays as it was; the
// document keeps its name and its changes.
TEST_F(DocumentFile, ASaveReplacesOnlyARegularFileAndRefusesAPipeASocketOrADevice)
{
    const std::string dir = rig->Dir.path().toStdString();
    const dev_t devNull = makedev(1, 3);
    struct Case
    {
        const char* what;
        std::function<bool(const std::string& target)> make; // false: cannot be made here
        Node after;          // the target's node afterwards
        const char* written; // the name that holds the document (null: refused; "": the target itself)
        const char* why;     // the refusal's reason after the file's name
    } cases[] = {
        {"a regular file", [](const std::string& t) { PutFile(t, "old"); return true; }, {'f'}, "", nullptr},
        {"a link to a file",
         [&](const std::string& t) {
             PutFile(dir + "/real.skh", "old");
             return symlink("real.skh", t.c_str()) == 0;
         },
         {'l'}, "real.skh", nullptr},
        {"a FIFO", [](const std::string& t) { return mkfifo(t.c_str(), 0644) == 0; }, {'p'}, nullptr,
         "it is a named pipe, not a regular file."},
        {"a socket", [](const std::string& t) { return testsupport::MakeSocketNode(t); }, {'s'}, nullptr,
         "it is a socket, not a regular file."},
        // Only the superuser makes device nodes, and only the superuser could rename over one in /dev.
        {"a copy of the null device",
         [&](const std::string& t) { return geteuid() == 0 && mknod(t.c_str(), S_IFCHR | 0666, devNull) == 0; },
         {'c', devNull}, nullptr, "it is a device, not a regular file."},
        {"a link to a FIFO",
         [](const std::string& t) {
             const std::string pipe = t + ".pipe";
             return mkfifo(pipe.c_str(), 0644) == 0 && symlink(pipe.c_str(), t.c_str()) == 0;
         },
         {'l'}, nullptr, nullptr},
    };
    const std::string home = SaveOne("home.skh");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool saveAs : {false, true}) {
            SCOPED_TRACE(saveAs ? "Save As" : "Save");
            const std::string target = rig->Path("target" + std::to_string(n++) + ".skh");
            if (!c.make(target)) {
                std::cout << "not made here, skipped: " << c.what << "\n";
                continue;
            }
            const std::string name = saveAs ? home : target;
            D().SetFileName(name);
            F().UpdateCaption();
            rig->Add("SDelay", 40, 20 + 10 * n);
            ASSERT_TRUE(rig->Modified());
            const std::vector<std::string> before = FolderNames(rig->Dir);
            rig->Messages.clear();
            rig->SaveChoices = {QString::fromStdString(target)};
            const bool saved = saveAs ? rig->Controller().SaveAs() : rig->Controller().Save();
            EXPECT_EQ(saved, c.written != nullptr);
            EXPECT_EQ(NodeAt(target), c.after);
            EXPECT_EQ(FolderNames(rig->Dir), before) << "nothing made or left beside it";
            if (c.written != nullptr) {
                const std::string holder = *c.written ? dir + "/" + c.written : target;
                EXPECT_EQ(NodeAt(holder).Kind, 'f');
                EXPECT_EQ(FileText(holder), D().Text());
                EXPECT_TRUE(rig->Messages.empty());
                EXPECT_EQ(D().GetFileName(), target);
                EXPECT_FALSE(rig->Modified());
                continue;
            }
            const std::string why =
                c.why ? c.why : "it leads to \"" + target + ".pipe\", a named pipe, not a regular file.";
            EXPECT_EQ(rig->Messages.size(), 1u);
            const Message said = rig->Messages.empty() ? Message{} : rig->Messages[0];
            EXPECT_EQ(said.Text.toStdString(), "The document cannot be saved as \"" + target + "\": " + why);
            EXPECT_EQ(said.Caption, "Skellidorn");
            if (c.after.Kind == 'l') {
                EXPECT_EQ(NodeAt(target + ".pipe").Kind, 'p') << "what the link leads to untouched";
            }
            EXPECT_EQ(D().GetFileName(), name) << "the name kept";
            EXPECT_EQ(F().windowTitle().toStdString(), SKDocument::TitleOf(name) + " - Skellidorn");
            EXPECT_TRUE(rig->Modified()) << "the changes still unsaved";
        }
    }
}

// A processor that plays a file, naming its file property; the other text property is no file.
class FilePlayer : public KVSignalProcessor
{
public:
    FilePlayer() : KVSignalProcessor(nullptr, 0, 1) {}
    void Process() override {}
    KVPropertyTable* GetPropertyTable() override
    {
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, *this, {{"Gain", Gain}, {"LoopFile", LoopFile}, {"Label", Label}});
    }
    std::vector<std::string> SoundFilePropertyNames() const override { return {"LoopFile"}; }
    KVDoubleProperty Gain{1.0};
    KVCStringProperty LoopFile;
    KVCStringProperty Label;
};

TEST_F(DocumentFile, SaveAsReBasesTheSoundFileNamesOntoTheNewFolder)
{
    TMakerTemplate<FilePlayer, void> maker("FilePlayer", "Signal Generators", 0, false);
    // Its contraptions go before the maker does, whatever the test's end.
    struct Dismantle
    {
        TMainForm& Form;
        ~Dismantle() { Form.PatcherPanel->Clear(); }
    } dismantle{F()};
    const std::string root = rig->Dir.path().toStdString();
    PutFile(root + "/songs/loops/beat.wav", "RIFF");
    QDir().mkpath(QString::fromStdString(root + "/other"));

    F().LastPatcherX = 10;
    F().LastPatcherY = 10;
    F().NewContraptionItemClick(&maker);
    ASSERT_EQ(rig->Panel()->NodeCount(), 1);
    TSkellingContraption* c = DocumentRig::Of(rig->Panel()->Nodes(0));
    auto* player = static_cast<FilePlayer*>(c->Processor);
    // As the player's editor stores them while the document lives in songs/.
    player->LoopFile.Set("loops/beat.wav");
    player->Label.Set("loops/beat.wav");
    c->StorePreset(0);
    player->LoopFile.Set("gone.wav"); // a file that is not there
    c->StorePreset(1);
    player->LoopFile.Set("loops/beat.wav");
    D().SetFileName(root + "/songs/doc.skh");
    ASSERT_TRUE(rig->Controller().Save());

    auto preset = [&](int slot) {
        const KVProperty* v = c->Presets[static_cast<size_t>(slot)]->ValueAt(1);
        const char* text = v ? static_cast<const KVCStringProperty*>(v)->Get() : nullptr;
        return std::string(text ? text : "");
    };
    struct Case
    {
        const char* what;
        std::string target;
        bool saved;
        std::string file, preset0, preset1;
    } cases[] = {
        {"into a folder beside: absolute", root + "/other/moved.skh", true, root + "/songs/loops/beat.wav",
         root + "/songs/loops/beat.wav", root + "/songs/gone.wav"},
        {"a failed save changes nothing", root + "/missing/x.skh", false, root + "/songs/loops/beat.wav",
         root + "/songs/loops/beat.wav", root + "/songs/gone.wav"},
        {"into the folder above: relative again", root + "/top.skh", true, "songs/loops/beat.wav",
         "songs/loops/beat.wav", "songs/gone.wav"},
        {"back where it was", root + "/songs/doc.skh", true, "loops/beat.wav", "loops/beat.wav", "gone.wav"},
    };
    std::string name = D().GetFileName();
    for (const Case& c2 : cases) {
        rig->SaveChoices = {QString::fromStdString(c2.target)};
        EXPECT_EQ(rig->Controller().SaveAs(), c2.saved) << c2.what;
        if (c2.saved)
            name = c2.target;
        EXPECT_EQ(D().GetFileName(), name) << c2.what;
        EXPECT_EQ(SoundFilePaths().DocumentDirectory, DirectoryOfPath(name) + "/") << c2.what;
        EXPECT_EQ(std::string(player->LoopFile.Get()), c2.file) << c2.what;
        EXPECT_EQ(preset(0), c2.preset0) << c2.what;
        EXPECT_EQ(preset(1), c2.preset1) << c2.what;
        EXPECT_EQ(std::string(player->Label.Get()), "loops/beat.wav") << "not a sound file: " << c2.what;
        EXPECT_EQ(ResolveSoundFileName(player->LoopFile.Get()), root + "/songs/loops/beat.wav") << c2.what;
        if (c2.saved) {
            EXPECT_NE(FileText(name).find('"' + c2.file + '"'), std::string::npos) << c2.what;
        }
    }
}

TEST_F(DocumentFile, TheLoopPlayerAndTheDrumMachineNameTheirFilesAndSaveAsReBasesThem)
{
    const std::string root = rig->Dir.path().toStdString();
    PutFile(root + "/songs/loops/beat.wav", "RIFF");
    QDir().mkpath(QString::fromStdString(root + "/other"));
    SetSoundFileDocumentDirectory(root + "/songs/doc.skh");
    struct Case
    {
        const char* maker;
        std::vector<std::string> names;
    } cases[] = {
        {"LoopPlayer", {"LoopFile"}},
        {"Drums", {"File_0", "File_1", "File_2", "File_3", "File_4"}},
    };
    std::vector<KVCStringProperty*> files;
    for (const Case& c : cases) {
        QJPatcherNode* node = rig->Add(c.maker, 10, 10);
        ASSERT_NE(node, nullptr) << c.maker;
        KVSignalProcessor* p = DocumentRig::Of(node)->Processor;
        EXPECT_EQ(p->SoundFilePropertyNames(), c.names) << c.maker;
        KVPropertyTable* table = p->GetPropertyTable();
        for (const std::string& name : c.names) {
            ASSERT_GE(table->IndexOf(name.c_str()), 0) << c.maker << " " << name;
            KVProperty& property = table->PropertyNamed(name.c_str());
            ASSERT_EQ(property.TypeCodeOf(), KVProperty::CStringType) << c.maker << " " << name;
            files.push_back(static_cast<KVCStringProperty*>(&property));
            files.back()->Set("loops/beat.wav");
        }
    }
    rig->SaveChoices = {QString::fromStdString(root + "/other/kit.skh")};
    ASSERT_TRUE(rig->Controller().SaveAs());
    for (KVCStringProperty* f : files)
        EXPECT_EQ(std::string(f->Get()), root + "/songs/loops/beat.wav");
}

} // namespace
