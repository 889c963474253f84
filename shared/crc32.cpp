/*
 * Computes the checksum of one complete buffer through a fresh Crc32.
 */
#include "shared/crc32.h"

uint32_t crc32(std::span<const uint8_t> bytes) {
    Crc32 crc;
    crc.add(bytes);
    return crc.value();
}
