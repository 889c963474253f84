#pragma once
// The process environment.
//
// Thread rule: read-only; nothing in this program changes its environment
// after start-up. rememberStartDirectory runs at start-up, before any other
// thread.

#include <optional>
#include <string>

namespace platform::os {

// The value of an environment variable; nothing when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

// Keeps the working directory the program was started in. A program that
// moves to another folder (the game goes to its data folder) calls it first.
void rememberStartDirectory();

// The value of an environment variable that names a file or a folder: a
// relative path is taken from the folder the program was started in (see
// rememberStartDirectory; the working directory when none was kept), so it
// names the same thing after the program has moved. Nothing when the
// variable is unset or empty.
std::optional<std::string> environmentPath(const char* name);

}  // namespace platform::os
