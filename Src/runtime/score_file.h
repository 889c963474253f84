#pragma once
// The machine-id bytes of "UserData/data/score.dat".
//
// The game state writes only bytes 4-11 of this file: the two u32 words of
// the machine id, little-endian, first word first. Bytes 0-3 and anything
// after byte 11 are left as they are (zero in a file the write creates).
// Nothing in the game reads the file back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kScoreFileMachineIdOffset = 4;
// The largest score.dat that is patched; a larger one counts as damaged.
inline constexpr uint64_t kMaxScoreFileBytes = 16 * 1024 * 1024;

// Patches the machine id into the file at `path` through a temporary file and
// a rename, so a crash mid-write keeps the previous file. An existing file
// that cannot be read (a folder or FIFO in its place, too large) is kept as
// "score.dat.bad" and a new file is written. False (and logged) when the new
// file cannot be written; the file on disk is then unchanged.
bool writeMachineIdToScoreFile(const std::string& path, const std::array<uint32_t, 2>& machineId);
