/*
 * Reads environment variables, treating an empty one as unset, and anchors relative paths to the
 * folder recorded at start-up.
 */
#include "platform/os/environment.h"

#include <cstdlib>

#include "platform/os/file_system.h"

namespace platform::os {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

namespace {

// Written once by rememberStartDirectory before any other thread runs.
std::string& startDirectory() {
    static std::string folder;
    return folder;
}

}  // namespace

void rememberStartDirectory() {
    startDirectory() = currentDirectory();
}

std::optional<std::string> environmentPath(const char* name) {
    std::optional<std::string> value = environmentValue(name);
    // An empty value was already turned into nullopt, so front() has a character. With the start
    // folder /srv/game, "maps" becomes /srv/game/maps, while "/maps" stays unchanged.
    if (!value || value->front() == '/' || startDirectory().empty()) {
        return value;
    }
    return startDirectory() + "/" + *value;
}

}  // namespace platform::os
