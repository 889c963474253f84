#pragma once
// Reading and saving the player's own files below the user-data root
// (gameconfig.dat, textread.dat, score.dat, the key configuration, the save
// slots).
//
// Nothing the player had is lost: a file that exists but could not be used
// (a damaged one, or a folder, FIFO or device in its place) is moved aside
// to "<name>.bad" before the first save would replace it, one copy, and the
// log says so. Every failure is logged with the path and the reason, and a
// failure of the system (not of the content) marks the run as failed, so the
// program ends with a non-zero exit code.
//
// Thread rule: any thread; one mutex guards the records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/file_system.h"

// The bytes of the file, or nothing. A missing file is quiet; anything else
// that keeps the file from being read is logged and recorded (see above). A
// file of more than `maxBytes` bytes counts as damaged content. `error`,
// when given, receives why nothing was read.
std::optional<std::vector<uint8_t>> readUserFile(const std::string& path, uint64_t maxBytes,
                                                 platform::os::FileError* error = nullptr);

// The content read from `path` was rejected (wrong size, bad check value):
// the first save keeps it as "<path>.bad". The caller logs why.
void markUserFileDamaged(const std::string& path);

// Saves through a temporary file and a rename. A file recorded as unusable
// is first moved to "<path>.bad" (logged); when that move fails nothing is
// written. A failed save is logged with its path and the system's reason and
// marks the run as failed. True when the new bytes are on disk.
bool saveUserFile(const std::string& path, std::span<const uint8_t> bytes);

// Reads a file the program can do without (the key configuration): missing
// is quiet; content that cannot be used (a folder, FIFO or device in its
// place, more than `maxBytes` bytes, or a size other than `exactBytes` when
// that is not 0) is logged once per run and does not fail the run. A regular
// file among those is kept as "<path>.bad" at once, since the program may
// never save this file; anything else goes aside before the next save. A
// failure of the system (a read error) is logged and fails the run as in
// readUserFile.
std::optional<std::vector<uint8_t>> readOptionalUserFile(const std::string& path, uint64_t maxBytes,
                                                         uint64_t exactBytes = 0);

// True when a user file could not be read or saved in this run.
bool userFileFailed();

// The log line of every failed save of this run, in order: the program
// tells them on standard error and to the player when it ends.
std::vector<std::string> failedUserFileSaves();

// Forgets every record (tests).
void resetUserFileRecords();

// The log lines, for tests.
inline constexpr const char* kUserFileReadFailed = " を読み込めません: ";
inline constexpr const char* kUserFileSaveFailed = " の保存に失敗しました: ";
inline constexpr const char* kUserFileKeptAs = " を次の名前で残しました: ";
