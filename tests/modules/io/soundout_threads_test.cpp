// A newcomer's first take, in real time on the silent device: a TestGen at full volume corded into
// the SoundOut, recorded for two seconds through the SoundOut editor while output runs. The file holds
// the 440 Hz tone at full level.
#include "modules/io/soundout.h"

#include "audio/soundout.h"
#include "controls/QJNumberEdit.h"
#include "controls/QJZRKnob.h"
#include "iotest.h"
#include "modules/generators/testgen.h"
#include "modules/io/iocontrols.h"

#include "../../controls/controltest.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <cmath>

namespace {

class SoundOutRealTime : public iotest::IoFixture
{
protected:
    bool RealTime() const override { return true; }

    // Joins the contraption's processor to the graph, as the main window does with a new module.
    void Attach(TSkellingContraption* c)
    {
        Engine().LockEngine();
        c->Processor->SetContext(Engine().GetSignalContext());
        Engine().UnlockEngine();
    }
};

TEST_F(SoundOutRealTime, ATwoSecondTakeOfTheTestToneHoldsA440HzSineAtFullLevel)
{
    TSkellingContraption* gen = Make("TestGen");
    TSkellingContraption* out = Make("SoundOut");
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(out, nullptr);
    Attach(gen);
    Attach(out);
    Engine().Connect(gen, 0, out, 0);
    Engine().Connect(gen, 0, out, 1);

    auto* genForm = OpenForm<TTestGenForm>(gen);
    ASSERT_NE(genForm, nullptr);
    const QPoint at = genForm->VolumeKnob->rect().center();
    controltest::Mouse(genForm->VolumeKnob, QEvent::MouseButtonPress, at, Qt::LeftButton);
    controltest::Mouse(genForm->VolumeKnob, QEvent::MouseMove, at - QPoint(0, 120), Qt::LeftButton);
    controltest::Mouse(genForm->VolumeKnob, QEvent::MouseButtonRelease, at - QPoint(0, 120), Qt::LeftButton);
    ASSERT_EQ(static_cast<SKTestSignalGenerator*>(gen->Processor)->Amplitude.Get(), 1.0);

    auto* form = OpenForm<TSoundOutForm>(out);
    ASSERT_NE(form, nullptr);
    const std::string path = FreshPath("first-take.wav");
    Choose(form, path);
    while (form->PunchModeComboBox->currentIndex() < 2)
        QTest::keyClick(form->PunchModeComboBox, Qt::Key_Down);
    form->RecDurationNumberEdit->Edit()->selectAll();
    QTest::keyClicks(form->RecDurationNumberEdit->Edit(), "2");
    ASSERT_EQ(Engine().SoundOut->RecordDuration.Get(), 2000);

    Engine().StartOutput();
    QTest::mouseClick(form->RecordStopButton, Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    while (Engine().SoundOut->TransportState.Get() != 0 || Engine().SoundOut->Action.Get() != 0) {
        ASSERT_LT(clock.elapsed(), 15000) << "the take never ended";
        QTest::qWait(20);
    }
    const qint64 took = clock.elapsed();
    // The form's one-second timer shows the end.
    while (std::strcmp(form->RecordStopButton->Glyph(), "RECORD") != 0) {
        ASSERT_LT(clock.elapsed(), took + 3000) << "the form never showed the end of the take";
        QTest::qWait(20);
    }
    Engine().StopOutput();
    EXPECT_GE(took, 1500) << "a real-time take of two seconds";

    const wavetest::Bytes file = wavetest::ReadFile(path);
    const size_t frames = 345 * 256; // 2 s reached in the 345th block
    ASSERT_EQ(file.size(), 44 + 4 * frames);
    EXPECT_EQ(wavetest::Get32(file, 40), 4 * frames);
    std::vector<double> left(frames);
    for (size_t f = 0; f < frames; ++f) {
        const auto l = static_cast<int16_t>(file[44 + 4 * f] | file[45 + 4 * f] << 8);
        const auto r = static_cast<int16_t>(file[46 + 4 * f] | file[47 + 4 * f] << 8);
        ASSERT_EQ(l, r) << "frame " << f;
        left[f] = l / 32767.0;
    }
    // From a tenth of a second in, past the volume's rise.
    const size_t from = 4410;
    size_t rising = 0;
    double sum = 0.0, peak = 0.0;
    for (size_t f = from + 1; f < frames; ++f) {
        if (left[f - 1] < 0.0 && left[f] >= 0.0)
            ++rising;
        sum += left[f] * left[f];
        peak = std::fmax(peak, std::fabs(left[f]));
    }
    const double seconds = static_cast<double>(frames - from - 1) / 44100.0;
    EXPECT_NEAR(rising / seconds, 440.0, 1.0 / seconds);
    EXPECT_NEAR(peak, 1.0, 1e-3);
    EXPECT_NEAR(10.0 * std::log10(sum / static_cast<double>(frames - from - 1)), -3.0103, 0.01) << "dB of full scale";
}

} // namespace
