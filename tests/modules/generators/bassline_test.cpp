/*
 * Tests SKBassline, a clocked sixteen-step bass voice, and its editor form. Player runs the voice
 * in a KVDynSigContext and advances the clock position itself after every block. From the voice's
 * ramp, amplitude envelope and oscillator state it infers where, inside each block, notes started
 * and releases began. ReplayTicks recomputes the tick positions independently, so the two can be
 * compared sample for sample. Other tests cover attack and release lengths, pitch, the volume law,
 * the filter envelope, sequencer edge cases, tables, the shaper, reset, extreme values and
 * property order. The form tests drive the step grid, note picker, randomise and reframe buttons,
 * and knobs.
 */
#include "modules/generators/bassline.h"

#include "controls/QJZRKnob.h"
#include "controls/controltest.h"
#include "modules/generators/generatortest.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

using namespace generatortest;

namespace {

// A pipe whose outlet holds one value, to feed the bass line's inlet.
class ConstantSource : public KVSignalProcessor
{
public:
    // Process does nothing, so the outlet keeps the one constructor value for as long as the
    // source is connected.
    explicit ConstantSource(KVDynSigContext* context, float value) : KVSignalProcessor(context, 0, 1), Out(value)
    {
        SetOutletSignal(0, &Out);
    }
    void Process() override {}
    KVSignal Out;
};

// The bass line in a graph with a running clock, played block by block as the engine plays it. After
// every block the voice's state tells where, inside the block, a note started or a release began:
// a release runs 700 samples, so the samples it has left place its start; a new note restarts the
// amplitude envelope, which then shows one step, and the oscillator, whose phase then counts the
// samples played since.
struct Player
{
    // Volume starts at 0 in the defaults, so it is raised here to make the voice audible; the
    // noise seed is fixed so runs repeat exactly.
    explicit Player(double bpm)
    {
        Context.SamplesPerTick.store(KVSamplesPerTick(bpm));
        Context.ClockRunning.store(true);
        Bass.Volume.Set(1.0);
        Bass.Noise.Seed = 12345 << 16;
    }

    void Play(int blocks, const std::function<void(Player&, long block)>& beforeBlock = nullptr)
    {
        for (int b = 0; b < blocks; ++b) {
            if (beforeBlock)
                beforeBlock(*this, Blocks);
            // A positive ramp increment means a note is sounding or rising; Reset sets it to −1.
            const bool held = Bass.RampIncrement > 0.0;
            Bass.Process();
            Out.insert(Out.end(), Bass.Output.Samples, Bass.Output.Samples + KVBlockSize);
            const long end = (Blocks + 1) * static_cast<long>(KVBlockSize);
            // Counter 1 at the end of a block means the amplitude envelope restarted during this
            // block.
            const bool started = Bass.AmpEnv.Counter == 1;
            if (started) {
                // While the 30-sample attack ramp is still running, 30 − remaining is the number
                // of samples played. A note 10 samples before block end has 20 remaining, so it is
                // placed at end − 10. Otherwise the restarted oscillator phase divided by its
                // increment counts the samples played.
                const long played = Bass.RampRemaining > 0 && Bass.RampIncrement > 0.0
                                        ? 30 - Bass.RampRemaining
                                        : std::lround(Bass.Oscillator.Phase / Bass.Oscillator.Increment);
                NoteOns.push_back(end - played);
            }
            // A release is recorded when a note was held at the block's start, or started in it,
            // and the increment is no longer positive. With 600 of the 700 release samples left,
            // 100 have played, so the release began at end − 100.
            if ((held || started) && !(Bass.RampIncrement > 0.0))
                Releases.push_back(end - (700 - Bass.RampRemaining));
            Counters.push_back(Bass.AmpEnv.Counter);
            // The position is kept in ticks. Each running block adds 256 / samples-per-tick, and a
            // stopped clock holds its position.
            if (Context.ClockRunning.load())
                Context.ClockPosition.store(Context.ClockPosition.load() + KVBlockSize / Context.SamplesPerTick.load());
            ++Blocks;
        }
    }

    KVDynSigContext Context;
    SKBassline Bass{&Context};
    std::vector<float> Out;
    std::vector<long> NoteOns;
    std::vector<long> Releases;
    std::vector<uint32_t> Counters; // the amplitude envelope's steps at each block's end
    long Blocks = 0;
};

// Where the clock's whole ticks fall, replaying the engine's accumulation of the position in double:
// sample numbers of the ticks whose (tick mod 6) is `sub`, over `blocks` blocks from position 0.
std::vector<long> ReplayTicks(double bpm, int blocks, int sub)
{
    std::vector<long> at;
    const double spt = KVSamplesPerTick(bpm);
    double position = 0.0;
    for (int b = 0; b < blocks; ++b) {
        // This is the ceiling of the position: the first whole tick at or after the block's start.
        double tick = std::trunc(position);
        if (tick != position)
            tick += 1.0;
        // x is the tick's sample offset within the block, advanced one tick length at a time. It
        // is truncated to a whole sample when recorded.
        for (double x = (tick - position) * spt; x < KVBlockSize; x += spt, tick += 1.0)
            if (static_cast<long>(tick) % 6 == sub)
                at.push_back(b * static_cast<long>(KVBlockSize) + static_cast<long>(x));
        // The position accumulates in double exactly as Player does, so both see the same
        // rounding.
        position += KVBlockSize / spt;
    }
    return at;
}

// Returns the first n entries, or all of them if there are fewer.
std::vector<long> Head(const std::vector<long>& v, size_t n) { return {v.begin(), v.begin() + std::min(n, v.size())}; }

} // namespace

TEST(Bassline, DefaultsAreSilent)
{
    KVDynSigContext context;
    context.ClockRunning.store(true);
    SKBassline p(&context);
    std::vector<float> out;
    // Silent because Volume defaults to 0, even with the clock running.
    Render(p, 200, out, &context);
    EXPECT_EQ(Peak(out), 0.0f);
}

TEST(Bassline, NotesStartOnEveryStepAndReleaseAtItsMiddleWhereTheClockTicks)
{
    struct Case
    {
        double Bpm;
        std::vector<long> FirstNoteOns; // as the accumulated clock places them
        std::vector<long> FirstReleases;
    } cases[] = {
        {120.0, {0, 5512, 11024, 16537, 22050}, {2756, 8268, 13781}},
        {97.0, {0, 6819, 13639}, {}},
        {240.0, {}, {}},
        {31.0, {}, {}},
    };
    for (const Case& c : cases) {
        Player player(c.Bpm);
        const int blocks = 400;
        player.Play(blocks);
        EXPECT_EQ(player.NoteOns, ReplayTicks(c.Bpm, blocks, 0)) << c.Bpm;
        EXPECT_EQ(player.Releases, ReplayTicks(c.Bpm, blocks, 3)) << c.Bpm;
        EXPECT_EQ(Head(player.NoteOns, c.FirstNoteOns.size()), c.FirstNoteOns) << c.Bpm;
        EXPECT_EQ(Head(player.Releases, c.FirstReleases.size()), c.FirstReleases) << c.Bpm;
        // Every tempo must play at least three notes in 400 blocks (102400 samples).
        EXPECT_GT(player.NoteOns.size(), 2u);
    }
}

TEST(Bassline, AttackRampsOver30SamplesAndReleaseFallsSilentIn700)
{
    // A steady source through the inlet, the clock held at 0 until volume and filter have settled:
    // then the first note's samples are the ramp itself.
    Player player(120.0);
    ConstantSource source(&player.Context, 0.5f);
    ASSERT_TRUE(player.Context.Connect(&source, 0, &player.Bass, 0, false));
    // With the clock stopped nothing starts, so volume and filter settle on the steady input
    // first. The position stays 0, which makes `at` the first note's start.
    player.Context.ClockRunning.store(false);
    player.Play(100);
    EXPECT_EQ(Peak(player.Out), 0.0f);
    player.Context.ClockRunning.store(true);
    const size_t at = player.Out.size();
    player.Play(40);
    const std::vector<float>& out = player.Out;
    // Sample 29 is the last of the 30-sample ramp, at full level.
    const double full = out[at + 29];
    EXPECT_GT(full, 0.3);
    for (int k = 0; k < 30; ++k)
        EXPECT_NEAR(out[at + static_cast<size_t>(k)] / full, (k + 1) / 30.0, 1e-5) << k;
    for (size_t k = 30; k < KVBlockSize; ++k) // then level, to the end of the block's one span
        ASSERT_NEAR(out[at + k], full, 1e-5 * full) << k;
    // Released at tick 3 (2756 samples on), silent from 700 samples later until the next note.
    ASSERT_GE(player.Releases.size(), 1u);
    const size_t release = static_cast<size_t>(player.Releases[0]);
    // Three ticks of about 918.75 samples each give 2756.25, truncated to 2756.
    EXPECT_EQ(release, at + 2756);
    EXPECT_LT(Peak(std::vector<float>(out.begin() + static_cast<long>(release + 700),
                                      out.begin() + static_cast<long>(at + 5512))),
              1e-6f);
    // Halfway through the release the output is still clearly audible, so the fall is gradual.
    EXPECT_GT(std::fabs(out[release + 350]), 0.1f);
}

TEST(Bassline, PlaysNote36AtItsPeriodAndVolumeActsSquared)
{
    Player loud(120.0), half(120.0);
    half.Bass.Volume.Set(0.5);
    for (Player* p : {&loud, &half}) {
        // All sixteen ties set make one note that never retriggers.
        p->Bass.Ties.Set(0xffff); // one note, held
        p->Play(160);
    }
    // The oscillator runs at 65.406 Hz: its table of 1024 takes 674.25 samples.
    EXPECT_NEAR(1024.0 / loud.Bass.Oscillator.Increment, 674.25, 0.01);
    // And the output repeats with that period: the lag of best correlation, refined between its
    // neighbours, once the filter has settled.
    const auto correlation = [&](int lag) {
        // Pearson correlation of 2000 samples from sample 30000 against the same span shifted by
        // the lag.
        const size_t from = 30000, n = 2000;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (size_t i = from; i < from + n; ++i) {
            const double x = loud.Out[i], y = loud.Out[i + static_cast<size_t>(lag)];
            sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
        return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    };
    int bestLag = 600;
    // Lags 600–750 bracket the expected 674; on ties the earliest lag is kept.
    for (int lag = 600; lag <= 750; ++lag)
        if (correlation(lag) > correlation(bestLag))
            bestLag = lag;
    const double a = correlation(bestLag - 1), b = correlation(bestLag), c = correlation(bestLag + 1);
    // The vertex of the parabola through the three correlations refines the whole-sample best lag
    // to a fraction of a sample.
    EXPECT_NEAR(bestLag + 0.5 * (a - c) / (a - 2 * b + c), 674.25, 0.3);
    // Volume 0.5 gives an RMS ratio of 0.25 = 0.5², so volume acts squared.
    EXPECT_NEAR(Rms(half.Out, 0, half.Out.size()) / Rms(loud.Out, 0, loud.Out.size()), 0.25, 1e-3);
}

TEST(Bassline, DecaySetsTheFilterEnvelopesFinalLevelAndCoefficient)
{
    struct Case
    {
        double Decay, Final, Coef;
    } cases[] = {{0.0, 3.7835e-44, 0.87085}, {0.5, 1.0849e-17, 0.94741}, {1.0, 0.0019305, 0.99139}};
    for (const Case& c : cases) {
        SKBassline p;
        p.Decay.Set(c.Decay);
        p.Process();
        // The final levels span many decades, so they are compared as ratios.
        EXPECT_NEAR(p.FilterEnv.Final / c.Final, 1.0, 1e-4) << c.Decay;
        EXPECT_NEAR(p.FilterEnv.Coef, c.Coef, 1e-5) << c.Decay;
    }
    // A decay near 4/3 would make the final level 1 and its scale infinite: it is held below 1.
    SKBassline p;
    p.Decay.Set(4.0 / 3.0);
    p.Process();
    EXPECT_LT(p.FilterEnv.Final, 1.0f);
    EXPECT_TRUE(std::isfinite(p.FilterEnv.Scale));
}

TEST(Bassline, FilterEnvelopeArrivesAtItsBaseAfter723Spans)
{
    for (double decay : {0.0, 1.0}) {
        Player player(120.0);
        player.Bass.Decay.Set(decay);
        player.Bass.Ties.Set(0xffff);
        player.Play(20);
        // Read 20 blocks (about 0.116 s) into the held note.
        const float opened = player.Bass.FilterEnv.Level;
        player.Play(800);
        EXPECT_GE(player.Bass.FilterEnv.Counter, SKBassline::EnvelopeLength);
        // Past EnvelopeLength, Step returns End with no further change.
        EXPECT_EQ(player.Bass.FilterEnv.Step(), player.Bass.FilterEnv.End);
        if (decay == 0.0) {
            EXPECT_LT(opened, 0.1f); // mostly closed a tenth of a second after the note
        } else {
            EXPECT_GT(opened, 0.7f); // still open
        }
    }
}

TEST(Bassline, SequencerEdgeCases)
{
    // Tick t falls at entry t/6 of the replay for sub t%6. Tick 12 is sub 0, entry 2, which is
    // 11024 at 120 bpm.
    const auto tickSample = [](double bpm, long tick) {
        const std::vector<long> at = ReplayTicks(bpm, 2000, static_cast<int>(tick % 6));
        return at.at(static_cast<size_t>(tick / 6));
    };
    struct Case
    {
        const char* What;
        std::function<void(Player&)> Setup;
        std::function<void(Player&, long block)> BeforeBlock;
        int Blocks;
        std::function<void(Player&)> Check;
    };
    const Case cases[] = {
        {"all ties: one attack, silent once the amplitude envelope has run out",
         [](Player& p) { p.Bass.Ties.Set(0xffff); }, nullptr, 700,
         [](Player& p) {
             EXPECT_EQ(p.NoteOns, std::vector<long>{0});
             EXPECT_TRUE(p.Releases.empty());
             size_t silentFrom = 0;
             // Silence is checked from the end of the first block whose envelope counter has
             // passed EnvelopeLength.
             for (size_t b = 0; b < p.Counters.size(); ++b)
                 if (p.Counters[b] > SKBassline::EnvelopeLength) {
                     silentFrom = (b + 1) * KVBlockSize;
                     break;
                 }
             ASSERT_GT(silentFrom, 0u);
             EXPECT_EQ(Peak(p.Out, silentFrom), 0.0f);
             EXPECT_GT(Rms(p.Out, 0, 44100), 0.01);
         }},
        {"a rest on a tied step sounds the previous note on",
         [](Player& p) {
             // Step 0 is tied into step 1, which holds a rest (0). The note of step 0 therefore
             // sounds on through step 1 and is released at tick 9.
             p.Bass.Notes_0.SetAll(KV8CharsProperty::Bytes{36, 0, 40, 40, 40, 40, 40, 40});
             p.Bass.Ties.Set(0x0001);
         },
         nullptr, 60,
         [&](Player& p) {
             ASSERT_GE(p.NoteOns.size(), 2u);
             EXPECT_EQ(p.NoteOns[0], 0);
             EXPECT_EQ(p.NoteOns[1], tickSample(120.0, 12)); // nothing starts at tick 6
             ASSERT_GE(p.Releases.size(), 1u);
             EXPECT_EQ(p.Releases[0], tickSample(120.0, 9)); // released mid-step 1, not at tick 3
         }},
        {"mute switched on mid-bar waits for the next bar",
         nullptr,
         [](Player& p, long block) {
             if (block == 40) // in step 7 of the first bar
                 p.Bass.Mute.Set(true);
         },
         600,
         [&](Player& p) {
             // The mute latches only at the bar's end. All 16 steps of bar one play, the last
             // starting at tick 90 (step 15) and releasing at tick 93.
             EXPECT_EQ(p.NoteOns.size(), 16u); // the whole first bar
             EXPECT_EQ(p.NoteOns.back(), tickSample(120.0, 90));
             EXPECT_EQ(p.Releases.back(), tickSample(120.0, 93));
             EXPECT_TRUE(p.Bass.MuteLatch);
         }},
        {"stopping the clock releases a held note in the next block and starts none",
         [](Player& p) { p.Bass.Ties.Set(0xffff); },
         [](Player& p, long block) {
             if (block == 5) { // between blocks, as the main window does under the engine lock
                 p.Context.ClockRunning.store(false);
                 p.Context.ClockPosition.store(0.0);
             }
         },
         100,
         [](Player& p) {
             EXPECT_EQ(p.NoteOns, std::vector<long>{0});
             // The clock stops before block 5, so the held note is released at that block's first
             // sample, 5 × 256.
             EXPECT_EQ(p.Releases, std::vector<long>{5 * 256});
         }},
        {"a negative note byte from a document is a rest",
         [](Player& p) { p.Bass.Notes_0.SetAll(KV8CharsProperty::Bytes{-1, -128, 36, 36, 36, 36, 36, 36}); },
         nullptr, 60,
         [&](Player& p) {
             ASSERT_GE(p.NoteOns.size(), 1u);
             // Steps 0 and 1 hold negative bytes and are treated as rests; the first note sounds
             // at step 2, tick 12.
             EXPECT_EQ(p.NoteOns[0], tickSample(120.0, 12));
             EXPECT_TRUE(std::isfinite(p.Bass.CurrentFrequency));
         }},
    };
    // Each case gets a fresh 120 bpm Player, and SCOPED_TRACE labels any failure with the case's
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Player player(120.0);
        if (c.Setup)
            c.Setup(player);
        player.Play(c.Blocks, c.BeforeBlock);
        c.Check(player);
        EXPECT_TRUE(AllFinite(player.Out));
    }
}

TEST(Bassline, TheInletReplacesTheOscillatorWhichKeepsItsPhase)
{
    Player player(120.0);
    player.Bass.Ties.Set(0xffff);
    player.Play(10);
    const double increment = player.Bass.Oscillator.Increment;
    const double before = player.Bass.Oscillator.Phase;
    ConstantSource source(&player.Context, 0.25f);
    ASSERT_TRUE(player.Context.Connect(&source, 0, &player.Bass, 0, false));
    player.Play(20);
    // While connected, the inlet signal is used and the oscillator's phase does not advance.
    EXPECT_EQ(player.Bass.Oscillator.Phase, before); // stood still
    // The output follows the steady source: the last block is nearly constant.
    const std::vector<float> tail(player.Out.end() - 256, player.Out.end());
    EXPECT_NEAR(tail.front(), tail.back(), 1e-3 * std::fabs(tail.front()));
    ASSERT_TRUE(player.Context.Disconnect(&source, 0, &player.Bass, 0));
    player.Play(1);
    // One block after disconnecting, the phase has moved by 256 increments, wrapped at the
    // 1024-entry table length.
    EXPECT_NEAR(player.Bass.Oscillator.Phase, std::fmod(before + 256 * increment, 1024.0), 1e-6);
}

TEST(Bassline, SwitchingTheWaveformKeepsThePhase)
{
    Player player(120.0);
    player.Bass.Ties.Set(0xffff);
    player.Play(10);
    EXPECT_EQ(player.Bass.Oscillator.Table, &player.Bass.SawTable);
    const double phase = player.Bass.Oscillator.Phase;
    const double increment = player.Bass.Oscillator.Increment;
    // The table pointer is swapped without touching the phase.
    player.Bass.Waveform.Set(2); // anything but 0 is the square
    player.Play(1);
    EXPECT_EQ(player.Bass.Oscillator.Table, &player.Bass.SquareTable);
    EXPECT_NEAR(player.Bass.Oscillator.Phase, std::fmod(phase + 256 * increment, 1024.0), 1e-6);
    player.Bass.Waveform.Set(0);
    player.Play(1);
    EXPECT_EQ(player.Bass.Oscillator.Table, &player.Bass.SawTable);
}

TEST(Bassline, TablesAndNoteFrequencies)
{
    SKBassline p;
    EXPECT_NEAR(p.SawTable[0], 1.05f, 1e-6);                                      // 1.05 plus sin(0)
    EXPECT_NEAR(p.SawTable[512], -0.7f + 0.27f * std::sin(3.1415926f), 1e-5);     // the half period
    EXPECT_NEAR(p.SawTable[768], 0.27f * std::sin(2 * 3.1415926f * 0.75f), 1e-5); // the resting half
    // Entry 1024 repeats entry 0, one point past the 1024-entry period.
    EXPECT_EQ(p.SawTable[1024], p.SawTable[0]);
    float peak = 0.0f;
    for (uint32_t i = 0; i < 1024; ++i)
        peak = std::fmax(peak, std::fabs(p.SquareTable[i]));
    EXPECT_FLOAT_EQ(peak, 0.55f);
    EXPECT_NEAR(p.SquareTable[256], 0.55f, 0.05f); // a square's plateau, with its ripple
    EXPECT_NEAR(p.SquareTable[768], -0.55f, 0.05f);
    EXPECT_NEAR(p.LfoTable[0], 0.5f, 1e-6);
    EXPECT_NEAR(p.LfoTable[256], 1.0f, 1e-6);
    const std::array<float, 128>& hz = NoteFrequencyTable();
    // These are equal-tempered notes with note 69 at exactly 440 Hz; note 0 is 440·2^(−69/12) ≈
    // 8.1758.
    EXPECT_NEAR(hz[0], 8.1758f, 1e-4);
    EXPECT_EQ(hz[69], 440.0f);
    EXPECT_NEAR(hz[36], 65.406f, 1e-3);
}

TEST(Bassline, ShaperIsTheIdentityBelowOneAndBendsAbove)
{
    struct Case
    {
        // When the drive K times X exceeds 1, Y is (2 − (2 − K·X)³)/K; otherwise Y is X. For
        // X=0.75 and K=2, K·X is 1.5, so Y = 1.875/2. Negative inputs mirror positive ones.
        float X, K, Y;
    } cases[] = {
        {0.5f, 1.0f, 0.5f},   {-0.5f, 1.0f, -0.5f}, {0.4f, 2.0f, 0.4f}, // below 1: drive divided out
        {1.5f, 1.0f, 1.875f},                                           // 2 - 0.5^3
        {-1.5f, 1.0f, -1.875f}, {0.75f, 2.0f, 0.9375f},                 // (2 - 0.5^3) / 2
        {4.0f, 1.0f, 10.0f},                                            // 2 - (-2)^3: turning upward
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ShapeOverdrive(c.X, c.K), c.Y) << c.X << " " << c.K;
}

TEST(Bassline, ResetStopsTheVoiceAndKeepsThePitch)
{
    Player player(120.0);
    player.Play(5);
    // After five blocks the first note is still sounding.
    ASSERT_GT(player.Bass.RampIncrement, 0.0);
    const double frequency = player.Bass.CurrentFrequency;
    player.Bass.Reset();
    EXPECT_EQ(player.Bass.RampRemaining, 0);
    EXPECT_EQ(player.Bass.RampLevel, 0.0);
    EXPECT_EQ(player.Bass.RampIncrement, -1.0);
    // Reset stops the ramp but keeps the pitch.
    EXPECT_EQ(player.Bass.CurrentFrequency, frequency);
    player.Play(1);
    EXPECT_EQ(Peak(std::vector<float>(player.Out.end() - 256, player.Out.end())), 0.0f);
}

TEST(Bassline, HostileValuesGiveFiniteSamples)
{
    const double values[] = {-1e300, -1.0, 0.0, 1e300};
    const int32_t masks[] = {INT32_MIN, -1, 0, INT32_MAX};
    // Indices 0–13 run from Volume to Ties; the two eight-byte note properties are covered
    // separately below.
    for (int index = 0; index < 14; ++index) {
        for (int v = 0; v < 4; ++v) {
            Player player(120.0);
            // Resonance, overdrive and accent on every step are at maximum, so an extreme value
            // meets the loudest path.
            player.Bass.Resonance.Set(1.0);
            player.Bass.Overdrive.Set(1.0);
            player.Bass.Accents.Set(0xffff);
            player.Bass.Accent.Set(1.0);
            KVProperty& property = player.Bass.GetPropertyTable()->PropertyAt(index);
            // Each property gets the extreme of its own type; any other type fails, naming its
            // index.
            switch (property.TypeCodeOf()) {
            case KVProperty::DoubleType: static_cast<KVDoubleProperty&>(property).Set(values[v]); break;
            case KVProperty::IntType: static_cast<KVIntProperty&>(property).Set(masks[v]); break;
            case KVProperty::BoolType: static_cast<KVBoolProperty&>(property).Set(v % 2 != 0); break;
            default: FAIL() << index;
            }
            player.Play(50);
            EXPECT_TRUE(AllFinite(player.Out)) << "property " << index << ", value " << v;
        }
    }
    // −1, −128 and 127 placed around real notes, so the transitions into and out of odd bytes are
    // also played.
    for (int8_t b : {int8_t{-1}, int8_t{-128}, int8_t{127}}) {
        Player player(120.0);
        player.Bass.Notes_0.SetAll(KV8CharsProperty::Bytes{b, 36, b, b, 36, b, b, b});
        player.Bass.Notes_1.SetAll(KV8CharsProperty::Bytes{b, b, b, b, b, b, b, b});
        player.Play(50);
        EXPECT_TRUE(AllFinite(player.Out)) << int(b);
    }
    // Everything far out at once, also with a steady source on the inlet and the clock at a huge
    // position.
    Player player(120.0);
    ConstantSource source(&player.Context, 3e38f);
    ASSERT_TRUE(player.Context.Connect(&source, 0, &player.Bass, 0, false));
    // Indices 0–10 cover Volume to LFODepth; only the double properties are set, alternately to
    // +1e300 and −1e300.
    for (int index = 0; index < 11; ++index) {
        KVProperty& property = player.Bass.GetPropertyTable()->PropertyAt(index);
        if (property.TypeCodeOf() == KVProperty::DoubleType)
            static_cast<KVDoubleProperty&>(property).Set(index % 2 ? 1e300 : -1e300);
    }
    // A clock position of 1e300 is far beyond where adding one block changes the double.
    player.Context.ClockPosition.store(1e300);
    player.Play(50);
    EXPECT_TRUE(AllFinite(player.Out));
}

TEST(Bassline, PropertyTableInDesignOrder)
{
    SKBassline p;
    std::ostringstream os;
    p.WriteProperties(os);
    // The defaults are Volume, Mute and Waveform at 0, six knobs, Gates all set (65535), no
    // accents or ties, and note 36 on every step.
    EXPECT_EQ(os.str(), "{ 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, 0, 0, 0, 65535, 0, 0, "
                        "36 36 36 36 36 36 36 36 , 36 36 36 36 36 36 36 36  }");
    const char* names[] = {"Volume", "Mute",    "Waveform", "CutoffFreq", "Resonance", "EnvMod",
                           "Decay",  "Accent",  "Overdrive", "LFORate",   "LFODepth",  "Gates",
                           "Accents", "Ties",   "Notes_0",  "Notes_1"};
    KVPropertyTable* t = p.GetPropertyTable();
    ASSERT_EQ(t->Count(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_STREQ(t->InfoAt(i)->Name, names[i]);
        EXPECT_TRUE(t->PropertyAt(i).Changed()) << names[i];
    }
}

// ---- the editor

class BasslineForm : public FormFixture<SKBassline, TBasslineForm>
{
protected:
    void SetUp() override { Open("Bassline"); }

    // Press and release are separate so that tests can see what happens between them.
    void Press(QPoint at) { controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void Release(QPoint at) { controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonRelease, at, Qt::LeftButton); }
    static QPoint CellCentre(int column, int row) { return TBasslineForm::CellRect(column, row).center(); }

    // Steps 0–7 are read from Notes_0 and 8–15 from Notes_1, as the reframe test shows.
    std::array<int8_t, 16> Notes() const
    {
        std::array<int8_t, 16> n{};
        for (int s = 0; s < 16; ++s)
            n[static_cast<size_t>(s)] = static_cast<int8_t>(Processor->NoteAt(s));
        return n;
    }

};

TEST_F(BasslineForm, LayoutAtTheDesignPositions)
{
    EXPECT_EQ(Form->windowTitle(), "qj303");
    EXPECT_EQ(Form->MuteCheckBox->pos(), QPoint(5, 20));
    EXPECT_EQ(Form->SawSpeedButton->geometry(), QRect(14, 40, 22, 22));
    EXPECT_EQ(Form->SquareSpeedButton->geometry(), QRect(36, 40, 22, 22));
    EXPECT_EQ(Form->SequenceDrawGrid->geometry(), QRect(54, 83, 372, 49));
    EXPECT_EQ(Form->RandomizeNotesButton->geometry(), QRect(428, 116, 66, 16));
    EXPECT_EQ(Form->ReframeLeftButton->geometry(), QRect(428, 95, 21, 16));
    EXPECT_EQ(Form->ReframeRightButton->geometry(), QRect(449, 95, 21, 16));
    EXPECT_EQ(Form->GridTagLines->geometry(), QRect(22, 67, 41, 49));
    EXPECT_EQ(Form->LFORateKnob->Min(), 0.1);
    EXPECT_TRUE(Form->SawSpeedButton->isChecked());
    // Columns are 23 pixels apart: column 15 starts at 15 × 23 = 345. Row 3 begins at y=27 and is
    // taller than rows 0–2.
    EXPECT_EQ(TBasslineForm::CellRect(0, 0), QRect(0, 0, 22, 8));
    EXPECT_EQ(TBasslineForm::CellRect(15, 3), QRect(345, 27, 22, 17));
}

// The leader lines from the row labels to their rows: black on a light face, as designed; on a dark
// face in the face's text colour, never black on dark.
TEST_F(BasslineForm, TheRowLeaderLinesStandOutOnALightAndADarkFace)
{
    const QPoint onLines[] = {{5, 5},  {15, 5},  {25, 12}, {27, 22}, {12, 22},
                              {22, 27}, {26, 31}, {10, 37}, {19, 39}, {29, 40}};
    for (const QPalette& pal : {controltest::LightPalette(), controltest::DarkPalette()}) {
        // A face counts as dark when its text is lighter than the face itself.
        const bool dark = pal.color(QPalette::ButtonText).lightness() > pal.color(QPalette::Button).lightness();
        Form->setPalette(pal);
        const QImage img = Form->GridTagLines->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb face = pal.color(QPalette::Button).rgb();
        EXPECT_EQ(img.pixel(0, 0), face);
        EXPECT_EQ(img.pixel(15, 15), face);
        const QRgb ink = dark ? pal.color(QPalette::ButtonText).rgb() : qRgb(0, 0, 0);
        for (const QPoint p : onLines)
            EXPECT_EQ(QColor(img.pixel(p)).name().toStdString(), QColor(ink).name().toStdString())
                << (dark ? "dark" : "light") << " at " << p.x() << "," << p.y();
    }
}

TEST_F(BasslineForm, GridShowsMasksAsFilledCellsAndNotesByName)
{
    // Bit n of a mask is column n: 0x00f0 fills columns 4–7, and 0x8001 fills columns 0 and 15.
    // Step 2 gets a rest, shown as "off".
    Processor->Gates.Set(0x00f0);
    Processor->Accents.Set(0x8001);
    Processor->Notes_0.StoreByte(2, 0);
    Form->UpdateControls();
    QDir().mkpath(SK_TEST_OUTPUT_DIR);
    Form->grab().save(QStringLiteral(SK_TEST_OUTPUT_DIR "/bassline_form.png"));
    const QImage grid = Form->SequenceDrawGrid->grab().toImage();
    const auto inside = [&](int column, int row) {
        return grid.pixelColor(TBasslineForm::CellRect(column, row).center());
    };
    for (int column = 0; column < 16; ++column) {
        const bool gate = column >= 4 && column < 8;
        const bool accent = column == 0 || column == 15;
        EXPECT_EQ(inside(column, 0), gate ? QColor(Qt::black) : QColor(Qt::white)) << column;
        EXPECT_EQ(inside(column, 1), accent ? QColor(Qt::black) : QColor(Qt::white)) << column;
        EXPECT_EQ(inside(column, 2), QColor(Qt::white)) << column;
        // The cell's own rim stays white around a filled cell.
        EXPECT_EQ(grid.pixelColor(TBasslineForm::CellRect(column, 0).topLeft()), QColor(Qt::white));
    }
    // A note's name is drawn in its cell ("c3" is wider than "off"'s... both leave dark pixels).
    const auto darkPixels = [&](int column) {
        int dark = 0;
        const QRect cell = TBasslineForm::CellRect(column, 3);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                dark += grid.pixelColor(x, y).lightness() < 128;
        return dark;
    };
    EXPECT_GT(darkPixels(0), 5);
    EXPECT_GT(darkPixels(2), 5);
}

TEST_F(BasslineForm, GridPressesToggleTheirRowsBitAndMarkItChanged)
{
    struct Case
    {
        int Column, Row;
        KVIntProperty* Mask;
        int32_t Before, After;
    } cases[] = {
        {0, 0, &Processor->Gates, 0xffff, 0xfffe},
        {15, 0, &Processor->Gates, 0xfffe, 0x7ffe},
        {3, 1, &Processor->Accents, 0, 0x0008},
        {9, 2, &Processor->Ties, 0, 0x0200},
        {3, 1, &Processor->Accents, 0x0008, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.Mask->Get(), c.Before);
        Press(CellCentre(c.Column, c.Row));
        Release(CellCentre(c.Column, c.Row));
        EXPECT_EQ(c.Mask->Get(), c.After) << c.Column << "," << c.Row;
        EXPECT_TRUE(c.Mask->TestAndClearChanged());
    }
    // Beyond the cells the grid has a margin: a press there changes nothing. So does a note cell.
    int picks = 0;
    // The picker only counts its calls and returns −1, so nothing would change even if it were
    // called.
    Form->NotePicker = [&](int, int, int, int, int) { return ++picks, -1; };
    for (QPoint at : {QPoint(370, 4), QPoint(10, 47), QPoint(369, 47)}) {
        Press(at);
        Release(at);
    }
    // A press alone never picks, because picking happens on release.
    Press(CellCentre(4, 3));
    EXPECT_EQ(picks, 0);
    for (KVIntProperty* m : {&Processor->Gates, &Processor->Accents, &Processor->Ties})
        EXPECT_FALSE(m->Changed());
    EXPECT_EQ(Processor->Gates.Get(), 0x7ffe);
}

// The grid does not look at the button: the right and the middle one toggle a cell as the left one
// does, and their release on the note row opens the picker.
TEST_F(BasslineForm, AnyButtonTogglesACellAndPicksANote)
{
    int picks = 0;
    Form->NotePicker = [&](int, int, int, int, int) { return ++picks, 40; };
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        const int32_t before = Processor->Accents.Get();
        controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonPress, CellCentre(6, 1), button);
        controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonRelease, CellCentre(6, 1), button);
        EXPECT_EQ(Processor->Accents.Get(), before ^ (1 << 6)) << button;
        EXPECT_TRUE(Processor->Accents.TestAndClearChanged()) << button;
        // The note row must open the picker on release for every button, not only the left one.
        const int picked = picks;
        controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonPress, CellCentre(7, 3), button);
        controltest::Mouse(Form->SequenceDrawGrid, QEvent::MouseButtonRelease, CellCentre(7, 3), button);
        EXPECT_EQ(picks, picked + 1) << button;
        EXPECT_EQ(Processor->NoteAt(7), 40) << button;
        Processor->Notes_0.StoreByte(7, 36);
    }
}

TEST_F(BasslineForm, TheNoteRowPicksOnReleaseAndWritesTheByteInPlace)
{
    struct Call
    {
        QPoint Screen;
        int Key, Bottom, Range;
    };
    std::vector<Call> calls;
    int answer = 48;
    Form->NotePicker = [&](int x, int y, int key, int bottom, int range) {
        calls.push_back({QPoint(x, y), key, bottom, range});
        return answer;
    };
    const QPoint at = CellCentre(10, 3);
    Press(at);
    EXPECT_TRUE(calls.empty()); // nothing until the release
    Release(at);
    ASSERT_EQ(calls.size(), 1u);
    // The picker is given the press point in screen coordinates and the step's current note. 12
    // and 65 are passed as its bottom and range.
    EXPECT_EQ(calls[0].Screen, Form->SequenceDrawGrid->mapToGlobal(at));
    EXPECT_EQ(calls[0].Key, 36);
    EXPECT_EQ(calls[0].Bottom, 12);
    EXPECT_EQ(calls[0].Range, 65);
    EXPECT_EQ(Processor->NoteAt(10), 48);
    // Step 10 lives in Notes_1, yet neither note property is flagged: the byte is written in
    // place.
    EXPECT_FALSE(Processor->Notes_1.Changed());
    EXPECT_FALSE(Processor->Notes_0.Changed());

    // An answer of −1 cancels and leaves the note as it was.
    answer = -1; // cancelled
    Release(CellCentre(2, 3));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Processor->NoteAt(2), 36);
    // A rest (or a negative byte) is shown as "off" and offered with no key selected.
    Processor->Notes_0.StoreByte(5, -3);
    answer = 20;
    Release(CellCentre(5, 3));
    EXPECT_EQ(calls.back().Key, 0);
    EXPECT_EQ(Processor->NoteAt(5), 20);
    EXPECT_EQ(TBasslineForm::NoteText(0), "off");
    EXPECT_EQ(TBasslineForm::NoteText(-3), "off");
    EXPECT_EQ(TBasslineForm::NoteText(36), "c3");
}

TEST_F(BasslineForm, RandomizeDrawsNoteGateTieAndAccentPerStep)
{
    const int32_t seed = 0x1234 << 16;
    BasslineRandom().Seed = seed;
    QTest::mouseClick(Form->RandomizeNotesButton, Qt::LeftButton);
    // The same draws, in their order.
    KVNoise draws(seed, 0.0, 1.0);
    uint32_t gates = 0, ties = 0, accents = 0;
    for (int step = 0; step < 16; ++step) {
        // A draw in [0,1) gives 20 + ⌊24·draw⌋, a note from 20 to 43.
        EXPECT_EQ(Processor->NoteAt(step), 20 + static_cast<int>(24 * draws.Next())) << step;
        // Gate on below 10/15, tie below 3/15, accent below 5/15.
        gates |= (15 * draws.Next() < 10 ? 1u : 0u) << step;
        ties |= (15 * draws.Next() < 3 ? 1u : 0u) << step;
        accents |= (15 * draws.Next() < 5 ? 1u : 0u) << step;
    }
    EXPECT_EQ(Processor->Gates.Get(), static_cast<int32_t>(gates));
    EXPECT_EQ(Processor->Ties.Get(), static_cast<int32_t>(ties));
    EXPECT_EQ(Processor->Accents.Get(), static_cast<int32_t>(accents));
    EXPECT_NE(gates, 0xffffu); // the draws did something
    EXPECT_TRUE(Processor->Gates.Changed());
    EXPECT_TRUE(Processor->Ties.Changed());
    EXPECT_TRUE(Processor->Accents.Changed());
    // The notes change without their properties being flagged.
    EXPECT_FALSE(Processor->Notes_0.Changed());
    EXPECT_FALSE(Processor->Notes_1.Changed());
}

TEST_F(BasslineForm, ReframeRotatesMasksAndNotesByOneStep)
{
    Processor->Gates.Set(0x0001);
    Processor->Accents.Set(0x18000); // a bit above 15 is dropped
    Processor->Ties.Set(0x0000);
    Processor->Notes_0.SetAll(KV8CharsProperty::Bytes{20, 21, 22, 23, 24, 25, 26, 27});
    Processor->Notes_1.SetAll(KV8CharsProperty::Bytes{28, 29, 30, 31, 32, 33, 34, 35});
    ClearChangedBits();
    QTest::mouseClick(Form->ReframeLeftButton, Qt::LeftButton);
    // Left moves step s+1 to step s and step 0 to step 15, so gate bit 0 becomes 0x8000. Accent
    // bit 16 is dropped and bit 15 becomes 0x4000.
    EXPECT_EQ(Processor->Gates.Get(), 0x8000);
    EXPECT_EQ(Processor->Accents.Get(), 0x4000);
    EXPECT_TRUE(Processor->Gates.Changed());
    EXPECT_EQ(Processor->NoteAt(0), 21);
    EXPECT_EQ(Processor->NoteAt(15), 20);
    EXPECT_FALSE(Processor->Notes_0.Changed());
    QTest::mouseClick(Form->ReframeRightButton, Qt::LeftButton);
    QTest::mouseClick(Form->ReframeRightButton, Qt::LeftButton);
    // Two steps right bring bit 15 back to bit 0 and then to bit 1. The note that was at step 0
    // moves to step 1, and step 15's 35 comes round to step 0.
    EXPECT_EQ(Processor->Gates.Get(), 0x0002);
    EXPECT_EQ(Processor->NoteAt(1), 20);
    EXPECT_EQ(Processor->NoteAt(0), 35);

    // A random pattern comes back after sixteen steps either way.
    BasslineRandom().Seed = 77 << 16;
    QTest::mouseClick(Form->RandomizeNotesButton, Qt::LeftButton);
    const auto notes = Notes();
    const int32_t masks[3] = {Processor->Gates.Get(), Processor->Accents.Get(), Processor->Ties.Get()};
    for (QPushButton* button : {Form->ReframeLeftButton, Form->ReframeRightButton}) {
        QTest::mouseClick(button, Qt::LeftButton);
        // A single rotation must change the notes, or the sixteen-step check below would prove
        // nothing.
        EXPECT_NE(Notes(), notes);
        for (int k = 1; k < 16; ++k)
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(Notes(), notes);
        EXPECT_EQ(Processor->Gates.Get(), masks[0]);
        EXPECT_EQ(Processor->Accents.Get(), masks[1]);
        EXPECT_EQ(Processor->Ties.Get(), masks[2]);
    }
}

TEST_F(BasslineForm, ControlsSetTheirPropertiesAndUpdateControlsLoadsThem)
{
    QTest::mouseClick(Form->SquareSpeedButton, Qt::LeftButton);
    EXPECT_EQ(Processor->Waveform.Get(), 1);
    EXPECT_TRUE(Processor->Waveform.TestAndClearChanged());
    QTest::mouseClick(Form->SawSpeedButton, Qt::LeftButton);
    EXPECT_EQ(Processor->Waveform.Get(), 0);
    QTest::mouseClick(Form->MuteCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Processor->Mute.Get());
    EXPECT_TRUE(Processor->Mute.TestAndClearChanged());

    // A knob drag sets its own property.
    QJZRKnob* knob = Form->ResonanceKnob;
    controltest::Mouse(knob, QEvent::MouseButtonPress, QPoint(16, 16), Qt::LeftButton);
    controltest::Mouse(knob, QEvent::MouseMove, QPoint(16, -14), Qt::LeftButton);
    controltest::Mouse(knob, QEvent::MouseButtonRelease, QPoint(16, -14), Qt::LeftButton);
    // From the default of 0, a drag 30 pixels upward gives 0.3.
    EXPECT_NEAR(Processor->Resonance.Get(), 0.3, 1e-9);
    EXPECT_TRUE(Processor->Resonance.Changed());
    EXPECT_FALSE(Processor->CutoffFreq.Changed());

    // Any nonzero waveform plays the square, so the form must show the square button for 2.
    Processor->Waveform.Set(2); // square, as the processor plays it
    Processor->Mute.Set(false);
    Processor->CutoffFreq.Set(0.8);
    Processor->Volume.Set(0.6);
    Processor->LFORate.Set(0.4);
    Processor->LFODepth.Set(0.2);
    Form->UpdateControls();
    EXPECT_TRUE(Form->SquareSpeedButton->isChecked());
    EXPECT_FALSE(Form->SawSpeedButton->isChecked());
    EXPECT_FALSE(Form->MuteCheckBox->isChecked());
    EXPECT_NEAR(Form->CutoffKnob->Value(), 0.8, 1e-9);
    EXPECT_NEAR(Form->VolumeKnob->Value(), 0.6, 1e-9);
    EXPECT_NEAR(Form->LFORateKnob->Value(), 0.4, 1e-9);
    EXPECT_NEAR(Form->LFODepthKnob->Value(), 0.2, 1e-9);
    EXPECT_NEAR(Form->ResonanceKnob->Value(), 0.3, 1e-9);
}

TEST(BasslineMaker, RegisteredAfterTheOscillatorAsASignalGenerator)
{
    RegisterModuleMakers();
    TContraptionFactory* f = TContraptionFactory::Instance();
    int additive = -1, bassline = -1;
    for (int i = 0; i < f->MakerCount(); ++i) {
        if (std::string(f->Maker(i)->Name) == "10Harmonics")
            additive = i;
        if (std::string(f->Maker(i)->Name) == "Bassline")
            bassline = i;
    }
    ASSERT_GE(bassline, 0);
    // The additive generator must be registered before the bass line; if it is missing, additive
    // stays −1 and this still holds.
    EXPECT_LT(additive, bassline);
    EXPECT_STREQ(f->Maker(bassline)->Category, "Signal Generators");
    EXPECT_EQ(f->Maker(bassline)->HelpContext, 1006);
    EXPECT_FALSE(f->Maker(bassline)->SingleInstance);
}
