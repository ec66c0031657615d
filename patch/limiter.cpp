#include "patch/limiter.h"

namespace {

typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneBits __attribute__((vector_size(16)));
constexpr int LaneCount = 4;

// The largest magnitude in a block. A NaN sample is passed over: it cannot start an attack either.
float PeakMagnitude(const float* x)
{
    const LaneBits magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    Lanes m0 = {}, m1 = {};
    for (uint32_t i = 0; i < KVBlockSize; i += 2 * LaneCount) {
        Lanes a, b;
        __builtin_memcpy(&a, x + i, sizeof a);
        __builtin_memcpy(&b, x + i + LaneCount, sizeof b);
        a = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(a) & magnitude);
        b = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(b) & magnitude);
        m0 = a > m0 ? a : m0;
        m1 = b > m1 ? b : m1;
    }
    m0 = m1 > m0 ? m1 : m0;
    float m = m0[0];
    for (int k = 1; k < LaneCount; ++k)
        m = m0[k] > m ? m0[k] : m;
    return m;
}

} // namespace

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

bool KVLimiter::StaysIdle(const KVSignal& in) const
{
    // Idle with no ramp, Tick tests a * Gain against the threshold (the counter's term is zero), and
    // a * Gain grows with a for a positive gain: if the peak stays at or under the threshold, so does
    // every sample. The product of two floats is exact in double, as Tick computes it.
    if (State != Idle || Increment != 0.0f || !(Gain > 0.0f))
        return false;
    return !(static_cast<double>(PeakMagnitude(in.Samples)) * Gain > Threshold);
}

void KVLimiter::Process(const KVSignal& in, KVSignal& out)
{
    if (StaysIdle(in)) {
        // What 256 ticks do when no sample starts an attack: the idle state keeps its gain (adding a
        // zero increment to a positive gain leaves it) and only the counter runs down. x * Gain rounds
        // once from the exact product, as Tick's double product rounded to a float does, and the clip
        // is Tick's.
        const float g = Gain, c = Ceiling;
        for (uint32_t i = 0; i < KVBlockSize; i += LaneCount) {
            Lanes y;
            __builtin_memcpy(&y, in.Samples + i, sizeof y);
            y *= g;
            y = y > c ? c : (y < -c ? -c : y);
            __builtin_memcpy(out.Samples + i, &y, sizeof y);
        }
        if (Counter > 0)
            Counter = Counter > static_cast<int>(KVBlockSize) ? Counter - static_cast<int>(KVBlockSize) : 0;
        return;
    }
    for (uint32_t i = 0; i < KVBlockSize; ++i)
        out.Samples[i] = Tick(in.Samples[i]);
}
