#pragma once
// A reader of RIFF files: the form header and the chunks inside it. Every
// size is bounded by the form and by the file, so a lying header never makes
// a read run outside the file's own bytes.
//
// The walk itself (riff::formEnd, riff::findChunk) reads through a function
// the caller gives, so a file and bytes in memory share one set of rules.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace riff {

inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The end of the form whose 12-byte header is `header` in a source of
// `sourceSize` bytes: nullopt unless the header is "RIFF", size, `form`.
inline std::optional<uint64_t> formEnd(const uint8_t header[12], uint64_t sourceSize, const char form[4]) {
    if (sourceSize < 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, form, 4) != 0) {
        return std::nullopt;
    }
    return std::min<uint64_t>(sourceSize, 8ull + le32(header + 4));
}

struct Chunk {
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;  // cut to the bytes the form holds
};

// The first chunk `id` of a form ending at `end`. `readHeader(offset, out)`
// fills the 8 bytes at `offset` and returns false when it cannot.
template <class ReadHeader>
std::optional<Chunk> findChunk(uint64_t end, const char id[4], ReadHeader&& readHeader) {
    uint64_t at = 12;
    while (at + 8 <= end) {
        uint8_t header[8];
        if (!readHeader(at, header)) {
            return std::nullopt;
        }
        const uint64_t size = le32(header + 4);
        const uint64_t data = at + 8;
        if (std::memcmp(header, id, 4) == 0) {
            return Chunk{data, std::min(size, end - data)};
        }
        at = data + size + (size & 1);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

}  // namespace riff

class RiffReader {
public:
    // The file stays the caller's.
    explicit RiffReader(std::FILE* file) : file_(file) {}

    // Reads the header: "RIFF", size, the form type. False when the file is
    // not a RIFF file of that form.
    bool openForm(const char form[4]);
    // Finds the first chunk `id` of the form; its data's file offset and its
    // size (cut to the bytes the form and the file hold).
    bool findChunk(const char id[4], uint32_t* dataOffset, uint32_t* dataSize);

private:
    std::FILE* file_;
    uint64_t formEnd_ = 0;
};
