#pragma once
// Where both programs reach their servers, and the bridge's pinned patch
// checksum: build settings (CMake cache variables of the same names), each
// with an environment override for tests and self-hosted servers.
//
//   MAROVIN_SCORE_SERVER_HOST   the score server's host (port 6555);
//                               environment MAROVIN_SCORE_SERVER
//                               ("host:port" or "host")
//   MAROVIN_UPDATE_HOST         the one host patches are downloaded from,
//                               "host" or "host:port" (port 80); empty: the
//                               score server's host, port 80
//   MAROVIN_BRIDGE_PATCH_SHA256 64 hex digits the bridge's patch must hash
//                               to; empty: no pin
//   MAROVIN_PATCH_PUBLIC_KEY    the Ed25519 public key (64 hex digits) every
//                               patch must be signed with
//                               (shared/online/patch_signature.h); empty: no patch
//                               is ever started
//
// and, from the environment only:
//
//   MAROVIN_DOWNLOAD_TIMEOUT_MS the connect, first-byte and idle time-out
//                               of a patch download and the window over
//                               which its body must average 1 KiB a second,
//                               one value for all four (tests, very slow
//                               links); unset: 30 s to connect, 60 s for
//                               the rest
//
// A malformed host setting is logged and the build's value used; a malformed
// pin is logged and matches no file; a malformed time-out is logged and the
// defaults used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_get.h"

// The score server's port; its host is a build setting.
inline constexpr uint16_t kScoreServerPort = 6555;
inline constexpr uint16_t kUpdatePort = 80;

struct ServerAddress {
    std::string host;
    uint16_t port = 0;
    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};
using ScoreServerAddress = ServerAddress;

// "host:port" or "host" (then `defaultPort`); nothing for an empty host or a
// port that is not 1 to 65535.
std::optional<ServerAddress> parseServerAddress(std::string_view text, uint16_t defaultPort);

std::string scoreServerHost();
ServerAddress scoreServerAddress();
ServerAddress updateHost();
// Lower-case hex digits; empty when no pin is set.
std::string bridgePatchSha256();
// The text of MAROVIN_PATCH_PUBLIC_KEY (the environment's, else the
// build's); empty when neither is set. Checked where it is used.
std::string patchPublicKeySetting();

// The time-outs of a patch download (MAROVIN_DOWNLOAD_TIMEOUT_MS).
platform::net::HttpTimeouts downloadTimeouts();
