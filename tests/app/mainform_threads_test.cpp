// The main window with the audio thread running: one short run on the silent device, paced in real
// time, where the clock started from the window starts output and the timers move the meters, the
// bar:beat display and the load text; Stop Clock, which waits for the block in flight; and the
// timers, which do not.
#include "mainform_fixture.h"

#include "app/statusbar.h"
#include "controls/qjzrmeter.h"
#include "platform/wave/silentwave.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <atomic>
#include <chrono>
#include <thread>

using namespace mainformtest;

TEST(MainFormRealTime, OnTheSilentDeviceTheMetersAndTheClockMove)
{
    TMemorySettingsStore store;
    TSilentWaveSystem waves;
    TestClipboard clip;
    TAudioEngineModule engine(store, &waves, clip);
    engine.OutStream.SetBuffers(4, 4096);
    {
        TMakerTemplate<GenProcessor, void> gen("Gen", "Signal Generators", 0, false);
        StageMaker soundOut(true);
        TMainForm form(&engine);
        form.show();
        GenProcessor::Level = 0.5f;
        form.LastPatcherX = 20;
        form.LastPatcherY = 20;
        form.NewContraptionItemClick(&gen);
        form.LastPatcherY = 120;
        form.NewContraptionItemClick(&soundOut);
        ASSERT_EQ(form.PatcherPanel->NodeCount(), 2);
        engine.Connect(TMainForm::ContraptionOf(form.PatcherPanel->Nodes(0)), 0,
                       TMainForm::ContraptionOf(form.PatcherPanel->Nodes(1)), 0);

        // Quick tempo: 240 beats a minute, 96 ticks a second, so a bar passes in a second.
        engine.GetSignalContext()->SamplesPerTick = KVSamplesPerTick(240.0);
        form.StartClockClick();
        ASSERT_TRUE(engine.IsOutputRunning());
        ASSERT_TRUE(form.MeterUpdateTimer->isActive());
        QTest::qWait(1500);
        const QString shown = form.TimecodePanel->text();
        const float left = form.OutputMeter->Values(0);
        const float right = form.OutputMeter->Values(1);
        const QString load = form.StatusBar->PanelText(0);
        form.StopDACsClick();
        form.StopClockClick();

        EXPECT_NE(shown, "000:0");
        const int bar = shown.section(':', 0, 0).toInt();
        EXPECT_GE(bar, 1) << shown.toStdString() << ": more than a bar has been heard";
        EXPECT_LE(bar, 3) << shown.toStdString();
        EXPECT_NEAR(left, 16383.0f / 32765.0f, 1e-6f) << "half scale on the left";
        EXPECT_EQ(right, 0.0f) << "nothing reaches the right inlet";
        EXPECT_TRUE(load.startsWith("CPU Load: ")) << load.toStdString();
        EXPECT_EQ(form.StatusBar->PanelText(0), "");
        EXPECT_EQ(form.OutputMeter->Values(0), 0.0f);
    }
    EXPECT_FALSE(engine.HasSoundOut());
}

namespace {

// Holds its block until released, so a test can act while the audio thread is inside the graph.
class HoldingProcessor : public KVSignalProcessor
{
public:
    HoldingProcessor() : KVSignalProcessor(nullptr, 0, 1) { SetOutletSignal(0, &Out); }
    void Process() override
    {
        if (!Hold.load())
            return;
        Entered = true;
        while (!Release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Done = true;
    }
    std::atomic<bool> Hold{false}, Entered{false}, Release{false}, Done{false};
    KVSignal Out;
};

// A holder wired into a SoundOut in the rig's window.
HoldingProcessor* AddHolder(MainFormRig& rig, TMakerTemplate<HoldingProcessor, void>& holderMaker)
{
    TMainForm& form = *rig.Form;
    form.LastPatcherX = 20;
    form.NewContraptionItemClick(&holderMaker);
    form.LastPatcherX = 120;
    form.NewContraptionItemClick(&rig.SoundOutMaker);
    TSkellingContraption* holderContraption = TMainForm::ContraptionOf(form.PatcherPanel->Nodes(0));
    rig.Engine->Connect(holderContraption, 0, TMainForm::ContraptionOf(form.PatcherPanel->Nodes(1)), 0);
    return static_cast<HoldingProcessor*>(holderContraption->Processor);
}

// The next block, held inside the holder once a buffer is handed back; false when it never came.
bool HoldTheNextBlock(MainFormRig& rig, HoldingProcessor* holder)
{
    holder->Hold = true;
    rig.Waves.HandBack(TWaveDirection::Output);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!holder->Entered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return holder->Entered;
}

} // namespace

TEST(MainFormRealTime, StopClockWaitsForTheBlockInFlight)
{
    TMakerTemplate<HoldingProcessor, void> holderMaker("Holder", "Signal Generators", 0, false);
    MainFormRig rig;
    TMainForm& form = *rig.Form;
    HoldingProcessor* holder = AddHolder(rig, holderMaker);
    form.StartClockClick();
    ASSERT_TRUE(rig.Engine->IsOutputRunning());
    ASSERT_TRUE(HoldTheNextBlock(rig, holder));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder->Release = true;
    });
    form.StopClockClick();
    // Under the engine lock, the stop came after the block that was running.
    EXPECT_TRUE(holder->Done);
    releaser.join();
    EXPECT_EQ(rig.Engine->GetSignalContext()->ClockPosition, 0.0);
    EXPECT_FALSE(rig.Engine->GetSignalContext()->ClockRunning);
    holder->Hold = false;
    form.StopDACsClick();
}

// A block that takes long (a patch heavier than real time) keeps the audio thread inside its fill;
// the meter and load timers show what they have without waiting for it.
TEST(MainFormRealTime, TheMeterAndLoadTimersDoNotWaitForTheBlockInFlight)
{
    TMakerTemplate<HoldingProcessor, void> holderMaker("Holder", "Signal Generators", 0, false);
    MainFormRig rig;
    TMainForm& form = *rig.Form;
    HoldingProcessor* holder = AddHolder(rig, holderMaker);
    form.StartDACsClick();
    ASSERT_TRUE(rig.Engine->IsOutputRunning());
    ASSERT_TRUE(form.MeterUpdateTimer->isActive());
    ASSERT_TRUE(HoldTheNextBlock(rig, holder));
    // The block is let go after a second at the latest: timers that wait then fail, not hang.
    std::atomic<bool> shown{false};
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!shown && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        holder->Release = true;
    });
    form.MeterUpdateTimerTimer();
    form.UIUpdateTimerTimer();
    const bool inFlight = !holder->Done;
    shown = true;
    releaser.join();
    EXPECT_TRUE(inFlight) << "a timer waited for the block";
    EXPECT_TRUE(form.StatusBar->PanelText(0).startsWith("CPU Load: ")) << form.StatusBar->PanelText(0).toStdString();
    holder->Hold = false;
    form.StopDACsClick();
}
