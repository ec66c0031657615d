// Loading any bytes into a table: refused files leave it alone, loaded ones give samples in range.
#include "audio/wavefile.h"
#include "fuzzfile.h"
#include "patch/functiontable.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    file.Set(data, size);
    KVFunctionTable table(512);
    // Every entry from 0 to 512 starts at 2.0, a value beyond the 1.52 bound checked for loaded
    // samples, so an entry the loader left alone can be told apart.
    table.FillRange(0, 513, 2.0f);
    WaveFileInfo info;
    const bool loaded = LoadFromWaveFile(table, file.Path(), &info);
    FUZZ_CHECK(loaded == info.Valid);
    for (uint32_t i = 0; i <= table.Count; ++i) {
        const float v = table[i];
        // A refused file, or one with neither one nor two channels, must leave the first frames
        // untouched.
        if (!loaded || (info.Channels != 1 && info.Channels != 2 && i < info.FrameCount))
            FUZZ_CHECK(v == 2.0f);
        else if (i >= info.FrameCount && (i < table.Count || info.FrameCount < table.Count))
            FUZZ_CHECK(v == 0.0f);
        else if (i < table.Count)
            FUZZ_CHECK(std::isfinite(v) && std::fabs(v) <= 1.52f);
    }
    return 0;
}
