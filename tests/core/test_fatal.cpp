/*
 * Checks the ways fatalStop can leave: through an override, through notice, release and exit on
 * the main thread, or through a handler and an exception on a worker. The handlers and the
 * recorded main thread are process-wide state. Tests that run in the process itself therefore set
 * the handlers back to nullptr, while those under EXPECT_EXIT can leave theirs to end with the
 * child.
 */
#include "Src/core/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shared/debug_info.h"

namespace {
// A type of the test's own, so the expected throw cannot be confused with FatalThreadStop.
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

// The calling thread is recorded as the main one first, so that fatalStop can tell the worker from
// it. The plain bools may be read after the join, which orders the worker's writes before the
// checks.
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

// The main thread tells the reason (the notice runs before the release);
// without one it names the last error line of the log.
TEST(Fatal, MainThreadNoticesTheReasonBeforeTheRelease) {
    // The pattern spans the line break, so it matches only if the release text follows the notice
    // directly.
    EXPECT_EXIT(
        {
            recordMainThread();
            setFatalNoticeHandler([](const std::string& reason) { std::fprintf(stderr, "notice: %s\n", reason.c_str()); });
            setFatalReleaseHandler([] { std::fputs("released\n", stderr); });
            fatalStop("stage.xml, line 3, column 5: broken");
        },
        ::testing::ExitedWithCode(kFatalExitCode), "notice: stage.xml, line 3, column 5: broken\nreleased");
    // No reason is passed here, so the line from writeDebugProblem has to turn up in the notice.
    EXPECT_EXIT(
        {
            recordMainThread();
            echoDebugProblemsWithoutLog(true);
            writeDebugProblem("a.png が見つかりません");
            setFatalNoticeHandler([](const std::string& reason) { std::fprintf(stderr, "notice: %s\n", reason.c_str()); });
            fatalStop();
        },
        ::testing::ExitedWithCode(kFatalExitCode), "notice: a.png が見つかりません");
}

// A worker's reason waits for the main thread, which shows it once.
TEST(Fatal, AWorkersReasonIsNoticedOnceByTheMainThread) {
    recordMainThread();
    // With no handler set, a reason left over from before is dropped here and cannot enter the
    // list below.
    setFatalNoticeHandler(nullptr);
    noticeKeptFatalReason();  // what an earlier worker stop of this process kept
    std::vector<std::string> notices;
    setFatalNoticeHandler([&](const std::string& reason) { notices.push_back(reason); });
    setFatalWorkerHandler([] {});
    std::thread worker([] {
        try {
            fatalStop("doc.xml: the text cannot be read");
        } catch (const FatalThreadStop&) {
        }
    });
    worker.join();
    EXPECT_TRUE(notices.empty()) << "the worker itself shows nothing";
    // The first call shows the kept reason and uses it up, so the second finds nothing and returns
    // false.
    EXPECT_TRUE(noticeKeptFatalReason());
    EXPECT_FALSE(noticeKeptFatalReason());
    setFatalWorkerHandler(nullptr);
    // The handler refers to the local list, so it must be removed before the list goes out of
    // scope.
    setFatalNoticeHandler(nullptr);
    EXPECT_EQ(notices, (std::vector<std::string>{"doc.xml: the text cannot be read"}));
}
