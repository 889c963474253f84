#pragma once

#include <cstdint>

// Values kept for the firing and system commands of the bullet-pattern
// runtime and for the collision passes, numbered 0 to 8 as the commands know
// them: value 0 is a float, values 1 to 8 are int32. The named accessors say
// what each number holds; value 1 has no use. Value 5, the direction kind of
// the last fire or move, is written for every fired bullet and so lives in
// the object (BulletObject::directionKind_); its slot here is unused. The
// rest, set for enemies, items and a few bullets, live in the cold block.
struct CommandValues {
    float pRate = 0.0f;  // value 0: the p-rate an enemy or item gives
    int32_t ints[8] = {0, -1, 0, 0, 0, 0, 0, 0};
    // Values 1 to 8.
    int32_t& operator[](int i) { return ints[i - 1]; }
    int32_t operator[](int i) const { return ints[i - 1]; }

    // 2: steps until an item is collected by itself (-1: never).
    int32_t& collectCountdown() { return ints[1]; }
    int32_t collectCountdown() const { return ints[1]; }
    // 3: the amount an item gives (crystals or rate items), its spirit.
    int32_t& spirit() { return ints[2]; }
    int32_t spirit() const { return ints[2]; }
    // 4: 1 when the collision shape leaves room to buzz past it.
    int32_t& buzzable() { return ints[3]; }
    int32_t buzzable() const { return ints[3]; }
    // 6: 1 once a buzz of the object was counted.
    int32_t& buzzCounted() { return ints[5]; }
    int32_t buzzCounted() const { return ints[5]; }
    // 7: 1 when the object shares its parent's vital.
    int32_t& sharesParentVital() { return ints[6]; }
    int32_t sharesParentVital() const { return ints[6]; }
    // 8: the key of the shared vital the object draws on (0: its own).
    int32_t& sharedVitalId() { return ints[7]; }
    int32_t sharedVitalId() const { return ints[7]; }
};
