// A table oscillator: reads a KVFunctionTable at a fractional phase and steps the phase by a fixed
// increment per tick. Audio thread only, inside its owner's processing.
#pragma once

#include "patch/functiontable.h"
#include "patch/kvopt.h"

class KVOscillator
{
public:
    double Phase = 0.0;                     // table positions, 0 .. Table->Count
    double Increment = 0.0;                 // positions per tick: frequency * Count / KVSampleRate
    const KVFunctionTable* Table = nullptr; // not owned

    KVOscillator() = default;
    explicit KVOscillator(const KVFunctionTable* table, double increment = 0.0)
        : Increment(increment), Table(table)
    {
    }

    // One sample: the value at the current phase, then the phase moves on. A phase equal to Count
    // stays there for one tick: the guard holds entry 0's value.
    float Tick()
    {
        const float v = KVInterpLookup(Table->Data, static_cast<float>(Phase));
        Phase += Increment;
        const double count = Table->Count;
        if (Phase > count) {
            Phase -= count;
            if (Phase > count)
                WrapPhase();
        } else if (!(Phase >= 0.0)) {
            WrapPhase();
        }
        return v;
    }

private:
    // Increments of more than a table per tick, negative ones and non-finite ones end up here: the
    // phase is brought back into the table instead of reading outside it or looping.
    void WrapPhase();
};
