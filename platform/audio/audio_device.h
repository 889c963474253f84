#pragma once
// The sound output: one device in the primary format (44,100 Hz, stereo,
// 16-bit) and any number of secondary buffers, each a byte ring of 16-bit PCM
// in its own format, mixed in software.
//
// Devices:
//   - output: SDL audio with the driver SDL picks (SDL_AUDIODRIVER: a desktop
//     driver, "dummy", or "disk" to capture into SDL_DISKAUDIOFILE); SDL
//     converts to what the hardware grants. The mixer runs in SDL's callback.
//   - null: made when no output opens. Writes are accepted, play cursors
//     advance by the platform clock (platform::os::tickCountMs), nothing is
//     heard.
//   - pull: for tests. Nothing runs by itself; mix() mixes N frames on
//     request, so cursors move only when the test pulls.
//
// Volumes are hundredths of a decibel, 0 full, -10000 silent; the gain is
// 10^(v / 2000), and -10000 is exact silence.
//
// Thread rules: every buffer operation runs on the game's threads (one at a
// time per buffer; the caller serialises). The mixer holds the device's mix
// mutex only while it mixes one chunk. Buffer data is handed over through a
// staging copy: lock() gives regions of the buffer's own staging memory and
// unlock() copies them into the ring under the mix mutex, so decoding into a
// locked region never holds a lock the mixer waits on. The mixer allocates
// nothing.

#include <cstdint>
#include <memory>

#include "base/hresult.h"

namespace platform::audio {

// The PCM format record, as an 18-byte little-endian record in files.
struct WaveFormat {
    uint16_t formatTag = 1;  // 1: PCM
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint16_t cbSize = 0;
};
inline constexpr uint32_t kWaveFormatBytes = 18;

// The 18-byte record at `bytes`.
WaveFormat readWaveFormat(const uint8_t* bytes);
void writeWaveFormat(const WaveFormat& format, uint8_t* out);
// 16-bit PCM with 1 or 2 channels, a rate the mixer takes and a block align
// that matches: the only formats a buffer accepts.
bool isPlayableFormat(const WaveFormat& format);

// The primary format: 44,100 Hz, 2 channels, 16 bits.
inline constexpr uint32_t kDeviceRate = 44100;
inline constexpr uint32_t kDeviceBytesPerSecond = 176400;
WaveFormat deviceFormat();

// Lowest and highest buffer rates the mixer converts.
inline constexpr uint32_t kMinBufferRate = 100;
inline constexpr uint32_t kMaxBufferRate = 200000;

namespace caps_flags {
inline constexpr uint32_t kPrimaryMono = 0x1;
inline constexpr uint32_t kPrimaryStereo = 0x2;
inline constexpr uint32_t kPrimary8Bit = 0x4;
inline constexpr uint32_t kPrimary16Bit = 0x8;
inline constexpr uint32_t kContinuousRate = 0x10;
inline constexpr uint32_t kEmulDriver = 0x20;
inline constexpr uint32_t kCertified = 0x40;
}  // namespace caps_flags

// What the device can do, for the start-up log.
struct AudioCaps {
    uint32_t flags = 0;
    uint32_t minSecondarySampleRate = 0;
    uint32_t maxSecondarySampleRate = 0;
    uint32_t maxHwMixingAllBuffers = 0;
    uint32_t maxHwMixingStaticBuffers = 0;
    uint32_t totalHwMemBytes = 0;
    uint32_t freeHwMemBytes = 0;
};

enum class DeviceKind { Output, Null, Pull };

class AudioDevice;
struct MixState;

// A secondary buffer. Made by AudioDevice::createBuffer; must go before its
// device.
class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // The ring bytes [offset, offset + bytes) as one or two regions (the
    // second from the ring's start when the range wraps; otherwise null and
    // 0). The regions hold the ring's current content and stay valid until
    // unlock. bytes 0 or above the size: DSERR_INVALIDPARAM.
    HRESULT lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                 void** region2, uint32_t* bytes2);
    // Commits the regions of the last lock into the ring.
    HRESULT unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);

    // Plays from the play cursor: once to the ring's end, or round and round.
    HRESULT play(bool looping);
    // Stops; the cursor stays where it is.
    HRESULT stop();
    // Byte offset of the next frame to be mixed.
    HRESULT getCurrentPosition(uint32_t* playCursor);
    HRESULT setCurrentPosition(uint32_t offset);
    // Hundredths of a decibel, clamped to -10000..0.
    HRESULT setVolume(int32_t volume);
    int32_t volume() const { return volume_; }

    bool isPlaying();
    const WaveFormat& format() const { return format_; }
    uint32_t size() const { return size_; }

private:
    friend class AudioDevice;
    friend struct MixState;
    SoundBuffer(AudioDevice* device, const WaveFormat& format, uint32_t size);

    AudioDevice* device_;
    WaveFormat format_;
    uint32_t size_;
    uint32_t frames_;
    int32_t volume_ = 0;
    // Guarded by the device's mix mutex.
    std::unique_ptr<int16_t[]> ring_;
    uint64_t position_ = 0;  // frames, 32.32 fixed point
    uint64_t step_ = 0;      // buffer frames per device frame, 32.32
    int32_t gain_ = 65536;   // 16.16
    bool playing_ = false;
    bool looping_ = false;
    // Game side only.
    std::unique_ptr<uint8_t[]> staging_;
};

class AudioDevice {
public:
    // The output device; a null device when no driver opens.
    static std::unique_ptr<AudioDevice> open();
    static std::unique_ptr<AudioDevice> createNull();
    static std::unique_ptr<AudioDevice> createPull();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    DeviceKind kind() const { return kind_; }
    // The SDL driver's name, "null" or "pull".
    const char* driverName() const;

    HRESULT getCaps(AudioCaps* caps) const;
    // A silent, stopped buffer of `bytes` bytes (a whole number of frames is
    // used) in a playable format.
    HRESULT createBuffer(const WaveFormat& format, uint32_t bytes,
                         std::unique_ptr<SoundBuffer>* buffer);

    // Pull device: mixes `frames` frames of the primary format (interleaved
    // stereo) into `out`. Other devices: nothing.
    void mix(int16_t* out, uint32_t frames);

    // Buffers attached (diagnostics).
    size_t bufferCount();

private:
    friend class SoundBuffer;
    friend struct MixState;
    explicit AudioDevice(DeviceKind kind);
    // Null device: advances the cursors by the clock time since the last call.
    void advanceByClock();

    DeviceKind kind_;
    std::unique_ptr<MixState> mix_;
};

}  // namespace platform::audio
