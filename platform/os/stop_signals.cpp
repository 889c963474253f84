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
// SIGHUP, SIGTERM and SIGINT, blocked and read from here (-1 until
// installLoopSignals()).
int loopDescriptor = -1;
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

void installLoopSignals() {
    struct sigaction action {};
    action.sa_handler = onReloadSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
    // The signals wait, blocked, until the loop reads them from a
    // descriptor: no handler runs at whatever moment they come. Under the
    // thread sanitizer a handler is held back until the thread's next call
    // into its runtime, and a stop signal that came just as the loop
    // started was seen lost for good. The threads this one starts from now
    // on block them too; one started before runs the handlers, which set
    // the flags.
    if (loopDescriptor < 0) {
        sigset_t signals;
        sigemptyset(&signals);
        for (const int number : {SIGHUP, SIGTERM, SIGINT}) {
            sigaddset(&signals, number);
        }
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        loopDescriptor = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (loopDescriptor < 0) {
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);  // the handlers alone, then
        }
    }
}

bool readLoopSignals() {
    bool reload = reloadFlag.exchange(false);
    signalfd_siginfo info{};
    while (loopDescriptor >= 0 && read(loopDescriptor, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGHUP) {
            reload = true;
        } else {
            noteRequest(static_cast<int>(info.ssi_signo));
        }
    }
    return reload;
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
