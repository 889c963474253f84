/*
 * Passes the runtime's sound commands on to the sound-object manager, turning each BulletObject
 * back into the DSoundObject behind it. Calls that change a sound or its track, or walk the object
 * list, hold the manager's mutex here for their whole body; playing, loading and creating go
 * straight to the manager's own methods. A sound has a track pointer that may be null, and the
 * track commands then do nothing.
 */
#include "Src/sound_input/sound_command_link.h"

namespace {

// The runtime only ever passes back objects the manager made.
DSoundObject& asSound(BulletObject& object) { return static_cast<DSoundObject&>(object); }
// The cast is unchecked, so an object of another type would be undefined behaviour.
const DSoundObject& asSound(const BulletObject& object) {
    return static_cast<const DSoundObject&>(object);
}

}  // namespace

bool SoundCommandLink::noteStarted(WNameId label) { return manager_.markStarted(label) != 0; }

BulletObject* SoundCommandLink::addObject() { return manager_.addObject(); }

BulletObject* SoundCommandLink::current() { return manager_.getCurrent(); }

void SoundCommandLink::setCategory(BulletObject& sound, int32_t category) {
    std::lock_guard lock(manager_.mutex());
    DSoundObject& object = asSound(sound);
    object.category_ = category;
    // Done under the same lock as the line above, so no other holder of the mutex sees the new
    // category with the old category's volume.
    object.setCategoryVolume(manager_.getCategoryDb(category));
}

int32_t SoundCommandLink::category(const BulletObject& sound) { return asSound(sound).category_; }

bool SoundCommandLink::isRestartAllowed(const std::string& name) {
    std::lock_guard lock(manager_.mutex());
    // Without a sound manager every name counts as allowed.
    return !manager_.soundManager_ || manager_.soundManager_->isRestartAllowed(name) != 0;
}

bool SoundCommandLink::playSound(const std::string& name, int32_t type, BulletObject& sound) {
    return SUCCEEDED(manager_.playSound(name, type, &asSound(sound)));
}

bool SoundCommandLink::loadSound(const std::string& name, int32_t type, BulletObject& holder) {
    return SUCCEEDED(manager_.loadSound(name, type, &asSound(holder)));
}

void SoundCommandLink::setLoop(BulletObject& sound, bool loop, uint32_t loopStart) {
    std::lock_guard lock(manager_.mutex());
    DSoundTrack* track = asSound(sound).track_;
    // The setting is not kept for later: a loop set before the sound has a track is lost.
    if (track == nullptr) {
        return;
    }
    track->looping_ = loop ? 1 : 0;
    track->loopStart_ = loopStart;
    // Wrapping happens in the decoder, which reads its own copies of the flag and the start
    // offset, so both must change together with the track's.
    if (track->decoder_) {
        track->decoder_->loop_ = track->looping_;
        track->decoder_->loopStart_ = loopStart;
    }
}

void SoundCommandLink::setVolume(BulletObject& sound, int32_t volume) {
    std::lock_guard lock(manager_.mutex());
    asSound(sound).setVolume(volume);
}

void SoundCommandLink::playTrack(BulletObject& sound) {
    std::lock_guard lock(manager_.mutex());
    if (DSoundTrack* track = asSound(sound).track_) {
        track->play();
    }
}

void SoundCommandLink::fadeTo(BulletObject& sound, int32_t target, int32_t frames) {
    std::lock_guard lock(manager_.mutex());
    asSound(sound).fadeTo(target, frames);
}

void SoundCommandLink::fadeAll(int32_t target, int32_t frames) {
    std::lock_guard lock(manager_.mutex());
    for (DSoundObject* object : manager_.objects_) {
        // The list can hold empty entries.
        if (object != nullptr) {
            object->fadeTo(target, frames);
        }
    }
}

void SoundCommandLink::fadeLabelled(WNameId label, int32_t target, int32_t frames) {
    std::lock_guard lock(manager_.mutex());
    for (DSoundObject* object : manager_.objects_) {
        // Every sound with this label fades, not just the first match.
        if (object != nullptr && object->patternName_ == label) {
            object->fadeTo(target, frames);
        }
    }
}

void SoundCommandLink::playDirect(const std::string& name) { manager_.playDirect(name); }

void SoundCommandLink::stopDirect() { manager_.stopDirect(); }
