// Sound objects and categories: combined volumes, fades, level changes,
// binding and take-over, one start per key per frame, the sweep, and a
// steady frame that allocates nothing.

#include <gtest/gtest.h>

#include "Src/sound_input/sound_object_manager.h"
#include "tests/sound_input/track_rig.h"

using sound_test::toneMs;
using sound_test::TrackRig;

namespace {

// A sound-object manager on the pull device, over the rig's folder.
class ObjectRig : public TrackRig {
public:
    DSoundObjectManager& startObjects() {
        folder().pack();
        objects_ = std::make_unique<DSoundObjectManager>();
        return *objects_;
    }
    ~ObjectRig() { objects_.reset(); }
    DSoundObjectManager& objects() { return *objects_; }
    // A new object playing the raw entry `name` with its track started; null
    // when the sound does not load.
    DSoundObject* startPlaying(const char* name) {
        DSoundObject* object = objects_->createObject();
        if (objects_->playSound(name, kSoundTypeRaw, object) != S_OK) {
            return nullptr;
        }
        object->track_->play();
        return object;
    }
    // One frame: time passes, the device mixes, the manager updates and sweeps.
    void frame() {
        folder().clock().advance(16);
        out_.resize(706 * 2);
        objects_->soundManager_->device()->mix(out_.data(), 706);
        objects_->update();
        objects_->sweep();
        ++frames().frameNumber;
    }

private:
    std::unique_ptr<DSoundObjectManager> objects_;
    std::vector<int16_t> out_;
};

}  // namespace

TEST(SoundVolumes, CombinedVolume) {
    struct Case {
        int32_t volume, category, combined;
    } cases[] = {{0, -500, -500}, {-1000, -500, -1450}, {0, -10000, -10000},
                 {-3000, -10000, -10000}, {0, 0, 0}, {-10000, 0, -10000}};
    for (const Case& c : cases) {
        EXPECT_EQ(combineVolumes(c.volume, c.category), c.combined) << c.volume << " " << c.category;
    }
}

TEST(SoundObjects, VolumesReachTheTrack) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(3000));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* object = manager.createObject();
    // Without a track nothing is stored.
    object->setVolume(-700);
    EXPECT_EQ(object->volume_, 0);
    ASSERT_EQ(manager.playSound("a.wav.raw", kSoundTypeRaw, object), S_OK);
    EXPECT_TRUE(object->hasName("a.wav.raw"));
    object->setCategoryVolume(-500);
    object->setVolume(-1000);
    EXPECT_EQ(object->track_->requestedVolume_, -1450);
    // Level 0 silences whatever the object's volume.
    manager.setCategoryDb(kSoundCategoryEffect, -10000);
    EXPECT_EQ(object->track_->requestedVolume_, -10000);
}

TEST(SoundObjects, Fades) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(9000));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* object = manager.createObject();
    ASSERT_EQ(manager.playSound("a.wav.raw", kSoundTypeRaw, object), S_OK);
    object->track_->looping_ = 1;
    object->track_->play();
    object->fadeTo(-1000, 3);
    std::vector<int32_t> volumes;
    for (int i = 0; i < 4; ++i) {
        rig.frame();
        volumes.push_back(object->volume_);
    }
    EXPECT_EQ(volumes, (std::vector<int32_t>{-333, -666, -1000, -1000}));
    // Term 0: at once, and the fade ends on the next frame.
    object->fadeTo(-10000, 0);
    EXPECT_EQ(object->volume_, -10000);
    EXPECT_EQ(object->track_->requestedVolume_, -10000);
    // Fade and stop: stopped and vanished on the next frame.
    object->fadeToAndStop(-10000, 0);
    rig.frame();
    EXPECT_EQ(manager.objectCount(), 0u);
    EXPECT_EQ(manager.soundManager_->tracks_.back()->playing_, 0);
}

TEST(SoundCategories, LevelsAndSavedVolumes) {
    ObjectRig rig;
    DSoundObjectManager& manager = rig.startObjects();
    EXPECT_EQ(manager.setCategoryLevel(1, 7), 5);
    EXPECT_EQ(manager.getCategoryDb(1), 0);
    manager.setCategoryDb(1, -123);
    EXPECT_EQ(manager.setCategoryLevel(1, 5), 5);
    EXPECT_EQ(manager.getCategoryDb(1), -123);
    EXPECT_EQ(manager.setCategoryLevel(1, 7), 5);
    EXPECT_EQ(manager.getCategoryDb(1), 0);
    // Saved volumes: the highest level whose volume does not exceed them.
    struct Case {
        int32_t category, db, level;
    } cases[] = {{0, -500, 5}, {1, -500, 3}, {2, 0, 5},   {0, -1400, 2},
                 {1, -10000, 0}, {0, -20000, 0}, {1, -2400, 1}};
    for (const Case& c : cases) {
        manager.applySavedVolume(c.category, c.db);
        EXPECT_EQ(manager.getCategoryLevel(c.category), c.level) << c.category << " " << c.db;
        EXPECT_EQ(manager.getCategoryDb(c.category), c.db);
    }
}

TEST(SoundObjects, PlaySoundTakesOverAHeldTrackAndRefusalsVanish) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(3000));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* first = rig.startPlaying("a.wav.raw");
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 5; ++i) {
        rig.frame();
    }
    DSoundObject* second = manager.createObject();
    ASSERT_EQ(manager.playSound("a.wav.raw", kSoundTypeRaw, second), S_OK);
    EXPECT_EQ(second->track_, first->track_);
    EXPECT_EQ(first->isVanished(), 1);
    EXPECT_EQ(first->track_->playing_, 1);  // vanished, not stopped
    // Within four frames the same name is refused and the object vanishes.
    DSoundObject* third = manager.createObject();
    EXPECT_EQ(manager.playSound("a.wav.raw", kSoundTypeRaw, third), E_FAIL);
    EXPECT_EQ(third->isVanished(), 1);
    rig.frame();
    EXPECT_EQ(manager.objectCount(), 1u);
    // A missing sound fails cleanly.
    DSoundObject* missing = manager.createObject();
    EXPECT_EQ(manager.loadSound("missing.wav.raw", kSoundTypeRaw, missing), E_FAIL);
    EXPECT_EQ(missing->isVanished(), 1);
}

TEST(SoundObjects, LoadSoundOfALoadedSoundBindsIt) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(3000));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* holder = manager.createObject();
    ASSERT_EQ(manager.loadSound("a.wav.raw", kSoundTypeRaw, holder), S_OK);
    DSoundObject* again = manager.createObject();
    EXPECT_EQ(manager.loadSound("a.wav.raw", kSoundTypeRaw, again), S_OK);
    EXPECT_EQ(again->track_, holder->track_);
    EXPECT_EQ(again->isVanished(), 0);
    EXPECT_EQ(holder->track_->getUseCount(), 2);
}

TEST(SoundObjects, OneStartPerKeyPerFrame) {
    ObjectRig rig;
    DSoundObjectManager& manager = rig.startObjects();
    const WNameId key = WNameId::intern(L"shot");
    EXPECT_EQ(manager.markStarted(key), 1);
    EXPECT_EQ(manager.markStarted(key), 0);
    EXPECT_EQ(manager.markStarted(emptyWideNameId()), 1);
    EXPECT_EQ(manager.markStarted(emptyWideNameId()), 1);
    rig.frame();
    EXPECT_EQ(manager.markStarted(key), 1);
}

TEST(SoundObjects, KeysNamesAndVanishSound) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(3000));
    rig.folder().addRaw("b.wav.raw", toneMs(3000));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* a = manager.createObject();
    DSoundObject* b = manager.createObject();
    a->patternName_ = WNameId::intern(L"music");
    ASSERT_EQ(manager.playSound("a.wav.raw", kSoundTypeRaw, a), S_OK);
    ASSERT_EQ(manager.playSound("b.wav.raw", kSoundTypeRaw, b), S_OK);
    a->track_->play();
    b->track_->play();
    EXPECT_EQ(manager.isKeyPlaying(WNameId::intern(L"music")), 1);
    manager.stopByKey(WNameId::intern(L"music"));
    EXPECT_EQ(manager.isKeyPlaying(WNameId::intern(L"music")), 0);
    EXPECT_EQ(a->track_->playing_, 0);
    manager.stopByName(NameId::intern("b.wav.raw"));
    EXPECT_EQ(b->isVanished(), 1);
    // vanishSound deletes the objects and leaves their tracks as they are.
    rig.frames().frameNumber += 5;
    DSoundObject* c = manager.createObject();
    ASSERT_EQ(manager.playSound("a.wav.raw", kSoundTypeRaw, c), S_OK);
    DSoundTrack* track = c->track_;
    track->play();
    manager.vanishSound();
    EXPECT_EQ(manager.objectCount(), 0u);
    EXPECT_EQ(track->playing_, 1);
    manager.stopAll();
    EXPECT_EQ(track->playing_, 0);
}

TEST(SoundObjects, ClearBgmLetsGoOfTheTracksItDeletes) {
    ObjectRig rig;
    rig.folder().addRaw("long.wav.raw", toneMs(10001));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* music = rig.startPlaying("long.wav.raw");
    ASSERT_NE(music, nullptr);
    manager.clearBgm();
    EXPECT_EQ(music->track_, nullptr);
    EXPECT_EQ(music->isVanished(), 1);
    rig.frame();  // nothing touches the deleted track
    EXPECT_EQ(manager.objectCount(), 0u);
}

TEST(SoundObjects, NonLoopingSoundVanishesItsObjectWhenItEnds) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(300));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* object = rig.startPlaying("a.wav.raw");
    ASSERT_NE(object, nullptr);
    int frames = 0;
    while (manager.objectCount() != 0 && frames < 100) {
        rig.frame();
        ++frames;
    }
    EXPECT_EQ(frames, 19);  // 300 ms in frames of 16 ms
}

// A short sound ends by the wall clock, the time spent paused included, so
// the tone outlasts the pause to be looked at after it.
TEST(SoundObjects, PauseKeepsTheObjectStill) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(2000));
    DSoundObjectManager& manager = rig.startObjects();
    DSoundObject* object = rig.startPlaying("a.wav.raw");
    ASSERT_NE(object, nullptr);
    object->fadeTo(-1000, 10);
    manager.pauseAll();
    for (int i = 0; i < 30; ++i) {
        rig.frame();
    }
    EXPECT_EQ(manager.objectCount(), 1u);
    EXPECT_EQ(object->volume_, 0);
    manager.restartSound();
    rig.frame();
    ASSERT_EQ(manager.objectCount(), 1u);
    EXPECT_EQ(object->volume_, -100);
}

// The time spent paused counts toward a short sound's end: resumed after it
// ran out, the sound ends on the next frame.
TEST(SoundObjects, AShortSoundPausedPastItsEndEndsOnResume) {
    ObjectRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(300));
    DSoundObjectManager& manager = rig.startObjects();
    ASSERT_NE(rig.startPlaying("a.wav.raw"), nullptr);
    manager.pauseAll();
    for (int i = 0; i < 30; ++i) {
        rig.frame();
    }
    EXPECT_EQ(manager.objectCount(), 1u);
    manager.restartSound();
    rig.frame();
    EXPECT_EQ(manager.objectCount(), 0u);
}

// A voice that cannot be opened plays nothing and keeps its object no longer
// than a frame or two, however long the voice before it was.
TEST(SoundObjects, MissingVoiceAfterALongOneTakesNoTime) {
    ObjectRig rig;
    rig.folder().addOgg("v\\long.ogg", sound_synth::tone(300.0, 3.0, 22050, 1, 9000.0));
    DSoundObjectManager& manager = rig.startObjects();
    ASSERT_NE(manager.streamTrack_, nullptr);
    manager.playDirect("v\\long.ogg");
    EXPECT_EQ(manager.streamTrack_->lengthMs_, 3000u);
    rig.frame();
    manager.playDirect("v\\missing.ogg");
    EXPECT_EQ(manager.streamTrack_->lengthMs_, 0u);
    EXPECT_EQ(manager.streamTrack_->decoder_->getTotalTime(), 0.0);
    for (int i = 0; i < 5; ++i) {
        rig.frame();
    }
    EXPECT_EQ(manager.voiceObject_, nullptr);
    EXPECT_EQ(manager.objectCount(), 0u);
}

TEST(SoundObjects, DirectVoiceTwice) {
    ObjectRig rig;
    rig.folder().addOgg("v\\one.ogg", sound_synth::tone(300.0, 1.0, 22050, 1, 9000.0));
    rig.folder().addOgg("v\\two.ogg", sound_synth::tone(500.0, 0.5, 44100, 2, 9000.0));
    DSoundObjectManager& manager = rig.startObjects();
    manager.applySavedVolume(kSoundCategoryVoice, -400);
    ASSERT_NE(manager.streamTrack_, nullptr);
    manager.playDirect("v\\one.ogg");
    DSoundObject* first = manager.voiceObject_;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->category_, kSoundCategoryVoice);
    EXPECT_EQ(manager.streamTrack_->requestedVolume_, -400);
    EXPECT_EQ(manager.streamTrack_->lengthMs_, 1000u);
    rig.frame();
    manager.playDirect("v\\two.ogg");
    EXPECT_EQ(first->isVanished(), 1);
    DSoundObject* second = manager.voiceObject_;
    EXPECT_NE(second, first);
    EXPECT_EQ(manager.streamTrack_->lengthMs_, 500u);
    EXPECT_EQ(manager.streamTrack_->playing_, 1);
    EXPECT_EQ(manager.streamTrack_->decoder_->name_, "v\\two.ogg");
    for (int i = 0; i < 40; ++i) {
        rig.frame();
    }
    EXPECT_EQ(manager.voiceObject_, nullptr);
    EXPECT_EQ(manager.objectCount(), 0u);
    manager.stopDirect();
}
