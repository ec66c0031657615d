// The rate converter of devices that run at their own rate: a tone keeps its pitch and its level, in
// whatever sizes the device's callbacks ask for it.
#include "platform/wave/rateconverter.h"
#include "support/tonefit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// Interleaved stereo: a sine of `hz` at `amplitude` on the left, its negative on the right.
std::vector<float> Tone(double hz, double rate, long frames, double amplitude)
{
    std::vector<float> s(static_cast<size_t>(2 * frames));
    for (long i = 0; i < frames; ++i) {
        const float x = static_cast<float>(amplitude * std::sin(2.0 * Pi * hz * static_cast<double>(i) / rate));
        s[static_cast<size_t>(2 * i)] = x;
        s[static_cast<size_t>(2 * i + 1)] = -x;
    }
    return s;
}

// Converts all of `in` as a device's callbacks bring it, in pieces of the sizes of `calls` round and
// round, taking all the output there is after each piece into room of `room` frames at a time.
std::vector<float> Convert(TRateConverter& c, const std::vector<float>& in, const std::vector<long>& calls,
                           long room = 300)
{
    const long inFrames = static_cast<long>(in.size() / 2);
    std::vector<float> out;
    std::vector<float> chunk(static_cast<size_t>(2 * room));
    long taken = 0;
    size_t k = 0;
    while (taken < inFrames) {
        const long end = std::min(inFrames, taken + calls[k++ % calls.size()]);
        for (;;) {
            long used = 0;
            const long made = c.Convert(in.data() + 2 * taken, end - taken, used, chunk.data(), room);
            taken += used;
            out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * made);
            if ((taken >= end && made < room) || (made == 0 && used == 0))
                break;
        }
    }
    return out;
}

// The frequency of the left channel between two frames.
double Frequency(const std::vector<float>& s, double rate, size_t from, size_t to)
{
    return rate / CycleFrames(RisingCrossings(from, to, [&](size_t i) { return s[2 * i]; }));
}

float Peak(const std::vector<float>& s, size_t from, size_t to, int channel)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(s[2 * i + static_cast<size_t>(channel)]));
    return p;
}

} // namespace

TEST(RateConverter, AToneKeepsItsPitchAndLevelWhateverTheCallbackSizes)
{
    const struct
    {
        double from, to;
    } cases[] = {{44100, 48000}, {48000, 44100}, {44100, 96000}, {44100, 44100.5}};
    const std::vector<long> calls = {512, 1, 37, 1000, 64, 256};
    for (const auto& c : cases) {
        TRateConverter converter(c.from, c.to);
        ASSERT_TRUE(converter.Valid()) << c.from << " -> " << c.to;
        EXPECT_DOUBLE_EQ(converter.Ratio(), c.to / c.from);
        const auto in = Tone(440.0, c.from, static_cast<long>(c.from), 0.5); // one second
        const auto out = Convert(converter, in, calls);
        const size_t frames = out.size() / 2;
        // All of it, less what is still inside the converter (its delay, a few milliseconds).
        EXPECT_GT(static_cast<double>(frames), c.to * 0.98) << c.from << " -> " << c.to;
        EXPECT_LE(static_cast<double>(frames), c.to + 1.0) << c.from << " -> " << c.to;
        // Away from the start, where the filter fills.
        const size_t from = frames / 10, to = frames - frames / 10;
        EXPECT_NEAR(Frequency(out, c.to, from, to), 440.0, 0.01) << c.from << " -> " << c.to;
        EXPECT_NEAR(Peak(out, from, to, 0), 0.5f, 0.005f) << c.from << " -> " << c.to;
        EXPECT_NEAR(Peak(out, from, to, 1), 0.5f, 0.005f) << c.from << " -> " << c.to;
        // The channels stay apart: the right is still the left's negative.
        for (size_t i = from; i < to; ++i)
            ASSERT_NEAR(out[2 * i + 1], -out[2 * i], 1e-6f) << i;

        // One call for everything gives the same sound.
        TRateConverter whole(c.from, c.to);
        const auto once = Convert(whole, in, {static_cast<long>(c.from)}, static_cast<long>(2 * c.to));
        ASSERT_EQ(once.size(), out.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(once[i], out[i], 1e-6f) << i;

        // Reset forgets the sound in flight: the next tone comes out as from a new converter.
        converter.Reset();
        const auto again = Convert(converter, in, calls);
        ASSERT_EQ(again.size(), out.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(again[i], out[i], 1e-6f) << i;
    }
}

TEST(RateConverter, ItsDelayIsAFewMillisecondsAndImpossibleRatesMakeNone)
{
    for (auto [from, to] : {std::pair{44100.0, 48000.0}, std::pair{48000.0, 44100.0}}) {
        const double ms = TRateConverter::LatencyMs(from, to);
        EXPECT_GT(ms, 0.1) << from << " -> " << to;
        EXPECT_LT(ms, 10.0) << from << " -> " << to;
    }
    for (auto [from, to] : {std::pair{0.0, 48000.0}, std::pair{44100.0, -1.0}, std::pair{44100.0, 44100.0 * 1000}}) {
        EXPECT_FALSE(TRateConverter(from, to).Valid()) << from << " -> " << to;
        EXPECT_EQ(TRateConverter::LatencyMs(from, to), 0.0) << from << " -> " << to;
        TRateConverter none(from, to);
        float in[2] = {1, 1}, out[2] = {0, 0};
        long used = 7;
        EXPECT_EQ(none.Convert(in, 1, used, out, 1), 0);
        EXPECT_EQ(used, 0);
    }
}
