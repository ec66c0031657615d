// Where stored parameter values are used: a value that would make a filter or a feedback path
// diverge, or an output non-finite, is brought to the nearest usable one there, so the stored value
// stays as it is and documents round-trip.
#pragma once

#include <cfloat>

// v within lo .. hi; NaN gives `ifNaN`.
inline double Bounded(double v, double lo, double hi, double ifNaN)
{
    if (v >= lo && v <= hi)
        return v;
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return ifNaN;
}

// v in single precision, within the float range (a plain conversion of a double beyond it is
// undefined); NaN gives `ifNaN`.
inline float BoundedFloat(double v, float ifNaN = 0.0f)
{
    return static_cast<float>(Bounded(v, -FLT_MAX, FLT_MAX, ifNaN));
}
