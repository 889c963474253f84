/*
 * Gives a crash report its file output, a time-limited child process and a forced exit, using
 * system calls and stack buffers instead of stdio and the heap. File content passes through
 * writeAll, which appendFileAndRemove also calls for each block it copies. Both time limits rest
 * on SIGALRM: runBoundedChild arms it in the child, armExitWatchdog in the calling process. A
 * process has one alarm, so arming the watchdog again replaces the earlier limit.
 */
#include "platform/os/crash_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform::os {
namespace {

volatile sig_atomic_t watchdogExitCode = 1;

void onWatchdog(int) { _exit(watchdogExitCode); }

void sleepMsRaw(long ms) {
    // 1500 ms becomes 1 s and 500000000 ns. When interrupted, nanosleep stores the remaining time
    // in pause, so the loop sleeps only the rest.
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace

int openForAppend(const char* path) {
    return ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
}

int createExclusive(const char* path, bool& exists) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // errno means something only after a failed open, hence the test of fd first.
    exists = fd < 0 && errno == EEXIST;
    return fd;
}

bool writeAll(int fd, const void* data, size_t length) {
    if (fd < 0) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // After a short write of 1000 out of 4096 bytes, the next round offers the last 3096.
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

void closeDescriptor(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

void appendFileAndRemove(int to, const char* fromPath) {
    const int from = ::open(fromPath, O_RDONLY | O_CLOEXEC);
    if (from >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || !writeAll(to, buffer, static_cast<size_t>(got))) {
                break;
            }
        }
        ::close(from);
    }
    ::unlink(fromPath);
}

int64_t realTimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

int32_t localUtcOffsetSeconds() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<int32_t>(local.tm_gmtoff);
}

bool runBoundedChild(void (*work)(void* arg), void* arg, unsigned seconds) {
    const pid_t child = _Fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // The child's only way out is its own end or the alarm (whose default
        // action ends it).
        struct sigaction action {};
        // The child inherits the parent's SIGALRM handler; with onWatchdog in place, a timeout
        // would look like an ordinary exit.
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        alarm(seconds);
        work(arg);
        _exit(0);
    }
    // The 200 ms let the child's own alarm fire first: 3 seconds give 3200 ms, polled in steps of
    // 10.
    const long limitMs = static_cast<long>(seconds) * 1000 + 200;
    for (long waited = 0; waited < limitMs; waited += 10) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0 && errno != EINTR) {
            return false;
        }
        sleepMsRaw(10);
    }
    kill(child, SIGKILL);
    int status = 0;
    // Reaps the killed child, so that no zombie stays behind.
    waitpid(child, &status, 0);
    return false;
}

void armExitWatchdog(unsigned seconds, int exitCode) {
    // Stored before the handler is installed, so onWatchdog reads this call's code.
    watchdogExitCode = exitCode;
    struct sigaction action {};
    action.sa_handler = onWatchdog;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

void exitImmediately(int exitCode) { _exit(exitCode); }

}  // namespace platform::os
