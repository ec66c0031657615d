/*
 * Tests the wave file code on real files: the recorder SKWaveOutFile, the probe ReadWaveFileInfo
 * with its refusal reasons, the table loader LoadFromWaveFile and SKWaveFrameReader. Each test
 * writes bytes built by the fixture to a fresh path, or uses a sealed file, a pipe, a folder or a
 * device. It then checks both the object's fields and the bytes left on disk. The 16-bit stereo
 * layouts used here have a 44-byte header, with the RIFF size at byte 4 and the data size at byte
 * 40, so each stereo frame adds 4 bytes.
 */
#include "audio/wavefile.h"
#include "patch/functiontable.h"
#include "wavefixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavetest;

namespace {

// Decodes count little-endian 16-bit samples starting at byte offset from, with no bounds check,
// so the caller must make sure from + 2 * count bytes exist. For example, the bytes 0x10, 0x27
// give 10000.
std::vector<int16_t> SamplesOf(const Bytes& file, size_t from, size_t count)
{
    std::vector<int16_t> s(count);
    for (size_t k = 0; k < count; ++k)
        s[k] = static_cast<int16_t>(file[from + 2 * k] | file[from + 2 * k + 1] << 8);
    return s;
}

// Appends one stereo take: it opens without the flag that empties the file, seeks to the frame
// count so the samples follow any frames already there, and leaves the header patching to the
// object's destructor. An ASSERT failing here returns only from this helper.
void WriteTake(const std::string& path, const std::vector<int16_t>& samples)
{
    // With false, an existing file keeps its frames; the overwrite test shows that true empties
    // it.
    SKWaveOutFile f(path.c_str(), 44100, 2, false);
    ASSERT_NE(f.File, nullptr);
    f.Seek(f.FrameCount);
    // samples.size() / 2 is the frame count, since each stereo frame holds two samples.
    ASSERT_EQ(f.Write(samples.data(), static_cast<uint32_t>(samples.size() / 2)), samples.size() / 2);
}

} // namespace

// A new file gets its whole header at open, with a RIFF size of 36 and a data size of 0. The bytes
// are the same before and after the destructor runs, because nothing was written.
TEST(WaveOutFile, CreatesAMissingFileWithACompleteEmptyHeader)
{
    const std::string path = FreshPath("create.wav");
    {
        SKWaveOutFile f(path.c_str(), 44100, 2, false);
        ASSERT_NE(f.File, nullptr);
        EXPECT_EQ(f.FrameCount, 0u);
        EXPECT_EQ(f.Position, 0u);
        EXPECT_EQ(f.RiffSizePos, 4);
        EXPECT_EQ(f.DataSizePos, 40);
        EXPECT_EQ(f.DataStartPos, 44);
        EXPECT_EQ(ReadFile(path), StereoHeader(36, 0));
    }
    EXPECT_EQ(ReadFile(path), StereoHeader(36, 0));
}

// Traced through the sizes: 1000 frames take 4000 bytes, so the RIFF size is 36 + 4000; another
// 500 frames bring the data to 6000 bytes and the RIFF size to 6036. A reopen must then count 1500
// frames.
TEST(WaveOutFile, AppendingTwiceFollowsTheFirstTakeAndPatchesSizesAtEachClose)
{
    const std::string path = FreshPath("append.wav");
    const auto first = Ramp(2 * 1000, 1);
    const auto second = Ramp(2 * 500, 9);
    WriteTake(path, first);
    Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 4000u);
    EXPECT_EQ(Get32(file, 4), 4036u);
    EXPECT_EQ(Get32(file, 40), 4000u);

    WriteTake(path, second);
    file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 6000u);
    EXPECT_EQ(Get32(file, 4), 6036u);
    EXPECT_EQ(Get32(file, 40), 6000u);
    EXPECT_EQ(SamplesOf(file, 44, 2000), first);
    EXPECT_EQ(SamplesOf(file, 44 + 4000, 1000), second);

    SKWaveOutFile again(path.c_str(), 44100, 2, false);
    ASSERT_NE(again.File, nullptr);
    EXPECT_EQ(again.FrameCount, 1500u);
}

// Without closing, UpdateHeader alone must make the probe see all 300 frames, with a RIFF size of
// 36 + 300 * 4.
TEST(WaveOutFile, UpdateHeaderMakesEveryWrittenBufferReadableBeforeClose)
{
    const std::string path = FreshPath("patched.wav");
    SKWaveOutFile f(path.c_str(), 44100, 2, true);
    ASSERT_NE(f.File, nullptr);
    const auto take = Ramp(2 * 300);
    ASSERT_EQ(f.Write(take.data(), 300), 300u);
    ASSERT_TRUE(f.UpdateHeader());
    WaveFileInfo info;
    ASSERT_TRUE(ReadWaveFileInfo(path.c_str(), info));
    EXPECT_EQ(info.FrameCount, 300u);
    EXPECT_EQ(Get32(ReadFile(path), 4), 36u + 1200u);
    // The stream keeps its place: the next write follows.
    ASSERT_EQ(f.Write(take.data(), 300), 300u);
    EXPECT_EQ(f.Position, 600u);
    EXPECT_EQ(f.FrameCount, 600u);
}

// Both ways of emptying must leave the bare header: opening with the create flag, and Truncate on
// an appended file. Truncate resets Position and FrameCount to 0 even after a Seek to frame 40.
TEST(WaveOutFile, CreateEmptiesAnExistingFileAndTruncateEmptiesForOverwrite)
{
    const std::string path = FreshPath("overwrite.wav");
    WriteTake(path, Ramp(2 * 100));
    {
        SKWaveOutFile f(path.c_str(), 44100, 2, true);
        ASSERT_NE(f.File, nullptr);
        EXPECT_EQ(f.FrameCount, 0u);
    }
    EXPECT_EQ(ReadFile(path), StereoHeader(36, 0));

    WriteTake(path, Ramp(2 * 100));
    SKWaveOutFile f(path.c_str(), 44100, 2, false);
    ASSERT_EQ(f.FrameCount, 100u);
    f.Seek(40);
    ASSERT_TRUE(f.Truncate());
    EXPECT_EQ(f.FrameCount, 0u);
    EXPECT_EQ(f.Position, 0u);
    EXPECT_EQ(ReadFile(path), StereoHeader(36, 0));
    const auto take = Ramp(2 * 10, 3);
    ASSERT_EQ(f.Write(take.data(), 10), 10u);
    ASSERT_TRUE(f.UpdateHeader());
    const Bytes file = ReadFile(path);
    // 44 header bytes plus 10 frames of 4 bytes.
    ASSERT_EQ(file.size(), 84u);
    EXPECT_EQ(SamplesOf(file, 44, 20), take);
    // Nothing to empty: nothing happens.
    SKWaveOutFile empty(FreshPath("overwrite-empty.wav").c_str(), 44100, 2, false);
    EXPECT_TRUE(empty.Truncate());
    EXPECT_NE(empty.File, nullptr);
}

// The buffer is filled with 0x7777 so that any slot Read does not touch shows up. Seeking to 60 of
// 100 frames and asking for 64 gives 40 frames, which are samples 120 to 199, and zeros fill the
// remaining 24 frames.
TEST(WaveOutFile, ReadGivesTheFramesLeftThenZerosAndSeekStopsAtTheEnd)
{
    const std::string path = FreshPath("read.wav");
    const auto take = Ramp(2 * 100, 5);
    WriteTake(path, take);
    SKWaveOutFile f(path.c_str(), 44100, 2, false);
    ASSERT_EQ(f.FrameCount, 100u);

    std::vector<int16_t> buf(2 * 64, int16_t(0x7777));
    f.Seek(60);
    EXPECT_EQ(f.Read(buf.data(), 64), 40u);
    EXPECT_EQ(f.Position, 100u);
    EXPECT_EQ(std::vector<int16_t>(buf.begin(), buf.begin() + 80), std::vector<int16_t>(take.begin() + 120, take.end()));
    for (size_t k = 80; k < buf.size(); ++k)
        EXPECT_EQ(buf[k], 0) << k;

    std::fill(buf.begin(), buf.end(), int16_t(0x7777));
    // At the end, Read returns 0 and still zeros the whole buffer.
    EXPECT_EQ(f.Read(buf.data(), 64), 0u);
    EXPECT_EQ(buf, std::vector<int16_t>(buf.size(), 0));

    // A seek past the end stops at FrameCount, 100 here.
    f.Seek(1000000);
    EXPECT_EQ(f.Position, 100u);
    f.Seek(0);
    EXPECT_EQ(f.Read(buf.data(), 2), 2u);
    EXPECT_EQ(buf[0], take[0]);
    EXPECT_EQ(buf[3], take[3]);
}

// Reading and writing share one position. Seek(10) and 5 frames read put it at 15, the 3-frame
// patch covers frames 15 to 17 and moves it to 18, and the next read returns frame 18, which
// starts at sample 36.
TEST(WaveOutFile, AWriteAfterAReadContinuesAtThePosition)
{
    const std::string path = FreshPath("read-write.wav");
    const auto take = Ramp(2 * 100, 5);
    WriteTake(path, take);
    const std::vector<int16_t> patch{1, 2, 3, 4, 5, 6};
    {
        SKWaveOutFile f(path.c_str(), 44100, 2, false);
        std::vector<int16_t> buf(10);
        f.Seek(10);
        ASSERT_EQ(f.Read(buf.data(), 5), 5u);
        ASSERT_EQ(f.Write(patch.data(), 3), 3u);
        EXPECT_EQ(f.Position, 18u);
        ASSERT_EQ(f.Read(buf.data(), 1), 1u);
        EXPECT_EQ(buf[0], take[36]);
    }
    auto expected = take;
    // Frame 15 starts at sample 30, so the six patch samples replace samples 30 to 35.
    std::copy(patch.begin(), patch.end(), expected.begin() + 30);
    EXPECT_EQ(SamplesOf(ReadFile(path), 44, 200), expected);
}

// The object is made for 44100 Hz, 16-bit PCM stereo, so any other shape must leave File null,
// make Truncate and Write fail, and leave every byte of the file as it was.
TEST(WaveOutFile, RefusesFilesOfAnotherShapeAndLeavesThemAsTheyWere)
{
    const std::vector<int16_t> s = Ramp(40);
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"mono", Wave({.Channels = 1}, s)},
        {"22050 Hz", Wave({.Rate = 22050}, s)},
        {"18-byte fmt chunk", Riff({FmtChunk({.Extra = 2}), Chunk("data", Samples(s))})},
        {"8-bit", Wave({.Bits = 8}, s)},
        {"not PCM", Wave({.Format = 3}, s)},
        {"data before fmt", Riff({Chunk("data", Samples(s)), FmtChunk({})})},
        {"no data", Riff({FmtChunk({})})},
        {"another form", Riff({FmtChunk({}), Chunk("data", Samples(s))}, "AVI ")},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"empty", Bytes{}},
        // More after the data than a recording could carry along behind its frames.
        {"2 MiB of empty chunks after the data", Riff({FmtChunk({}), Chunk("data", Samples(s)), Bytes(2u << 20, 0)})},
    };
    // Every case reuses the name refused.wav through FreshPath, so each case writes its own bytes
    // before opening.
    for (const auto& c : cases) {
        const std::string path = FreshPath("refused.wav");
        WriteFile(path, c.bytes);
        {
            SKWaveOutFile f(path.c_str(), 44100, 2, false);
            EXPECT_EQ(f.File, nullptr) << c.what;
            EXPECT_EQ(f.Truncate(), false) << c.what;
            EXPECT_EQ(f.Write(s.data(), 2), 0u) << c.what;
        }
        EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    }
}

// Derives the data start: 12 RIFF bytes, a 24-byte fmt chunk, a LIST chunk of 8 + 5 bytes plus 1
// pad byte, then the 8-byte data chunk header, 58 in all.
TEST(WaveOutFile, ReopensPastOddChunksBeforeTheData)
{
    const auto s = Ramp(2 * 30);
    const std::string path = FreshPath("list-before.wav");
    WriteFile(path, Riff({FmtChunk({}), Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'}), Chunk("data", Samples(s))}));
    SKWaveOutFile f(path.c_str(), 44100, 2, false);
    ASSERT_NE(f.File, nullptr);
    EXPECT_EQ(f.FrameCount, 30u);
    EXPECT_EQ(f.DataStartPos, 12 + 24 + 14 + 8);
    std::vector<int16_t> buf(60);
    EXPECT_EQ(f.Read(buf.data(), 30), 30u);
    EXPECT_EQ(buf, s);
}

// Chunks after "data" stay whole behind the frames however much is appended, and the file stays
// readable with sizes that count exactly what it holds.
TEST(WaveOutFile, AppendingKeepsChunksThatFollowTheDataBehindIt)
{
    const auto first = Ramp(2 * 20, 1);
    const Bytes tag = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0, 0});
    const Bytes cue = Chunk("cue ", Bytes{1, 2, 3});
    const std::string path = FreshPath("list-after.wav");
    WriteFile(path, Riff({FmtChunk({}), Chunk("data", Samples(first)), tag, cue}));

    // The loop reopens the file each time, so the second round appends behind the 22 frames the
    // first round left. Its data then ends at 44 + 4 * 122 = 532.
    for (uint32_t frames : {2u, 100u}) { // shorter and longer than the chunks it writes over
        const auto take = Ramp(2 * frames, static_cast<int>(frames));
        SKWaveOutFile f(path.c_str(), 44100, 2, false);
        ASSERT_NE(f.File, nullptr);
        const uint32_t before = f.FrameCount;
        f.Seek(f.FrameCount);
        ASSERT_EQ(f.Write(take.data(), frames), frames);
        ASSERT_TRUE(f.UpdateHeader());
        const Bytes file = ReadFile(path);
        // The data start stays at 44 because the fmt and data chunks come first, and the chunks
        // behind the data must start right where the new frames end.
        const size_t dataEnd = 44 + 4 * size_t(before + frames);
        ASSERT_EQ(file.size(), dataEnd + tag.size() + cue.size()) << frames;
        EXPECT_EQ(Get32(file, 4), file.size() - 8);
        EXPECT_EQ(Get32(file, 40), 4 * (before + frames));
        EXPECT_EQ(SamplesOf(file, dataEnd - 4 * frames, 2 * frames), take);
        EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(dataEnd), file.end()), [&] {
            Bytes t = tag;
            t.insert(t.end(), cue.begin(), cue.end());
            return t;
        }());
        WaveFileInfo info;
        ASSERT_TRUE(ReadWaveFileInfo(path.c_str(), info));
        EXPECT_EQ(info.FrameCount, before + frames);
    }
}

// A take interrupted before its last patch leaves frames beyond the counted ones; the next append
// writes over them and no remnant stays counted in the file.
TEST(WaveOutFile, AppendingCutsUncountedLeftoversBehindTheData)
{
    const std::string path = FreshPath("leftovers.wav");
    Bytes bytes = StereoHeader(36 + 40, 40);
    const Bytes s = Samples(Ramp(2 * 10 + 2 * 50, 4));
    bytes.insert(bytes.end(), s.begin(), s.end());
    WriteFile(path, bytes);
    {
        SKWaveOutFile f(path.c_str(), 44100, 2, false);
        ASSERT_EQ(f.FrameCount, 10u);
        f.Seek(10);
        const auto take = Ramp(2 * 5, 77);
        ASSERT_EQ(f.Write(take.data(), 5), 5u);
    }
    const Bytes file = ReadFile(path);
    // After 5 frames are written at frame 10, only 15 frames (60 bytes) remain; the other 45
    // uncounted frames are cut from the end.
    EXPECT_EQ(file.size(), 44u + 60u);
    EXPECT_EQ(Get32(file, 4), 36u + 60u);
    EXPECT_EQ(Get32(file, 40), 60u);
}

// A header whose RIFF size stops short of its data (patched halfway, or written so by another
// program): the frames the data size names and the file holds are kept, and a take follows them.
TEST(WaveOutFile, AppendingFollowsFramesThatAShortRiffSizeLeftOut)
{
    const std::string path = FreshPath("short-riff.wav");
    const auto first = Ramp(2 * 100, 3);
    Bytes bytes = Wave({}, first);
    bytes[4] = 36; // the RIFF size of an empty file
    bytes[5] = bytes[6] = bytes[7] = 0;
    WriteFile(path, bytes);
    const auto take = Ramp(2 * 10, 8);
    {
        SKWaveOutFile f(path.c_str(), 44100, 2, false);
        ASSERT_NE(f.File, nullptr);
        EXPECT_EQ(f.FrameCount, 100u);
        f.Seek(f.FrameCount);
        ASSERT_EQ(f.Write(take.data(), 10), 10u);
    }
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 440u);
    EXPECT_EQ(Get32(file, 4), 36u + 440u);
    EXPECT_EQ(Get32(file, 40), 440u);
    EXPECT_EQ(SamplesOf(file, 44, 200), first);
    EXPECT_EQ(SamplesOf(file, 44 + 400, 20), take);
}

// An object made for no channels is inert, and reading it gives nothing rather than a division by 0.
TEST(WaveOutFile, AnObjectWithoutChannelsIsInert)
{
    const std::string path = FreshPath("no-channels.wav");
    WriteTake(path, Ramp(2 * 10));
    const Bytes before = ReadFile(path);
    SKWaveOutFile f(path.c_str(), 44100, 0, false);
    EXPECT_EQ(f.File, nullptr);
    int16_t buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(f.Read(buf, 4), 0u);
    EXPECT_EQ(f.Write(buf, 4), 0u);
    EXPECT_EQ(ReadFile(path), before);
}

// F_SEAL_GROW lets the 4096-byte file be written within its size but never made larger. The data
// chunk header ends at 12 + 24 + 10 + 8 = 54, which leaves 4042 bytes.
TEST(WaveOutFile, AFullDiskStopsTheWriteAndTheHeaderCountsOnlyWhatWasWritten)
{
    // The file cannot grow past one page: a write that crosses it lands up to the page end, like a
    // disk that fills up in the middle of a write. The data starts at 54, so 1010 frames and one
    // sample of the next fit.
    Bytes contents = Riff({FmtChunk({}), Chunk("LIST", Bytes{'a', 'b'}), Chunk("data", Bytes{})});
    ASSERT_EQ(contents.size(), 54u);
    contents.resize(4096, 0);
    SealedFile disk(contents);
    ASSERT_TRUE(disk.Ok);
    ASSERT_TRUE(disk.Seal(F_SEAL_GROW));
    const auto take = Ramp(2 * 2000, 2);
    {
        SKWaveOutFile f(disk.Path().c_str(), 44100, 2, false);
        ASSERT_NE(f.File, nullptr);
        ASSERT_EQ(f.FrameCount, 0u);
        // The first write stops at the limit, and Position and FrameCount move only by the frames
        // that fit; a second write finds no room and returns 0.
        EXPECT_EQ(f.Write(take.data(), 2000), 1010u);
        EXPECT_EQ(f.Position, 1010u);
        EXPECT_EQ(f.FrameCount, 1010u);
        EXPECT_EQ(f.Write(take.data(), 2000), 0u);
        EXPECT_EQ(f.Position, 1010u);
        EXPECT_TRUE(f.UpdateHeader());
    }
    const Bytes file = disk.Contents();
    ASSERT_EQ(file.size(), 54u + 4040u); // the part frame is not left behind
    EXPECT_EQ(Get32(file, 4), file.size() - 8);
    // With the 10-byte LIST chunk before it, the data size field is at 50, just before the data at
    // 54.
    EXPECT_EQ(Get32(file, 50), 4040u);
    EXPECT_EQ(SamplesOf(file, 54, 2020), std::vector<int16_t>(take.begin(), take.begin() + 2020));
}

// F_SEAL_SHRINK makes shrinking fail, so Truncate must return false and keep FrameCount and every
// byte.
TEST(WaveOutFile, AFileThatCannotBeEmptiedIsKeptWholeAndSaysSo)
{
    const auto s = Ramp(2 * 50);
    const Bytes contents = Wave({}, s);
    SealedFile locked(contents);
    ASSERT_TRUE(locked.Ok);
    ASSERT_TRUE(locked.Seal(F_SEAL_SHRINK));
    SKWaveOutFile f(locked.Path().c_str(), 44100, 2, false);
    ASSERT_NE(f.File, nullptr);
    EXPECT_FALSE(f.Truncate());
    EXPECT_EQ(f.FrameCount, 50u);
    EXPECT_EQ(locked.Contents(), contents);
}

// Arithmetic: 36 + dataSize leaves 43 bytes below 0xFFFFFFFF, so 10 whole frames (40 bytes) fit
// and 3 bytes stay unused. ftruncate makes the file sparse out to 44 + dataSize.
TEST(WaveOutFile, StopsShortOfSizesThatNoLongerFitInTheHeader)
{
    // A sparse file whose data already reaches within 10 frames of the 4 GiB limit.
    const uint32_t dataSize = 0xFFFFFFFFu - 36u - 40u - 3u; // RIFF size may reach 0xFFFFFFFF
    SealedFile big(StereoHeader(36 + dataSize, dataSize));
    ASSERT_TRUE(big.Ok);
    ASSERT_EQ(ftruncate(big.Fd, off_t(44) + dataSize), 0);
    SKWaveOutFile f(big.Path().c_str(), 44100, 2, false);
    ASSERT_NE(f.File, nullptr);
    // dataSize is a multiple of 4, so the reopened count is exact.
    ASSERT_EQ(f.FrameCount, dataSize / 4);
    f.Seek(f.FrameCount);
    const auto take = Ramp(2 * 64);
    EXPECT_EQ(f.Write(take.data(), 64), 10u);
    EXPECT_EQ(f.Write(take.data(), 64), 0u);
    ASSERT_TRUE(f.UpdateHeader());
    // Only the 44 header bytes are read, not the sparse file of nearly 4 GiB.
    std::FILE* in = std::fopen(big.Path().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    unsigned char h[44];
    ASSERT_EQ(std::fread(h, 1, 44, in), 44u);
    std::fclose(in);
    const Bytes head(h, h + 44);
    // The patched sizes must count exactly the frames kept, measured in 64 bits so that the sum
    // cannot wrap.
    EXPECT_EQ(uint64_t(Get32(head, 4)) + 8, 44u + uint64_t(f.FrameCount) * 4);
    EXPECT_EQ(Get32(head, 40), f.FrameCount * 4);
}

// Traced counts: 882 samples make 441 stereo frames, 220 frames with four channels, and 438 whole
// frames when the file is cut. The 18-byte fmt chunk moves the data to 46, and the junk chunk of 3
// bytes plus 1 pad byte puts mono data at 56. A data size larger than the file still yields the
// 441 frames that are there.
TEST(WaveFileProbe, ReadsTheHeadersOfPlayableFilesAndRefusesTheRest)
{
    const auto s = Ramp(2 * 441); // 882 samples
    Bytes truncated = Wave({}, s);
    truncated.resize(truncated.size() - 9); // data claims 882 samples, 877 and a half are there
    Bytes hugeData = Riff({FmtChunk({}), Chunk("data", Samples(s), 0x7FFFFFF0)}, "WAVE", 0x7FFFFFFF);
    Bytes odd = Riff({FmtChunk({.Channels = 1}), Chunk("junk", Bytes{1, 2, 3}), Chunk("data", Samples(s))});
    // An "AVI " form comes first and a full wave file is appended behind it; the probe must report
    // the second form, with data 44 bytes into it.
    Bytes secondForm = Riff({Chunk("abcd", Bytes{1, 2})}, "AVI ");
    const Bytes w = Wave({.Channels = 1, .Rate = 8000}, s);
    secondForm.insert(secondForm.end(), w.begin(), w.end());
    const struct
    {
        const char* what;
        Bytes bytes;
        bool valid;
        double rate;
        int channels;
        uint32_t frames;
        uint32_t offset;
    } cases[] = {
        {"mono", Wave({.Channels = 1}, s), true, 44100, 1, 882, 44},
        {"stereo", Wave({}, s), true, 44100, 2, 441, 44},
        {"22050 Hz", Wave({.Rate = 22050}, s), true, 22050, 2, 441, 44},
        {"four channels", Wave({.Channels = 4}, s), true, 44100, 4, 220, 44},
        {"18-byte fmt chunk", Riff({FmtChunk({.Extra = 2}), Chunk("data", Samples(s))}), true, 44100, 2, 441, 46},
        {"odd chunk padded", odd, true, 44100, 1, 882, 36 + 12 + 8},
        {"data cut short", truncated, true, 44100, 2, 438, 44},
        {"data larger than the file", hugeData, true, 44100, 2, 441, 44},
        {"after another form", secondForm, true, 8000, 1, 882, uint32_t(secondForm.size() - w.size() + 44)},
        {"8-bit", Wave({.Bits = 8}, s), false, 0, 0, 0, 0},
        {"24-bit", Wave({.Bits = 24}, s), false, 0, 0, 0, 0},
        {"compressed", Wave({.Format = 2}, s), false, 0, 0, 0, 0},
        {"0 channels", Wave({.Channels = 0}, s), false, 0, 0, 0, 0},
        {"rate 0", Wave({.Rate = 0}, s), false, 0, 0, 0, 0},
        {"data before fmt", Riff({Chunk("data", Samples(s)), FmtChunk({})}), false, 0, 0, 0, 0},
        {"fmt chunk too short", Riff({Chunk("fmt ", Bytes(14, 1)), Chunk("data", Samples(s))}), false, 0, 0, 0, 0},
        {"header only", [] { Bytes h = StereoHeader(36, 0); h.resize(30); return h; }(), false, 0, 0, 0, 0},
        {"garbage", Bytes{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 0xFF, 0xFF}, false, 0, 0, 0, 0},
        {"empty", Bytes{}, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string path = FreshPath("probe.wav");
        WriteFile(path, c.bytes);
        WaveFileInfo info;
        // Valid starts as true, so each refused case proves that the probe clears it.
        info.Valid = true;
        EXPECT_EQ(ReadWaveFileInfo(path.c_str(), info), c.valid) << c.what;
        EXPECT_EQ(info.Valid, c.valid) << c.what;
        if (c.valid && info.Valid) {
            EXPECT_EQ(info.SampleRate, c.rate) << c.what;
            EXPECT_EQ(info.Channels, c.channels) << c.what;
            EXPECT_EQ(info.FrameCount, c.frames) << c.what;
            EXPECT_EQ(info.DataOffset, c.offset) << c.what;
        }
    }
    WaveFileInfo info;
    // A null name, an empty name, a missing file and a folder are all refused.
    EXPECT_FALSE(ReadWaveFileInfo(nullptr, info));
    EXPECT_FALSE(ReadWaveFileInfo("", info));
    EXPECT_FALSE(ReadWaveFileInfo(FreshPath("missing.wav").c_str(), info));
    EXPECT_FALSE(ReadWaveFileInfo(OutputPath("").c_str(), info)); // a folder
}

// What the probe says of a file it refuses, for a message that tells the user what to do: the sample
// format, the extended header of a 16-bit PCM file, or that it is no wave file (or a damaged one), with
// the channel count of any fmt chunk it read.
TEST(WaveFileProbe, SaysWhyItRefusesAFile)
{
    const auto s = Ramp(4 * 441);
    const auto extensible = [&s](const Fmt& f, uint16_t subFormat = 1, size_t cut = 0) {
        return Riff({ExtensibleFmtChunk(f, subFormat, cut), Chunk("data", Samples(s))});
    };
    Bytes otherVendor = extensible({});
    // Changing one bit of the sub-format makes it unknown, and the expected reason is NotPcm16.
    otherVendor[20 + 39] ^= 0x01; // the last byte of the sub-format GUID
    const std::string folder = FreshPath("probe-folder.wav");
    std::filesystem::create_directories(folder);
    const std::string unreadable = FreshPath("probe-unreadable.wav");
    WriteFile(unreadable, Wave({}, s));
    ::chmod(unreadable.c_str(), 0);
    UnwrittenPipe pipe(FreshPath("probe-pipe.wav"));
    ASSERT_TRUE(pipe.Ok);
    const struct
    {
        const char* what;
        Bytes bytes;    // written to a fresh file unless `path` names one
        std::string path;
        TWaveRefusal why;
        int channels;
    } cases[] = {
        {"plain 16-bit stereo", Wave({}, s), "", TWaveRefusal::None, 2},
        {"plain 16-bit, 4 channels", Wave({.Channels = 4}, s), "", TWaveRefusal::None, 4},
        {"8-bit", Wave({.Bits = 8}, s), "", TWaveRefusal::NotPcm16, 2},
        {"float", Wave({.Format = 3, .Bits = 32}, s), "", TWaveRefusal::NotPcm16, 2},
        {"compressed, 4 channels", Wave({.Format = 2, .Channels = 4}, s), "", TWaveRefusal::NotPcm16, 4},
        {"extensible 16-bit, 4 channels", extensible({.Channels = 4}), "", TWaveRefusal::Extensible, 4},
        {"extensible 16-bit stereo", extensible({}), "", TWaveRefusal::Extensible, 2},
        {"extensible 16-bit mono", extensible({.Channels = 1}), "", TWaveRefusal::Extensible, 1},
        {"extensible 24-bit, 6 channels", extensible({.Channels = 6, .Bits = 24}), "", TWaveRefusal::NotPcm16, 6},
        {"extensible float", extensible({.Bits = 32}, 3), "", TWaveRefusal::NotPcm16, 2},
        {"extensible, another vendor's format", otherVendor, "", TWaveRefusal::NotPcm16, 2},
        {"extensible, extension cut short", extensible({}, 1, 10), "", TWaveRefusal::NotWave, 2},
        {"extensible 16-bit, rate 0", extensible({.Rate = 0}), "", TWaveRefusal::NotWave, 2},
        {"plain 16-bit, 0 channels", Wave({.Channels = 0}, s), "", TWaveRefusal::NotWave, 0},
        {"plain 16-bit, rate 0", Wave({.Rate = 0}, s), "", TWaveRefusal::NotWave, 2},
        {"no data chunk", CutHeader(36), "", TWaveRefusal::NotWave, 2},
        {"header cut inside fmt", CutHeader(30), "", TWaveRefusal::NotWave, 0},
        {"empty", Bytes{}, "", TWaveRefusal::NotWave, 0},
        {"random bytes", Noise(300), "", TWaveRefusal::NotWave, 0},
        {"a folder", {}, folder, TWaveRefusal::NotWave, 0},
        {"a device", {}, "/dev/null", TWaveRefusal::NotWave, 0},
        {"a named pipe", {}, pipe.Path(), TWaveRefusal::NotWave, 0},
        {"missing", {}, FreshPath("probe-missing.wav"), TWaveRefusal::NotOpened, 0},
        // Root reads it all the same.
        {"unreadable", {}, unreadable, ::geteuid() == 0 ? TWaveRefusal::None : TWaveRefusal::NotOpened,
         ::geteuid() == 0 ? 2 : 0},
    };
    // What is no regular file is refused without being opened: opening a device can set it going.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The inotify descriptor is non-blocking, so the read below fails at once unless an IN_OPEN
    // event was queued for the folder or the pipe.
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, folder.c_str(), IN_OPEN), 0);
    ASSERT_GE(::inotify_add_watch(opens, pipe.Path().c_str(), IN_OPEN), 0);
    for (const auto& c : cases) {
        std::string path = c.path;
        if (path.empty()) {
            path = FreshPath("probe-why.wav");
            WriteFile(path, c.bytes);
        }
        WaveFileInfo info;
        // Both fields start with values the probe must overwrite, so each case checks that Why and
        // Channels are both set.
        WaveFileRefusal refusal{TWaveRefusal::NotOpened, -1};
        EXPECT_EQ(ReadWaveFileInfo(path.c_str(), info, &refusal), c.why == TWaveRefusal::None) << c.what;
        EXPECT_EQ(refusal.Why, c.why) << c.what;
        EXPECT_EQ(refusal.Channels, c.channels) << c.what;
    }
    EXPECT_FALSE(pipe.Rescued()) << "the probe waited for a writer";
    char events[1024];
    EXPECT_LT(::read(opens, events, sizeof events), 0) << "the folder or the pipe was opened";
    ::close(opens);
    // A null name must still set Why to NotOpened when the refusal is passed.
    WaveFileRefusal refusal;
    WaveFileInfo info;
    EXPECT_FALSE(ReadWaveFileInfo(nullptr, info, &refusal));
    EXPECT_EQ(refusal.Why, TWaveRefusal::NotOpened);
    // The file is removed by name, which needs no read permission on the file.
    std::filesystem::remove(unreadable);
}

// A name that is a named pipe is refused at once: neither the probe, the loader nor the recorder waits
// for a writer to appear.
TEST(WaveFileProbe, RefusesANamedPipeWithoutWaitingForIt)
{
    UnwrittenPipe pipe(FreshPath("pipe.wav"));
    ASSERT_TRUE(pipe.Ok);
    const char* fifo = pipe.Path().c_str();
    WaveFileInfo info;
    EXPECT_FALSE(ReadWaveFileInfo(fifo, info));
    KVFunctionTable t(8);
    // The table has 8 entries plus a guard at index 8, so nine entries are filled.
    t.FillRange(0, 9, 0.5f);
    EXPECT_FALSE(LoadFromWaveFile(t, fifo));
    EXPECT_EQ(t[0], 0.5f);
    SKWaveOutFile out(fifo, 44100, 2, false);
    EXPECT_EQ(out.File, nullptr);
    EXPECT_FALSE(pipe.Rescued()) << "something waited for a writer";
}

TEST(WaveFileLoader, FillsATableFromMonoAndStereoFiles)
{
    // Mono, 1000 frames into 4096 entries: the samples, then zeros up to and including the guard.
    const auto mono = Ramp(1000, 11);
    const std::string monoPath = FreshPath("table-mono.wav");
    WriteFile(monoPath, Wave({.Channels = 1}, mono));
    KVFunctionTable t(4096);
    // Entries 0 to 4096 include the guard, so the test can see which ones the loader changes.
    t.FillRange(0, 4097, 0.5f);
    WaveFileInfo info;
    ASSERT_TRUE(LoadFromWaveFile(t, monoPath.c_str(), &info));
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.FrameCount, 1000u);
    // Each mono sample maps to sample / 32768.
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(t[i], float(mono[i]) / 32768.0f) << i;
    for (uint32_t i = 1000; i <= 4096; ++i)
        ASSERT_EQ(t[i], 0.0f) << i;

    // Stereo mixed down; a file that fills the table leaves the guard as it was.
    const std::vector<int16_t> st{16384, 16384, -32768, 0, 100, -100, 32767, 32767};
    const std::string stPath = FreshPath("table-stereo.wav");
    WriteFile(stPath, Wave({}, st));
    // A table of 3 gets only the first three of the four stereo frames. Channel pairs that sum to
    // +1 and -1 in sample units come out as equal and opposite levels, and the pair that cancels
    // gives 0.
    KVFunctionTable s(3);
    s[3] = 0.25f;
    ASSERT_TRUE(LoadFromWaveFile(s, stPath.c_str()));
    EXPECT_FLOAT_EQ(s[0], 0.76f);
    EXPECT_FLOAT_EQ(s[1], -0.76f);
    EXPECT_FLOAT_EQ(s[2], 0.0f);
    EXPECT_EQ(s[3], 0.25f);
}

// A refused file leaves all 17 entries, guard included, at 0.5 and marks info as not valid.
TEST(WaveFileLoader, LeavesTheTableAloneForARefusedFileAndZerosWhatACutFileLacks)
{
    const std::string bad = FreshPath("table-bad.wav");
    WriteFile(bad, Wave({.Bits = 8}, Ramp(100)));
    KVFunctionTable t(16);
    t.FillRange(0, 17, 0.5f);
    WaveFileInfo info;
    EXPECT_FALSE(LoadFromWaveFile(t, bad.c_str(), &info));
    EXPECT_FALSE(info.Valid);
    for (uint32_t i = 0; i <= 16; ++i)
        EXPECT_EQ(t[i], 0.5f);

    // Four channels: the entries the file reaches keep their values, the rest become 0.
    const std::string quad = FreshPath("table-quad.wav");
    WriteFile(quad, Wave({.Channels = 4}, Ramp(4 * 10)));
    EXPECT_TRUE(LoadFromWaveFile(t, quad.c_str()));
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(t[i], 0.5f);
    for (uint32_t i = 10; i <= 16; ++i)
        EXPECT_EQ(t[i], 0.0f);

    // A file cut in the middle of its data: what is missing reads as 0.
    const auto mono = Ramp(20, 1000);
    Bytes cut = Wave({.Channels = 1}, mono);
    // Only 12 of the 20 samples stay in the file, so entries 12 to 20, the guard included, must
    // become 0.
    cut.resize(44 + 2 * 12);
    const std::string cutPath = FreshPath("table-cut.wav");
    WriteFile(cutPath, cut);
    KVFunctionTable c(20);
    c.FillRange(0, 21, 0.5f);
    EXPECT_TRUE(LoadFromWaveFile(c, cutPath.c_str()));
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(c[i], float(mono[i]) / 32768.0f);
    for (uint32_t i = 12; i <= 20; ++i)
        EXPECT_EQ(c[i], 0.0f);
}

// The 4-byte LIST chunk puts the data at 56. The 0x5555 fill shows which samples Read wrote.
// Reading from frame 8 returns the 2 frames left and zeros the rest, and reads from frame 10 or
// beyond return 0 frames and all zeros.
TEST(WaveFrameReader, ReadsFramesFromAnyFirstFrameAndZerosWhatTheFileDoesNotHold)
{
    // Stereo, 10 frames after a "LIST" chunk, so the data does not start at byte 44.
    const std::vector<int16_t> s = Ramp(20, 3);
    const std::string path = FreshPath("frames.wav");
    WriteFile(path, Riff({FmtChunk({.Channels = 2}), Chunk("LIST", Bytes{1, 2, 3, 4}), Chunk("data", Samples(s))}));
    WaveFileInfo info;
    ASSERT_TRUE(ReadWaveFileInfo(path.c_str(), info));
    SKWaveFrameReader reader(path.c_str(), info);
    ASSERT_TRUE(reader.IsOpen());
    // Each case gives the first frame, the frames asked for and the frames expected back.
    const struct { uint32_t First, Count, Read; } cases[] = {{0, 10, 10}, {3, 4, 4}, {8, 5, 2}, {10, 3, 0}, {200, 2, 0}};
    for (const auto& c : cases) {
        std::vector<int16_t> got(2 * c.Count, int16_t(0x5555));
        EXPECT_EQ(reader.Read(c.First, c.Count, got.data()), c.Read) << c.First;
        for (uint32_t k = 0; k < 2 * c.Count; ++k) {
            const uint32_t at = 2 * c.First + k;
            EXPECT_EQ(got[k], k < 2 * c.Read ? s[at] : int16_t(0)) << c.First << " sample " << k;
        }
    }

    // A file cut short after it was probed: the frames it no longer holds read as silence, and half a
    // frame counts as none.
    std::filesystem::resize_file(path, info.DataOffset + 4 * 6 + 2);
    std::vector<int16_t> got(20, int16_t(0x5555));
    EXPECT_EQ(reader.Read(4, 10, got.data()), 2u);
    for (uint32_t k = 0; k < 20; ++k)
        EXPECT_EQ(got[k], k < 4 ? s[8 + k] : int16_t(0)) << k;

    // The info still describes a file, but the name is gone: the reader is not open, Read returns
    // 0 and zeros the buffer.
    SKWaveFrameReader missing(FreshPath("gone.wav").c_str(), info);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Read(0, 4, got.data()), 0u);
    EXPECT_EQ(got[0], 0);
}

TEST(WaveFileLoader, FillsATableLongerThanOneReadPiece)
{
    // 5000 mono frames fill a 4096-entry table through more than one piece of the reader.
    const auto mono = Ramp(5000, 5);
    const std::string path = FreshPath("table-long.wav");
    WriteFile(path, Wave({.Channels = 1}, mono));
    KVFunctionTable t(4096);
    // Only 4096 of the 5000 frames fit, so the guard at index 4096 must keep 0.25.
    t[4096] = 0.25f;
    ASSERT_TRUE(LoadFromWaveFile(t, path.c_str()));
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(t[i], float(mono[i]) / 32768.0f) << i;
    EXPECT_EQ(t[4096], 0.25f);
}
