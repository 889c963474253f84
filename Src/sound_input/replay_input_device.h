#pragma once
// The replay input devices: the writer gathers one key mask per unpaused game
// step while a stage is recorded, the reader plays the masks back and answers
// logical-key queries from its own 16-frame history of them.
//
// Key mask: 16 bits per frame; logical keys 100 to 103 (up, down, left,
// right) in bits 0 to 3, logical key k of 0 to 11 in bit k + 4 (OK 0x0010,
// escape 0x0400). Mask stream: the masks of a stage in frame order, two
// bytes each, high byte first.
//
// The writer stores nothing at its first poll after create or clear, and the
// mask of the step before at every later poll; endStage stores the mask
// of the stage's last step, so that a stream holds one mask per unpaused step
// of its stage.
//
// Both keep their masks in vectors reserved for an hour of play at 60 frames
// per second, so that a step allocates nothing before that. Main thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "Src/sound_input/input_device.h"

using KeyMask = uint16_t;

// The mask bit of a logical key; 0 for keys outside 0 to 11 and 100 to 103.
KeyMask keyMaskBit(int32_t logicalKey);

class DInputDeviceReplayWriter final : public DInputDevice {
public:
    // Empties the queue; answers 0.
    int32_t create(platform::input::InputBackend* input, int32_t instance) override;
    // Stores the mask gathered since the previous poll (none at the first
    // poll after create or clear); answers 0.
    int32_t poll() override;
    int32_t pollHold() override;
    int32_t getKeyBits(int32_t /*code*/) const override { return 0; }
    int32_t getGameKeyBits(int32_t /*code*/) const override { return 0; }
    void clear() override;

    // ORs bit 0 of the history word into the current mask at the key's bit.
    int32_t record(int32_t logicalKey, int32_t word);
    // The stage's end: stores the mask gathered in its last step (nothing
    // when no step ran since create, clear or the previous end).
    void endStage();
    // The mask stream of every stored mask (empty when none); the queue stays.
    std::vector<uint8_t> serialize() const;

    const std::vector<KeyMask>& masks() const { return masks_; }

    DInputDeviceReplayWriter();

private:
    std::vector<KeyMask> masks_;
    bool skipNext_ = true;
    KeyMask mask_ = 0;
};

class DInputDeviceReplayReader final : public DInputDevice {
public:
    // Empties the queue and zeroes the history; answers 0.
    int32_t create(platform::input::InputBackend* input, int32_t instance) override;
    // Takes the next mask into the history; with the queue empty the current
    // mask becomes 0 and the history stays. Answers 0.
    int32_t poll() override;
    int32_t pollHold() override { return 0; }
    // The history word of a logical key from the played masks.
    int32_t getKeyBits(int32_t logicalKey) const override;
    int32_t getGameKeyBits(int32_t /*code*/) const override { return 0; }
    void clear() override;

    // Replaces the queue by the masks of a stream (a trailing odd byte is
    // dropped) and zeroes the history; a stream of length 0 changes nothing.
    void load(const uint8_t* bytes, size_t length);

    size_t pending() const { return masks_.size() - next_; }
    KeyMask current() const { return current_; }

    DInputDeviceReplayReader();

private:
    // The loaded masks; those before next_ have been played.
    std::vector<KeyMask> masks_;
    size_t next_ = 0;
    KeyMask current_ = 0;
    std::array<KeyMask, 16> history_{};
};
