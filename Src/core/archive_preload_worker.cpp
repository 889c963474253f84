// The archive manager's preload worker: one thread that takes (kind, name)
// requests off a locked queue and asks the sprite or sound side to load them
// ahead of use.
//
// Loop: wait for a work signal or quit; on work, pause kPreloadDelayMs, then
// handle every queued request in order, each removed after handling whatever
// its kind, and signal done. Quit is also seen between two requests, so
// shutdown never waits for a long queue.

#include "Src/core/archive_manager.h"

#include "Src/core/fatal.h"
#include "platform/os/clock.h"

void ArchiveManager::queuePreload(int32_t kind, std::string name) {
    {
        std::lock_guard lock(preloadMutex_);
        preloadQueue_.push_back({kind, std::move(name)});
        preloadWork_ = true;
    }
    preloadWake_.notify_one();
}

void ArchiveManager::signalPreloadWork() {
    {
        std::lock_guard lock(preloadMutex_);
        preloadWork_ = true;
    }
    preloadWake_.notify_one();
}

void ArchiveManager::setPreloadTarget(ArchivePreloadTarget* target) {
    std::lock_guard lock(preloadMutex_);
    preloadTarget_ = target;
}

bool ArchiveManager::waitPreloadDone(uint32_t timeoutMs) { return preloadDone_.wait(timeoutMs); }

void ArchiveManager::handlePreload(const PreloadRequest& request) {
    ArchivePreloadTarget* target;
    {
        std::lock_guard lock(preloadMutex_);
        target = preloadTarget_;
    }
    if (target == nullptr) {
        return;
    }
    switch (request.kind) {
        case 1:
            target->preloadImage(request.name);
            break;
        case 2:
        case 3:
        case 4:
            target->preloadSound(request.name);
            break;
        default:
            break;
    }
}

void ArchiveManager::preloadLoop() {
    std::unique_lock lock(preloadMutex_);
    for (;;) {
        preloadWake_.wait(lock, [this] { return preloadWork_ || preloadQuit_; });
        if (preloadQuit_) {
            break;
        }
        preloadWork_ = false;
        lock.unlock();
        platform::os::sleepMs(kPreloadDelayMs);
        lock.lock();
        while (!preloadQueue_.empty() && !preloadQuit_) {
            const PreloadRequest request = std::move(preloadQueue_.front());
            preloadQueue_.pop_front();
            lock.unlock();
            try {
                handlePreload(request);
            } catch (const FatalThreadStop&) {
                // A load on this thread took the fatal path; its handler has
                // asked the main thread to close. This thread ends here.
                preloadEnded_.set();
                return;
            }
            lock.lock();
        }
        preloadDone_.set();
    }
    lock.unlock();
    preloadEnded_.set();
}
