/*
 * Ties PCM buffers that callers fill to one software mixer held in the device's MixState. A
 * buffer's life runs through the list there: createBuffer adds a raw pointer to it, the destructor
 * removes it, and both do so under the mix mutex. Samples travel from ring to staging in lock, are
 * changed by the caller, and go back to the ring in unlock. The calls that read or change cursor
 * and play state first call advanceByClock, which brings a null device's cursors up to the present
 * and does nothing on the other kinds.
 */
#include "platform/audio/audio_device.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/mixer.h"
#include "platform/os/clock.h"

namespace platform::audio {

namespace {

// Bytes are joined one at a time, so the record may sit at an odd address and the host's byte
// order does not matter.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

// No length is passed in: the caller must have kWaveFormatBytes readable bytes here. The values
// are taken as they stand; isPlayableFormat judges them later.
WaveFormat readWaveFormat(const uint8_t* bytes) {
    WaveFormat f;
    f.formatTag = le16(bytes);
    f.channels = le16(bytes + 2);
    f.samplesPerSec = le32(bytes + 4);
    f.avgBytesPerSec = le32(bytes + 8);
    f.blockAlign = le16(bytes + 12);
    f.bitsPerSample = le16(bytes + 14);
    f.cbSize = le16(bytes + 16);
    return f;
}

void writeWaveFormat(const WaveFormat& f, uint8_t* out) {
    put16(out, f.formatTag);
    put16(out + 2, f.channels);
    put32(out + 4, f.samplesPerSec);
    put32(out + 8, f.avgBytesPerSec);
    put16(out + 12, f.blockAlign);
    put16(out + 14, f.bitsPerSample);
    put16(out + 16, f.cbSize);
}

// The block align test is what lets the mixer index the ring as plain int16_t samples, and it
// keeps the divisions by blockAlign away from zero. avgBytesPerSec and cbSize are not looked at.
bool isPlayableFormat(const WaveFormat& f) {
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) && f.bitsPerSample == 16 &&
           f.blockAlign == f.channels * 2 && f.samplesPerSec >= kMinBufferRate &&
           f.samplesPerSec <= kMaxBufferRate;
}

// The member defaults of WaveFormat are the primary format, so changing them changes this result
// too.
WaveFormat deviceFormat() { return WaveFormat{}; }

// ---- buffers ----

SoundBuffer::SoundBuffer(AudioDevice* device, const WaveFormat& format, uint32_t size)
    : device_(device),
      format_(format),
      size_(size),
      frames_(size / format.blockAlign),
      ring_(new int16_t[size / 2 + 1]()),
      step_((static_cast<uint64_t>(format.samplesPerSec) << 32) / kDeviceRate),
      staging_(new uint8_t[size]()) {}

// Taking the mutex waits for a chunk in progress, and after the erase no later chunk can reach the
// ring. It goes through device_, so the device must still be alive.
SoundBuffer::~SoundBuffer() {
    MixState& m = *device_->mix_;
    std::lock_guard lock(m.mutex);
    auto it = std::find(m.buffers.begin(), m.buffers.end(), this);
    if (it != m.buffers.end()) {
        m.buffers.erase(it);
    }
}

HRESULT SoundBuffer::lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                          void** region2, uint32_t* bytes2) {
    if (region1 == nullptr || bytes1 == nullptr || bytes == 0 || bytes > size_ ||
        offset >= size_) {
        return DSERR_INVALIDPARAM;
    }
    // With a size of 1000, offset 900 and 300 bytes, the first region is 100 bytes at 900 and the
    // second is 200 bytes at 0.
    const uint32_t first = std::min(bytes, size_ - offset);
    const uint32_t second = bytes - first;
    {
        // Staging is refreshed from the ring, so a caller that writes only part of a region
        // commits the current samples for the rest, not those of an earlier lock.
        std::lock_guard lock(device_->mix_->mutex);
        const auto* ring = reinterpret_cast<const uint8_t*>(ring_.get());
        std::memcpy(staging_.get() + offset, ring + offset, first);
        std::memcpy(staging_.get(), ring, second);
    }
    *region1 = staging_.get() + offset;
    *bytes1 = first;
    if (region2 != nullptr && bytes2 != nullptr) {
        *region2 = second != 0 ? staging_.get() : nullptr;
        *bytes2 = second;
    } else if (second != 0) {
        // A range that wraps needs both second-region pointers. The first region's outputs are
        // already set here, so the return value decides.
        return DSERR_INVALIDPARAM;
    }
    return S_OK;
}

HRESULT SoundBuffer::unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
    auto inside = [this](void* region, uint32_t bytes) {
        auto* p = static_cast<uint8_t*>(region);
        // bytes <= size_ has to be tested first: size_ - bytes is unsigned and would wrap.
        return p >= staging_.get() && bytes <= size_ &&
               static_cast<uint32_t>(p - staging_.get()) <= size_ - bytes;
    };
    if (region1 == nullptr || !inside(region1, bytes1) ||
        (region2 != nullptr && !inside(region2, bytes2))) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(device_->mix_->mutex);
    auto* ring = reinterpret_cast<uint8_t*>(ring_.get());
    // An offset in staging is the same offset in the ring, so the pointers alone say where the
    // data goes and a caller may commit fewer bytes than it locked.
    const auto o1 = static_cast<uint32_t>(static_cast<uint8_t*>(region1) - staging_.get());
    std::memcpy(ring + o1, region1, bytes1);
    if (region2 != nullptr && bytes2 != 0) {
        const auto o2 = static_cast<uint32_t>(static_cast<uint8_t*>(region2) - staging_.get());
        std::memcpy(ring + o2, region2, bytes2);
    }
    return S_OK;
}

HRESULT SoundBuffer::play(bool looping) {
    // Time up to now is settled while the old state holds; otherwise a null device would credit
    // the stopped time to this buffer.
    device_->advanceByClock();
    std::lock_guard lock(device_->mix_->mutex);
    // An empty ring may not start, since the mixer takes the position modulo the ring's length.
    playing_ = frames_ > 0;
    looping_ = looping;
    return S_OK;
}

HRESULT SoundBuffer::stop() {
    device_->advanceByClock();
    std::lock_guard lock(device_->mix_->mutex);
    playing_ = false;
    return S_OK;
}

HRESULT SoundBuffer::getCurrentPosition(uint32_t* playCursor) {
    if (playCursor == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    device_->advanceByClock();
    std::lock_guard lock(device_->mix_->mutex);
    *playCursor = static_cast<uint32_t>(position_ >> 32) * format_.blockAlign;
    return S_OK;
}

// Rounds down to a whole frame: offset 10 at block align 4 is frame 2. An offset equal to the size
// is accepted; the mixer then wraps a looping buffer to 0 and stops one played once.
HRESULT SoundBuffer::setCurrentPosition(uint32_t offset) {
    if (offset > size_) {
        return DSERR_INVALIDPARAM;
    }
    device_->advanceByClock();
    std::lock_guard lock(device_->mix_->mutex);
    position_ = static_cast<uint64_t>(offset / format_.blockAlign) << 32;
    return S_OK;
}

HRESULT SoundBuffer::setVolume(int32_t volume) {
    volume_ = std::clamp(volume, -10000, 0);
    // The power is computed before the mutex is taken, so the mixer waits only for one store.
    const int32_t gain = gainForVolume(volume_);
    std::lock_guard lock(device_->mix_->mutex);
    gain_ = gain;
    return S_OK;
}

bool SoundBuffer::isPlaying() {
    // On a null device this advance is what lets a buffer played once reach its end.
    device_->advanceByClock();
    std::lock_guard lock(device_->mix_->mutex);
    return playing_;
}

// ---- devices ----

AudioDevice::AudioDevice(DeviceKind kind) : kind_(kind), mix_(std::make_unique<MixState>()) {}

std::unique_ptr<AudioDevice> AudioDevice::open() {
    std::unique_ptr<AudioDevice> device(new AudioDevice(DeviceKind::Output));
    if (!openSdlOutput(*device->mix_)) {
        // The failed device is destroyed on return; its sdlDevice is still 0, so closeSdlOutput
        // does nothing.
        return createNull();
    }
    return device;
}

std::unique_ptr<AudioDevice> AudioDevice::createNull() {
    std::unique_ptr<AudioDevice> device(new AudioDevice(DeviceKind::Null));
    // Without a starting tick the first advance would count the clock's whole value as elapsed
    // time.
    device->mix_->lastTick = platform::os::tickCountMs();
    return device;
}

std::unique_ptr<AudioDevice> AudioDevice::createPull() {
    return std::unique_ptr<AudioDevice>(new AudioDevice(DeviceKind::Pull));
}

AudioDevice::~AudioDevice() {
    if (kind_ == DeviceKind::Output) {
        // SDL's callback holds a pointer to the mix state, so the output closes before mix_ is
        // freed.
        closeSdlOutput(*mix_);
    }
}

const char* AudioDevice::driverName() const {
    switch (kind_) {
        case DeviceKind::Output:
            return mix_->driver.c_str();
        case DeviceKind::Null:
            return "null";
        case DeviceKind::Pull:
            break;
    }
    return "pull";
}

HRESULT AudioDevice::getCaps(AudioCaps* caps) const {
    if (caps == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *caps = AudioCaps{};
    // A software mixer: any rate, 16-bit, mono or stereo sources, no
    // hardware buffers or memory.
    caps->flags = caps_flags::kContinuousRate | caps_flags::kEmulDriver |
                  caps_flags::kPrimary16Bit | caps_flags::kPrimaryMono |
                  caps_flags::kPrimaryStereo;
    caps->minSecondarySampleRate = kMinBufferRate;
    caps->maxSecondarySampleRate = kMaxBufferRate;
    return S_OK;
}

HRESULT AudioDevice::createBuffer(const WaveFormat& format, uint32_t bytes,
                                  std::unique_ptr<SoundBuffer>* buffer) {
    if (buffer == nullptr || !isPlayableFormat(format) || bytes < format.blockAlign) {
        return DSERR_INVALIDPARAM;
    }
    // 1003 bytes at block align 4 become 1000; the check above leaves at least one frame.
    bytes -= bytes % format.blockAlign;
    std::unique_ptr<SoundBuffer> made(new SoundBuffer(this, format, bytes));
    {
        std::lock_guard lock(mix_->mutex);
        mix_->buffers.push_back(made.get());
    }
    *buffer = std::move(made);
    return S_OK;
}

void AudioDevice::mix(int16_t* out, uint32_t frames) {
    if (kind_ == DeviceKind::Pull) {
        mix_->mix(out, frames);
    }
}

size_t AudioDevice::bufferCount() {
    std::lock_guard lock(mix_->mutex);
    return mix_->buffers.size();
}

void AudioDevice::advanceByClock() {
    if (kind_ != DeviceKind::Null) {
        return;
    }
    const uint32_t now = platform::os::tickCountMs();
    // Unsigned subtraction survives the tick's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const uint32_t elapsed = now - mix_->lastTick;
    mix_->lastTick = now;
    // Frames in 44,100ths of a millisecond, the rest kept for the next call.
    const uint64_t scaled = static_cast<uint64_t>(elapsed) * kDeviceRate + mix_->tickRest;
    // 7 ms scale to 308,700: 308 frames now and 700 kept. The next 7 ms make 309,400: 309 frames
    // and 400 kept, so short calls lose no time.
    mix_->tickRest = scaled % 1000;
    mix_->mix(nullptr, static_cast<uint32_t>(scaled / 1000));
}

}  // namespace platform::audio
