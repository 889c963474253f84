#pragma once
// Internal to platform/audio: the device's mix state and the mixer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace platform::audio {

struct MixState {
    // Device frames mixed per chunk; the scratch holds one chunk.
    static constexpr uint32_t kChunkFrames = 1024;

    std::mutex mutex;
    // Attached buffers; grows on the game thread (under the mutex), never in
    // the mixer.
    std::vector<SoundBuffer*> buffers;
    std::unique_ptr<int32_t[]> scratch;
    // Output device: SDL's device id and driver name.
    uint32_t sdlDevice = 0;
    std::string driver;
    // Null device: the clock time of the last advance and the sub-frame rest.
    uint32_t lastTick = 0;
    uint64_t tickRest = 0;

    MixState();
    // Mixes `frames` device frames into `out` (null: cursors advance only).
    // Takes the mutex per chunk.
    void mix(int16_t* out, uint32_t frames);

private:
    void mixChunk(int16_t* out, uint32_t frames);
};

// SDL output (sdl_output.cpp). open: false when no driver or device opens.
bool openSdlOutput(MixState& state);
void closeSdlOutput(MixState& state);

// Gain in 16.16 for a volume in hundredths of a decibel.
int32_t gainForVolume(int32_t volume);

}  // namespace platform::audio
