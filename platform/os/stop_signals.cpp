#include "platform/os/stop_signals.h"

#include <pthread.h>
#include <semaphore.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

namespace platform::os {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<bool> reloadFlag{false};
// SIGHUP, blocked and read from here (-1 until installed).
int reloadDescriptor = -1;
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
// Posted once, by the first request; the watchdog waits on it (sem_post is
// async-signal-safe).
sem_t firstRequest;
std::atomic<bool> semaphoreReady{false};

void noteRequest(int signal) {
    if (!stopFlag.exchange(true)) {
        stopSignal.store(signal);
        if (semaphoreReady.load()) {
            sem_post(&firstRequest);
        }
    }
}

void onStopSignal(int signal) { noteRequest(signal); }

void onReloadSignal(int) { reloadFlag.store(true); }

void prepareSemaphore() {
    if (!semaphoreReady.load()) {
        sem_init(&firstRequest, 0, 0);
        semaphoreReady.store(true);
    }
}

}  // namespace

void installStopSignals() {
    prepareSemaphore();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

const std::atomic<bool>& stopRequested() {
    return stopFlag;
}

void requestStop() { noteRequest(SIGTERM); }

void installReloadSignal() {
    struct sigaction action {};
    action.sa_handler = onReloadSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
    // The signal waits, blocked, until the loop reads it from a descriptor:
    // no handler runs at whatever moment it comes (a sanitizer's runtime
    // may hold a handler back until the thread's next call into it). The
    // threads this one starts from now on block it too; one started
    // before runs the handler, which sets the flag.
    if (reloadDescriptor < 0) {
        sigset_t hangUp;
        sigemptyset(&hangUp);
        sigaddset(&hangUp, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &hangUp, nullptr);
        reloadDescriptor = signalfd(-1, &hangUp, SFD_NONBLOCK | SFD_CLOEXEC);
        if (reloadDescriptor < 0) {
            pthread_sigmask(SIG_UNBLOCK, &hangUp, nullptr);  // the handler alone, then
        }
    }
}

bool takeReloadRequest() {
    bool requested = reloadFlag.exchange(false);
    signalfd_siginfo info{};
    while (reloadDescriptor >= 0 && read(reloadDescriptor, &info, sizeof info) == sizeof info) {
        requested = true;
    }
    return requested;
}

void armStopWatchdog(std::chrono::milliseconds bound) {
    static std::atomic<bool> armed{false};
    if (armed.exchange(true)) {
        return;  // one watchdog per process
    }
    prepareSemaphore();
    std::thread([bound] {
        while (sem_wait(&firstRequest) != 0 && errno == EINTR) {
        }
        std::this_thread::sleep_for(bound);
        // Still here: the orderly end did not finish in time.
        char line[128];
        const int signal = stopSignal.load();
        const int length = std::snprintf(line, sizeof line,
                                         "stop request (signal %d) not honoured within %lld ms: ending now\n",
                                         signal, static_cast<long long>(bound.count()));
        if (length > 0) {
            [[maybe_unused]] const ssize_t written = write(2, line, static_cast<size_t>(length));
        }
        _exit(128 + signal);
    }).detach();
}

}  // namespace platform::os
