// The limiter core: a gain envelope (idle, attack, hold, release) that pulls peaks above Threshold
// back to it and hard-clips at Ceiling. The feedback limiters of the signal graph and the granulator
// use it.
#pragma once

#include "patch/signal.h"

#include <cmath>
#include <cstdint>

struct KVLimiter
{
    enum : uint8_t { Idle = 0, Attack = 1, Hold = 2, Release = 3 };

    float Threshold = 1.0f; // level above which a sample starts an attack
    float Ceiling = 2.0f;   // hard clip of the output to +/- this
    int AttackLength = 0;   // samples
    int HoldLength = 0;     // samples
    int ReleaseLength = 0;  // samples
    uint8_t State = Idle;
    float Gain = 1.0f;
    float Increment = 0.0f; // added to Gain after every sample
    int Counter = 0;        // samples left in the current stage, never below 0

    KVLimiter() = default;
    KVLimiter(float threshold, float ceiling, int attack, int hold, int release)
        : Threshold(threshold), Ceiling(ceiling), AttackLength(attack), HoldLength(hold), ReleaseLength(release)
    {
    }

    // One block, the same samples and state as 256 Ticks; in-place use (in == out) is allowed. A
    // block that cannot start an attack from the idle state takes a short way.
    void Process(const KVSignal& in, KVSignal& out);
    float Tick(float x);

    // Back to idle at gain 1, keeping the settings.
    void Reset()
    {
        State = Idle;
        Gain = 1.0f;
        Increment = 0.0f;
        Counter = 0;
    }
    // True when 256 Ticks of this block from the current state would start no attack.
    bool StaysIdle(const KVSignal& in) const;
    // False once a non-finite value has reached the envelope: it would never come back by itself.
    bool Finite() const { return std::isfinite(Gain) && std::isfinite(Increment); }
};
