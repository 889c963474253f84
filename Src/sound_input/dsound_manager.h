#pragma once
// DSoundManager: the sound device and every loaded sound, each a DSoundTrack,
// cached by name so that a sound started again reuses its track.
//
// Invariants:
//   - a name is started at most once in five frames (the four-frame rule);
//   - a track that failed to load is never cached: the next start of the
//     name tries again;
//   - tracks leave only through clearBgm, releaseUnusedTracks or the
//     destructor, and whoever borrowed one hears of it first (onTrackDelete_).
//
// Created and owned by the sound-object manager, the only way the game
// reaches it. Thread rule: the sound-object manager's lock.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "Src/core/name_id.h"
#include "Src/sound_input/dsound_track.h"
#include "platform/audio/audio_device.h"

class DSoundManager {
public:
    using DeviceFactory = std::unique_ptr<platform::audio::AudioDevice> (*)();
    // Where the device comes from (tests install the pull device); null: the
    // output device.
    static void setDeviceFactory(DeviceFactory factory);

    DSoundManager() = default;
    virtual ~DSoundManager();
    DSoundManager(const DSoundManager&) = delete;
    DSoundManager& operator=(const DSoundManager&) = delete;

    // Opens the device (a null device when no output opens) and logs its
    // capabilities.
    virtual HRESULT init();
    // The track for starting a sound: a loaded one of that name, restarted,
    // or a newly loaded one; null when the name started within the last four
    // frames or the sound cannot be loaded.
    virtual DSoundTrack* getPlayTrack(const std::string& name, SoundTypeCode type);
    // Load ahead: the track of that name (loaded now when none is) with one
    // more use; null when the sound cannot be loaded.
    virtual DSoundTrack* getTrack(const std::string& name, SoundTypeCode type);
    // A new unnamed stream track in the primary format; null on failure.
    virtual DSoundTrack* createStreamTrack(SoundTypeCode type);

    // The four-frame rule alone: 1 in frames 0 to 2, for a name never
    // started, or when its last start was more than four frames ago.
    int isRestartAllowed(const std::string& name);
    int isRestartAllowed(NameId name);
    // Deletes every track longer than 10,000 ms.
    void clearBgm();
    // Deletes every named track whose use count is 0.
    void releaseUnusedTracks();

    platform::audio::AudioDevice* device() const { return device_.get(); }
    size_t trackCount() const { return tracks_.size(); }

    std::unique_ptr<platform::audio::AudioDevice> device_;
    platform::audio::AudioCaps caps_;
    // Frame number of each name's last start through getPlayTrack.
    std::unordered_map<NameId, uint32_t> lastStartFrames_;
    std::list<std::unique_ptr<DSoundTrack>> tracks_;
    // Called before a track is deleted.
    std::function<void(DSoundTrack*)> onTrackDelete_;

private:
    HRESULT logCaps();
    DSoundTrack* loadNew(const std::string& name, SoundTypeCode type);
    template <class Pred>
    void deleteTracks(Pred pred);
};

// The frame number the four-frame rule counts (the frame clock's).
uint32_t soundFrameNumber();
