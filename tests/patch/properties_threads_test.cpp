#include "patch/properties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The GUI thread sets values and texts while the audio thread tests and clears the bits and reads
// them, without a lock: no torn range, no text that mixes two settings, no freed text, and the last
// setting is seen once the writer is done.
TEST(PropertyThreads, SetAndTestAndClearWithoutALock)
{
    KVDoubleProperty level(0.0);
    KVRangeProperty span(0.0f, 1.0f);
    KVCStringProperty file("a");
    KV8CharsProperty notes;
    constexpr int Rounds = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> badRanges{0};
    std::atomic<int> badTexts{0};
    std::atomic<int> badNotes{0};
    std::atomic<int> seenChanges{0};

    std::thread audio([&] {
        auto check = [&] {
            if (level.TestAndClearChanged())
                seenChanges.fetch_add(1, std::memory_order_relaxed);
            const KVRangeProperty::Range r = span.Get();
            if (r.High != r.Low + 1.0f)
                badRanges.fetch_add(1, std::memory_order_relaxed);
            const KV8CharsProperty::Bytes b = notes.Get();
            for (int8_t v : b)
                if (v != b[0])
                    badNotes.fetch_add(1, std::memory_order_relaxed);
            if (file.TestAndClearChanged()) {
                KVCStringProperty::Reading reading(file);
                const char* text = reading.Text();
                // Every text is one letter repeated; a mix or a freed text shows as a different one.
                const size_t n = std::strlen(text);
                for (size_t i = 1; i < n; ++i)
                    if (text[i] != text[0])
                        badTexts.fetch_add(1, std::memory_order_relaxed);
            }
        };
        while (!done.load(std::memory_order_acquire))
            check();
        check();
    });

    for (int i = 1; i <= Rounds; ++i) {
        level.Set(i);
        span.Set(static_cast<float>(i), static_cast<float>(i) + 1.0f);
        KV8CharsProperty::Bytes pattern;
        pattern.fill(static_cast<int8_t>(i));
        notes.SetAll(pattern);
        file.Set(std::string(static_cast<size_t>(1 + i % 64), static_cast<char>('a' + i % 26)));
    }
    done.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(badRanges.load(), 0);
    EXPECT_EQ(badTexts.load(), 0);
    EXPECT_EQ(badNotes.load(), 0);
    EXPECT_GE(seenChanges.load(), 1);
    EXPECT_EQ(level.Get(), Rounds);
    EXPECT_EQ(std::string(file.Get()), std::string(1 + Rounds % 64, static_cast<char>('a' + Rounds % 26)));
}

} // namespace
