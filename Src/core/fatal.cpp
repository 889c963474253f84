/*
 * Ends the process, or just one worker thread, when the program cannot go on. fatalStop settles on
 * a reason and then goes by thread: the main thread runs the notice and release handlers and
 * exits, while a worker keeps its reason, runs its handler and throws FatalThreadStop. The main
 * thread picks up that reason later through noticeKeptFatalReason. Handlers and kept reason are
 * guarded by handlersMutex.
 */
#include "Src/core/fatal.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shared/debug_info.h"

namespace {

std::mutex handlersMutex;
std::function<void()> releaseHandler;
std::function<void()> workerHandler;
std::function<void()> overrideHandler;
std::function<void(const std::string&)> noticeHandler;
std::string keptReason;  // a worker's, for the main thread; under handlersMutex

std::atomic<bool> mainRecorded{false};
std::thread::id mainThread;

// Copying lets the handler run without the lock. handlersMutex is not recursive, so a handler that
// called a setter or fatalStop while it was held would deadlock.
template <typename Handler>
Handler copyHandler(const Handler& handler) {
    std::lock_guard lock(handlersMutex);
    return handler;
}

}  // namespace

void recordMainThread() {
    mainThread = std::this_thread::get_id();
    // The release store publishes mainThread, a plain variable, to threads whose acquire load in
    // isMainThread sees true.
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

void setFatalNoticeHandler(std::function<void(const std::string&)> notice) {
    std::lock_guard lock(handlersMutex);
    noticeHandler = std::move(notice);
}

bool noticeKeptFatalReason() {
    std::string reason;
    std::function<void(const std::string&)> notice;
    {
        std::lock_guard lock(handlersMutex);
        // The swap empties keptReason, so a second call returns false and the notice runs once per
        // kept reason.
        reason.swap(keptReason);
        notice = noticeHandler;
    }
    if (reason.empty()) {
        return false;
    }
    if (notice) {
        notice(reason);
    }
    return true;
}

void fatalStop() { fatalStop(std::string_view{}); }

void fatalError(std::string_view reason) {
    writeDebugProblem(reason);
    fatalStop(reason);
}

void fatalStop(std::string_view reason) {
    if (const auto handler = copyHandler(overrideHandler)) {
        handler();
        std::abort();  // an override must not return
    }
    std::string text(reason);
    if (text.empty()) {
        text = lastDebugProblem();
    }
    if (text.empty()) {
        text = "(no reason was given)";
    }
    if (isMainThread()) {
        if (const auto notice = copyHandler(noticeHandler)) {
            notice(text);
        }
        if (const auto release = copyHandler(releaseHandler)) {
            release();
        }
        std::exit(kFatalExitCode);
    }
    {
        std::lock_guard lock(handlersMutex);
        if (keptReason.empty()) {
            keptReason = text;  // the first worker's reason is the cause
        }
    }
    if (const auto handler = copyHandler(workerHandler)) {
        handler();
    }
    throw FatalThreadStop();
}
