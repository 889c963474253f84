#pragma once
// What the sound commands (cmd_sound.cpp) drive in the sound subsystem, which
// sits above the runtime in the link graph. The sound-object manager's side
// implements this and installs it at start-up (setSoundCommandTarget); while
// none is installed the sound commands do nothing, as a game without sound
// objects would.
//
// Sound objects are bullet objects to the runtime: it gives them their
// programs and labels; everything sound-specific goes through here. Names
// are sound names as the documents give them (".wav.raw" already appended by
// the reader); `type` is the sound type code (1555 Ogg Vorbis of the pack
// "sound", 1556 a WAV file, 1557 a raw entry of the pack "raw").
//
// Thread rule: main thread only, like the commands.

#include <cstdint>
#include <string>

#include "Src/core/name_id.h"

class BulletObject;

class SoundCommandTarget {
public:
    virtual ~SoundCommandTarget() = default;

    // True the first time a label is started in this frame (always for the
    // empty label).
    virtual bool noteStarted(WNameId label) = 0;
    // A new sound object at the end of the manager's list; null when none.
    virtual BulletObject* addObject() = 0;
    // The sound object whose program runs; null outside sound programs.
    virtual BulletObject* current() = 0;
    // The object's category (0 effect, 1 music, 2 voice) and that category's
    // volume.
    virtual void setCategory(BulletObject& sound, int32_t category) = 0;
    virtual int32_t category(const BulletObject& sound) = 0;
    // The four-frame rule of the sound manager.
    virtual bool isRestartAllowed(const std::string& name) = 0;
    // Binds the track for starting (refused within four frames of the name's
    // last start); false, the object vanished, when none can be had.
    virtual bool playSound(const std::string& name, int32_t type, BulletObject& sound) = 0;
    // Loads into the track cache and binds without playing; false when the
    // sound cannot be loaded.
    virtual bool loadSound(const std::string& name, int32_t type, BulletObject& holder) = 0;
    // Loop flag and loop start (bytes of PCM) of the object's track and its
    // decoder; nothing without a track.
    virtual void setLoop(BulletObject& sound, bool loop, uint32_t loopStart) = 0;
    // The object's own volume (hundredths of a decibel); the track plays it
    // combined with the category volume.
    virtual void setVolume(BulletObject& sound, int32_t volume) = 0;
    virtual void playTrack(BulletObject& sound) = 0;
    virtual void fadeTo(BulletObject& sound, int32_t target, int32_t frames) = 0;
    // The fade on every sound object, or on those whose label is `label`.
    virtual void fadeAll(int32_t target, int32_t frames) = 0;
    virtual void fadeLabelled(WNameId label, int32_t target, int32_t frames) = 0;
    // The direct voice: plays a voice name on the stream track (the earlier
    // voice object vanishes); stopDirect vanishes it and stops the track.
    virtual void playDirect(const std::string& name) = 0;
    virtual void stopDirect() = 0;
};

// The installed target; null while there is none.
SoundCommandTarget* soundCommandTarget();
void setSoundCommandTarget(SoundCommandTarget* target);
