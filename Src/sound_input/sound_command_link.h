#pragma once
// The sound-object manager as the runtime's sound commands see it
// (SoundCommandTarget). Each call takes the manager's lock; objects the
// runtime passes back are the manager's own sound objects.

#include "Src/runtime/sound_commands.h"
#include "Src/sound_input/sound_object_manager.h"

class SoundCommandLink final : public SoundCommandTarget {
public:
    explicit SoundCommandLink(DSoundObjectManager& manager) : manager_(manager) {}

    bool noteStarted(WNameId label) override;
    BulletObject* addObject() override;
    BulletObject* current() override;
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
    void playDirect(const std::string& name) override;
    void stopDirect() override;

private:
    DSoundObjectManager& manager_;
};
