#include "Src/sound_input/riff_reader.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool RiffReader::openForm(const char form[4]) {
    if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file_);
    if (size < 12 || std::fseek(file_, 0, SEEK_SET) != 0) {
        return false;
    }
    fileSize_ = static_cast<uint64_t>(size);
    uint8_t header[12];
    if (std::fread(header, 1, 12, file_) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, form, 4) != 0) {
        return false;
    }
    formEnd_ = std::min<uint64_t>(fileSize_, 8ull + le32(header + 4));
    return true;
}

bool RiffReader::findChunk(const char id[4], uint32_t* dataOffset, uint32_t* dataSize) {
    uint64_t at = 12;
    while (at + 8 <= formEnd_) {
        uint8_t header[8];
        if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(header, 1, 8, file_) != 8) {
            return false;
        }
        const uint64_t size = le32(header + 4);
        const uint64_t data = at + 8;
        if (std::memcmp(header, id, 4) == 0) {
            *dataOffset = static_cast<uint32_t>(data);
            *dataSize = static_cast<uint32_t>(std::min(size, formEnd_ - data));
            return true;
        }
        at = data + size + (size & 1);  // chunks are padded to even sizes
    }
    return false;
}
