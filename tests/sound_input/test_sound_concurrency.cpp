// The archive worker's sound loads beside the main thread's sound step, with
// the output device's mixer running on SDL's thread (the dummy driver): all
// three meet only under the sound-object manager's lock and the device's mix
// lock. Run under ThreadSanitizer by CI.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "Src/sound_input/sound_object_manager.h"
#include "tests/sound_input/track_rig.h"

using sound_test::toneMs;

namespace {

// What the game's preload target does for a sound: a holder object bound to
// the raw entry's track, under the manager's lock.
class PreloadSounds final : public ArchivePreloadTarget {
public:
    explicit PreloadSounds(DSoundObjectManager& manager) : manager_(manager) {}
    void preloadImage(const std::string& /*name*/) override {}
    void preloadSound(const std::string& name) override {
        std::lock_guard lock(manager_.mutex());
        if (DSoundObject* holder = manager_.createObject()) {
            if (SUCCEEDED(manager_.loadSound(name, kSoundTypeRaw, holder))) {
                loads.fetch_add(1);
            }
        }
    }
    std::atomic<int> loads{0};

private:
    DSoundObjectManager& manager_;
};

}  // namespace

TEST(SoundConcurrency, WorkerLoadsBesideTheSoundStep) {
    sound_test::SoundFolder folder;
    for (int i = 0; i < 8; ++i) {
        folder.addRaw("fx" + std::to_string(i) + ".wav.raw", toneMs(2500 + 100 * i));
    }
    folder.pack();
    DSoundManager::setDeviceFactory(nullptr);  // the real output: SDL's dummy driver
    DSoundObjectManager manager;
    ASSERT_EQ(manager.soundManager_->device()->kind(), platform::audio::DeviceKind::Output);
    PreloadSounds target(manager);
    archiveManager->setPreloadTarget(&target);
    for (int i = 0; i < 8; ++i) {
        archiveManager->queuePreload(2, "fx" + std::to_string(i) + ".wav.raw");
    }
    for (int frame = 0; frame < 200; ++frame) {
        {
            std::lock_guard lock(manager.mutex());
            if (frame % 10 == 0) {
                DSoundObject* object = manager.createObject();
                if (SUCCEEDED(manager.playSound("fx" + std::to_string(frame / 10 % 8) + ".wav.raw",
                                                kSoundTypeRaw, object))) {
                    object->track_->looping_ = 1;
                    object->track_->decoder_->loop_ = 1;
                    object->track_->play();
                }
            }
            manager.update();
            manager.sweep();
        }
        folder.clock().advance(16);
    }
    // The worker signals done after each batch it took; a loaded machine can
    // split the eight requests into several batches, so the test waits for
    // the loads themselves (with a generous guard), not for one signal.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (target.loads.load() < 8 && std::chrono::steady_clock::now() < guard) {
        archiveManager->waitPreloadDone(1000);
    }
    archiveManager->setPreloadTarget(nullptr);
    EXPECT_EQ(target.loads.load(), 8);
    EXPECT_EQ(manager.trackCount(), 9u);  // eight sounds and the voice stream track
}
