/*
 * Computes the one-pole factors from a cutoff in radians per second and the advance rate.
 */
#include "patch/dspblocks.h"

void KVGainSmoother::Setup(float rate, float state, float target, double cutoff)
{
    Rate = rate;
    State = state;
    Target = target;
    const double c = 2.0 - std::cos(cutoff / Rate);
    StateFactor = static_cast<float>(c - std::sqrt(c * c - 1.0));
    TargetFactor = 1.0f - StateFactor;
}
