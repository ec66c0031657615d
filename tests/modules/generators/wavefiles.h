// Wave-file fixtures for the generators that play sound files: a fresh temporary folder, removed with
// its files when the test ends, and small 16-bit 44100 Hz files written into it.
#pragma once

#include "audio/wavefixture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace generatortest {

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sk-generators-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            Path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!Path.empty())
            std::filesystem::remove_all(Path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The path of a file in the folder (sub-folders made as needed).
    std::string operator/(const std::string& name) const
    {
        const std::filesystem::path p = Path / name;
        std::filesystem::create_directories(p.parent_path());
        return p.string();
    }

    std::filesystem::path Path;
};

// Writes a file of `frames` frames whose sample (frame, channel) is sample(frame, channel).
inline std::string WriteWave(const std::string& path, int channels, uint32_t frames,
                             const std::function<int16_t(uint32_t frame, int channel)>& sample)
{
    std::vector<int16_t> s(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = sample(i, c);
    wavetest::WriteFile(path, wavetest::Wave({.Channels = static_cast<uint16_t>(channels)}, s));
    return path;
}

// Every sample the same value.
inline std::string WriteConstantWave(const std::string& path, int channels, uint32_t frames, int16_t value)
{
    return WriteWave(path, channels, frames, [value](uint32_t, int) { return value; });
}

} // namespace generatortest
