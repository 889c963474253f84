// ScoreStore on SQLite: WAL mode, schema versioned by `user_version`.

#include <sqlite3.h>

#include "tools/score_server/store_backends.h"

namespace {

constexpr int kSqliteSchemaVersion = 2;

// A prepared statement finalised at scope end.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }

    void bindInt(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void bindBlob(int i, std::span<const uint8_t> bytes) {
        sqlite3_bind_blob64(s_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    int step() { return s_ != nullptr ? sqlite3_step(s_) : SQLITE_ERROR; }
    void reset() { sqlite3_reset(s_); }
    int64_t intAt(int i) const { return sqlite3_column_int64(s_, i); }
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

class SqliteScoreStore final : public ScoreStore {
public:
    explicit SqliteScoreStore(sqlite3* db) : db_(db) {}
    ~SqliteScoreStore() override { sqlite3_close(db_); }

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
    bool insertStored(std::span<const StoredScore> rows) override;

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool loadSecret();
    bool fillHandles();
    bool listAll(bool withReplays, const std::function<bool(const StoredScore&)>& take);

    sqlite3* db_ = nullptr;
    std::vector<uint8_t> secret_;
};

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

bool SqliteScoreStore::setUp(std::string* error) {
    sqlite3_busy_timeout(db_, 5000);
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
            Statement s(db_, "SELECT 1 FROM pragma_table_info('scores') WHERE name = 'h0'");
            hasHandles = s.step() == SQLITE_ROW;
        }
        ok = hasHandles ||
             (exec("ALTER TABLE scores ADD COLUMN h0 INTEGER NOT NULL DEFAULT 0") &&
              exec("ALTER TABLE scores ADD COLUMN h1 INTEGER NOT NULL DEFAULT 0") && fillHandles());
    }
    // Rankings and replay lists read the order index (its prefix is the
    // whole WHERE clause); own ranks and replay uploads start at the
    // identity; replay downloads at the handle.
    ok = ok &&
         exec("CREATE INDEX IF NOT EXISTS scores_order ON scores(tbl, kind, category, score DESC)") &&
         exec("CREATE INDEX IF NOT EXISTS scores_replays ON scores(tbl, kind, category, score DESC)"
              " WHERE replay IS NOT NULL") &&
         exec("CREATE INDEX IF NOT EXISTS scores_player ON scores(id0, id1, score)") &&
         exec("CREATE INDEX IF NOT EXISTS scores_handle ON scores(h0, h1, score)") &&
         exec("PRAGMA user_version=2") && exec("COMMIT");
    if (!ok) {
        if (error != nullptr) {
            *error = sqlite3_errmsg(db_);
        }
        exec("ROLLBACK");
    }
    return ok;
}

int SqliteScoreStore::storeScores(const PlayerId& player, std::span<const ScoreRecord> records) {
    if (!exec("BEGIN IMMEDIATE")) {
        return -1;
    }
    Statement s(db_, "INSERT INTO scores(tbl, kind, category, id0, id1, h0, h1, score, record)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
                     " ON CONFLICT(tbl, kind, category, id0, id1) DO UPDATE SET"
                     " score = excluded.score, record = excluded.record, replay = NULL"
                     " WHERE excluded.score > scores.score");
    const PlayerId handle = identityHandle(secret_, player);
    int stored = 0;
    for (const ScoreRecord& r : records) {
        const PlayerId id{r.words[ScoreRecord::kPlayerId], r.words[ScoreRecord::kPlayerId + 1]};
        const auto place = placeOf(r);
        if (!(id == player) || !place) {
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
        if (s.step() != SQLITE_DONE) {
            exec("ROLLBACK");
            return -1;
        }
        stored += sqlite3_changes(db_) > 0 ? 1 : 0;
    }
    if (!exec("COMMIT")) {
        exec("ROLLBACK");
        return -1;
    }
    return stored;
}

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

std::optional<std::array<int32_t, 25>> SqliteScoreStore::ranks(const PlayerId& player) {
    // Per table of the player: a count over the order index's range above
    // the player's score.
    Statement s(db_, "SELECT mine.tbl, (SELECT COUNT(*) FROM scores other"
                     "   WHERE other.tbl = mine.tbl AND other.kind = 0 AND other.category = 0"
                     "   AND other.score > mine.score) + 1"
                     " FROM scores mine WHERE mine.id0 = ?1 AND mine.id1 = ?2"
                     " AND mine.kind = 0 AND mine.category = 0");
    s.bindInt(1, player.id0);
    s.bindInt(2, player.id1);
    std::array<int32_t, 25> out{};
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        const int64_t table = s.intAt(0);
        if (table >= 0 && table < 25) {
            out[static_cast<size_t>(table)] = static_cast<int32_t>(s.intAt(1));
        }
    }
    return rc == SQLITE_DONE ? std::optional(out) : std::nullopt;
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
        if (now[0] != group[0] || now[1] != group[1] || now[2] != group[2]) {
            rank = 0;
            std::copy(now, now + 3, group);
        }
        StoredScore row{static_cast<int>(now[0]), ++rank, recordFrom(s.blobAt(3)),
                        s.intAt(4) != 0, static_cast<int>(now[1]), static_cast<int>(now[2]),
                        std::nullopt};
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

bool SqliteScoreStore::insertStored(std::span<const StoredScore> rows) {
    if (!exec("BEGIN IMMEDIATE")) {
        return false;
    }
    Statement s(db_, "INSERT OR REPLACE INTO scores(tbl, kind, category, id0, id1, h0, h1, score,"
                     " record, replay) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    for (const StoredScore& row : rows) {
        const ScoreRecord& r = row.record;
        const PlayerId id{r.words[ScoreRecord::kPlayerId], r.words[ScoreRecord::kPlayerId + 1]};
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
            sqlite3_bind_null(s.get(), 10);
        }
        if (s.step() != SQLITE_DONE) {
            exec("ROLLBACK");
            return false;
        }
    }
    if (!exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        if (error != nullptr) {
            *error = db != nullptr ? sqlite3_errmsg(db) : "cannot open the database";
        }
        sqlite3_close(db);
        return nullptr;
    }
    auto store = std::make_unique<SqliteScoreStore>(db);
    if (!store->setUp(error)) {
        return nullptr;
    }
    return store;
}
