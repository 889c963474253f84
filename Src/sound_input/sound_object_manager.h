#pragma once
// DSoundObjectManager: the single owner of every sound object and of the
// DSoundManager, with the three sound categories (0 effects, 1 music,
// 2 voice), each a level 0 to 5 and a volume in hundredths of a decibel.
//
// Invariants:
//   - every object in objects_ is owned here and deleted by the sweep once
//     vanished (or by vanishSound and the destructor);
//   - an object's track is either null or a live track of soundManager_: a
//     track about to be deleted is first taken from the objects that hold it;
//   - a key starts at most one sound per frame (startedKeys_, emptied by the
//     sweep).
//
// It is the sound commands' control (pause, restart, vanish, music, volume
// levels), the target of the runtime's sound-object commands and the system
// variables' view of the levels.
//
// Thread rule: the main thread, and the archive worker's sound loads
// (preloadSound). Every public operation takes the manager's lock (one
// recursive mutex), so a worker load and the main thread's sound step and
// sound commands never overlap; the lock is never held while waiting for
// the audio device (the mixer takes only its own short lock).

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/sound_commands.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/sound_input/dsound_manager.h"
#include "Src/sound_input/dsound_object.h"

class DSoundObjectManager : public SoundControl, public SoundView, public SoundCommandTarget {
public:
    // Starts the sound manager (logging a failure and going on) and makes the
    // voice stream track (Ogg Vorbis, pack "sound").
    DSoundObjectManager();
    // Deletes every object, then the sound manager.
    ~DSoundObjectManager() override;
    DSoundObjectManager(const DSoundObjectManager&) = delete;
    DSoundObjectManager& operator=(const DSoundObjectManager&) = delete;

    // Binds the object to the track of that name for starting (a WAV name
    // gets "Contents\sound\" in front): refused within four frames of the
    // name's last start or when the sound cannot be loaded (the object is
    // vanished, E_FAIL); an older holder of the track is vanished. The track
    // gets the object's plain volume; playing is the caller's.
    virtual HRESULT playSound(const std::string& name, SoundTypeCode type, DSoundObject* object);
    // Load ahead: binds the object to the track of that name (loaded now, or
    // the cached one with one more use); E_FAIL and the object vanished when
    // the sound cannot be loaded.
    virtual HRESULT loadSound(const std::string& name, SoundTypeCode type, DSoundObject* object);
    // The object whose per-frame work or program runs; null otherwise.
    virtual DSoundObject* getCurrent() const { return current_; }
    virtual HRESULT createStreamTrack(SoundTypeCode type);

    // The frame: update (fades, refills), then sweep (programs, removals).
    void update();
    void sweep();

    // A new object at the end of the list; null when no block could be had.
    DSoundObject* createObject();
    DSoundObject* addObject() override { return createObject(); }

    void stopAll();
    void pauseAll() override;
    void restartSound() override;
    void stopByKey(WNameId key);
    void stopByName(NameId name);
    int isKeyPlaying(WNameId key);
    // 1 for the empty key and for a key not started in this frame (noting
    // it); 0 for a repeat.
    int markStarted(WNameId key);
    // Deletes every object without stopping its track.
    void vanishSound() override;

    // Category volumes: every object of the category gets the new volume.
    void setCategoryDb(int32_t category, int32_t db);
    int32_t getCategoryDb(int32_t category) const;
    int32_t categoryVolume(int32_t category) const override { return getCategoryDb(category); }
    // Levels: asking for the stored level changes nothing; other requests
    // are clamped to 0..5 and set the category volume from the level table.
    int32_t setCategoryLevel(int32_t category, int32_t level);
    int32_t addCategoryLevel(int32_t category, int32_t delta) override;
    int32_t getCategoryLevel(int32_t category) const override;
    // The level table (0 effects, every other category the music column).
    static int32_t levelVolume(int32_t category, int32_t level);
    // The highest level whose volume does not exceed `db` (0 at least).
    static int32_t levelForVolume(int32_t category, int32_t db);
    // Start-up: a saved category volume, and the level that matches it.
    void applySavedVolume(int32_t category, int32_t db);

    // Track cache (the scene switch and the `clearbgm` word).
    void clearBgm() override;
    void releaseUnusedTracks();
    void resetTrackUseCounts();

    // The direct voice: vanishes the last one, plays "v\" names on the
    // stream track in the voice category; stopDirect vanishes it and stops
    // the stream track.
    void playDirect(const std::string& name) override;
    void stopDirect() override;

    // The runtime's sound-object commands (SoundCommandTarget): the objects
    // it passes back are this manager's own sound objects.
    bool noteStarted(WNameId label) override { return markStarted(label) != 0; }
    BulletObject* current() override { return getCurrent(); }
    void setCategory(BulletObject& sound, int32_t category) override;
    int32_t category(const BulletObject& sound) override;
    bool isRestartAllowed(const std::string& name) override;
    bool playSound(const std::string& name, int32_t type, BulletObject& sound) override;
    bool loadSound(const std::string& name, int32_t type, BulletObject& holder) override;
    void setLoop(BulletObject& sound, bool loop, uint32_t loopStart) override;
    void setVolume(BulletObject& sound, int32_t volume) override;
    void playTrack(BulletObject& sound) override;
    void fadeTo(BulletObject& sound, int32_t target, int32_t frames) override;
    void fadeAll(int32_t target, int32_t frames) override;
    void fadeLabelled(WNameId label, int32_t target, int32_t frames) override;

    // Diagnostics.
    size_t objectCount();
    size_t trackCount();
    bool hasSoundManager() const { return soundManager_ != nullptr; }

    std::recursive_mutex& mutex() { return mutex_; }

    std::unique_ptr<DSoundManager> soundManager_;
    std::array<int32_t, 3> categoryDb_{0, 0, 0};
    std::array<int32_t, 3> categoryLevel_{5, 5, 5};
    // Keys started in this frame (a handful; storage kept across frames).
    std::vector<WNameId> startedKeys_;
    DSoundObject* current_ = nullptr;
    // The list's nodes come from nodePool_, which keeps freed nodes for the
    // next sound: starting a sound allocates nothing once the pool has grown
    // to the most sounds alive at once.
    std::pmr::unsynchronized_pool_resource nodePool_;
    std::pmr::list<DSoundObject*> objects_{&nodePool_};
    DSoundObject* voiceObject_ = nullptr;
    DSoundTrack* streamTrack_ = nullptr;

private:
    void deleteObject(DSoundObject* object);
    void detachTrack(DSoundTrack* track);

    std::recursive_mutex mutex_;
};

extern DSoundObjectManager* soundObjectManager;
