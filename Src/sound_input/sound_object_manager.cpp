/*
 * Keeps the list of sound objects and binds them to tracks that the DSoundManager hands out. An
 * object joins the list through createObject, gets its track from playSound or loadSound, is moved
 * by update, and has its program run by sweep, which also deletes it once vanished. Stopping by
 * key or name marks objects as vanished and leaves the deletion to that sweep. Volumes are held
 * per category as a level and a decibel value, and a change is pushed to the objects of that
 * category. Locked methods call one another, so the mutex has to be recursive.
 */
#include "Src/sound_input/sound_object_manager.h"

#include <algorithm>
#include <new>

#include "shared/debug_info.h"

DSoundObjectManager* soundObjectManager = nullptr;

namespace {

// Category volume per level, hundredths of a decibel: effects, then music
// and voice.
constexpr int32_t kEffectDb[6] = {-10000, -2400, -1500, -1200, -900, -500};
// The voice category reads this table too, since levelVolume treats whatever is not the effect
// category as music.
constexpr int32_t kMusicDb[6] = {-10000, -2400, -1200, -800, -400, 0};

bool validCategory(int32_t category) { return category >= 0 && category < 3; }

}  // namespace

DSoundObjectManager::DSoundObjectManager() : soundManager_(std::make_unique<DSoundManager>()) {
    const HRESULT hr = soundManager_->init();
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
    }
    // Lets the sound manager report a track it is about to delete, so that no object or
    // streamTrack_ is left pointing at it.
    soundManager_->onTrackDelete_ = [this](DSoundTrack* track) { detachTrack(track); };
    startedKeys_.reserve(32);
    // Voices stream through one track of their own.
    createStreamTrack(kSoundTypeOgg);
}

// Objects go before the sound manager because they point at its tracks. With the list emptied and
// streamTrack_ cleared, a track deletion reported during reset finds nothing left to detach.
DSoundObjectManager::~DSoundObjectManager() {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        delete object;
    }
    objects_.clear();
    voiceObject_ = nullptr;
    streamTrack_ = nullptr;
    soundManager_.reset();
}

// The result is S_OK even when no track could be made; playDirect tests streamTrack_ for null
// instead.
HRESULT DSoundObjectManager::createStreamTrack(SoundTypeCode type) {
    std::lock_guard lock(mutex_);
    streamTrack_ = soundManager_ ? soundManager_->createStreamTrack(type) : nullptr;
    return S_OK;
}

DSoundObject* DSoundObjectManager::createObject() {
    std::lock_guard lock(mutex_);
    DSoundObject* object = nullptr;
    try {
        object = new DSoundObject();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    objects_.push_back(object);
    return object;
}

// Clears the two side pointers that may name the object before freeing it. The list entry is not
// touched: the caller must erase it, as sweep does right after.
void DSoundObjectManager::deleteObject(DSoundObject* object) {
    if (object == voiceObject_) {
        voiceObject_ = nullptr;
    }
    if (object == current_) {
        current_ = nullptr;
    }
    delete object;
}

// Objects that lose their track are vanished but stay in objects_, so the list is not changed
// during this walk; the next sweep removes them.
void DSoundObjectManager::detachTrack(DSoundTrack* track) {
    for (DSoundObject* object : objects_) {
        if (object != nullptr && object->track_ == track) {
            object->track_ = nullptr;
            object->setVanish(1);
        }
    }
    if (streamTrack_ == track) {
        streamTrack_ = nullptr;
    }
}

HRESULT DSoundObjectManager::playSound(const std::string& name, SoundTypeCode type,
                                       DSoundObject* object) {
    std::lock_guard lock(mutex_);
    if (object == nullptr) {
        return E_POINTER;
    }
    // Only WAV names get the folder: "a.wav" becomes "Contents\sound\a.wav", while other types
    // pass their name through unchanged.
    const std::string path = type == kSoundTypeWav ? "Contents\\sound\\" + name : name;
    DSoundTrack* track = soundManager_ ? soundManager_->getPlayTrack(path, type) : nullptr;
    if (track == nullptr) {
        object->setVanish(1);
        return E_FAIL;
    }
    for (DSoundObject* older : objects_) {
        // The object itself is left out, so one that starts its own track again is not vanished by
        // its own call.
        if (older != nullptr && older != object && older->track_ == track) {
            older->setVanish(1);
            break;
        }
    }
    object->track_ = track;
    track->setVolume(object->volume_);
    object->setName(name);
    return S_OK;
}

// Differs from playSound in asking getTrack instead of getPlayTrack and in leaving other holders
// alone, so several objects may share one loaded track.
HRESULT DSoundObjectManager::loadSound(const std::string& name, SoundTypeCode type,
                                       DSoundObject* object) {
    std::lock_guard lock(mutex_);
    if (object == nullptr) {
        return E_POINTER;
    }
    const std::string path = type == kSoundTypeWav ? "Contents\\sound\\" + name : name;
    DSoundTrack* track = soundManager_ ? soundManager_->getTrack(path, type) : nullptr;
    if (track == nullptr) {
        object->setVanish(1);
        return E_FAIL;
    }
    object->track_ = track;
    track->setVolume(object->volume_);
    object->setName(name);
    return S_OK;
}

void DSoundObjectManager::update() {
    std::lock_guard lock(mutex_);
    // An object added while move runs goes to the list's end, which leaves list iterators valid,
    // and is reached in this same pass.
    for (auto it = objects_.begin(); it != objects_.end();) {
        current_ = *it;
        if (*it == nullptr) {
            it = objects_.erase(it);
            continue;
        }
        (*it)->move();
        ++it;
    }
    current_ = nullptr;
}

void DSoundObjectManager::sweep() {
    std::lock_guard lock(mutex_);
    for (auto it = objects_.begin(); it != objects_.end();) {
        DSoundObject* object = *it;
        current_ = object;
        if (object == nullptr) {
            it = objects_.erase(it);
            continue;
        }
        // An object that vanished earlier does not get to run its program again.
        if (object->isVanished() == 0) {
            object->execRuntime();
        }
        // Tested a second time because the program just run may have vanished its own object; that
        // object is then removed in this sweep, not a frame later.
        if (object->isVanished() != 0) {
            deleteObject(object);
            it = objects_.erase(it);
            continue;
        }
        ++it;
    }
    current_ = nullptr;
    // From here on each key may start a sound again.
    startedKeys_.clear();
}

void DSoundObjectManager::stopAll() {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        if (object != nullptr) {
            object->stop();
        }
    }
    if (soundManager_) {
        // The objects cover only tracks they are bound to; this second pass also stops tracks
        // without a holder.
        for (const auto& track : soundManager_->tracks_) {
            track->stop();
        }
    }
}

void DSoundObjectManager::pauseAll() {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        if (object != nullptr) {
            object->pause();
        }
    }
}

void DSoundObjectManager::restartSound() {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        if (object != nullptr) {
            object->resume();
        }
    }
}

void DSoundObjectManager::stopByKey(WNameId key) {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        if (object != nullptr && object->patternName_ == key) {
            object->stop();
            object->setVanish(1);
        }
    }
}

void DSoundObjectManager::stopByName(NameId name) {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        if (object != nullptr && object->hasNameId(name)) {
            object->stop();
            object->setVanish(1);
        }
    }
}

int DSoundObjectManager::isKeyPlaying(WNameId key) {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        // Vanished objects stay listed until the sweep, so they must not count as playing.
        if (object != nullptr && object->isVanished() == 0 && object->patternName_ == key) {
            return 1;
        }
    }
    return 0;
}

// For a key "k" the first call in a frame returns 1, the second 0, and the first call after the
// sweep 1 again.
int DSoundObjectManager::markStarted(WNameId key) {
    std::lock_guard lock(mutex_);
    if (key == emptyWideNameId()) {
        return 1;
    }
    if (std::find(startedKeys_.begin(), startedKeys_.end(), key) != startedKeys_.end()) {
        return 0;
    }
    startedKeys_.push_back(key);
    return 1;
}

// streamTrack_ is kept, because it belongs to the sound manager and the next playDirect needs it.
// Both object pointers are cleared, as they would otherwise name deleted objects.
void DSoundObjectManager::vanishSound() {
    std::lock_guard lock(mutex_);
    for (DSoundObject* object : objects_) {
        delete object;
    }
    objects_.clear();
    startedKeys_.clear();
    voiceObject_ = nullptr;
    current_ = nullptr;
}

// Changes the volume only; the stored level stays as it is, which lets applySavedVolume keep a
// volume that lies between two levels.
void DSoundObjectManager::setCategoryDb(int32_t category, int32_t db) {
    std::lock_guard lock(mutex_);
    if (!validCategory(category)) {
        return;
    }
    for (DSoundObject* object : objects_) {
        if (object != nullptr && object->category_ == category) {
            object->setCategoryVolume(db);
        }
    }
    categoryDb_[static_cast<size_t>(category)] = db;
}

int32_t DSoundObjectManager::getCategoryDb(int32_t category) const {
    return validCategory(category) ? categoryDb_[static_cast<size_t>(category)] : 0;
}

// Level 3 gives -1200 for effects and -800 for music or voice. A level of 9 is clamped to 5 and
// gives -500 or 0.
int32_t DSoundObjectManager::levelVolume(int32_t category, int32_t level) {
    const auto index = static_cast<size_t>(std::clamp(level, 0, 5));
    return category == kSoundCategoryEffect ? kEffectDb[index] : kMusicDb[index];
}

// Relies on the tables rising with the level, so the last match is the highest. For effects at
// -1000, level 3 (-1200) fits and level 4 (-900) does not, so the result is 3; for music at -1000
// it is 2.
int32_t DSoundObjectManager::levelForVolume(int32_t category, int32_t db) {
    int32_t level = 0;
    for (int32_t l = 0; l <= 5; ++l) {
        if (levelVolume(category, l) <= db) {
            level = l;
        }
    }
    return level;
}

// Keeps the exact volume and not the table's: music saved at -1000 gets level 2, whose table value
// is -1200, yet plays at -1000.
void DSoundObjectManager::applySavedVolume(int32_t category, int32_t db) {
    std::lock_guard lock(mutex_);
    if (!validCategory(category)) {
        return;
    }
    categoryLevel_[static_cast<size_t>(category)] = levelForVolume(category, db);
    setCategoryDb(category, db);
}

int32_t DSoundObjectManager::setCategoryLevel(int32_t category, int32_t level) {
    std::lock_guard lock(mutex_);
    if (!validCategory(category)) {
        return 0;
    }
    int32_t& stored = categoryLevel_[static_cast<size_t>(category)];
    // Compared before clamping. A volume set by applySavedVolume therefore survives a request for
    // its own level, while asking for 7 at stored level 5 passes this test, stores 5 and sets the
    // table volume.
    if (level == stored) {
        return stored;
    }
    stored = std::clamp(level, 0, 5);
    setCategoryDb(category, levelVolume(category, stored));
    return stored;
}

// The sum may leave the range, since setCategoryLevel clamps it: level 5 plus 1 asks for 6 and
// ends at 5. An invalid category returns 0.
int32_t DSoundObjectManager::addCategoryLevel(int32_t category, int32_t delta) {
    std::lock_guard lock(mutex_);
    return setCategoryLevel(category, getCategoryLevel(category) + delta);
}

int32_t DSoundObjectManager::getCategoryLevel(int32_t category) const {
    return validCategory(category)
               ? std::clamp(categoryLevel_[static_cast<size_t>(category)], 0, 5)
               : 0;
}

void DSoundObjectManager::clearBgm() {
    std::lock_guard lock(mutex_);
    if (soundManager_) {
        soundManager_->clearBgm();
    }
}

void DSoundObjectManager::releaseUnusedTracks() {
    std::lock_guard lock(mutex_);
    if (soundManager_) {
        soundManager_->releaseUnusedTracks();
    }
}

void DSoundObjectManager::resetTrackUseCounts() {
    std::lock_guard lock(mutex_);
    if (soundManager_) {
        for (const auto& track : soundManager_->tracks_) {
            track->setUseCount(0);
        }
    }
}

// The one stream track is handed from voice to voice: the last voice object is vanished, a new one
// takes the track, and only then is the new sound opened and played.
void DSoundObjectManager::playDirect(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (voiceObject_ != nullptr) {
        voiceObject_->setVanish(1);
        voiceObject_ = nullptr;
    }
    DSoundObject* object = createObject();
    if (object == nullptr) {
        return;
    }
    voiceObject_ = object;
    object->category_ = kSoundCategoryVoice;
    object->setCategoryVolume(getCategoryDb(kSoundCategoryVoice));
    // The new object then stays in the list without a track, and nothing plays.
    if (streamTrack_ == nullptr) {
        return;
    }
    // The earlier voice object let go of the track when it vanished; the
    // track now belongs to this one.
    for (DSoundObject* older : objects_) {
        if (older != object && older != nullptr && older->track_ == streamTrack_) {
            older->track_ = nullptr;
        }
    }
    object->track_ = streamTrack_;
    streamTrack_->setVolume(object->volume_);
    streamTrack_->stopAndRewind();
    streamTrack_->open(name);
    // The track is reused, so loop settings left from an earlier voice must be cleared, on the
    // track and on its decoder alike.
    streamTrack_->looping_ = 0;
    streamTrack_->loopStart_ = 0;
    if (streamTrack_->decoder_) {
        streamTrack_->decoder_->loop_ = 0;
    }
    streamTrack_->play();
    object->setVolume(0);
}

void DSoundObjectManager::stopDirect() {
    std::lock_guard lock(mutex_);
    if (voiceObject_ != nullptr) {
        voiceObject_->setVanish(1);
        voiceObject_ = nullptr;
    }
    // The track is stopped directly because it outlives the voice object; the pointer is kept for
    // the next playDirect.
    if (streamTrack_ != nullptr) {
        streamTrack_->stop();
    }
}

size_t DSoundObjectManager::objectCount() {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

size_t DSoundObjectManager::trackCount() {
    std::lock_guard lock(mutex_);
    return soundManager_ ? soundManager_->trackCount() : 0;
}
