// The per-step trace file of MAROVIN_HASH_TRACE.

#include "platform/os/hash_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

// Opens the file anew on each call, so it sees just what has reached the file and not what a
// writer still buffers. A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HashTrace, WritesOneFlushedLinePerStepAndStartsAfreshAfterClosing) {
    test_support::TempDir dir;
    const std::string path = dir.file("trace.txt");
    platform::os::setHashTracePath(path);
    ASSERT_TRUE(platform::os::hashTraceEnabled());
    platform::os::writeHashTrace(1, 1, 0x0123456789ABCDEFull);
    // The second number is above the signed 32-bit maximum and must not turn negative; the short
    // hash must be padded to 16 digits.
    platform::os::writeHashTrace(12, 4000000000u, 0x1Full);
    // Flushed: readable while the file is still open.
    EXPECT_EQ(readAll(path), "1 1 0123456789abcdef\n12 4000000000 000000000000001f\n");
    platform::os::closeHashTrace();
    // Closing keeps the path, so this write opens the file again and replaces the two earlier
    // lines.
    platform::os::writeHashTrace(2, 1, 0);
    EXPECT_EQ(readAll(path), "2 1 0000000000000000\n");

    platform::os::setHashTracePath("");
    EXPECT_FALSE(platform::os::hashTraceEnabled());
    platform::os::writeHashTrace(3, 1, 0);
    EXPECT_EQ(readAll(path), "2 1 0000000000000000\n");
}

TEST(HashTrace, AFileThatCannotBeMadeSwitchesTheTraceOff) {
    test_support::TempDir dir;
    platform::os::setHashTracePath(dir.file("missing_folder/trace.txt"));
    ::testing::internal::CaptureStderr();
    platform::os::writeHashTrace(1, 1, 0);
    // The second write must stay silent: the expected output holds the message once.
    platform::os::writeHashTrace(1, 2, 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "MAROVIN_HASH_TRACE: cannot write " + dir.file("missing_folder/trace.txt") + "\n");
    // The path is shared by the whole process, so it is cleared for the tests that follow.
    platform::os::setHashTracePath("");
}

}  // namespace
