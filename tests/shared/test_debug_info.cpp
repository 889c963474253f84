/*
 * Drives a debug log through its own methods and through free functions that write to it by way of
 * the globals debugInfo and errorLog, then reads the file back and compares its exact bytes. The
 * fixture gives each test a temporary folder, opens the log in its UserData folder and points
 * debugInfo at it. Words collect until a line is ended, which is what the tests on threads and on
 * held lines depend on. The last test builds its own log without the fixture.
 */
#include "shared/debug_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// UserData is created before the log, because the log does not make a missing folder itself. The
// globals are plain pointers to logs owned elsewhere, so a test that replaces or closes log_ must
// also update debugInfo.
class DebugInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_.path() + "/UserData");
        log_ = std::make_unique<DebugInfo>(base(), "debug.txt");
        debugInfo = log_.get();
    }
    void TearDown() override {
        debugInfo = nullptr;
        errorLog = nullptr;
    }
    std::string base() const { return root_.path() + "/"; }
    std::string read(const std::string& name = "debug.txt") const {
        std::ifstream in(root_.path() + "/UserData/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before log_ and so destroyed after it: the log is closed before its folder goes.
    test_support::TempDir root_;
    std::unique_ptr<DebugInfo> log_;
};

}  // namespace

TEST_F(DebugInfoTest, WordsThenLineMakeOneLine) {
    log_->write("label");
    log_->writeLine("text");
    EXPECT_EQ(read(), "label text\n");
}

TEST_F(DebugInfoTest, DanglingWordKeepsItsSpaceAndNoLineEnd) {
    log_->writeLine("first");
    log_->write("last");
    // Destroying the log writes out the pending word. The space that follows a word stays, and no
    // line end is added.
    log_.reset();
    debugInfo = nullptr;
    EXPECT_EQ(read(), "first\nlast ");
}

TEST_F(DebugInfoTest, SecondRunTruncates) {
    log_->writeLine("old run");
    log_ = std::make_unique<DebugInfo>(base(), "debug.txt");
    debugInfo = log_.get();
    log_->writeLine("new run");
    EXPECT_EQ(read(), "new run\n");
}

// The integer writers follow the word and line pair: -12 leaves the line open and 345 ends it,
// giving "-12 345". A code without a known name is written as "Unknown", and wide text reaches the
// file as UTF-8.
TEST_F(DebugInfoTest, IntegerAndCodeWriters) {
    writeDebugInt(-12);
    writeDebugIntLine(345);
    writeDebugHResult(E_FAIL);
    writeDebugHResult(hresultFromBits(0x80001234u));
    writeDebugWideLine(L"ノード");
    EXPECT_EQ(read(), "-12 345\nE_FAIL\nUnknown\nノード\n");
}

TEST_F(DebugInfoTest, ErrorLogHexIsUpperCaseWithoutLeadingZeros) {
    auto crash = DebugInfo::openNamed(base(), "errorlog_test.txt");
    errorLog = crash.get();
    writeErrorLogHex(255);
    writeErrorLogHex(0);
    writeErrorLogHex(0xC0000005u);
    EXPECT_EQ(read("errorlog_test.txt"), "0xFF\n0x0\n0xC0000005\n");
}

TEST_F(DebugInfoTest, FailureLineShapes) {
    logFailed("Src/core/init_game.cpp", 42, D3DERR_INVALIDCALL);
    logFailedArgs("Src/core/archive_manager.cpp", 7, {"a.png"});
    logFailedArgs("Src/x.cpp", 8, {"one", "two"}, E_OUTOFMEMORY);
    logNullPointer("Src/y.cpp", 9);
    logNotFound("a.png");
    EXPECT_EQ(read(),
              "Src/core/init_game.cpp:42  FAILED\n"
              "D3DERR_INVALIDCALL\n"
              "Src/core/archive_manager.cpp:7  Arg:a.png  FAILED\n"
              "E_FAIL\n"
              "Src/x.cpp:8  Arg:one two  FAILED\n"
              "E_OUTOFMEMORY\n"
              "Src/y.cpp:9  Null Pointer Warning\n"
              "a.png が見つかりません\n");
}

// Leading "./" and "../" steps are dropped, also when mixed as in ".././Src/z.cpp", so the log
// does not depend on the folder the build ran in.
TEST_F(DebugInfoTest, RelativeSourcePathsAreNamedFromTheTree) {
    logNullPointer("../../Src/y.cpp", 9);
    logFailed("./Src/x.cpp", 8, E_FAIL);
    logFailedArgs(".././Src/z.cpp", 7, {"a"});
    EXPECT_EQ(read(),
              "Src/y.cpp:9  Null Pointer Warning\n"
              "Src/x.cpp:8  FAILED\n"
              "E_FAIL\n"
              "Src/z.cpp:7  Arg:a  FAILED\n"
              "E_FAIL\n");
}

TEST_F(DebugInfoTest, MacroNamesThisSourceFileRelativeToTheTree) {
    VELLIS_LOG_NULL();
    EXPECT_EQ(read().rfind("tests/shared/test_debug_info.cpp:", 0), 0u) << read();
}

TEST_F(DebugInfoTest, BannersHaveTheirLengths) {
    EXPECT_EQ(kBanner79.size(), 79u);
    EXPECT_EQ(kBanner53.size(), 53u);
    EXPECT_EQ(kBanner79.find_first_not_of('*'), std::string_view::npos);
}

// Each thread's words must wait for that thread's own writeLine. Two threads of 500 rounds give
// 1000 lines, each made of three equal words.
TEST_F(DebugInfoTest, LinesOfTwoThreadsNeverInterleave) {
    auto writer = [](const std::string& word) {
        for (int i = 0; i < 500; ++i) {
            debugInfo->write(word);
            debugInfo->write(word);
            debugInfo->writeLine(word);
        }
    };
    std::thread a(writer, "aaaa");
    std::thread b(writer, "bbbb");
    a.join();
    b.join();
    std::istringstream lines(read());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line == "aaaa aaaa aaaa" || line == "bbbb bbbb bbbb") << line;
        ++count;
    }
    EXPECT_EQ(count, 1000);
}

// Lines written while the log holds (words, formatted output, another
// thread's line) come after the awaited lines, in the order written.
TEST_F(DebugInfoTest, HeldLinesFollowTheAwaitedOnes) {
    log_->writeLine("before");
    log_->holdLines();
    log_->write("a");
    log_->writeLine("b");
    // Joining at once fixes the order: this line is complete before the formatted output is
    // written.
    std::thread([&] { log_->writeLine("other thread"); }).join();
    log_->writeFormatted([](std::ostream& out) { out << 42 << '\n'; });
    EXPECT_EQ(read(), "before\n");
    log_->releaseHeld({"awaited 1", "awaited 2"});
    log_->writeLine("after");
    EXPECT_EQ(read(), "before\nawaited 1\nawaited 2\na b\nother thread\n42\nafter\n");
}

TEST_F(DebugInfoTest, LogClosedWhileHoldingKeepsItsHeldLines) {
    log_->holdLines();
    log_->writeLine("held");
    debugInfo = nullptr;
    log_.reset();
    EXPECT_EQ(read(), "held\n");
}

// The log neither creates the folder nor fails: writes to a log that is not open are dropped.
TEST(DebugInfoMissingFolder, StaysSilent) {
    test_support::TempDir root;
    DebugInfo log(root.path() + "/no/such/", "debug.txt");
    EXPECT_FALSE(log.isOpen());
    log.writeLine("dropped");
    log.write("dropped");
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/no"));
}
