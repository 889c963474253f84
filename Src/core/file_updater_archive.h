#pragma once
// FileUpdater_Archive: unpacks the manual update archive, "uidx.dat" and
// "uarc.dat" lying together in one folder, into a target folder.
//
// uidx.dat (integers little-endian):
//   offset 0          A, i32: records of the first list
//   offset 4          B, i32: records of the second list
//   offset 8          A name fields of 128 bytes (kept, not used)
//   8 + 128 * A       B records: u32 size, then a 128-byte name field
// A name field, unscrambled, holds a NUL-terminated name of at most 127
// bytes. uarc.dat holds the second list's files back to back, in list order,
// each file's bytes scrambled from its own first byte.
//
// Unpacking is careful with what it is given: counts and sizes must fit the
// files' lengths (otherwise it stops with a failure line), only plain file
// names are written (no '/', no '\', not "." or "..": others are skipped with
// a log line and their bytes passed over), and every target is written
// whole through a temporary file, so a stop never leaves a partial file.
//
// Thread rule: one object per caller; it touches nothing shared.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Src/core/name_id.h"

namespace manual_archive {

inline constexpr size_t kNameFieldSize = 128;
inline constexpr size_t kMaxNameLength = 127;

// Name fields: byte i XOR (kNameSeed ^ i * kNameStep), i from 0 to 127.
inline constexpr uint8_t kNameSeed = 0xA5;
inline constexpr uint8_t kNameStep = 0x1F;
// File bytes: byte i of a file XOR (kDataSeed ^ i * kDataStep ^ i / 256).
inline constexpr uint8_t kDataSeed = 0x3C;
inline constexpr uint8_t kDataStep = 0x47;

constexpr uint8_t nameMask(size_t i) { return static_cast<uint8_t>(kNameSeed ^ static_cast<uint8_t>(i * kNameStep)); }
constexpr uint8_t dataMask(uint64_t i) {
    return static_cast<uint8_t>(kDataSeed ^ static_cast<uint8_t>(i * kDataStep) ^ static_cast<uint8_t>(i >> 8));
}

// Both routines are their own inverse; `position` is that of bytes[0].
void scrambleName(std::span<uint8_t, kNameFieldSize> field);
void scrambleData(std::span<uint8_t> bytes, uint64_t position = 0);

// True for a name that may be written into the target folder.
bool isPlainFileName(std::string_view name);

}  // namespace manual_archive

class FileUpdater_Archive {
public:
    FileUpdater_Archive() = default;
    virtual ~FileUpdater_Archive() = default;
    FileUpdater_Archive(const FileUpdater_Archive&) = delete;
    FileUpdater_Archive& operator=(const FileUpdater_Archive&) = delete;

    // Reads `sourceFolder`/uidx.dat, then unpacks `sourceFolder`/uarc.dat into
    // `targetFolder`. A missing index or data file ends it quietly.
    void reload(const std::string& sourceFolder, const std::string& targetFolder);

    const std::vector<std::string>& listedNames() const { return listedNames_; }
    const std::vector<std::string>& fileNames() const { return fileNames_; }
    // Size of the second list's (last) record of a name; 0 when none.
    uint32_t fileSize(const std::string& name) const;

private:
    bool readIndex(const std::string& indexPath);
    void unpack(const std::string& dataPath, const std::string& targetFolder);

    std::vector<std::string> listedNames_;
    std::vector<std::string> fileNames_;
    // Not emptied by reload: a later record of a name replaces its size.
    std::map<NameId, uint32_t> fileSizes_;
};
