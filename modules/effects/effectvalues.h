// Property values as the effects' arithmetic can use them. A value from a document or a preset stays
// stored as it came; only its use is brought into range, so that it can neither overflow a single-
// precision conversion nor turn an output into NaN or infinity.
#pragma once

#include <cfloat>

namespace effectvalues {

// v in single precision, saturated at the largest float of its sign (a plain conversion of a double
// beyond the float range is undefined); NaN reads as `nanValue`.
inline float FiniteFloat(double v, float nanValue = 0.0f)
{
    if (v >= FLT_MAX)
        return FLT_MAX;
    if (v <= -FLT_MAX)
        return -FLT_MAX;
    if (!(v == v))
        return nanValue;
    return static_cast<float>(v);
}

// v kept to lo .. hi; NaN reads as lo.
inline double Clamped(double v, double lo, double hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

} // namespace effectvalues
