#pragma once
// The game's side of the online update: the announcement the score-server
// client received is checked, offered to the player (OK/Cancel), downloaded
// into "UserData/patch/" with the progress dialog, checked (its signature
// too) and started after the player's confirmation (shared/online/patch_download.h).
//
// Main thread only, once during start-up.

#include <cstdint>
#include <string>

#include "platform/os/process_starter.h"
#include "shared/online/deployment_settings.h"
#include "shared/online/score_protocol.h"

// Offers and downloads the patch the client announced; 1 when it was
// started (start-up then ends the game), else 0.
int downloadPatch();

// The same for a given announcement, update host, own version (major × 100
// + minor) and text of MAROVIN_PATCH_PUBLIC_KEY. A refused announcement
// writes one log line and offers nothing; without a usable key one line in
// the log and a box say why, and nothing is offered.
int downloadPatch(const score_protocol::UpdateInfo& announced, const ServerAddress& updateHost,
                  uint32_t ownVersion, const std::string& publicKeySetting,
                  platform::os::ProcessStarter& starter);

inline constexpr const char* kUpdateRefusedLog = "更新情報を受け付けません: ";
