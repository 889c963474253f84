#pragma once
// A custom mutator for the pattern-document targets: mostly libFuzzer's own
// byte mutations, and now and then one that nests a run of the input deep
// inside a wrapper element (an action, a repeat around an action, or any
// element), from a few levels to twice the reader's limit. Byte mutations
// almost never build hundreds of matching tags, yet the walks over a node
// tree (reading, linking, compiling, listing, running) are where depth hurts.
//
// The wrapper's start tags go in before a '<' of the input and its end tags
// before a later one (or at the end), so an element or a run of elements is
// wrapped whole whenever the chosen places allow it; otherwise the document
// is simply broken, which the targets must take as well.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "Src/bulletml/xml_reader.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzz_support {

// A place before a '<' at or after a random offset from `from`, else the end.
inline size_t tagStartFrom(std::string_view text, size_t from, std::minstd_rand& random) {
    if (from >= text.size()) {
        return text.size();
    }
    const size_t start = from + random() % (text.size() - from);
    const size_t at = text.find('<', start);
    return at == std::string_view::npos ? text.size() : at;
}

inline size_t mutateWithDeepNesting(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    std::minstd_rand random(seed);
    if (random() % 8 != 0) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    struct Wrapper {
        std::string_view open;
        std::string_view close;
    };
    static constexpr Wrapper kWrappers[] = {
        {"<action>", "</action>"},
        {"<repeat><times>1</times><action>", "</action></repeat>"},
        {"<a>", "</a>"},
    };
    const Wrapper& wrapper = kWrappers[random() % std::size(kWrappers)];
    const size_t perLevel = wrapper.open.size() + wrapper.close.size();
    size_t levels = 1 + random() % (2 * kMaxXmlDepth);
    if (size + levels * perLevel > maxSize) {
        levels = maxSize > size ? (maxSize - size) / perLevel : 0;
    }
    if (levels == 0) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t first = tagStartFrom(text, 0, random);
    const size_t second = tagStartFrom(text, first + 1, random);
    std::string out;
    out.reserve(size + levels * perLevel);
    out.append(text.substr(0, first));
    for (size_t i = 0; i < levels; ++i) {
        out.append(wrapper.open);
    }
    out.append(text.substr(first, second - first));
    for (size_t i = 0; i < levels; ++i) {
        out.append(wrapper.close);
    }
    out.append(text.substr(second));
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace fuzz_support
