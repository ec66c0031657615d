// The test signal generator: its sine (frequency, phase, level over an hour), its noise, the amplitude
// smoother, values from documents that no editor gives, and its editor form.
#include "modules/generators/testgen.h"

#include "../../controls/controltest.h"
#include "controls/QJNumberEdit.h"
#include "controls/QJZRKnob.h"
#include "generatortest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

namespace {

constexpr int BlocksPerSecond = 172; // 44032 samples, just under a second
constexpr double HourBlocks = 3600.0 * 44100.0 / KVBlockSize;

using namespace generatortest;

std::vector<float> Render(SKTestSignalGenerator& g, int blocks)
{
    std::vector<float> out;
    generatortest::Render(g, blocks, out);
    return out;
}

size_t RisingCrossings(const std::vector<float>& v, size_t from = 0)
{
    return generatortest::RisingCrossings(v, from, v.size()).size();
}

// The amplitude of a steady sine of angle w per sample from its samples alone: for x[n] = A sin(p + nw),
// x[n]^2 - x[n-1] x[n+1] = A^2 sin^2 w, whatever the phase.
double SineAmplitude(const float* x, size_t count, double w)
{
    double sum = 0.0;
    for (size_t n = 1; n + 1 < count; ++n)
        sum += static_cast<double>(x[n]) * x[n] - static_cast<double>(x[n - 1]) * x[n + 1];
    return std::sqrt(sum / static_cast<double>(count - 2)) / std::fabs(std::sin(w));
}

// A generator at full level, its smoother settled.
std::unique_ptr<SKTestSignalGenerator> Settled(double hz, int waveform = 1)
{
    auto g = std::make_unique<SKTestSignalGenerator>();
    g->Amplitude.Set(1.0);
    g->Frequency.Set(hz);
    g->Waveform.Set(waveform);
    Render(*g, 40); // 10240 samples, 29 time constants
    return g;
}

TEST(TestGen, TableAndDefaultsAndASilentStart)
{
    SKTestSignalGenerator g;
    KVPropertyTable& table = *g.GetPropertyTable();
    ASSERT_EQ(table.Count(), 3);
    EXPECT_STREQ(table.InfoAt(0)->Name, "Amplitude");
    EXPECT_STREQ(table.InfoAt(1)->Name, "Frequency");
    EXPECT_STREQ(table.InfoAt(2)->Name, "Waveform");
    std::ostringstream text;
    table.Write(text);
    EXPECT_EQ(text.str(), "{ 0, 440, 1 }");
    EXPECT_EQ(g.InletCount(), 0);
    EXPECT_EQ(g.OutletCount(), 1);

    for (float x : Render(g, 8))
        ASSERT_EQ(x, 0.0f);
}

// Amplitude 1: the sine starts at phase 0 (its first sample is sin w0, times the gain) and rises
// as 1 - e^(-n / 351): a 20 Hz one-pole smoother.
TEST(TestGen, AmplitudeOneRisesToA440HzSineWithATimeConstantOf351Samples)
{
    SKTestSignalGenerator g;
    g.Amplitude.Set(1.0);
    const std::vector<float> out = Render(g, BlocksPerSecond);
    const double w0 = 2.0 * std::numbers::pi * 440.0 / 44100.0;

    double tauSum = 0.0;
    int tauCount = 0;
    for (size_t n = 0; n < 2048; ++n) {
        const double phase = std::sin(static_cast<double>(n + 1) * w0);
        if (std::fabs(phase) < 0.5)
            continue;
        const double gain = out[n] / phase;
        ASSERT_GT(gain, 0.0) << "sample " << n;
        ASSERT_LT(gain, 1.0) << "sample " << n;
        const double tau = -static_cast<double>(n + 1) / std::log(1.0 - gain);
        EXPECT_NEAR(tau, 351.0, 351.0 * 0.01) << "sample " << n;
        tauSum += tau;
        ++tauCount;
    }
    EXPECT_NEAR(tauSum / tauCount, 350.9, 0.5);

    EXPECT_NEAR(static_cast<double>(RisingCrossings(out, 2048)), 440.0 * (out.size() - 2048) / 44100.0, 1.0);
    EXPECT_NEAR(SineAmplitude(out.data() + out.size() - 1024, 1024, w0), 1.0, 1e-4);
}

TEST(TestGen, SineHasItsFrequencyAcrossTheRange)
{
    for (double hz : {10.0, 100.0, 440.0, 1000.0, 10000.0, 20000.0}) {
        auto g = Settled(hz);
        const std::vector<float> out = Render(*g, 5 * BlocksPerSecond);
        const double seconds = static_cast<double>(out.size()) / 44100.0;
        EXPECT_NEAR(static_cast<double>(RisingCrossings(out)), hz * seconds, 1.0) << hz << " Hz";
    }
}

TEST(TestGen, AFrequencySetDuringNoiseIsHeardAtTheReturnToSine)
{
    auto g = Settled(440.0, 0);
    g->Frequency.Set(1000.0);
    Render(*g, 3);
    EXPECT_TRUE(g->Frequency.Changed()) << "noise leaves the frequency's changed bit alone";

    g->Waveform.Set(1); // no further change of the frequency
    const std::vector<float> out = Render(*g, BlocksPerSecond);
    EXPECT_NEAR(static_cast<double>(RisingCrossings(out)), 1000.0 * out.size() / 44100.0, 1.0);
}

TEST(TestGen, SettingTheSameFrequencyAgainKeepsThePhase)
{
    auto a = Settled(440.0);
    auto b = Settled(440.0);
    a->Frequency.Set(440.0);
    const std::vector<float> outA = Render(*a, 8);
    EXPECT_FALSE(a->Frequency.Changed()) << "the setting was taken";
    EXPECT_EQ(outA, Render(*b, 8));
}

// A new frequency turns the same phasor by a new angle: the first new sample is the last phase
// advanced by the new angle, so nothing jumps.
TEST(TestGen, ANewFrequencyContinuesThePhase)
{
    auto g = Settled(440.0);
    const std::vector<float> before = Render(*g, 3);
    g->Frequency.Set(3000.0);
    const std::vector<float> after = Render(*g, 1);
    // The unit phasor (re, im) the last sample came from: im is the sample, re's sign tells whether
    // the sine was rising.
    const double im = before.back();
    const double rising = before.back() > before[before.size() - 2] ? 1.0 : -1.0;
    const double re = rising * std::sqrt(1.0 - im * im);
    const double w = 2.0 * std::numbers::pi * 3000.0 / 44100.0;
    EXPECT_NEAR(after[0], std::sin(w) * re + std::cos(w) * im, 1e-4);
    EXPECT_NEAR(after[1], std::sin(2 * w) * re + std::cos(2 * w) * im, 1e-4);
}

TEST(TestGen, FrequencyZeroHoldsTheCurrentValue)
{
    auto g = Settled(440.0);
    const float last = Render(*g, 3).back();
    g->Frequency.Set(0.0);
    for (float x : Render(*g, 4))
        ASSERT_NEAR(x, last, 1e-5);
    ASSERT_NE(last, 0.0f);
}

TEST(TestGen, NoiseAveragesAHalfStaysBelowOneAndIsNeverNegative)
{
    for (int waveform : {0, 2, -1}) {
        auto g = Settled(440.0, waveform);
        const std::vector<float> out = Render(*g, 5 * BlocksPerSecond);
        double sum = 0.0;
        float lo = 1.0f, hi = 0.0f;
        for (float x : out) {
            sum += x;
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
        EXPECT_NEAR(sum / static_cast<double>(out.size()), 0.5, 0.005) << "waveform " << waveform;
        EXPECT_GE(lo, 0.0f) << "waveform " << waveform;
        EXPECT_LT(hi, 1.0f) << "waveform " << waveform;
        EXPECT_GT(hi, 0.99f) << "waveform " << waveform; // uniform up to the top
    }
}

// Without renormalising the phasor the level of a rotated pair drifts: tens of dB in an hour.
TEST(TestGen, AnHourOfSineStaysWithinAHundredthOfADecibel)
{
    for (double hz : {1000.0, 10000.0}) {
        auto g = Settled(hz);
        const double w = 2.0 * std::numbers::pi * hz / 44100.0;
        const double start = SineAmplitude(g->Output.Samples, KVBlockSize, w);
        for (double b = 0; b < HourBlocks; ++b)
            g->Process();
        const double end = SineAmplitude(g->Output.Samples, KVBlockSize, w);
        EXPECT_NEAR(20.0 * std::log10(end / start), 0.0, 0.01) << hz << " Hz";
        EXPECT_NEAR(20.0 * std::log10(end), 0.0, 0.01) << hz << " Hz";
    }
}

// A document may hold a frequency no float holds: the angle stays, the sine plays on.
TEST(TestGen, ANonFiniteFrequencyKeepsThePreviousAngle)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double hz : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300}) {
        auto g = Settled(440.0);
        g->Frequency.Set(hz);
        const std::vector<float> out = Render(*g, BlocksPerSecond);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x)) << hz;
        EXPECT_NEAR(static_cast<double>(RisingCrossings(out)), 440.0 * out.size() / 44100.0, 1.0) << hz;
    }
}

// With the phasor held (frequency 0) the output is the gain itself times a constant: a change of
// amplitude glides there, sample by sample, with the smoother's 351-sample time constant.
TEST(TestGen, AmplitudeChangesGlideWithoutSteps)
{
    auto g = Settled(440.0);
    Render(*g, 1);
    g->Frequency.Set(0.0);
    const float held = Render(*g, 1).back();
    ASSERT_GT(std::fabs(held), 0.2f);
    g->Amplitude.Set(0.5);
    const std::vector<float> out = Render(*g, 8);
    double previous = 1.0;
    for (size_t n = 0; n < out.size(); ++n) {
        const double gain = out[n] / held;
        ASSERT_LT(gain, previous) << "sample " << n;
        ASSERT_LT(previous - gain, 0.5 * 0.003) << "sample " << n;
        previous = gain;
    }
    // Half-way (0.75) after tau ln 2 = 243 samples.
    EXPECT_NEAR(out[242] / held, 0.75, 0.002);
    EXPECT_NEAR(out.back() / held, 0.5, 0.002);
}

// ---- generators sharing a context

// A terminal with an inlet per generator, reading nothing: it only puts them in the order.
class Terminal final : public KVDynSigPipe
{
public:
    Terminal(KVDynSigContext* context, int inlets) : KVDynSigPipe(context, inlets, 0) {}
    void Process() override {}
};

// Generators in one context, which fill one another's rotations, against twins that each run alone:
// the same samples bit for bit while some are in noise, one switches each way, frequencies and levels
// change (on a group's first generator too), generators leave the graph between blocks (one that
// another fills, then a group's first, one moved to no context and run on by itself) and one joins it. Eighteen
// generators make more than one group. In 128-bit lanes, and in 256-bit ones where the machine has them.
void RunGeneratorsInOneContext()
{
    constexpr int Count = 18;
    constexpr int Blocks = 48;
    enum Action { SetFrequency, SetAmplitude, SetWaveform, Destroy, Detach, Join };
    struct Event {
        int block;
        Action action;
        int generator;
        double value;
    } events[] = {
        {4, SetFrequency, 0, 1234.5},  {4, SetFrequency, 5, 3000.0}, {6, SetWaveform, 3, 0.0},
        {8, SetWaveform, 2, 1.0},      {9, SetAmplitude, 7, 0.2},    {10, SetFrequency, 2, 95.0},
        {12, Destroy, 6, 0.0},         {14, SetFrequency, 1, 20000.0}, {16, Destroy, 0, 0.0},
        {18, Detach, 9, 0.0},          {20, Join, Count, 0.0},       {22, SetWaveform, 3, 1.0},
        {24, SetFrequency, 4, 10.0},   {26, SetAmplitude, 4, 0.0},   {30, Destroy, 16, 0.0},
    };

    KVDynSigContext context;
    auto* terminal = new Terminal(&context, Count + 1); // the context deletes the pipes left in it
    std::vector<SKTestSignalGenerator*> inGraph(Count + 1, nullptr);
    std::vector<std::unique_ptr<SKTestSignalGenerator>> alone(Count + 1);
    std::unique_ptr<SKTestSignalGenerator> detached;
    auto make = [&](int n) {
        auto* g = new SKTestSignalGenerator(&context);
        auto twin = std::make_unique<SKTestSignalGenerator>();
        for (SKTestSignalGenerator* p : {g, twin.get()}) {
            p->Frequency.Set(55.0 * std::pow(2.0, n / 5.0));
            p->Amplitude.Set(n % 3 == 0 ? 1.0 : 0.5);
            p->Waveform.Set(n == 2 || n == 11 ? 0 : 1);
        }
        twin->Noise = g->Noise;
        ASSERT_TRUE(context.Connect(g, 0, terminal, n, false));
        inGraph[n] = g;
        alone[n] = std::move(twin);
    };
    for (int n = 0; n < Count; ++n)
        make(n);

    size_t next = 0;
    for (int b = 0; b < Blocks; ++b) {
        for (; next < std::size(events) && events[next].block == b; ++next) {
            const Event& e = events[next];
            SKTestSignalGenerator* g = inGraph[e.generator];
            SKTestSignalGenerator* twin = alone[e.generator].get();
            switch (e.action) {
            case SetFrequency: g->Frequency.Set(e.value), twin->Frequency.Set(e.value); break;
            case SetAmplitude: g->Amplitude.Set(e.value), twin->Amplitude.Set(e.value); break;
            case SetWaveform:
                g->Waveform.Set(static_cast<int>(e.value)), twin->Waveform.Set(static_cast<int>(e.value));
                break;
            case Destroy:
                delete g;
                inGraph[e.generator] = nullptr;
                alone[e.generator].reset();
                break;
            case Detach:
                ASSERT_TRUE(context.Disconnect(g, 0, terminal, e.generator));
                ASSERT_TRUE(g->SetContext(nullptr));
                detached.reset(g);
                inGraph[e.generator] = nullptr;
                break;
            case Join: make(e.generator); break;
            }
        }
        context.ProcessBlock();
        if (detached)
            detached->Process();
        for (int n = 0; n <= Count; ++n) {
            if (!alone[n])
                continue;
            alone[n]->Process();
            const SKTestSignalGenerator* g = inGraph[n] ? inGraph[n] : detached.get();
            ASSERT_EQ(std::memcmp(g->Output.Samples, alone[n]->Output.Samples, sizeof g->Output.Samples), 0)
                << "generator " << n << ", block " << b;
        }
    }
}

TEST(TestGen, GeneratorsInOneContextGiveTheSamplesEachGivesAlone)
{
    const bool wide = SKTestSignalGenerator::WideLanes;
    for (bool lanes : {false, wide}) {
        SCOPED_TRACE(lanes ? "256-bit lanes" : "128-bit lanes");
        SKTestSignalGenerator::WideLanes = lanes;
        RunGeneratorsInOneContext();
        SKTestSignalGenerator::WideLanes = wide;
        if (HasFatalFailure())
            return;
    }
}

// ---- the editor

class TestGenFormTest : public FormFixture<SKTestSignalGenerator, TTestGenForm>
{
protected:
    void SetUp() override { Open("TestGen"); }
};

TEST_F(TestGenFormTest, MakerAndLayout)
{
    const TContraptionMaker& maker = *Contraption->Maker;
    EXPECT_STREQ(maker.Name, "TestGen");
    EXPECT_STREQ(maker.Category, "Signal Generators");
    EXPECT_EQ(maker.HelpContext, 1002);
    EXPECT_FALSE(maker.SingleInstance);
    EXPECT_EQ(Contraption->Name, "TestGen_1");
    EXPECT_EQ(Form->windowTitle(), "Test Signal Generator");
    EXPECT_EQ(Form->SineRadioButton->text(), "Sine");
    EXPECT_EQ(Form->NoiseRadioButton->text(), "Noise");
    EXPECT_EQ(Form->VolumeLabel->text(), "Volume");
    EXPECT_EQ(Form->HzLabel->text(), "(Hz)");
    EXPECT_EQ(Form->VolumeKnob->Min(), 0.0);
    EXPECT_EQ(Form->VolumeKnob->Max(), 1.0);
    EXPECT_EQ(Form->FrequencyNumberEdit->Min(), 10.0);
    EXPECT_EQ(Form->FrequencyNumberEdit->Max(), 20000.0);
    EXPECT_EQ(Form->FrequencyNumberEdit->Increment(), 1.0);
    // Every control inside the client area (182 x 73, widened to 200 for the frequency's widest value,
    // 19999.999) and below the 17-pixel header.
    const QRect client(0, TContraptionForm::HeaderHeight, 200, 73 - TContraptionForm::HeaderHeight);
    for (QWidget* w : std::initializer_list<QWidget*>{Form->SineRadioButton, Form->NoiseRadioButton, Form->VolumeKnob,
                                                      Form->VolumeLabel, Form->FrequencyNumberEdit, Form->HzLabel})
        EXPECT_TRUE(client.contains(w->geometry())) << w->metaObject()->className();
}

TEST_F(TestGenFormTest, EachControlSetsItsPropertyWithItsChangedBit)
{
    QTest::mouseClick(Form->NoiseRadioButton, Qt::LeftButton);
    EXPECT_TRUE(Processor->Waveform.TestAndClearChanged());
    EXPECT_EQ(Processor->Waveform.Get(), 0);
    QTest::mouseClick(Form->SineRadioButton, Qt::LeftButton);
    EXPECT_TRUE(Processor->Waveform.TestAndClearChanged());
    EXPECT_EQ(Processor->Waveform.Get(), 1);

    const QPoint at = Form->VolumeKnob->rect().center();
    controltest::Mouse(Form->VolumeKnob, QEvent::MouseButtonPress, at, Qt::LeftButton);
    controltest::Mouse(Form->VolumeKnob, QEvent::MouseMove, at - QPoint(0, 40), Qt::LeftButton);
    controltest::Mouse(Form->VolumeKnob, QEvent::MouseButtonRelease, at - QPoint(0, 40), Qt::LeftButton);
    EXPECT_TRUE(Processor->Amplitude.TestAndClearChanged());
    EXPECT_NEAR(Processor->Amplitude.Get(), 0.4, 1e-9);

    QLineEdit* edit = Form->FrequencyNumberEdit->Edit();
    edit->selectAll();
    QTest::keyClicks(edit, "1234");
    EXPECT_TRUE(Processor->Frequency.TestAndClearChanged());
    EXPECT_EQ(Processor->Frequency.Get(), 1234.0);
}

TEST_F(TestGenFormTest, UpdateControlsLoadsEveryControlAndSetsNoWaveformOrFrequency)
{
    struct Case
    {
        double Amplitude;
        double Frequency;
        int Waveform;
        bool Sine, Noise;
    };
    for (const Case& c : {Case{0.25, 1234.0, 0, false, true}, Case{0.75, 55.0, 1, true, false},
                          Case{1.0, 440.0, 2, false, false}, Case{0.5, 20000.0, -3, false, false}}) {
        Processor->Amplitude.Set(c.Amplitude);
        Processor->Frequency.Set(c.Frequency);
        Processor->Waveform.Set(c.Waveform);
        ClearChangedBits();
        Form->UpdateControls();
        EXPECT_EQ(Form->SineRadioButton->isChecked(), c.Sine) << c.Waveform;
        EXPECT_EQ(Form->NoiseRadioButton->isChecked(), c.Noise) << c.Waveform;
        EXPECT_DOUBLE_EQ(Form->VolumeKnob->Value(), c.Amplitude);
        EXPECT_EQ(Form->FrequencyNumberEdit->Value(), c.Frequency);
        EXPECT_FALSE(Processor->Waveform.Changed()) << c.Waveform;
        EXPECT_FALSE(Processor->Frequency.Changed()) << c.Waveform;
        EXPECT_EQ(Processor->Waveform.Get(), c.Waveform);
    }
    // From neither checked, a click on either button works as ever.
    QTest::mouseClick(Form->NoiseRadioButton, Qt::LeftButton);
    EXPECT_TRUE(Form->NoiseRadioButton->isChecked());
    EXPECT_EQ(Processor->Waveform.Get(), 0);
}

} // namespace
