// The musical clock as a clock-driven module reads it at the start of a block: where the first whole
// tick at or after the position falls inside the block.
#pragma once

#include "patch/siggraph.h"

#include <atomic>
#include <cmath>

struct TBlockClock
{
    double Position = 0.0;                      // ticks
    double SamplesPerTick = KVSampleRate / 48.0; // at least 1, so a loop over the ticks ends
    bool Running = false;
    double FirstTick = 0.0;       // the first whole tick at or after Position
    double FirstTickOffset = 0.0; // its sample offset in the block, (FirstTick - Position) x SamplesPerTick

    // A pipe outside every graph reads a stopped clock at tick 0.
    static TBlockClock Read(const KVDynSigContext* context)
    {
        TBlockClock c;
        if (context) {
            c.Position = context->ClockPosition.load(std::memory_order_acquire);
            c.SamplesPerTick = context->SamplesPerTick.load(std::memory_order_relaxed);
            c.Running = context->ClockRunning.load(std::memory_order_acquire);
        }
        if (!(c.SamplesPerTick >= 1.0)) // never at a real tempo (459.375 at the fastest)
            c.SamplesPerTick = 1.0;
        c.FirstTick = std::trunc(c.Position);
        if (c.FirstTick != c.Position)
            c.FirstTick += 1.0;
        // Not a number for a clock at infinity: then no tick falls in the block.
        c.FirstTickOffset = (c.FirstTick - c.Position) * c.SamplesPerTick;
        return c;
    }
};

// A whole tick's place in a cycle of `length` ticks, 0 .. length - 1 (0 for a tick that is not a
// number or beyond every integer).
inline double TickInCycle(double tick, double length)
{
    double m = std::fmod(tick, length);
    if (m < 0.0)
        m += length;
    return m >= 0.0 && m < length ? m : 0.0;
}
