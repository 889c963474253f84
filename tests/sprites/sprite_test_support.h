#pragma once
// What the sprite-pass tests share: a frame clock playing a replay back at a
// chosen speed, and textures that know their size without a device.

#include <memory>

#include "Src/core/frame_counter.h"
#include "Src/render/texture.h"

namespace sprite_test {

class ReplayClock final : public FrameClockEnvironment {
public:
    bool replayExists() const override { return speed > 0; }
    bool replayPlayingBack() const override { return speed > 0; }
    int32_t replaySpeed() const override { return speed; }
    int32_t speed = 0;  // 0: no replay
};

// Installs a frame clock for the test's lifetime.
class ClockScope {
public:
    ClockScope() : previous_(frameCounter) {
        clock_.setEnvironment(&env_);
        frameCounter = &clock_;
    }
    ~ClockScope() {
        frameCounter = previous_;
        clock_.setEnvironment(nullptr);
    }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;
    void playBack(int32_t speed, uint32_t frame) {
        env_.speed = speed;
        clock_.frameNumber = frame;
    }

private:
    ReplayClock env_;
    FrameCounter clock_;
    FrameCounter* previous_;
};

// A texture whose image information says width × height (no device needed).
inline std::shared_ptr<Texture> sizedTexture(uint32_t width, uint32_t height) {
    auto t = std::make_shared<Texture>();
    t->create(width, height, platform::gfx::Format::A8R8G8B8);
    return t;
}

}  // namespace sprite_test
