#pragma once
// A reader of RIFF files: the form header and the chunks inside it. Every
// size is bounded by the form and by the file, so a lying header never makes
// a read run outside the file's own bytes.

#include <cstdint>
#include <cstdio>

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
    uint64_t fileSize_ = 0;
    uint64_t formEnd_ = 0;
};
