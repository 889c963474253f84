#include "platform/os/stop_signals.h"

#include <csignal>

namespace platform::os {

namespace {

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onStopSignal(int /*signal*/) {
    stopFlag.store(true);
}

}  // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

const std::atomic<bool>& stopRequested() {
    return stopFlag;
}

}  // namespace platform::os
