/*
 * Brings a phase back into 0 .. count with a floored remainder; a non-finite phase or a zero count
 * gives 0.
 */
#include "patch/oscillator.h"

#include <cmath>

double KVOscillator::Wrapped(double phase, uint32_t count)
{
    const double c = count;
    if (!std::isfinite(phase) || c <= 0.0)
        return 0.0;
    phase = std::fmod(phase, c);
    if (phase < 0.0)
        phase += c;
    if (phase > c) // rounding of a tiny negative remainder
        phase = 0.0;
    return phase;
}
