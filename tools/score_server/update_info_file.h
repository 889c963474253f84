#pragma once
// The update-info file the score server answers query 32 with: a text file of
// "key = value" lines ('#' starts a comment, blank lines are skipped):
//
//   from = 100            version the patch starts from (major × 100 + minor)
//   to = 101              version the patch leads to
//   size = 123456         patch size in bytes (0: no update is offered)
//   crc = 0x1A2B3C4D      CRC-32 of the patch file (decimal or 0x hex)
//   host = example.org    host the patch is downloaded from
//   path = /patch/p.exe   request path on that host
//   file = p.exe          local file name
//
// Texts are at most 128 bytes. An unknown key, a missing one or a bad number
// is an error naming the line.

#include <optional>
#include <string>

#include "shared/online/score_protocol.h"

std::optional<score_protocol::UpdateInfo> parseUpdateInfo(const std::string& text,
                                                         std::string* error);
