// Reopening any bytes for recording: a refused file is left as it was; an accepted one takes an
// appended take and afterwards holds it, with sizes the probe agrees with.
#include "audio/wavefile.h"
#include "fuzzfile.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    file.Set(data, size);
    static const std::vector<int16_t> take = [] {
        std::vector<int16_t> s(2 * 300);
        for (size_t k = 0; k < s.size(); ++k)
            s[k] = static_cast<int16_t>(k * 97 + 1);
        return s;
    }();
    uint32_t before = 0;
    {
        SKWaveOutFile out(file.Path(), 44100, 2, false);
        if (out.File == nullptr) {
            FUZZ_CHECK(file.Holds(data, size));
            return 0;
        }
        before = out.FrameCount;
        std::vector<int16_t> back(2 * 64, 1);
        out.Read(back.data(), 64);
        out.Seek(out.FrameCount);
        FUZZ_CHECK(out.Write(take.data(), 300) == 300);
        FUZZ_CHECK(out.UpdateHeader());
    }
    WaveFileInfo info;
    FUZZ_CHECK(ReadWaveFileInfo(file.Path(), info));
    FUZZ_CHECK(info.Channels == 2 && info.SampleRate == 44100.0);
    FUZZ_CHECK(info.FrameCount == before + 300);
    SKWaveOutFile again(file.Path(), 44100, 2, false);
    FUZZ_CHECK(again.File != nullptr && again.FrameCount == before + 300);
    std::vector<int16_t> got(take.size());
    again.Seek(before);
    FUZZ_CHECK(again.Read(got.data(), 300) == 300);
    FUZZ_CHECK(got == take);
    return 0;
}
