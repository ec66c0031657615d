// Two numeric helpers called once per sample in the DSP inner loops: an interpolated table read and a
// truncation to a whole-sample offset. Both are free functions without state.
#pragma once

#include <cstdint>

// Value of `table` at a fractional `index`, interpolated linearly between entry n = trunc(index) and
// n + 1. The index lies from 0 up to the table's guard position; at a whole index the entry itself is
// returned, so reading exactly at the guard never touches anything beyond it.
inline float KVInterpLookup(const float* table, float index)
{
    const int32_t n = static_cast<int32_t>(index);
    const float frac = index - static_cast<float>(n);
    const float a = table[n];
    if (frac == 0.0f)
        return a;
    return a + frac * (table[n + 1] - a);
}

// Integer part of `x`, dropping the fraction (toward zero). Values beyond the int range, and NaN,
// give the nearest representable result instead of undefined behaviour.
inline int32_t KVTruncate(float x)
{
    if (x >= 2147483648.0f) // 2^31: the first float beyond the int range
        return INT32_MAX;
    if (x > -2147483648.0f)
        return static_cast<int32_t>(x);
    return x < 0.0f ? INT32_MIN : 0; // -2^31 and below, or NaN
}
