// The one CRC-32 of the programs: score files, the read-text file and the
// score-server payloads all use it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/crc32.h"
#include "shared/sha256.h"

namespace {

TEST(Crc32, MatchesTheStandardCheckValues) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
              0xCBF43926u);
    // No input gives 0. The two runs of zero bytes below give different values, so the length of
    // an all-zero input still counts.
    EXPECT_EQ(crc32({}), 0u);
    EXPECT_EQ(crc32(std::vector<uint8_t>(100, 0)), 0x9988C6CAu);
    EXPECT_EQ(crc32(std::vector<uint8_t>(128, 0)), 0xC2A8FA9Du);
}

}  // namespace

// The nine bytes go in as 4 and then 5. The result equals the one-call value above, so the state
// must carry over from one add to the next.
TEST(Crc32, PiecesGiveTheWholeValue) {
    const std::string text = "123456789";
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Crc32 crc;
    crc.add(bytes.first(4));
    crc.add(bytes.subspan(4));
    EXPECT_EQ(crc.value(), 0xCBF43926u);
}

TEST(Sha256, KnownDigests) {
    const std::string text = "abc";
    Sha256 sha;
    sha.add(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(sha.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A digest taken with no add call is that of the empty message.
    EXPECT_EQ(Sha256().hexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
