#include "editor/soundfilepaths.h"

#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The audio thread resolves a name while the settings rewrite the search folders: every answer is
// one that some published list gives, and no list is freed under the reader (ThreadSanitizer and
// AddressSanitizer watch this test).
TEST(SoundFilePathsThreads, AResolveWhileTheSearchFoldersChangeSeesOneWholeList)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString() + "/";
    for (const char* d : {"one", "two"}) {
        std::filesystem::create_directories(root + d);
        std::ofstream(root + d + "/loop.wav") << "RIFF";
    }
    SetExecutablePath("/nowhere/skellidorn");
    TMemorySettingsStore empty;
    LoadSoundFilePaths(empty);
    const std::vector<std::string> first = {root + "one/", "/a/", "/b/"};
    const std::vector<std::string> second = {root + "two/", "/c/"};
    SetSoundFileSearchPaths(first);

    std::atomic<bool> stop{false};
    std::atomic<int> resolved{0}, strange{0};
    std::thread audio([&] {
        char out[PATH_MAX];
        const std::string a = root + "one/loop.wav", b = root + "two/loop.wav";
        while (!stop.load(std::memory_order_relaxed)) {
            if (!ResolveSoundFileInto("loop.wav", out, sizeof out) || (a != out && b != out))
                strange.fetch_add(1);
            resolved.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000 || resolved.load() < 200; ++i) {
        SetSoundFileSearchPaths(i % 2 ? first : second);
        (void)SoundFilePaths();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(strange.load(), 0);
    EXPECT_GE(resolved.load(), 200);
    SetSoundFileSearchPaths({});
}

} // namespace
