#pragma once
// Runs a piece of a test in a child process with a deadline, so that a
// report that hangs fails the test instead of hanging it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

struct ChildEnd {
    bool finished = false;  // false: still running at the deadline (killed)
    bool exited = false;
    int exitCode = -1;
    double seconds = 0.0;
};

inline ChildEnd runChildWithDeadline(const std::function<void()>& body,
                                     std::chrono::milliseconds deadline) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(120);  // the body was expected not to return
    }
    ChildEnd end;
    int status = 0;
    while (std::chrono::steady_clock::now() - start < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) {
            end.finished = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!end.finished) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    end.exited = end.finished && WIFEXITED(status);
    end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return end;
}

}  // namespace test_support
