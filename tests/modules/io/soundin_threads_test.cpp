// The SoundIn editor with the input stream running: the file mode stops live input, and live input
// reaches the outlets again once the file mode is left.
#include "modules/io/soundin.h"

#include "audio/soundin.h"
#include "iotest.h"
#include "modules/io/iocontrols.h"

#include <QCheckBox>
#include <QTest>

namespace {

class SoundInLive : public iotest::IoFixture
{
};

TEST_F(SoundInLive, UseInputFileStopsLiveInputAndLeavingItBringsLiveInputBack)
{
    TSkellingContraption* c = Make("SoundIn");
    ASSERT_NE(c, nullptr);
    SKSoundIn& stage = *Engine().SoundIn;
    KVDynSigContext* graph = Engine().GetSignalContext();
    graph->Connect(&stage, 0, Engine().SoundOut.get(), 0, true);
    graph->Connect(&stage, 1, Engine().SoundOut.get(), 1, true);
    auto* form = OpenForm<TSoundInForm>(c);
    ASSERT_NE(form, nullptr);

    Engine().StartInput();
    ASSERT_TRUE(Engine().IsInputRunning());
    QTest::mouseClick(form->UseInputFileCheckBox, Qt::LeftButton);
    EXPECT_FALSE(Engine().IsInputRunning());
    EXPECT_TRUE(Engine().IsSoundInFileMode());
    EXPECT_TRUE(form->OpenButton->isEnabled());

    Choose(form, WaveFile("loop.wav", 1, 44100));
    QTest::mouseClick(form->PlayStopButton, Qt::LeftButton);
    Render(4);
    ASSERT_TRUE(stage.Active.Get());
    EXPECT_NE(stage.OutL[10], 0.0f) << "the file plays";

    QTest::mouseClick(form->UseInputFileCheckBox, Qt::LeftButton); // back to live input
    EXPECT_FALSE(stage.Active.Get());
    EXPECT_TRUE(Engine().HasLiveSoundIn());
    Engine().StartInput();
    TManualWaveDevice* device = ManualWaves().Input();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->HandBack()); // every sample of the first capture holds 1
    ASSERT_TRUE(device->WaitQueued(4));
    Engine().LockEngine();
    Render(1);
    Engine().UnlockEngine();
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        ASSERT_EQ(stage.OutL[i], 1.0f / 32768.0f) << i;
        ASSERT_EQ(stage.OutR[i], 1.0f / 32768.0f) << i;
    }
    Engine().StopInput();
}

} // namespace
