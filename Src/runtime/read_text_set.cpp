#include "Src/runtime/read_text_set.h"

#include <boost/crc.hpp>

namespace {

constexpr size_t kHeaderBytes = 8;

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

std::vector<uint8_t> encodeReadText(const std::set<int32_t>& ids) {
    std::vector<uint8_t> out(kHeaderBytes);
    out.reserve(kHeaderBytes + ids.size() * 4);
    for (int32_t id : ids) {
        appendLe32(out, static_cast<uint32_t>(id));
    }
    const size_t n = ids.size();
    const uint32_t check = crc32(std::span(out).subspan(kHeaderBytes, n));
    const auto count = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(check >> (8 * i));
        out[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(count >> (8 * i));
    }
    return out;
}

std::optional<std::set<int32_t>> decodeReadText(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes) {
        return std::nullopt;
    }
    const uint32_t check = readLe32(bytes.data());
    const uint64_t n = readLe32(bytes.data() + 4);
    // The count is checked against the size before anything is read or
    // allocated: a lying count must not make us read past the end.
    if (n * 4 > bytes.size() - kHeaderBytes) {
        return std::nullopt;
    }
    const auto idBytes = bytes.subspan(kHeaderBytes, static_cast<size_t>(n) * 4);
    if (crc32(idBytes.first(static_cast<size_t>(n))) != check) {
        return std::nullopt;
    }
    std::set<int32_t> ids;
    for (size_t i = 0; i < n; ++i) {
        ids.insert(static_cast<int32_t>(readLe32(idBytes.data() + i * 4)));
    }
    return ids;
}
