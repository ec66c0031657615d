// The module bench's table of module patches: one entry per module type whose default bench patch
// (its defaults, deterministic noise into every inlet, 8 blocks) does not show what it does, or
// whose render cannot repeat. A maker not named here gets the default patch. Keep the entries in
// the order of modules/makerlist.cpp; tests/modules/README.md says what each field does.
//
// An entry, for example (its fields in this order; leave out what stays at its default):
//
//   {.Maker = "SDelay", .Settings = {{"Feedback", "0.5"}}, .Input = TBenchSignal::Impulse, .Blocks = 32},
//
// After adding or changing an entry: ./scripts/bless <Maker>, and read the diff of tests/golden/.
#pragma once

#include "modulebench.h"

#include <vector>

inline std::vector<TBenchPatch> MakeBenchPatches()
{
    return {
        // Silent at its defaults: at full volume, the rise of the 440 Hz sine.
        {.Maker = "TestGen", .Settings = {{"Amplitude", "1"}}, .Blocks = 16},
        // One bar of a stretched stereo ramp at 120 bpm: the file at half speed, left rising from
        // -22050, right its negation less one.
        {.Maker = "LoopPlayer",
         .Settings = {{"LoopFile", "\"loop.wav\""}},
         .Files = {{.Name = "loop.wav", .Channels = 2, .Ramp = true}},
         .Blocks = 64},
        // Voice 0 on steps 0 and 1 with a one-second mono sample of 0.5: 0.375 from frame 0, faded
        // over tick 5 from frame 4593, 0.375 again from the retrigger at frame 5512.
        {.Maker = "Drums",
         .Settings = {{"Volume", "1"}, {"File_0", "\"kick.wav\""}, {"Volume_0", "1"}, {"Gates_0", "3"}},
         .Files = {{.Name = "kick.wav", .Value = 16384}},
         .Blocks = 64},
        {.Maker = "SDelay",
         .Settings = {{"LeftDelay", "50"}, {"RightDelay", "30"}, {"Feedback", "0.5"}, {"WetDryMix", "0.7"}},
         .Input = TBenchSignal::Impulse,
         .Blocks = 48},
        // A 100 Hz sine of peak 0.5 (its partial 1 alone), heard once the gain is up.
        {.Maker = "10Harmonics", .Settings = {{"Gain", "1"}}, .Blocks = 16},
        {.Maker = "5Combs", .Settings = {{"InputGain", "1"}}, .Input = TBenchSignal::Impulse, .Blocks = 16},
        {.Maker = "NastyReverb", .Input = TBenchSignal::Impulse, .Blocks = 16},
        // The default path at six segments per second: the sine is heard from block 21 on (the
        // delay of distance 1), panned and pitched as the source moves.
        {.Maker = "SSpat", .Settings = {{"TrajectoryRate", "6"}}, .Input = TBenchSignal::Sine, .Blocks = 48},
        {.Maker = "Flanger", .Input = TBenchSignal::Impulse},
        // The first three steps at 120 bpm (notes at 0, 5512 and 11024, released at their middles),
        // voiced from the sine on its inlet, which stands in for the oscillator.
        {.Maker = "Bassline", .Settings = {{"Volume", "1"}}, .Input = TBenchSignal::Sine, .Blocks = 64},
        {.Maker = "MParaEQ",
         .Settings = {{"HSGain", "-6"}, {"BPGain", "9"}, {"LSGain", "6"}},
         .Blocks = 16},
        {.Maker = "SParaEQ",
         .Settings = {{"HSGain", "-6"}, {"BPGain", "9"}, {"LSGain", "6"}},
         .Blocks = 16},
        // Rates from half to twice, a short spread of delays and some feedback, on a tone: long enough
        // for the first grains to end and the fed-back ones to sound.
        {.Maker = "DLGranulator",
         .Settings = {{"PitchScaler", "0.5 2"}, {"DelayTime", "0 20"}, {"Feedback", "0.3"}},
         .Input = TBenchSignal::Sine,
         .Blocks = 16},
        // Mixers: the master below 1, the first two channels and the last one up (the last at a quarter),
        // so both ends of the channel count are heard; the pan-pots spread them from left to right.
        {.Maker = "S2Mixer", .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.25"}}},
        {.Maker = "S3Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_2", "0.25"}}},
        {.Maker = "S4Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_3", "0.25"}}},
        {.Maker = "S6Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_5", "0.25"}}},
        {.Maker = "S8Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_7", "0.25"}}},
        {.Maker = "S12Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_11", "0.25"}}},
        {.Maker = "P2Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.25"},
                      {"Pan_0", "0"}, {"Pan_1", "1"}}},
        {.Maker = "P3Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_2", "0.25"},
                      {"Pan_0", "0"}, {"Pan_1", "0.25"}, {"Pan_2", "1"}}},
        {.Maker = "P4Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_3", "0.25"},
                      {"Pan_0", "0"}, {"Pan_1", "0.25"}, {"Pan_3", "1"}}},
        {.Maker = "P6Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_5", "0.25"},
                      {"Pan_0", "0"}, {"Pan_1", "0.25"}, {"Pan_5", "1"}}},
        {.Maker = "P8Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_7", "0.25"},
                      {"Pan_0", "0"}, {"Pan_1", "0.25"}, {"Pan_7", "1"}}},
        {.Maker = "P12Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_11", "0.25"},
                      {"Pan_0", "0"}, {"Pan_1", "0.25"}, {"Pan_11", "1"}}},
        {.Maker = "M2Mixer", .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.25"}}},
        {.Maker = "M3Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_2", "0.25"}}},
        {.Maker = "M4Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_3", "0.25"}}},
        {.Maker = "M6Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_5", "0.25"}}},
        {.Maker = "M8Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_7", "0.25"}}},
        {.Maker = "M12Mixer",
         .Settings = {{"MasterGain", "0.8"}, {"Gain_0", "1"}, {"Gain_1", "0.5"}, {"Gain_11", "0.25"}}},
        // A crossfader a quarter of the way to B: A at full gain, B at half, both fading in from silence.
        {.Maker = "Crossfader", .Settings = {{"Fade", "0.25"}}, .Blocks = 16},
        {.Maker = "Phaser", .Blocks = 32},
    };
}
