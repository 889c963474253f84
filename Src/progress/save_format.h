#pragma once
// The save record and the masked run-length file that holds it.
//
// Record: 32-bit signed words, 11050 + 3 x N of them (N chapter flags):
//   date (yyyymmdd), time (hhmm), play seconds, chapter, location,
//   "datecount", N, N x (chapter, flag, value), "difficulty", money (low
//   32 bits), party experience, party level, availability [20], magic
//   [20 characters][3 kinds][100], items [240], action slots [19][4][4]
//   (characters 1..19, indexes 1..4), accessory availability [20][200],
//   accessory words [19][4] (a character's three slots and the word after
//   them), affection [19][19], partners [19], experience [19].
//
// File: L, the unpacked byte count (4 x words), big-endian and XOR-ed with
// kSaveLengthMask; then 5-byte records: a run count 1..255 XOR-ed with
// kSaveCountMask and one word, least significant byte first, which the
// unpacking writes count times.
//
// Reading trusts nothing: L must be a multiple of 4, at most 8 MiB and
// within the unpacked words; runs may not unpack past 8 MiB; a cut last
// record is ignored; N and every table must fit in the words left. Words
// after the record are ignored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::array<uint8_t, 4> kSaveLengthMask = {0x5A, 0xC3, 0x96, 0x3C};
inline constexpr uint8_t kSaveCountMask = 0xA7;
inline constexpr size_t kSaveMaxUnpackedBytes = size_t{8} << 20;
// The most a valid file can take: every word a run of its own.
inline constexpr size_t kSaveMaxPackedBytes = 4 + 5 * (kSaveMaxUnpackedBytes / 4);
inline constexpr size_t kSaveRecordWordsWithoutFlags = 11050;

struct SaveFlag {
    int32_t chapter = 0;
    int32_t no = 0;
    int32_t value = 0;
    friend bool operator==(const SaveFlag&, const SaveFlag&) = default;
};

// One save record, field by field.
struct SaveImage {
    static constexpr int kMagicIds = 100;
    static constexpr int kItems = 240;
    static constexpr int kAccessories = 200;

    int32_t saveDate = 0;
    int32_t saveTime = 0;
    int32_t playSeconds = 0;
    int32_t chapter = 0;
    int32_t location = 0;
    int32_t dateCount = 0;
    std::vector<SaveFlag> flags;
    int32_t difficulty = 0;
    uint32_t money = 0;
    int32_t exp = 0;
    int32_t level = 0;
    std::array<int32_t, 20> available{};
    std::array<std::array<std::array<int32_t, kMagicIds>, 3>, 20> magic{};  // [c][kind][id]
    std::array<int32_t, kItems> items{};
    std::array<std::array<std::array<int32_t, 4>, 4>, 19> actionSlots{};  // [c-1][a-1][b-1]
    std::array<std::array<int32_t, kAccessories>, 20> accessoryAvailable{};
    std::array<std::array<int32_t, 4>, 19> accessoryWords{};  // [c-1]
    std::array<std::array<int32_t, 19>, 19> love{};           // [c-1][p-1]
    std::array<int32_t, 19> lover{};                          // [c-1]
    std::array<int32_t, 19> characterExp{};                   // [c-1]

    friend bool operator==(const SaveImage&, const SaveImage&) = default;
};

std::vector<uint32_t> saveImageToWords(const SaveImage& image);
// False (and `reason` says why) when the words cannot hold a whole record.
bool saveImageFromWords(std::span<const uint32_t> words, SaveImage& image, std::string& reason);

// Packs whole words (their bytes least significant first); empty in, empty out.
std::vector<uint8_t> packSaveWords(std::span<const uint32_t> words);
// The L / 4 words of a file; false (and `reason`) for a file that breaks
// any rule above. Allocates at most L bytes.
bool unpackSaveFile(std::span<const uint8_t> file, std::vector<uint32_t>& words, std::string& reason);
