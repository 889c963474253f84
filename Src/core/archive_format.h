#pragma once
// The pack format: "Contents/<pack>/idx.dat" and "arc.dat".
//
// idx.dat is a headerless run of 264-byte records in the order the packer
// wrote them:
//
//   offset 0    256  entry name, scrambled; unscrambled a NUL-terminated
//                    byte string of at most 255 bytes
//   offset 256    4  offset of the entry in arc.dat, u32 little-endian,
//                    scrambled with kOffsetScramble
//   offset 260    4  stored size in bytes, u32 little-endian, scrambled with
//                    kSizeScramble
//
// arc.dat holds the stored entries back to back in index order. How an entry
// is stored depends on its pack: unchanged (plain packs), scrambled
// (compiled-script packs), or a CHC_Mem_ii stream that is then scrambled
// (compressed packs). Entry names are byte strings compared exactly.
//
// Pack names are keys and keep their '\' ("script\ver1.00"); on disk each
// '\' is a folder level.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

inline constexpr size_t kRecordSize = 264;
inline constexpr size_t kNameFieldSize = 256;
inline constexpr size_t kMaxNameLength = 255;

inline constexpr const char* kIndexFileName = "idx.dat";
inline constexpr const char* kDataFileName = "arc.dat";
// While a packer replaces a pack's two files: the new ones as "arc.dat.new"
// and "idx.dat.new", and this journal once both are complete (see
// platform::os::replaceFileSet). A pack is always read as a matching pair.
inline constexpr const char* kReplaceJournalName = "pack.journal";

// Scrambling of names and entry bytes: byte i of a field or entry (from 0 at
// its first byte) is XORed with
//     kScrambleKey[i % 5] ^ (i * kScrambleStep mod 256) ^ (i / 256 mod 256)
// The routine is its own inverse.
inline constexpr uint8_t kScrambleKey[5] = {0x6B, 0xD2, 0x19, 0xA4, 0x37};
inline constexpr uint32_t kScrambleStep = 0x9D;
// Offset and size words are XORed with their own fixed value.
inline constexpr uint32_t kOffsetScramble = 0x5A3C96E1u;
inline constexpr uint32_t kSizeScramble = 0xC71B2D48u;

// The mask of byte position i.
constexpr uint8_t scrambleMask(uint64_t i) {
    return static_cast<uint8_t>(kScrambleKey[i % 5] ^ static_cast<uint8_t>(i * kScrambleStep) ^
                                static_cast<uint8_t>(i >> 8));
}

// Scrambles (or unscrambles) bytes in place; `position` is the position of
// bytes[0] within its field or entry.
void scrambleBytes(std::span<uint8_t> bytes, uint64_t position = 0);

// "Contents/" + pack with each '\' made a folder level, without '/' at the end.
std::string packFolder(std::string_view pack);

// Settles a replacement of the pack in `folder` (a path on disk) that a crash
// interrupted: the new pair when both of its files were complete, else the
// old one. True when there was anything to settle.
bool recoverPack(const std::string& folder);

// One index record, unscrambled.
struct IndexRecord {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// idx.dat read whole. `tailBytes` counts the bytes of a cut-off last record
// (0 for a well-formed index); the records before it are complete.
struct IndexFile {
    std::vector<IndexRecord> records;
    size_t tailBytes = 0;
};

// Parses idx.dat's bytes. A name field without a NUL is taken up to its
// 255th byte, as the packer never writes its last byte significant.
IndexFile parseIndex(std::span<const uint8_t> bytes);

// The 264 bytes of one record, scrambled. `name` must hold at most
// kMaxNameLength bytes and no NUL.
std::vector<uint8_t> encodeIndexRecord(std::string_view name, uint32_t offset, uint32_t size);

// Empty when `name` can be an entry name; otherwise why not.
std::string checkEntryName(std::string_view name);

}  // namespace archive
