/*
 * Reads a RIFF file through a C stream; openForm must succeed before findChunk, because it sets
 * the end offset that bounds the chunk walk.
 */
#include "Src/sound_input/riff_reader.h"

bool RiffReader::openForm(const char form[4]) {
    if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file_);
    // Also catches the -1 that ftell returns on failure.
    if (size < 12 || std::fseek(file_, 0, SEEK_SET) != 0) {
        return false;
    }
    uint8_t header[12];
    if (std::fread(header, 1, 12, file_) != 12) {
        return false;
    }
    const auto end = riff::formEnd(header, static_cast<uint64_t>(size), form);
    if (!end) {
        return false;
    }
    formEnd_ = *end;
    return true;
}

bool RiffReader::findChunk(const char id[4], uint32_t* dataOffset, uint32_t* dataSize) {
    const auto chunk = riff::findChunk(formEnd_, id, [this](uint64_t at, uint8_t* header) {
        return std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && std::fread(header, 1, 8, file_) == 8;
    });
    // The outputs are written only when the chunk is found. Before a successful openForm, formEnd_
    // is 0 and the walk ends at once.
    if (!chunk) {
        return false;
    }
    *dataOffset = static_cast<uint32_t>(chunk->dataOffset);
    *dataSize = static_cast<uint32_t>(chunk->dataSize);
    return true;
}
