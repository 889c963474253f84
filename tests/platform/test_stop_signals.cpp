// SIGTERM and SIGINT as stop requests, the watchdog that ends a process
// whose orderly end does not come, and a loop that reads SIGHUP (a reload
// request) and the stop signals itself. Each case runs in a child process:
// the request is process-wide and lasts.

#include "platform/os/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// Runs `body` in a child process; its exit code, or -1 when a signal ended
// it.
template <class Body>
int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StopSignals, ASignalSetsTheFlagInsteadOfEndingTheProcess) {
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(inChild([number] {
                      platform::os::installStopSignals();
                      const bool before = platform::os::stopRequested().load();
                      std::raise(number);
                      return !before && platform::os::stopRequested().load() ? 0 : 1;
                  }),
                  0);
    }
}

TEST(StopSignals, TheWatchdogEndsAProcessThatDoesNotEndInTime) {
    // The process ignores the request for good; the watchdog ends it as the
    // signal would have, 128 + its number.
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(inChild([number] {
                      platform::os::installStopSignals();
                      platform::os::armStopWatchdog(std::chrono::milliseconds(50));
                      std::raise(number);
                      for (;;) {
                          pause();
                      }
                      return 0;
                  }),
                  128 + number);
    }
}

// In a loop's thread every signal waits for the loop to read it: it is
// held (pending, not handled whenever it comes) in this thread and blocked
// in a thread started afterwards. SIGHUP asks for a reload, and two requests
// before the loop looks are taken as one; SIGTERM and SIGINT set the stop
// flag only when the loop reads them.
TEST(StopSignals, ALoopsSignalsWaitUntilTheLoopReadsThem) {
    for (const int number : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(
            inChild([number] {
                platform::os::installStopSignals();
                platform::os::installLoopSignals();
                if (platform::os::readLoopSignals()) {
                    return 1;
                }
                kill(getpid(), number);
                kill(getpid(), number);
                sigset_t pending;
                sigpending(&pending);
                if (sigismember(&pending, number) != 1 || platform::os::stopRequested().load()) {
                    return 2;
                }
                int blockedThere = 0;
                std::thread([&blockedThere, number] {
                    sigset_t mask;
                    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
                    blockedThere = sigismember(&mask, number);
                }).join();
                if (blockedThere != 1) {
                    return 3;
                }
                const bool reload = platform::os::readLoopSignals();
                if (reload != (number == SIGHUP) ||
                    platform::os::stopRequested().load() == (number == SIGHUP)) {
                    return 4;
                }
                return platform::os::readLoopSignals() ? 5 : 0;
            }),
            0);
    }
}

}  // namespace
