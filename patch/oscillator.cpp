#include "patch/oscillator.h"

#include <cmath>

void KVOscillator::WrapPhase()
{
    const double count = Table->Count;
    if (!std::isfinite(Phase) || count <= 0.0) {
        Phase = 0.0;
        return;
    }
    Phase = std::fmod(Phase, count);
    if (Phase < 0.0)
        Phase += count;
    if (Phase > count) // rounding of a tiny negative remainder
        Phase = 0.0;
}
