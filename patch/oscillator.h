// A table oscillator: reads a KVFunctionTable at a fractional phase and steps the phase by a fixed
// increment per tick. Audio thread only, inside its owner's processing.
#pragma once

#include "patch/functiontable.h"
#include "patch/kvopt.h"
#include "patch/signal.h"

#include <cstdint>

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
        Phase = Advanced(Phase, Increment, Table->Count);
        return v;
    }

    // n Ticks in a row, put(i, value) taking each: the same values and the same phase after them,
    // with the phase, increment and table held in locals for the run, so that a store of put's can
    // not send them through memory on every sample.
    template <class Put>
    void Run(uint32_t n, Put put)
    {
        const float* const data = Table->Data;
        const uint32_t count = Table->Count;
        const double increment = Increment;
        double phase = Phase;
        for (uint32_t i = 0; i < n; ++i) {
            const float v = KVInterpLookup(data, static_cast<float>(phase));
            phase = Advanced(phase, increment, count);
            put(i, v);
        }
        Phase = phase;
    }
    // A block of Ticks.
    void Generate(KVSignal& out)
    {
        Run(KVBlockSize, [&](uint32_t i, float v) { out.Samples[i] = v; });
    }

private:
    // The phase after one step, back in the table.
    static double Advanced(double phase, double increment, uint32_t count)
    {
        phase += increment;
        const double c = count;
        if (phase > c) {
            phase -= c;
            if (phase > c)
                phase = Wrapped(phase, count);
        } else if (!(phase >= 0.0)) {
            phase = Wrapped(phase, count);
        }
        return phase;
    }
    // Increments of more than a table per tick, negative ones and non-finite ones end up here: the
    // phase is brought back into the table instead of reading outside it or looping.
    static double Wrapped(double phase, uint32_t count);
};
