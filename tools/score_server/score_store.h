#pragma once
// The score server's storage, behind one interface so that several server
// processes can share one database: every answer (ranks included) comes
// from the database, nothing from one process's memory.
//
//   scores(tbl, kind, category, id0, id1, h0, h1, score, record, replay)
//     one row per identity, table, entry kind and stage category key: the
//     identity's best record there (324 wire bytes); `score` is the 128-bit
//     score big-endian (byte strings compare byte by byte, so it orders by
//     score); `replay` the replay file linked to the record, or NULL;
//     (h0, h1) the identity's public handle (below).
//   server_key(secret)
//     32 random bytes made when the database is created.
//   rank_counts(tbl, depth, prefix, n)
//     for the whole-run records (kind 0) of each table: how many scores
//     start with each prefix of 1 to 16 bytes of the score key that ends in
//     a byte other than 0 (no rank reads the others, RankDeltas). A rank adds
//     up, per depth, the siblings above the player's prefix: at most 16
//     index ranges of at most 255 rows, whatever the table's size. Kept in
//     the transaction that changes a score. On PostgreSQL each count is
//     split over a `shard` column of the key, one shard per writing
//     connection, and a rank adds up the shards (so concurrent commits
//     never lock the same count rows).
//
// Identities stay private: a record handed out (rankings, replay lists)
// carries the identity's handle, a keyed hash of it under the database's
// secret, in its identity words, never the identity itself, which is all a
// client would need to speak as that player. A replay query names the record
// by that handle (the game sends back what the listing gave it).
//
// Values are always bound as parameters; an upload is one transaction.
//
// Thread rule: one thread uses a store (the server's loop, or one of the
// threads that commit uploads, each with a store of its own).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/online/score_record.h"

struct PlayerId {
    uint32_t id0 = 0;
    uint32_t id1 = 0;
    bool operator==(const PlayerId&) const = default;
};

// One stored record for a listing.
struct StoredScore {
    int table = 0;
    int rank = 0;  // 1-based within its table, kind and category
    ScoreRecord record;  // with the identity's own words
    bool hasReplay = false;
    int kind = 0;
    int category = 0;
    std::optional<std::vector<uint8_t>> replay;  // eachStored() only
};

class ScoreStore {
public:
    static constexpr size_t kMaxReplayBytes = 16 * 1024 * 1024;
    using Replay = std::shared_ptr<const std::vector<uint8_t>>;

    // Create: the store is made where there is none. Existing: a store only
    // read must be there already (an SQLite file, the score tables of a
    // PostgreSQL database); where it is not, nothing is made.
    enum class OpenMode { Create, Existing };
    // Opens the store `where` names: a libpq connection string or URI
    // (postgresql://..., or key=value pairs) or else an SQLite file. Nothing
    // when it cannot be opened, is not there (Existing) or its schema is
    // newer than this program's (`error` says why).
    static std::unique_ptr<ScoreStore> open(const std::string& where, std::string* error,
                                            OpenMode mode = OpenMode::Create);
    // Whether `where` names a PostgreSQL database rather than a file.
    static bool namesPostgres(const std::string& where);

    virtual ~ScoreStore() = default;

    // Stores each record that carries `player` as its identity and names one
    // of the 25 tables, where it beats the player's stored one, in one
    // transaction. Returns the number stored; -1 on a database failure
    // (nothing stored).
    virtual int storeScores(const PlayerId& player, std::span<const ScoreRecord> records) = 0;
    // One player's upload, as storeScores takes it.
    struct PlayerUpload {
        PlayerId player;
        std::span<const ScoreRecord> records;
    };
    // Several uploads of different players, each stored as storeScores
    // would store it; per upload in order what storeScores would return. A
    // store may commit them together in one transaction (one flush for
    // all); when that fails it makes each alone, so that an upload that
    // cannot be stored fails no other. This one makes each alone.
    virtual std::vector<int> storeUploads(std::span<const PlayerUpload> uploads);
    // Links a replay to the player's stored records whose score equals
    // `score` (words least significant first). The rows linked; -1 on a
    // database failure.
    virtual int storeReplay(const PlayerId& player, const std::array<uint32_t, 4>& score,
                            std::span<const uint8_t> replay) = 0;
    // The queries give nothing on a database failure.
    // Up to `limit` records of a table (kind 0), best first, `tableCode_`
    // set to the table, identity words replaced by the handle.
    virtual std::optional<std::vector<ScoreRecord>> ranking(int table, int limit) = 0;
    // The player's rank in each table (0 unranked): one more than the
    // records of the table with a higher score.
    virtual std::optional<std::array<int32_t, 25>> ranks(const PlayerId& player) = 0;
    // Records of a table that have a replay: whole runs (kind 0), or the
    // stage-replay entries (kind 1) under one category key; handles as above.
    virtual std::optional<std::vector<ScoreRecord>> replayList(int table, int kind, int category,
                                                               int limit) = 0;
    // The replay of the record with this handle, score, date and time (null
    // when there is none).
    virtual std::optional<Replay> replay(const PlayerId& handle,
                                         const std::array<uint32_t, 4>& score, uint32_t date,
                                         uint32_t time) = 0;
    // Every stored record, by table, kind, category and rank.
    virtual std::vector<StoredScore> all() = 0;
    // Calls `take` with every stored row, its replay's bytes included, until
    // it returns false (copying a store); false on a database failure.
    virtual bool eachStored(const std::function<bool(const StoredScore&)>& take) = 0;
    // Puts stored rows in as they are, in one transaction (copying a store),
    // except where the store holds a row of the same identity and place
    // whose score is as high: that row stays, as an upload would leave it.
    // The rows put in (the others were kept); nothing on failure (nothing
    // put in).
    virtual std::optional<size_t> insertStored(std::span<const StoredScore> rows) = 0;

protected:
    ScoreStore() = default;
};

// The 16-byte big-endian form of a record's score (orders by memcmp).
std::array<uint8_t, 16> scoreKey(const std::array<uint32_t, 4>& lowFirst);
// The record's score words, least significant first.
std::array<uint32_t, 4> scoreWords(const ScoreRecord& r);
// The stage category key of a stage-replay entry (90 when no stage is set).
int32_t stageCategoryKey(const ScoreRecord& r);
// The public handle of an identity under a store's secret (never 0, 0).
PlayerId identityHandle(std::span<const uint8_t> secret, const PlayerId& id);
// 32 fresh random bytes for a new store's secret.
std::vector<uint8_t> newStoreSecret();
// Where a record belongs: table 0-24 and kind 0-1, or nothing when the
// record names none of them.
struct RecordPlace {
    int table = 0;
    int kind = 0;
    int category = 0;
};
std::optional<RecordPlace> placeOf(const ScoreRecord& r);
// Where an uploaded record is stored: its place when it carries `player` as
// its identity and names a table, else nothing (the record is passed over).
std::optional<RecordPlace> uploadPlace(const ScoreRecord& r, const PlayerId& player);
// Changes of rank_counts rows, merged, in the order of their key (every
// transaction takes the rows' locks in that one order).
class RankDeltas {
public:
    // One score key more (+1) or less (-1) in a table.
    void add(int table, const std::array<uint8_t, 16>& key, int delta);
    // A score stored at `place` over `old` (nothing when the row is new):
    // only whole runs (kind 0) are counted.
    void stored(const RecordPlace& place, const std::array<uint8_t, 16>& key,
                const std::optional<std::array<uint8_t, 16>>& old);
    struct Row {
        int table;
        int depth;
        std::vector<uint8_t> prefix;
        int64_t delta;
    };
    std::vector<Row> rows() const;
    bool empty() const { return deltas_.empty(); }

private:
    std::map<std::tuple<int, int, std::vector<uint8_t>>, int64_t> deltas_;
};
// Wire form and back (a wrong length gives a default record).
std::array<uint8_t, ScoreRecord::kPackedBytes> wireOf(const ScoreRecord& r);
ScoreRecord recordFrom(std::span<const uint8_t> wire);
// A stored record as handed out: table set, identity words replaced by
// the handle.
ScoreRecord publicRecord(std::span<const uint8_t> wire, int table, const PlayerId& handle);
