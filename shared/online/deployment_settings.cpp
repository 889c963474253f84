/*
 * Works out where the servers are, which checksum and key a patch must match, and how long a
 * download may stall. Each value is computed afresh on each call: the environment is read first,
 * then the build's macro or a default. Malformed text is written to the main log, so a bad setting
 * is reported again on each call that reads it.
 */
#include "shared/online/deployment_settings.h"

#include <charconv>

#include "platform/os/environment.h"
#include "shared/debug_info.h"

#ifndef MAROVIN_SCORE_SERVER_HOST
#define MAROVIN_SCORE_SERVER_HOST "localhost"
#endif
#ifndef MAROVIN_UPDATE_HOST
#define MAROVIN_UPDATE_HOST ""
#endif
#ifndef MAROVIN_BRIDGE_PATCH_SHA256
#define MAROVIN_BRIDGE_PATCH_SHA256 ""
#endif
#ifndef MAROVIN_PATCH_PUBLIC_KEY
#define MAROVIN_PATCH_PUBLIC_KEY ""
#endif

namespace {

// The environment's value, else the build's; nothing when both are empty.
std::optional<std::string> setting(const char* name, const char* built) {
    if (std::optional<std::string> text = platform::os::environmentValue(name)) {
        return text;
    }
    // A macro the build leaves undefined is "" here, which counts as no setting.
    return *built != '\0' ? std::optional<std::string>(built) : std::nullopt;
}

// The address `text` names (its port by default `fallback`'s), else
// `fallback`; a malformed text is logged.
ServerAddress addressOr(const char* name, const std::optional<std::string>& text,
                        ServerAddress fallback) {
    if (!text) {
        return fallback;
    }
    if (std::optional<ServerAddress> address = parseServerAddress(*text, fallback.port)) {
        return *address;
    }
    writeDebugLine(std::string(name) + " is not host:port: " + *text);
    return fallback;
}

}  // namespace

std::optional<ServerAddress> parseServerAddress(std::string_view text, uint16_t defaultPort) {
    // The last colon splits the text, so "a:b:80" is host "a:b" with port 80.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return text.empty() ? std::nullopt
                            : std::optional<ServerAddress>({std::string(text), defaultPort});
    }
    unsigned port = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data() + colon + 1, last, port);
    // "host:" fails in from_chars, "host:80x" stops before the end, and ":80" has no host. The
    // range test must precede the cast to uint16_t, which would turn 65537 into 1.
    if (colon == 0 || ec != std::errc{} || end != last || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return ServerAddress{std::string(text.substr(0, colon)), static_cast<uint16_t>(port)};
}

std::string scoreServerHost() {
    return MAROVIN_SCORE_SERVER_HOST;
}

ServerAddress scoreServerAddress() {
    return addressOr("MAROVIN_SCORE_SERVER", platform::os::environmentValue("MAROVIN_SCORE_SERVER"),
                     {scoreServerHost(), kScoreServerPort});
}

ServerAddress updateHost() {
    // Only the host is borrowed from the score server: "example:7000" there gives port 80 here,
    // not 7000.
    return addressOr("MAROVIN_UPDATE_HOST", setting("MAROVIN_UPDATE_HOST", MAROVIN_UPDATE_HOST),
                     {scoreServerAddress().host, kUpdatePort});
}

std::string bridgePatchSha256() {
    std::string pin =
        setting("MAROVIN_BRIDGE_PATCH_SHA256", MAROVIN_BRIDGE_PATCH_SHA256).value_or("");
    bool wellFormed = pin.empty() || pin.size() == 64;
    for (char& c : pin) {
        // Lower-casing makes the pin comparable as plain text with a lower-case digest.
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        wellFormed = wellFormed && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
    if (!wellFormed) {
        writeDebugLine("MAROVIN_BRIDGE_PATCH_SHA256 is not 64 hex digits; no patch will match");
    }
    // A malformed pin is returned as it is, because an empty one would mean that no pin is set.
    return pin;
}

std::string patchPublicKeySetting() {
    return setting("MAROVIN_PATCH_PUBLIC_KEY", MAROVIN_PATCH_PUBLIC_KEY).value_or("");
}

platform::net::HttpTimeouts downloadTimeouts() {
    const std::optional<std::string> text =
        platform::os::environmentValue("MAROVIN_DOWNLOAD_TIMEOUT_MS");
    if (!text) {
        return {};
    }
    uint32_t ms = 0;
    const char* last = text->data() + text->size();
    const auto [end, ec] = std::from_chars(text->data(), last, ms);
    // Zero, trailing characters and numbers above 4294967295 are all refused.
    if (ec != std::errc{} || end != last || ms == 0) {
        writeDebugLine("MAROVIN_DOWNLOAD_TIMEOUT_MS is not a positive number of milliseconds: " +
                       *text);
        return {};
    }
    return {.connectMs = ms, .firstByteMs = ms, .idleMs = ms, .lowSpeedWindowMs = ms};
}
