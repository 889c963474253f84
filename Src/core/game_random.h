#pragma once
// GameRandom: the game's one random generator.
//
// A linear congruential generator with the constants of the classic C
// library generator: state = state × 214013 + 2531011 (mod 2^32), value =
// (state >> 16) & 0x7FFF. Replays depend on every draw, so the sequence is
// part of the replay format: never change the constants, and never draw from
// it for anything that a replay does not reproduce.
//
// The scene switch seeds it with 0; the system variable "_rand", the mesh
// code and the water surface draw from it. One instance, `gameRandom`; main
// thread only.

#include <cstdint>

class GameRandom {
public:
    static constexpr int32_t kMax = 0x7FFF;

    constexpr void seed(uint32_t seed) { state_ = seed; }
    // The next value, 0 … kMax.
    constexpr int32_t next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }
    constexpr uint32_t state() const { return state_; }

private:
    uint32_t state_ = 1;  // the C library's state before any seed
};

inline GameRandom gameRandom;
