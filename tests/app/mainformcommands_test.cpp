// The main window's menus and the commands that other parts of the program fill in: captions and
// shortcuts, greyed commands without their hooks, the File menu's states, the audio stopped and
// restarted around New, Open, Reopen, Revert and Export, and closing with the save question.
#include "mainform_fixture.h"

#include "controls/QJNumberEdit.h"
#include "controls/qjzrmeter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>

using namespace mainformtest;

namespace {

// Adds a pretend document to MainFormTest. Each hook logs what was asked and the audio state at
// that moment. Every hook reads path, modified and succeed only when it runs, so a test can change
// them between commands.
class MainFormCommands : public MainFormTest
{
protected:

    // Hooks over a pretend document that log what was asked and how the audio stood meanwhile.
    void FillDocumentHooks()
    {
        TMainFormHooks& h = F().Hooks;
        // Appends " out" and " in" for each direction running at call time: "open" with both
        // running becomes "open out in", so a bare entry means the window stopped the audio first.
        auto note = [this](const std::string& what) {
            log.push_back(what + (E().IsOutputRunning() ? " out" : "") + (E().IsInputRunning() ? " in" : ""));
        };
        // note is copied in, while path and succeed are reached through this, so later changes
        // count. A successful New clears the path, leaving the document untitled.
        h.NewDocument = [=, this] {
            note("new");
            path.clear();
            return succeed;
        };
        // Only a successful open changes the path, to b.skh.
        h.OpenDocument = [=, this] {
            note("open");
            if (succeed)
                path = "/songs/b.skh";
            return succeed;
        };
        // Reached through the Reopen list, with the item's path.
        h.OpenDocumentFile = [=, this](const QString& p) {
            note("open " + p.toStdString());
            if (succeed)
                path = p;
            return succeed;
        };
        // Revert and both saves always succeed.
        h.RevertDocument = [=] {
            note("revert");
            return true;
        };
        h.SaveDocument = [=] {
            note("save");
            return true;
        };
        h.SaveDocumentAs = [=] {
            note("save as");
            return true;
        };
        h.DocumentModified = [this] { return modified; };
        h.DocumentFileName = [this] { return path; };
        // The last path section: "/songs/b.skh" gives "b.skh" and the title "b.skh - Skellidorn";
        // no path gives an empty title, shown as "Untitled".
        h.DocumentTitle = [this] { return path.isEmpty() ? QString() : path.section('/', -1); };
        h.AddRecentDocument = [this](const QString& p) { log.push_back("recent " + p.toStdString()); };
        // Clearing first keeps the list at one item however often the menu is rebuilt.
        h.FillReopenMenu = [this](QMenu* m) {
            m->clear();
            QAction* a = m->addAction("/songs/old.skh");
            QObject::connect(a, &QAction::triggered, m, [this] { F().ReopenItemClick("/songs/old.skh"); });
        };
        h.ShowExportDialog = [=] { note("export"); };
        // Run after filling the hooks so the commands greyed for missing hooks are offered.
        F().UpdateCommandStates();
    }
    void RunAudio()
    {
        // Presence flags set with no module in the patch, which the assertions below show is
        // enough to start both directions.
        E().SoundOutPresent = true;
        E().SoundInPresent = true;
        F().StartDACsClick();
        F().StartADCsClick();
        ASSERT_TRUE(E().IsOutputRunning());
        ASSERT_TRUE(E().IsInputRunning());
        // Cleared so the next Take holds only what the command under test logged.
        log.clear();
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> l;
        // The swap empties log, so each Take returns only the entries since the previous one.
        l.swap(log);
        return l;
    }

    std::vector<std::string> log;
    // The document starts titled, so New and Open have an old path to record.
    QString path = "/songs/a.skh";
    bool modified = false;
    bool succeed = true;
};

using Log = std::vector<std::string>;

TEST_F(MainFormCommands, MenusCarryTheirCaptionsAndShortcuts)
{
    QStringList titles;
    for (QAction* a : F().menuBar()->actions())
        titles << a->text();
    // Top-level menus in order; each & marks the accelerator letter.
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Control", "&Help"}));
    const struct
    {
        QAction* item;
        const char* caption;
        QKeySequence shortcut;
    } items[] = {
        {F().FileNewItem, "&New", QKeySequence("Ctrl+N")},
        {F().FileOpenItem, "&Open...", QKeySequence("Ctrl+O")},
        {F().FileReopenItem->menuAction(), "&Reopen", {}},
        {F().FileRevertItem, "Revert", {}},
        {F().FileSaveItem, "&Save", QKeySequence("Ctrl+S")},
        {F().FileSaveAsItem, "Save &As...", {}},
        {F().ExportAsWaveItem, "&Export as Wave File...", QKeySequence("Ctrl+E")},
        {F().FileExitItem, "E&xit", {}},
        {F().CutItem, "Cu&t", QKeySequence("Ctrl+X")},
        {F().CopyItem, "&Copy", QKeySequence("Ctrl+C")},
        {F().PasteItem, "&Paste", QKeySequence("Ctrl+V")},
        {F().Delete1, "Cle&ar", {}},
        {F().SelectAll1, "Select A&ll", QKeySequence("Ctrl+A")},
        {F().SettingsItem, "&Settings...", QKeySequence("F4")},
        {F().ToolbarItem, "&Toolbar", {}},
        {F().StatusBarItem, "&Status Bar", {}},
        {F().PatcherPaneItem, "&Patcher Pane", {}},
        {F().PropertiesPaneItem, "P&roperties Pane", {}},
        {F().VolumeControlItem, "&Volume Control", {}},
        {F().StartClockItem, "Start &Clock", {}},
        {F().StopClockItem, "Stop C&lock", {}},
        {F().StartDACsItem, "Start Audio &Out", {}},
        {F().StopDACsItem, "Stop Audio O&ut", {}},
        {F().StartADCsItem, "Start Audio &In", {}},
        {F().StopADCsItem, "Stop Audio I&n", {}},
        {F().UseInputFileItem, "Use Input &File", {}},
        {F().HelpTopicsItem, "&Help Topics", {}},
        {F().HelpAboutItem, "&About Skellidorn", {}},
        {F().PatcherEditItem, "Edit", {}},
        {F().PatcherHelpItem, "Help", {}},
        {F().PatcherDeleteItem, "Delete", {}},
        {F().PatcherNewItem->menuAction(), "New", {}},
    };
    for (const auto& i : items) {
        EXPECT_EQ(i.item->text(), i.caption);
        // An empty QKeySequence in the table means no shortcut.
        EXPECT_EQ(i.item->shortcut(), i.shortcut) << i.caption;
    }
    const struct
    {
        QWidget* control;
        const char* hint;
    } hints[] = {{F().SpeedButton1, "New"},   {F().SpeedButton2, "Open"},  {F().SpeedButton3, "Save"},
                 {F().SpeedButton6, "Cut"},   {F().SpeedButton5, "Copy"},  {F().SpeedButton4, "Paste"},
                 {F().SpeedButton7, "Undo"},  {F().StopClockButton, "Stop Clock"},
                 {F().TimecodePanel, "Bar Number : Beat"},
                 {F().InputMeter, "Input VU Meters"}, {F().OutputMeter, "Output VU Meters"}};
    for (const auto& h : hints)
        EXPECT_EQ(h.control->toolTip(), h.hint);
    EXPECT_EQ(F().TimecodePanel->text(), "000:0");
    EXPECT_EQ(F().TempoNumberEdit->Value(), 120.0);
    EXPECT_EQ(F().TempoNumberEdit->Min(), 1.0);
    EXPECT_EQ(F().TempoNumberEdit->Max(), 240.0);
    EXPECT_EQ(F().InputMeterLabel->text(), "Input:");
    EXPECT_EQ(F().OutputMeterLabel->text(), "Output:");
    // Untitled, because this test fills no DocumentTitle hook.
    EXPECT_EQ(F().windowTitle(), "Untitled - Skellidorn");
}

TEST_F(MainFormCommands, CommandsWithoutTheirHooksAreGreyedAndTheEditCommandsStayDisabled)
{
    // Each listed command depends on a hook this fixture has not filled; Exit needs none.
    for (QAction* a : {F().FileNewItem, F().FileOpenItem, F().FileReopenItem->menuAction(), F().FileSaveItem,
                       F().FileSaveAsItem, F().ExportAsWaveItem, F().SettingsItem, F().VolumeControlItem,
                       F().HelpTopicsItem, F().HelpAboutItem, F().CutItem, F().CopyItem, F().PasteItem, F().Delete1,
                       F().SelectAll1})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(F().SpeedButton1->isEnabled());
    EXPECT_TRUE(F().FileExitItem->isEnabled());

    int settings = 0, help = 0, about = 0, volume = 0;
    bool mixer = false;
    F().Hooks.ShowSettingsDialog = [&] { ++settings; };
    F().Hooks.ShowHelpContents = [&] { ++help; };
    F().Hooks.ShowAboutBox = [&] { ++about; };
    F().Hooks.HasVolumeControl = [&] { return mixer; };
    F().Hooks.StartVolumeControl = [&] { ++volume; };
    F().UpdateCommandStates();
    EXPECT_TRUE(F().SettingsItem->isEnabled());
    EXPECT_TRUE(F().HelpTopicsItem->isEnabled());
    EXPECT_TRUE(F().HelpAboutItem->isEnabled());
    F().SettingsItem->trigger();
    F().HelpTopicsItem->trigger();
    F().HelpAboutItem->trigger();
    // Each trigger reached its hook once.
    EXPECT_EQ(settings + help + about, 3);

    // The volume control follows whether a mixer program exists, each time the View menu opens.
    F().ViewMenuClick();
    EXPECT_FALSE(F().VolumeControlItem->isEnabled());
    // The hook is asked again at each ViewMenuClick, so flipping mixer changes the next result.
    mixer = true;
    F().ViewMenuClick();
    EXPECT_TRUE(F().VolumeControlItem->isEnabled());
    F().VolumeControlItem->trigger();
    EXPECT_EQ(volume, 1);

    // F1 anywhere in the window opens the help contents.
    F().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    QTest::keyClick(F().PatcherPanel, Qt::Key_F1);
    // One from Help Topics above and one from F1.
    EXPECT_EQ(help, 2);

    // A change of the active window disables Cut, Copy and Paste again.
    F().CopyItem->setEnabled(true);
    // Copy, forced on, is turned off again by UpdateMenuItems.
    F().UpdateMenuItems();
    EXPECT_FALSE(F().CopyItem->isEnabled());
}

TEST_F(MainFormCommands, TheFileMenuOffersSaveRevertAndExportAsTheyApply)
{
    FillDocumentHooks();
    struct Case
    {
        bool modified;
        const char* path;
        bool soundOut;
        bool save, revert, exportItem;
    } cases[] = {
        {false, "/songs/a.skh", false, false, false, false},
        {true, "/songs/a.skh", false, true, true, false},
        {true, "", true, true, false, true},
        {false, "", true, false, false, true},
    };
    // Save needs a modified document, Revert also needs a file name, and Export needs a SoundOut.
    // The third row is modified but untitled, so Save is offered but there is no file to revert
    // to.
    for (const Case& c : cases) {
        modified = c.modified;
        path = c.path;
        E().SoundOutPresent = c.soundOut;
        // The states are set as the menu opens and checked while it is open.
        F().FileMenu->popup(QPoint(0, 0));
        EXPECT_EQ(F().FileSaveItem->isEnabled(), c.save) << c.modified << c.path;
        EXPECT_EQ(F().FileRevertItem->isEnabled(), c.revert) << c.modified << c.path;
        EXPECT_EQ(F().ExportAsWaveItem->isEnabled(), c.exportItem) << c.modified << c.path;
        // FillReopenMenu runs on each opening and clears first, so there is one item.
        EXPECT_EQ(F().FileReopenItem->actions().size(), 1) << "the Reopen list is rebuilt";
        F().FileMenu->hide();
        // Closed again, Ctrl+S and the tool bar's button reach the command, which saves whether or
        // not anything changed: only the open menu greys its item.
        EXPECT_TRUE(F().FileSaveItem->isEnabled());
        EXPECT_TRUE(F().SpeedButton3->isEnabled());
        F().FileSaveItem->trigger();
        F().SpeedButton3->click();
        // No audio runs here, so the entries are bare; the unmodified rows save too.
        EXPECT_EQ(Take(), (Log{"save", "save"})) << c.modified << c.path;
    }
    // Reset so the mouse part runs without a SoundOut.
    E().SoundOutPresent = false;

    // Chosen with the mouse from the open menu, the offered items run.
    modified = true;
    path = "/songs/a.skh";
    for (QAction* item : {F().FileSaveItem, F().FileRevertItem}) {
        F().FileMenu->popup(QPoint(0, 0));
        // actionGeometry needs the menu laid out and shown, hence the wait. Each click closes the
        // menu, so it is opened again for the next item.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(F().FileMenu));
        QTest::mouseClick(F().FileMenu, Qt::LeftButton, {}, F().FileMenu->actionGeometry(item).center());
    }
    EXPECT_EQ(Take(), (Log{"save", "revert"}));
}

TEST_F(MainFormCommands, NewStopsTheAudioAndTheClockAndRemembersTheOldDocument)
{
    FillDocumentHooks();
    RunAudio();
    KVDynSigContext* c = E().GetSignalContext();
    // The clock is made to run mid-song so New's reset shows.
    c->ClockRunning = true;
    c->ClockPosition = 333.0;
    F().SpeedButton1->click();
    // The bare "new" shows audio stopped before the hook. The recent entry is the old path even
    // though the hook cleared path, so the name is read before New and recorded after it succeeds.
    EXPECT_EQ(Take(), (Log{"new", "recent /songs/a.skh"}));
    EXPECT_FALSE(E().IsOutputRunning()) << "New does not restart audio";
    EXPECT_FALSE(E().IsInputRunning());
    EXPECT_FALSE(c->ClockRunning);
    EXPECT_EQ(c->ClockPosition, 0.0);
    EXPECT_FALSE(F().DACsSpeedButton->isChecked());
    EXPECT_EQ(F().windowTitle(), "Untitled - Skellidorn");

    // An untitled document leaves the recent list alone; a refused New too.
    F().FileNewItem->trigger();
    EXPECT_EQ(Take(), (Log{"new"}));
    path = "/songs/c.skh";
    // The refused New keeps c.skh out of the recent list.
    succeed = false;
    F().FileNewItem->trigger();
    EXPECT_EQ(Take(), (Log{"new"}));
}

TEST_F(MainFormCommands, OpenReopenAndRevertRestartTheAudioThatRanAsFarAsThePatchAllows)
{
    FillDocumentHooks();
    RunAudio();
    F().SpeedButton2->click();
    // Audio stopped during the hook, and both directions restarted because both ran before.
    EXPECT_EQ(Take(), (Log{"open", "recent /songs/a.skh"}));
    EXPECT_TRUE(E().IsOutputRunning());
    EXPECT_TRUE(E().IsInputRunning());
    EXPECT_EQ(F().windowTitle(), "b.skh - Skellidorn");

    // The Reopen item: the loaded patch has no live SoundIn, so only output comes back.
    F().FileMenu->popup(QPoint(0, 0));
    F().FileMenu->hide();
    // With UseADC off, the loaded patch has no live SoundIn: input is not restarted and its button
    // greys.
    E().SoundIn->UseADC.Set(false);
    F().FileReopenItem->actions().front()->trigger();
    // Reopen records the document it replaces, b.skh.
    EXPECT_EQ(Take(), (Log{"open /songs/old.skh", "recent /songs/b.skh"}));
    EXPECT_TRUE(E().IsOutputRunning());
    EXPECT_FALSE(E().IsInputRunning());
    EXPECT_FALSE(F().ADCsSpeedButton->isEnabled());

    // Revert, offered for a modified document with a file name; nothing goes to the recent list.
    modified = true;
    F().FileRevertItemClick();
    // Revert keeps the same document, so there is no recent entry.
    EXPECT_EQ(Take(), (Log{"revert"}));
    EXPECT_TRUE(E().IsOutputRunning());

    // A failed open: the old document stays and so does its sound.
    succeed = false;
    F().FileOpenItemClick();
    // The hook still ran with audio stopped, and output runs again afterwards.
    EXPECT_EQ(Take(), (Log{"open"}));
    EXPECT_TRUE(E().IsOutputRunning());
    // Audio that was stopped stays stopped.
    succeed = true;
    F().StopDACsClick();
    F().FileOpenItemClick();
    // Output was stopped before Open, so it stays stopped.
    EXPECT_FALSE(E().IsOutputRunning());
}

TEST_F(MainFormCommands, ExportStopsTheAudioAroundTheDialog)
{
    FillDocumentHooks();
    RunAudio();
    F().ExportAsWaveItem->trigger();
    // Bare "export": the dialog ran with both directions stopped, and both run again after.
    EXPECT_EQ(Take(), (Log{"export"}));
    EXPECT_TRUE(E().IsOutputRunning());
    EXPECT_TRUE(E().IsInputRunning());
    // Ctrl+E without a SoundOut exports nothing.
    F().StopDACsClick();
    E().SoundOutPresent = false;
    // After the flag is cleared and UpdateTransportControls runs, the trigger neither calls the
    // hook nor logs anything.
    F().UpdateTransportControls();
    F().ExportAsWaveItem->trigger();
    EXPECT_EQ(Take(), Log{});
}

// With the keyboard in a number box (the tempo has it at start-up) the window's shortcuts still run.
// Desktops whose line edits take Ctrl+E to the end of the line are where this failed; the offscreen
// platform's line edits do not, so there it shows only that nothing else took the keys.
TEST_F(MainFormCommands, ShortcutsRunWhileANumberBoxHasTheKeyboard)
{
    FillDocumentHooks();
    // A SoundOut is marked present so Export is allowed; no audio runs, so the entries are bare.
    E().SoundOutPresent = true;
    F().UpdateTransportControls();
    auto* edit = F().TempoNumberEdit->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    F().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    edit->setFocus();
    // The cursor sits at the start, so a jump to the end would show in cursorPosition.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Take(), (Log{"export", "save"}));
    EXPECT_EQ(edit->cursorPosition(), 0) << "Ctrl+E went to the box, not the window";
}

TEST_F(MainFormCommands, ClosingAsksFirstAndARefusalKeepsEverythingRunning)
{
    FillDocumentHooks();
    bool allow = false;
    int closing = 0;
    // Logs whether output runs at the moment the question is asked.
    F().Hooks.CanClose = [&] {
        log.push_back(std::string("can close") + (E().IsOutputRunning() ? " out" : ""));
        return allow;
    };
    F().Hooks.Closing = [&] {
        ++closing;
        log.push_back(std::string("closing") + (E().IsOutputRunning() ? " out" : ""));
    };
    RunAudio();
    // Refused: close() returns false and nothing stops.
    EXPECT_FALSE(F().close());
    EXPECT_TRUE(F().isVisible());
    EXPECT_TRUE(E().IsOutputRunning());
    EXPECT_TRUE(E().IsInputRunning());
    EXPECT_EQ(Take(), (Log{"can close out"}));

    allow = true;
    // Allowed: CanClose is asked with output still running, the current path goes to the recent
    // list, and Closing runs once, after the audio has stopped.
    F().FileExitItem->trigger();
    EXPECT_FALSE(F().isVisible());
    EXPECT_FALSE(E().IsOutputRunning());
    EXPECT_FALSE(E().IsInputRunning());
    EXPECT_EQ(Take(), (Log{"can close out", "recent /songs/a.skh", "closing"}));
    EXPECT_EQ(closing, 1);
}

} // namespace
