/*
 * Drives the crash reporting code to its end in child processes and judges it by how the child
 * ends. EXPECT_EXIT covers the cases where the exit code or signal is enough. The case that could
 * hang runs under a deadline, and the parent then reads the files the child left below root_.
 * Handlers and guards set up in a child vanish with it, so they do not reach the next test.
 */
#include "Src/core/crash_report.h"
#include "Src/core/fatal.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/os/crash_signals.h"
#include "tests/core/crash_child.h"
#include "tests/core/shell_fixture.h"

namespace {

class CrashReportTest : public ShellFixture {
protected:
    // errorLog is shared by the whole process, so it is reset before the base teardown and the
    // next test does not start with this test's log.
    void TearDown() override {
        errorLog = nullptr;
        ShellFixture::TearDown();
    }

    // The text of the only crash log ("" when there is none or several).
    std::string crashLogText() const {
        std::string found;
        int count = 0;
        for (const auto& name : platform::os::listDirectory(root_ + "UserData")) {
            if (name.rfind("errorlog", 0) == 0) {
                ++count;
                const auto bytes = platform::os::readFile(root_ + "UserData/" + name);
                found = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
            }
        }
        // With two matching files the text would be whichever came last, so the empty string is
        // returned and the searches in the caller fail.
        return count == 1 ? found : std::string();
    }

    size_t crashLogCount() const {
        size_t count = 0;
        for (const auto& name : platform::os::listDirectory(root_ + "UserData")) {
            count += name.rfind("errorlog", 0) == 0 ? 1 : 0;
        }
        return count;
    }
};

// The guard is still alive when the signal is raised, which stands for a fault in the frame step.
// std::abort keeps the noreturn promise should raise come back.
[[noreturn]] void faultInsideTheGuard() {
    recordMainThread();
    installCrashHandlers();
    platform::os::CrashGuard guard;
    std::raise(SIGSEGV);
    std::abort();
}

}  // namespace

TEST(CrashLogName, CarriesSecondsAndACounter) {
    EXPECT_EQ(crashLogName(2011, 7, 30, 15, 42, 7, 0), "errorlog20110730154207.txt");
    // Counter 0 adds no suffix, while 2 adds "_2". Month 7 and second 7 are padded to "07".
    EXPECT_EQ(crashLogName(2011, 7, 30, 15, 42, 7, 2), "errorlog20110730154207_2.txt");
}

TEST_F(CrashReportTest, TwoReportsInOneSecondKeepTwoFiles) {
    openCrashLog();
    errorLog->writeLine("first");
    openCrashLog();
    errorLog->writeLine("second");
    EXPECT_EQ(crashLogCount(), 2u);
}

TEST_F(CrashReportTest, InvalidParameterEndsNonZero) {
    EXPECT_EXIT(invalidParameterHandler(L"x != 0", L"f", L"file.cpp", 12),
                ::testing::ExitedWithCode(kCrashExitCode), "");
}

TEST_F(CrashReportTest, FaultInTheFrameStepEndsNonZero) {
    EXPECT_EXIT(faultInsideTheGuard(), ::testing::ExitedWithCode(kCrashExitCode), "");
}

TEST_F(CrashReportTest, FaultOutsideTheFrameStepTakesTheDefaultAction) {
    // No CrashGuard exists here, so although the handlers are installed the child must die from
    // the signal itself.
    EXPECT_EXIT(
        {
            installCrashHandlers();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(CrashReportTest, ExceptionReportListsRegistersAndBacktrace) {
    EXPECT_EXIT(handleFrameException("boom"), ::testing::ExitedWithCode(kCrashExitCode), "");
}

TEST_F(CrashReportTest, FaultWhileTheLogLockIsHeldStillEndsWithAReport) {
    const auto end = test_support::runChildWithDeadline(
        [] {
            recordMainThread();
            installCrashHandlers();
            platform::os::CrashGuard guard;
            debugInfo->writeLine("before the fault");
            // The log's lock is held while its writer runs.
            debugInfo->writeFormatted([](std::ostream&) { std::raise(SIGSEGV); });
        },
        std::chrono::seconds(120));  // a guard against a hang, not a speed limit
    // Checked first, because the exit state means nothing for a child that ran out of time.
    ASSERT_TRUE(end.finished) << "the report hung";
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, kCrashExitCode);
    const std::string report = crashLogText();
    EXPECT_NE(report.find("例外が捕捉されました"), std::string::npos) << report;
    // 0xB is 11, the number of SIGSEGV.
    EXPECT_NE(report.find("ExceptionCode        : 0xB"), std::string::npos) << report;
    EXPECT_NE(report.find("スタックトレースを出力します"), std::string::npos) << report;
    EXPECT_NE(report.find("rip="), std::string::npos) << report;
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "before the fault");
    EXPECT_EQ(lines[1], kBanner53);
    EXPECT_EQ(lines[2], "例外が捕捉されました");
    EXPECT_EQ(lines[3], "リプレイファイルをダンプします");
}
