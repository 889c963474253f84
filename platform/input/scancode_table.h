#pragma once
// The one table from SDL scancodes to DIK codes: every key that has a DIK
// counterpart. The SDL backend fills the keyboard state through it.

#include <cstdint>
#include <span>

namespace platform::input {

struct ScancodeDik {
    int32_t scancode;  // SDL_Scancode
    uint8_t dik;
};

// The table, by scancode.
std::span<const ScancodeDik> scancodeTable();
// The DIK code of an SDL scancode; 0 for a key without one.
uint8_t dikFromScancode(int32_t scancode);

}  // namespace platform::input
