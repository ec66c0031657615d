// The main window's transport: which controls are enabled, down and hinted and which timers run in
// each state of output, input, the stages and the clock; the clock commands; the tempo box; the
// bar:beat display; the load text with its underrun colour; device errors shown in a message box.
#include "mainform_fixture.h"

#include "controls/QJNumberEdit.h"
#include "controls/qjzrmeter.h"
#include "resources/glyphs.h"
#include "app/statusbar.h"
#include "platform/wave/wavedevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

using namespace mainformtest;

namespace {

// Fixture helpers for checking which glyph a tool button shows and for counting the red drawn in
// the status bar's load panel.
class MainFormTransport : public MainFormTest
{
protected:
    // Renders the button's icon at 16x16 and compares it with the named glyph, converting both to
    // ARGB32 so that a pixel-format difference alone cannot make them unequal.
    static bool Shows(const QToolButton* b, const char* glyph)
    {
        const QImage shown = b->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        return shown == LoadGlyph(glyph).toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // Pixels of a pure red in the load panel.
    int RedPixels()
    {
        // The whole status bar is grabbed, and then only the rectangle of panel 0 is scanned.
        const QImage img = F().StatusBar->grab().toImage();
        const QRect r = F().StatusBar->PanelRect(0);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // A pixel counts as red when its red channel is above 200 and its green and blue
                // channels are below 60; QRect's right and bottom are inclusive, which is why the
                // loops use <=.
                n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return n;
    }
};

// Each row sets the stages, output, input and clock, and then names every control state and timer
// the form must show after one UpdateTransportControls call.
TEST_F(MainFormTransport, ControlsAndTimersFollowTheEngineInEveryState)
{
    // None means no SoundIn; Live and File both mean a SoundIn exists, with UseADC true or false.
    enum Stage { None, Live, File };
    struct Case
    {
        const char* what;
        bool soundOut;
        Stage soundIn;
        bool output, input, clock;
        // output: Start item, Stop item, button enabled, button down, hint (null: not checked)
        bool startOut, stopOut, outButton, outDown;
        const char* outHint;
        bool useFileEnabled, useFileChecked;
        bool startIn, stopIn, inButton, inDown;
        const char* inHint;
        bool startClock, stopClock;
        const char* glyph;
        const char* clockHint;
        bool uiTimer, meterTimer;
    } cases[] = {
        {"an empty patch", false, None, false, false, false,
         false, false, false, false, nullptr, false, false, false, false, false, false, nullptr,
         true, false, "PLAY", "Start Clock", false, false},
        {"a SoundOut, stopped", true, None, false, false, false,
         true, false, true, false, "Start Audio Out", false, false, false, false, false, false, nullptr,
         true, false, "PLAY", "Start Clock", false, false},
        {"a SoundOut, playing", true, None, true, false, false,
         false, true, true, true, "Stop Audio Out", false, false, false, false, false, false, nullptr,
         true, false, "PLAY", "Start Clock", true, true},
        {"a live SoundIn, stopped", false, Live, false, false, false,
         false, false, false, false, nullptr, true, false, true, false, true, false, "Start Audio In",
         true, false, "PLAY", "Start Clock", false, false},
        {"a live SoundIn, recording", false, Live, false, true, false,
         false, false, false, false, nullptr, true, false, false, true, true, true, "Stop Audio In",
         true, false, "PLAY", "Start Clock", false, true},
        {"a SoundIn on its file beside a playing SoundOut", true, File, true, false, false,
         false, true, true, true, "Stop Audio Out", true, true, false, false, false, false, nullptr,
         true, false, "PLAY", "Start Clock", true, true},
        {"everything running", true, Live, true, true, true,
         false, true, true, true, "Stop Audio Out", true, false, false, true, true, true, "Stop Audio In",
         false, true, "PAUSE", "Pause Clock", true, true},
        {"input alone running beside a stopped SoundOut", true, Live, false, true, false,
         true, false, true, false, "Start Audio Out", true, false, false, true, true, true, "Stop Audio In",
         true, false, "PLAY", "Start Clock", false, true},
        {"input still recording after the SoundIn turned to its file", false, File, false, true, false,
         false, false, false, false, nullptr, true, true, false, false, false, false, nullptr,
         true, false, "PLAY", "Start Clock", false, false},
        {"the clock alone", false, None, false, false, true,
         false, false, false, false, nullptr, false, false, false, false, false, false, nullptr,
         false, true, "PAUSE", "Pause Clock", false, false},
    };
    for (const Case& c : cases) {
        E().SoundOutPresent = c.soundOut;
        E().SoundInPresent = c.soundIn != None;
        E().SoundIn->UseADC.Set(c.soundIn != File);
        // The engine is put into the row's state before the form reads it, so each row is
        // independent of the one before.
        c.output ? E().StartOutput() : E().StopOutput();
        c.input ? E().StartInput() : E().StopInput();
        C().ClockRunning = c.clock;
        // The form updates its controls only on this call, and every check below reads its result.
        F().UpdateTransportControls();

        EXPECT_EQ(F().StartDACsItem->isEnabled(), c.startOut) << c.what;
        EXPECT_EQ(F().StopDACsItem->isEnabled(), c.stopOut) << c.what;
        EXPECT_EQ(F().DACsSpeedButton->isEnabled(), c.outButton) << c.what;
        EXPECT_EQ(F().DACsSpeedButton->isChecked(), c.outDown) << c.what;
        // A null hint means the row does not check the tooltip, since that button is disabled in
        // that state.
        if (c.outHint) {
            EXPECT_EQ(F().DACsSpeedButton->toolTip(), c.outHint) << c.what;
        }
        EXPECT_EQ(F().UseInputFileItem->isEnabled(), c.useFileEnabled) << c.what;
        EXPECT_EQ(F().UseInputFileItem->isChecked(), c.useFileChecked) << c.what;
        EXPECT_EQ(F().StartADCsItem->isEnabled(), c.startIn) << c.what;
        EXPECT_EQ(F().StopADCsItem->isEnabled(), c.stopIn) << c.what;
        EXPECT_EQ(F().ADCsSpeedButton->isEnabled(), c.inButton) << c.what;
        EXPECT_EQ(F().ADCsSpeedButton->isChecked(), c.inDown) << c.what;
        if (c.inHint) {
            EXPECT_EQ(F().ADCsSpeedButton->toolTip(), c.inHint) << c.what;
        }
        EXPECT_EQ(F().StartClockItem->isEnabled(), c.startClock) << c.what;
        EXPECT_EQ(F().StopClockItem->isEnabled(), c.stopClock) << c.what;
        EXPECT_EQ(F().StopClockButton->isEnabled(), c.stopClock) << c.what;
        EXPECT_TRUE(Shows(F().StartClockButton, c.glyph)) << c.what;
        EXPECT_EQ(F().StartClockButton->toolTip(), c.clockHint) << c.what;
        EXPECT_EQ(F().UIUpdateTimer->isActive(), c.uiTimer) << c.what;
        EXPECT_EQ(F().MeterUpdateTimer->isActive(), c.meterTimer) << c.what;
    }
}

// The clock button toggles between running and paused, and it starts output only when a SoundOut
// exists.
TEST_F(MainFormTransport, StartClockTwicePausesAndKeepsTheDisplayAndWithASoundOutStartsOutput)
{
    // Without a SoundOut only the clock starts.
    F().StartClockClick();
    EXPECT_TRUE(C().ClockRunning);
    EXPECT_FALSE(E().IsOutputRunning());
    F().StartClockClick();
    EXPECT_FALSE(C().ClockRunning);

    E().SoundOutPresent = true;
    C().ClockPosition = 200.0;
    F().StartClockClick();
    EXPECT_TRUE(C().ClockRunning);
    ASSERT_TRUE(E().IsOutputRunning()) << "starting the clock starts output when there is a SoundOut";
    EXPECT_TRUE(F().DACsSpeedButton->isChecked());
    // The bar:beat text is refreshed on the meter tick, so it is driven by hand here.
    F().MeterUpdateTimerTimer();
    const QString shown = F().TimecodePanel->text();
    EXPECT_EQ(shown, "2:1");

    F().StartClockClick();
    // While paused the position no longer moves, but it is already past 200 because the buffers
    // prefilled at output start ran the clock on.
    const double pausedAt = C().ClockPosition;
    EXPECT_FALSE(C().ClockRunning);
    EXPECT_GT(pausedAt, 200.0) << "the prefill ran the clock on";
    EXPECT_TRUE(E().IsOutputRunning()) << "pausing leaves output running";
    EXPECT_EQ(F().TimecodePanel->text(), shown);
    EXPECT_FALSE(F().StopClockButton->isEnabled());
    EXPECT_FALSE(F().StopClockItem->isEnabled());
    EXPECT_TRUE(Shows(F().StartClockButton, "PLAY"));
    // Paused, further buffers leave the position where it stopped.
    rig->Waves.HandBack(TWaveDirection::Output);
    ASSERT_TRUE(rig->Waves.Output()->WaitQueued(E().OutStream.BufferCount()));
    EXPECT_EQ(C().ClockPosition, pausedAt);
    // Resuming goes on from there.
    F().StartClockClick();
    EXPECT_TRUE(C().ClockRunning);
    EXPECT_GE(C().ClockPosition, pausedAt);
}

// Stop resets the position to 0 and puts up the resource text "000:0", which is not the "0:1" that
// the running display shows for 0.
TEST_F(MainFormTransport, StopClockResetsToZeroAndShowsTheResourceText)
{
    E().SoundOutPresent = true;
    C().ClockPosition = 95.0;
    F().StartDACsClick();
    F().MeterUpdateTimerTimer();
    EXPECT_EQ(F().TimecodePanel->text(), "0:4");
    F().StartClockClick();
    ASSERT_TRUE(C().ClockRunning);
    F().StopClockClick();
    EXPECT_FALSE(C().ClockRunning);
    EXPECT_EQ(C().ClockPosition, 0.0);
    EXPECT_EQ(F().TimecodePanel->text(), "000:0");
    EXPECT_FALSE(F().StopClockButton->isEnabled());
    EXPECT_TRUE(F().StartClockItem->isEnabled());
    EXPECT_FALSE(E().OutStream.Locked());
    // The blocks that follow find the clock stopped at 0.
    for (int i = 0; i < 3; ++i) {
        rig->Waves.HandBack(TWaveDirection::Output);
        ASSERT_TRUE(rig->Waves.Output()->WaitQueued(E().OutStream.BufferCount()));
    }
    EXPECT_EQ(C().ClockPosition, 0.0);
}

// Every case fits 24 position units per beat and 4 beats per bar; for example 1229 / 24 = 51 whole
// beats, 51 / 4 = bar 12, and 51 % 4 + 1 = beat 4, giving "12:4".
TEST_F(MainFormTransport, TheBarBeatDisplayCountsBarsFromZeroAndBeatsFromOne)
{
    E().SoundOutPresent = true;
    const struct
    {
        double position;
        const char* shown;
    } cases[] = {{200.0, "2:1"}, {95.0, "0:4"}, {0.0, "0:1"}, {24.0, "0:2"}, {1229.0, "12:4"}, {199.25, "2:1"}};
    for (const auto& c : cases) {
        C().ClockPosition = c.position;
        F().StartDACsClick();
        F().MeterUpdateTimerTimer();
        EXPECT_EQ(F().TimecodePanel->text(), c.shown) << c.position;
        // Output is stopped after each case, so the next StartDACsClick starts from the new
        // position.
        F().StopDACsClick();
    }
    // Without output the display is left alone.
    F().TimecodePanel->setText("7:3");
    F().MeterUpdateTimerTimer();
    EXPECT_EQ(F().TimecodePanel->text(), "7:3");
}

// In every case tempo × samples per tick is 110250: 60 × 1837.5, 240 × 459.375 and 120 × 918.75,
// so doubling the tempo halves the value.
TEST_F(MainFormTransport, TheTempoTypedSetsTheSamplesPerTickAndMarksTheDocument)
{
    int marked = 0;
    F().Hooks.SetDocumentModified = [&] { ++marked; };
    QLineEdit* edit = F().TempoNumberEdit->Edit();
    const struct
    {
        const char* typed;
        double samplesPerTick;
    } cases[] = {{"60", 1837.5}, {"240", 459.375}, {"120", 918.75}};
    for (const auto& c : cases) {
        // Selecting all first makes the typed text replace the old value rather than add to it.
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(C().SamplesPerTick, c.samplesPerTick) << c.typed;
    }
    EXPECT_GT(marked, 0);
    // A value set by the program changes neither the clock nor the document.
    const int before = marked;
    F().TempoNumberEdit->SetValue(60);
    // After SetValue(60) the clock still holds 918.75, which is the value from the last typed
    // tempo of 120.
    EXPECT_EQ(C().SamplesPerTick, 918.75);
    EXPECT_EQ(marked, before);
}

TEST_F(MainFormTransport, AnUnderrunReddensTheNextLoadTextOnceAndStoppingClearsIt)
{
    E().SoundOutPresent = true;
    F().StartDACsClick();
    ASSERT_TRUE(F().UIUpdateTimer->isActive());
    // QTimer intervals are in milliseconds: the load text refreshes once a second and the meters
    // every 50 ms.
    EXPECT_EQ(F().UIUpdateTimer->interval(), 1000);
    EXPECT_EQ(F().MeterUpdateTimer->interval(), 50);

    F().UIUpdateTimerTimer();
    // The load text is "CPU Load:", then spaces, then a number with exactly two decimals.
    EXPECT_TRUE(QRegularExpression("^CPU Load: +[0-9]+\\.[0-9]{2}$").match(F().StatusBar->PanelText(0)).hasMatch())
        << F().StatusBar->PanelText(0).toStdString();
    EXPECT_EQ(RedPixels(), 0);

    E().LateFlag = true; // as the fill routine reports an underrun
    F().UIUpdateTimerTimer();
    EXPECT_GT(RedPixels(), 0);
    // Reading the load clears LateFlag, so one underrun reddens one refresh only.
    EXPECT_FALSE(E().LateFlag) << "taken at the reading";
    F().UIUpdateTimerTimer();
    EXPECT_EQ(RedPixels(), 0) << "red once";

    E().LateFlag = true;
    F().UIUpdateTimerTimer();
    F().StopDACsClick();
    // Stopping output blanks the load text, removes any red, and stops the load timer.
    EXPECT_EQ(F().StatusBar->PanelText(0), "");
    EXPECT_EQ(RedPixels(), 0);
    EXPECT_FALSE(F().UIUpdateTimer->isActive());
}

TEST_F(MainFormTransport, DeviceErrorsAreShownAndTheControlsFollow)
{
    E().SoundOutPresent = true;
    E().SoundInPresent = true;
    F().UpdateTransportControls();
    // The next device open fails with wrAllocated, and the message shown must be that exception's
    // text.
    rig->Waves.Fail(TWaveOp::Open, wrAllocated);
    F().DACsSpeedButton->click();
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Text.toStdString(), EWaveOutError(wrAllocated).what());
    EXPECT_FALSE(E().IsOutputRunning());
    EXPECT_FALSE(F().DACsSpeedButton->isChecked()) << "the button comes back up";
    EXPECT_TRUE(F().StartDACsItem->isEnabled());

    // The failure stays set, so starting input fails too and adds a second message.
    F().ADCsSpeedButton->click();
    ASSERT_EQ(rig->Messages.size(), 2u);
    EXPECT_FALSE(E().IsInputRunning());
    EXPECT_FALSE(F().ADCsSpeedButton->isChecked());

    F().StartClockClick(); // the clock runs, output cannot
    EXPECT_EQ(rig->Messages.size(), 3u);
    EXPECT_TRUE(C().ClockRunning);
    EXPECT_FALSE(E().IsOutputRunning());

    // Setting wrOK clears the failure, so output starts and stops again without any new message.
    rig->Waves.Fail(TWaveOp::Open, wrOK);
    F().DACsSpeedButton->click();
    EXPECT_TRUE(E().IsOutputRunning());
    EXPECT_TRUE(F().DACsSpeedButton->isChecked());
    F().DACsSpeedButton->click();
    EXPECT_FALSE(E().IsOutputRunning());
    EXPECT_EQ(rig->Messages.size(), 3u);
}

TEST_F(MainFormTransport, UseInputFileSwitchesTheSoundInStageAndTheInputControls)
{
    E().SoundInPresent = true;
    E().StartInput();
    F().UpdateTransportControls();
    ASSERT_TRUE(F().UseInputFileItem->isEnabled());
    EXPECT_TRUE(F().ADCsSpeedButton->isEnabled());

    // Triggering the item turns the SoundIn to its file, and that removes every live-input
    // control.
    F().UseInputFileItem->trigger();
    EXPECT_FALSE(E().SoundIn->UseADC.Get());
    EXPECT_TRUE(F().UseInputFileItem->isChecked());
    EXPECT_FALSE(F().ADCsSpeedButton->isEnabled()) << "no live input left to start";
    EXPECT_FALSE(F().StopADCsItem->isEnabled());

    // The handler called directly toggles back to live input, so the item and the handler are the
    // same switch.
    F().UseInputFileItemClick();
    EXPECT_TRUE(E().SoundIn->UseADC.Get());
    EXPECT_FALSE(F().UseInputFileItem->isChecked());
    EXPECT_TRUE(F().ADCsSpeedButton->isEnabled());

    // Stopping input resets the input meter.
    F().InputMeter->SetValues(0, 1.0f);
    F().StopADCsClick();
    EXPECT_FALSE(E().IsInputRunning());
    EXPECT_EQ(F().InputMeter->Values(0), 0.0f);
}

} // namespace
