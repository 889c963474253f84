// SIGTERM and SIGINT as stop requests, and the watchdog that ends a process
// whose orderly end does not come. Each case runs in a child process: the
// request is process-wide and lasts.

#include "platform/os/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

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

}  // namespace
