#include "patch/limiter.h"

float KVLimiter::Tick(float x)
{
    const float a = x > 0.0f ? x : -x;
    // The counter stops at 0: in the idle state it would otherwise run down for ever and overflow.
    // Every stage ends when it reaches 0, so this changes no envelope.
    if (Counter > 0)
        --Counter;
    if (static_cast<double>(a) * (static_cast<double>(Counter) * Increment + Gain) > Threshold) {
        // Ramp to the gain that brings this sample to the threshold's level of 1.0.
        Increment = static_cast<float>((1.0 / a - Gain) / (AttackLength > 0 ? AttackLength : 1));
        Counter = AttackLength;
        State = Attack;
    } else if (Counter <= 0) {
        switch (State) {
        case Attack:
            Increment = 0.0f;
            Counter = HoldLength;
            State = Hold;
            break;
        case Hold:
            Increment = static_cast<float>((1.0 - Gain) / (ReleaseLength > 0 ? ReleaseLength : 1));
            Counter = ReleaseLength;
            State = Release;
            break;
        case Release:
            Increment = 0.0f;
            Counter = ReleaseLength;
            State = Idle;
            break;
        default:
            break;
        }
    }
    float y = static_cast<float>(static_cast<double>(x) * Gain);
    if (y > Ceiling)
        y = Ceiling;
    else if (y < -Ceiling)
        y = -Ceiling;
    Gain = static_cast<float>(static_cast<double>(Gain) + Increment);
    return y;
}

void KVLimiter::Process(const KVSignal& in, KVSignal& out)
{
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        out.Samples[i] = Tick(in.Samples[i]);
}
