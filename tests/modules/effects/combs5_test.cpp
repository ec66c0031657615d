#include "modules/effects/combs5.h"

#include "effectrig.h"
#include "formrig.h"

#include "controls/QJZRSlider.h"
#include "controls/qjpianokeyboard.h"
#include "editor/notepicker.h"
#include "patch/pitch.h"
#include "platform/desktop/syscolors.h"

#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

using effecttest::Impulse;
using effecttest::Samples;

namespace {

// Comb 0 alone, tuned and decaying as given, the input at unit gain.
void CombZeroAlone(SK5Combs& p, double hz, double seconds)
{
    p.InputGain.Set(1.0);
    p.Frequency[0].Set(hz);
    p.ReverbTime[0].Set(seconds);
    for (int i = 1; i < SK5Combs::CombCount; ++i)
        p.Gain[i].Set(0.0);
}

} // namespace

TEST(FiveCombs, PropertyTableInOrderWithDefaults)
{
    effecttest::Rig<SK5Combs> rig;
    SK5Combs& p = rig.Processor;
    effecttest::ExpectDoubleTable(*p.GetPropertyTable(),
                                  {{"InputGain", 0.0},    {"Frequency_0", 110},  {"Frequency_1", 220},
                                   {"Frequency_2", 440},  {"Frequency_3", 880},  {"Frequency_4", 1760},
                                   {"ReverbTime_0", 1.0}, {"ReverbTime_1", 2.0}, {"ReverbTime_2", 3.0},
                                   {"ReverbTime_3", 4.0}, {"ReverbTime_4", 5.0}, {"Gain_0", 1.0},
                                   {"Gain_1", 0.5},       {"Gain_2", 0.25},      {"Gain_3", 0.125},
                                   {"Gain_4", 0.0625}});
    EXPECT_EQ(p.InletCount(), 1);
    EXPECT_EQ(p.OutletCount(), 1);
    EXPECT_EQ(p.Combs[0].Length, 2816); // 0.06 s of ring

    // Comb i takes Frequency_i and ReverbTime_i on the first block.
    rig.Idle(1);
    for (int i = 0; i < SK5Combs::CombCount; ++i) {
        const double hz = 110.0 * (1 << i), seconds = i + 1.0;
        EXPECT_DOUBLE_EQ(p.Combs[i].Delay.Value, 44100.0 / hz) << i;
        EXPECT_DOUBLE_EQ(p.Combs[i].Feedback.Value, std::pow(0.001, 1.0 / (hz * seconds))) << i;
        EXPECT_FALSE(p.Frequency[i].Changed());
        EXPECT_FALSE(p.ReverbTime[i].Changed());
    }
}

TEST(FiveCombs, NewModuleIsSilentUntilTheInputGainRises)
{
    effecttest::Rig<SK5Combs> rig;
    const auto out = rig.Feed(effecttest::Sine(440.0, 20 * KVBlockSize))[0];
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_LT(std::fabs(out[n]), 1e-6f) << n; // the dither alone

    // The same tone at unit input gain rings.
    effecttest::Rig<SK5Combs> loud;
    loud.Processor.InputGain.Set(1.0);
    const auto rung = loud.Feed(effecttest::Sine(440.0, 20 * KVBlockSize))[0];
    EXPECT_GT(*std::max_element(rung.begin(), rung.end()), 0.5f);
}

// 441 Hz is a delay of 100 samples, and a decay of 1 s a feedback of 0.001 ^ (1 / 441) = 0.984458.
TEST(FiveCombs, ImpulseRingsEveryPeriodAndFallsSixtyDecibelsInTheReverbTime)
{
    effecttest::Rig<SK5Combs> rig;
    SK5Combs& p = rig.Processor;
    CombZeroAlone(p, 441.0, 1.0);
    const auto out = rig.Feed(Impulse(0, 46000))[0];
    EXPECT_NEAR(p.Combs[0].Delay.Value, 100.0, 1e-12);
    EXPECT_NEAR(p.Combs[0].Feedback.Value, 0.984458, 1e-6);

    for (size_t n = 0; n < 100; ++n)
        ASSERT_LT(std::fabs(out[n]), 1e-6f) << n;
    EXPECT_NEAR(out[100], 0.999827f, 1e-5f); // the DC blocker's first sample, one period late
    // The blocker's small negative tail, recirculated, takes up to 2 % off the later peaks.
    for (int k = 1; k <= 441; ++k) {
        const double expected = 0.999827 * std::pow(0.984458, k - 1);
        ASSERT_NEAR(out[100 * k] / expected, 0.99, 0.012) << "peak " << k;
        ASSERT_GT(out[100 * k], 10.0f * std::fabs(out[100 * k + 50])) << "peak " << k;
    }
    EXPECT_NEAR(out[44100], 1.0e-3f, 0.05e-3f); // -60 dB one second on
}

// Retuning from 441 to 882 Hz ramps the delay to 50 over one block and keeps the feedback, which now
// falls 60 dB in half a second; setting the time again gives the feedback of 882 Hz.
TEST(FiveCombs, FrequencyChangeKeepsTheFeedbackUntilTheTimeIsSetAgain)
{
    effecttest::Rig<SK5Combs> rig;
    SK5Combs& p = rig.Processor;
    CombZeroAlone(p, 441.0, 1.0);
    rig.Idle(4);
    p.Frequency[0].Set(882.0);
    rig.Idle(1);
    EXPECT_EQ(p.Combs[0].Delay.Value, 50.0);
    EXPECT_EQ(p.Combs[0].Delay.Counter, 0);
    EXPECT_EQ(p.Combs[0].Delay.Increment, -50.0 / 256); // a ramp over the block, not a jump
    EXPECT_NEAR(p.Combs[0].Feedback.Value, 0.984458, 1e-6);

    // An impulse now: peaks every 50 samples, 60 dB down after 22050 (441 periods).
    const auto out = rig.Feed(Impulse(0, 23000))[0];
    EXPECT_NEAR(out[50], 0.999827f, 1e-5f);
    EXPECT_NEAR(out[22050], 1.0e-3f, 0.1e-3f);

    p.ReverbTime[0].Set(1.0);
    rig.Idle(1);
    EXPECT_NEAR(p.Combs[0].Feedback.Value, 0.992199, 1e-6);
    const auto slower = rig.Feed(Impulse(0, 23000))[0];
    EXPECT_NEAR(slower[22050], 0.0316f, 0.002f); // -30 dB after half a second
}

// Stored values the combs cannot use are brought into range where they are read; the property keeps
// what was stored.
TEST(FiveCombs, UnusableFrequenciesAndTimesAreClampedWhereUsed)
{
    const double lowest = 44100.0 / 2815; // the longest delay the ring serves
    const struct {
        double Frequency, Time, UsedFrequency, Feedback;
    } cases[] = {
        {-1.0, 1.0, lowest, std::pow(0.001, 1.0 / lowest)},
        {0.0, 1.0, lowest, std::pow(0.001, 1.0 / lowest)},
        {10.0, 2.0, lowest, std::pow(0.001, 1.0 / (2 * lowest))},
        {1e300, 1.0, 44100.0, std::pow(0.001, 1.0 / 44100)},
        {441.0, 0.0, 441.0, 0.0},
        {441.0, -1.0, 441.0, 0.0},
        {441.0, -1e300, 441.0, 0.0},
        {441.0, 1e300, 441.0, 1.0},
    };
    for (const auto& c : cases) {
        effecttest::Rig<SK5Combs> rig;
        SK5Combs& p = rig.Processor;
        CombZeroAlone(p, c.Frequency, c.Time);
        rig.Idle(1);
        EXPECT_DOUBLE_EQ(p.Combs[0].Frequency, c.UsedFrequency) << c.Frequency;
        EXPECT_DOUBLE_EQ(p.Combs[0].Delay.Value, 44100.0 / c.UsedFrequency) << c.Frequency;
        EXPECT_NEAR(p.Combs[0].Feedback.Value, c.Feedback, 1e-12) << c.Frequency << " " << c.Time;
        EXPECT_LE(std::fabs(p.Combs[0].Feedback.Value), 1.0);
        EXPECT_EQ(p.Frequency[0].Get(), c.Frequency);
        EXPECT_EQ(p.ReverbTime[0].Get(), c.Time);
    }
}

TEST(FiveCombs, OutputIsTheGainWeightedSumOfTheCombs)
{
    // Each comb alone at its own gain, then all five together: the sum of the five.
    const Samples input = effecttest::Sine(440.0, 8 * KVBlockSize);
    Samples sum(input.size(), 0.0f);
    const double gains[] = {0.7, -0.4, 1.2, 0.3, 0.05};
    // Every rig starts its dither from one seed, so that its ringing sums like the program's.
    for (int only = 0; only < SK5Combs::CombCount; ++only) {
        effecttest::Rig<SK5Combs> rig;
        SK5Combs& p = rig.Processor;
        p.InputGain.Set(0.8);
        for (int i = 0; i < SK5Combs::CombCount; ++i)
            p.Gain[i].Set(i == only ? gains[i] : 0.0);
        const auto out = rig.Feed(input)[0];
        for (size_t n = 0; n < out.size(); ++n)
            sum[n] += out[n];
    }
    effecttest::Rig<SK5Combs> allRig;
    SK5Combs& all = allRig.Processor;
    all.InputGain.Set(0.8);
    for (int i = 0; i < SK5Combs::CombCount; ++i)
        all.Gain[i].Set(gains[i]);
    const auto out = allRig.Feed(input)[0];
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR(out[n], sum[n], 1e-5f) << n;
}

TEST(FiveCombs, OutputIsTimeInvariant)
{
    // Without dither: run some blocks apart, its ringing in the long decays would differ by 1e-5.
    const auto setUp = [](SK5Combs& p) {
        p.InputGain.Set(0.9);
        p.Noise.Offset = p.Noise.Amplitude = 0.0;
    };
    effecttest::ExpectTimeInvariant<SK5Combs>(setUp, effecttest::Sine(440.0, 12 * KVBlockSize), 5, 20);
}


// ---- editor

namespace {

using CombsModule = effecttest::FormRig<TCombs5Form, SK5Combs>;

// The text colour of a control of the form: grey (true) or the window-text colour (false).
bool Grey(const TCombs5Form& form, const QWidget* w, QPalette::ColorRole role)
{
    const QColor c = w->palette().color(QPalette::Active, role);
    EXPECT_TRUE(c == SysColor(clGrayText, &form) || c == SysColor(clWindowText, &form));
    EXPECT_NE(SysColor(clGrayText, &form), SysColor(clWindowText, &form));
    return c == SysColor(clGrayText, &form);
}

// Replaces the row's text as typing would, one character at a time after clearing it.
void Type(QLineEdit* edit, const char* text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

} // namespace

TEST(CombsEditor, LayoutRangesAndLoadedDefaults)
{
    CombsModule m("5Combs");
    ASSERT_TRUE(m.P && m.F);
    TCombs5Form& f = *m.F;
    EXPECT_EQ(f.InputGainSlider->Min(), 0.0);
    EXPECT_EQ(f.InputGainSlider->Max(), 1.0);
    for (int row = 0; row < SK5Combs::CombCount; ++row) {
        const double hz = 110.0 * (1 << row);
        EXPECT_EQ(f.FrequencySlider[row]->Min(), 16.0);
        EXPECT_EQ(f.FrequencySlider[row]->Max(), 2000.0);
        EXPECT_EQ(f.FrequencySlider[row]->Scale(), scLogarithmic);
        EXPECT_EQ(f.ReverbSlider[row]->Min(), 0.02);
        EXPECT_EQ(f.ReverbSlider[row]->Max(), 10.0);
        EXPECT_EQ(f.GainSlider[row]->Max(), 1.5);
        EXPECT_NEAR(f.FrequencySlider[row]->GetValue(), hz, 1e-9);
        EXPECT_EQ(f.FrequencyEdit[row]->text().toStdString(), DecimalsText(hz, 2));
        EXPECT_EQ(f.NotePanel[row]->text().toStdString(), NoteName(HzToNote(hz)));
        EXPECT_EQ(m.P->Frequency[row].Get(), hz); // written back as shown: the same value
        // Rows stack downwards inside the client area, each control right of the one before.
        const QWidget* controls[] = {f.FrequencySlider[row], f.FrequencyEdit[row], f.NotePanel[row],
                                     f.ReverbSlider[row], f.GainSlider[row]};
        for (size_t k = 0; k < std::size(controls); ++k) {
            EXPECT_TRUE(QRect(0, 17, 532, 193 - 17).contains(controls[k]->geometry())) << row << " " << k;
            if (k > 0) {
                EXPECT_LE(controls[k - 1]->geometry().right(), controls[k]->geometry().left()) << row << " " << k;
            }
        }
        if (row > 0) {
            EXPECT_LT(f.FrequencySlider[row - 1]->geometry().bottom(), f.FrequencySlider[row]->geometry().top());
        }
    }
}

TEST(CombsEditor, FadersSetTheirPropertiesAndAreLoaded)
{
    CombsModule m("5Combs");
    ASSERT_TRUE(m.P && m.F);
    TCombs5Form& f = *m.F;
    SK5Combs& p = *m.P;
    std::vector<effecttest::FaderCase> cases = {{"InputGain", f.InputGainSlider, p.InputGain, 40, 0.75}};
    for (int row = 0; row < SK5Combs::CombCount; ++row) {
        cases.push_back({"ReverbTime", f.ReverbSlider[row], p.ReverbTime[row], -(10 + 5 * row), 0.5 + row});
        cases.push_back({"Gain", f.GainSlider[row], p.Gain[row], 10 + 3 * row, 0.1 * (row + 1)});
    }
    effecttest::ExpectFadersSetAndLoad(f, cases);
}

// A frequency fader's move sets the property, the edit text and the note; the edit's own handler then
// takes that text, so the property ends up holding the value cut to two decimals, and the fader moves
// to it.
TEST(CombsEditor, FrequencyFaderStoresTheValueAsShown)
{
    CombsModule m("5Combs");
    ASSERT_TRUE(m.P && m.F);
    TCombs5Form& f = *m.F;
    for (int row = 0; row < SK5Combs::CombCount; ++row) {
        QJZRSlider* fader = f.FrequencySlider[row];
        double moved = 0.0; // what the fader reports
        const QJValueChangeEvent handler = fader->OnChange;
        fader->OnChange = [&](QObject* sender, double v) {
            moved = v;
            handler(sender, v);
        };
        m.P->Frequency[row].TestAndClearChanged();
        effecttest::DragFader(fader, 7 + row);
        const std::string shown = DecimalsText(moved, 2);
        EXPECT_NEAR(fader->GetValue(), std::stod(shown), 1e-9 * moved);
        EXPECT_NE(moved, std::stod(shown)) << "a value with more than two decimals";
        EXPECT_EQ(f.FrequencyEdit[row]->text().toStdString(), shown);
        EXPECT_EQ(m.P->Frequency[row].Get(), std::stod(shown));
        EXPECT_TRUE(m.P->Frequency[row].Changed());
        EXPECT_EQ(f.NotePanel[row]->text().toStdString(), NoteName(HzToNote(moved)));
        EXPECT_FALSE(Grey(f, f.FrequencyEdit[row], QPalette::Text));
    }
}

// Typing into a frequency edit, as the user types, one character at a time: the handler runs on every
// change. Out of the fader's range greys the text and sets nothing; in range sets the frequency, moves
// the fader and names the nearest note, grey when not in tune with it; what is not a number (yet)
// changes nothing.
TEST(CombsEditor, TypedFrequencies)
{
    CombsModule m("5Combs");
    ASSERT_TRUE(m.P && m.F);
    TCombs5Form& f = *m.F;
    KVDoubleProperty& hz = m.P->Frequency[2];
    QLineEdit* edit = f.FrequencyEdit[2];
    const struct {
        const char* Text;
        double Stored;    // what the property holds afterwards
        bool EditGrey;
        const char* Note; // the note panel's caption afterwards
        bool NoteGrey;
    } cases[] = {
        {"15", 440.0, true, "a5", false},     // "1", then "15": both below 16, nothing set
        {"440", 440.0, false, "a5", false},   // note 69, in tune ("44" on the way sets 44)
        {"450", 450.0, false, "a5", true},    // the same note, out of tune
        {"", 450.0, false, "a5", true},       // empty: nothing
        {"abc", 450.0, false, "a5", true},    // not a number: nothing, not even the colour
        {"2000.5", 2000.0, true, "b7", true}, // "2000." on the way sets 2000; "2000.5" is beyond
        {"1e3", 1000.0, false, "b6", true},   // "1e" on the way is no number
        {"16", 16.0, false, "c1", true},
    };
    for (const auto& c : cases) {
        Type(edit, c.Text);
        EXPECT_EQ(hz.Get(), c.Stored) << c.Text;
        EXPECT_EQ(Grey(f, edit, QPalette::Text), c.EditGrey) << c.Text;
        EXPECT_EQ(f.NotePanel[2]->text().toStdString(), c.Note) << c.Text;
        EXPECT_EQ(Grey(f, f.NotePanel[2], QPalette::WindowText), c.NoteGrey) << c.Text;
        EXPECT_NEAR(f.FrequencySlider[2]->GetValue(), hz.Get(), 1e-9 * hz.Get()) << c.Text;
    }
}

// UpdateControls writes the fader's frequency back: a stored value beyond 16 .. 2000 Hz becomes the
// fader's end, one with more decimals the value as shown.
TEST(CombsEditor, UpdateControlsWritesTheFadersFrequencyBack)
{
    CombsModule m("5Combs");
    ASSERT_TRUE(m.P && m.F);
    const double stored[] = {5.0, 3000.0, 261.6789, -1e300, 1e300};
    const double loaded[] = {16.0, 2000.0, 261.67, 16.0, 2000.0};
    for (int row = 0; row < SK5Combs::CombCount; ++row)
        m.P->Frequency[row].Set(stored[row]);
    m.F->UpdateControls();
    for (int row = 0; row < SK5Combs::CombCount; ++row) {
        EXPECT_NEAR(m.P->Frequency[row].Get(), loaded[row], 1e-9) << row;
        EXPECT_EQ(m.F->FrequencyEdit[row]->text().toStdString(), DecimalsText(loaded[row], 2)) << row;
    }
}

// A release on a note panel opens the picker on the row's note (keys 12 .. 96); the key picked sets the
// row's frequency to that note's pitch with two decimals, moves the fader to the pitch itself and
// marks the patch changed. Cancelled, nothing changes: the press on the panel did not mark it either.
TEST(CombsEditor, PickedNoteSetsThePitch)
{
    CombsModule m("5Combs");
    ASSERT_TRUE(m.P && m.F);
    TCombs5Form& f = *m.F;
    f.show();
    const struct {
        int Row;
        int Key; // 0: cancel
    } cases[] = {{1, 64}, {3, 30}, {0, 0}};
    for (const auto& c : cases) {
        const double before = m.P->Frequency[c.Row].Get();
        bool opened = false;
        QTimer::singleShot(0, [&] {
            TPianoNotes* picker = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<TPianoNotes*>(w); p && p->isVisible())
                    picker = p;
            ASSERT_NE(picker, nullptr);
            opened = true;
            QJPianoKeyboard& kb = *picker->Keyboard;
            EXPECT_EQ(kb.BottomKey(), 12);
            EXPECT_EQ(kb.KeyRange(), 84);
            EXPECT_EQ(kb.SelectedKey(), HzToNote(before));
            if (!c.Key) {
                QTest::mouseClick(picker->Button1, Qt::LeftButton);
                return;
            }
            const QRect key = piano::IsWhite(c.Key)
                                  ? piano::WhiteKeyRect(c.Key, kb.KeyMetrics(), kb.ScrollOffset(), kb.height())
                                  : piano::BlackKeyRect(c.Key, kb.KeyMetrics(), kb.ScrollOffset());
            const QPoint at = key.center() + QPoint(0, piano::IsWhite(c.Key) ? kb.height() / 4 : 0);
            controltest::Mouse(&kb, QEvent::MouseButtonPress, at, Qt::LeftButton);
            controltest::Mouse(&kb, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        });
        m.Engine.Changed = false;
        controltest::Mouse(f.NotePanel[c.Row], QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
        controltest::Mouse(f.NotePanel[c.Row], QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
        ASSERT_TRUE(opened);
        EXPECT_EQ(m.Engine.Changed, c.Key != 0) << c.Key;
        if (!c.Key) {
            EXPECT_EQ(m.P->Frequency[c.Row].Get(), before);
            continue;
        }
        const double pitch = NoteToHz(c.Key);
        const std::string shown = DecimalsText(pitch, 2);
        EXPECT_EQ(f.FrequencyEdit[c.Row]->text().toStdString(), shown) << c.Key;
        EXPECT_EQ(m.P->Frequency[c.Row].Get(), std::stod(shown)) << c.Key;
        EXPECT_EQ(f.NotePanel[c.Row]->text().toStdString(), NoteName(c.Key)) << c.Key;
        EXPECT_NEAR(f.FrequencySlider[c.Row]->GetValue(), pitch, 1e-9 * pitch) << c.Key;
    }
}
