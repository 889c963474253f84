// libcrypto is loaded by the first checksum or signature, not at the start
// of the program: a process that checks no patch never maps it. Checked in
// a fresh process (this binary run again for one disabled test), since
// other tests of this process may have loaded it already.

#include <gtest/gtest.h>

#include <string>

#include "shared/sha256.h"
#include "tests/support/fresh_process.h"

namespace {

bool cryptoMapped() { return test_support::libraryMapped("libcrypto"); }

}  // namespace

// Run only by the test below, in a process of its own.
TEST(CryptoLibrary, DISABLED_LoadedByTheFirstChecksum) {
    ASSERT_FALSE(cryptoMapped());
    Sha256 sha;
    const std::string text = "abc";
    sha.add(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(sha.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(cryptoMapped());
}

TEST(CryptoLibrary, ProcessStartsWithoutItAndTheFirstChecksumLoadsIt) {
    test_support::runAloneInChild("CryptoLibrary.DISABLED_LoadedByTheFirstChecksum");
}
