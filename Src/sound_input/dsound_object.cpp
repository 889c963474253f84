/*
 * Plays one borrowed track and turns volume, category volume and fades into a single track volume.
 * Once per frame move advances the fade through stepFade, lets the track refill or end itself, and
 * vanishes the object when the track is no longer playing. Volume changes pass through
 * combineVolumes on their way to the track.
 */
#include "Src/sound_input/dsound_object.h"

#include <algorithm>
#include <climits>

// Volume -1000 in a category at -2000 gives 9000 * 8000 / 10000 - 10000 = -2800. A side at 0
// changes nothing, and a side at -10000 gives -10000 whatever the other is. The product is taken
// in 64 bits so that large inputs cannot overflow.
int32_t combineVolumes(int32_t volume, int32_t categoryVolume) {
    const int64_t combined = (static_cast<int64_t>(volume) + 10000) *
                                 (static_cast<int64_t>(categoryVolume) + 10000) / 10000 -
                             10000;
    return static_cast<int32_t>(std::clamp<int64_t>(combined, INT32_MIN, INT32_MAX));
}

DSoundObject::DSoundObject() { objectClass_ = ObjectClass::Sound; }

DSoundObject::~DSoundObject() = default;

void DSoundObject::reset() {
    track_ = nullptr;
    volume_ = 0;
    fadeTarget_ = 0;
    fading_ = 0;
    fadeStep_ = 0;
    categoryVolume_ = 0;
    category_ = kSoundCategoryEffect;
    stopAfterFade_ = 0;
    fadeFrames_ = 1;
    BulletObject::reset();
}

int DSoundObject::execRuntime() {
    if (isVanished() != 0 || (track_ != nullptr && track_->paused_ != 0)) {
        return 0;
    }
    return BulletObject::execRuntime();
}

void DSoundObject::move() {
    if (isVanished() != 0) {
        return;
    }
    BulletObject::move();
    if (track_ != nullptr && track_->paused_ == 0) {
        stepFade();
        if (track_ != nullptr) {
            track_->update();
            if (track_->playing_ == 0) {
                setVanish(1);
            }
        }
    }
}

void DSoundObject::stop() {
    if (track_ != nullptr) {
        track_->stop();
    }
}

void DSoundObject::pause() {
    if (track_ != nullptr) {
        track_->pause();
    }
}

void DSoundObject::resume() {
    if (track_ != nullptr) {
        track_->resume();
    }
}

// Stored even without a track, unlike the object's own volume.
void DSoundObject::setCategoryVolume(int32_t categoryVolume) {
    categoryVolume_ = categoryVolume;
    if (track_ != nullptr) {
        track_->setVolume(combineVolumes(volume_, categoryVolume_));
    }
}

void DSoundObject::setVolume(int32_t volume) {
    if (track_ != nullptr) {
        volume_ = volume;
        track_->setVolume(combineVolumes(volume_, categoryVolume_));
    }
}

void DSoundObject::fadeTo(int32_t target, int32_t frames) {
    fadeTarget_ = target;
    fading_ = 1;
    fadeFrames_ = frames;
    if (frames == 0) {
        if (track_ != nullptr) {
            volume_ = target;
            track_->setVolume(combineVolumes(volume_, categoryVolume_));
        }
        // One frame is left so that the next stepFade reaches the end branch, where the stop of
        // fadeToAndStop happens.
        fadeFrames_ = 1;
    }
    // A negative frame count ends the fade on the next step without a
    // division by it mattering; never divide by zero.
    fadeStep_ = fadeFrames_ != 0 ? (fadeTarget_ - volume_) / fadeFrames_ : 0;
}

void DSoundObject::fadeToAndStop(int32_t target, int32_t frames) {
    stopAfterFade_ = 1;
    fadeTo(target, frames);
}

// From 0 to -1000 over 30 frames the step is -33: 29 steps reach -957 and the last sets -1000
// exactly, so the truncated division leaves no error.
void DSoundObject::stepFade() {
    if (fading_ == 0) {
        return;
    }
    fadeFrames_ -= 1;
    // fading_ stays 1 after the end; the counter below zero is what keeps later calls idle.
    if (fadeFrames_ < 0) {
        return;
    }
    if (fadeFrames_ > 0) {
        setVolume(volume_ + fadeStep_);
        return;
    }
    setVolume(fadeTarget_);
    if (stopAfterFade_ != 0) {
        stop();
        setVanish(1);
    }
}
