// The main window when its sound devices fail or the desktop ends it, with the audio thread running
// on the manual device and the real SoundOut module recording a take: a device that stops calling
// back, and SIGTERM or SIGHUP during play.
#include "mainform_fixture.h"

#include "app/endsignals.h"
#include "app/statusbar.h"
#include "audio/soundout.h"
#include "modules/io/soundout.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace mainformtest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

uint32_t LE32(const std::vector<char>& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The take's frames, when its header is whole: both sizes agree with the file's length.
int64_t WholeTakeFrames(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::string(b.data(), 4) != "RIFF" || std::string(b.data() + 36, 4) != "data")
        return -1;
    if (LE32(b, 4) != b.size() - 8 || LE32(b, 40) != b.size() - 44)
        return -2;
    return static_cast<int64_t>(LE32(b, 40) / 4);
}

// The window over the manual devices with Gen -> SoundOut, the real SoundOut module recording into a
// fresh file; output started and `buffers` handed back one at a time, each filled again in turn.
struct RecordingRig
{
    SoundOutMaker RealSoundOut; // outlives the window, which deletes its contraption
    MainFormRig Rig;
    std::string Take;
    int Fills = 0; // buffers of 1024 frames the fill routine rendered into the take

    explicit RecordingRig(const char* name, int buffers)
    {
        QDir().mkpath(SK_TEST_OUTPUT_DIR);
        Take = QDir(SK_TEST_OUTPUT_DIR).filePath(QString::fromLatin1(name)).toStdString();
        std::filesystem::remove(Take);
        TMainForm& form = *Rig.Form;
        form.LastPatcherX = 20;
        form.NewContraptionItemClick(&Rig.GenMaker);
        form.LastPatcherX = 120;
        form.NewContraptionItemClick(&RealSoundOut);
        EXPECT_TRUE(Rig.Engine->HasSoundOut());
        Rig.Engine->Connect(TMainForm::ContraptionOf(form.PatcherPanel->Nodes(0)), 0,
                            TMainForm::ContraptionOf(form.PatcherPanel->Nodes(1)), 0);
        SKSoundOut& stage = *Rig.Engine->SoundOut;
        stage.OutputFile.Set(Take.c_str());
        stage.Reset();
        EXPECT_EQ(stage.TransportState.Get(), 0);
        Rig.Engine->LockEngine();
        stage.Action.Set(2);
        Rig.Engine->UnlockEngine();
        form.StartDACsClick();
        EXPECT_TRUE(Rig.Engine->IsOutputRunning());
        Fills = Rig.Engine->OutStream.BufferCount(); // the prefill
        TManualWaveDevice* device = Rig.Waves.Output();
        for (int i = 0; i < buffers && device; ++i) {
            EXPECT_TRUE(device->HandBack());
            EXPECT_TRUE(device->WaitQueued(4));
            ++Fills;
        }
    }
};

} // namespace

// The output device stops calling back in the middle of a take (its server went away): the window
// stops output as Stop Audio Out would and says which device it was; the take is ended with a whole
// header and every frame rendered into it; Stop and Exit then return at once.
TEST(MainFormDevices, ADeviceThatStopsCallingBackStopsOutputEndsTheTakeAndSaysWhichItWas)
{
    // 24 buffers of 1024 frames: more than the stage writes at once (16384 frames), and a tail.
    RecordingRig r("take-device-stops.wav", 20);
    MainFormRig& rig = r.Rig;
    TMainForm& form = *rig.Form;
    // Nothing comes back from here on; the window notices at its next meter tick after the stream.
    const auto deadline = Clock::now() + 5s;
    while (rig.Engine->IsOutputRunning() && Clock::now() < deadline)
        QTest::qWait(20);
    ASSERT_FALSE(rig.Engine->IsOutputRunning());
    ASSERT_EQ(rig.Messages.size(), 1u);
    EXPECT_EQ(rig.Messages[0].Text, "The sound device \"Manual out\" stopped working. Audio output has been stopped.");
    EXPECT_EQ(rig.Messages[0].Caption, "Skellidorn");
    // The transport shows output stopped.
    EXPECT_FALSE(form.DACsSpeedButton->isChecked());
    EXPECT_TRUE(form.StartDACsItem->isEnabled());
    EXPECT_FALSE(form.StopDACsItem->isEnabled());
    EXPECT_FALSE(form.UIUpdateTimer->isActive());
    EXPECT_FALSE(form.MeterUpdateTimer->isActive());
    // The take ended as on a stop of its own.
    EXPECT_EQ(rig.Engine->SoundOut->TransportState.Get(), 0);
    EXPECT_EQ(rig.Engine->SoundOut->Action.Get(), 0);
    EXPECT_EQ(WholeTakeFrames(r.Take), int64_t(r.Fills) * 1024);

    auto at = Clock::now();
    form.StopDACsClick();
    EXPECT_LT(Clock::now() - at, 500ms);
    at = Clock::now();
    form.close();
    rig.Engine->AudioEngineModuleDestroy();
    EXPECT_LT(Clock::now() - at, 500ms);
    EXPECT_EQ(rig.Messages.size(), 1u) << "told once";
}

// One sound server runs both directions and goes away: output and input stop together, with one
// message that names both devices, however far apart the two streams would notice it on their own.
TEST(MainFormDevices, OneLossOfBothDirectionsIsToldInOneMessage)
{
    MainFormRig rig;
    TMainForm& form = *rig.Form;
    form.LastPatcherX = 20;
    form.NewContraptionItemClick(&rig.SoundInMaker);
    form.LastPatcherX = 120;
    form.NewContraptionItemClick(&rig.SoundOutMaker);
    rig.Engine->Connect(TMainForm::ContraptionOf(form.PatcherPanel->Nodes(0)), 0,
                        TMainForm::ContraptionOf(form.PatcherPanel->Nodes(1)), 0);
    ASSERT_TRUE(rig.Engine->HasLiveSoundIn());
    form.StartDACsClick();
    form.StartADCsClick();
    ASSERT_TRUE(rig.Engine->IsOutputRunning());
    ASSERT_TRUE(rig.Engine->IsInputRunning());
    // The input keeps capturing for a while, so its own watch would notice long after the output's.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rig.Waves.HandBack(TWaveDirection::Output));
        ASSERT_TRUE(rig.Waves.HandBack(TWaveDirection::Input));
    }
    rig.Waves.Fail(TWaveOp::Status, wrDeviceFailed);
    const auto deadline = Clock::now() + 5s;
    while ((rig.Engine->IsOutputRunning() || rig.Engine->IsInputRunning()) && Clock::now() < deadline) {
        rig.Waves.HandBack(TWaveDirection::Input);
        QTest::qWait(20);
    }
    EXPECT_FALSE(rig.Engine->IsOutputRunning());
    EXPECT_FALSE(rig.Engine->IsInputRunning());
    QTest::qWait(300); // a second message would come with the next meter ticks
    ASSERT_EQ(rig.Messages.size(), 1u);
    EXPECT_EQ(rig.Messages[0].Text, "The sound devices \"Manual out\" and \"Manual in\" stopped working. Audio output "
                                    "and input have been stopped.");
    EXPECT_FALSE(form.ADCsSpeedButton->isChecked());
    EXPECT_FALSE(form.DACsSpeedButton->isChecked());
    rig.Waves.Fail(TWaveOp::Status, wrOK);
}

// A log-out's SIGTERM (or a closed terminal's SIGHUP, or Ctrl+C in it) during a take, with a dialog
// open: the dialog is closed, the window closes without the save question (as if it were answered
// "No", so nothing is saved), the take is whole and the device settings are written.
TEST(MainFormDevices, SigtermSighupOrSigintDuringPlayEndsLikeExitAnsweredNo)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT");
        // As a terminal's foreground program finds it, whoever started the tests: a signal the
        // parent ignored would stay ignored.
        std::signal(sig, SIG_DFL);
        int fills = 0;
        std::string take;
        TMemorySettingsStore* store = nullptr;
        {
            RecordingRig r(sig == SIGTERM ? "take-sigterm.wav" : sig == SIGHUP ? "take-sighup.wav" : "take-sigint.wav",
                           20);
            MainFormRig& rig = r.Rig;
            TMainForm& form = *rig.Form;
            int asked = 0, saved = 0, closing = 0;
            form.Hooks.CanClose = [&] {
                ++asked; // a modified document's question, which would keep the window open
                return false;
            };
            form.Hooks.SaveDocument = [&] {
                ++saved;
                return true;
            };
            form.Hooks.Closing = [&] { ++closing; };
            TEndSignals ends([&] { form.CloseWithoutSaving(); });
            ASSERT_TRUE(ends.Active());
            // A dialog of the window's is open when the signal comes, as the settings or a message box.
            auto dialog = std::make_unique<QDialog>(&form);
            dialog->setModal(true);
            QTimer::singleShot(0, [sig] { ::raise(sig); });
            const auto at = Clock::now();
            EXPECT_EQ(dialog->exec(), QDialog::Rejected);
            dialog.reset();
            const auto deadline = Clock::now() + 5s;
            while (form.isVisible() && Clock::now() < deadline)
                QTest::qWait(10);
            EXPECT_FALSE(form.isVisible());
            EXPECT_LT(Clock::now() - at, 500ms);
            EXPECT_EQ(asked, 0);
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(closing, 1);
            EXPECT_FALSE(rig.Engine->IsOutputRunning());
            fills = r.Fills;
            take = r.Take;
            store = &rig.Store;
            // The way down, as the program's own: the window, then the engine with its settings.
            rig.Form.reset();
            EXPECT_EQ(WholeTakeFrames(take), int64_t(fills) * 1024);
            rig.Engine->AudioEngineModuleDestroy();
            const auto values = store->Values();
            EXPECT_EQ(values.count("Software/Fallowmere/Skellidorn/0.7/OutStream/DeviceID"), 1u);
            EXPECT_EQ(values.at("Software/Fallowmere/Skellidorn/0.7/OutStream/DeviceName"), "Manual out");
        }
        // Gone with the window: the signal's own handling is back.
        struct sigaction now = {};
        ::sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// A start whose device has not answered yet shows as started (Stop Audio Out gives it up) while the
// window goes on, and the window's timer carries it on: it plays once the device opens, and the user
// is told when the device does not respond.
TEST(MainFormDevices, AStartThatWaitsForItsServerShowsAsStartedAndIsCarriedOnOrToldOf)
{
    MainFormRig rig;
    TMainForm& form = *rig.Form;
    form.LastPatcherX = 20;
    form.NewContraptionItemClick(&rig.SoundOutMaker);
    rig.Waves.Fail(TWaveOp::Open, wrPending);
    form.StartDACsClick();
    EXPECT_FALSE(rig.Engine->IsOutputRunning());
    EXPECT_TRUE(form.DACsSpeedButton->isChecked());
    EXPECT_TRUE(form.StopDACsItem->isEnabled());
    EXPECT_FALSE(form.StartDACsItem->isEnabled());
    EXPECT_TRUE(form.DeviceAnswerTimer->isActive());
    QTest::qWait(150);
    EXPECT_TRUE(rig.Engine->IsOutputStarting());
    EXPECT_TRUE(rig.Messages.empty());
    rig.Waves.Fail(TWaveOp::Open, wrOK);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Engine->IsOutputRunning(); }, 2000));
    EXPECT_FALSE(form.DeviceAnswerTimer->isActive());
    EXPECT_TRUE(form.DACsSpeedButton->isChecked());
    EXPECT_TRUE(form.MeterUpdateTimer->isActive());
    form.StopDACsClick();

    // Stop gives a waiting start up.
    rig.Waves.Fail(TWaveOp::Open, wrPending);
    form.StartDACsClick();
    rig.Waves.ClearRecords();
    form.StopDACsClick();
    EXPECT_FALSE(rig.Engine->IsOutputStarting());
    EXPECT_FALSE(form.DACsSpeedButton->isChecked());
    EXPECT_EQ(rig.Waves.Events(), std::vector<std::string>{"cancel open out"});
    EXPECT_FALSE(form.DeviceAnswerTimer->isActive());

    // The device never answers: the user is told, and the transport shows it stopped.
    form.StartDACsClick();
    rig.Waves.Fail(TWaveOp::Open, wrNotResponding);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.Messages.empty(); }, 2000));
    ASSERT_EQ(rig.Messages.size(), 1u);
    EXPECT_EQ(rig.Messages[0].Text, "The sound device \"Manual out\" does not respond.");
    EXPECT_FALSE(form.DACsSpeedButton->isChecked());
    EXPECT_TRUE(form.StartDACsItem->isEnabled());
    EXPECT_FALSE(form.DeviceAnswerTimer->isActive());
    rig.Waves.Fail(TWaveOp::Open, wrOK);
}

// A launch whose list did not come in time: the status bar says that the stored device does not
// answer, and once the list comes the window's timer takes it, the stored device plays and the note
// goes.
TEST(MainFormDevices, AListThatComesLateIsTakenByTheWindowAndTheStoredDevicePlays)
{
    MainFormRig rig(false);
    rig.Form.reset();
    rig.Engine->AudioEngineModuleDestroy();
    rig.Engine.reset();
    for (const auto& [key, name] : {std::pair{"OutStream", "Manual out"}, std::pair{"InStream", "Manual in"}}) {
        TSettings reg(rig.Store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/" + key, true));
        reg.WriteInteger("DeviceID", 0);
        reg.WriteString("DeviceName", name);
        reg.WriteInteger("BufferSize", 4096);
        reg.WriteInteger("BufferCount", 4);
    }
    rig.Waves.ListLate({{"Stand-in", true}}, {{"Stand-in", true}});
    rig.Engine = std::make_unique<TAudioEngineModule>(rig.Store, &rig.Waves, rig.Clip);
    rig.Engine->AudioEngineModuleCreate();
    rig.Engine->OutStream.RampEnds = false;
    rig.Form = std::make_unique<TMainForm>(rig.Engine.get());
    TMainForm& form = *rig.Form;
    form.show();
    form.LastPatcherX = 20;
    form.NewContraptionItemClick(&rig.SoundOutMaker);
    form.StartDACsClick();
    EXPECT_TRUE(rig.Engine->IsOutputRunning());
    EXPECT_EQ(rig.Engine->OutStream.DeviceName(), "Stand-in");
    EXPECT_EQ(form.StatusBar->PanelText(1).toStdString(),
              "Output device \"Manual out\" and input device \"Manual in\" do not answer");
    EXPECT_EQ(form.StatusBar->toolTip().toStdString(),
              "The stored output device \"Manual out\" does not answer; \"Stand-in\" is used instead. The stored input "
              "device \"Manual in\" does not answer; \"Stand-in\" is used instead.");
    EXPECT_TRUE(form.DeviceAnswerTimer->isActive());
    rig.Waves.ListArrives();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Engine->OutStream.DeviceName() == "Manual out"; }, 2000));
    EXPECT_TRUE(rig.Engine->IsOutputRunning());
    EXPECT_EQ(rig.Engine->InStream.DeviceName(), "Manual in");
    EXPECT_EQ(form.StatusBar->PanelText(1).toStdString(), "");
    EXPECT_FALSE(form.DeviceAnswerTimer->isActive());
    EXPECT_TRUE(rig.Messages.empty());
}
