// Start-up and shut-down of the main window in the program's order: the command line's document
// opened and its switches acted on (output, input, clock, each only where the patch allows), every
// transport control following the patch read, its editors placed and named as File > Open shows
// them, a start that fails shown with the document left open, the save question's Cancel keeping everything
// running, the closed document and the window's place back at the next start, and the way down:
// every setting written at the close, before audio stops and the patch is dismantled.
#include "document_fixture.h"

#include "app/shell.h"
#include "platform/wave/wavedevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

using namespace doctest;

namespace {

using Names = std::vector<std::string>;

class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<DocumentRig>();
        OutDoc = SavePatch("out.skh", true, false);
        LiveDoc = SavePatch("live.skh", true, true);
        PlainDoc = SavePatch("plain.skh", false, false);
        // Leaving them filled the recent list: the tests start from a first run's empty one.
        rig->Form.reset();
        for (int i = 0; i < QJReloadManager::MaxFiles; ++i)
            rig->Store.DeleteValue(QJReloadManager::DefaultKey(), "File_" + std::to_string(i));
        Restart({});
        ASSERT_TRUE(F().ReloadManager->Files().empty());
        rig->Messages.clear();
    }
    void TearDown() override
    {
        SetSoundFileSearchPaths({});
        rig.reset();
    }
    TMainForm& F() { return *rig->Form; }
    TAudioEngineModule& E() { return *rig->Engine; }

    // Gen, with a cord into a SoundOut when `out`, and a SoundIn when `in`, saved under `name`; then
    // a new document.
    std::string SavePatch(const char* name, bool out, bool in)
    {
        QJPatcherNode* gen = rig->Add("Gen", 20, 20);
        if (out)
            rig->Cord(gen, 0, rig->Add("SoundOut", 40, 140), 0);
        if (in)
            rig->Add("SoundIn", 160, 20);
        const std::string path = rig->Path(name);
        rig->SaveChoices = {QString::fromStdString(path)};
        F().FileSaveAsItemClick();
        F().FileNewItemClick();
        EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0);
        return path;
    }
    // The window goes as at the program's end, and the next start builds it with `arguments` after
    // the program's name, as the entry function does.
    void Restart(QStringList arguments)
    {
        if (rig->Form)
            F().StopClockClick();
        rig->Form.reset();
        rig->Form = std::make_unique<TMainForm>(rig->Engine.get());
        arguments.prepend(QStringLiteral("skellidorn"));
        StartMainForm(F(), rig->Store, arguments, false);
        F().show();
        QApplication::processEvents();
    }
    Names SortedNodes()
    {
        Names n = rig->NodeNames();
        std::sort(n.begin(), n.end());
        return n;
    }
    bool ClockRunning() { return E().GetSignalContext()->ClockRunning.load(); }

    // Every transport control's state: enabled, and down or checked where it can be.
    struct Transport
    {
        bool StartOut, StopOut, OutButton, OutDown, StartIn, StopIn, InButton, InDown, UseFile, UseFileChecked,
            StartClock, StopClock, StopClockButton;
        bool operator==(const Transport&) const = default;
    };
    Transport Controls()
    {
        TMainForm& f = F();
        return {f.StartDACsItem->isEnabled(),  f.StopDACsItem->isEnabled(),      f.DACsSpeedButton->isEnabled(),
                f.DACsSpeedButton->isChecked(), f.StartADCsItem->isEnabled(),    f.StopADCsItem->isEnabled(),
                f.ADCsSpeedButton->isEnabled(), f.ADCsSpeedButton->isChecked(),  f.UseInputFileItem->isEnabled(),
                f.UseInputFileItem->isChecked(), f.StartClockItem->isEnabled(),  f.StopClockItem->isEnabled(),
                f.StopClockButton->isEnabled()};
    }
    // What the transport rules give for a patch with or without a SoundOut and a live SoundIn, with
    // output, input and the clock running or not.
    static Transport Expected(bool soundOut, bool liveIn, bool output, bool input, bool clock)
    {
        return {soundOut && !output, soundOut && output, soundOut, output, liveIn && !input, liveIn && input,
                liveIn,  input,      liveIn,            false,     !clock, clock,             clock};
    }
    static std::string Text(const Transport& t)
    {
        std::string s;
        for (bool b : {t.StartOut, t.StopOut, t.OutButton, t.OutDown, t.StartIn, t.StopIn, t.InButton, t.InDown,
                       t.UseFile, t.UseFileChecked, t.StartClock, t.StopClock, t.StopClockButton})
            s += b ? '1' : '0';
        return s;
    }
    QStringList ReopenCaptions() { return ReopenCaptionsOf(F()); }

    std::unique_ptr<DocumentRig> rig;
    std::string OutDoc, LiveDoc, PlainDoc;
};

TEST_F(StartUp, TheSwitchesStartWhatTheCommandLinesDocumentAllows)
{
    const QString out = QString::fromStdString(OutDoc), live = QString::fromStdString(LiveDoc),
                  plain = QString::fromStdString(PlainDoc);
    struct Case
    {
        const char* what;
        QStringList args;
        const char* caption;
        bool soundOut, liveIn; // what the document's patch has
        bool output, input, clock;
    } cases[] = {
        {"output plays at once", {out, "/STARTDACS"}, "out - Skellidorn", true, false, true, false, false},
        {"no document: nothing starts", {"/STARTDACS", "/STARTCLOCK"}, "Untitled - Skellidorn", false, false, false, false, false},
        {"the clock alone sets nothing", {out, "/STARTCLOCK"}, "out - Skellidorn", true, false, false, false, false},
        {"output and the clock", {out, "/startdacs", "/startclock"}, "out - Skellidorn", true, false, true, false, true},
        {"live input too", {live, "/STARTDACS", "/STARTADCS"}, "live - Skellidorn", true, true, true, true, false},
        {"input asked, no SoundIn", {out, "/STARTDACS", "/STARTADCS"}, "out - Skellidorn", true, false, true, false, false},
        {"input alone sets nothing", {live, "/STARTADCS"}, "live - Skellidorn", true, true, false, false, false},
        {"no SoundOut: the clock runs silent", {plain, "/STARTDACS", "/STARTCLOCK"}, "plain - Skellidorn", false, false, false, false, true},
        {"no document, only the program", {}, "Untitled - Skellidorn", false, false, false, false, false},
        {"a SoundOut, no switch", {out}, "out - Skellidorn", true, false, false, false, false},
        {"a live SoundIn, no switch", {live}, "live - Skellidorn", true, true, false, false, false},
        {"neither, no switch", {plain}, "plain - Skellidorn", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        Restart(c.args);
        EXPECT_EQ(F().windowTitle(), c.caption) << c.what;
        EXPECT_EQ(E().IsOutputRunning(), c.output) << c.what;
        EXPECT_EQ(E().IsInputRunning(), c.input) << c.what;
        EXPECT_EQ(ClockRunning(), c.clock) << c.what;
        EXPECT_EQ(Text(Controls()), Text(Expected(c.soundOut, c.liveIn, c.output, c.input, c.clock))) << c.what;
        EXPECT_TRUE(rig->Messages.empty()) << c.what << ": " << rig->Messages.front().Text.toStdString();
        if (c.output) {
            // The patch's level is on the device's first buffer: it was filled before the start.
            ASSERT_TRUE(rig->Waves.Output()) << c.what;
            rig->Waves.ClearRecords();
            ASSERT_TRUE(rig->Waves.HandBack(TWaveDirection::Output)) << c.what;
            const auto played = rig->Waves.Played();
            ASSERT_EQ(played.size(), 1u) << c.what;
            EXPECT_TRUE(std::any_of(played[0].begin(), played[0].end(), [](int16_t s) { return s != 0; })) << c.what;
        }
    }
}

TEST_F(StartUp, TheCommandLinesDocumentShowsItsEditorsAsFileOpenDoes)
{
    // Two editors moved apart, one beyond the pane of a window not shown yet.
    const struct
    {
        const char* name;
        QPoint at; // the window's place in the pane's content
    } editors[] = {{"Gen_1", {20, 10}}, {"Fx_1", {520, 400}}};
    rig->Add("Gen", 20, 20);
    rig->Add("Fx", 40, 120);
    for (const auto& e : editors) {
        TSkellingContraption* c = TContraptionFactory::Instance()->FindContraption(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        c->ShowForm();
        auto* form = static_cast<TestForm*>(c->FormState->Form);
        form->SetBounds(e.at.x(), e.at.y(), form->Bounds().width(), form->Bounds().height());
    }
    const std::string path = rig->Path("editors.skh");
    rig->SaveChoices = {QString::fromStdString(path)};
    F().FileSaveAsItemClick();
    F().FileNewItemClick();

    // Where each editor stands in the pane's content and in the window, and what it is headed.
    struct Seen
    {
        QString heading;
        QPoint content, window;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [this](const char* name) {
        TSkellingContraption* c = TContraptionFactory::Instance()->FindContraption(name);
        auto* form = c ? static_cast<TestForm*>(c->FormState->Form) : nullptr;
        if (!form)
            return Seen{};
        const QPoint scroll(F().ScrollBox->horizontalScrollBar()->value(), F().ScrollBox->verticalScrollBar()->value());
        const QPoint at = form->Bounds().topLeft();
        return Seen{form->Heading(), at + scroll, form->mapTo(&F(), QPoint(0, 0))};
    };
    auto describe = [](const Seen& s) {
        return s.heading.toStdString() + " at " + std::to_string(s.content.x()) + "," + std::to_string(s.content.y());
    };

    Restart({QString::fromStdString(path)});
    std::vector<Seen> fromShell;
    for (const auto& e : editors) {
        fromShell.push_back(seen(e.name));
        EXPECT_EQ(fromShell.back().heading.toStdString(), e.name);
        EXPECT_EQ(fromShell.back().content, e.at) << describe(fromShell.back());
    }

    F().FileNewItemClick();
    rig->OpenChoices = {QString::fromStdString(path)};
    F().FileOpenItemClick();
    for (size_t i = 0; i < std::size(editors); ++i) {
        const Seen opened = seen(editors[i].name);
        EXPECT_EQ(opened, fromShell[i]) << describe(opened) << " from File > Open, " << describe(fromShell[i])
                                        << " from the command line";
    }
    EXPECT_TRUE(rig->Messages.empty());
}

TEST_F(StartUp, AStartThatFailsIsShownAndTheDocumentStaysOpen)
{
    rig->Waves.Fail(TWaveOp::Open, wrAllocated);
    Restart({QString::fromStdString(OutDoc), "/STARTDACS"});
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_FALSE(rig->Messages[0].Text.isEmpty());
    EXPECT_EQ(F().windowTitle(), "out - Skellidorn");
    EXPECT_EQ(SortedNodes(), (Names{"Gen_1", "SoundOut"}));
    EXPECT_FALSE(E().IsOutputRunning());
    EXPECT_FALSE(F().DACsSpeedButton->isChecked());
    EXPECT_TRUE(F().DACsSpeedButton->isEnabled()) << "the user can try again";
    EXPECT_TRUE(F().StartDACsItem->isEnabled());

    // Once the device is free, the button starts it.
    rig->Waves.Fail(TWaveOp::Open, wrOK);
    F().DACsSpeedButton->click();
    EXPECT_TRUE(E().IsOutputRunning());
    EXPECT_TRUE(F().DACsSpeedButton->isChecked());
}

TEST_F(StartUp, ABadArgumentIsReportedAndStartUpGoesOn)
{
    Restart({"/PLAY", QString::fromStdString(OutDoc), "/STARTDACS"});
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Text, "Bad command line parameter number 1: \"/PLAY\"");
    EXPECT_EQ(rig->Messages[0].Caption, "Skellidorn Command Line Error");
    EXPECT_TRUE(F().isVisible());
    EXPECT_EQ(F().windowTitle(), "Untitled - Skellidorn") << "parsing stopped before the document";
    EXPECT_FALSE(E().IsOutputRunning());
}

TEST_F(StartUp, CancelAtTheSaveQuestionKeepsTheWindowAndTheAudio)
{
    Restart({QString::fromStdString(OutDoc), "/STARTDACS", "/STARTCLOCK"});
    ASSERT_TRUE(E().IsOutputRunning() && ClockRunning());
    SetSoundFileSearchPaths({"/srv/sounds"});
    rig->Add("Fx", 120, 140); // an unsaved change
    const auto before = rig->Store.Values();

    rig->Answers = {QMessageBox::Cancel};
    EXPECT_FALSE(F().close());
    ASSERT_EQ(rig->Messages.size(), 1u) << "the save question";
    EXPECT_TRUE(F().isVisible());
    EXPECT_TRUE(E().IsOutputRunning());
    EXPECT_TRUE(ClockRunning());
    EXPECT_TRUE(F().DACsSpeedButton->isChecked());
    EXPECT_TRUE(F().ReloadManager->Files().empty()) << "the document stays where it is";
    EXPECT_EQ(rig->Store.Values(), before) << "nothing written";
    EXPECT_EQ(SortedNodes(), (Names{"Fx_1", "Gen_1", "SoundOut"}));

    // "No": the window may go; audio stops, the document heads the recent list, the paths are saved.
    rig->Answers = {QMessageBox::No};
    EXPECT_TRUE(F().close());
    EXPECT_FALSE(E().IsOutputRunning());
    EXPECT_EQ(F().ReloadManager->Files(), (Names{OutDoc}));
    EXPECT_EQ(rig->Store.ReadValue(std::string(SettingsRootKey) + "/SFPaths", "Path_0"), "/srv/sounds/");
}

// A session manager ends a log-out soon after its SIGTERM: every setting is written at the close,
// before audio stops (which may wait for a sound server) and before the patch is dismantled; the way
// down after it writes nothing that differs.
TEST_F(StartUp, TheWayDownWritesEverySettingAtTheCloseBeforeAudioStopsAndThePatchIsDismantled)
{
    Restart({QString::fromStdString(LiveDoc), "/STARTDACS", "/STARTADCS"});
    ASSERT_TRUE(E().IsOutputRunning() && E().IsInputRunning());
    SetSoundFileSearchPaths({"/srv/a/", "/srv/b/"});
    F().setGeometry(QRect(60, 80, 700, 450));
    QApplication::processEvents();
    const std::string root = SettingsRootKey;
    auto has = [this](const std::string& suffix) {
        for (const auto& [name, text] : rig->Store.Values())
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    };
    ASSERT_FALSE(has("OutStream/DeviceID"));
    // The window before this one left its placement as it went: gone, so that the close must write it.
    for (const char* value : {"Left", "Top", "Width", "Height", "Maximized", "ToolBar", "StatusBar"})
        rig->Store.DeleteValue(root + "/Main Window", value);
    ASSERT_FALSE(has("Main Window/Maximized"));

    // Everything is in the store while audio still runs and the whole patch stands.
    bool written = false;
    auto ending = F().Hooks.Ending;
    ASSERT_TRUE(ending);
    F().Hooks.Ending = [&] {
        ending();
        written = E().IsOutputRunning() && E().IsInputRunning() &&
                  TContraptionFactory::Instance()->ContraptionCount() == 3 &&
                  rig->Store.ReadValue(root + "/SFPaths", "Path_1") == "/srv/b/" && has("Main Window/Maximized") &&
                  rig->Store.ReadValue(QJReloadManager::DefaultKey(), "File_0") == LiveDoc &&
                  has("OutStream/DeviceID") && has("InStream/BufferCount");
    };
    EXPECT_TRUE(F().close());
    EXPECT_TRUE(written);
    EXPECT_FALSE(E().IsOutputRunning() || E().IsInputRunning());
    const auto atClose = rig->Store.Values();

    // Destruction dismantles the patch, every editor with it, and the engine's end changes nothing.
    rig->Form.reset();
    EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0);
    EXPECT_EQ(TestForm::Live, 0);
    EXPECT_FALSE(E().HasSoundOut() || E().HasSoundIn());
    E().AudioEngineModuleDestroy();
    EXPECT_EQ(rig->Store.Values(), atClose);
}

TEST_F(StartUp, AfterANormalCloseTheDocumentIsFirstToReopenAndTheWindowIsWhereItWas)
{
    Restart({QString::fromStdString(PlainDoc)});
    EXPECT_TRUE(F().close());
    Restart({QString::fromStdString(OutDoc), "/STARTDACS"});
    F().setGeometry(QRect(70, 90, 720, 460));
    QApplication::processEvents();
    const QRect placed = F().geometry();
    EXPECT_TRUE(F().close());
    Restart({});
    EXPECT_EQ(F().windowTitle(), "Untitled - Skellidorn");
    EXPECT_FALSE(E().IsOutputRunning());
    EXPECT_EQ(ReopenCaptions(),
              (QStringList{"&0 " + QString::fromStdString(OutDoc), "&1 " + QString::fromStdString(PlainDoc)}));
    EXPECT_EQ(F().geometry(), placed);
    F().FileMenu->popup(QPoint(0, 0));
    F().FileMenu->hide();
    F().FileReopenItem->actions()[0]->trigger();
    EXPECT_EQ(F().windowTitle(), "out - Skellidorn");
    EXPECT_EQ(SortedNodes(), (Names{"Gen_1", "SoundOut"}));
}

} // namespace
