#include "tools/score_server/score_store.h"

#include <sqlite3.h>

#include "shared/byte_order.h"

namespace {

// A prepared statement finalised at scope end.
class Statement {
public:
    explicit Statement(sqlite3_stmt* s) : s_(s) {}
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }

    void bindInt(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void bindBlob(int i, std::span<const uint8_t> bytes) {
        sqlite3_bind_blob64(s_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(s_); }
    int64_t intAt(int i) const { return sqlite3_column_int64(s_, i); }
    std::span<const uint8_t> blobAt(int i) const {
        const void* p = sqlite3_column_blob(s_, i);
        const int n = sqlite3_column_bytes(s_, i);
        return p != nullptr ? std::span(static_cast<const uint8_t*>(p), static_cast<size_t>(n))
                            : std::span<const uint8_t>{};
    }

private:
    sqlite3_stmt* s_;
};

ScoreRecord recordFrom(std::span<const uint8_t> wire) {
    ScoreRecord r = ScoreRecord::makeDefault();
    if (wire.size() == ScoreRecord::kPackedBytes) {
        r.fromWire(wire.first<ScoreRecord::kPackedBytes>());
    }
    return r;
}

std::array<uint8_t, ScoreRecord::kPackedBytes> wireOf(const ScoreRecord& r) {
    std::array<uint8_t, ScoreRecord::kPackedBytes> out{};
    r.toWire(out);
    return out;
}

// The record's table code with its table in bits 0-7.
void setTable(ScoreRecord& r, int table) {
    const uint32_t code = r.words[ScoreRecord::kTableCode] & ~0xFFu;
    r.words[ScoreRecord::kTableCode] =
        code | static_cast<uint32_t>(table % 5) | static_cast<uint32_t>(table / 5) << 4;
}

}  // namespace

std::array<uint8_t, 16> scoreKey(const std::array<uint32_t, 4>& lowFirst) {
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < 4; ++i) {
        storeBE32(key.data() + 4 * i, lowFirst[3 - i]);
    }
    return key;
}

std::array<uint32_t, 4> scoreWords(const ScoreRecord& r) {
    return {r.words[ScoreRecord::kScore], r.words[ScoreRecord::kScore + 1],
            r.words[ScoreRecord::kScore + 2], r.words[ScoreRecord::kScore + 3]};
}

int32_t stageCategoryKey(const ScoreRecord& r) {
    const uint32_t states = r.words[ScoreRecord::kStageStates];
    for (int n = 0; n < ScoreRecord::kStages; ++n) {
        if (((states >> (2 * n)) & 3u) != 0) {
            return static_cast<int32_t>(10u * static_cast<uint32_t>(n + 1) + (states >> (2 * n)) -
                                        1u);
        }
    }
    return 90;
}

std::unique_ptr<ScoreStore> ScoreStore::open(const std::string& path, std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        if (error != nullptr) {
            *error = db != nullptr ? sqlite3_errmsg(db) : "cannot open the database";
        }
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<ScoreStore> store(new ScoreStore(db));
    sqlite3_busy_timeout(db, 5000);
    int version = 0;
    {
        Statement s(store->prepare("PRAGMA user_version"));
        if (s && s.step() == SQLITE_ROW) {
            version = static_cast<int>(s.intAt(0));
        }
    }
    if (version > kSchemaVersion) {
        if (error != nullptr) {
            *error = "the database schema " + std::to_string(version) + " is newer than " +
                     std::to_string(kSchemaVersion);
        }
        return nullptr;
    }
    const bool ok = store->exec("PRAGMA journal_mode=WAL") &&
                    store->exec("PRAGMA synchronous=NORMAL") &&
                    store->exec("CREATE TABLE IF NOT EXISTS scores("
                                " tbl INTEGER NOT NULL, kind INTEGER NOT NULL,"
                                " category INTEGER NOT NULL, id0 INTEGER NOT NULL,"
                                " id1 INTEGER NOT NULL, score BLOB NOT NULL,"
                                " record BLOB NOT NULL, replay BLOB,"
                                " PRIMARY KEY (tbl, kind, category, id0, id1))") &&
                    store->exec("CREATE INDEX IF NOT EXISTS scores_order"
                                " ON scores(tbl, kind, category, score DESC)") &&
                    store->exec("PRAGMA user_version=1");
    if (!ok) {
        if (error != nullptr) {
            *error = sqlite3_errmsg(db);
        }
        return nullptr;
    }
    return store;
}

ScoreStore::~ScoreStore() {
    sqlite3_close(db_);
}

sqlite3_stmt* ScoreStore::prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    return s;
}

bool ScoreStore::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int ScoreStore::storeScores(const PlayerId& player, std::span<const ScoreRecord> records) {
    if (!exec("BEGIN IMMEDIATE")) {
        return -1;
    }
    Statement s(prepare("INSERT INTO scores(tbl, kind, category, id0, id1, score, record)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                        " ON CONFLICT(tbl, kind, category, id0, id1) DO UPDATE SET"
                        " score = excluded.score, record = excluded.record, replay = NULL"
                        " WHERE excluded.score > scores.score"));
    int stored = 0;
    for (const ScoreRecord& r : records) {
        const PlayerId id{r.words[ScoreRecord::kPlayerId], r.words[ScoreRecord::kPlayerId + 1]};
        if (!(id == player) || r.difficulty() > 4 || r.typeIndex() > 4 || r.entryKind() > 1) {
            continue;
        }
        const int table = static_cast<int>(5 * r.difficulty() + r.typeIndex());
        const int kind = static_cast<int>(r.entryKind());
        const auto key = scoreKey(scoreWords(r));
        const auto wire = wireOf(r);
        sqlite3_reset(s.get());
        s.bindInt(1, table);
        s.bindInt(2, kind);
        s.bindInt(3, kind == 1 ? stageCategoryKey(r) : 0);
        s.bindInt(4, player.id0);
        s.bindInt(5, player.id1);
        s.bindBlob(6, key);
        s.bindBlob(7, wire);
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

int ScoreStore::storeReplay(const PlayerId& player, const std::array<uint32_t, 4>& score,
                            std::span<const uint8_t> replay) {
    if (replay.size() > kMaxReplayBytes) {
        return 0;
    }
    Statement s(prepare("UPDATE scores SET replay = ?1"
                        " WHERE id0 = ?2 AND id1 = ?3 AND score = ?4"));
    const auto key = scoreKey(score);
    s.bindBlob(1, replay);
    s.bindInt(2, player.id0);
    s.bindInt(3, player.id1);
    s.bindBlob(4, key);
    return s.step() == SQLITE_DONE ? sqlite3_changes(db_) : 0;
}

std::vector<ScoreRecord> ScoreStore::ranking(int table, int limit) {
    Statement s(prepare("SELECT record FROM scores WHERE tbl = ?1 AND kind = 0"
                        " ORDER BY score DESC LIMIT ?2"));
    s.bindInt(1, table);
    s.bindInt(2, limit);
    std::vector<ScoreRecord> out;
    while (s.step() == SQLITE_ROW) {
        out.push_back(recordFrom(s.blobAt(0)));
        setTable(out.back(), table);
    }
    return out;
}

std::array<int32_t, 25> ScoreStore::ranks(const PlayerId& player) {
    Statement s(prepare("SELECT mine.tbl, (SELECT COUNT(*) FROM scores other"
                        "   WHERE other.tbl = mine.tbl AND other.kind = 0"
                        "   AND other.score > mine.score) + 1"
                        " FROM scores mine WHERE mine.kind = 0 AND mine.id0 = ?1 AND mine.id1 = ?2"));
    s.bindInt(1, player.id0);
    s.bindInt(2, player.id1);
    std::array<int32_t, 25> out{};
    while (s.step() == SQLITE_ROW) {
        const int64_t table = s.intAt(0);
        if (table >= 0 && table < 25) {
            out[static_cast<size_t>(table)] = static_cast<int32_t>(s.intAt(1));
        }
    }
    return out;
}

std::vector<ScoreRecord> ScoreStore::replayList(int table, int kind, int category, int limit) {
    Statement s(prepare("SELECT record FROM scores WHERE tbl = ?1 AND kind = ?2"
                        " AND category = ?3 AND replay IS NOT NULL"
                        " ORDER BY score DESC LIMIT ?4"));
    s.bindInt(1, table);
    s.bindInt(2, kind);
    s.bindInt(3, category);
    s.bindInt(4, limit);
    std::vector<ScoreRecord> out;
    while (s.step() == SQLITE_ROW) {
        out.push_back(recordFrom(s.blobAt(0)));
    }
    return out;
}

std::optional<std::vector<uint8_t>> ScoreStore::replay(const PlayerId& player,
                                                       const std::array<uint32_t, 4>& score,
                                                       uint32_t date, uint32_t time) {
    Statement s(prepare("SELECT record, replay FROM scores WHERE id0 = ?1 AND id1 = ?2"
                        " AND score = ?3 AND replay IS NOT NULL"));
    const auto key = scoreKey(score);
    s.bindInt(1, player.id0);
    s.bindInt(2, player.id1);
    s.bindBlob(3, key);
    while (s.step() == SQLITE_ROW) {
        const ScoreRecord r = recordFrom(s.blobAt(0));
        if (r.words[ScoreRecord::kDate] == date && r.words[ScoreRecord::kTime] == time) {
            const auto bytes = s.blobAt(1);
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        }
    }
    return std::nullopt;
}

std::vector<StoredScore> ScoreStore::all() {
    Statement s(prepare("SELECT tbl, kind, category, record, replay IS NOT NULL FROM scores"
                        " ORDER BY tbl, kind, category, score DESC"));
    std::vector<StoredScore> out;
    int64_t group[3] = {-1, -1, -1};
    int rank = 0;
    while (s.step() == SQLITE_ROW) {
        const int64_t now[3] = {s.intAt(0), s.intAt(1), s.intAt(2)};
        if (now[0] != group[0] || now[1] != group[1] || now[2] != group[2]) {
            rank = 0;
            std::copy(now, now + 3, group);
        }
        out.push_back({static_cast<int>(now[0]), ++rank, recordFrom(s.blobAt(3)), s.intAt(4) != 0});
    }
    return out;
}
