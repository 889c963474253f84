#pragma once
// The X file's body as data objects: the reader of its text and binary token
// streams and the unpacking of its compressed forms. x_file.cpp builds the
// model from the objects. Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::gfx {

// The header before the body: "xof ", the version, the format, the float size.
constexpr size_t kXHeaderSize = 16;
// How deep frames and objects may nest.
constexpr int kMaxDepth = 64;

// A data object as written: its template name, own name, the numbers and
// strings of its members in order, nested objects and references.
struct XObject {
    std::string_view type;
    std::string_view name;
    std::vector<double> numbers;
    std::vector<std::string_view> strings;
    std::vector<XObject> children;
    std::vector<std::string_view> references;
};

// The body's top-level data objects, templates skipped; false on any
// malformed token. The objects' names and strings point into `body`.
bool parseXBody(std::span<const uint8_t> body, bool binary, bool doubles,
                std::vector<XObject>& objects);

// The body of a compressed file ("tzip", "bzip") after its header, unpacked
// into `unpacked`; false when it does not unpack or its size is refused.
bool unpackXBody(std::span<const uint8_t> packed, std::vector<uint8_t>& unpacked);

}  // namespace platform::gfx
