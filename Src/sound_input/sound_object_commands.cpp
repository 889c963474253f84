// The sound-object manager as the runtime's sound commands see it
// (SoundCommandTarget). Each call takes the manager's lock.

#include "Src/sound_input/sound_object_manager.h"

namespace {

// The runtime only ever passes back objects the manager made.
DSoundObject& asSound(BulletObject& object) { return static_cast<DSoundObject&>(object); }
const DSoundObject& asSound(const BulletObject& object) {
    return static_cast<const DSoundObject&>(object);
}

}  // namespace

// Stores the category and at once gives the object that category's current volume; otherwise it
// would keep its old one until the next setCategoryDb. getCategoryDb yields 0 for a category
// outside 0 to 2.
void DSoundObjectManager::setCategory(BulletObject& sound, int32_t category) {
    std::lock_guard lock(mutex_);
    DSoundObject& object = asSound(sound);
    object.category_ = category;
    object.setCategoryVolume(getCategoryDb(category));
}

int32_t DSoundObjectManager::category(const BulletObject& sound) {
    return asSound(sound).category_;
}

bool DSoundObjectManager::isRestartAllowed(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Without a sound manager the answer is true, so no name is held back.
    return !soundManager_ || soundManager_->isRestartAllowed(name) != 0;
}

// Passing a pointer picks the DSoundObject* overload, which takes the lock and does the binding;
// passing the reference on would call this method again without end.
bool DSoundObjectManager::playSound(const std::string& name, int32_t type, BulletObject& sound) {
    return SUCCEEDED(playSound(name, type, &asSound(sound)));
}

bool DSoundObjectManager::loadSound(const std::string& name, int32_t type, BulletObject& holder) {
    return SUCCEEDED(loadSound(name, type, &asSound(holder)));
}

void DSoundObjectManager::setLoop(BulletObject& sound, bool loop, uint32_t loopStart) {
    std::lock_guard lock(mutex_);
    // Null before a sound is bound and again after detachTrack; the loop request is then dropped,
    // not remembered for a later track.
    DSoundTrack* track = asSound(sound).track_;
    if (track == nullptr) {
        return;
    }
    track->looping_ = loop ? 1 : 0;
    track->loopStart_ = loopStart;
    // The decoder has loop fields of its own, so both sides must change together; without a
    // decoder only the track's are set.
    if (track->decoder_) {
        track->decoder_->loop_ = track->looping_;
        track->decoder_->loopStart_ = loopStart;
    }
}

void DSoundObjectManager::setVolume(BulletObject& sound, int32_t volume) {
    std::lock_guard lock(mutex_);
    asSound(sound).setVolume(volume);
}

void DSoundObjectManager::playTrack(BulletObject& sound) {
    std::lock_guard lock(mutex_);
    if (DSoundTrack* track = asSound(sound).track_) {
        track->play();
    }
}

void DSoundObjectManager::fadeTo(BulletObject& sound, int32_t target, int32_t frames) {
    std::lock_guard lock(mutex_);
    asSound(sound).fadeTo(target, frames);
}

void DSoundObjectManager::fadeAll(int32_t target, int32_t frames) {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        if (object != nullptr) {
            object->fadeTo(target, frames);
        }
    }
}

void DSoundObjectManager::fadeLabelled(WNameId label, int32_t target, int32_t frames) {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        // The label alone decides, so an object that has vanished but is not yet swept is faded
        // too.
        if (object != nullptr && object->patternName_ == label) {
            object->fadeTo(target, frames);
        }
    }
}
