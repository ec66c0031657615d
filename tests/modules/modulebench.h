// The module test bench: checks that every module type passes, run by one parameterised suite over
// every maker RegisterModuleMakers registers (modulebench_test.cpp), and by the bench's own tests
// over test modules with planted faults (benchfaults_test.cpp). Each check makes its contraptions
// from the factory by maker name on the given engine, wires a source into every inlet and a probe
// onto every outlet, renders through the engine's fill routine as an export does, and returns a
// result whose message names what failed. See tests/modules/README.md.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TAudioEngineModule;

// What the bench feeds into each inlet of the module.
enum class TBenchSignal
{
    Noise,   // uniform in [-1, 1): KVNoise with seed 1000 + 7 x inlet, offset -1, amplitude 2
    Silence, // zeros
    Impulse, // 1 at the first frame after the reset, then zeros
    Sine,    // 440 Hz, amplitude 0.5, phase 0 at the first frame after the reset
};

// One property setting of a bench patch, as its text form (what a document holds for it).
struct TBenchSetting
{
    const char* Property;
    const char* Text;
};

// A 16-bit 44100 Hz wave file the bench writes for a patch that plays sound files. The files of a
// patch lie in a folder of their own, which is the sound-file document folder while the patch
// renders, so a setting names a file by its name alone: {"File_0", "\"kick.wav\""}.
struct TBenchWaveFile
{
    const char* Name = nullptr;
    int Channels = 1;
    uint32_t Frames = 44100;
    // Every sample Value; or, with Ramp, channel 0 at frame i is (i mod 44100) - 22050 and every
    // other channel its negation less one (so left and right differ).
    int16_t Value = 0;
    bool Ramp = false;
};

// The patch a module is rendered in by the replay and golden checks: a new contraption with its
// defaults, then these settings, the input into every inlet, the clock at 120 bpm from tick 0.
struct TBenchPatch
{
    const char* Maker = nullptr;              // the maker name (null in the default patch)
    std::vector<TBenchSetting> Settings = {}; // applied in order after the defaults
    std::vector<TBenchWaveFile> Files = {};   // written before the settings are applied
    TBenchSignal Input = TBenchSignal::Noise;
    int Blocks = 8; // golden render length, in blocks of 256 frames, 1 .. 64
    // Non-null: the module's render cannot repeat (it takes randomness from the time other than
    // through KVNoise::TimeSeed, which the bench pins); the reason is shown where the check is skipped.
    const char* ReplayOptOut = nullptr;
};

// The table of module patches (benchpatches.h), and the default patch for a maker not in it.
const std::vector<TBenchPatch>& BenchPatches();
const TBenchPatch& BenchPatchFor(const std::string& maker);

// The maker names RegisterModuleMakers registers, in table order.
std::vector<std::string> RegisteredModuleMakers();

// Write the record, read it back through the factory, write it again: the same text; a stored
// preset's clipboard text pasted into another slot and its preset text read back: the same texts.
testing::AssertionResult CheckRecordRoundTrip(TAudioEngineModule& engine, const std::string& maker);

// Every property at each of its hostile values, one property at a time and then all together,
// each followed by a reset and 64 blocks of noise on every inlet with the clock running: every
// output sample finite.
testing::AssertionResult CheckHostileValues(TAudioEngineModule& engine, const std::string& maker);

// Two instances of the module in the patch (one after the other for a single-instance maker), each
// rendering N blocks, then ResetAll and N blocks again from the same inputs and clock start: both
// give the same samples, sample for sample.
testing::AssertionResult CheckResetReplay(TAudioEngineModule& engine, const std::string& maker,
                                          const TBenchPatch& patch);

// ---- golden renders ----

// A sample matches its golden value when |rendered - golden| <= GoldenTolerance x max(1, |golden|).
inline constexpr double GoldenTolerance = 1e-5;

// What the module put out: its outlets, or for a module without outlets the sound-out stage's two
// signals (what the device would play). Frame-major: Samples[frame * Outputs + output].
struct TBenchRender
{
    int Outputs = 0;
    int Frames = 0;
    std::vector<float> Samples;
    std::string Properties; // the property table text after the patch's settings
    int Inlets = 0;
    bool FromSoundOut = false;

    float At(int frame, int output) const { return Samples[static_cast<size_t>(frame * Outputs + output)]; }
};

// The golden render of a patch: a new contraption, the settings, ResetAll, patch.Blocks blocks.
testing::AssertionResult RenderPatch(TAudioEngineModule& engine, const std::string& maker, const TBenchPatch& patch,
                                     TBenchRender& render);

// The golden file's text: a header saying what patch it is, then one line per frame.
std::string GoldenText(const std::string& maker, const TBenchPatch& patch, const TBenchRender& render);
// Compares a render with a golden file's text (`file` names it in messages).
testing::AssertionResult CompareGolden(const std::string& maker, const std::string& text, const TBenchRender& render,
                                       const std::filesystem::path& file);

// <dir>/<maker>.txt
std::filesystem::path GoldenPath(const std::filesystem::path& dir, const std::string& maker);
// SK_GOLDEN_DIR from the environment, else the source tree's tests/golden.
std::filesystem::path GoldenDir();

// Renders the patch and compares it with the maker's file in `dir`; a missing file fails with the
// command that makes it.
testing::AssertionResult CheckGolden(TAudioEngineModule& engine, const std::string& maker, const TBenchPatch& patch,
                                     const std::filesystem::path& dir);
// Renders the patch and writes the maker's file in `dir` unless it already holds that text. The
// message is "golden new: <path>", "golden changed: <path>" or "golden unchanged: <path>".
testing::AssertionResult BlessGolden(TAudioEngineModule& engine, const std::string& maker, const TBenchPatch& patch,
                                     const std::filesystem::path& dir);

// Bless mode: SK_BLESS holds maker names (separated by commas or blanks) or "*" for every maker.
bool BlessMode();
bool BlessRequested(const std::string& maker);
std::vector<std::string> BlessNames();
