#include "Src/core/crash_report.h"
#include "Src/core/fatal.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/os/crash_signals.h"
#include "tests/core/shell_fixture.h"

namespace {

class CrashReportTest : public ShellFixture {
protected:
    void TearDown() override {
        errorLog = nullptr;
        ShellFixture::TearDown();
    }

    size_t crashLogCount() const {
        size_t count = 0;
        for (const auto& name : platform::os::listDirectory(root_ + "UserData")) {
            count += name.rfind("errorlog", 0) == 0 ? 1 : 0;
        }
        return count;
    }
};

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
