/*
 * Converts a set of ids to a byte block and back. The block is an 8-byte header, checksum then
 * count, followed by the ids in ascending order, 4 bytes each, all little-endian. Decoding yields
 * nullopt for a short block, an excessive count or a checksum mismatch; an empty set is a bare
 * header.
 */
#include "Src/runtime/read_text_set.h"

#include "shared/byte_order.h"
#include "shared/crc32.h"

namespace {

constexpr size_t kHeaderBytes = 8;

}  // namespace

std::vector<uint8_t> encodeReadText(const std::set<int32_t>& ids) {
    // Header space comes first and is filled last, since the checksum needs the ids in place.
    std::vector<uint8_t> out(kHeaderBytes);
    out.reserve(kHeaderBytes + ids.size() * 4);
    for (int32_t id : ids) {
        appendLE32(out, static_cast<uint32_t>(id));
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
    const uint32_t check = loadLE32(bytes.data());
    // Held in 64 bits so that n * 4 cannot wrap: a count of 0x40000000 would give 0 in 32 bits.
    const uint64_t n = loadLE32(bytes.data() + 4);
    // The count is checked against the size before anything is read or
    // allocated: a lying count must not make us read past the end.
    if (n * 4 > bytes.size() - kHeaderBytes) {
        return std::nullopt;
    }
    // Bytes after the last counted id are ignored.
    const auto idBytes = bytes.subspan(kHeaderBytes, static_cast<size_t>(n) * 4);
    if (crc32(idBytes.first(static_cast<size_t>(n))) != check) {
        return std::nullopt;
    }
    std::set<int32_t> ids;
    for (size_t i = 0; i < n; ++i) {
        ids.insert(static_cast<int32_t>(loadLE32(idBytes.data() + i * 4)));
    }
    return ids;
}
