#pragma once
// Replay files (".rpy"): one play of up to eight stages.
//
// Layout, every integer an unsigned 32-bit big-endian word unless noted:
//   0x000  header (0x90 bytes): 0, machine id (2 words), 0, then the 25
//          header words of NewReplayData::header_ (0x10 to 0x70), then 28
//          reserved zero bytes;
//   0x090  8 stage records of 0x80 bytes (stage s at 0x90 + 0x80 * (s - 1)):
//          the 25 record words of NewStageReplayData::words_, 28 zero bytes;
//   0x490  the game flag table, 128 words;
//   0x690  N, then N read-text ids;
//   then for each recorded stage in stage order its packed key-mask stream
//   and its packed frame-rate stream.
// A packed stream of a raw stream of L bytes (two-byte units): L, then
// triples (count 1-254, first byte, second byte) covering every unit. An
// empty stream has no packed form (both its lengths are 0).
//
// Files also arrive from the score server: reading checks every count,
// offset and length against the file size before using it. Main thread only.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Src/runtime/uint128.h"
#include "base/hresult.h"

// The values of one stage record; index = byte offset / 4 within the record.
struct ReplayStageWords {
    enum : size_t {
        kScore = 0,           // 4 words, least significant first
        kStageFrames = 4,     // 0x10
        kMovableFrames = 5,   // 0x14
        kStageMissCount = 7,  // 0x1C
        kRateFracEnd = 8,     // 0x20
        kRateWholeEnd = 9,    // 0x24
        kBaseEnd = 10,        // 0x28
        kRankStart = 11,      // 0x2C
        kTensionStart = 12,   // 0x30
        kStartFlags = 13,     // 0x34
        kMissCountStart = 14, // 0x38
        kEndFlags = 15,       // 0x3C
        kStreamOffset = 17,   // 0x44
        kKeyLength = 18,      // 0x48
        kKeyPacked = 19,      // 0x4C
        kFpsLength = 20,      // 0x50
        kFpsPacked = 21,      // 0x54
        kRateFracStart = 22,  // 0x58
        kRateWholeStart = 23, // 0x5C
        kBaseStart = 24,      // 0x60
        kCount = 25,
    };
};

// The header words at 0x10 to 0x70; index = (byte offset - 0x10) / 4.
struct ReplayHeaderWords {
    enum : size_t {
        kName = 0,             // 4 words, two UTF-16 characters each
        kScore = 4,            // 4 words, least significant first
        kRateFrac = 8,         // 0x30
        kRateWhole = 9,        // 0x34
        kBase = 10,            // 0x38
        kMissCount = 11,       // 0x3C
        kFlags = 12,           // 0x40
        kStageMask = 14,       // 0x48
        kDate = 15,            // 0x4C
        kTime = 16,            // 0x50
        kVersion = 17,         // 0x54
        kMachineId = 18,       // 2 words, 0x58 and 0x5C
        kTotalFrames = 20,     // 0x60
        kTotalMovable = 21,    // 0x64
        kPlaySeconds = 22,     // 0x68
        kAvgFps100 = 23,       // 0x6C
        kForeign = 24,         // 0x70
        kCount = 25,
    };
};

// The end flags of a stage record: the stage flag + 1 (at most 3, so that a
// recorded stage always has stage-mask bits and never sets the player-type
// bit), 0x4 player type not 0, 0x8 player switching disabled, 0x1000 / 0x2000
// weapon type 1 / 2.
uint32_t replayEndFlags(int32_t stageFlag, int32_t playerType, bool switchDisabled, int32_t weaponType);
// The header's flags word from the game variables.
uint32_t replayFlagsWord(int32_t vellisType, int32_t difficulty, int32_t practiceMode, int32_t extraMode,
                         int32_t weaponType);
// (year - 1970) * 10000 + month * 100 + day; major * 100 + minor.
uint32_t replayDateWord(int32_t year, int32_t month, int32_t day);
uint32_t replayVersionWord(int32_t major, int32_t minor);

// The values of the stage being recorded (the replay manager fills them).
class NewReplayInfo {
public:
    NewReplayInfo();
    virtual ~NewReplayInfo() = default;
    std::array<uint32_t, 4> name_;  // initially spaces
    std::array<uint32_t, ReplayStageWords::kCount> words_{};
};

class NewStageReplayData {
public:
    virtual ~NewStageReplayData() = default;
    uint32_t word(size_t i) const { return words_[i]; }
    UInt128 score() const;
    // The rate at the stage's end: whole * 100000000 + fraction.
    UInt128 rate() const;

    std::array<uint32_t, ReplayStageWords::kCount> words_{};
    std::vector<uint8_t> keyPacked_;  // empty when its packed length is 0
    std::vector<uint8_t> fpsPacked_;
};

// What the writer takes from the game at the moment of writing.
struct ReplayWriteValues {
    std::array<uint32_t, 4> name{};
    UInt128 score;
    uint32_t rateFrac = 0;
    uint32_t rateWhole = 0;
    uint32_t base = 0;
    uint32_t missCount = 0;
    uint32_t flags = 0;
    uint32_t date = 0;
    uint32_t time = 0;
    uint32_t version = 0;
    std::array<uint32_t, 2> machineId{};
    uint32_t playSeconds = 0;
    uint32_t avgFps100 = 0;
    std::array<int32_t, 128> flagTable{};
    std::set<int32_t> readIds;
};

class NewReplayData {
public:
    static constexpr size_t kHeaderSize = 0x90;
    static constexpr size_t kRecordOffset = 0x90;
    static constexpr size_t kRecordSize = 0x80;
    static constexpr size_t kFlagTableOffset = 0x490;
    static constexpr size_t kIdCountOffset = 0x690;
    static constexpr size_t kIdsOffset = 0x694;
    static constexpr int kStages = 8;
    // The longest raw stream a stage may hold: 24 hours of steps at 60 per
    // second, two bytes each.
    static constexpr uint32_t kMaxStreamLength = 2u * 60u * 86400u;

    NewReplayData() = default;
    virtual ~NewReplayData() = default;

    // Builds the file from the game's values now and writes it through a
    // temporary file. E_FAIL (nothing written) with no stage recorded or when
    // the write fails.
    HRESULT writeFile(const std::string& path);
    // Reads a file into this object. E_FAIL when it cannot be read or is
    // broken (one log line; what was read before the fault stays).
    HRESULT readFile(const std::string& path);

    // The file bytes for the given game values (they also go into header_,
    // the flag table and the id set); empty with no stage recorded.
    std::vector<uint8_t> buildFile(const ReplayWriteValues& values);
    // Reads file bytes; `path` only names the file in the log line.
    HRESULT parse(std::span<const uint8_t> bytes, const std::string& path);

    // Stores a finished stage s (1-8 are written to files) with its streams
    // packed, replacing an earlier stage s.
    void setStage(const NewReplayInfo& info, int32_t stage, std::span<const uint8_t> keyStream,
                  std::span<const uint8_t> fpsStream);
    // Prepares the playback of stage s: the replay reader and the frame clock
    // get its streams, the game state its start values. E_FAIL when the
    // replay lacks the stage, the input manager has no reader or a stream is
    // broken.
    HRESULT restoreStage(int32_t stage);
    // Zeroes the play values of the header and drops the stages; name, date,
    // time, version, identity, flag table and ids stay.
    void clear();

    // An empty input gives an empty result.
    static std::vector<uint8_t> packStream(std::span<const uint8_t> raw);
    // The raw stream of `length` bytes. False (nothing allocated, out empty)
    // when length is odd, above kMaxStreamLength, or not covered by the
    // triples of `packed`.
    static bool unpackStream(std::span<const uint8_t> packed, uint32_t length, std::vector<uint8_t>& out);

    const NewStageReplayData* stage(int32_t s) const;
    bool hasStage(int32_t s) const { return stage(s) != nullptr; }
    uint32_t headerWord(size_t i) const { return header_[i]; }
    UInt128 score() const;
    UInt128 rate() const;
    uint32_t highestStage() const;

    std::array<uint32_t, ReplayHeaderWords::kCount> header_{};
    std::map<int32_t, std::shared_ptr<NewStageReplayData>> stages_;  // index = stage - 1
    std::array<int32_t, 128> flagTable_{};
    std::set<int32_t> readIds_;

private:
    void brokenFile(const std::string& path) const;
};

// The writer's values from the game state, the frame clock, the settings and
// the local clock now.
ReplayWriteValues gatherReplayWriteValues();
