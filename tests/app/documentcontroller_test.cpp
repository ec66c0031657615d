// The document controller over a pretend document and pretend questions: which questions each
// command asks in which state, what it does to the document after each answer, and that a save that
// failed stops whatever asked for it.
#include "app/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Stands in for the document under the controller: each call appends its name to the shared log,
// so a case can compare the exact order of steps, and the public flags choose which of open, read,
// write and the save dialog fail.
class FakeDocument : public QJDocument
{
public:
    explicit FakeDocument(Log& log) : L(log) {}
    // The controller's cases show an empty Name taking the Save As path rather than a plain write,
    // so "" in a Setup means untitled.
    bool HasFileName() const override { return !Name.empty(); }
    void New() override
    {
        L.push_back("new");
        Name.clear();
    }
    bool Open(const std::string& path) override
    {
        L.push_back("open " + path);
        // Name changes only on success, so a failed open keeps the previous file name.
        if (OpenSucceeds)
            Name = path;
        return OpenSucceeds;
    }
    bool Read() override
    {
        L.push_back("read");
        return ReadSucceeds;
    }
    bool Write() override
    {
        L.push_back("write");
        return WriteSucceeds;
    }
    bool SaveAs() override
    {
        L.push_back("save as");
        // A cancelled dialog returns false before any write; otherwise the log shows "save as"
        // then "write", and the result is the write's.
        if (!SaveAsChosen)
            return false;
        Name = "/chosen.skh";
        return Write();
    }
    void UpdateModified() override
    {
        L.push_back("update");
        // Merges a change not yet counted: once true, Modified stays true here, and Modified false
        // with Pending true becomes true, which is why the pending case is asked about saving.
        Modified = Modified || Pending;
    }
    void ClearModified() override
    {
        L.push_back("clear");
        // Both are cleared so a later update cannot bring back a change that was already saved or
        // discarded.
        Modified = Pending = false;
    }

    // Shared with FakeQueries, so document steps and questions interleave in one log in the order
    // they happened.
    Log& L;
    std::string Name;
    bool Pending = false; // a change the document has not merged yet
    bool OpenSucceeds = true, ReadSucceeds = true, WriteSucceeds = true, SaveAsChosen = true;
};

enum class Answer { Yes, No, Cancel };

class FakeQueries : public QJDocumentQueries
{
public:
    explicit FakeQueries(Log& log) : L(log) {}
    // Cancel sets cancel and returns false, Yes returns true, and No returns false with cancel
    // false, so No differs from Cancel only through the out parameter.
    bool AskSaveChanges(bool& cancel) override
    {
        L.push_back("ask save");
        cancel = Save == Answer::Cancel;
        return Save == Answer::Yes;
    }
    bool ConfirmRevert() override
    {
        L.push_back("ask revert");
        return RevertYes;
    }
    std::string ChooseFileToOpen() override
    {
        L.push_back("choose");
        // The cases with chosen set to "" expect nothing after "choose", so the controller treats
        // that result as the dialog being cancelled.
        return Chosen;
    }
    Log& L;
    Answer Save = Answer::No;
    bool RevertYes = true;
    std::string Chosen = "/b.skh";
};

// One command's starting state. The defaults are a named, unmodified document with every step
// succeeding and the save question answered No; each case's designated initializers override only
// what differs.
struct Setup
{
    const char* name = "/a.skh"; // "" for untitled
    bool modified = false;
    bool pending = false;
    Answer save = Answer::No;
    bool saveAsChosen = true;
    bool writeOk = true;
    bool openOk = true;
    bool readOk = true;
    bool revertYes = true;
    const char* chosen = "/b.skh";
};

struct Outcome
{
    bool result;
    Log log;
    // Read from the fake after the command, so a failed or cancelled save shows up as true.
    bool modified; // afterwards
};

template <class Command>
Outcome RunCommand(const Setup& s, Command command)
{
    Log log;
    FakeDocument doc(log);
    FakeQueries queries(log);
    doc.Name = s.name;
    doc.Modified = s.modified;
    doc.Pending = s.pending;
    doc.SaveAsChosen = s.saveAsChosen;
    doc.WriteSucceeds = s.writeOk;
    doc.OpenSucceeds = s.openOk;
    doc.ReadSucceeds = s.readOk;
    queries.Save = s.save;
    queries.RevertYes = s.revertYes;
    queries.Chosen = s.chosen;
    // Fresh fakes and a fresh controller for each run, so no state carries from one case to the
    // next; the controller holds pointers to these locals and lives only within this call.
    QJDocumentController controller(&queries, &doc);
    const bool result = command(controller);
    return {result, log, doc.Modified};
}

struct Case
{
    const char* what;
    Setup setup;
    Outcome expect;
};

// Every expectation carries the case's description, so a failing row is named in the output.
void Check(const Case& c, const Outcome& got)
{
    EXPECT_EQ(got.result, c.expect.result) << c.what;
    EXPECT_EQ(got.log, c.expect.log) << c.what;
    EXPECT_EQ(got.modified, c.expect.modified) << c.what;
}

TEST(DocumentController, NewAsksOnlyAboutAModifiedDocumentAndAFailedSaveStopsIt)
{
    // A Yes saves first: its "clear" comes before "new", and the New adds a second "clear". Any
    // failure or cancel stops before "new" and leaves Modified true.
    const Case cases[] = {
        {"unmodified: nothing asked", {}, {true, {"update", "new", "clear"}, false}},
        {"a change the patch saw counts", {.pending = true}, {true, {"update", "ask save", "new", "clear"}, false}},
        {"No: not saved", {.modified = true}, {true, {"update", "ask save", "new", "clear"}, false}},
        {"Cancel: everything kept", {.modified = true, .save = Answer::Cancel}, {false, {"update", "ask save"}, true}},
        {"Yes with a name: written first",
         {.modified = true, .save = Answer::Yes},
         {true, {"update", "ask save", "write", "clear", "new", "clear"}, false}},
        {"Yes and the write fails: nothing replaced",
         {.modified = true, .save = Answer::Yes, .writeOk = false},
         {false, {"update", "ask save", "write"}, true}},
        {"Yes untitled: the save dialog",
         {.name = "", .modified = true, .save = Answer::Yes},
         {true, {"update", "ask save", "save as", "write", "clear", "new", "clear"}, false}},
        {"Yes untitled and the dialog cancelled: cancels the New",
         {.name = "", .modified = true, .save = Answer::Yes, .saveAsChosen = false},
         {false, {"update", "ask save", "save as"}, true}},
    };
    for (const Case& c : cases)
        Check(c, RunCommand(c.setup, [](QJDocumentController& k) { return k.New(); }));
}

TEST(DocumentController, OpenAsksForTheFileFirstAndClearsTheFlagOnlyWhenTheFileWasRead)
{
    // The file is chosen before the document is updated or any question asked, so a cancelled
    // dialog leaves a modified document untouched.
    const Case cases[] = {
        {"the dialog cancelled: no save question",
         {.modified = true, .chosen = ""},
         {false, {"choose"}, true}},
        {"unmodified", {}, {true, {"choose", "update", "open /b.skh", "clear"}, false}},
        {"modified, No", {.modified = true}, {true, {"choose", "update", "ask save", "open /b.skh", "clear"}, false}},
        {"modified, Cancel", {.modified = true, .save = Answer::Cancel}, {false, {"choose", "update", "ask save"}, true}},
        {"Yes untitled and the save dialog cancelled",
         {.name = "", .modified = true, .save = Answer::Yes, .saveAsChosen = false},
         {false, {"choose", "update", "ask save", "save as"}, true}},
        {"a file that could not be read: the flag stays",
         {.modified = true, .openOk = false},
         {false, {"choose", "update", "ask save", "open /b.skh"}, true}},
    };
    for (const Case& c : cases)
        Check(c, RunCommand(c.setup, [](QJDocumentController& k) { return k.Open(); }));

    // A known path skips the dialog; no path does nothing.
    Check({"a known path", {}, {true, {"update", "open /c.skh", "clear"}, false}},
          RunCommand({}, [](QJDocumentController& k) { return k.OpenFile("/c.skh"); }));
    // An empty path returns false before touching the document or asking anything, so the log
    // stays empty.
    Check({"no path", {.modified = true}, {false, {}, true}},
          RunCommand({.modified = true}, [](QJDocumentController& k) { return k.OpenFile(""); }));
}

TEST(DocumentController, SaveAndSaveAsReportWhetherTheFileWasWritten)
{
    // Save writes directly when named and goes through Save As when untitled; "clear" follows only
    // a successful write.
    const Case save[] = {
        {"with a name", {.modified = true}, {true, {"write", "clear"}, false}},
        {"the write fails: still modified", {.modified = true, .writeOk = false}, {false, {"write"}, true}},
        {"untitled: the dialog", {.name = "", .modified = true}, {true, {"save as", "write", "clear"}, false}},
        {"untitled, cancelled", {.name = "", .modified = true, .saveAsChosen = false}, {false, {"save as"}, true}},
    };
    for (const Case& c : save)
        Check(c, RunCommand(c.setup, [](QJDocumentController& k) { return k.Save(); }));
    const Case saveAs[] = {
        {"chosen", {.modified = true}, {true, {"save as", "write", "clear"}, false}},
        {"cancelled", {.modified = true, .saveAsChosen = false}, {false, {"save as"}, true}},
        {"the write fails", {.modified = true, .writeOk = false}, {false, {"save as", "write"}, true}},
    };
    for (const Case& c : saveAs)
        Check(c, RunCommand(c.setup, [](QJDocumentController& k) { return k.SaveAs(); }));
}

TEST(DocumentController, RevertNeedsAFileNameAndAYes)
{
    // The untitled case refuses before the question, and only a successful read clears the flag.
    const Case cases[] = {
        {"untitled: refused without asking", {.name = "", .modified = true}, {false, {}, true}},
        {"No", {.modified = true, .revertYes = false}, {false, {"ask revert"}, true}},
        {"Yes", {.modified = true}, {true, {"ask revert", "read", "clear"}, false}},
        {"Yes, but nothing could be read: the flag stays",
         {.modified = true, .readOk = false},
         {false, {"ask revert", "read"}, true}},
    };
    for (const Case& c : cases)
        Check(c, RunCommand(c.setup, [](QJDocumentController& k) { return k.Revert(); }));
}

TEST(DocumentController, CloseIsAllowedUnlessCancelledOrTheSaveFailed)
{
    // No allows the close but clears nothing, so Modified stays true afterwards; only a successful
    // save clears it.
    const Case cases[] = {
        {"unmodified", {}, {true, {"update"}, false}},
        {"modified, No", {.modified = true}, {true, {"update", "ask save"}, true}},
        {"modified, Yes", {.modified = true, .save = Answer::Yes}, {true, {"update", "ask save", "write", "clear"}, false}},
        {"modified, Cancel", {.modified = true, .save = Answer::Cancel}, {false, {"update", "ask save"}, true}},
        {"Yes, the write fails", {.modified = true, .save = Answer::Yes, .writeOk = false},
         {false, {"update", "ask save", "write"}, true}},
        {"Yes untitled, the dialog cancelled", {.name = "", .modified = true, .save = Answer::Yes, .saveAsChosen = false},
         {false, {"update", "ask save", "save as"}, true}},
    };
    for (const Case& c : cases)
        Check(c, RunCommand(c.setup, [](QJDocumentController& k) { return k.CanClose(); }));
}

// With a null document every command returns false and CanClose returns true, without asking
// anything, so the log stays empty.
TEST(DocumentController, WithoutADocumentEveryCommandRefusesAndCloseIsAllowed)
{
    Log log;
    FakeQueries queries(log);
    QJDocumentController controller(&queries, nullptr);
    EXPECT_FALSE(controller.New());
    EXPECT_FALSE(controller.Open());
    EXPECT_FALSE(controller.OpenFile("/a.skh"));
    EXPECT_FALSE(controller.Save());
    EXPECT_FALSE(controller.SaveAs());
    EXPECT_FALSE(controller.Revert());
    EXPECT_TRUE(controller.CanClose());
    EXPECT_EQ(log, Log{});
}

} // namespace
