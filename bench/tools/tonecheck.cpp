// sk_tone_check FILE.wav [HZ]: what a recording of a steady tone (16-bit PCM, any rate, mono or stereo)
// holds, channel by channel: its frequency from the rising zero crossings (a line through their
// interpolated times), its peak level, and where it breaks off: the longest stretch without a
// crossing where one belongs, and the cycles whose length strays from the mean by more than 1 %.
// The leading silence (before the tone reached the recorder) is skipped. Exit status 0 when every
// channel holds HZ (440 by default) within 0.1 Hz with no break, 1 otherwise.
#include "audio/wavefile.h"
#include "tests/support/tonefit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.wav [HZ]\n", argv[0]);
        return 2;
    }
    const double want = argc > 2 ? std::atof(argv[2]) : 440.0;
    WaveFileInfo info;
    if (!ReadWaveFileInfo(argv[1], info) || info.Channels < 1) {
        std::fprintf(stderr, "%s: not a 16-bit PCM wave file\n", argv[1]);
        return 2;
    }
    SKWaveFrameReader reader(argv[1], info);
    std::vector<int16_t> s(static_cast<size_t>(info.FrameCount) * static_cast<size_t>(info.Channels));
    reader.Read(0, info.FrameCount, s.data());
    const size_t channels = static_cast<size_t>(info.Channels);
    const double rate = info.SampleRate;
    std::printf("%s: %u frames at %.0f Hz, %.2f s\n", argv[1], info.FrameCount, rate, info.FrameCount / rate);
    bool good = true;
    for (size_t c = 0; c < channels; ++c) {
        auto at = [&](size_t i) { return static_cast<double>(s[i * channels + c]); };
        size_t first = 0;
        while (first < info.FrameCount && std::fabs(at(first)) < 64.0)
            ++first;
        int peak = 0;
        for (size_t i = first; i < info.FrameCount; ++i)
            peak = std::max(peak, static_cast<int>(std::fabs(at(i))));
        const std::vector<double> t = RisingCrossings(first, info.FrameCount, at);
        if (t.size() < 3) {
            std::printf("  channel %zu: no tone\n", c);
            good = false;
            continue;
        }
        const double period = CycleFrames(t);
        const double hz = rate / period;
        double longest = 0.0;
        int strays = 0;
        for (size_t k = 1; k < t.size(); ++k) {
            const double d = t[k] - t[k - 1];
            longest = std::max(longest, d);
            if (std::fabs(d - period) > 0.01 * period)
                ++strays;
        }
        const double seconds = (t.back() - t.front()) / rate;
        const bool ok = std::fabs(hz - want) <= 0.1 && strays == 0;
        good = good && ok;
        std::printf("  channel %zu: %.4f Hz over %.2f s from %.3f s, peak %d (%.2f dBFS), longest cycle %.2f frames "
                    "(mean %.2f), %d cycles off by more than 1 %%: %s\n",
                    c, hz, seconds, first / rate, peak, 20.0 * std::log10(peak / 32767.0), longest, period, strays,
                    ok ? "ok" : "NOT OK");
    }
    return good ? 0 : 1;
}
