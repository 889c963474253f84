#pragma once
// The script key codes: the numbers under which scripts and documents name
// keyboard keys ("KEY_A", "KEY_UP", ...), each with its DIK code.
//
// Codes 44 (Tab) and 45 (Space) have no name and are reachable by number
// only. The input manager builds its name and code maps from this table, and
// the key timeline of test runs reads key names through it.

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::input {

struct ScriptKey {
    int32_t code;
    const char* name;  // null: no name
    uint8_t dik;
};

// Every script key code, 0 to 57, in code order.
std::span<const ScriptKey> scriptKeys();
// The entry of a name, null when no key has it.
const ScriptKey* findScriptKey(std::string_view name);

}  // namespace platform::input
