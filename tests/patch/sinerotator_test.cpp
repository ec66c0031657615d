#include "patch/sinerotator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

double Length(const SineRotator& r) { return std::hypot(static_cast<double>(r.Re), static_cast<double>(r.Im)); }

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace

TEST(SineRotator, FollowsTheSineOfItsPhaseAndStartsAtSinW)
{
    // 440 Hz: the first sample is sin(w) exactly as a float; sample k stays within float noise of
    // sin(k w) for a tenth of a second.
    const float w = static_cast<float>(440.0 * 6.283185 / 44100.0);
    SineRotator r;
    r.SetAngle(w);
    EXPECT_EQ(r.Step(), static_cast<float>(std::sin(static_cast<double>(w))));
    double worst = 0.0;
    for (int k = 2; k <= 4410; ++k) {
        const double expected = std::sin(k * static_cast<double>(w));
        worst = std::fmax(worst, std::fabs(r.Step() - expected));
    }
    EXPECT_LT(worst, 5e-5);
    EXPECT_GT(worst, 0.0); // float rounding is there: the comparison above is not against itself
}

TEST(SineRotator, FillGivesTheStepsSamples)
{
    SineRotator stepped, filled;
    for (SineRotator* r : {&stepped, &filled}) {
        r->SetAngle(0.2f);
        r->Re = 0.6f;
        r->Im = -0.8f;
    }
    float out[300];
    filled.Fill(out, 300);
    for (int j = 0; j < 300; ++j)
        ASSERT_EQ(out[j], stepped.Step()) << j;
    EXPECT_EQ(filled.Re, stepped.Re);
    EXPECT_EQ(filled.Im, stepped.Im);
}

TEST(SineRotator, ReAnglingKeepsThePhase)
{
    SineRotator r;
    r.SetAngle(0.01f);
    for (int k = 0; k < 100; ++k)
        r.Step();
    const float re = r.Re, im = r.Im;
    r.SetAngle(0.05f);
    EXPECT_EQ(r.Re, re);
    EXPECT_EQ(r.Im, im);
    // The next sample has turned by the new angle from where the old one left off.
    const double phase = std::atan2(static_cast<double>(im), static_cast<double>(re));
    EXPECT_NEAR(r.Step(), std::sin(phase + 0.05), 1e-5);
}

TEST(SineRotator, RenormalizeRestoresUnitLengthAndKeepsThePhase)
{
    struct Case
    {
        float Re, Im;
    } cases[] = {{1.5f, 0.0f}, {0.3f, -0.4f}, {-0.9f, 0.8f}, {1e-20f, 1e-20f}, {3e38f, -3e38f}};
    for (const Case& c : cases) {
        SineRotator r;
        r.Re = c.Re;
        r.Im = c.Im;
        r.Renormalize();
        EXPECT_NEAR(Length(r), 1.0, 1e-7) << c.Re << ", " << c.Im;
        EXPECT_NEAR(std::atan2(r.Im, r.Re), std::atan2(static_cast<double>(c.Im), static_cast<double>(c.Re)), 1e-6);
    }
}

TEST(SineRotator, RenormalizeRestartsAPairThatIsZeroOrNotANumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pairs[][2] = {{0.0f, 0.0f}, {nan, 0.5f}, {0.5f, inf}, {-inf, -inf}};
    for (const auto& pair : pairs) {
        SineRotator r;
        r.SetAngle(0.1f);
        r.Re = pair[0];
        r.Im = pair[1];
        r.Renormalize();
        EXPECT_EQ(r.Re, 1.0f);
        EXPECT_EQ(r.Im, 0.0f);
        EXPECT_EQ(r.Sin, static_cast<float>(std::sin(static_cast<double>(0.1f)))); // the angle stays
    }
}

TEST(SineRotator, OnceABlockHoldsTheLevelForAnHourWhereTheBareRotationDrifts)
{
    // 1000 Hz for an hour of 256-sample blocks. The bare rotation drifts by decibels; renormalised
    // once a block it stays within 0.01 dB at every block's end.
    const float w = static_cast<float>(1000.0 * 6.283185 / 44100.0);
    SineRotator held, bare;
    held.SetAngle(w);
    bare.SetAngle(w);
    const long blocks = 44100L * 3600 / 256;
    double worst = 0.0;
    for (long b = 0; b < blocks; ++b) {
        for (int j = 0; j < 256; ++j) {
            held.Step();
            bare.Step();
        }
        worst = std::fmax(worst, std::fabs(Decibels(Length(held))));
        held.Renormalize();
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_GT(std::fabs(Decibels(Length(bare))), 1.0);
}
