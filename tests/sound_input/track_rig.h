#pragma once
// A sound manager on the pull device and a hand-driven clock: each step
// advances the clock, mixes that much output and runs the frame's work.

#include <cmath>
#include <memory>
#include <vector>

#include "Src/core/frame_counter.h"
#include "Src/sound_input/dsound_manager.h"
#include "tests/sound_input/sound_fixture.h"

namespace sound_test {

inline std::unique_ptr<platform::audio::AudioDevice> pullDevice() {
    return platform::audio::AudioDevice::createPull();
}

// Mono 8,000 Hz tone (400 Hz) of a whole number of milliseconds.
inline sound_synth::Pcm toneMs(uint32_t ms, uint32_t rate = 8000) {
    sound_synth::Pcm pcm = sound_synth::tone(400.0, 0.0, rate, 1, 8000.0);
    const uint32_t frames = ms * rate / 1000;
    for (uint32_t i = 0; i < frames; ++i) {
        pcm.samples.push_back(static_cast<int16_t>(8000.0 * std::sin(6.283185307179586 * 400.0 * i / rate)));
    }
    return pcm;
}

class TrackRig {
public:
    TrackRig() {
        DSoundManager::setDeviceFactory(&pullDevice);
        frameCounter = &frames_;
        frames_.frameNumber = 100;
    }
    ~TrackRig() {
        manager_.reset();
        frameCounter = nullptr;
        DSoundManager::setDeviceFactory(nullptr);
    }
    TrackRig(const TrackRig&) = delete;
    TrackRig& operator=(const TrackRig&) = delete;

    SoundFolder& folder() { return folder_; }
    // Packs what was added and starts the manager.
    DSoundManager& start() {
        folder_.pack();
        manager_ = std::make_unique<DSoundManager>();
        manager_->init();
        return *manager_;
    }
    DSoundManager& manager() { return *manager_; }
    FrameCounter& frames() { return frames_; }

    // `ms` of time: the clock moves, the device mixes that much.
    void advance(uint32_t ms) {
        folder_.clock().advance(ms);
        const uint32_t n = ms * 441 / 10;
        out_.resize(static_cast<size_t>(n) * 2);
        manager_->device()->mix(out_.data(), n);
    }
    const std::vector<int16_t>& lastOutput() const { return out_; }

private:
    SoundFolder folder_;
    FrameCounter frames_;
    std::unique_ptr<DSoundManager> manager_;
    std::vector<int16_t> out_;
};

}  // namespace sound_test
