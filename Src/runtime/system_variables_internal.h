#pragma once
// Shared by the system-variable reader files (system_variables_*.cpp) only.

#include <cstdint>
#include <string_view>

#include "Src/bulletml/system_variables.h"

namespace sysvar {

// Installs the reader of a registered name. A name that is not registered is
// a programming error: it is logged and the program stops (fatalStop) at
// start-up.
void install(std::string_view name, SystemVariableReader reader);

// Argument A0 … A4: the game variable "_arg<index>" truncated toward zero;
// 0 without a game state.
int32_t arg(int index);

// Number of decimal digits of |value|; 1 for 0 … 9.
int32_t figure(int64_t value);
// Digit n of |value| (0 the units): (|value| / 10^n) mod 10. A negative n
// reads the units, an n past the value's digits reads 0.
int32_t digit(int64_t value, int32_t n);

// A signed 32-bit value converted as its unsigned pattern.
inline double asUnsigned(int32_t v) {
    return static_cast<double>(static_cast<uint32_t>(v));
}

// The groups, each in its own file.
void installObjectVariables();
void installEngineVariables();
void installGameStateVariables();
void installRecordVariables();

}  // namespace sysvar
