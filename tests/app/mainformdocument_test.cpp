// The main window with its real document: File > Save greyed until something changed, what marks the
// document modified and what does not, audio restarted after an Open as far as the loaded patch
// allows, the recent list as documents are left, and a walk through the File menu as a new user
// takes it: save, quit, reopen, save elsewhere, revert.
#include "document_fixture.h"

#include "controls/QJNumberEdit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>

using namespace doctest;

namespace {

using Names = std::vector<std::string>;

class MainFormDocument : public ::testing::Test
{
protected:
    void SetUp() override { rig = std::make_unique<DocumentRig>(); }
    void TearDown() override { rig.reset(); }

    TMainForm& F() { return *rig->Form; }
    TAudioEngineModule& E() { return *rig->Engine; }
    // Opens the File menu as the user does (its items take their states), then closes it.
    void PeekFileMenu()
    {
        F().FileMenu->popup(QPoint(0, 0));
        F().FileMenu->hide();
    }
    bool SaveOffered()
    {
        F().FileMenu->popup(QPoint(0, 0));
        const bool on = F().FileSaveItem->isEnabled();
        F().FileMenu->hide();
        return on;
    }
    QStringList ReopenCaptions() { return ReopenCaptionsOf(F()); }
    std::string Empty(const std::string& name)
    {
        const std::string path = rig->Path(name);
        PutFile(path, rig->Doc().Text());
        return path;
    }
    void ChooseToOpen(const std::string& path) { rig->OpenChoices = {QString::fromStdString(path)}; }

    std::unique_ptr<DocumentRig> rig;
};

TEST_F(MainFormDocument, SaveIsGreyedUntilAnEditorIsMovedAndTheTempoMarksTheDocument)
{
    QJPatcherNode* ring = rig->Add("RingAM", 30, 30);
    DocumentRig::Of(ring)->ShowForm();
    rig->SaveChoices = {QString::fromStdString(rig->Path("edit.skh"))};
    F().FileSaveItemClick();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(rig->Path("edit.skh"))));
    EXPECT_FALSE(SaveOffered());

    ChooseToOpen(rig->Path("edit.skh"));
    F().FileOpenItemClick();
    EXPECT_TRUE(rig->Messages.empty());
    EXPECT_FALSE(SaveOffered()) << "loading, with its editor reopened, changes nothing";

    auto* form = dynamic_cast<TContraptionForm*>(TContraptionFactory::Instance()->FindContraption("RingAM_1")->FormState->Form);
    ASSERT_NE(form, nullptr);
    form->SetBounds(form->Bounds().x() + 20, form->Bounds().y() + 10, form->Bounds().width(), form->Bounds().height());
    EXPECT_TRUE(SaveOffered());
    F().FileMenu->popup(QPoint(0, 0));
    EXPECT_TRUE(F().FileRevertItem->isEnabled());
    F().FileMenu->hide();

    // Saved again: greyed; then a tempo typed into the box marks it.
    F().FileSaveItem->trigger();
    EXPECT_FALSE(SaveOffered());
    QTest::keyClick(F().TempoNumberEdit->Edit(), Qt::Key_Up);
    ASSERT_EQ(F().TempoNumberEdit->Value(), 121.0);
    EXPECT_TRUE(SaveOffered());
    F().FileSaveItem->trigger();
    EXPECT_NE(FileText(rig->Path("edit.skh")).find("tempo:\r\n\t121\r\n"), std::string::npos);
}

TEST_F(MainFormDocument, CtrlSAndTheSaveButtonSaveEvenWhenNothingChangedAndAskForANameWhenUntitled)
{
    // Untitled and unchanged: the tool bar's Save opens the save dialog.
    ASSERT_FALSE(rig->Modified());
    F().SpeedButton3->click();
    ASSERT_EQ(rig->SaveDialogs.size(), 1u);
    EXPECT_EQ(rig->SaveDialogs[0].Caption, "Save");
    EXPECT_FALSE(rig->Doc().HasFileName()) << "the dialog was cancelled";

    rig->Add("Gen", 20, 20);
    const std::string path = rig->Path("kept.skh");
    rig->SaveChoices = {QString::fromStdString(path)};
    F().SpeedButton3->click();
    ASSERT_EQ(rig->Doc().GetFileName(), path);
    const std::string text = FileText(path);
    ASSERT_FALSE(rig->Modified());

    // Titled and unchanged, its file damaged meanwhile: Ctrl+S writes it again, asking nothing.
    for (const char* damage : {"", "half a"}) {
        PutFile(path, damage);
        F().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
        QTest::keyClick(F().PatcherPanel, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(FileText(path), text) << '"' << damage << '"';
    }
    EXPECT_EQ(rig->SaveDialogs.size(), 2u) << "a dialog only while it was untitled";
    EXPECT_TRUE(rig->Messages.empty());
}

TEST_F(MainFormDocument, ACordDrawnAfterOpenIsAskedAboutOnClosingSavedAndThereWhenReopened)
{
    QJPatcherNode* gen = rig->Add("Gen", 20, 20);
    QJPatcherNode* fx = rig->Add("Fx", 40, 120);
    ASSERT_TRUE(gen && fx);
    rig->Cord(gen, 0, fx, 0); // one cord the reader makes again
    const std::string path = rig->Path("cords.skh");
    rig->SaveChoices = {QString::fromStdString(path)};
    F().FileSaveAsItemClick();
    ChooseToOpen(path);
    F().FileOpenItemClick();
    ASSERT_EQ(rig->Cords(), (Names{"Gen_1:0>Fx_1:0"}));
    EXPECT_FALSE(SaveOffered()) << "the cords the reader made change nothing";

    // A cord drawn with the mouse: closing asks, and Cancel keeps it all.
    auto node = [this](const std::string& name) {
        for (int i = 0; i < rig->Panel()->NodeCount(); ++i)
            if (DocumentRig::Of(rig->Panel()->Nodes(i))->Name == name)
                return rig->Panel()->Nodes(i);
        return static_cast<QJPatcherNode*>(nullptr);
    };
    rig->Cord(node("Gen_1"), 1, node("Fx_1"), 1);
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 2);
    EXPECT_TRUE(SaveOffered());
    rig->Messages.clear();
    rig->Answers = {QMessageBox::Cancel};
    EXPECT_FALSE(F().close());
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Text, SKDocumentQueries::SaveChangesText);

    // Yes: saved, the window may go; the document read again has the drawn cord.
    rig->Messages.clear();
    rig->Answers = {QMessageBox::Yes};
    EXPECT_TRUE(F().close());
    EXPECT_EQ(rig->Messages.size(), 1u);
    F().show();
    F().FileNewItemClick();
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 0);
    ChooseToOpen(path);
    F().FileOpenItemClick();
    EXPECT_EQ(rig->Cords(), (Names{"Gen_1:0>Fx_1:0", "Gen_1:1>Fx_1:1"}));
    EXPECT_FALSE(SaveOffered());

    // Deleting one marks the document too.
    rig->Panel()->DeleteConnection(rig->Panel()->Connections(0));
    EXPECT_TRUE(SaveOffered());
}

TEST_F(MainFormDocument, OpenRestartsTheAudioThatRanWhenTheLoadedPatchStillHasItsStages)
{
    // The SoundIn added last: no press raises it above the others.
    QJPatcherNode* gen = rig->Add("Gen", 20, 20);
    QJPatcherNode* out = rig->Add("SoundOut", 40, 120);
    ASSERT_TRUE(gen && out);
    rig->Cord(gen, 0, out, 0);
    rig->Add("SoundIn", 160, 20);
    rig->SaveChoices = {QString::fromStdString(rig->Path("live.skh"))};
    F().FileSaveItemClick();
    // The same patch without its SoundIn.
    rig->Panel()->DeleteNode(rig->Panel()->Nodes(rig->Panel()->NodeCount() - 1));
    ASSERT_FALSE(E().HasSoundIn());
    rig->SaveChoices = {QString::fromStdString(rig->Path("out-only.skh"))};
    F().FileSaveAsItemClick();
    ASSERT_TRUE(E().HasSoundOut());

    ChooseToOpen(rig->Path("live.skh"));
    F().FileOpenItemClick();
    ASSERT_TRUE(E().HasLiveSoundIn());
    F().StartDACsClick();
    F().StartADCsClick();
    ASSERT_TRUE(E().IsOutputRunning() && E().IsInputRunning());

    struct Case
    {
        const char* file;
        size_t nodes;
        bool output, input;
    } cases[] = {{"live.skh", 3, true, true}, {"out-only.skh", 2, true, false}, {"live.skh", 3, true, false}};
    for (const Case& c : cases) {
        ChooseToOpen(rig->Path(c.file));
        F().FileOpenItemClick();
        EXPECT_EQ(rig->NodeNames().size(), c.nodes) << c.file;
        EXPECT_EQ(E().IsOutputRunning(), c.output) << c.file;
        EXPECT_EQ(E().IsInputRunning(), c.input) << "input restarts only when it ran: " << c.file;
        EXPECT_EQ(F().DACsSpeedButton->isChecked(), c.output) << c.file;
        EXPECT_EQ(F().ADCsSpeedButton->isChecked(), c.input) << c.file;
        EXPECT_EQ(rig->Cords(), (Names{"Gen_1:0>SoundOut:0"})) << c.file;
        EXPECT_EQ(TContraptionFactory::Instance()->FindContraption("SoundOut")->Processor, E().SoundOut.get()) << c.file;
    }
}

TEST_F(MainFormDocument, TheRecentListHoldsTheDocumentsLeftNewestFirst)
{
    const std::string a = Empty("a.skh"), b = Empty("b.skh"), c = Empty("c.skh");
    EXPECT_EQ(ReopenCaptions(), QStringList{});
    EXPECT_FALSE(F().FileReopenItem->menuAction()->isEnabled()) << "nothing to reopen";
    for (const std::string& path : {a, b, c}) {
        ChooseToOpen(path);
        F().FileOpenItemClick();
    }
    EXPECT_EQ(F().ReloadManager->Files(), (Names{b, a})) << "untitled left nothing; A, then B";
    EXPECT_EQ(ReopenCaptions(), (QStringList{"&0 " + QString::fromStdString(b), "&1 " + QString::fromStdString(a)}));

    // A Reopen item opens its document; the one left moves up.
    PeekFileMenu();
    F().FileReopenItem->actions()[1]->trigger();
    EXPECT_EQ(rig->Doc().GetFileName(), a);
    EXPECT_EQ(F().windowTitle(), "a - Skellidorn");
    EXPECT_EQ(F().ReloadManager->Files(), (Names{c, b, a}));

    // A document that has gone away: reported, the current one stays and the list is unchanged.
    ASSERT_EQ(std::remove(b.c_str()), 0);
    rig->Messages.clear();
    PeekFileMenu();
    F().FileReopenItem->actions()[1]->trigger();
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Text, SKDocument::OpenError);
    EXPECT_EQ(rig->Doc().GetFileName(), a);
    EXPECT_EQ(F().ReloadManager->Files(), (Names{c, b, a}));

    // New leaves the document too; closing the program adds the one open.
    F().FileNewItemClick();
    EXPECT_EQ(F().ReloadManager->Files(), (Names{a, c, b}));
    ChooseToOpen(c);
    F().FileOpenItemClick();
    EXPECT_TRUE(F().close());
    EXPECT_EQ(F().ReloadManager->Files(), (Names{c, a, b}));
}

TEST_F(MainFormDocument, AFileRefusedAsNoDocumentHasLeftTheDocumentWhichGoesOnTheRecentList)
{
    const std::string song = Empty("song.skh");
    const std::string notes = rig->Path("notes.txt"), newer = rig->Path("newer.skh");
    PutFile(notes, "shopping list\r\n");
    PutFile(newer, ".skh 2.0\r\nend\r\n");
    const struct
    {
        const char* what;
        bool reopen; // through a Reopen item, else through File > Open
        std::string target;
        const char* message;
    } cases[] = {
        {"Open: not a document", false, notes, SKDocument::NotADocument},
        {"Open: a newer version", false, newer, SKDocument::NewerVersion},
        {"Reopen: not a document", true, notes, SKDocument::NotADocument},
        {"Reopen: a newer version", true, newer, SKDocument::NewerVersion},
    };
    for (const auto& c : cases) {
        F().FileNewItemClick();
        ChooseToOpen(song);
        F().FileOpenItemClick();
        ASSERT_EQ(rig->Doc().GetFileName(), song) << c.what;
        F().ReloadManager->Add(c.target); // where a Reopen item finds it
        rig->Messages.clear();
        if (c.reopen) {
            PeekFileMenu();
            F().FileReopenItem->actions()[0]->trigger();
        } else {
            ChooseToOpen(c.target);
            F().FileOpenItemClick();
        }
        ASSERT_EQ(rig->Messages.size(), 1u) << c.what;
        EXPECT_EQ(rig->Messages[0].Text, c.message) << c.what;
        EXPECT_FALSE(rig->Doc().HasFileName()) << "an empty untitled patch: " << c.what;
        ASSERT_FALSE(F().ReloadManager->Files().empty()) << c.what;
        EXPECT_EQ(F().ReloadManager->Files()[0], song) << "the document left heads the list: " << c.what;
    }
}

TEST_F(MainFormDocument, ANewUserSavesQuitsReopensSavesElsewhereAndReverts)
{
    // A patch, saved with Ctrl+S's command: untitled, so the save dialog.
    QJPatcherNode* gen = rig->Add("Gen", 20, 20);
    QJPatcherNode* fx = rig->Add("Fx", 60, 140);
    rig->Cord(gen, 1, fx, 0);
    DocumentRig::Of(fx)->ShowForm();
    const std::string first = rig->Path("songs/first.skh");
    QDir().mkpath(QString::fromStdString(DirectoryOfPath(first)));
    rig->SaveChoices = {QString::fromStdString(first)};
    F().FileSaveItem->trigger();
    EXPECT_EQ(F().windowTitle(), "first - Skellidorn");
    const std::string saved = FileText(first);
    ASSERT_FALSE(saved.empty());
    const Names nodes = rig->NodeNames(); // in their z-order, which the cord's drag changed
    ASSERT_EQ(nodes.size(), 2u);

    // Quit: nothing unsaved, so no question; the window goes and the recent list is written.
    rig->Messages.clear();
    EXPECT_TRUE(F().close());
    EXPECT_TRUE(rig->Messages.empty());
    rig->Form.reset();
    EXPECT_EQ(rig->Store.ReadValue(QJReloadManager::DefaultKey(), "File_0"), first);

    // The next start: File > Reopen offers it, and it comes back as it was.
    rig->Form = std::make_unique<TMainForm>(rig->Engine.get());
    rig->Form->InstallDocuments(rig->Store);
    rig->Form->show();
    EXPECT_EQ(F().windowTitle(), "Untitled - Skellidorn");
    EXPECT_EQ(ReopenCaptions(), QStringList{"&0 " + QString::fromStdString(first)});
    PeekFileMenu();
    F().FileReopenItem->actions()[0]->trigger();
    EXPECT_EQ(F().windowTitle(), "first - Skellidorn");
    EXPECT_EQ(rig->NodeNames(), nodes);
    EXPECT_EQ(rig->Cords(), (Names{"Gen_1:1>Fx_1:0"}));
    EXPECT_TRUE(TContraptionFactory::Instance()->FindContraption("Fx_1")->FormState->FormOpen());
    EXPECT_FALSE(SaveOffered());
    QDir().mkpath(QStringLiteral(SK_TEST_OUTPUT_DIR));
    F().grab().save(QStringLiteral(SK_TEST_OUTPUT_DIR "/mainform-reopened.png"));

    // Save As into another folder: the new name, the old file untouched.
    const std::string second = rig->Path("elsewhere/second.skh");
    QDir().mkpath(QString::fromStdString(DirectoryOfPath(second)));
    rig->SaveChoices = {QString::fromStdString(second)};
    F().FileSaveAsItem->trigger();
    EXPECT_EQ(F().windowTitle(), "second - Skellidorn");
    EXPECT_EQ(rig->SaveDialogs.back().Start.toStdString(), first) << "the dialog starts on the current name";
    EXPECT_EQ(FileText(first), saved);
    EXPECT_EQ(FileText(second), saved) << "the same patch";

    // A change, then Revert: asked, and the saved patch comes back unmodified.
    rig->Add("RingAM", 200, 200);
    ASSERT_TRUE(SaveOffered());
    F().FileMenu->popup(QPoint(0, 0));
    ASSERT_TRUE(F().FileRevertItem->isEnabled());
    F().FileMenu->hide();
    rig->Messages.clear();
    rig->Answers = {QMessageBox::Yes};
    F().FileRevertItem->trigger();
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Text, SKDocumentQueries::RevertText);
    EXPECT_EQ(rig->NodeNames(), nodes);
    EXPECT_FALSE(SaveOffered());
    EXPECT_EQ(F().windowTitle(), "second - Skellidorn");
    EXPECT_EQ(F().ReloadManager->Files(), Names{first}) << "as read at the start: nothing was left since";
}

} // namespace
