// The software mixer: per playing buffer, rate conversion by linear
// interpolation (32.32 fixed-point position), mono spread to both channels,
// a 16.16 gain, summed in 32 bits and saturated to 16.

#include "platform/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::audio {

// -2000 gives 0.1 × 65536, rounded to 6554. The lowest volume needs its own return, as the formula
// would round 0.655 up to 1 there.
int32_t gainForVolume(int32_t volume) {
    volume = std::clamp(volume, -10000, 0);
    if (volume <= -10000) {
        return 0;
    }
    return static_cast<int32_t>(std::lround(std::pow(10.0, volume / 2000.0) * 65536.0));
}

MixState::MixState() : scratch(new int32_t[kChunkFrames * 2]) { buffers.reserve(64); }

// The mutex is let go between chunks so that other threads can get in: 2500 frames run as 1024,
// 1024 and 452, and a buffer's state may change in between.
void MixState::mix(int16_t* out, uint32_t frames) {
    while (frames > 0) {
        const uint32_t n = std::min(frames, kChunkFrames);
        {
            std::lock_guard lock(mutex);
            mixChunk(out, n);
        }
        if (out != nullptr) {
            out += n * 2;
        }
        frames -= n;
    }
}

// The caller holds the mutex, and frames may not exceed kChunkFrames, the size of the scratch.
void MixState::mixChunk(int16_t* out, uint32_t frames) {
    int32_t* acc = scratch.get();
    if (out != nullptr) {
        std::memset(acc, 0, sizeof(int32_t) * frames * 2);
    }
    for (SoundBuffer* b : buffers) {
        if (!b->playing_) {
            continue;
        }
        const uint64_t end = static_cast<uint64_t>(b->frames_) << 32;
        const int16_t* ring = b->ring_.get();
        const bool stereo = b->format_.channels == 2;
        const int32_t gain = b->gain_;
        uint64_t pos = b->position_;
        uint32_t i = 0;
        for (; i < frames; ++i) {
            if (pos >= end) {
                if (!b->looping_) {
                    break;
                }
                // A modulo, because one step can pass a short ring more than once: at 200,000 Hz
                // it is about 4.5 frames.
                pos %= end;
            }
            // Unheard buffers still move, so they end or loop on time.
            if (out == nullptr || gain == 0) {
                pos += b->step_;
                continue;
            }
            const uint32_t index = static_cast<uint32_t>(pos >> 32);
            uint32_t next = index + 1;
            if (next >= b->frames_) {
                // The last frame blends into frame 0 when looping, and otherwise into itself.
                next = b->looping_ ? 0 : index;
            }
            // 15 bits keep the product within 32: 65535 × 32767 is just below the int32_t limit.
            const int32_t frac = static_cast<int32_t>((pos & 0xFFFFFFFFu) >> 17);  // 15 bits
            int32_t l, r;
            if (stereo) {
                const int32_t l0 = ring[index * 2], l1 = ring[next * 2];
                const int32_t r0 = ring[index * 2 + 1], r1 = ring[next * 2 + 1];
                l = l0 + (((l1 - l0) * frac) >> 15);
                r = r0 + (((r1 - r0) * frac) >> 15);
            } else {
                const int32_t s0 = ring[index], s1 = ring[next];
                l = r = s0 + (((s1 - s0) * frac) >> 15);
            }
            acc[i * 2] += static_cast<int32_t>((static_cast<int64_t>(l) * gain) >> 16);
            acc[i * 2 + 1] += static_cast<int32_t>((static_cast<int64_t>(r) * gain) >> 16);
            pos += b->step_;
        }
        // The second test catches a buffer that reaches its end exactly with the chunk; it stops
        // now instead of one chunk later.
        if (i < frames || (pos >= end && !b->looping_)) {
            // A buffer played once stops at its end with the cursor at 0.
            b->playing_ = false;
            pos = 0;
        } else if (pos >= end) {
            pos %= end;  // a looping cursor never reads the ring's size
        }
        b->position_ = pos;
    }
    if (out != nullptr) {
        for (uint32_t i = 0; i < frames * 2; ++i) {
            // Saturating only the finished sum lets opposite peaks cancel first; 30000 + 10000
            // becomes 32767.
            out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
        }
    }
}

}  // namespace platform::audio
