#pragma once
// Bytes as hex digits and back, for keys, signatures and digests kept as
// text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Two lower-case hex digits per byte.
std::string hexText(std::span<const uint8_t> bytes);
// The bytes of an even number of hex digits (either case); nothing for any
// other character or an odd count.
std::optional<std::vector<uint8_t>> bytesOfHex(std::string_view text);
