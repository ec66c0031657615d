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
    };
}
