// The one CRC-32 of the programs: score files, the read-text file and the
// score-server payloads all use it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/crc32.h"

namespace {

TEST(Crc32, MatchesTheStandardCheckValues) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
              0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
    EXPECT_EQ(crc32(std::vector<uint8_t>(100, 0)), 0x9988C6CAu);
    EXPECT_EQ(crc32(std::vector<uint8_t>(128, 0)), 0xC2A8FA9Du);
}

}  // namespace
