/*
 * Implements both ends of a key-mask stream: one device collects a mask per game step, the other
 * feeds stored masks back as key history. On the writing side record fills the pending mask
 * between two polls, the following poll queues it, and endStage must run before serialize or the
 * last step is missing. On the reading side load fills the queue, each poll moves one mask into
 * the history, and getKeyBits answers from that history alone.
 */
#include "Src/sound_input/replay_input_device.h"

namespace {

// An hour at 60 frames per second.
constexpr size_t kReservedMasks = 60 * 60 * 60;

}  // namespace

KeyMask keyMaskBit(int32_t logicalKey) {
    if (logicalKey >= 0 && logicalKey <= 11) {
        return static_cast<KeyMask>(1u << (logicalKey + 4));
    }
    if (logicalKey >= 100 && logicalKey <= 103) {
        return static_cast<KeyMask>(1u << (logicalKey - 100));
    }
    return 0;
}

// ---- Writer ----

DInputDeviceReplayWriter::DInputDeviceReplayWriter() {
    masks_.reserve(kReservedMasks);
}

int32_t DInputDeviceReplayWriter::create(platform::input::InputBackend* /*input*/,
                                         int32_t /*instance*/) {
    clear();
    return 0;
}

void DInputDeviceReplayWriter::clear() {
    masks_.clear();
    skipNext_ = true;
    mask_ = 0;
}

int32_t DInputDeviceReplayWriter::poll() {
    if (!skipNext_) {
        masks_.push_back(mask_);
    }
    skipNext_ = false;
    mask_ = 0;
    return 0;
}

// Queues nothing and keeps the pending mask, so a held step adds no entry of its own. It does end
// the skip: the next poll stores a mask even if no poll came before.
int32_t DInputDeviceReplayWriter::pollHold() {
    skipNext_ = false;
    return 0;
}

int32_t DInputDeviceReplayWriter::record(int32_t logicalKey, int32_t word) {
    if ((word & 1) != 0) {
        mask_ = static_cast<KeyMask>(mask_ | keyMaskBit(logicalKey));
    }
    return 0;
}

void DInputDeviceReplayWriter::endStage() {
    if (!skipNext_) {
        masks_.push_back(mask_);
    }
    // The next stage starts afresh: its first poll stores nothing.
    skipNext_ = true;
    mask_ = 0;
}

std::vector<uint8_t> DInputDeviceReplayWriter::serialize() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(masks_.size() * 2);
    for (const KeyMask mask : masks_) {
        bytes.push_back(static_cast<uint8_t>(mask >> 8));
        bytes.push_back(static_cast<uint8_t>(mask & 0xFF));
    }
    return bytes;
}

// ---- Reader ----

DInputDeviceReplayReader::DInputDeviceReplayReader() {
    masks_.reserve(kReservedMasks);
}

int32_t DInputDeviceReplayReader::create(platform::input::InputBackend* /*input*/,
                                         int32_t /*instance*/) {
    clear();
    return 0;
}

void DInputDeviceReplayReader::clear() {
    masks_.clear();
    next_ = 0;
    current_ = 0;
    history_ = {};
}

int32_t DInputDeviceReplayReader::poll() {
    if (next_ >= masks_.size()) {
        current_ = 0;
        return 0;
    }
    // Shifts from the oldest end so that no mask is overwritten before it is copied.
    for (size_t i = history_.size() - 1; i > 0; --i) {
        history_[i] = history_[i - 1];
    }
    current_ = masks_[next_++];
    history_[0] = current_;
    return 0;
}

int32_t DInputDeviceReplayReader::getKeyBits(int32_t logicalKey) const {
    const KeyMask bit = keyMaskBit(logicalKey);
    if (bit == 0) {
        return 0;
    }
    uint32_t word = 0;
    // Runs from the oldest mask to the newest, which leaves the newest in bit 0. A key down in
    // history_[0] and history_[2] only gives binary 101, so 5.
    for (size_t i = history_.size(); i-- > 0;) {
        word = (word << 1) | ((history_[i] & bit) != 0 ? 1u : 0u);
    }
    return static_cast<int32_t>(word);
}

void DInputDeviceReplayReader::load(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0) {
        return;
    }
    masks_.clear();
    next_ = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        masks_.push_back(static_cast<KeyMask>((bytes[i] << 8) | bytes[i + 1]));
    }
    current_ = 0;
    history_ = {};
}
