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
        // A 100 Hz sine of peak 0.5 (its partial 1 alone), heard once the gain is up.
        {.Maker = "10Harmonics", .Settings = {{"Gain", "1"}}, .Blocks = 16},
        // The first three steps at 120 bpm (notes at 0, 5512 and 11024, released at their middles),
        // voiced from the sine on its inlet, which stands in for the oscillator.
        {.Maker = "Bassline", .Settings = {{"Volume", "1"}}, .Input = TBenchSignal::Sine, .Blocks = 64},
    };
}
