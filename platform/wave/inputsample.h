// A recorded float sample as the 16-bit sample the input streams take: rounded to the nearest step, as
// a converter rounds (truncation toward zero would add odd harmonics to every quiet signal), full scale
// held at +-32767, NaN as silence. Audio thread; no state.
#pragma once

#include <cmath>
#include <cstdint>

inline int16_t InputSample(float x)
{
    if (!(x > -1.0f)) // also NaN
        return x < 0.0f ? -32767 : 0;
    if (x >= 1.0f)
        return 32767;
    return static_cast<int16_t>(std::lrint(x * 32767.0f));
}
