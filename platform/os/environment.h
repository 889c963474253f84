#pragma once
// The process environment.
//
// Thread rule: read-only; nothing in this program changes its environment
// after start-up.

#include <optional>
#include <string>

namespace platform::os {

// The value of an environment variable; nothing when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

}  // namespace platform::os
