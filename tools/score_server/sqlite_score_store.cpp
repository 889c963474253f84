// ScoreStore on SQLite: WAL mode, schema versioned by `user_version`.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/file_system.h"

#include "tools/score_server/store_backends.h"

namespace {

constexpr int kSqliteSchemaVersion = 4;

// The upsert of one rank_counts row: table, depth, prefix, delta.
constexpr const char* kSqliteRankCountUpsert =
    "INSERT INTO rank_counts(tbl, depth, prefix, n) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT (tbl, depth, prefix) DO UPDATE SET n = rank_counts.n + excluded.n";

// The count of scores above a key in a table: parameters table, then per
// depth 1-16 the low (exclusive) and high (inclusive) prefix
// (rankCountBounds).
std::string rankCountQuery() {
    // One scalar sub-select per depth, each one range of the primary key.
    std::string sql = "SELECT 0";
    // Depth d reads parameters 2d and 2d + 1, so depth 1 uses ?2 and ?3 and depth 16 uses ?32 and
    // ?33, the order in which ranks() binds them. SUM over no rows is NULL, which would make the
    // whole total NULL, hence the COALESCE.
    for (size_t d = 1; d <= 16; ++d) {
        sql += " + COALESCE((SELECT SUM(n) FROM rank_counts WHERE tbl = ?1 AND depth = " + std::to_string(d) +
               " AND prefix > ?" + std::to_string(2 * d) + " AND prefix <= ?" + std::to_string(2 * d + 1) + "), 0)";
    }
    return sql;
}

// A score above the key first differs from it at exactly one byte, where its own is larger. The
// range at depth d holds the prefixes with the same first d - 1 bytes and a larger last one, so no
// score is counted twice. For a key starting 05 10, depth 1 runs from 05 (exclusive) to FF and
// depth 2 from 05 10 (exclusive) to 05 FF. An equal key falls in no range.
std::vector<std::vector<uint8_t>> rankCountBounds(const std::array<uint8_t, 16>& key) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t d = 1; d <= 16; ++d) {
        std::vector<uint8_t> low(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(d));
        std::vector<uint8_t> high = low;
        // Where the key's byte is FF already, low equals high and the range is empty: no byte is
        // larger.
        high.back() = 0xFF;
        out.push_back(std::move(low));
        out.push_back(std::move(high));
    }
    return out;
}

// A prepared statement finalised at scope end.
class Statement {
public:
    // A failed prepare leaves s_ null, and step() then reports SQLITE_ERROR, so callers can check
    // the step alone. SQLite keeps its own copy of the SQL, which may therefore be a temporary
    // string.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }

    void bindInt(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // before the step. Parameters count from 1, result columns from 0.
    void bindBlob(int i, std::span<const uint8_t> bytes) {
        sqlite3_bind_blob64(s_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    int step() { return s_ != nullptr ? sqlite3_step(s_) : SQLITE_ERROR; }
    // Needed before a stepped statement is bound again, as SQLite refuses the bind otherwise.
    // Bound values survive a reset until they are overwritten.
    void reset() { sqlite3_reset(s_); }
    int64_t intAt(int i) const { return sqlite3_column_int64(s_, i); }
    // The span points into SQLite's memory and holds only until the next step, reset or
    // finalisation, so callers copy or decode it at once. The pointer is fetched before the size,
    // the order SQLite recommends.
    std::span<const uint8_t> blobAt(int i) const {
        const void* p = sqlite3_column_blob(s_, i);
        const int n = sqlite3_column_bytes(s_, i);
        return p != nullptr ? std::span(static_cast<const uint8_t*>(p), static_cast<size_t>(n))
                            : std::span<const uint8_t>{};
    }
    bool isNull(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

private:
    sqlite3_stmt* s_ = nullptr;
};

// Keeps one row per table, kind, category and identity in scores, and beside it rank_counts, from
// which ranks() counts better scores without walking the rows. Writers collect the count changes
// in a RankDeltas and apply them in the transaction that changes the rows, so that both land or
// neither does. setUp has to succeed before the other calls: it makes the tables and loads the
// secret the handles are derived from.
class SqliteScoreStore final : public ScoreStore {
public:
    explicit SqliteScoreStore(sqlite3* db) : db_(db) {}
    ~SqliteScoreStore() override {
        // The cached statements go first: sqlite3_close refuses to close while a statement is not
        // finalised, and the members would otherwise be destroyed only after this body.
        keyQuery_.reset();
        countUpsert_.reset();
        sqlite3_close(db_);
    }

    bool setUp(std::string* error);

    int storeScores(const PlayerId& player, std::span<const ScoreRecord> records) override;
    int storeReplay(const PlayerId& player, const std::array<uint32_t, 4>& score,
                    std::span<const uint8_t> replay) override;
    std::optional<std::vector<ScoreRecord>> ranking(int table, int limit) override;
    std::optional<std::array<int32_t, 25>> ranks(const PlayerId& player) override;
    std::optional<std::vector<ScoreRecord>> replayList(int table, int kind, int category,
                                                       int limit) override;
    std::optional<Replay> replay(const PlayerId& handle, const std::array<uint32_t, 4>& score,
                                 uint32_t date, uint32_t time) override;
    std::vector<StoredScore> all() override;
    bool eachStored(const std::function<bool(const StoredScore&)>& take) override;
    std::optional<size_t> insertStored(std::span<const StoredScore> rows) override;

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool loadSecret();
    bool fillHandles();
    bool fillRankCounts();
    bool applyRankDeltas(const RankDeltas& deltas);
    // The stored score key of a row; nothing when there is none (false in
    // `ok` on a failure).
    std::optional<std::array<uint8_t, 16>> storedKey(int table, int kind, int category,
                                                     const PlayerId& id, bool* ok);
    bool listAll(bool withReplays, const std::function<bool(const StoredScore&)>& take);

    std::vector<uint8_t> secret_;
    std::unique_ptr<Statement> keyQuery_;     // storedKey's, prepared once
    std::unique_ptr<Statement> countUpsert_;  // applyRankDeltas', prepared once
    sqlite3* db_ = nullptr;
};

// setUp calls this after BEGIN IMMEDIATE, so two processes opening the same new database cannot
// each make a secret: the second waits for the lock and then finds the first one's row. Handles
// already stored in h0 and h1 depend on the secret, so it has to stay the same for the life of the
// database.
bool SqliteScoreStore::loadSecret() {
    Statement s(db_, "SELECT secret FROM server_key LIMIT 1");
    if (s.step() == SQLITE_ROW) {
        const auto bytes = s.blobAt(0);
        secret_.assign(bytes.begin(), bytes.end());
        return !secret_.empty();
    }
    secret_ = newStoreSecret();
    Statement insert(db_, "INSERT INTO server_key(secret) VALUES (?1)");
    insert.bindBlob(1, secret_);
    return insert.step() == SQLITE_DONE;
}

// Gives every row of an older database its identity's handle.
bool SqliteScoreStore::fillHandles() {
    // The identities are gathered first and the reading statement closed by its scope, so the
    // updates do not change the table under an open read. One update covers all rows of an
    // identity.
    std::vector<PlayerId> ids;
    {
        Statement s(db_, "SELECT DISTINCT id0, id1 FROM scores");
        while (s.step() == SQLITE_ROW) {
            ids.push_back({static_cast<uint32_t>(s.intAt(0)), static_cast<uint32_t>(s.intAt(1))});
        }
    }
    Statement update(db_, "UPDATE scores SET h0 = ?1, h1 = ?2 WHERE id0 = ?3 AND id1 = ?4");
    for (const PlayerId& id : ids) {
        const PlayerId h = identityHandle(secret_, id);
        update.reset();
        update.bindInt(1, h.id0);
        update.bindInt(2, h.id1);
        update.bindInt(3, id.id0);
        update.bindInt(4, id.id1);
        if (update.step() != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

// Rebuilds the counts from the rows they cover, kind 0 with category 0. The old counts are deleted
// first because applyRankDeltas adds to what is there.
bool SqliteScoreStore::fillRankCounts() {
    RankDeltas deltas;
    {
        Statement s(db_, "SELECT tbl, score FROM scores WHERE kind = 0 AND category = 0");
        int rc = SQLITE_ROW;
        while ((rc = s.step()) == SQLITE_ROW) {
            std::array<uint8_t, 16> key{};
            const auto bytes = s.blobAt(1);
            // A blob shorter than 16 bytes leaves zeros at the end of the key and a longer one is
            // cut.
            std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
            deltas.add(static_cast<int>(s.intAt(0)), key, 1);
        }
        // A read that breaks off must not pass for the end of the table, or the counts would stay
        // too low.
        if (rc != SQLITE_DONE) {
            return false;
        }
    }
    return exec("DELETE FROM rank_counts") && applyRankDeltas(deltas);
}

// Runs inside the caller's transaction. The upsert adds the delta to the stored count, so a count
// of 3 with a delta of -1 becomes 2, and a prefix not yet present starts at its delta.
bool SqliteScoreStore::applyRankDeltas(const RankDeltas& deltas) {
    // One prepared single-row upsert, stepped per row: cheaper in SQLite
    // than a statement of many rows.
    if (!countUpsert_) {
        // Prepared at first use and not in the constructor, because rank_counts may not exist
        // until setUp has created it.
        countUpsert_ = std::make_unique<Statement>(db_, kSqliteRankCountUpsert);
    }
    Statement& s = *countUpsert_;
    for (const RankDeltas::Row& r : deltas.rows()) {
        s.reset();
        s.bindInt(1, r.table);
        s.bindInt(2, r.depth);
        s.bindBlob(3, r.prefix);
        s.bindInt(4, r.delta);
        if (s.step() != SQLITE_DONE) {
            s.reset();
            return false;
        }
    }
    s.reset();
    return true;
}

std::optional<std::array<uint8_t, 16>> SqliteScoreStore::storedKey(int table, int kind,
                                                                   int category, const PlayerId& id,
                                                                   bool* ok) {
    if (!keyQuery_) {
        keyQuery_ = std::make_unique<Statement>(
            db_, "SELECT score FROM scores WHERE tbl = ?1 AND kind = ?2 AND category = ?3"
                 " AND id0 = ?4 AND id1 = ?5");
    }
    Statement& s = *keyQuery_;
    s.reset();
    s.bindInt(1, table);
    s.bindInt(2, kind);
    s.bindInt(3, category);
    s.bindInt(4, id.id0);
    s.bindInt(5, id.id1);
    const int rc = s.step();
    *ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    // The five columns are the primary key, so at most one row matches. SQLITE_DONE means an
    // unused place and leaves `ok` true; only a failed read makes it false.
    if (rc != SQLITE_ROW) {
        s.reset();
        return std::nullopt;
    }
    std::array<uint8_t, 16> key{};
    const auto bytes = s.blobAt(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
    s.reset();  // ends the read before the write that follows
    return key;
}

bool SqliteScoreStore::setUp(std::string* error) {
    // A statement that meets another connection's lock retries for up to 5 seconds before it
    // fails.
    sqlite3_busy_timeout(db_, 5000);
    // A new database reads as version 0 and goes through the same upgrade steps as an old one.
    int version = 0;
    {
        Statement s(db_, "PRAGMA user_version");
        if (s.step() == SQLITE_ROW) {
            version = static_cast<int>(s.intAt(0));
        }
    }
    if (version > kSqliteSchemaVersion) {
        if (error != nullptr) {
            *error = "the database schema " + std::to_string(version) + " is newer than " +
                     std::to_string(kSqliteSchemaVersion);
        }
        return false;
    }
    bool ok = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") &&
              exec("BEGIN IMMEDIATE") &&
              exec("CREATE TABLE IF NOT EXISTS scores("
                   " tbl INTEGER NOT NULL, kind INTEGER NOT NULL,"
                   " category INTEGER NOT NULL, id0 INTEGER NOT NULL,"
                   " id1 INTEGER NOT NULL, score BLOB NOT NULL,"
                   " record BLOB NOT NULL, replay BLOB,"
                   " PRIMARY KEY (tbl, kind, category, id0, id1))") &&
              exec("CREATE TABLE IF NOT EXISTS server_key(secret BLOB NOT NULL)") && loadSecret();
    if (ok && version < 2) {
        // Version 1 had no handles. A fresh table gets the columns here too.
        bool hasHandles = false;
        {
            // Adding a column that exists is an error, so the table itself is asked as well as the
            // version. SQLite adds a NOT NULL column only with a default; fillHandles then
            // overwrites the zeros.
            Statement s(db_, "SELECT 1 FROM pragma_table_info('scores') WHERE name = 'h0'");
            hasHandles = s.step() == SQLITE_ROW;
        }
        ok = hasHandles ||
             (exec("ALTER TABLE scores ADD COLUMN h0 INTEGER NOT NULL DEFAULT 0") &&
              exec("ALTER TABLE scores ADD COLUMN h1 INTEGER NOT NULL DEFAULT 0") && fillHandles());
    }
    // Version 2 had no rank counts.
    ok = ok &&
         exec("CREATE TABLE IF NOT EXISTS rank_counts(tbl INTEGER NOT NULL,"
              " depth INTEGER NOT NULL, prefix BLOB NOT NULL, n INTEGER NOT NULL,"
              " PRIMARY KEY (tbl, depth, prefix)) WITHOUT ROWID") &&
         (version >= 3 || fillRankCounts()) &&
         // Version 3 counted prefixes ending in a 0 byte too, which no rank
         // reads (RankDeltas).
         (version != 3 || exec("DELETE FROM rank_counts WHERE substr(prefix, depth, 1) = x'00'"));
    // Rankings and replay lists read the order index (its prefix is the
    // whole WHERE clause); own ranks and replay uploads start at the
    // identity; replay downloads at the handle.
    ok = ok &&
         exec("CREATE INDEX IF NOT EXISTS scores_order ON scores(tbl, kind, category, score DESC)") &&
         exec("CREATE INDEX IF NOT EXISTS scores_replays ON scores(tbl, kind, category, score DESC)"
              " WHERE replay IS NOT NULL") &&
         exec("CREATE INDEX IF NOT EXISTS scores_player ON scores(id0, id1, score)") &&
         exec("CREATE INDEX IF NOT EXISTS scores_handle ON scores(h0, h1, score)") &&
         exec("PRAGMA user_version=4") && exec("COMMIT");
    // user_version is set inside the transaction too, so a failed upgrade keeps the old number and
    // layout and the next start tries again. The message is read before the ROLLBACK, which would
    // replace it.
    if (!ok) {
        if (error != nullptr) {
            *error = sqlite3_errmsg(db_);
        }
        exec("ROLLBACK");
    }
    return ok;
}

// Returns how many records were written, or -1 on a failure, when the whole batch is rolled back.
int SqliteScoreStore::storeScores(const PlayerId& player, std::span<const ScoreRecord> records) {
    if (!exec("BEGIN IMMEDIATE")) {
        return -1;
    }
    // Blobs compare byte by byte, so this relies on scoreKey giving keys whose byte order is the
    // order of the scores. An equal or lower score leaves the row alone. A better one also clears
    // the replay, which belonged to the score it replaces.
    Statement s(db_, "INSERT INTO scores(tbl, kind, category, id0, id1, h0, h1, score, record)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
                     " ON CONFLICT(tbl, kind, category, id0, id1) DO UPDATE SET"
                     " score = excluded.score, record = excluded.record, replay = NULL"
                     " WHERE excluded.score > scores.score");
    const PlayerId handle = identityHandle(secret_, player);
    RankDeltas deltas;
    int stored = 0;
    for (const ScoreRecord& r : records) {
        const auto place = uploadPlace(r, player);
        if (!place) {
            continue;
        }
        const auto key = scoreKey(scoreWords(r));
        const auto wire = wireOf(r);
        s.reset();
        s.bindInt(1, place->table);
        s.bindInt(2, place->kind);
        s.bindInt(3, place->category);
        s.bindInt(4, player.id0);
        s.bindInt(5, player.id1);
        s.bindInt(6, handle.id0);
        s.bindInt(7, handle.id1);
        s.bindBlob(8, key);
        s.bindBlob(9, wire);
        bool ok = true;
        // Read before the upsert overwrites it, as the rank counts must give up the old key. Other
        // kinds are not counted and skip the query.
        const auto old = place->kind == 0
                             ? storedKey(place->table, 0, place->category, player, &ok)
                             : std::nullopt;
        if (!ok || s.step() != SQLITE_DONE) {
            exec("ROLLBACK");
            return -1;
        }
        // An upsert turned down by its WHERE clause still ends in SQLITE_DONE but changes no row,
        // so only this tells a stored record from one that was not good enough.
        if (sqlite3_changes(db_) > 0) {
            ++stored;
            deltas.stored(*place, key, old);
        }
    }
    if (!applyRankDeltas(deltas) || !exec("COMMIT")) {
        exec("ROLLBACK");
        return -1;
    }
    return stored;
}

// Returns the number of rows that took the replay, 0 when it is too large or no row matches, and
// -1 on a failure. The place is not part of the match, so the same score held in several
// categories gets the replay in each. If the player has beaten the score meanwhile, its key is
// gone and nothing matches.
int SqliteScoreStore::storeReplay(const PlayerId& player, const std::array<uint32_t, 4>& score,
                                  std::span<const uint8_t> replay) {
    if (replay.size() > kMaxReplayBytes) {
        return 0;
    }
    Statement s(db_, "UPDATE scores SET replay = ?1 WHERE id0 = ?2 AND id1 = ?3 AND score = ?4");
    const auto key = scoreKey(score);
    s.bindBlob(1, replay);
    s.bindInt(2, player.id0);
    s.bindInt(3, player.id1);
    s.bindBlob(4, key);
    return s.step() == SQLITE_DONE ? sqlite3_changes(db_) : -1;
}

// The rows carry the handle columns to publicRecord, not id0 and id1. An empty table gives an
// empty list and a failure gives nullopt. SQLite takes a negative limit as no limit.
std::optional<std::vector<ScoreRecord>> SqliteScoreStore::ranking(int table, int limit) {
    Statement s(db_, "SELECT record, h0, h1 FROM scores WHERE tbl = ?1 AND kind = 0"
                     " AND category = 0 ORDER BY score DESC LIMIT ?2");
    s.bindInt(1, table);
    s.bindInt(2, limit);
    std::vector<ScoreRecord> out;
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        out.push_back(publicRecord(
            s.blobAt(0), table,
            {static_cast<uint32_t>(s.intAt(1)), static_cast<uint32_t>(s.intAt(2))}));
    }
    return rc == SQLITE_DONE ? std::optional(std::move(out)) : std::nullopt;
}

// The player's own keys are read first through the identity; each then costs one run of the count
// query, however many scores the table holds.
std::optional<std::array<int32_t, 25>> SqliteScoreStore::ranks(const PlayerId& player) {
    std::vector<std::pair<int, std::array<uint8_t, 16>>> mine;
    {
        Statement s(db_, "SELECT tbl, score FROM scores WHERE id0 = ?1 AND id1 = ?2"
                         " AND kind = 0 AND category = 0");
        s.bindInt(1, player.id0);
        s.bindInt(2, player.id1);
        int rc = SQLITE_ROW;
        while ((rc = s.step()) == SQLITE_ROW) {
            std::array<uint8_t, 16> key{};
            const auto bytes = s.blobAt(1);
            std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
            mine.emplace_back(static_cast<int>(s.intAt(0)), key);
        }
        if (rc != SQLITE_DONE) {
            return std::nullopt;
        }
    }
    std::array<int32_t, 25> out{};
    Statement count(db_, rankCountQuery().c_str());
    for (const auto& [table, key] : mine) {
        // The result has 25 slots, so a row with another table number is passed over instead of
        // writing outside the array.
        if (table < 0 || table >= 25) {
            continue;
        }
        count.reset();
        count.bindInt(1, table);
        const auto bounds = rankCountBounds(key);
        for (size_t i = 0; i < bounds.size(); ++i) {
            count.bindBlob(static_cast<int>(i) + 2, bounds[i]);
        }
        if (count.step() != SQLITE_ROW) {
            return std::nullopt;
        }
        // Only strictly higher scores are counted, so equal ones share a rank: 90, 80, 80 and 70
        // rank 1, 2, 2 and 4. A table where the player has no score keeps 0.
        out[static_cast<size_t>(table)] = static_cast<int32_t>(count.intAt(0) + 1);
    }
    return out;
}

std::optional<std::vector<ScoreRecord>> SqliteScoreStore::replayList(int table, int kind,
                                                                     int category, int limit) {
    Statement s(db_, "SELECT record, h0, h1 FROM scores WHERE tbl = ?1 AND kind = ?2"
                     " AND category = ?3 AND replay IS NOT NULL"
                     " ORDER BY score DESC LIMIT ?4");
    s.bindInt(1, table);
    s.bindInt(2, kind);
    s.bindInt(3, category);
    s.bindInt(4, limit);
    std::vector<ScoreRecord> out;
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        out.push_back(publicRecord(
            s.blobAt(0), -1, {static_cast<uint32_t>(s.intAt(1)), static_cast<uint32_t>(s.intAt(2))}));
    }
    return rc == SQLITE_DONE ? std::optional(std::move(out)) : std::nullopt;
}

// Has three outcomes: a pointer to a copy of the replay, a null pointer when no row matches, and
// nullopt when the read fails.
std::optional<ScoreStore::Replay> SqliteScoreStore::replay(const PlayerId& handle,
                                                           const std::array<uint32_t, 4>& score,
                                                           uint32_t date, uint32_t time) {
    Statement s(db_, "SELECT record, replay FROM scores WHERE h0 = ?1 AND h1 = ?2"
                     " AND score = ?3 AND replay IS NOT NULL");
    const auto key = scoreKey(score);
    s.bindInt(1, handle.id0);
    s.bindInt(2, handle.id1);
    s.bindBlob(3, key);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        const ScoreRecord r = recordFrom(s.blobAt(0));
        // One handle can hold the same score in several places, so the date and time inside the
        // record pick the row.
        if (r.words[ScoreRecord::kDate] == date && r.words[ScoreRecord::kTime] == time) {
            const auto bytes = s.blobAt(1);
            return std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
        }
    }
    return rc == SQLITE_DONE ? std::optional<Replay>(nullptr) : std::nullopt;
}

std::vector<StoredScore> SqliteScoreStore::all() {
    std::vector<StoredScore> out;
    listAll(false, [&out](const StoredScore& row) {
        out.push_back(row);
        return true;
    });
    return out;
}

bool SqliteScoreStore::eachStored(const std::function<bool(const StoredScore&)>& take) {
    return listAll(true, take);
}

// Streams the rows in ranking order, holding one at a time. Returns false only when the read
// fails; a `take` that returns false ends the walk early and still counts as success.
bool SqliteScoreStore::listAll(bool withReplays,
                               const std::function<bool(const StoredScore&)>& take) {
    Statement s(db_, withReplays
                         ? "SELECT tbl, kind, category, record, replay IS NOT NULL, replay"
                           " FROM scores ORDER BY tbl, kind, category, score DESC"
                         : "SELECT tbl, kind, category, record, replay IS NOT NULL"
                           " FROM scores ORDER BY tbl, kind, category, score DESC");
    int64_t group[3] = {-1, -1, -1};
    int rank = 0;
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        const int64_t now[3] = {s.intAt(0), s.intAt(1), s.intAt(2)};
        // The rank restarts with each table, kind and category: two rows of one group and one of
        // the next get 1, 2 and 1. Unlike in ranks(), equal scores get successive numbers.
        if (now[0] != group[0] || now[1] != group[1] || now[2] != group[2]) {
            rank = 0;
            std::copy(now, now + 3, group);
        }
        StoredScore row{static_cast<int>(now[0]), ++rank, recordFrom(s.blobAt(3)),
                        s.intAt(4) != 0, static_cast<int>(now[1]), static_cast<int>(now[2]),
                        std::nullopt};
        // Column 5 exists only in the longer SELECT, so withReplays has to be tested first.
        if (withReplays && !s.isNull(5)) {
            const auto bytes = s.blobAt(5);
            row.replay.emplace(bytes.begin(), bytes.end());
        }
        if (!take(row)) {
            return true;
        }
    }
    return rc == SQLITE_DONE;
}

// Returns how many rows were written, or nullopt on a failure with none kept. Running the same
// copy twice gives 0 the second time, as the keys are then no better than those held.
std::optional<size_t> SqliteScoreStore::insertStored(std::span<const StoredScore> rows) {
    if (!exec("BEGIN IMMEDIATE")) {
        return std::nullopt;
    }
    Statement s(db_, "INSERT OR REPLACE INTO scores(tbl, kind, category, id0, id1, h0, h1, score,"
                     " record, replay) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    RankDeltas deltas;
    size_t put = 0;
    for (const StoredScore& row : rows) {
        const ScoreRecord& r = row.record;
        const PlayerId id{r.words[ScoreRecord::kPlayerId], r.words[ScoreRecord::kPlayerId + 1]};
        // Computed with this store's own secret, so copied rows get the handles that later uploads
        // by the same player get here.
        const PlayerId handle = identityHandle(secret_, id);
        const auto key = scoreKey(scoreWords(r));
        const auto wire = wireOf(r);
        s.reset();
        s.bindInt(1, row.table);
        s.bindInt(2, row.kind);
        s.bindInt(3, row.category);
        s.bindInt(4, id.id0);
        s.bindInt(5, id.id1);
        s.bindInt(6, handle.id0);
        s.bindInt(7, handle.id1);
        s.bindBlob(8, key);
        s.bindBlob(9, wire);
        if (row.replay) {
            s.bindBlob(10, *row.replay);
        } else {
            // Bindings outlive the reset, so without this a row with no replay would be stored
            // with the previous row's.
            sqlite3_bind_null(s.get(), 10);
        }
        // A row the target holds already stays when it is as good: a copy
        // run again never takes back what was uploaded since.
        bool ok = true;
        const auto old = storedKey(row.table, row.kind, row.category, id, &ok);
        if (ok && old && !(key > *old)) {
            continue;
        }
        if (!ok || s.step() != SQLITE_DONE) {
            exec("ROLLBACK");
            return std::nullopt;
        }
        ++put;
        // A new row adds 1 for its key. A replaced one also takes 1 from its old key, so the
        // table's total stays the same.
        if (row.kind == 0 && row.category == 0) {
            deltas.add(row.table, key, 1);
            if (old) {
                deltas.add(row.table, *old, -1);
            }
        }
    }
    if (!applyRankDeltas(deltas) || !exec("COMMIT")) {
        exec("ROLLBACK");
        return std::nullopt;
    }
    return put;
}

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string* error,
                                            ScoreStore::OpenMode mode) {
    if (path != ":memory:" && !std::filesystem::exists(path)) {
        if (mode == ScoreStore::OpenMode::Existing) {
            if (error != nullptr) {
                *error = "no such database file";
            }
            return nullptr;
        }
        // The store holds the secret behind the players' handles: a new file
        // is made readable by its owner only, whatever the umask, and SQLite
        // gives its -wal and -shm files the mode of the database file. (One
        // made meanwhile by another process is left as it is.)
        platform::os::writeNewOwnerOnlyFile(path, {});
    }
    // SQLite treats an empty file as an empty database, so the file made above opens normally and
    // setUp fills it.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        if (error != nullptr) {
            *error = db != nullptr ? sqlite3_errmsg(db) : "cannot open the database";
        }
        // A failed open usually still yields a handle, which has to be closed, and only after its
        // message has been copied. Closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // The store owns the connection from here, so a failed setUp closes it when `store` goes out
    // of scope.
    auto store = std::make_unique<SqliteScoreStore>(db);
    if (!store->setUp(error)) {
        return nullptr;
    }
    return store;
}
