#pragma once
// One full input step of the game: the manager's update, then every logical
// key asked on the live and the game histories, the mouse and the raw keys
// the mouse step reads. Shared by the allocation test and bench_input.

#include <array>
#include <cstdint>

#include "Src/sound_input/input_manager.h"

inline int32_t runInputStep(DInputManager& manager) {
    static constexpr std::array<int32_t, 16> kKeys{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                   100, 101, 102, 103};
    int32_t sum = manager.update();
    for (const int32_t key : kKeys) {
        sum += manager.getKeyBits(key) + manager.getGameKeyBits(key);
    }
    for (const int32_t code : {100, 101, 102, 0, 1, 2}) {
        sum += manager.getMouseBits(code);
    }
    for (const int32_t code : {40, 45}) {
        sum += manager.keyboard()->getGameScanBits(
            static_cast<uint32_t>(manager.getDikOfKeyCode(code)));
    }
    return sum;
}
