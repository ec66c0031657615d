// A small read-only RIFF reader: finds the first form of a given type at the top level of a file and
// the chunks inside it by identifier. Every offset and size it reports lies inside the file as it is on
// disk, so a header that claims more than the file holds can never send a caller past its end.
#pragma once

#include <cstdint>
#include <cstdio>

// Four-character code as it is stored in the file, read as a little-endian 32-bit value.
constexpr uint32_t SKFourCC(const char (&id)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

struct SKRiffChunk
{
    uint32_t Id = 0;
    uint32_t DeclaredSize = 0; // the size field as written
    uint64_t DataOffset = 0;   // file offset of the chunk's first data byte
    uint64_t Size = 0;         // data bytes actually present: DeclaredSize cut at the parent's end
    uint64_t End = 0;          // offset after the data and its pad byte, cut at the parent's end
};

class SKRiffReader
{
public:
    // Opens a regular file read-only (anything else is refused); IsOpen tells whether that worked,
    // and NotAFile whether the name was there but is a folder, a device or a pipe. Reads through the
    // file descriptor alone, allocating nothing.
    explicit SKRiffReader(const char* fileName);
    // Reads through a stream the caller opened and keeps: the reader moves its position but never
    // closes it.
    explicit SKRiffReader(std::FILE* stream);
    ~SKRiffReader();
    SKRiffReader(const SKRiffReader&) = delete;
    SKRiffReader& operator=(const SKRiffReader&) = delete;

    bool IsOpen() const { return File != nullptr || Fd >= 0; }
    bool NotAFile() const { return NotRegular; }
    uint64_t FileSize() const { return Length; }

    // The first top-level "RIFF" chunk whose form type is formType. Its data starts after the form
    // type; its end is cut at the end of the file.
    bool FindForm(uint32_t formType, SKRiffChunk& form);
    // The first chunk called id inside parent whose header starts at or after `from` (a chunk
    // boundary inside parent). Chunks are word aligned: an odd size is followed by a pad byte.
    bool FindChunk(const SKRiffChunk& parent, uint64_t from, uint32_t id, SKRiffChunk& chunk);
    // Reads exactly count bytes at offset; false when the file holds fewer.
    bool ReadAt(uint64_t offset, void* buffer, size_t count);

private:
    bool ReadHeader(uint64_t offset, uint32_t& id, uint32_t& size);

    bool MeasureLength();

    std::FILE* File = nullptr; // the caller's stream, or null
    int Fd = -1;               // the descriptor opened by name, or -1
    bool NotRegular = false;   // the name was refused as other than a regular file
    uint64_t Length = 0;
};

// Little-endian field access for byte buffers read from a file.
inline uint16_t SKReadLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t SKReadLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
