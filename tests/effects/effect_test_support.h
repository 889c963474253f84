/*
 * Turns effect sources into the compiled bytes the effect runtime loads, either from a demo file
 * by name or from text written in a test, and supplies an allocator that counts its open blocks.
 */
#pragma once
// The demo effects of content/bm compiled in memory, and a heap allocator
// for the effect runtime, for the effect tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/effects/effect_runtime.h"
#include "tools/m3r_compiler.h"

namespace effect_test {

// A file that cannot be opened gives an empty string and no error here.
inline std::string sourceText(const std::string& file) {
    std::ifstream in(std::string(MAROVIN_EFFECT_SOURCES) + "/" + file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A compiled demo file: "hit_burst.fx", "shard.mdl", ...
inline m3r_tool::Bytes demoFile(const std::string& file) {
    m3r_tool::Bytes bytes;
    std::string error;
    const std::string text = sourceText(file);
    // The ending picks the compiler; a name with neither ending is compiled as a texture.
    const bool ok = file.ends_with(".fx")    ? m3r_tool::compileEffect(text, bytes, error)
                    : file.ends_with(".mdl") ? m3r_tool::compileModel(text, bytes, error)
                                             : m3r_tool::compileTexture(text, bytes, error);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The test is
    // marked as failed but goes on with the bytes as they are.
    EXPECT_TRUE(ok) << file << ": " << error;
    return bytes;
}

inline m3r_tool::Bytes compiled(const std::string& source) {
    m3r_tool::Bytes bytes;
    std::string error;
    EXPECT_TRUE(m3r_tool::compileEffect(source, bytes, error)) << error;
    return bytes;
}

// `blocks` goes up with each alloc and down with each free, so it is back at 0 once all memory has
// been returned.
class HeapAllocator final : public platform::effects::MemoryAllocator {
public:
    void* alloc(size_t size, uint32_t) override {
        ++blocks;
        return std::malloc(size);
    }
    void free(void* block, uint32_t) override {
        --blocks;
        std::free(block);
    }
    // 16 MiB, only reported: alloc does not hold requests to it.
    size_t maxSize() const override { return 1u << 24; }
    int blocks = 0;
};

}  // namespace effect_test
