#pragma once
// DSoundObject: a sound that plays in the game, a bullet object holding one
// borrowed track. Being a bullet object gives it a name, a key (its pattern
// name), a program of its own (fades, volume changes) and the vanish flag, so
// the commands that remove objects by name or key stop sounds too.
//
// Ownership: blocks of DSoundObjectAllocator; the DSoundObjectManager owns
// every object and deletes it in its sweep once vanished. The track belongs
// to the DSoundManager: deleting the object neither stops nor releases it.
//
// Volumes are hundredths of a decibel. The track plays the combination of the
// object's volume v and its category volume c:
// (v + 10000) * (c + 10000) / 10000 - 10000, truncating.

#include <cstdint>

#include "Src/objects/bullet_object.h"
#include "Src/sound_input/dsound_track.h"

// Sound categories.
inline constexpr int32_t kSoundCategoryEffect = 0;
inline constexpr int32_t kSoundCategoryMusic = 1;
inline constexpr int32_t kSoundCategoryVoice = 2;

int32_t combineVolumes(int32_t volume, int32_t categoryVolume);

class DSoundObject : public BulletObject {
    VELLIS_POOLED_CLASS(DSoundObject)

public:
    DSoundObject();
    ~DSoundObject() override;

    // Back to the state after construction (the track is let go, not stopped).
    void reset() override;
    // Nothing while vanished or while the track is paused.
    int execRuntime() override;
    // Once per frame from the manager's update: the motion step, then, with a
    // track that is not paused, the fade step and the track's update; a track
    // that stopped playing vanishes the object.
    void move() override;

    virtual void stop();
    virtual void pause();
    virtual void resume();

    void setCategoryVolume(int32_t categoryVolume);
    // Only with a track: the object's volume and the track's.
    void setVolume(int32_t volume);
    // A fade to `target` over `frames` frames (0: at once).
    void fadeTo(int32_t target, int32_t frames);
    // The same, then stop and vanish.
    void fadeToAndStop(int32_t target, int32_t frames);
    void stepFade();

    DSoundTrack* track_ = nullptr;
    int32_t volume_ = 0;
    int32_t fadeTarget_ = 0;
    int32_t fadeStep_ = 0;
    int32_t categoryVolume_ = 0;
    int32_t fading_ = 0;
    int32_t fadeFrames_ = 1;
    int32_t category_ = kSoundCategoryEffect;
    int32_t stopAfterFade_ = 0;
};

VELLIS_POOL_TRAITS(DSoundObject, "DSoundObjectAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)

// The sound objects' pool: prefill(kDSoundObjectPrefill) at game
// initialisation, freeAll() at shutdown. Used under the sound-object
// manager's lock only.
using DSoundObjectAllocator = ObjectAllocator<DSoundObject>;
