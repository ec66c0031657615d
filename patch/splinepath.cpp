/*
 * Builds a closed spline through a text list of points into two lookup tables, and reads positions
 * back from them. SetPath parses comma-separated x,y pairs and samples each segment with four
 * basis weights that FillBasis precomputes over a quarter turn. GetPosition wraps a time into one
 * period, interpolates between table samples, then rotates, scales and offsets the point in polar
 * form. The constructor calls FillBasis, which SetPath depends on.
 */
#include "patch/splinepath.h"

#include "patch/cpu.h"
#include "patch/textscan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr float PathPi = 3.1415926f;

// One coordinate field: optional blanks around an optional "+" and a finite number, nothing else.
bool ParseNumber(std::string_view field, double& value)
{
    size_t b = 0;
    size_t e = field.size();
    while (b < e && KVText::IsBlank(field[b]))
        ++b;
    while (e > b && KVText::IsBlank(field[e - 1]))
        --e;
    // from_chars takes no leading '+' but does take '-', so once the '+' is skipped, "+-5" must be
    // refused here.
    if (b < e && field[b] == '+') {
        ++b;
        if (b < e && field[b] == '-')
            return false;
    }
    if (b == e)
        return false;
    const char* first = field.data() + b;
    const char* last = field.data() + e;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Coordinates are kept as floats: anything beyond their range is refused rather than made infinite.
    return ec == std::errc() && ptr == last && std::fabs(value) <= std::numeric_limits<float>::max();
}

} // namespace

// The tables hold one entry beyond Capacity for the copy of the first sample that SetPath stores
// after the last.
KVTrigSplinePath::KVTrigSplinePath(int capacity)
    : Capacity(std::max(capacity, 1)), UsedLength(Capacity), X(new float[Capacity + 1]()),
      Y(new float[Capacity + 1]())
{
    FillBasis();
}

KVTrigSplinePath::~KVTrigSplinePath()
{
    delete[] X;
    delete[] Y;
}

namespace {

SK_ALWAYS_INLINE inline void BasisLoop(splinebasis::Weights& basis)
{
    for (int i = 0; i < KVTrigSplinePath::BasisSize; ++i) {
        const float u = static_cast<float>(i) * 0.0009765625f;
        const float theta = 1.5707963f * u;
        const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
        const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
        // The four weights always sum to 1, since c² + s² = 1. At u = 0 they are (0, 0, 1, 0);
        // halfway, c = s ≈ 0.7071 gives about (-0.104, 0.604, 0.604, -0.104).
        basis[0][i] = static_cast<float>(0.5 * c * (c - 1.0));
        basis[1][i] = static_cast<float>(0.5 * s * (s + 1.0));
        basis[2][i] = static_cast<float>(0.5 * c * (c + 1.0));
        basis[3][i] = static_cast<float>(0.5 * s * (s - 1.0));
    }
}

} // namespace

namespace splinebasis {

void FillPlain(Weights& basis) { BasisLoop(basis); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) void FillVex(Weights& basis) { BasisLoop(basis); }
#endif

} // namespace splinebasis

void KVTrigSplinePath::FillBasis()
{
#if defined(__x86_64__)
    CopyFor(ThisCpu, splinebasis::FillPlain, splinebasis::FillVex)(Basis);
#else
    splinebasis::FillPlain(Basis);
#endif
    // Exactly at pi/2: the segment's end is its second point, with no rounding left over.
    Basis[0][BasisSize] = 0.0f;
    Basis[1][BasisSize] = 1.0f;
    Basis[2][BasisSize] = 0.0f;
    Basis[3][BasisSize] = 0.0f;
}

bool KVTrigSplinePath::SetPath(std::string_view text)
{
    // Parsed on the caller's thread into fixed storage: the spatialiser rebuilds its path on the audio
    // thread.
    double px[MaxPoints];
    double py[MaxPoints];
    int n = 0;
    size_t pos = 0;
    while (n < MaxPoints && !KVText::AllBlank(text.substr(pos))) {
        const size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos)
            return false; // an x without its y
        const size_t yEnd = std::min(text.find(',', comma + 1), text.size());
        if (!ParseNumber(text.substr(pos, comma - pos), px[n])
            || !ParseNumber(text.substr(comma + 1, yEnd - comma - 1), py[n]))
            return false;
        ++n;
        pos = yEnd < text.size() ? yEnd + 1 : yEnd;
    }
    // Every refusal returns before X and Y are written, so a rejected text leaves the old path in
    // place.
    if (n < 3 || Capacity / n < 1)
        return false;

    // Each point gets s samples, and the remainder of Capacity goes unused: Capacity 1000 with 3
    // points gives s = 333 and UsedLength 999.
    const int s = Capacity / n;
    Period = n;
    UsedLength = n * s;
    // Wraps even negative indices into 0..n-1: with n = 3, at(-3) = 0 and at(-1) = 2.
    const auto at = [n](int k) { return ((k % n) + n) % n; };
    for (int q = 0; q < n; ++q) {
        const int p0 = at(q - 3), p1 = at(q - 2), p2 = at(q - 1), p3 = at(q);
        for (int l = 0; l < s; ++l) {
            // At l = 0, j = 1024 and the weights select p1 alone; as l grows, j falls toward 0 and
            // the weight moves to p2 (s = 333, l = 332 gives j = 3). The next segment starts at
            // its own p1, which is this one's p2, so the segments join.
            const int j = static_cast<int>(1024.0 - static_cast<double>(l) / s * 1024.0);
            const float b0 = Basis[0][j], b1 = Basis[1][j], b2 = Basis[2][j], b3 = Basis[3][j];
            const int k = q * s + l;
            X[k] = static_cast<float>(px[p0] * b0 + px[p1] * b1 + px[p2] * b2 + px[p3] * b3);
            Y[k] = static_cast<float>(py[p0] * b0 + py[p1] * b1 + py[p2] * b2 + py[p3] * b3);
        }
    }
    X[UsedLength] = X[0];
    Y[UsedLength] = Y[0];
    return true;
}

void KVTrigSplinePath::GetPosition(float t, float& outX, float& outY) const
{
    const float period = static_cast<float>(Period);
    if (!std::isfinite(t))
        t = 0.0f;
    // fmod keeps the sign of t, so a negative time is shifted up by one period.
    if (t >= period || t < 0.0f) {
        t = std::fmod(t, period);
        if (t < 0.0f)
            t += period;
        if (t >= period) // a tiny negative time rounds up to the period
            t = 0.0f;
    }

    // With Period 3 and UsedLength 999, t = 1.5 gives a = 499.5, halfway between samples 499 and
    // 500.
    const float a = t / period * static_cast<float>(UsedLength);
    int i = static_cast<int>(a);
    float f = a - static_cast<float>(i);
    if (i >= UsedLength) { // rounding at the very end of the path: that is its start
        i = 0;
        f = 0.0f;
    }
    float x = (X[i + 1] - X[i]) * f + X[i];
    float y = (Y[i + 1] - Y[i]) * f + Y[i];
    if (x > -0.001f && x < 0.001f)
        x = 0.0f;
    if (y > -0.001f && y < 0.001f)
        y = 0.0f;

    // atan covers only a half turn, so for x ≤ 0 the radius is negated, which turns the point by a
    // further half turn. When x = 0, angle 3π/2 or π/2 with a negative radius gives back (0, y).
    float angle;
    if (x != 0.0f)
        angle = static_cast<float>(std::atan(static_cast<double>(y / x)));
    else
        angle = y > 0.0f ? 1.5f * PathPi : 0.5f * PathPi;
    float radius = static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y)));
    if (!(x > 0.0f))
        radius = -radius;

    // Rotation is added to the polar angle and Scale multiplies the radius before the point
    // returns to x, y and the offsets are added.
    angle = static_cast<float>(angle + Rotation);
    radius = static_cast<float>(radius * Scale);
    float ry = static_cast<float>(std::sin(static_cast<double>(angle)) * radius + OffsetY);
    float rx = static_cast<float>(std::cos(static_cast<double>(angle)) * radius + OffsetX);
    if (ry > -1e-6f && ry < 1e-6f)
        ry = 0.0f;
    if (rx > -1e-6f && rx < 1e-6f)
        rx = 0.0f;
    outX = rx;
    outY = ry;
}
