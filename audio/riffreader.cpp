#include "audio/riffreader.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
constexpr uint64_t HeaderBytes = 8; // identifier and size
}

SKRiffReader::SKRiffReader(const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0')
        return;
    // Only a regular file is read: opening a named pipe for reading would wait for a writer, opening a
    // device can set it going, and neither has a length to bound the chunks by. So anything else is
    // refused before it is opened; the descriptor is checked again in case the name was replaced in
    // between, and opened without waiting, should it have become a pipe.
    // A file opened by name is read through its descriptor alone, without a stream: no buffer is
    // allocated, so the audio thread may probe the files it loads.
    struct stat st;
    if (::stat(fileName, &st) != 0)
        return;
    NotRegular = !S_ISREG(st.st_mode);
    if (NotRegular)
        return;
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode) || st.st_size < 0) {
        NotRegular = looked && !S_ISREG(st.st_mode);
        ::close(fd);
        return;
    }
    Fd = fd;
    Length = static_cast<uint64_t>(st.st_size);
}

SKRiffReader::SKRiffReader(std::FILE* stream) : File(stream)
{
    if (File != nullptr && !MeasureLength())
        File = nullptr;
}

SKRiffReader::~SKRiffReader()
{
    if (Fd >= 0)
        ::close(Fd);
}

bool SKRiffReader::MeasureLength()
{
    if (fseeko(File, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(File);
    if (end < 0)
        return false;
    Length = static_cast<uint64_t>(end);
    return true;
}

bool SKRiffReader::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (!IsOpen() || offset > Length || count > Length - offset)
        return false;
    if (Fd >= 0) {
        auto* p = static_cast<unsigned char*>(buffer);
        size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(Fd, p + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    if (fseeko(File, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, count, File) == count;
}

bool SKRiffReader::ReadHeader(uint64_t offset, uint32_t& id, uint32_t& size)
{
    unsigned char header[HeaderBytes];
    if (!ReadAt(offset, header, sizeof header))
        return false;
    id = SKReadLE32(header);
    size = SKReadLE32(header + 4);
    return true;
}

bool SKRiffReader::FindForm(uint32_t formType, SKRiffChunk& form)
{
    // Every step moves forward by at least a header, so the scan ends at the end of the file.
    uint64_t at = 0;
    while (at + HeaderBytes + 4 <= Length) {
        uint32_t id = 0, size = 0;
        if (!ReadHeader(at, id, size))
            return false;
        const uint64_t dataEnd = at + HeaderBytes + size;
        if (id == SKFourCC("RIFF") && size >= 4) {
            unsigned char type[4];
            if (!ReadAt(at + HeaderBytes, type, sizeof type))
                return false;
            if (SKReadLE32(type) == formType) {
                form.Id = id;
                form.DeclaredSize = size;
                form.DataOffset = at + HeaderBytes + 4;
                form.End = std::min(dataEnd, Length);
                form.Size = form.End - form.DataOffset;
                return true;
            }
        }
        at = dataEnd + (size & 1u);
    }
    return false;
}

bool SKRiffReader::FindChunk(const SKRiffChunk& parent, uint64_t from, uint32_t id, SKRiffChunk& chunk)
{
    uint64_t at = std::max(from, parent.DataOffset);
    const uint64_t end = std::min(parent.End, Length);
    while (at + HeaderBytes <= end) {
        uint32_t chunkId = 0, size = 0;
        if (!ReadHeader(at, chunkId, size))
            return false;
        const uint64_t data = at + HeaderBytes;
        const uint64_t dataEnd = data + size;
        if (chunkId == id) {
            chunk.Id = chunkId;
            chunk.DeclaredSize = size;
            chunk.DataOffset = data;
            chunk.Size = std::min(dataEnd, end) - data;
            chunk.End = std::min(dataEnd + (size & 1u), end);
            return true;
        }
        at = dataEnd + (size & 1u);
    }
    return false;
}
