/*
 * Tests the ten-partial additive generator SKAdditive10 and its editor form. The signal tests
 * render blocks through the generatortest helpers and check pitch, glide, phase continuity,
 * long-run amplitude and extreme property values. They also compare the module sample for sample
 * against ScalarReference, which rebuilds the output from SineRotator and KVGainSmoother. Property
 * order, serialised defaults and factory registration are checked next. A Qt fixture then opens
 * the form, drives its frequency box, sliders and preview, and reads the effects back from the
 * processor's properties and their change flags.
 */
#include "modules/generators/additive10.h"

#include "controls/QJZRSlider.h"
#include "controls/controltest.h"
#include "modules/generators/generatortest.h"
#include "platform/desktop/syscolors.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

using namespace generatortest;

namespace {

// 2π rounded to seven digits. The reference and the angle checks below all use this same rounded
// value, because the exact-equality test against the module leaves no room for a differently
// rounded angle.
constexpr double Pi2 = 6.283185;

// The oscillator as the design states it, one scalar rotator after another, no partial skipped.
class ScalarReference
{
public:
    // Starting angles are those of the 100 Hz default base, with partial n at (n+1)×100 Hz. They
    // are computed in double and rounded to float; partial 1, for example, gets 100×6.283185/44100
    // ≈ 0.014248 rad per sample.
    ScalarReference()
    {
        for (int n = 0; n < 10; ++n)
            R[n].SetAngle(static_cast<float>(static_cast<float>((n + 1) * 100) * Pi2 / 44100.0));
    }

    // The caller must read the base frequency's change flag before the module's Process and pass
    // it in, as the sample-for-sample test does. The glide then advances exactly one step per
    // block, whether or not it was retargeted.
    std::vector<float> Block(const SKAdditive10& p, bool frequencyChanged)
    {
        if (frequencyChanged)
            Glide.SetTarget(p.BaseFrequency.Get());
        // One glide step per block, so every angle is constant within a block and changes only at
        // block boundaries.
        const float f = Glide.Step();
        // single(single(f + f n) x 6.283185 / 44100): the sum is rounded once, as a whole.
        for (int n = 0; n < 10; ++n)
            R[n].SetAngle(static_cast<float>(static_cast<float>(static_cast<double>(f) + static_cast<double>(f) * n) *
                                             Pi2 / 44100.0));
        // Partial 1 fills the buffer and the other partials are added in order, with a float
        // rounding after each addition. Any other summation order could change the last bit and
        // break exact equality.
        std::vector<float> out(KVBlockSize);
        // Each partial's weight is amplitude × 0.5 × gain. Amplitude 1 at gain 1 therefore peaks
        // at 0.5, as the first test expects.
        const double g0 = p.Amp[0].Get() * 0.5 * p.Gain.Get();
        for (uint32_t j = 0; j < KVBlockSize; ++j)
            out[j] = static_cast<float>(R[0].Step() * g0);
        for (int n = 1; n < 10; ++n) {
            const double g = p.Amp[n].Get() * 0.5 * p.Gain.Get();
            for (uint32_t j = 0; j < KVBlockSize; ++j)
                out[j] = static_cast<float>(out[j] + R[n].Step() * g);
        }
        // Renormalised once per block after all of its samples, so the rotators' magnitude cannot
        // drift over long runs.
        for (SineRotator& r : R)
            r.Renormalize();
        return out;
    }

private:
    SineRotator R[10];
    // Ticks once per block (44100/256 ≈ 172.27 times a second), and both of its level arguments
    // are 100 Hz, the default base.
    KVGainSmoother Glide{static_cast<float>(44100.0 / 256.0), 100.0f, 100.0f, 31.415926};
};

// The amplitude of a pure sinusoid of angle w per sample, from three consecutive samples.
double SineAmplitude(const std::vector<float>& v, size_t i, double w)
{
    // For x_k = A·sin(wk+φ) the identity b² − a·c = A²·sin²w holds for any φ. Three neighbouring
    // samples therefore give A without knowing the phase.
    const double a = v[i - 1], b = v[i], c = v[i + 1];
    return std::sqrt((b * b - a * c)) / std::sin(w);
}

} // namespace

// Defaults are silent because Gain starts at 0; with the default Amp_0 of 1, raising only the gain
// gives partial 1 alone.
TEST(Additive10, DefaultsAreSilentAndGainOneGivesA100HzSineOfPeakHalf)
{
    SKAdditive10 silent;
    std::vector<float> quiet;
    Render(silent, 20, quiet);
    EXPECT_EQ(Peak(quiet), 0.0f);

    SKAdditive10 p;
    p.Gain.Set(1.0);
    std::vector<float> out;
    // 173 blocks × 256 = 44288 samples, just over a second.
    Render(p, 173, out); // a second
    EXPECT_NEAR(out[0], 0.0071236, 5e-7);
    EXPECT_NEAR(Peak(out), 0.5, 1e-4);
    const std::vector<size_t> rising = RisingCrossings(out, 0, out.size());
    ASSERT_GE(rising.size(), 99u);
    // A 100 Hz period at 44100 Hz is 441 samples, so the mean spacing of rising zero crossings
    // must be 441.
    EXPECT_NEAR(static_cast<double>(rising.back() - rising.front()) / (rising.size() - 1), 441.0, 0.5);
}

TEST(Additive10, MatchesTheScalarRotationSampleForSampleThroughAGlideAndGainChanges)
{
    // Every partial's sample is the rotator's own arithmetic, partials summed in order, whatever
    // gains are zero: partials 4 and 8 stay silent, 6 comes in late, the base frequency glides, and
    // for a while the first partial plays alone.
    SKAdditive10 p;
    // The reference is fed the same property values, and its state advances in lock step with the
    // module's, one Block per Process.
    ScalarReference reference;
    p.Gain.Set(0.8);
    const double amps[10] = {1.0, 0.5, 0.25, 0.0, 0.3, 0.0, 0.1, 0.0, 0.05, 0.02};
    for (int n = 0; n < 10; ++n)
        p.Amp[n].Set(amps[n]);
    for (int b = 0; b < 80; ++b) {
        if (b == 10)
            p.BaseFrequency.Set(523.25);
        if (b == 40)
            p.Amp[5].Set(0.7);
        if (b == 45)
            for (int n = 1; n < 10; ++n)
                p.Amp[n].Set(0.0);
        if (b == 55)
            p.Amp[9].Set(0.5);
        if (b == 60)
            p.Gain.Set(0.0);
        if (b == 70)
            p.Gain.Set(1.0);
        // Read before Process, as ScalarReference::Block requires.
        const bool changed = p.BaseFrequency.Changed();
        p.Process();
        const std::vector<float> expected = reference.Block(p, changed);
        for (uint32_t j = 0; j < KVBlockSize; ++j)
            ASSERT_EQ(p.Output[j], expected[j]) << "block " << b << " sample " << j;
    }
}

TEST(Additive10, AZeroGainPartialKeepsTurningSoItComesBackInPhase)
{
    // Partial 4 silent for 30 blocks, then on: from then on the output is that of a twin in which
    // it sounded all along.
    SKAdditive10 late, always;
    for (SKAdditive10* p : {&late, &always}) {
        p->Gain.Set(1.0);
        p->Amp[0].Set(0.0);
        p->BaseFrequency.Set(310.0);
    }
    // Only the twin `always` sounds partial 4 during the first 30 blocks; both have partial 1
    // silenced so that partial 4 alone is compared.
    always.Amp[3].Set(1.0);
    std::vector<float> a, b;
    Render(late, 30, a);
    Render(always, 30, b);
    EXPECT_EQ(Peak(a), 0.0f);
    late.Amp[3].Set(1.0);
    a.clear();
    b.clear();
    Render(late, 10, a);
    Render(always, 10, b);
    // Exact equality is possible only if the silent rotator kept turning all along; a rotator that
    // stood still would resume out of phase.
    EXPECT_EQ(a, b);
    EXPECT_GT(Peak(a), 0.4f);
}

TEST(Additive10, GlidesTo200HzInTheDesignedStepsWithoutAPhaseJump)
{
    SKAdditive10 p;
    p.Gain.Set(1.0);
    std::vector<float> out;
    Render(p, 5, out);
    // Five blocks with no change leave the glide at the 100 Hz default.
    EXPECT_FLOAT_EQ(p.AngledFrequency, 100.0f);
    p.BaseFrequency.Set(200.0);
    // Each block closes about 16.6% of the remaining gap: 100 + 0.1663×100 ≈ 116.63, then 116.63 +
    // 0.1663×83.37 ≈ 130.49, then ≈ 142.05.
    const double expected[] = {116.629, 130.492, 142.050};
    for (double f : expected) {
        Render(p, 1, out);
        EXPECT_NEAR(p.AngledFrequency, f, 1e-3);
    }
    Render(p, 60, out);
    EXPECT_NEAR(p.AngledFrequency, 200.0, 0.01);
    // No step between neighbouring samples is larger than a 200 Hz sine of peak 0.5 makes.
    double steepest = 0.0;
    for (size_t i = 1; i < out.size(); ++i)
        steepest = std::fmax(steepest, std::fabs(static_cast<double>(out[i]) - out[i - 1]));
    // A sine A·sin(wt) changes by at most about A·w per sample: 0.5 × (200×6.283185/44100) ≈
    // 0.01425. The lower bound at 190 Hz shows the output actually reached near that slope.
    EXPECT_LT(steepest, 0.5 * (200.0 * Pi2 / 44100.0) * 1.001);
    EXPECT_GT(steepest, 0.5 * (190.0 * Pi2 / 44100.0));
}

TEST(Additive10, PartialLevelsAndSums)
{
    struct Case
    {
        const char* What;
        std::array<double, 10> Amps;
        double Hz;      // the output's frequency, from its rising zero crossings (0: not counted)
        double Peak;    // expected peak
        double PeakTol;
    } cases[] = {
        {"only the second partial", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 200.0, 0.5, 1e-4},
        {"the first two", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, 0.8801, 1e-3},
        {"all ten at 1", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0.0, 3.80, 0.02},
        {"none", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SKAdditive10 p;
        p.Gain.Set(1.0);
        for (int n = 0; n < 10; ++n)
            p.Amp[n].Set(c.Amps[static_cast<size_t>(n)]);
        std::vector<float> out;
        Render(p, 173, out);
        EXPECT_NEAR(Peak(out), c.Peak, c.PeakTol) << c.What;
        // Every mix of the partials of 100 Hz repeats after 441 samples.
        double repeat = 0.0;
        // All partials are multiples of 100 Hz, so a shift by 441 samples must reproduce the
        // signal to within float noise.
        for (size_t i = 1000; i + 441 < out.size(); ++i)
            repeat = std::fmax(repeat, std::fabs(static_cast<double>(out[i + 441]) - out[i]));
        EXPECT_LT(repeat, 1e-4) << c.What;
        // Crossings are counted only for the single-sine case; a mix of partials can cross zero
        // upward more than once per period.
        if (c.Hz > 0.0) {
            // One rising crossing per period for these shapes.
            const std::vector<size_t> rising = RisingCrossings(out, 1000, out.size());
            ASSERT_GE(rising.size(), 2u) << c.What;
            const double period = static_cast<double>(rising.back() - rising.front()) / (rising.size() - 1);
            EXPECT_NEAR(44100.0 / period, c.Hz, 0.1) << c.What;
        }
    }
}

TEST(Additive10, AnHourAt1000HzKeepsEveryPartialWithinAHundredthOfADecibel)
{
    SKAdditive10 p;
    p.BaseFrequency.Set(1000.0);
    p.Gain.Set(1.0);
    for (int n = 0; n < 10; ++n)
        p.Amp[n].Set(1.0);
    // 44100×3600/256 = 620156.25, truncated by long division to 620156 blocks.
    const long blocks = 44100L * 3600 / 256;
    for (long b = 0; b < blocks; ++b)
        p.Process();
    // Then each partial alone: its amplitude, from the samples, is still 0.5.
    for (int n = 0; n < 10; ++n) {
        for (int k = 0; k < 10; ++k)
            p.Amp[k].Set(k == n ? 1.0 : 0.0);
        std::vector<float> out;
        Render(p, 1, out);
        // The angle is rebuilt with the same float roundings as a rotator's angle, so that
        // SineAmplitude divides by the matching sin w.
        const double w = static_cast<float>(static_cast<float>(1000.0f * (n + 1)) * Pi2 / 44100.0);
        double worst = 0.0;
        for (size_t i = 1; i + 1 < out.size(); ++i)
            worst = std::fmax(worst, std::fabs(20.0 * std::log10(SineAmplitude(out, i, w) / 0.5)));
        EXPECT_LT(worst, 0.01) << "partial " << n + 1;
    }
}

TEST(Additive10, HostileValuesGiveFiniteSamplesAndTheSoundComesBack)
{
    // Includes values beyond the float range (3e38 is near float max, and −3.5e38 lies beyond it)
    // as well as negatives and zero.
    const double values[] = {-1e300, -1.0, 0.0, 1e300, 3e38, -3.5e38};
    for (int index = 0; index < 12; ++index) {
        for (double v : values) {
            SKAdditive10 p;
            p.Gain.Set(1.0);
            for (int n = 0; n < 10; ++n)
                p.Amp[n].Set(1.0);
            // Index 0 is BaseFrequency and 1 is Gain, per the property table test; indices 2 to 11
            // are the amplitudes.
            KVProperty& property = p.GetPropertyTable()->PropertyAt(index);
            static_cast<KVDoubleProperty&>(property).Set(v);
            std::vector<float> out;
            Render(p, 50, out);
            EXPECT_TRUE(AllFinite(out)) << "property " << index << " = " << v;
            // Back to sane values, it plays a sine again.
            static_cast<KVDoubleProperty&>(property).Set(index == 0 ? 100.0 : 1.0);
            out.clear();
            Render(p, 200, out);
            EXPECT_TRUE(AllFinite(out));
            // Only the last ten blocks (2560 samples) are judged, after the frequency or gain has
            // had 190 blocks to settle back.
            EXPECT_GT(Peak(out, out.size() - 2560), 0.4f) << "property " << index << " = " << v;
        }
    }
    // Everything at once, far out.
    SKAdditive10 p;
    // Odd-indexed partials are set to −1e300, so the huge terms would also cancel if they were
    // summed unchecked.
    p.Gain.Set(1e300);
    p.BaseFrequency.Set(1e300);
    for (int n = 0; n < 10; ++n)
        p.Amp[n].Set(n % 2 ? -1e300 : 1e300);
    std::vector<float> out;
    Render(p, 50, out);
    EXPECT_TRUE(AllFinite(out));
}

TEST(Additive10, PropertyTableInDesignOrder)
{
    SKAdditive10 p;
    KVPropertyTable* t = p.GetPropertyTable();
    ASSERT_EQ(t->Count(), 12);
    const char* names[] = {"BaseFrequency", "Gain", "Amp_0", "Amp_1", "Amp_2", "Amp_3",
                           "Amp_4", "Amp_5", "Amp_6", "Amp_7", "Amp_8", "Amp_9"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(t->InfoAt(i)->Name, names[i]);
    // The table hands out a reference to the member itself, not to a copy.
    EXPECT_EQ(&t->PropertyNamed("Amp_7"), &p.Amp[7]);
    std::ostringstream os;
    p.WriteProperties(os);
    // The serialised defaults are the 100 Hz base, a gain of 0 and Amp_0 at 1.
    EXPECT_EQ(os.str(), "{ 100, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }");
    // Every property starts changed, "Amp_0" included although it was set last.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(t->PropertyAt(i).Changed()) << i;
}

TEST(Additive10, RegisteredAsASignalGenerator)
{
    RegisterModuleMakers();
    TContraptionFactory* f = TContraptionFactory::Instance();
    TContraptionMaker* maker = nullptr;
    // If several makers share the name, the last one found is checked.
    for (int i = 0; i < f->MakerCount(); ++i)
        if (std::string(f->Maker(i)->Name) == "10Harmonics")
            maker = f->Maker(i);
    ASSERT_NE(maker, nullptr);
    EXPECT_STREQ(maker->Category, "Signal Generators");
    EXPECT_EQ(maker->HelpContext, 1005);
    EXPECT_FALSE(maker->SingleInstance);
}

// ---- the editor

class Additive10Form : public FormFixture<SKAdditive10, TAdditive10Form>
{
protected:
    void SetUp() override { Open("10Harmonics"); }

    // The text as the user would paste it over the whole box: one edit.
    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        Form->FrequencyEdit->setFocus();
        Form->FrequencyEdit->selectAll();
        QTest::keyClick(Form->FrequencyEdit, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(Form->FrequencyEdit->text(), text);
    }

    QColor TextColour() const { return Form->FrequencyEdit->palette().color(QPalette::Text); }
    // A system colour as the form shows it (the box's own palette holds what it was last given).
    QColor Colour(TSysColor c) const { return SysColor(c, Form.get()); }

    // The preview's teal rows, top to bottom.
    std::vector<int> TealRows() const
    {
        const QImage image = Form->Bitmap.toImage();
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(0, 0x80, 0x80)) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }

};

TEST_F(Additive10Form, LayoutAtTheDesignPositions)
{
    EXPECT_EQ(Form->FrequencyEdit->geometry(), QRect(7, 39, 40, 21));
    EXPECT_EQ(Form->FrequencySlider->geometry(), QRect(7, 62, 40, 106));
    EXPECT_EQ(Form->GainSlider->geometry(), QRect(54, 62, 20, 106));
    EXPECT_EQ(Form->GroupBox1->geometry(), QRect(83, 24, 242, 145));
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(Form->AmpSliders[static_cast<size_t>(n)]->geometry(), QRect(11 + 22 * n, 32, 20, 105));
    EXPECT_EQ(Form->WaveformPanel->geometry(), QRect(334, 39, 121, 129));
    EXPECT_EQ(Form->WaveformPaintBox->size(), QSize(117, 125));
    EXPECT_EQ(Form->FrequencySlider->Min(), 20.0);
    EXPECT_EQ(Form->FrequencySlider->Max(), 1000.0);
    EXPECT_EQ(Form->FrequencyEdit->text(), "100");
    Processor->Amp[2].Set(0.5);
    Form->UpdateControls();
    // The rendered form is saved to the test output directory for viewing by eye; nothing is
    // compared against it.
    QDir().mkpath(SK_TEST_OUTPUT_DIR);
    Form->grab().save(QStringLiteral(SK_TEST_OUTPUT_DIR "/additive10_form.png"));
}

TEST_F(Additive10Form, FrequencyBoxAppliesOnlyNumbersInTheSliderRange)
{
    int sliderEvents = 0;
    // The slider's own handler is wrapped so the test can count its calls and still pass each one
    // through.
    const QJValueChangeEvent inner = Form->FrequencySlider->OnChange;
    Form->FrequencySlider->OnChange = [&](QObject* s, double v) {
        ++sliderEvents;
        inner(s, v);
    };

    ASSERT_NE(Colour(clGrayText), Colour(clWindowText));
    // 5000 lies above the slider's 20–1000 range. The box turns grey and the property is neither
    // set nor flagged.
    Paste("5000");
    EXPECT_EQ(TextColour(), Colour(clGrayText));
    EXPECT_FALSE(Processor->BaseFrequency.Changed());
    EXPECT_EQ(Processor->BaseFrequency.Get(), 100.0);

    Paste("440");
    EXPECT_EQ(TextColour(), Colour(clWindowText)); // back from grey
    EXPECT_TRUE(Processor->BaseFrequency.TestAndClearChanged());
    EXPECT_EQ(Processor->BaseFrequency.Get(), 440.0);
    EXPECT_NEAR(Form->FrequencySlider->GetValue(), 440.0, 1e-9);

    const QColor before = TextColour();
    for (const char* bad : {"abc", "4 4", "nan", "1e"}) {
        Paste(bad);
        EXPECT_FALSE(Processor->BaseFrequency.Changed()) << bad;
        EXPECT_EQ(Processor->BaseFrequency.Get(), 440.0) << bad;
        EXPECT_EQ(TextColour(), before) << bad;
    }
    // Zero slider events, even though the 440 paste moved the slider: the box sets the slider
    // without going through its change handler.
    EXPECT_EQ(sliderEvents, 0);

    // Typed key by key, every prefix is applied that is in range: 4 is not, 44 and 440.5 are.
    Form->FrequencyEdit->clear();
    QTest::keyClicks(Form->FrequencyEdit, "440.5");
    EXPECT_EQ(Processor->BaseFrequency.Get(), 440.5);
}

TEST_F(Additive10Form, UpdateControlsColoursTheTextItShows)
{
    // Grey text typed before a recall does not stay on the recalled value, and a stored value outside
    // the fader's range shows grey; neither sets the property again.
    ASSERT_NE(Colour(clGrayText), Colour(clWindowText));
    Paste("5000");
    ASSERT_EQ(TextColour(), Colour(clGrayText));
    const struct
    {
        double Stored;
        TSysColor Colour;
    } cases[] = {{440.0, clWindowText}, {5000.0, clGrayText}, {20.0, clWindowText}, {19.5, clGrayText},
                 {1000.0, clWindowText}};
    for (const auto& c : cases) {
        Processor->BaseFrequency.Set(c.Stored);
        // The flag is cleared here so that the Changed() check below can catch UpdateControls
        // setting the property again.
        Processor->BaseFrequency.TestAndClearChanged();
        Form->UpdateControls();
        EXPECT_EQ(TextColour(), Colour(c.Colour)) << c.Stored;
        EXPECT_FALSE(Processor->BaseFrequency.Changed()) << c.Stored;
        EXPECT_EQ(Processor->BaseFrequency.Get(), c.Stored);
    }
}

TEST_F(Additive10Form, SlidersSetTheirOwnPropertyAndTheAmplitudesRedrawThePreview)
{
    const QImage before = Form->Bitmap.toImage();
    QJZRSlider* amp3 = Form->AmpSliders[3];
    const QPoint at(10, 80);
    controltest::Mouse(amp3, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // A drag 40 pixels upward from y=80 raises the value; only Amp[3] may be flagged.
    controltest::Mouse(amp3, QEvent::MouseMove, at - QPoint(0, 40), Qt::LeftButton);
    controltest::Mouse(amp3, QEvent::MouseButtonRelease, at - QPoint(0, 40), Qt::LeftButton);
    EXPECT_GT(Processor->Amp[3].Get(), 0.3);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(Processor->Amp[n].Changed(), n == 3) << n;
    // Changing an amplitude must redraw the preview bitmap.
    EXPECT_NE(Form->Bitmap.toImage(), before);

    QJZRSlider* gain = Form->GainSlider;
    controltest::Mouse(gain, QEvent::MouseButtonPress, at, Qt::LeftButton);
    controltest::Mouse(gain, QEvent::MouseMove, at - QPoint(0, 50), Qt::LeftButton);
    controltest::Mouse(gain, QEvent::MouseButtonRelease, at - QPoint(0, 50), Qt::LeftButton);
    EXPECT_TRUE(Processor->Gain.Changed());
    // The processor receives exactly the slider's value.
    EXPECT_NEAR(Processor->Gain.Get(), gain->GetValue(), 1e-12);
    EXPECT_GT(Processor->Gain.Get(), 0.3);

    // The frequency fader writes the property and the box's text.
    QJZRSlider* freq = Form->FrequencySlider;
    controltest::Mouse(freq, QEvent::MouseButtonPress, at, Qt::LeftButton);
    controltest::Mouse(freq, QEvent::MouseMove, at - QPoint(0, 30), Qt::LeftButton);
    controltest::Mouse(freq, QEvent::MouseButtonRelease, at - QPoint(0, 30), Qt::LeftButton);
    EXPECT_TRUE(Processor->BaseFrequency.Changed());
    double shown = 0.0;
    ASSERT_TRUE(controlkit::ParseNumber(Form->FrequencyEdit->text().toStdString(), shown));
    EXPECT_NEAR(shown, Processor->BaseFrequency.Get(), 1e-9);
    EXPECT_GT(shown, 100.0);
}

TEST_F(Additive10Form, PreviewPeaksTwoPixelsBelowTheTopOrLiesFlatWhenSilent)
{
    struct Case
    {
        const char* What;
        std::array<double, 10> Amps;
        int Top;    // the highest teal row
        int Bottom; // the lowest one inside the bitmap
    } cases[] = {
        {"first partial", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 123},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 62, 62},
        {"a third partial alone, far louder", {0, 0, 40, 0, 0, 0, 0, 0, 0, 0}, 2, 123},
    };
    for (const Case& c : cases) {
        for (int n = 0; n < 10; ++n)
            Processor->Amp[n].Set(c.Amps[static_cast<size_t>(n)]);
        Form->UpdateControls();
        const std::vector<int> rows = TealRows();
        ASSERT_FALSE(rows.empty()) << c.What;
        EXPECT_EQ(rows.front(), c.Top) << c.What;
        EXPECT_EQ(rows.back(), c.Bottom) << c.What;
    }
    // The gain and base frequency play no part.
    Processor->Amp[0].Set(1.0);
    Form->UpdateControls();
    const QImage one = Form->Bitmap.toImage();
    Processor->Gain.Set(0.25);
    Processor->BaseFrequency.Set(700.0);
    Form->UpdateControls();
    EXPECT_EQ(Form->Bitmap.toImage(), one);
}

TEST_F(Additive10Form, UpdateControlsLoadsEveryControl)
{
    Processor->BaseFrequency.Set(250.0);
    Processor->Gain.Set(0.75);
    for (int n = 0; n < 10; ++n)
        Processor->Amp[n].Set(0.1 * n);
    Form->UpdateControls();
    EXPECT_NEAR(Form->FrequencySlider->GetValue(), 250.0, 1e-9);
    EXPECT_EQ(Form->FrequencyEdit->text(), "250");
    EXPECT_NEAR(Form->GainSlider->GetValue(), 0.75, 1e-12);
    for (int n = 0; n < 10; ++n)
        EXPECT_NEAR(Form->AmpSliders[static_cast<size_t>(n)]->GetValue(), 0.1 * n, 1e-12) << n;
}
