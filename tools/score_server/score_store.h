#pragma once
// The score server's storage: SQLite in WAL mode, schema versioned by
// `user_version`, parameterised statements only.
//
//   scores(tbl, kind, category, id0, id1, score, record, replay)
//     one row per identity, table, entry kind and stage category key: the
//     identity's best record there (324 wire bytes); `score` is the 128-bit
//     score big-endian (BLOBs compare byte by byte, so it orders by score);
//     `replay` the replay file linked to the record, or NULL.
//
// Thread rule: one thread (the server's loop) uses a store.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/score_record.h"

struct sqlite3;
struct sqlite3_stmt;

struct PlayerId {
    uint32_t id0 = 0;
    uint32_t id1 = 0;
    bool operator==(const PlayerId&) const = default;
};

// One stored record for a listing.
struct StoredScore {
    int table = 0;
    int rank = 0;  // 1-based within its table and kind
    ScoreRecord record;
    bool hasReplay = false;
};

class ScoreStore {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr size_t kMaxReplayBytes = 16 * 1024 * 1024;

    // Opens (creating) the database; nothing when it cannot be opened or its
    // schema is newer than this program's (`error` says why).
    static std::unique_ptr<ScoreStore> open(const std::string& path, std::string* error);
    ~ScoreStore();
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Stores each record that carries `player` as its identity and names one
    // of the 25 tables, where it beats the player's stored one, in one
    // transaction. Returns the number stored; -1 on a database failure.
    int storeScores(const PlayerId& player, std::span<const ScoreRecord> records);
    // Links a replay to the player's stored whole-run records whose score
    // equals `score` (words least significant first). The rows linked.
    int storeReplay(const PlayerId& player, const std::array<uint32_t, 4>& score,
                    std::span<const uint8_t> replay);
    // Up to `limit` records of a table (kind 0), best first, `tableCode_`
    // set to the table.
    std::vector<ScoreRecord> ranking(int table, int limit);
    // The player's rank in each table (0 unranked).
    std::array<int32_t, 25> ranks(const PlayerId& player);
    // Records of a table that have a replay: whole runs (kind 0), or the
    // stage-replay entries (kind 1) under one category key.
    std::vector<ScoreRecord> replayList(int table, int kind, int category, int limit);
    // The replay of the player's record with this score, date and time.
    std::optional<std::vector<uint8_t>> replay(const PlayerId& player,
                                               const std::array<uint32_t, 4>& score,
                                               uint32_t date, uint32_t time);
    // Every stored record, by table, kind, category and rank.
    std::vector<StoredScore> all();

private:
    explicit ScoreStore(sqlite3* db) : db_(db) {}
    sqlite3_stmt* prepare(const char* sql);
    bool exec(const char* sql);

    sqlite3* db_ = nullptr;
};

// The 16-byte big-endian form of a record's score (orders by memcmp).
std::array<uint8_t, 16> scoreKey(const std::array<uint32_t, 4>& lowFirst);
// The record's score words, least significant first.
std::array<uint32_t, 4> scoreWords(const ScoreRecord& r);
// The stage category key of a stage-replay entry (90 when no stage is set).
int32_t stageCategoryKey(const ScoreRecord& r);
