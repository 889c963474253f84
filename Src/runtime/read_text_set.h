#pragma once
// The read-text file "UserData/data/textread.dat": the ids of the text blocks
// the player has already read. Little-endian:
//
//   bytes 0-3   u32 check value: CRC-32 of the first n BYTES of the id array
//   bytes 4-7   u32 n, the number of ids
//   bytes 8-…   n u32 ids in ascending order
//
// The check value covers n bytes, not 4n: only the first quarter of the id
// array is protected. Files the game has written depend on this, so the
// reader and the writer compute it the same way.
//
// A file may be longer than 8 + 4n bytes (older writers did not truncate);
// the bytes after the ids are never read.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

// The largest textread.dat the game reads: 2^24 ids, far beyond any game's
// text blocks.
inline constexpr uint64_t kMaxReadTextBytes = 8 + 4 * (uint64_t{1} << 24);

std::vector<uint8_t> encodeReadText(const std::set<int32_t>& ids);

// The ids, or nothing when the file is shorter than its header or its count
// says, or its check value does not match.
std::optional<std::set<int32_t>> decodeReadText(std::span<const uint8_t> bytes);
