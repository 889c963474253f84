#include "Src/core/fatal.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex handlersMutex;
std::function<void()> releaseHandler;
std::function<void()> workerHandler;
std::function<void()> overrideHandler;

std::atomic<bool> mainRecorded{false};
std::thread::id mainThread;

std::function<void()> copyHandler(const std::function<void()>& handler) {
    std::lock_guard lock(handlersMutex);
    return handler;
}

}  // namespace

void recordMainThread() {
    mainThread = std::this_thread::get_id();
    mainRecorded.store(true, std::memory_order_release);
}

bool isMainThread() {
    return !mainRecorded.load(std::memory_order_acquire) || std::this_thread::get_id() == mainThread;
}

void setFatalReleaseHandler(std::function<void()> release) {
    std::lock_guard lock(handlersMutex);
    releaseHandler = std::move(release);
}

void setFatalWorkerHandler(std::function<void()> handler) {
    std::lock_guard lock(handlersMutex);
    workerHandler = std::move(handler);
}

void setFatalOverride(std::function<void()> override) {
    std::lock_guard lock(handlersMutex);
    overrideHandler = std::move(override);
}

void fatalStop() {
    if (const auto handler = copyHandler(overrideHandler)) {
        handler();
        std::abort();  // an override must not return
    }
    if (isMainThread()) {
        if (const auto release = copyHandler(releaseHandler)) {
            release();
        }
        std::exit(kFatalExitCode);
    }
    if (const auto handler = copyHandler(workerHandler)) {
        handler();
    }
    throw FatalThreadStop();
}
