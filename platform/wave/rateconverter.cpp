#include "platform/wave/rateconverter.h"

#include <samplerate.h>

#include <algorithm>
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
    // The converter takes input at once and gives its output only as far as its filter can see ahead:
    // what it holds back of a tenth of a second of sound, all output taken, is the delay it adds.
    const long inFrames = static_cast<long>(std::ceil(fromRate * 0.1));
    const std::vector<float> in(static_cast<size_t>(2 * inFrames), 0.0f);
    const long room = static_cast<long>(std::ceil(inFrames * c.OutPerIn)) + 64;
    std::vector<float> out(static_cast<size_t>(2 * room));
    long taken = 0, made = 0;
    for (;;) {
        long used = 0;
        const long n = c.Convert(in.data() + 2 * taken, inFrames - taken, used, out.data() + 2 * made, room - made);
        taken += used;
        made += n;
        if (n == 0 && used == 0)
            break;
    }
    const double held = static_cast<double>(taken) * c.OutPerIn - static_cast<double>(made);
    return std::max(0.0, held) / toRate * 1000.0;
}
