#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Src/core/archive_manager.h"

namespace {

class RecordingTarget : public ArchivePreloadTarget {
public:
    void preloadImage(const std::string& name) override { add("image " + name); }
    void preloadSound(const std::string& name) override { add("sound " + name); }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST(ArchivePreload, StartsAndStopsWithAnEmptyQueue) {
    RecordingTarget target;
    for (int i = 0; i < 3; ++i) {
        ArchiveManager manager;
        manager.setPreloadTarget(&target);
        // Without a work signal the started worker stays idle: no pass ends.
        EXPECT_FALSE(manager.waitPreloadDone(2 * ArchiveManager::kPreloadDelayMs));
        // A quit while it waits ends it: the destructor joins it.
    }
    EXPECT_TRUE(target.calls().empty());
}

TEST(ArchivePreload, WorkSignalWithAnEmptyQueueSignalsDone) {
    ArchiveManager manager;
    EXPECT_FALSE(manager.waitPreloadDone(0));
    manager.signalPreloadWork();
    EXPECT_TRUE(manager.waitPreloadDone(5000));
}

TEST(ArchivePreload, RequestsAreHandledInOrderByKind) {
    RecordingTarget target;
    ArchiveManager manager;
    manager.setPreloadTarget(&target);
    manager.queuePreload(1, "face.png");
    manager.queuePreload(7, "ignored");
    manager.queuePreload(2, "a.ogg");
    manager.queuePreload(3, "b.raw");
    manager.queuePreload(4, "c.raw");
    // Requests queued during the worker's pause may take one or two passes.
    for (int pass = 0; pass < 5 && target.calls().size() < 4; ++pass) {
        ASSERT_TRUE(manager.waitPreloadDone(5000));
    }
    const std::vector<std::string> expected = {"image face.png", "sound a.ogg", "sound b.raw", "sound c.raw"};
    EXPECT_EQ(target.calls(), expected);
    // The queue was emptied: a new signal handles nothing again.
    manager.signalPreloadWork();
    ASSERT_TRUE(manager.waitPreloadDone(5000));
    EXPECT_EQ(target.calls().size(), 4u);
}

TEST(ArchivePreload, WithoutATargetRequestsAreDropped) {
    ArchiveManager manager;
    manager.queuePreload(1, "x.png");
    EXPECT_TRUE(manager.waitPreloadDone(5000));
}

}  // namespace
