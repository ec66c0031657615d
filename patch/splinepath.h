// A closed two-dimensional path through a list of control points, blended by a trigonometric basis
// over every four neighbouring points and sampled into two float tables. One time unit is one segment,
// so the period is the number of points. The spatialiser moves its source along one (audio thread,
// set up and rebuilt there); its editor draws with another (GUI thread). No locking: each instance
// belongs to one thread, and nothing here allocates after construction.
#pragma once

#include <string_view>

class KVTrigSplinePath
{
public:
    static constexpr int MaxPoints = 100;  // points taken from a text; the rest is not read
    static constexpr int BasisSize = 1024; // basis steps per segment; tables hold BasisSize + 1

    int Capacity = 0;      // samples the tables hold
    int UsedLength = 0;    // samples in use: points * (Capacity / points)
    int Period = 1;        // number of control points
    float* X = nullptr;    // owned, Capacity + 1; X[UsedLength] repeats X[0]
    float* Y = nullptr;    // owned, Capacity + 1
    float OffsetX = 0.0f;
    float OffsetY = 0.0f;
    double Rotation = 0.0; // radians, about the origin
    double Scale = 1.0;
    float Basis[4][BasisSize + 1]; // B0..B3; the weights sum to 1 at every step

    // capacity: samples of the whole path, at least 1 (the studio uses 2048).
    explicit KVTrigSplinePath(int capacity);
    ~KVTrigSplinePath();
    KVTrigSplinePath(const KVTrigSplinePath&) = delete;
    KVTrigSplinePath& operator=(const KVTrigSplinePath&) = delete;

    // Rebuilds the path from "x,y, x,y, ..." (blanks after a comma allowed, "." decimals). Returns false
    // and keeps the previous path when the text holds fewer than 3 points, a number that does not
    // convert or is not finite, or an x without its y. Points after the 100th are ignored.
    bool SetPath(std::string_view text);

    int GetPeriod() const { return Period; }
    void SetOffset(float x, float y)
    {
        OffsetX = x;
        OffsetY = y;
    }
    void SetRotation(double radians) { Rotation = radians; }
    void SetScale(double scale) { Scale = scale; }

    // Position at time t (segments; wraps with the period; a non-finite t reads as 0), rotated,
    // scaled and offset.
    void GetPosition(float t, float& x, float& y) const;

private:
    void FillBasis();
};

// The basis fill in two builds that give the same weights bit for bit, plain and VEX-encoded, picked by
// the processor as the function tables pick theirs (functiontable.h says why). BasisVex may be called
// only where KVCpuHasAvx2 (patch/cpu.h) says so.
namespace splinebasis {
using Weights = float[4][KVTrigSplinePath::BasisSize + 1];
void FillPlain(Weights& basis);
#if defined(__x86_64__)
void FillVex(Weights& basis);
#endif
} // namespace splinebasis
