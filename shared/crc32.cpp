#include "shared/crc32.h"

#include <boost/crc.hpp>

uint32_t crc32(std::span<const uint8_t> bytes) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}
