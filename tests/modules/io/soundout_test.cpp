// The SoundOut module: what making and deleting it does to the engine's sound-out stage, its editor's
// file choice, transport and punch modes over the stage, and a take that outlives its contraption.
// The maker's one instance: iomakers_test.cpp; in real time on the silent device:
// soundout_threads_test.cpp.
#include "modules/io/soundout.h"

#include "audio/soundin.h"
#include "audio/soundout.h"
#include "controls/QJNumberEdit.h"
#include "iotest.h"
#include "modules/io/iocontrols.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

namespace {

using wavetest::Get32;

class SoundOutTest : public iotest::IoFixture
{
protected:
    void SetUp() override
    {
        IoFixture::SetUp();
        Contraption = Make("SoundOut");
        ASSERT_NE(Contraption, nullptr);
        Stage = Engine().SoundOut.get();
        // A source whose every sample tells where it stands: left (block, frame), right its negative.
        Source = std::make_unique<TestSource>(Engine().GetSignalContext());
        Source->MakeL = [](int block, uint32_t i) { return Sample(block, i); };
        Source->MakeR = [](int block, uint32_t i) { return -Sample(block, i); };
        KVDynSigContext* c = Engine().GetSignalContext();
        c->Connect(Source.get(), 0, Stage, 0, true);
        c->Connect(Source.get(), 1, Stage, 1, true);
    }
    void TearDown() override
    {
        Source.reset(); // leaves the graph before the engine goes
        IoFixture::TearDown();
    }

    static float Sample(int block, uint32_t i)
    {
        return static_cast<float>((block * 256 + static_cast<int>(i)) % 20000) / 32768.0f;
    }
    // What the stage records for a frame (the left channel): trunc(x * 32767).
    static int16_t Recorded(size_t frame)
    {
        return static_cast<int16_t>(Sample(static_cast<int>(frame / 256), static_cast<uint32_t>(frame % 256)) * 32767.0f);
    }

    TSoundOutForm* Open() { return OpenForm<TSoundOutForm>(Contraption); }

    // Picks an item of a drop-down list with the keyboard, as the user would.
    static void Pick(QComboBox* box, int index)
    {
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }

    // Blocks until the transport stops by itself; how many it took.
    int RenderUntilStopped(int most)
    {
        for (int n = 1; n <= most; ++n) {
            Render(1);
            if (Stage->TransportState.Get() == 0)
                return n;
        }
        return -1;
    }

    // A transport command, as the editor's buttons give it.
    void Command(int action)
    {
        Engine().LockEngine();
        Stage->Action.Set(action);
        Engine().UnlockEngine();
    }
    // The stage's file replaced, and the editor showing it.
    void UseFile(TSoundOutForm* form, const std::string& name)
    {
        Stage->OutputFile.Set(name);
        Stage->Reset();
        form->UpdateControls();
    }

    TSkellingContraption* Contraption = nullptr;
    SKSoundOut* Stage = nullptr;
    std::unique_ptr<TestSource> Source;
};

TEST_F(SoundOutTest, MakingOneClosesTheStagesFileAndDeletingOneKeepsIt)
{
    const std::string path = FreshPath("kept.wav");
    Stage->OutputFile.Set(path);
    Stage->PunchMode.Set(2);
    Stage->Reset();
    ASSERT_EQ(Stage->TransportState.Get(), 0);
    Delete(Contraption);
    EXPECT_FALSE(Engine().HasSoundOut());
    EXPECT_EQ(Stage->TransportState.Get(), 0);
    EXPECT_STREQ(Stage->OutputFile.Get(), path.c_str());
    EXPECT_EQ(Stage->PunchMode.Get(), 2);

    Contraption = Make("SoundOut");
    ASSERT_NE(Contraption, nullptr);
    EXPECT_STREQ(Stage->OutputFile.Get(), "");
    EXPECT_EQ(Stage->TransportState.Get(), -1);
    EXPECT_EQ(Stage->WaveFile, nullptr);
}

TEST_F(SoundOutTest, TheOpenButtonChoosesADestinationInTheSoundOutFolder)
{
    TSoundOutForm* form = Open();
    EXPECT_FALSE(form->RecordStopButton->isEnabled()) << "no file yet";
    EXPECT_FALSE(form->PlayStopButton->isEnabled());
    EXPECT_FALSE(form->RecModeComboBox->isEnabled());
    EXPECT_FALSE(form->PunchModeComboBox->isEnabled());

    DialogAnswer.clear();
    QTest::mouseClick(form->OpenButton, Qt::LeftButton);
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_EQ(Dialogs[0].Caption, "Save Soundfile as...");
    EXPECT_EQ(Dialogs[0].Filter, "Wave file (*.wav)");
    EXPECT_EQ(Dialogs[0].Folder, QDir::homePath() + "/Untitled.wav") << "no folder chosen yet: at home";
    EXPECT_EQ(Stage->TransportState.Get(), -1);

    // A name typed without an extension gets the dialog's default one.
    const std::string take = FreshPath("take.wav");
    Choose(form, take.substr(0, take.size() - 4));
    EXPECT_STREQ(Stage->OutputFile.Get(), take.c_str());
    EXPECT_EQ(Stage->TransportState.Get(), 0);
    EXPECT_EQ(wavetest::ReadFile(take).size(), 44u) << "a new file, its header only";
    EXPECT_EQ(form->FileNamePanel->text().toStdString(), take);
    EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 0.00 (sec)");
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    EXPECT_STREQ(form->RecordStopButton->Glyph(), "RECORD");
    for (QWidget* w : std::initializer_list<QWidget*>{form->PlayStopButton, form->RecordStopButton,
                                                      form->RecModeComboBox, form->PunchModeComboBox})
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_FALSE(form->RecDurationNumberEdit->isEnabled()) << "only for a timed punch";
    EXPECT_EQ(GetSoundOutFolder(), DirectoryOfPath(take));

    QTest::mouseClick(form->OpenButton, Qt::LeftButton);
    EXPECT_EQ(Dialogs.back().Folder.toStdString(), take) << "the next dialog starts at the file";

    // A take, then a fresh file: the bar goes back to its start.
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(40);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(2);
    form->Timer1Timer();
    ASSERT_EQ(form->TrackBar1->value(), 10000);
    Choose(form, FreshPath("second.wav"));
    EXPECT_EQ(form->TrackBar1->value(), 0);
    EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 0.00 (sec)");
}

// Choosing an existing file replaces it only in "Overwrite", where a take will empty it: only then is
// the user asked, whether the name was typed with its extension or not. The dialog asks nothing itself.
TEST_F(SoundOutTest, TheDialogAsksBeforeReplacingAFileOnlyInOverwrite)
{
    TSoundOutForm* form = Open();
    const std::string take = FreshPath("take.wav");
    wavetest::WriteFile(take, wavetest::Wave({}, wavetest::Ramp(2 * 1000, 9)));
    const wavetest::Bytes before = wavetest::ReadFile(take);
    const std::string typed = take.substr(0, take.size() - 4);
    const std::string fresh = FreshPath("fresh.wav");
    const struct
    {
        const char* what;
        int mode;
        std::string chosen;
        QMessageBox::StandardButton answer; // NoButton: not asked
        std::string opened;                 // the stage's file afterwards
    } cases[] = {
        {"Append, the whole name", 0, take, QMessageBox::NoButton, take},
        {"Append, the extension added", 0, typed, QMessageBox::NoButton, take},
        {"Overwrite, the whole name, No", 1, take, QMessageBox::No, ""},
        {"Overwrite, the extension added, No", 1, typed, QMessageBox::No, ""},
        {"Overwrite, the extension added, Yes", 1, typed, QMessageBox::Yes, take},
        {"Overwrite, a new file", 1, fresh, QMessageBox::NoButton, fresh},
    };
    for (const auto& c : cases) {
        Stage->OutputFile.Set("");
        Stage->Reset();
        Stage->FileMode.Set(c.mode);
        Messages.clear();
        Answers = {c.answer};
        Choose(form, c.chosen);
        EXPECT_FALSE(Dialogs.back().AsksReplace) << c.what;
        if (c.answer == QMessageBox::NoButton) {
            EXPECT_TRUE(Messages.empty()) << c.what;
        } else {
            ASSERT_EQ(Messages.size(), 1) << c.what;
            EXPECT_EQ(Messages[0].toStdString(),
                      "Save Soundfile as...|" + take + " already exists.\nDo you want to replace it?")
                << c.what;
        }
        EXPECT_EQ(std::string(Stage->OutputFile.Get()), c.opened) << c.what;
        EXPECT_EQ(Stage->TransportState.Get(), c.opened.empty() ? -1 : 0) << c.what;
        EXPECT_EQ(wavetest::ReadFile(take), before) << "nothing emptied before a take: " << c.what;
    }
}

// An existing mono file is not what the stage records into: it stays as it was.
TEST_F(SoundOutTest, AnExistingMonoFileIsLeftUntouchedWithTheFieldsEmptied)
{
    TSoundOutForm* form = Open();
    Choose(form, FreshPath("first.wav"));
    ASSERT_EQ(Stage->TransportState.Get(), 0);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(40);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(2);
    form->Timer1Timer();
    ASSERT_EQ(form->TrackBar1->value(), 10000) << "at the end of the take";
    const std::string mono = WaveFile("mono.wav", 1, 1000);
    const wavetest::Bytes before = wavetest::ReadFile(mono);

    Choose(form, mono);
    EXPECT_EQ(Stage->TransportState.Get(), -1);
    EXPECT_EQ(wavetest::ReadFile(mono), before);
    EXPECT_TRUE(form->FileNamePanel->text().isEmpty());
    EXPECT_TRUE(form->DurationLabel->text().isEmpty());
    EXPECT_EQ(form->TrackBar1->value(), 0);
    for (QWidget* w : std::initializer_list<QWidget*>{form->PlayStopButton, form->RecordStopButton,
                                                      form->RecModeComboBox, form->PunchModeComboBox,
                                                      form->RecDurationNumberEdit})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    EXPECT_FALSE(Stage->Action.Changed());
}

TEST_F(SoundOutTest, TheModeListsAndTheDurationBoxSetTheirProperties)
{
    TSoundOutForm* form = Open();
    Choose(form, FreshPath("modes.wav"));
    EXPECT_EQ(form->RecModeComboBox->itemText(0), "Append");
    EXPECT_EQ(form->RecModeComboBox->itemText(1), "Overwrite");
    EXPECT_EQ(form->PunchModeComboBox->itemText(0), "Manual");
    EXPECT_EQ(form->PunchModeComboBox->itemText(1), "SoundIn Sync");
    EXPECT_EQ(form->PunchModeComboBox->itemText(2), "Timed");

    Pick(form->RecModeComboBox, 1);
    EXPECT_TRUE(Stage->FileMode.TestAndClearChanged());
    EXPECT_EQ(Stage->FileMode.Get(), 1);
    Pick(form->PunchModeComboBox, 2);
    EXPECT_TRUE(Stage->PunchMode.TestAndClearChanged());
    EXPECT_EQ(Stage->PunchMode.Get(), 2);
    EXPECT_TRUE(form->RecDurationNumberEdit->isEnabled());
    EXPECT_TRUE(form->SecsLabel->isEnabled());

    QLineEdit* edit = form->RecDurationNumberEdit->Edit();
    edit->selectAll();
    QTest::keyClicks(edit, "2.5");
    EXPECT_TRUE(Stage->RecordDuration.TestAndClearChanged());
    EXPECT_EQ(Stage->RecordDuration.Get(), 2500);

    Pick(form->PunchModeComboBox, 1);
    EXPECT_EQ(Stage->PunchMode.Get(), 1);
    EXPECT_FALSE(form->RecDurationNumberEdit->isEnabled());
    EXPECT_FALSE(form->SecsLabel->isEnabled());
}

// Timed punch at 2.5 s: 110250 frames are reached in the 431st block, which is recorded too.
TEST_F(SoundOutTest, ATimedRecordingStopsAfter431Blocks)
{
    TSoundOutForm* form = Open();
    const std::string path = FreshPath("timed.wav");
    Choose(form, path);
    Pick(form->PunchModeComboBox, 2);
    QLineEdit* edit = form->RecDurationNumberEdit->Edit();
    edit->selectAll();
    QTest::keyClicks(edit, "2.5");

    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    EXPECT_FALSE(Engine().OutStream.Locked()) << "the button's lock is released";
    EXPECT_EQ(Stage->Action.Get(), 2);
    EXPECT_STREQ(form->RecordStopButton->Glyph(), "STOP");
    EXPECT_FALSE(form->RecordArmed);
    EXPECT_FALSE(form->PlayStopButton->isEnabled());
    EXPECT_FALSE(form->RecModeComboBox->isEnabled());
    EXPECT_TRUE(form->Timer1->isActive());

    EXPECT_EQ(RenderUntilStopped(1000), 431);
    Render(1); // the stage counts the flushed frames in its length at the next block
    form->Timer1Timer();
    EXPECT_STREQ(form->RecordStopButton->Glyph(), "RECORD");
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    EXPECT_TRUE(form->PlayStopButton->isEnabled());
    EXPECT_TRUE(form->RecModeComboBox->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 2.50 (sec)"); // 110336 frames, cut

    const wavetest::Bytes file = wavetest::ReadFile(path);
    EXPECT_EQ(file.size(), 44u + 431u * 256u * 4u);
    EXPECT_EQ(Get32(file, 40), 431u * 256u * 4u);
}

// A take and its playback change no setting: the presses of the transport's buttons leave the patch
// unchanged (File > Exit asks nothing), where a press on any other control marks it, as it always did.
TEST_F(SoundOutTest, ATakeAndItsPlaybackLeaveThePatchUnchanged)
{
    TSoundOutForm* form = Open();
    Choose(form, FreshPath("untouched.wav"));
    Engine().SetPatchChanged(false);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(20);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(2);
    form->Timer1Timer();
    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    Render(5);
    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    Render(1);
    EXPECT_GT(Stage->FileLength.Get(), 0.0) << "the take was made";
    EXPECT_EQ(Stage->Action.Get(), 0);
    EXPECT_FALSE(Engine().PatchChanged());
    QTest::mouseClick(form->PunchModeComboBox, Qt::LeftButton);
    EXPECT_TRUE(Engine().PatchChanged()) << "a press elsewhere in the form";
}

// Record and play pressed while no block runs: once the second's check shows the transport idle, the
// command is gone, and output started later neither empties the file nor records or plays unseen.
TEST_F(SoundOutTest, ACommandNoBlockTookIsWithdrawnWhenTheFormShowsTheTransportIdle)
{
    TSoundOutForm* form = Open();
    const std::string path = FreshPath("kept.wav");
    Choose(form, path);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(30);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(1);
    ASSERT_EQ(Stage->TransportState.Get(), 0);
    form->Timer1Timer();
    const wavetest::Bytes take = wavetest::ReadFile(path);
    ASSERT_EQ(take.size(), 44u + 30u * 256u * 4u);

    Pick(form->RecModeComboBox, 1); // "Overwrite"
    for (TTransportButton* button : {form->RecordStopButton, form->PlayStopButton}) {
        QTest::mouseClick(button, Qt::LeftButton); // output is stopped: no block takes it
        form->Timer1Timer();
        EXPECT_STREQ(form->RecordStopButton->Glyph(), "RECORD");
        EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
        EXPECT_FALSE(form->Timer1->isActive());
        EXPECT_FALSE(Engine().OutStream.Locked());

        Render(5); // output starts
        EXPECT_EQ(Stage->TransportState.Get(), 0) << button->toolTip().toStdString();
        EXPECT_TRUE(wavetest::ReadFile(path) == take) << "the take is as it was";
    }
}

// "SoundIn Sync": armed until the sound-in stage plays its file, recording while it plays.
TEST_F(SoundOutTest, SoundInSyncShowsTheArmedGlyphUntilTheSoundInStagePlays)
{
    TSoundOutForm* form = Open();
    Choose(form, FreshPath("synced.wav"));
    Pick(form->PunchModeComboBox, 1);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    EXPECT_STREQ(form->RecordStopButton->Glyph(), "REC_PAUSED");
    EXPECT_TRUE(form->RecordArmed);

    Render(4);
    EXPECT_EQ(Stage->TransportState.Get(), 2);
    form->Timer1Timer();
    EXPECT_STREQ(form->RecordStopButton->Glyph(), "REC_PAUSED");

    // The sound-in stage plays a file; its left outlet leads to the sound-out stage, so the graph runs it.
    SKSoundIn& in = *Engine().SoundIn;
    in.UseADC.Set(false);
    in.InputFile.Set(WaveFile("cue.wav", 1, 22050)); // half a second
    in.Reset();
    Engine().GetSignalContext()->Connect(&in, 0, Stage, 0, true);
    in.Active.Set(true);
    Render(1);
    EXPECT_EQ(Stage->TransportState.Get(), 1);
    form->Timer1Timer();
    EXPECT_STREQ(form->RecordStopButton->Glyph(), "STOP");
    EXPECT_FALSE(form->RecordArmed);

    Render(100); // the half second ends; so does the take
    EXPECT_EQ(Stage->TransportState.Get(), 0);
    form->Timer1Timer();
    EXPECT_STREQ(form->RecordStopButton->Glyph(), "RECORD");
}

TEST_F(SoundOutTest, PlayRunsToTheEndOfTheFileAndStopStopsIt)
{
    TSoundOutForm* form = Open();
    const std::string path = FreshPath("played.wav");
    Choose(form, path);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    Render(20);
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton); // stop: flushed at the next block
    EXPECT_EQ(Stage->Action.Get(), 0);
    Render(1);
    ASSERT_EQ(Stage->TransportState.Get(), 0);
    form->Timer1Timer();

    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    EXPECT_EQ(Stage->Action.Get(), 1);
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "STOP");
    EXPECT_FALSE(form->RecordStopButton->isEnabled());
    Render(5);
    EXPECT_EQ(Stage->TransportState.Get(), 3);
    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    EXPECT_EQ(Stage->Action.Get(), 0);
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    EXPECT_TRUE(form->RecordStopButton->isEnabled());
    Render(1);
    EXPECT_EQ(Stage->TransportState.Get(), 0);

    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    EXPECT_EQ(RenderUntilStopped(100), 20) << "the 20 recorded blocks, then the end";
    form->Timer1Timer();
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    EXPECT_FALSE(form->Timer1->isActive());
}

// A preset recalled through the editor, as its preset button recalls one: the settings come back, the
// transport is the user's. The preset was stored while a take ran, so its stored command says
// "record"; it is recalled with the stage idle, recording or playing, in either mode.
TEST_F(SoundOutTest, RecallingAPresetNeverStartsOrStopsATakeOrAPlaybackNorEmptiesTheFile)
{
    TSoundOutForm* form = Open();
    enum { Idle = 0, Recording = 1, Playing = 3 };
    const struct
    {
        const char* what;
        int state;
        int mode, storedMode; // 0 "Append", 1 "Overwrite"
    } cases[] = {
        {"idle in Append", Idle, 0, 1},       {"idle in Overwrite", Idle, 1, 0},
        {"during a take in Append", Recording, 0, 1}, {"during a take in Overwrite", Recording, 1, 0},
        {"playing in Append", Playing, 0, 1}, {"playing in Overwrite", Playing, 1, 0},
    };
    constexpr uint32_t TakeFrames = 40 * 256;
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = FreshPath("recall-" + std::to_string(n++) + ".wav");
        auto command = [this](int action) { Command(action); };
        auto open = [&](const std::string& name) { UseFile(form, name); };
        // The preset: a take running in the stored mode, timed punch-out of 4.321 s.
        open(path);
        Stage->FileMode.Set(c.storedMode);
        Stage->PunchMode.Set(0);
        Stage->RecordDuration.Set(4321);
        command(2);
        Render(2);
        ASSERT_EQ(Stage->TransportState.Get(), Recording) << c.what;
        Contraption->StorePreset(4);
        command(0);
        Render(1);

        // The file as the user has it: a take of 40 blocks, opened afresh.
        open("");
        wavetest::WriteFile(path, wavetest::Wave({}, wavetest::Ramp(2 * TakeFrames, 5)));
        const wavetest::Bytes take = wavetest::ReadFile(path);
        open(path);
        ASSERT_EQ(Stage->TransportState.Get(), Idle) << c.what;
        Stage->FileMode.Set(c.mode);
        Stage->RecordDuration.Set(1000);
        if (c.state == Recording)
            command(2);
        else if (c.state == Playing)
            command(1);
        Render(3);
        ASSERT_EQ(Stage->TransportState.Get(), c.state) << c.what;

        Contraption->RecallPreset(4);
        form->UpdateControls();
        EXPECT_EQ(Stage->FileMode.Get(), c.storedMode) << "the settings are the preset's: " << c.what;
        EXPECT_EQ(Stage->RecordDuration.Get(), 4321) << c.what;
        EXPECT_EQ(form->RecModeComboBox->currentIndex(), c.storedMode) << c.what;
        Render(5);
        EXPECT_EQ(Stage->TransportState.Get(), c.state) << "the transport goes on as it was: " << c.what;

        command(0);
        Render(1);
        const wavetest::Bytes after = wavetest::ReadFile(path);
        if (c.state != Recording) {
            EXPECT_EQ(after, take) << "the file untouched: " << c.what;
            continue;
        }
        // One take of 3 + 5 blocks: appended to the old one, or in place of it as its own start
        // emptied the file; never a second start.
        const uint32_t kept = c.mode == 0 ? TakeFrames : 0;
        EXPECT_EQ(after.size(), 44u + (kept + 8u * 256u) * 4u) << c.what;
        EXPECT_TRUE(after.size() >= 44u + kept * 4u &&
                    std::equal(take.begin() + 44, take.begin() + 44 + kept * 4, after.begin() + 44))
            << c.what;
    }
}

// A preset that names another file: the name belongs to the transport while a take or a playback
// runs, so a recall then leaves it, and the take goes on into the file the editor and a saved
// document name; idle, the preset's name comes back with its other settings.
TEST_F(SoundOutTest, APresetNamingAnotherFileTakesItsNameOnlyWhenTheTransportIsIdle)
{
    TSoundOutForm* form = Open();
    enum { Idle = 0, Recording = 1, Playing = 3 };
    const struct
    {
        const char* what;
        int state;
        int blocksBefore; // rendered between the command and the recall
    } cases[] = {{"idle", Idle, 3},
                 {"during a take", Recording, 3},
                 {"during a playback", Playing, 3},
                 {"with record pressed and no block yet", Recording, 0}};
    constexpr uint32_t TakeFrames = 40 * 256;
    auto command = [this](int action) { Command(action); };
    auto open = [&](const std::string& name) { UseFile(form, name); };
    int n = 0;
    for (const auto& c : cases) {
        const std::string stored = FreshPath("stored-" + std::to_string(n) + ".wav");
        const std::string used = FreshPath("used-" + std::to_string(n++) + ".wav");
        // The preset: another file, with a timed punch of 4.321 s.
        wavetest::WriteFile(stored, wavetest::Wave({}, wavetest::Ramp(2 * 256, 3)));
        open(stored);
        Stage->FileMode.Set(0);
        Stage->PunchMode.Set(2);
        Stage->RecordDuration.Set(4321);
        Contraption->StorePreset(6);
        const wavetest::Bytes storedBytes = wavetest::ReadFile(stored);

        // The file in use: a take of 40 blocks, appended to.
        wavetest::WriteFile(used, wavetest::Wave({}, wavetest::Ramp(2 * TakeFrames, 5)));
        open(used);
        Stage->PunchMode.Set(0);
        Stage->RecordDuration.Set(1000);
        ASSERT_EQ(Stage->TransportState.Get(), Idle) << c.what;
        if (c.state == Recording)
            command(2);
        else if (c.state == Playing)
            command(1);
        Render(c.blocksBefore);
        if (c.blocksBefore > 0) {
            ASSERT_EQ(Stage->TransportState.Get(), c.state) << c.what;
        }

        Contraption->RecallPreset(6);
        form->UpdateControls();
        EXPECT_EQ(Stage->PunchMode.Get(), 2) << "the other settings are the preset's: " << c.what;
        EXPECT_EQ(Stage->RecordDuration.Get(), 4321) << c.what;
        const std::string shown = c.state == Idle ? stored : used;
        EXPECT_STREQ(Stage->OutputFile.Get(), shown.c_str()) << c.what;
        EXPECT_EQ(form->FileNamePanel->text().toStdString(), shown) << c.what;
        Render(5);
        EXPECT_EQ(Stage->TransportState.Get(), c.state) << "the transport goes on: " << c.what;
        command(0);
        Render(1);
        form->UpdateControls();
        EXPECT_EQ(form->FileNamePanel->text().toStdString(), shown) << "after the stop: " << c.what;
        EXPECT_EQ(wavetest::ReadFile(stored), storedBytes) << "the preset's file untouched: " << c.what;
        if (c.state == Recording) {
            EXPECT_EQ(wavetest::ReadFile(used).size(), 44u + (TakeFrames + (c.blocksBefore + 5u) * 256u) * 4u)
                << "the take appended to the file in use: " << c.what;
        }
        if (c.state == Idle) {
            // The next take goes into the file the editor names since the recall, not the one before.
            const wavetest::Bytes usedBytes = wavetest::ReadFile(used);
            EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 0.00 (sec)") << "the recalled file's: " << c.what;
            command(2);
            Render(4);
            command(0);
            Render(1);
            EXPECT_EQ(wavetest::ReadFile(stored).size(), 44u + (256u + 4u * 256u) * 4u)
                << "the take appended to the recalled file";
            EXPECT_EQ(wavetest::ReadFile(used), usedBytes) << "the file named before the recall untouched";
        }
        open("");
    }
}

// UpdateControls shows the stage's transport as it stands, also one that changed while the form was closed.
TEST_F(SoundOutTest, UpdateControlsFollowsTheTransportState)
{
    TSoundOutForm* form = Open();
    Choose(form, FreshPath("states.wav"));
    struct Case
    {
        int State, PunchMode;
        const char *Play, *Record;
        bool PlayOn, RecordOn, RecModeOn, PunchModeOn, DurationOn, Timer;
    };
    for (const Case& c : {Case{-1, 2, "PLAY", "RECORD", false, false, false, false, false, false},
                          Case{0, 2, "PLAY", "RECORD", true, true, true, true, true, false},
                          Case{0, 1, "PLAY", "RECORD", true, true, true, true, false, false},
                          Case{1, 2, "PLAY", "STOP", false, true, false, true, true, true},
                          Case{2, 1, "PLAY", "STOP", false, true, false, true, false, true},
                          Case{3, 0, "STOP", "RECORD", true, false, false, true, false, true}}) {
        form->Timer1->stop();
        Stage->TransportState.Set(c.State);
        Stage->PunchMode.Set(c.PunchMode);
        Stage->FileMode.Set(c.State == 3 ? 1 : 0);
        Stage->RecordDuration.Set(1500);
        Stage->FilePosition.Set(250.0);
        Stage->FileLength.Set(1000.0);
        form->UpdateControls();
        const std::string at = "state " + std::to_string(c.State);
        EXPECT_STREQ(form->PlayStopButton->Glyph(), c.Play) << at;
        EXPECT_STREQ(form->RecordStopButton->Glyph(), c.Record) << at;
        EXPECT_EQ(form->PlayStopButton->isEnabled(), c.PlayOn) << at;
        EXPECT_EQ(form->RecordStopButton->isEnabled(), c.RecordOn) << at;
        EXPECT_EQ(form->RecModeComboBox->isEnabled(), c.RecModeOn) << at;
        EXPECT_EQ(form->PunchModeComboBox->isEnabled(), c.PunchModeOn) << at;
        EXPECT_EQ(form->RecDurationNumberEdit->isEnabled(), c.DurationOn) << at;
        EXPECT_EQ(form->SecsLabel->isEnabled(), c.DurationOn) << at;
        EXPECT_EQ(form->Timer1->isActive(), c.Timer) << at;
        EXPECT_EQ(form->RecDurationNumberEdit->Value(), 1.5) << at;
        EXPECT_EQ(form->PunchModeComboBox->currentIndex(), c.PunchMode) << at;
        EXPECT_EQ(form->RecModeComboBox->currentIndex(), c.State == 3 ? 1 : 0) << at;
        EXPECT_EQ(form->TrackBar1->value(), 2500) << at;
        EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 1.00 (sec)") << at;
    }
    EXPECT_FALSE(Stage->Action.Changed()) << "loading sets no command";
}

// Showing the form selects the modes' items, as loading does.
TEST_F(SoundOutTest, ShowingTheFormSelectsTheModes)
{
    TSoundOutForm* form = Open();
    form->hide();
    Stage->FileMode.Set(1);
    Stage->PunchMode.Set(2);
    form->show();
    EXPECT_EQ(form->RecModeComboBox->currentIndex(), 1);
    EXPECT_EQ(form->PunchModeComboBox->currentIndex(), 2);
}

// Deleting the module mid-take ends the take: every frame rendered into it is in the file, and the
// header counts them. Whether the deleter holds the engine lock (the main window) or not.
TEST_F(SoundOutTest, DeletingItMidTakeLeavesEveryFrameRenderedAndARightHeader)
{
    for (bool locked : {true, false}) {
        if (Contraption == nullptr)
            Contraption = Make("SoundOut");
        TSoundOutForm* form = Open();
        const std::string path = FreshPath(locked ? "deleted-locked.wav" : "deleted.wav");
        Choose(form, path);
        Source->Block = 0;
        QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
        Render(100); // one buffer of 64 blocks written, 36 blocks in memory
        ASSERT_EQ(Stage->TransportState.Get(), 1);

        std::erase(Made, Contraption);
        if (locked)
            Engine().LockEngine();
        delete Contraption;
        Contraption = nullptr;
        EXPECT_EQ(Engine().OutStream.Locked(), locked) << "a deleter's lock is kept, and none is left behind";
        Engine().UnlockEngine();
        EXPECT_EQ(Stage->TransportState.Get(), 0);
        EXPECT_EQ(Stage->Action.Get(), 0);
        EXPECT_FALSE(Stage->Action.Changed());
        Render(10); // output runs on until the main window stops it: nothing more is recorded

        const wavetest::Bytes file = wavetest::ReadFile(path);
        const uint32_t frames = 100 * 256;
        ASSERT_EQ(file.size(), 44u + frames * 4u);
        EXPECT_EQ(Get32(file, 4), static_cast<uint32_t>(file.size() - 8));
        EXPECT_EQ(Get32(file, 40), frames * 4u);
        for (size_t f = 0; f < frames; ++f) {
            const auto l = static_cast<int16_t>(file[44 + 4 * f] | file[45 + 4 * f] << 8);
            const auto r = static_cast<int16_t>(file[46 + 4 * f] | file[47 + 4 * f] << 8);
            ASSERT_EQ(l, Recorded(f)) << "frame " << f;
            ASSERT_EQ(r, -Recorded(f)) << "frame " << f;
        }
    }
}

} // namespace
