#pragma once
// The standard reflected CRC-32 (polynomial 0x04C11DB7, initial value and
// final XOR 0xFFFFFFFF): the check value of "score2.dat", "textread.dat", of
// every score-server payload and of a downloaded patch. crc32("123456789") is
// 0xCBF43926.

#include <boost/crc.hpp>

#include <cstdint>
#include <span>

uint32_t crc32(std::span<const uint8_t> bytes);

// The same over bytes that arrive in pieces.
class Crc32 {
public:
    void add(std::span<const uint8_t> bytes) { crc_.process_bytes(bytes.data(), bytes.size()); }
    uint32_t value() const { return crc_.checksum(); }

private:
    boost::crc_32_type crc_;
};
