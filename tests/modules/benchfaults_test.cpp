// The module bench's own tests: test module types with planted faults, each caught by exactly the
// check meant for it, well-behaved ones that pass every check (among them makers over the engine's
// own sound-in and sound-out stages, as the single-instance modules are), and the golden files'
// format, tolerance and blessing. The test makers exist only inside these tests.
#include "modulebench.h"

#include "audio/engine.h"
#include "audio/engine_fixture.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "patch/noise.h"
#include "patch/processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

enum class TPlantedFault
{
    None,
    WritesNaN,   // a non-finite gain reaches the output
    SharedState, // the filter memory is one static for every instance, so no reset or new instance clears it
    Drift,       // its gain crept by 1/1024 since its golden file was blessed
};

// Two inlets, two outlets and one property of every kind: each outlet is a one-pole low-pass of an
// inlet times a gain, with an accent added at every clock tick, clipped to a window.
template <TPlantedFault Fault>
class TBenchModule : public KVSignalProcessor
{
public:
    TBenchModule() : KVSignalProcessor(nullptr, 2, 2)
    {
        SetOutletSignal(0, &Out[0]);
        SetOutletSignal(1, &Out[1]);
        if constexpr (Fault == TPlantedFault::SharedState)
            SharedMemory = {};
    }

    KVPropertyTable* GetPropertyTable() override
    {
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, *this,
                                  {{"Gain", Gain},
                                   {"Smoothing", Smoothing},
                                   {"Invert", Invert},
                                   {"Swap", Swap},
                                   {"Window", Window},
                                   {"Accents", Accents},
                                   {"Label", Label}});
    }

    void Reset() override { Memory = {}; }

    void Process() override
    {
        const double g = Gain.Get();
        double gain = 0.0;
        if constexpr (Fault == TPlantedFault::WritesNaN)
            gain = std::isfinite(g) ? std::clamp(g, -16.0, 16.0) : g;
        else
            gain = std::isnan(g) ? 0.0 : std::clamp(g, -16.0, 16.0);
        if constexpr (Fault == TPlantedFault::Drift)
            gain *= 1.0 + 1.0 / 1024.0;
        const double s = Smoothing.Get();
        const float a = static_cast<float>(std::isnan(s) ? 0.0 : std::clamp(s, 0.0, 0.99));
        const KVRangeProperty::Range w = Window.Get();
        float lo = std::isfinite(w.Low) ? w.Low : -1.0f;
        float hi = std::isfinite(w.High) ? w.High : 1.0f;
        if (lo > hi)
            std::swap(lo, hi);

        // The first whole tick at or after the block's clock position, when it falls in this block.
        uint32_t accentAt = KVBlockSize;
        float accent = 0.0f;
        if (Context && Context->ClockRunning.load()) {
            const double position = Context->ClockPosition.load();
            const double samplesPerTick = Context->SamplesPerTick.load();
            const double tick = std::ceil(position);
            const double at = (tick - position) * samplesPerTick;
            if (std::isfinite(at) && at >= 0.0 && at < KVBlockSize) {
                accentAt = static_cast<uint32_t>(at);
                accent = static_cast<float>(Accents.Byte(static_cast<int>(std::fmod(tick, 8.0)))) / 128.0f;
            }
        }

        std::array<float, 2>& memory = State();
        for (int o = 0; o < 2; ++o) {
            const KVSignal& in = *Inlets[static_cast<size_t>(Swap.Get() == 1 ? 1 - o : o)].Signal;
            float m = memory[static_cast<size_t>(o)];
            for (uint32_t i = 0; i < KVBlockSize; ++i) {
                m = a * m + (1.0f - a) * in[i];
                float y = m * static_cast<float>(gain);
                if (Invert.Get())
                    y = -y;
                if (i == accentAt)
                    y += accent;
                Out[o][i] = std::clamp(y, lo, hi);
            }
            memory[static_cast<size_t>(o)] = m;
        }
    }

    KVDoubleProperty Gain{0.5};          // linear factor, used within -16 .. 16, NaN as 0
    KVDoubleProperty Smoothing{0.25};    // one-pole coefficient, used within 0 .. 0.99, NaN as 0
    KVBoolProperty Invert{false};        // both outlets' signs flipped
    KVIntProperty Swap{0};               // 1: inlet 1 feeds outlet 0 and inlet 0 outlet 1; any other value as 0
    KVRangeProperty Window{-1.0f, 1.0f}; // output clip bounds, ordered where used, a non-finite bound as -1 or 1
    KV8CharsProperty Accents{{64, 0, 0, 0, 32, 0, 0, 0}}; // added at clock tick t: Accents[t mod 8] / 128
    KVCStringProperty Label{"bench"};                     // text only

private:
    std::array<float, 2>& State()
    {
        if constexpr (Fault == TPlantedFault::SharedState)
            return SharedMemory;
        else
            return Memory;
    }

    std::array<float, 2> Memory{};
    static inline std::array<float, 2> SharedMemory{};
    KVSignal Out[2];
};

// A maker over one of the engine's own stages, as the sound-in and sound-out module makers are: one
// contraption at a time, which does not own the stage; the stage's file is emptied for each new one.
template <class Stage>
class TBenchStageMaker final : public TContraptionMaker
{
public:
    TBenchStageMaker(const char* name, TAudioEngineModule& engine, Stage& stage, std::atomic<bool>& present)
        : TContraptionMaker(name, "Test", 0, true), Engine(engine), StageRef(stage), Present(present)
    {
    }

    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) override
    {
        if (Present.load())
            return nullptr;
        EmptyFile();
        Present.store(true);
        return new Contraption(engine, this, name);
    }

private:
    class Contraption final : public TSkellingContraption
    {
    public:
        Contraption(TEngineHost* engine, TBenchStageMaker* maker, const char* name)
            : TSkellingContraption(engine, maker, &maker->StageRef, name, false), Maker(maker)
        {
        }
        ~Contraption() override { Maker->Present.store(false); }

    private:
        TBenchStageMaker* Maker;
    };

    void EmptyFile()
    {
        if constexpr (std::is_same_v<Stage, SKSoundIn>)
            StageRef.InputFile.SetString("");
        else
            StageRef.OutputFile.SetString("");
        StageRef.Reset();
    }

    TAudioEngineModule& Engine;
    Stage& StageRef;
    std::atomic<bool>& Present;
};

// An engine with the test makers registered; they leave the factory with it.
struct TBenchTestRig
{
    TAudioEngineModule& Engine() { return *Rig.Engine; }

    EngineRig Rig{false};
    TMakerTemplate<TBenchModule<TPlantedFault::None>, void> Tidy{"BenchTidy", "Test", 0, false};
    TMakerTemplate<TBenchModule<TPlantedFault::WritesNaN>, void> WritesNaN{"BenchNaN", "Test", 0, false};
    TMakerTemplate<TBenchModule<TPlantedFault::SharedState>, void> Shared{"BenchShared", "Test", 0, false};
    TMakerTemplate<TBenchModule<TPlantedFault::Drift>, void> Drift{"BenchDrift", "Test", 0, false};
    TBenchStageMaker<SKSoundIn> SoundIn{"BenchSoundIn", *Rig.Engine, *Rig.Engine->SoundIn, Rig.Engine->SoundInPresent};
    TBenchStageMaker<SKSoundOut> SoundOut{"BenchSoundOut", *Rig.Engine, *Rig.Engine->SoundOut,
                                          Rig.Engine->SoundOutPresent};
};

fs::path FreshDir(const std::string& name)
{
    const fs::path dir = fs::path(SK_TEST_OUTPUT_DIR) / "module-bench" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

TBenchRender Render(const std::string& maker, const TBenchPatch& patch)
{
    TBenchTestRig rig;
    TBenchRender render;
    EXPECT_TRUE(RenderPatch(rig.Engine(), maker, patch, render));
    return render;
}

// ---- each planted fault caught by exactly its check ----

enum class TBenchCheck
{
    RoundTrip,
    Hostile,
    Replay,
    Golden,
};

const char* CheckName(TBenchCheck c)
{
    switch (c) {
    case TBenchCheck::RoundTrip: return "RoundTrip";
    case TBenchCheck::Hostile: return "Hostile";
    case TBenchCheck::Replay: return "Replay";
    case TBenchCheck::Golden: return "Golden";
    }
    return "?";
}

struct TFaultCase
{
    const char* Maker;
    std::optional<TBenchCheck> CaughtBy; // none: passes every check
    const char* BlessedFrom;             // the module whose render its golden file holds
    const char* Says;                    // what the failure message must name
};

const TFaultCase FaultCases[] = {
    {"BenchTidy", std::nullopt, "BenchTidy", nullptr},
    {"BenchSoundIn", std::nullopt, "BenchSoundIn", nullptr},
    {"BenchSoundOut", std::nullopt, "BenchSoundOut", nullptr},
    {"BenchNaN", TBenchCheck::Hostile, "BenchNaN", "after setting \"Gain\" to nan"},
    {"BenchShared", TBenchCheck::Replay, "BenchShared", "two instances in the same patch"},
    // Its golden file was blessed before the gain crept, from the module it was then.
    {"BenchDrift", TBenchCheck::Golden, "BenchTidy", "samples differ from golden file"},
};

testing::AssertionResult RunCheck(TBenchCheck check, const TFaultCase& c, const fs::path& goldenDir)
{
    TBenchTestRig rig;
    const TBenchPatch patch;
    switch (check) {
    case TBenchCheck::RoundTrip: return CheckRecordRoundTrip(rig.Engine(), c.Maker);
    case TBenchCheck::Hostile: return CheckHostileValues(rig.Engine(), c.Maker);
    case TBenchCheck::Replay: return CheckResetReplay(rig.Engine(), c.Maker, patch);
    case TBenchCheck::Golden: return CheckGolden(rig.Engine(), c.Maker, patch, goldenDir);
    }
    return testing::AssertionFailure() << "no such check";
}

class PlantedFault : public testing::TestWithParam<std::tuple<TFaultCase, TBenchCheck>>
{
};

TEST_P(PlantedFault, CaughtByExactlyTheCheckMeantForIt)
{
    const auto& [c, check] = GetParam();
    const fs::path dir = FreshDir(std::string(c.Maker) + "-" + CheckName(check));
    if (check == TBenchCheck::Golden) {
        if (std::string(c.BlessedFrom) == c.Maker) {
            TBenchTestRig rig;
            ASSERT_TRUE(BlessGolden(rig.Engine(), c.Maker, TBenchPatch{}, dir));
        } else {
            WriteText(GoldenPath(dir, c.Maker),
                      GoldenText(c.Maker, TBenchPatch{}, Render(c.BlessedFrom, TBenchPatch{})));
        }
    }
    const testing::AssertionResult result = RunCheck(check, c, dir);
    if (c.CaughtBy == check) {
        ASSERT_FALSE(result) << c.Maker << " passes the " << CheckName(check) << " check";
        EXPECT_NE(std::string(result.message()).find(c.Says), std::string::npos) << result.message();
        EXPECT_NE(std::string(result.message()).find(c.Maker), std::string::npos) << result.message();
    } else {
        EXPECT_TRUE(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Bench, PlantedFault,
                         testing::Combine(testing::ValuesIn(FaultCases),
                                          testing::Values(TBenchCheck::RoundTrip, TBenchCheck::Hostile,
                                                          TBenchCheck::Replay, TBenchCheck::Golden)),
                         [](const testing::TestParamInfo<std::tuple<TFaultCase, TBenchCheck>>& info) {
                             return std::string(std::get<0>(info.param).Maker) + "_" +
                                    CheckName(std::get<1>(info.param));
                         });

// ---- the bench's patch ----

// The documented inputs and clock, through BenchTidy (gain 0.5, one-pole 0.25, accent 0.5 at tick 0).
TEST(ModuleBenchPatch, InputsAndClockAreTheDocumentedOnes)
{
    // An impulse into both inlets comes out as 0.75 x 0.5 = 0.375, then a quarter of that per
    // frame; the accent of tick 0 adds 0.5 at frame 0.
    const TBenchRender impulse = Render("BenchTidy", {.Input = TBenchSignal::Impulse});
    ASSERT_EQ(impulse.Outputs, 2);
    ASSERT_EQ(impulse.Frames, 8 * 256);
    for (int o = 0; o < 2; ++o) {
        EXPECT_FLOAT_EQ(impulse.At(0, o), 0.875f);
        EXPECT_FLOAT_EQ(impulse.At(1, o), 0.09375f);
        EXPECT_FLOAT_EQ(impulse.At(2, o), 0.0234375f);
    }

    // Silence in, every accent at 64 / 128: ticks at 120 bpm lie 918.75 frames apart, from frame 0.
    const TBenchRender ticks =
        Render("BenchTidy", {.Settings = {{"Accents", "64 64 64 64 64 64 64 64"}}, .Input = TBenchSignal::Silence});
    for (int f = 0; f < ticks.Frames; ++f) {
        const bool tick = f == 0 || f == 918 || f == 1837;
        EXPECT_EQ(ticks.At(f, 0), tick ? 0.5f : 0.0f) << "frame " << f;
    }

    // Noise: inlet i carries KVNoise seed 1000 + 7i, offset -1, amplitude 2; the sound-out stage
    // passes its inlets on, so its render is that noise.
    const TBenchRender noise = Render("BenchSoundOut", {});
    ASSERT_EQ(noise.Outputs, 2);
    EXPECT_TRUE(noise.FromSoundOut);
    KVNoise left(1000, -1.0, 2.0), right(1007, -1.0, 2.0);
    for (int f = 0; f < noise.Frames; ++f) {
        ASSERT_EQ(noise.At(f, 0), left.Next()) << "frame " << f;
        ASSERT_EQ(noise.At(f, 1), right.Next()) << "frame " << f;
    }

    // A sine of 440 Hz at amplitude 0.5 through a gain of 1 without smoothing, window and accents.
    const TBenchRender sine =
        Render("BenchTidy", {.Settings = {{"Gain", "1"}, {"Smoothing", "0"}, {"Accents", "0 0 0 0 0 0 0 0"}},
                             .Input = TBenchSignal::Sine});
    for (int f : {0, 25, 100, 2047})
        EXPECT_NEAR(sine.At(f, 1), 0.5 * std::sin(2 * std::numbers::pi * 440 * f / 44100.0), 1e-6) << "frame " << f;
}

TEST(ModuleBenchPatch, SettingsAreAppliedOrRefusedByName)
{
    TBenchTestRig rig;
    TBenchRender render;
    // Swapped inlets: outlet 0 now carries what inlet 1 carried.
    const TBenchRender straight = Render("BenchTidy", {});
    ASSERT_TRUE(RenderPatch(rig.Engine(), "BenchTidy", {.Settings = {{"Swap", "1"}}}, render));
    for (int f = 1; f < render.Frames; ++f)
        ASSERT_EQ(render.At(f, 0), straight.At(f, 1)) << "frame " << f;
    EXPECT_NE(render.Properties.find("{ 0.5, 0.25, 0, 1,"), std::string::npos) << render.Properties;

    struct Case
    {
        TBenchSetting Setting;
        const char* Says;
    } cases[] = {
        {{"Volume", "1"}, "sets \"Volume\", which it has no property of"},
        {{"Gain", "loud"}, "\"loud\" does not read as a value of \"Gain\""},
    };
    for (const Case& c : cases) {
        const testing::AssertionResult r = RenderPatch(rig.Engine(), "BenchTidy", {.Settings = {c.Setting}}, render);
        ASSERT_FALSE(r) << c.Setting.Property;
        EXPECT_NE(std::string(r.message()).find(c.Says), std::string::npos) << r.message();
    }
    for (int blocks : {0, 65}) {
        const testing::AssertionResult r = RenderPatch(rig.Engine(), "BenchTidy", {.Blocks = blocks}, render);
        EXPECT_FALSE(r) << blocks << " blocks";
    }
    EXPECT_FALSE(RenderPatch(rig.Engine(), "BenchNoSuchMaker", {}, render));
}

// ---- golden files ----

TEST(ModuleBenchGolden, MissingFileSaysHowToBlessIt)
{
    TBenchTestRig rig;
    const fs::path dir = FreshDir("missing");
    const testing::AssertionResult r = CheckGolden(rig.Engine(), "BenchTidy", {}, dir);
    ASSERT_FALSE(r);
    const std::string message = r.message();
    EXPECT_NE(message.find("./scripts/bless BenchTidy"), std::string::npos) << message;
    EXPECT_NE(message.find(GoldenPath(dir, "BenchTidy").string()), std::string::npos) << message;
}

TEST(ModuleBenchGolden, BlessWritesOnlyWhatChanged)
{
    const fs::path dir = FreshDir("bless");
    const fs::path file = GoldenPath(dir, "BenchTidy");
    auto bless = [&] {
        TBenchTestRig rig;
        const testing::AssertionResult r = BlessGolden(rig.Engine(), "BenchTidy", {}, dir);
        EXPECT_TRUE(r);
        return std::string(r.message());
    };
    EXPECT_EQ(bless(), "golden new: " + file.string());
    const std::string text = ReadText(file);
    EXPECT_EQ(text, GoldenText("BenchTidy", {}, Render("BenchTidy", {})));
    EXPECT_EQ(bless(), "golden unchanged: " + file.string());
    WriteText(file, text + "\n# a stray line\n");
    EXPECT_EQ(bless(), "golden changed: " + file.string());
    EXPECT_EQ(ReadText(file), text);

    // The header says what patch it is.
    const std::string header =
        GoldenText("BenchTidy", {.Settings = {{"Gain", "0.25"}}, .Input = TBenchSignal::Impulse},
                   Render("BenchTidy", {.Settings = {{"Gain", "0.25"}}, .Input = TBenchSignal::Impulse}));
    for (const char* says : {"\"BenchTidy\"", "with its defaults, Gain = 0.25.", "an impulse", "into every inlet (2)",
                             "120 bpm from tick 0", "8 blocks", "{ 0.25, 0.25, 0, 0, -1 1,", "outlets 0 to 1",
                             "./scripts/bless BenchTidy", "outputs 2 frames 2048\n0 "})
        EXPECT_NE(header.find(says), std::string::npos) << says;
}

// The render compared with golden texts made from it with one sample moved.
TEST(ModuleBenchGolden, ToleranceIsAbsoluteUpToOneAndRelativeAbove)
{
    TBenchRender render = Render("BenchTidy", {});
    const int frame = 300, output = 1;
    struct Case
    {
        float Rendered; // the render's sample there
        double Golden;  // the golden file's
        bool Matches;
    } cases[] = {
        {0.25f, 0.25 + 0.6e-5, true},  {0.25f, 0.25 - 0.6e-5, true},
        {0.25f, 0.25 + 1.5e-5, false}, {0.25f, 0.25 - 1.5e-5, false},
        {4.0f, 4.0 + 3.0e-5, true},    {4.0f, 4.0 + 5.0e-5, false},
        {-8.0f, -8.0 - 7.0e-5, true},  {-8.0f, -8.0 - 9.0e-5, false},
        {0.25f, std::nan(""), false},  {0.0f, std::numeric_limits<double>::infinity(), false},
    };
    const fs::path file = "golden.txt";
    for (const Case& c : cases) {
        render.Samples[static_cast<size_t>(frame * render.Outputs + output)] = c.Rendered;
        TBenchRender golden = render;
        golden.Samples[static_cast<size_t>(frame * render.Outputs + output)] = static_cast<float>(c.Golden);
        const testing::AssertionResult r =
            CompareGolden("BenchTidy", GoldenText("BenchTidy", {}, golden), render, file);
        EXPECT_EQ(static_cast<bool>(r), c.Matches) << c.Rendered << " against " << c.Golden << ": " << r.message();
        if (!c.Matches) {
            EXPECT_NE(std::string(r.message()).find("1 of 4096 samples differ"), std::string::npos) << r.message();
            EXPECT_NE(std::string(r.message()).find("frame 300, output 1"), std::string::npos) << r.message();
            EXPECT_NE(std::string(r.message()).find("./scripts/bless BenchTidy"), std::string::npos) << r.message();
        }
    }
}

TEST(ModuleBenchGolden, MalformedFilesFailWithTheirLine)
{
    const TBenchRender render = Render("BenchTidy", {});
    const std::string good = GoldenText("BenchTidy", {}, render);
    const size_t data = good.find("outputs ");
    const size_t row5 = good.find("\n5 ") + 1;
    struct Case
    {
        const char* What;
        std::string Text;
        const char* Says;
    } cases[] = {
        {"no data", good.substr(0, data), "no \"outputs N frames M\" line"},
        {"bad shape line", good.substr(0, data) + "outputs two frames 2048\n", "expected \"outputs N frames M\""},
        {"fewer outputs", good.substr(0, data) + "outputs 1 frames 2048\n",
         "holds 1 outputs x 2048 frames, the render 2 x 2048"},
        {"fewer frames", good.substr(0, data) + "outputs 2 frames 1024\n", "holds 2 outputs x 1024 frames"},
        {"cut short", good.substr(0, row5), "ends before frame 5"},
        {"frame out of order", good.substr(0, row5) + "6" + good.substr(row5 + 1), "expected frame 5"},
        {"not a number", good.substr(0, row5) + "5 x" + good.substr(good.find(' ', row5 + 2)),
         "output 0 of frame 5 is not a number"},
        {"extra column", good.substr(0, good.find('\n', row5)) + " 0.5" + good.substr(good.find('\n', row5)),
         "frame 5 holds more than 2 outputs"},
    };
    EXPECT_TRUE(CompareGolden("BenchTidy", good, render, "g.txt"));
    for (const Case& c : cases) {
        const testing::AssertionResult r = CompareGolden("BenchTidy", c.Text, render, "g.txt");
        ASSERT_FALSE(r) << c.What;
        EXPECT_NE(std::string(r.message()).find(c.Says), std::string::npos) << c.What << ": " << r.message();
        EXPECT_NE(std::string(r.message()).find("./scripts/bless BenchTidy"), std::string::npos) << r.message();
    }
    // Lines ending in CR LF, as an editor on another system may leave them, still compare.
    std::string crlf;
    for (char ch : good)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_TRUE(CompareGolden("BenchTidy", crlf, render, "g.txt"));
}

// A document cannot hold a NaN, so this one has it from its construction.
class TNaNGainModule : public TBenchModule<TPlantedFault::WritesNaN>
{
public:
    TNaNGainModule() { Gain.Store(std::numeric_limits<double>::quiet_NaN()); }
};

TEST(ModuleBenchGolden, BlessRefusesARenderThatIsNotFinite)
{
    TBenchTestRig rig;
    TMakerTemplate<TNaNGainModule, void> maker{"BenchNaNGain", "Test", 0, false};
    const fs::path dir = FreshDir("not-finite");
    const testing::AssertionResult r = BlessGolden(rig.Engine(), "BenchNaNGain", {}, dir);
    ASSERT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("not blessed: output 0 is nan at frame 0"), std::string::npos)
        << r.message();
    EXPECT_FALSE(fs::exists(GoldenPath(dir, "BenchNaNGain")));
}

// ---- bless mode ----

TEST(ModuleBenchBlessMode, NamesComeFromTheEnvironment)
{
    const char* old = std::getenv("SK_BLESS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    struct Case
    {
        const char* Env;
        std::vector<std::string> Names;
        bool Tidy;
    } cases[] = {
        {nullptr, {}, false},
        {"", {}, false},
        {"BenchTidy", {"BenchTidy"}, true},
        {"SDelay, BenchTidy", {"SDelay", "BenchTidy"}, true},
        {"BenchTidyX,SDelay", {"BenchTidyX", "SDelay"}, false},
        {"*", {"*"}, true},
    };
    for (const Case& c : cases) {
        if (c.Env)
            setenv("SK_BLESS", c.Env, 1);
        else
            unsetenv("SK_BLESS");
        EXPECT_EQ(BlessNames(), c.Names) << (c.Env ? c.Env : "(unset)");
        EXPECT_EQ(BlessMode(), !c.Names.empty()) << (c.Env ? c.Env : "(unset)");
        EXPECT_EQ(BlessRequested("BenchTidy"), c.Tidy) << (c.Env ? c.Env : "(unset)");
    }
    if (saved)
        setenv("SK_BLESS", saved->c_str(), 1);
    else
        unsetenv("SK_BLESS");
}

} // namespace
