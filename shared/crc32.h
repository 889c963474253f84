#pragma once
// The standard reflected CRC-32 (polynomial 0x04C11DB7, initial value and
// final XOR 0xFFFFFFFF): the check value of "score2.dat", "textread.dat" and
// of every score-server payload. crc32("123456789") is 0xCBF43926.

#include <cstdint>
#include <span>

uint32_t crc32(std::span<const uint8_t> bytes);
