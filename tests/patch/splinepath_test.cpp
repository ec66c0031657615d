/*
 * Tests a closed path through points given as text: the capacity passed to the constructor bounds
 * the X and Y tables, SetPath parses "x,y" pairs into them, and GetPosition turns a time into a
 * point on the curve. The period is the number of points, and time 0 sits on point n - 2.
 * Rotation, scale and offset apply to the position afterwards. A refused text leaves the previous
 * path in place. The basis weights behind the curve can be filled by a plain build or a VEX build,
 * and both must give the same bits.
 */
#include "patch/splinepath.h"

#include "patch/cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

// Four corners listed anticlockwise from (1,1), so point n - 2, where time 0 starts, is (-1,-1).
constexpr const char* Square = "1,1, -1,1, -1,-1, 1,-1";

struct Pt {
    float x, y;
};

// Wraps GetPosition's two out-parameters into one value so that a test can compare both
// coordinates at once.
Pt At(const KVTrigSplinePath& p, float t)
{
    Pt r{};
    p.GetPosition(t, r.x, r.y);
    return r;
}

// The default tolerance allows for float rounding in the curve; passing 0 asks for an exact match.
void ExpectNear(Pt got, float x, float y, float tol = 2e-6f)
{
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
}

} // namespace

TEST(TrigSplinePath, BasisWeightsSumToOneAndHitTheirEnds)
{
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    // Indices 0 to 1024 run u from 0 to 1 across one segment, so index 512 is u = 1/2.
    for (int i = 0; i <= 1024; ++i) {
        const float sum = p->Basis[0][i] + p->Basis[1][i] + p->Basis[2][i] + p->Basis[3][i];
        ASSERT_NEAR(sum, 1.0f, 1e-6f) << i;
    }
    // All weight is on row 2 at u = 0 and on row 1 at u = 1, with exact equality, so each segment
    // starts exactly on one point and ends exactly on the next.
    EXPECT_EQ(p->Basis[2][0], 1.0f);
    EXPECT_EQ(p->Basis[0][0], 0.0f);
    EXPECT_EQ(p->Basis[1][0], 0.0f);
    EXPECT_EQ(p->Basis[3][0], 0.0f);
    EXPECT_EQ(p->Basis[1][1024], 1.0f);
    EXPECT_EQ(p->Basis[0][1024] + p->Basis[2][1024] + p->Basis[3][1024], 0.0f);
    // At u = 1/2: theta = pi/4, s = c = sqrt(1/2).
    const double h = std::sqrt(0.5);
    // With h about 0.7071, B0 = 0.5 h (h - 1) is about -0.1036 and B1 = 0.5 h (h + 1) is about
    // 0.6036; together they make 0.5, leaving 0.5 for rows 2 and 3.
    EXPECT_NEAR(p->Basis[0][512], 0.5 * h * (h - 1), 1e-6);
    EXPECT_NEAR(p->Basis[1][512], 0.5 * h * (h + 1), 1e-6);
}

// The plain and the VEX-encoded builds of the basis fill give the same weights bit for bit, and a
// path's basis is the copy this processor runs.
TEST(TrigSplinePath, BothBuildsOfTheBasisGiveTheSameBits)
{
    // FillVex needs AVX2, so on a processor without it there is nothing to compare against.
    if (!KVCpuHasAvx2())
        GTEST_SKIP() << "no AVX2: only the plain build runs here";
    static splinebasis::Weights plain, vex;
    splinebasis::FillPlain(plain);
    splinebasis::FillVex(vex);
    const auto path = std::make_unique<KVTrigSplinePath>(16);
    const size_t steps = KVTrigSplinePath::BasisSize; // the last step is set, not computed
    for (int k = 0; k < 4; ++k) {
        // memcmp compares raw bits, so even a sign-of-zero difference between the builds fails the
        // test.
        EXPECT_EQ(std::memcmp(plain[k], vex[k], steps * sizeof(float)), 0) << k;
        EXPECT_EQ(std::memcmp(path->Basis[k], plain[k], steps * sizeof(float)), 0) << k;
    }
}

TEST(TrigSplinePath, UnsetPathIsTheOffsetEverywhere)
{
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    // With no path set, the period is 1, the whole capacity is used, and the offset alone gives
    // the position, exactly, at any time, including negative times and times past the period.
    EXPECT_EQ(p->GetPeriod(), 1);
    EXPECT_EQ(p->UsedLength, 2048);
    p->SetOffset(0.25f, -3.0f);
    for (float t : {0.0f, 0.3f, 0.999f, 5.5f, -2.25f})
        ExpectNear(At(*p, t), 0.25f, -3.0f, 0.0f);
}

TEST(TrigSplinePath, SquarePassesThroughItsCornersOneSegmentApart)
{
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    ASSERT_TRUE(p->SetPath(Square));
    EXPECT_EQ(p->GetPeriod(), 4);
    EXPECT_EQ(p->UsedLength, 2048);
    // The tables hold one entry past UsedLength, a copy of entry 0 that closes the loop.
    EXPECT_EQ(p->X[2048], p->X[0]);
    EXPECT_EQ(p->Y[2048], p->Y[0]);
    // Segment 0 starts at point n - 2; each later time unit reaches the next point.
    ExpectNear(At(*p, 0), -1, -1);
    ExpectNear(At(*p, 1), 1, -1);
    ExpectNear(At(*p, 2), 1, 1);
    ExpectNear(At(*p, 3), -1, 1);
    // Between two corners the curve stays on the square's side of the chord and is smooth.
    const Pt mid = At(*p, 0.5f);
    EXPECT_NEAR(mid.x, 0.0f, 1e-6f);
    EXPECT_NEAR(mid.y, -std::sqrt(2.0f), 1e-5f); // y = B0 - B1 - B2 + B3 = -2 sin(pi/4)
}

TEST(TrigSplinePath, SegmentsPerPointFollowTheCapacity)
{
    struct Case {
        const char* text;
        int capacity, period, used;
    } cases[] = {
        {Square, 2048, 4, 2048},
        {"0,0, 1,0, 1,1, 0,1, 0.5,2", 2048, 5, 2045},
        {"0,0.5, -0.5,-0.2, 0.5,-0.2", 2048, 3, 2046},
        {"0,0.5, -0.5,-0.2, 0.5,-0.2", 7, 3, 6},
    };
    for (const Case& c : cases) {
        auto p = std::make_unique<KVTrigSplinePath>(c.capacity);
        ASSERT_TRUE(p->SetPath(c.text)) << c.text;
        EXPECT_EQ(p->GetPeriod(), c.period) << c.text;
        EXPECT_EQ(p->UsedLength, c.used) << c.text;
        EXPECT_EQ(p->X[c.used], p->X[0]);
    }
}

TEST(TrigSplinePath, TimeWrapsWithThePeriodBothWays)
{
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    ASSERT_TRUE(p->SetPath("0,0, 1,0, 1,1, 0,1, 0.5,2"));
    // Shifting a time by whole periods of 5, forward or back, gives the same point; the looser
    // 2e-4 allows for the float rounding of t + k * 5.
    for (float t : {0.0f, 0.37f, 1.5f, 4.99f}) {
        const Pt a = At(*p, t);
        for (float k : {1.0f, 3.0f, -1.0f, -7.0f}) {
            const Pt b = At(*p, t + k * 5.0f);
            EXPECT_NEAR(a.x, b.x, 2e-4f) << t << " " << k;
            EXPECT_NEAR(a.y, b.y, 2e-4f) << t << " " << k;
        }
    }
    // A huge or non-finite time neither hangs nor reads outside the tables.
    for (float t : {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::nanf(""), -1e-12f, 4.9999999f}) {
        const Pt q = At(*p, t);
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << t;
    }
    // A NaN time lands exactly on time 0's position.
    ExpectNear(At(*p, std::nanf("")), At(*p, 0).x, At(*p, 0).y, 0.0f);
}

TEST(TrigSplinePath, TransformRotatesScalesAndOffsetsAboutTheOrigin)
{
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    // Time 0 is at point n - 2.
    ASSERT_TRUE(p->SetPath("0,-2, 5,5, 0,2, 1,0"));
    ExpectNear(At(*p, 0), 0, 2);  // on the positive y axis
    ExpectNear(At(*p, 1), 1, 0);
    ExpectNear(At(*p, 2), 0, -2); // on the negative y axis
    ExpectNear(At(*p, 3), 5, 5, 1e-5f);

    // A quarter turn anticlockwise maps (x, y) to (-y, x): (1,0) goes to (0,1), (0,2) to (-2,0),
    // and (5,5) to (-5,5).
    p->SetRotation(3.14159265358979 / 2);
    ExpectNear(At(*p, 1), 0, 1);
    ExpectNear(At(*p, 0), -2, 0);
    ExpectNear(At(*p, 3), -5, 5, 1e-5f);

    p->SetRotation(0);
    // Scale first, then offset: (1,0) becomes (2,0) + (10,-1) = (12,-1); (0,-2) becomes (10,-5);
    // (5,5) becomes (20,9).
    p->SetScale(2.0);
    p->SetOffset(10, -1);
    ExpectNear(At(*p, 1), 12, -1, 1e-5f);
    ExpectNear(At(*p, 2), 10, -5, 1e-5f);
    ExpectNear(At(*p, 3), 20, 9, 1e-5f);
}

TEST(TrigSplinePath, NearZeroCoordinatesSnapToZero)
{
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    ASSERT_TRUE(p->SetPath("0,-0.5, 3,3, 0.0005,-0.0009, 1,0.0002"));
    const Pt a = At(*p, 0); // point (0.0005, -0.0009): both below the path's 0.001 snap
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    const Pt b = At(*p, 1);
    EXPECT_NEAR(b.x, 1.0f, 1e-6f);
    // Time 1 is point (1, 0.0002); its y is under the snap too, so it comes out exactly zero.
    EXPECT_EQ(b.y, 0.0f);
}

TEST(TrigSplinePath, TextSeparatorsAndNumberForms)
{
    // No blanks, tabs, a leading "+", "-1.0", "1e0", "1.", a trailing comma and trailing blanks
    // all give the same tables, bit for bit.
    const char* same[] = {
        "1,1, -1,1, -1,-1, 1,-1",
        "1,1,-1,1,-1,-1,1,-1",
        " 1 , 1 ,  -1,1,\t-1,-1,+1,-1.0",
        "1e0,1, -1,1, -1,-1, 1,-1,",
        "1.,1, -1,1, -1,-1, 1,-1  ",
    };
    auto ref = std::make_unique<KVTrigSplinePath>(256);
    ASSERT_TRUE(ref->SetPath(same[0]));
    for (const char* text : same) {
        auto p = std::make_unique<KVTrigSplinePath>(256);
        ASSERT_TRUE(p->SetPath(text)) << text;
        EXPECT_EQ(p->GetPeriod(), 4) << text;
        // With capacity 256, indices 0 to 256 include the closing copy.
        for (int i = 0; i <= 256; ++i) {
            ASSERT_EQ(p->X[i], ref->X[i]) << text << " " << i;
            ASSERT_EQ(p->Y[i], ref->Y[i]) << text << " " << i;
        }
    }
}

TEST(TrigSplinePath, BadTextKeepsThePreviousPath)
{
    const char* bad[] = {
        "",
        "   ",
        "0,0, 1,1",               // two points
        "0,0, 1,1, 2",            // an x without its comma
        "0,0, 1,1, 2,",           // an x without its y
        "0,0, 1,1, 2,2, 3",       // a trailing x
        "0,0, 1,x, 2,2",
        "0,0, 1,1, 2,2e",
        "0,0, 1,1,, 2,2",
        "0,0, 1,nan, 2,2",
        "0,0, inf,1, 2,2",
        "0,0, 1,1e999, 2,2",
        "0,0, 1,1e39, 2,2",       // beyond a float
        "0,0, 1,1, 2;2",
        "0,0, 1,1, 0x2,2",
        "0,0, 1,1, 2,2 3",
        "0,0, 1,1, 2,--2",
        "0,0, 1,1, 2,+-2",
    };
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    ASSERT_TRUE(p->SetPath(Square));
    for (const char* text : bad) {
        // Each refusal must leave the square's period, length and corners as they were.
        EXPECT_FALSE(p->SetPath(text)) << text;
        EXPECT_EQ(p->GetPeriod(), 4) << text;
        EXPECT_EQ(p->UsedLength, 2048) << text;
        ExpectNear(At(*p, 0), -1, -1);
        ExpectNear(At(*p, 2), 1, 1);
    }
}

TEST(TrigSplinePath, TakesAtMostOneHundredPoints)
{
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += std::to_string(i) + "," + std::to_string(i % 7) + ", ";
    text += "this part is never read";
    auto p = std::make_unique<KVTrigSplinePath>(2048);
    ASSERT_TRUE(p->SetPath(text));
    EXPECT_EQ(p->GetPeriod(), 100);
    // 100 points fit 20 steps each in 2048, so 2000 are used; point 99 is (99, 1), and time 2
    // wraps to point 0 (0,0).
    EXPECT_EQ(p->UsedLength, 2000);
    // Point 99 is the last one taken: time 1 reaches point n - 1.
    ExpectNear(At(*p, 1), 99, 99 % 7, 1e-4f);
    ExpectNear(At(*p, 2), 0, 0, 1e-4f);
}

TEST(TrigSplinePath, MorePointsThanCapacityIsRefused)
{
    // A capacity of 2 cannot hold 3 points, so the path stays unset: period 1, and the offset,
    // still zero, is the position.
    auto p = std::make_unique<KVTrigSplinePath>(2);
    EXPECT_FALSE(p->SetPath("0,0.5, -0.5,-0.2, 0.5,-0.2"));
    EXPECT_EQ(p->GetPeriod(), 1);
    const Pt q = At(*p, 0.7f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
}
