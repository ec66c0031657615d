#include "platform/wave/rateconverter.h"

#include <samplerate.h>

#include <cmath>
#include <vector>

namespace {
// Flat to about 90 % of the lower rate's half: above 19.8 kHz at 44100 Hz, at a fraction of the best
// converter's cost per block.
constexpr int ConverterType = SRC_SINC_MEDIUM_QUALITY;
} // namespace

TRateConverter::TRateConverter(double fromRate, double toRate)
{
    if (!(fromRate > 0.0) || !(toRate > 0.0))
        return;
    OutPerIn = toRate / fromRate;
    if (src_is_valid_ratio(OutPerIn) == 0)
        return;
    int error = 0;
    State = src_new(ConverterType, 2, &error);
}

TRateConverter::~TRateConverter()
{
    if (State != nullptr)
        src_delete(State);
}

long TRateConverter::Convert(const float* in, long inFrames, long& used, float* out, long outFrames)
{
    used = 0;
    if (State == nullptr || outFrames <= 0)
        return 0;
    SRC_DATA d{};
    d.data_in = in;
    d.input_frames = inFrames;
    d.data_out = out;
    d.output_frames = outFrames;
    d.end_of_input = 0;
    d.src_ratio = OutPerIn;
    if (src_process(State, &d) != 0)
        return 0;
    used = d.input_frames_used;
    return d.output_frames_gen;
}

void TRateConverter::Reset()
{
    if (State != nullptr)
        src_reset(State);
}

double TRateConverter::LatencyMs(double fromRate, double toRate)
{
    TRateConverter c(fromRate, toRate);
    if (!c.Valid())
        return 0.0;
    // An impulse at the first frame, then silence, until its peak has certainly come out.
    const long inFrames = static_cast<long>(std::ceil(fromRate * 0.05));
    std::vector<float> in(static_cast<size_t>(2 * inFrames), 0.0f);
    in[0] = 1.0f;
    in[1] = 1.0f;
    const long outRoom = static_cast<long>(std::ceil(inFrames * c.OutPerIn)) + 64;
    std::vector<float> out(static_cast<size_t>(2 * outRoom), 0.0f);
    long made = 0, taken = 0;
    while (taken < inFrames && made < outRoom) {
        long used = 0;
        const long n = c.Convert(in.data() + 2 * taken, inFrames - taken, used, out.data() + 2 * made, outRoom - made);
        if (n == 0 && used == 0)
            break;
        taken += used;
        made += n;
    }
    long peak = 0;
    for (long i = 1; i < made; ++i)
        if (std::fabs(out[static_cast<size_t>(2 * i)]) > std::fabs(out[static_cast<size_t>(2 * peak)]))
            peak = i;
    return static_cast<double>(peak) / toRate * 1000.0;
}
