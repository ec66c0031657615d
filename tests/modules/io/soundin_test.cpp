// The SoundIn module: what making and deleting it does to the engine's sound-in stage, and its
// editor's controls over the stage's properties. The maker's one instance: iomakers_test.cpp; live
// input through the input stream: soundin_threads_test.cpp.
#include "modules/io/soundin.h"

#include "audio/soundin.h"
#include "controls/QJNumberEdit.h"
#include "iotest.h"
#include "modules/io/iocontrols.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {

class SoundInTest : public iotest::IoFixture
{
protected:
    void SetUp() override
    {
        IoFixture::SetUp();
        Contraption = Make("SoundIn");
        ASSERT_NE(Contraption, nullptr);
        Stage = Engine().SoundIn.get();
    }

    TSoundInForm* Open() { return OpenForm<TSoundInForm>(Contraption); }

    // The stage's outlets lead to the sound-out stage, so the graph runs it.
    void Patch()
    {
        KVDynSigContext* c = Engine().GetSignalContext();
        c->Connect(Stage, 0, Engine().SoundOut.get(), 0, true);
        c->Connect(Stage, 1, Engine().SoundOut.get(), 1, true);
    }

    TSkellingContraption* Contraption = nullptr;
    SKSoundIn* Stage = nullptr;
};

TEST_F(SoundInTest, MakingOneEmptiesTheStageAndDeletingItClosesTheFileButKeepsTheStage)
{
    Delete(Contraption);
    EXPECT_FALSE(Engine().HasSoundIn());
    // A file playing on the stage while no SoundIn exists (a document's leftovers, say).
    Stage->InputFile.Set(WaveFile("one.wav", 1, 44100));
    Stage->Reset();
    ASSERT_TRUE(Stage->FileIsGood.Get());
    Stage->Active.Set(true);

    Contraption = Make("SoundIn");
    ASSERT_NE(Contraption, nullptr);
    EXPECT_STREQ(Stage->InputFile.Get(), "");
    EXPECT_FALSE(Stage->FileIsGood.Get());
    EXPECT_FALSE(Stage->Active.Get());

    Stage->InputFile.Set(WaveFile("two.wav", 1, 44100));
    Stage->Reset();
    Stage->Active.Set(true);
    Delete(Contraption);
    EXPECT_FALSE(Engine().HasSoundIn());
    EXPECT_EQ(Engine().SoundIn.get(), Stage);
    EXPECT_STREQ(Stage->InputFile.Get(), "");
    EXPECT_FALSE(Stage->FileIsGood.Get());
    EXPECT_FALSE(Stage->Active.Get());
    EXPECT_NE(Make("SoundIn"), nullptr) << "a new one may be made once the old one is gone";
}

TEST_F(SoundInTest, TheOpenFormIsTheEnginesSoundInFormAndFollowsTheInputFileCommand)
{
    TSoundInForm* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Engine().SoundInForm, form);
    EXPECT_FALSE(form->UseInputFileCheckBox->isChecked());
    EXPECT_FALSE(form->OpenButton->isEnabled());

    Engine().SetUseInputFile(true); // the main window's "Use Input File"
    EXPECT_TRUE(form->UseInputFileCheckBox->isChecked());
    EXPECT_TRUE(form->OpenButton->isEnabled());
    Engine().SetUseInputFile(false);
    EXPECT_FALSE(form->UseInputFileCheckBox->isChecked());

    form->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Engine().SoundInForm, nullptr);
    Engine().SetUseInputFile(true); // no form to refresh
    EXPECT_TRUE(Engine().IsSoundInFileMode());
}

TEST_F(SoundInTest, UseInputFileSwitchesTheModeAndTheFileControls)
{
    TSoundInForm* form = Open();
    ClearChangedBits(*Stage);
    const int updates = TransportUpdates;
    QTest::mouseClick(form->UseInputFileCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Stage->UseADC.TestAndClearChanged());
    EXPECT_FALSE(Stage->UseADC.Get());
    EXPECT_GT(TransportUpdates, updates);
    for (QWidget* w : std::initializer_list<QWidget*>{form->Label1, form->FileNamePanel, form->OpenButton, form->TrackBar1,
                                                      form->DurationLabel, form->RewindCheckBox, form->LoopCheckBox,
                                                      form->Label4, form->DelayNumberEdit, form->DelayLabel,
                                                      form->PlayStopButton})
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_TRUE(form->UseInputFileCheckBox->isEnabled());

    // Back to live input while a file plays: playback stops.
    Choose(form, WaveFile("playing.wav", 1, 44100));
    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    ASSERT_TRUE(Stage->Active.Get());
    ASSERT_STREQ(form->PlayStopButton->Glyph(), "PAUSE");
    QTest::mouseClick(form->UseInputFileCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Stage->UseADC.Get());
    EXPECT_TRUE(Stage->Active.Changed());
    EXPECT_FALSE(Stage->Active.Get());
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    EXPECT_FALSE(form->OpenButton->isEnabled());
    EXPECT_FALSE(form->PlayStopButton->isEnabled());
    EXPECT_FALSE(form->DelayNumberEdit->isEnabled());
}

TEST_F(SoundInTest, TheOpenButtonChoosesAFileInTheSoundInFolder)
{
    Engine().SetUseInputFile(true);
    TSoundInForm* form = Open();
    SetDocumentFolder(FreshPath("song.skh"));
    const std::string ten = WaveFile("ten.wav", 1, 441000);

    DialogAnswer.clear(); // cancelled: nothing changes
    QTest::mouseClick(form->OpenButton, Qt::LeftButton);
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_EQ(Dialogs[0].Caption, "Select a Soundfile...");
    EXPECT_EQ(Dialogs[0].Filter, "Wave file (*.wav)");
    EXPECT_EQ(Dialogs[0].Folder.toStdString(), DirectoryOfPath(ten)) << "the document's folder, none of its own yet";
    EXPECT_STREQ(Stage->InputFile.Get(), "");

    Choose(form, ten);
    EXPECT_STREQ(Stage->InputFile.Get(), ten.c_str());
    EXPECT_TRUE(Stage->FileIsGood.Get());
    EXPECT_EQ(form->FileNamePanel->text().toStdString(), ten);
    EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 10.00 (sec)");
    EXPECT_TRUE(form->PlayStopButton->isEnabled());
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    EXPECT_EQ(GetSoundInFolder(), DirectoryOfPath(ten));

    // The next dialog starts at the file itself.
    DialogAnswer.clear();
    QTest::mouseClick(form->OpenButton, Qt::LeftButton);
    EXPECT_EQ(Dialogs.back().Folder.toStdString(), ten);

    // Files the stage refuses: play is off, a message says why in terms of what the user would have
    // to change, and the form shows what the stage now holds: the name chosen, without a duration,
    // which is what the document then keeps.
    using namespace wavetest;
    const auto file = [](const char* name, const Bytes& bytes) {
        const std::string path = FreshPath(name);
        WriteFile(path, bytes);
        return path;
    };
    const auto extensible = [](const Fmt& f, size_t samples) {
        return Riff({ExtensibleFmtChunk(f), Chunk("data", Samples(Ramp(samples)))});
    };
    const std::string folder = FreshPath("folder.wav");
    std::filesystem::create_directories(folder);
    UnwrittenPipe pipe(FreshPath("pipe.wav"));
    ASSERT_TRUE(pipe.Ok);
    const std::string missing = FreshPath("missing.wav");
    const std::string notPcm16 = "it is not a 16-bit PCM wave file.";
    const std::string notWave = "it is not a wave file, or it is damaged.";
    const std::string extended = "it has an extended (WAVE_FORMAT_EXTENSIBLE) header, which SoundIn does not "
                                 "read: it must be saved as a plain 16-bit PCM wave file.";
    const struct
    {
        std::string path;
        std::string why; // after "cannot be played: "; empty: the file is played
    } cases[] = {
        {file("stereo.wav", Wave({}, Ramp(2 * 44100))), ""},
        {WaveFile("eight.wav", 1, 4410, 8), notPcm16},
        {file("float.wav", Wave({.Format = 3, .Bits = 32}, Ramp(2 * 2 * 4410))), notPcm16},
        {WaveFile("four.wav", 4, 4410), "it has 4 channels, and SoundIn plays mono and stereo files."},
        {file("four-extensible.wav", extensible({.Channels = 4}, 4 * 4410)),
         "it has 4 channels, and SoundIn plays mono and stereo files."},
        {file("stereo-extensible.wav", extensible({}, 2 * 4410)), extended},
        {file("mono-extensible.wav", extensible({.Channels = 1}, 4410)), extended},
        {file("four-24-extensible.wav", extensible({.Channels = 4, .Bits = 24}, 6 * 4410)), notPcm16},
        {folder, notWave},
        {"/dev/null", notWave},
        {pipe.Path(), notWave},
        {file("empty.wav", {}), notWave},
        {file("cut.wav", CutHeader(30)), notWave},
        {file("noise.wav", Noise(300)), notWave},
        {missing, ""},
    };
    for (const auto& c : cases) {
        Choose(form, ten);
        ASSERT_TRUE(Stage->FileIsGood.Get());
        Messages.clear();
        Choose(form, c.path);
        EXPECT_EQ(form->FileNamePanel->text().toStdString(), c.path);
        if (c.why.empty() && c.path != missing) {
            EXPECT_TRUE(Stage->FileIsGood.Get()) << c.path;
            EXPECT_TRUE(form->PlayStopButton->isEnabled()) << c.path;
            EXPECT_TRUE(Messages.isEmpty()) << c.path;
            EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 1.00 (sec)");
            continue;
        }
        EXPECT_FALSE(Stage->FileIsGood.Get()) << c.path;
        EXPECT_FALSE(form->PlayStopButton->isEnabled()) << c.path;
        ASSERT_EQ(Messages.size(), 1) << c.path;
        const std::string said = c.path == missing ? "The file \"" + c.path + "\" cannot be opened."
                                                   : "The file \"" + c.path + "\" cannot be played: " + c.why;
        EXPECT_EQ(Messages[0].toStdString(), "Skellidorn|" + said);
        EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 0.00 (sec)");
        EXPECT_EQ(Stage->Duration.Get(), 0.0) << c.path;
        QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
        EXPECT_FALSE(Stage->Active.Get());
    }
    EXPECT_FALSE(pipe.Rescued()) << "choosing a named pipe waited for a writer";
}

TEST_F(SoundInTest, TheLoopSettingsSetTheirProperties)
{
    Engine().SetUseInputFile(true);
    TSoundInForm* form = Open();
    ClearChangedBits(*Stage);
    QTest::mouseClick(form->RewindCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Stage->AutoRewind.TestAndClearChanged());
    EXPECT_TRUE(Stage->AutoRewind.Get());
    QTest::mouseClick(form->LoopCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Stage->Loop.TestAndClearChanged());
    EXPECT_TRUE(Stage->Loop.Get());
    QTest::mouseClick(form->LoopCheckBox, Qt::LeftButton);
    EXPECT_FALSE(Stage->Loop.Get());

    QLineEdit* edit = form->DelayNumberEdit->Edit();
    edit->selectAll();
    QTest::keyClicks(edit, "1.5");
    EXPECT_TRUE(Stage->LoopDelay.TestAndClearChanged());
    EXPECT_EQ(Stage->LoopDelay.Get(), 1500.0);
}

// The user moves the track bar: the stage seeks there; the timer moving it seeks nowhere.
TEST_F(SoundInTest, TheTrackBarSeeksAndFollowsThePlaybackPosition)
{
    Engine().SetUseInputFile(true);
    TSoundInForm* form = Open();
    Choose(form, WaveFile("ten.wav", 1, 441000));
    ClearChangedBits(*Stage);

    form->TrackBar1->setFocus();
    QTest::keyClick(form->TrackBar1, Qt::Key_Home);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(form->TrackBar1, Qt::Key_PageUp);
    EXPECT_EQ(form->TrackBar1->value(), 5000);
    EXPECT_TRUE(Stage->Location.Changed()); // left for the stage, which seeks at its next refill
    EXPECT_EQ(Stage->Location.Get(), 5000.0);

    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    EXPECT_TRUE(form->Timer1->isActive());
    Patch();
    Render(16);
    const double location = Stage->Location.Get();
    ASSERT_EQ(location, 7000.0) << "two halves of a second read on from where it was sent";
    form->Timer1Timer();
    EXPECT_EQ(form->TrackBar1->value(), static_cast<int>(location)); // of a 10000 ms file
    EXPECT_FALSE(Stage->Location.Changed());

    // Without a duration the bar stays at 0 and seeks nothing.
    Stage->Duration.Set(0.0);
    ClearChangedBits(*Stage);
    form->Timer1Timer();
    EXPECT_EQ(form->TrackBar1->value(), 0);
    QTest::keyClick(form->TrackBar1, Qt::Key_End);
    EXPECT_FALSE(Stage->Location.Changed());
}

// Play runs to the end of a file without loop; the timer then shows the play glyph and stops.
TEST_F(SoundInTest, PlayAndPauseAndTheEndOfTheFile)
{
    Engine().SetUseInputFile(true);
    TSoundInForm* form = Open();
    Choose(form, WaveFile("short.wav", 2, 4410)); // 0.1 s: 18 blocks
    Patch();
    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    EXPECT_TRUE(Stage->Active.Get());
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PAUSE");
    EXPECT_TRUE(form->Timer1->isActive());
    Render(4);
    EXPECT_NE(Stage->OutL[0], 0.0f) << "the file plays";

    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton); // pause
    EXPECT_FALSE(Stage->Active.Get());
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    EXPECT_TRUE(Stage->Active.Get());

    Render(30);
    ASSERT_FALSE(Stage->Active.Get()) << "the end of the file";
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PAUSE") << "until the timer looks";
    form->Timer1Timer();
    EXPECT_STREQ(form->PlayStopButton->Glyph(), "PLAY");
    EXPECT_FALSE(form->Timer1->isActive());
}

// A preset recalled through the editor, as its preset button recalls one: the loop settings come
// back; the playback neither starts, stops nor jumps. What the outlets carry is checked against the
// file, block by block, across a refill of the playback buffer.
TEST_F(SoundInTest, RecallingAPresetNeverStartsStopsOrSeeksThePlayback)
{
    Engine().SetUseInputFile(true);
    TSoundInForm* form = Open();
    const std::string path = WaveFile("recall.wav", 1, 441000); // mono, 10 s
    Choose(form, path);
    Patch();
    // Frame f of the file as the outlets carry it.
    auto frame = [](int f) {
        return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(f * 7))) / 32768.0f;
    };
    // Renders blocks; false unless each carries the file on from frame `first` (or silence, when
    // `first` is negative).
    auto plays = [&](int blocks, int first) {
        for (int b = 0; b < blocks; ++b) {
            Render(1);
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                const float want = first < 0 ? 0.0f : frame(first + b * 256 + static_cast<int>(i));
                if (Stage->OutL[i] != want)
                    return false;
            }
        }
        return true;
    };
    const struct
    {
        const char* what;
        bool storedPlaying;
        double storedAt; // where the playback stood when the preset was stored, in milliseconds
        bool playing;
    } cases[] = {
        {"idle, a preset stored during playback", true, 0.0, false},
        {"playing, a preset stored idle", false, 0.0, true},
        {"playing, a preset stored playing elsewhere", true, 6000.0, true},
    };
    for (const auto& c : cases) {
        // The preset: looping with a delay of 1.5 s, auto rewind.
        Stage->Reset();
        Stage->Loop.Set(true);
        Stage->LoopDelay.Set(1500.0);
        Stage->AutoRewind.Set(true);
        if (c.storedPlaying) {
            Stage->Location.Set(c.storedAt);
            Stage->Active.Set(true);
            Render(3);
        }
        Contraption->StorePreset(7);

        // Now: the file from its start, playing for 10 blocks or not, other loop settings.
        Stage->Reset();
        Stage->Loop.Set(false);
        Stage->LoopDelay.Set(0.0);
        Stage->AutoRewind.Set(false);
        form->UpdateControls();
        if (c.playing)
            QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
        ASSERT_TRUE(plays(10, c.playing ? 0 : -1)) << c.what;

        Contraption->RecallPreset(7);
        form->UpdateControls();
        EXPECT_TRUE(Stage->Loop.Get()) << c.what;
        EXPECT_EQ(Stage->LoopDelay.Get(), 1500.0) << c.what;
        EXPECT_TRUE(Stage->AutoRewind.Get()) << c.what;
        EXPECT_TRUE(form->LoopCheckBox->isChecked()) << c.what;
        EXPECT_EQ(Stage->Active.Get(), c.playing) << c.what;
        // 200 blocks: past the refill at 44100 frames, where a position would be sought.
        EXPECT_TRUE(plays(200, c.playing ? 10 * 256 : -1)) << c.what;
        EXPECT_EQ(Stage->Active.Get(), c.playing) << c.what;
        EXPECT_STREQ(form->PlayStopButton->Glyph(), c.playing ? "PAUSE" : "PLAY") << c.what;
    }
    Stage->InputFile.Set("");
    Stage->Reset();
}

// UpdateControls loads every control from the stage; the file controls follow the mode.
TEST_F(SoundInTest, UpdateControlsLoadsEveryControl)
{
    TSoundInForm* form = Open();
    const std::string path = WaveFile("loaded.wav", 2, 66150); // 1.5 s
    struct Case
    {
        bool UseADC, Active, Loop, AutoRewind;
        double LoopDelay;
        const char* Glyph;
    };
    for (const Case& c : {Case{false, true, true, false, 2500.0, "PAUSE"}, Case{true, false, false, true, 0.0, "PLAY"},
                          Case{false, false, true, true, 600000.0, "PLAY"}}) {
        form->Timer1->stop();
        Stage->InputFile.Set(path);
        Stage->Reset();
        Stage->UseADC.Set(c.UseADC);
        Stage->Active.Set(c.Active);
        Stage->Loop.Set(c.Loop);
        Stage->AutoRewind.Set(c.AutoRewind);
        Stage->LoopDelay.Set(c.LoopDelay);
        const int updates = TransportUpdates;
        form->UpdateControls();
        EXPECT_EQ(form->UseInputFileCheckBox->isChecked(), !c.UseADC);
        EXPECT_EQ(form->FileNamePanel->text().toStdString(), path);
        EXPECT_EQ(form->DurationLabel->text().toStdString(), "duration: 1.5 (sec)");
        EXPECT_EQ(form->LoopCheckBox->isChecked(), c.Loop);
        EXPECT_EQ(form->RewindCheckBox->isChecked(), c.AutoRewind);
        EXPECT_EQ(form->DelayNumberEdit->Value(), c.LoopDelay / 1000.0);
        EXPECT_STREQ(form->PlayStopButton->Glyph(), c.Glyph);
        EXPECT_EQ(form->Timer1->isActive(), c.Active);
        EXPECT_EQ(form->OpenButton->isEnabled(), !c.UseADC);
        EXPECT_EQ(form->LoopCheckBox->isEnabled(), !c.UseADC);
        EXPECT_EQ(Stage->UseADC.Get(), c.UseADC);
        EXPECT_GT(TransportUpdates, updates);
    }
}

TEST(SoundInTrackBar, PositionsWithinTheBar)
{
    struct Case
    {
        double Position, Length;
        int Bar;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{5000.0, 10000.0, 5000}, Case{9999.99, 10000.0, 9999}, Case{1.0, 0.0, 0},
                          Case{20000.0, 10000.0, 10000}, Case{-5.0, 10000.0, 0}, Case{nan, 10000.0, 0},
                          Case{1.0, nan, 0}, Case{1e300, 1e-300, 10000}})
        EXPECT_EQ(TrackBarPosition(c.Position, c.Length), c.Bar) << c.Position << " of " << c.Length;
}

} // namespace
