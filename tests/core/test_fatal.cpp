#include "Src/core/fatal.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
struct TestStop {};
}  // namespace

TEST(Fatal, OverrideSeesTheStop) {
    setFatalOverride([] { throw TestStop{}; });
    EXPECT_THROW(fatalStop(), TestStop);
    setFatalOverride(nullptr);
}

TEST(Fatal, MainThreadReleasesThenExitsNonZero) {
    EXPECT_EXIT(
        {
            recordMainThread();
            setFatalReleaseHandler([] { std::fputs("released\n", stderr); });
            fatalStop();
        },
        ::testing::ExitedWithCode(kFatalExitCode), "released");
}

TEST(Fatal, WorkerThreadRunsItsHandlerAndUnwinds) {
    recordMainThread();
    bool handled = false;
    bool unwound = false;
    setFatalWorkerHandler([&] { handled = true; });
    std::thread worker([&] {
        try {
            fatalStop();
        } catch (const FatalThreadStop&) {
            unwound = true;
        }
    });
    worker.join();
    setFatalWorkerHandler(nullptr);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(isMainThread());
}
