// The header probe on any bytes: it never reads outside the file, what it accepts is playable, and a
// file it refuses is refused for a reason of its contents.
#include "audio/wavefile.h"
#include "fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    file.Set(data, size);
    WaveFileInfo info;
    WaveFileRefusal refusal;
    const bool valid = ReadWaveFileInfo(file.Path(), info, &refusal);
    FUZZ_CHECK(valid == info.Valid);
    FUZZ_CHECK(valid == (refusal.Why == TWaveRefusal::None));
    FUZZ_CHECK(refusal.Why != TWaveRefusal::NotOpened);
    FUZZ_CHECK(refusal.Channels >= 0 && refusal.Channels <= 65535);
    if (valid) {
        FUZZ_CHECK(info.Channels > 0 && info.Channels <= 65535);
        FUZZ_CHECK(info.SampleRate > 0.0);
        const uint64_t end = uint64_t(info.DataOffset) + uint64_t(info.FrameCount) * uint64_t(info.Channels) * 2;
        FUZZ_CHECK(end <= uint64_t(file.Size()));
    }
    return 0;
}
