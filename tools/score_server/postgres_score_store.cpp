// ScoreStore on PostgreSQL through libpq: the same table, rules and answers
// as the SQLite store, so that several server processes can share one
// database. Values travel as parameters (integers as text, byte strings in
// binary), results in binary. A connection is checked before each use: one
// the database closed while it lay idle (a restart) is seen as lost then,
// before a statement is sent on it, and reset at once, so the request that
// noticed it is served on the fresh connection. A reset that fails is tried
// again with a back-off (100 ms doubling up to 5 s): calls meanwhile fail at
// once (the session turns that into a dropped connection without
// acknowledgement) and never move the next attempt.

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <thread>

#include "shared/byte_order.h"
#include "tools/score_server/server_log.h"
#include "tools/score_server/store_backends.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serialises schema set-up between processes that open one database at once.
constexpr const char* kSetUpLock = "SELECT pg_advisory_lock(7215430016)";
constexpr const char* kSetUpUnlock = "SELECT pg_advisory_unlock(7215430016)";

// One statement's parameters: integers as text, byte strings in binary.
class Params {
public:
    Params& add(int64_t v) {
        texts_.push_back(std::to_string(v));
        kinds_.push_back(0);
        return *this;
    }
    Params& add(std::span<const uint8_t> bytes) {
        blobs_.emplace_back(bytes.begin(), bytes.end());
        texts_.emplace_back();
        kinds_.push_back(1);
        return *this;
    }
    Params& addNull() {
        texts_.emplace_back();
        kinds_.push_back(2);
        return *this;
    }
    PGresult* exec(PGconn* c, const char* sql) {
        return call([&](int n, const char* const* values, const int* lengths, const int* formats) {
            return PQexecParams(c, sql, n, nullptr, values, lengths, formats, 1);
        });
    }
    // Queues the statement on a connection in pipeline mode; false when it
    // cannot be sent.
    bool send(PGconn* c, const char* sql) {
        return call([&](int n, const char* const* values, const int* lengths, const int* formats) {
            return PQsendQueryParams(c, sql, n, nullptr, values, lengths, formats, 1);
        }) == 1;
    }
    // The same for the statement the connection prepared under `name`.
    bool sendPrepared(PGconn* c, const char* name) {
        return call([&](int n, const char* const* values, const int* lengths, const int* formats) {
            return PQsendQueryPrepared(c, name, n, values, lengths, formats, 1);
        }) == 1;
    }

private:
    // `run` with the count, values, lengths and formats of these parameters.
    template <typename Run>
    std::invoke_result_t<Run, int, const char* const*, const int*, const int*> call(Run run) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        size_t blob = 0;
        for (size_t i = 0; i < kinds_.size(); ++i) {
            if (kinds_[i] == 0) {
                values.push_back(texts_[i].c_str());
                lengths.push_back(0);
                formats.push_back(0);
            } else if (kinds_[i] == 1) {
                const std::vector<char>& b = blobs_[blob++];
                values.push_back(b.empty() ? "" : b.data());
                lengths.push_back(static_cast<int>(b.size()));
                formats.push_back(1);
            } else {
                values.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(0);
            }
        }
        return run(static_cast<int>(values.size()), values.data(), lengths.data(), formats.data());
    }

    std::vector<std::string> texts_;
    std::vector<std::vector<char>> blobs_;
    std::vector<int> kinds_;  // 0 integer, 1 bytes, 2 NULL
};

// A result cleared at scope end.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool ok() const {
        const ExecStatusType s = PQresultStatus(r_);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(r_); }
    bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::span<const uint8_t> bytes(int row, int col) const {
        return {reinterpret_cast<const uint8_t*>(PQgetvalue(r_, row, col)),
                static_cast<size_t>(PQgetlength(r_, row, col))};
    }
    // A binary integer of 2, 4 or 8 bytes, or a bool of 1.
    int64_t integer(int row, int col) const {
        const auto b = bytes(row, col);
        uint64_t v = 0;
        for (uint8_t byte : b) {
            v = v << 8 | byte;
        }
        const size_t bits = 8 * b.size();
        if (bits > 0 && bits < 64 && (v >> (bits - 1)) != 0) {
            v |= ~uint64_t{0} << bits;  // sign-extend
        }
        return static_cast<int64_t>(v);
    }
    int affected() const { return std::atoi(PQcmdTuples(r_)); }
    // Whether the statement failed on a unique constraint.
    bool uniqueViolation() const {
        const char* state = PQresultErrorField(r_, PG_DIAG_SQLSTATE);
        return state != nullptr && std::strcmp(state, "23505") == 0;
    }

private:
    PGresult* r_;
};

// A one-dimensional array parameter in binary form (bound as bytes, typed by
// a cast in the statement, e.g. $1::int4[]): elements of one type, none NULL.
class ArrayParam {
public:
    static constexpr uint32_t kInt4 = 23;  // the types' OIDs
    static constexpr uint32_t kInt8 = 20;
    static constexpr uint32_t kBytea = 17;

    explicit ArrayParam(uint32_t elementType) : type_(elementType) {}
    ArrayParam& add(std::span<const uint8_t> element) {
        append32(static_cast<uint32_t>(element.size()));
        body_.insert(body_.end(), element.begin(), element.end());
        ++count_;
        return *this;
    }
    ArrayParam& add(int64_t v) {
        uint8_t b[8];
        storeBE32(b, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
        storeBE32(b + 4, static_cast<uint32_t>(v));
        return add(type_ == kInt8 ? std::span<const uint8_t>(b, 8) : std::span<const uint8_t>(b + 4, 4));
    }
    size_t size() const { return count_; }
    // The array_recv form: dimensions, flags, element type, length and
    // lower bound, then each element's length and bytes.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(20);
        storeBE32(out.data(), count_ > 0 ? 1 : 0);
        storeBE32(out.data() + 4, 0);
        storeBE32(out.data() + 8, type_);
        storeBE32(out.data() + 12, static_cast<uint32_t>(count_));
        storeBE32(out.data() + 16, 1);
        if (count_ == 0) {
            out.resize(12);  // an empty array has no dimension
        }
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    void append32(uint32_t v) {
        body_.resize(body_.size() + 4);
        storeBE32(body_.data() + body_.size() - 4, v);
    }

    uint32_t type_;
    std::vector<uint8_t> body_;
    size_t count_ = 0;
};

// Statements sent one after another without waiting for their answers and
// then read back in order: one round trip for all of them. A statement after
// a failed one is not run, so a transaction begun in the pipeline is left
// failed for the caller to roll back.
class Pipeline {
public:
    explicit Pipeline(PGconn* c) : c_(c), ok_(PQenterPipelineMode(c) == 1) {}
    ~Pipeline() { finish(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void send(const char* sql) { send(Params(), sql); }
    void send(Params&& p, const char* sql) { send(p, sql); }
    void send(Params& p, const char* sql) {
        ok_ = ok_ && p.send(c_, sql);
        sent_ += ok_ ? 1 : 0;
    }
    void sendPrepared(Params& p, const char* name) {
        ok_ = ok_ && p.sendPrepared(c_, name);
        sent_ += ok_ ? 1 : 0;
    }
    // Sends the sync and reads the answers, one per statement sent in the
    // order sent; fewer when the connection failed. Leaves pipeline mode.
    std::vector<std::unique_ptr<Result>> run() {
        std::vector<std::unique_ptr<Result>> out;
        if (ok_ && PQpipelineSync(c_) == 1) {
            for (size_t i = 0; i < sent_; ++i) {
                PGresult* r = PQgetResult(c_);
                if (r == nullptr) {
                    break;  // the connection is gone
                }
                out.push_back(std::make_unique<Result>(r));
                while (PGresult* rest = PQgetResult(c_)) {  // up to the end of its answer
                    PQclear(rest);
                }
            }
            if (out.size() == sent_) {
                PQclear(PQgetResult(c_));  // the sync's own
            }
        }
        sent_ = 0;
        ok_ = false;
        finish();
        return out;
    }

private:
    void finish() {
        if (PQpipelineStatus(c_) != PQ_PIPELINE_OFF) {
            PQexitPipelineMode(c_);
        }
    }

    PGconn* c_;
    bool ok_;
    size_t sent_ = 0;
};

// An upload's statements take their rows as columns of arrays, so that an
// upload, or several players' uploads committed together, is a few
// statements whatever its size. The places' rows, locked in one order (that
// of the primary key): parameters tables, kinds, categories, identities'
// two words.
constexpr const char* kLockPlaces =
    "SELECT s.tbl, s.kind, s.category, s.id0, s.id1, s.score FROM scores s"
    " JOIN unnest($1::int4[], $2::int4[], $3::int4[], $4::int8[], $5::int8[])"
    " AS u(tbl, kind, category, id0, id1)"
    " ON s.tbl = u.tbl AND s.kind = u.kind AND s.category = u.category"
    " AND s.id0 = u.id0 AND s.id1 = u.id1"
    " ORDER BY s.tbl, s.kind, s.category, s.id0, s.id1 FOR UPDATE OF s";
// Locked rows replaced by better records: tables, kinds, categories,
// identities' two words, score keys, records.
constexpr const char* kReplaceRows =
    "UPDATE scores AS s SET score = u.score, record = u.record, replay = NULL"
    " FROM unnest($1::int4[], $2::int4[], $3::int4[], $4::int8[], $5::int8[], $6::bytea[],"
    " $7::bytea[]) AS u(tbl, kind, category, id0, id1, score, record)"
    " WHERE s.tbl = u.tbl AND s.kind = u.kind AND s.category = u.category"
    " AND s.id0 = u.id0 AND s.id1 = u.id1 AND u.score > s.score";
// New rows: the same columns, then the handles' two words. A row another
// process made since the lock fails it on the primary key.
constexpr const char* kInsertRows =
    "INSERT INTO scores(tbl, kind, category, id0, id1, score, record, h0, h1)"
    " SELECT * FROM unnest($1::int4[], $2::int4[], $3::int4[], $4::int8[], $5::int8[],"
    " $6::bytea[], $7::bytea[], $8::int8[], $9::int8[])";
// rank_counts changes in the order given (every transaction locks the rows
// in their key order): tables, depths, prefixes, deltas, the connection's
// shard.
constexpr const char* kRankCountUpsert =
    "INSERT INTO rank_counts(tbl, depth, prefix, shard, n)"
    " SELECT u.tbl, u.depth, u.prefix, $5::int4, u.n"
    " FROM unnest($1::int4[], $2::int4[], $3::bytea[], $4::int8[]) WITH ORDINALITY"
    " AS u(tbl, depth, prefix, n, i) ORDER BY u.i"
    " ON CONFLICT (tbl, depth, prefix, shard) DO UPDATE SET n = rank_counts.n + excluded.n";
// The upload's statements, prepared on each connection (again after a
// reset) so that an upload's statements are parsed and analysed once per
// connection rather than once per upload.
struct UploadStatement {
    const char* name;
    const char* sql;
};
constexpr UploadStatement kLockPlacesStatement{"lock_places", kLockPlaces};
constexpr UploadStatement kReplaceRowsStatement{"replace_rows", kReplaceRows};
constexpr UploadStatement kInsertRowsStatement{"insert_rows", kInsertRows};
constexpr UploadStatement kRankCountStatement{"count_rows", kRankCountUpsert};
constexpr UploadStatement kUploadStatements[] = {kLockPlacesStatement, kReplaceRowsStatement,
                                                 kInsertRowsStatement, kRankCountStatement};
// rank_counts keeps every count split over shards, one per connection that
// writes, so that commits on different connections never wait for one
// another's count rows (each holds them locked until its WAL flush): a
// count is the sum over the shards, and one shard's part may be negative.
// A connection claims the lowest free shard with a session advisory lock
// (released with the session); when all are taken, shards are shared, which
// only makes their writers wait. Pages are left half empty so that a count
// changed in place stays on its page and its index entry (a heap-only
// update): every upload changes the counts of its scores' short prefixes.
constexpr int kRankShards = 64;
constexpr int kShardLockClass = 721543;
constexpr const char* kMakeRankCounts =
    "CREATE TABLE rank_counts(tbl INTEGER NOT NULL, depth INTEGER NOT NULL,"
    " prefix BYTEA NOT NULL, shard INTEGER NOT NULL, n BIGINT NOT NULL,"
    " PRIMARY KEY (tbl, depth, prefix, shard)) WITH (fillfactor = 50)";
// The table's comment names the counts' layout: prefixes ending in a 0 byte
// are not counted (RankDeltas). A table without it was written by a version
// that counted them too; those rows are never read and are dropped once.
constexpr const char* kCountsLayout = "'prefixes ending in a non-zero byte'";  // SQL text
constexpr const char* kDropZeroEndedCounts =
    "DELETE FROM rank_counts WHERE get_byte(prefix, depth - 1) = 0";

Params rankCountParams(const std::vector<RankDeltas::Row>& rows) {
    ArrayParam tables(ArrayParam::kInt4), depths(ArrayParam::kInt4), prefixes(ArrayParam::kBytea),
        deltas(ArrayParam::kInt8);
    for (const RankDeltas::Row& r : rows) {
        tables.add(r.table);
        depths.add(r.depth);
        prefixes.add(r.prefix);
        deltas.add(r.delta);
    }
    Params p;
    p.add(tables.bytes()).add(depths.bytes()).add(prefixes.bytes()).add(deltas.bytes());
    return p;
}

// An uploaded record that carries its uploader's identity; `owner` is the
// upload's index among those committed together.
struct Upload {
    size_t owner;
    PlayerId player;
    RecordPlace place;
    std::array<uint8_t, 16> key;
    std::array<uint8_t, ScoreRecord::kPackedBytes> wire;
};

class PostgresScoreStore final : public ScoreStore {
public:
    explicit PostgresScoreStore(PGconn* c) : c_(c) {}
    ~PostgresScoreStore() override { PQfinish(c_); }

    // Makes the tables where there are none (Create), or finds them
    // (Existing), and brings them into the current layout.
    bool setUp(OpenMode mode, std::string* error);

    int storeScores(const PlayerId& player, std::span<const ScoreRecord> records) override;
    std::vector<int> storeUploads(std::span<const PlayerUpload> uploads) override;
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
    // Whether the connection may be used; resets a lost one when its
    // back-off has passed.
    bool usable();
    // After a failed statement: notes a lost connection.
    void failed();
    bool exec(const char* sql) { return Result(PQexec(c_, sql)).ok(); }
    std::vector<ScoreRecord> publicRecords(const Result& r, int table) const;
    bool applyRankDeltas(const RankDeltas& deltas);
    // The uploads of `owners` players (records grouped by owner, each
    // owner's in the order sent) in one transaction, another attempt when
    // another process made one of the rows meanwhile: the records stored
    // per owner, nothing on a failure (rolled back).
    std::optional<std::vector<int>> storeTogether(size_t owners, std::span<const Upload> uploads);
    // One attempt at that. `raced` tells that another process made one of
    // the rows meanwhile, so that another attempt would find it.
    std::optional<std::vector<int>> attemptTogether(size_t owners, std::span<const Upload> uploads,
                                                    bool* raced);
    // The stored score key of a row, its row locked to the transaction;
    // nothing when there is none (false in `ok` on a failure).
    std::optional<std::array<uint8_t, 16>> lockedKey(int table, int kind, int category,
                                                     const PlayerId& id, bool* ok);

    // Takes the lowest rank_counts shard no other connection holds.
    void claimShard();
    // Prepares the upload's statements on this connection (prepared_).
    void prepareUploads();
    // Queues one of the upload's statements: prepared when the connection
    // has it, else as text.
    void send(Pipeline& pipeline, Params& p, const UploadStatement& statement) const {
        if (prepared_) {
            pipeline.sendPrepared(p, statement.name);
        } else {
            pipeline.send(p, statement.sql);
        }
    }

    PGconn* c_;
    std::vector<uint8_t> secret_;
    int shard_ = 0;  // this connection's rank_counts shard
    bool prepared_ = false;  // the session has kUploadStatements
    Clock::time_point retryAt_{};
    std::chrono::milliseconds backoff_{100};
    bool lost_ = false;  // the connection is known lost; retryAt_ holds
};

bool PostgresScoreStore::usable() {
    // An idle connection holds no answer to wait for: whatever the database
    // sent since is read now, without blocking, and a closed connection shows
    // as lost. Two reads: the first takes what it sent (the reason it closes
    // the connection, handed to the notice processor as it is parsed), the
    // second finds the end of the stream behind it.
    if (PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) == PQTRANS_IDLE) {
        for (int read = 0; read < 2 && PQconsumeInput(c_) == 1; ++read) {
            PQisBusy(c_);
        }
    }
    if (PQstatus(c_) == CONNECTION_OK) {
        return true;
    }
    if (!lost_) {
        // Noticed before use rather than by a failed statement: reset at
        // once, the back-off counts from a failed reset.
        lost_ = true;
        serverLog(LogLevel::Error, "-", "database connection lost; retrying");
    } else if (Clock::now() < retryAt_) {
        return false;
    }
    PQreset(c_);
    if (PQstatus(c_) == CONNECTION_OK) {
        lost_ = false;
        backoff_ = std::chrono::milliseconds(100);
        claimShard();
        prepareUploads();
        serverLog(LogLevel::Info, "-", "database connection regained");
        return true;
    }
    backoff_ = std::min(backoff_ * 2, std::chrono::milliseconds(5000));
    retryAt_ = Clock::now() + backoff_;
    return false;
}

void PostgresScoreStore::failed() {
    if (PQstatus(c_) != CONNECTION_OK) {
        // Only the loss itself starts the wait: the calls refused while it
        // runs leave the schedule alone, however many there are. A loss
        // found by a failed statement waits for its first reset: the
        // statement failed on a live database's connection, or on one that
        // is going away.
        if (!lost_) {
            lost_ = true;
            retryAt_ = Clock::now() + backoff_;
            serverLog(LogLevel::Error, "-", "database connection lost; retrying");
        }
    } else if (PQtransactionStatus(c_) == PQTRANS_INERROR) {
        exec("ROLLBACK");
    }
}

void PostgresScoreStore::prepareUploads() {
    // The statements must be parsed against the tables, so this follows the
    // set-up; a failure leaves the upload sending its statements as text.
    prepared_ = std::all_of(std::begin(kUploadStatements), std::end(kUploadStatements),
                            [this](const UploadStatement& s) {
                                return Result(PQprepare(c_, s.name, s.sql, 0, nullptr)).ok();
                            });
}

void PostgresScoreStore::claimShard() {
    for (int shard = 0; shard < kRankShards; ++shard) {
        Result r(Params().add(kShardLockClass).add(shard).exec(
            c_, "SELECT pg_try_advisory_lock($1::int4, $2::int4)"));
        if (!r.ok()) {
            break;
        }
        if (r.rows() == 1 && r.integer(0, 0) != 0) {
            shard_ = shard;
            return;
        }
    }
    shard_ = PQbackendPID(c_) % kRankShards;
}

bool PostgresScoreStore::applyRankDeltas(const RankDeltas& deltas) {
    const std::vector<RankDeltas::Row> rows = deltas.rows();
    return rows.empty() || Result(rankCountParams(rows).add(shard_).exec(c_, kRankCountUpsert)).ok();
}

std::optional<std::array<uint8_t, 16>> PostgresScoreStore::lockedKey(int table, int kind,
                                                                     int category,
                                                                     const PlayerId& id, bool* ok) {
    Result r(Params().add(table).add(kind).add(category).add(id.id0).add(id.id1).exec(
        c_, "SELECT score FROM scores WHERE tbl = $1 AND kind = $2 AND category = $3"
            " AND id0 = $4 AND id1 = $5 FOR UPDATE"));
    *ok = r.ok();
    if (!r.ok() || r.rows() == 0) {
        return std::nullopt;
    }
    std::array<uint8_t, 16> key{};
    const auto bytes = r.bytes(0, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
    return key;
}

bool PostgresScoreStore::setUp(OpenMode mode, std::string* error) {
    auto fail = [&] {
        if (error != nullptr) {
            *error = PQerrorMessage(c_);
        }
        exec(kSetUpUnlock);
        return false;
    };
    if (!exec("SET client_min_messages = warning") || !exec(kSetUpLock)) {
        return fail();
    }
    if (mode == OpenMode::Existing) {
        Result r(PQexecParams(c_, "SELECT to_regclass('scores') IS NOT NULL", 0, nullptr, nullptr,
                              nullptr, nullptr, 1));
        if (!r.ok() || r.rows() != 1) {
            return fail();
        }
        if (r.integer(0, 0) == 0) {
            if (error != nullptr) {
                *error = "no score tables in this database";
            }
            exec(kSetUpUnlock);
            return false;
        }
    }
    const bool ok =
        exec("CREATE TABLE IF NOT EXISTS scores("
             " tbl INTEGER NOT NULL, kind INTEGER NOT NULL, category INTEGER NOT NULL,"
             " id0 BIGINT NOT NULL, id1 BIGINT NOT NULL, h0 BIGINT NOT NULL, h1 BIGINT NOT NULL,"
             " score BYTEA NOT NULL, record BYTEA NOT NULL, replay BYTEA,"
             " PRIMARY KEY (tbl, kind, category, id0, id1))") &&
        exec("CREATE TABLE IF NOT EXISTS server_key(secret BYTEA NOT NULL)") &&
        exec("CREATE INDEX IF NOT EXISTS scores_order ON scores(tbl, kind, category, score DESC)") &&
        exec("CREATE INDEX IF NOT EXISTS scores_replays ON scores(tbl, kind, category, score DESC)"
             " WHERE replay IS NOT NULL") &&
        exec("CREATE INDEX IF NOT EXISTS scores_player ON scores(id0, id1, score)") &&
        exec("CREATE INDEX IF NOT EXISTS scores_handle ON scores(h0, h1, score)");
    if (!ok) {
        return fail();
    }
    claimShard();
    const std::string markLayout = std::string("COMMENT ON TABLE rank_counts IS ") + kCountsLayout;
    // Whether rank_counts exists, whether it is split in shards, and its
    // layout.
    bool counted = false;
    bool sharded = false;
    bool layout = false;
    {
        const std::string sql =
            std::string("SELECT to_regclass('rank_counts') IS NOT NULL, EXISTS (SELECT 1"
                        " FROM pg_attribute WHERE attrelid = to_regclass('rank_counts')"
                        " AND attname = 'shard' AND NOT attisdropped),"
                        " COALESCE(obj_description(to_regclass('rank_counts'), 'pg_class') = ") +
            kCountsLayout + ", false)";
        Result r(PQexecParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
        if (!r.ok() || r.rows() != 1) {
            return fail();
        }
        counted = r.integer(0, 0) != 0;
        sharded = r.integer(0, 1) != 0;
        layout = r.integer(0, 2) != 0;
    }
    if (counted && sharded && !layout) {
        if (!(exec("BEGIN") && exec(kDropZeroEndedCounts) && exec(markLayout.c_str()) &&
              exec("COMMIT"))) {
            exec("ROLLBACK");
            return fail();
        }
    }
    if (!counted || !sharded) {
        // A store of scores made before the counts, or with counts of one
        // row per prefix: count them once more, into this connection's shard.
        RankDeltas deltas;
        const bool made = exec("BEGIN") && (!counted || exec("DROP TABLE rank_counts")) &&
                          exec(kMakeRankCounts) && exec(markLayout.c_str());
        if (!made) {
            exec("ROLLBACK");
            return fail();
        }
        Result r(PQexecParams(c_, "SELECT tbl, score FROM scores WHERE kind = 0 AND category = 0",
                              0, nullptr, nullptr, nullptr, nullptr, 1));
        if (!r.ok()) {
            exec("ROLLBACK");
            return fail();
        }
        for (int i = 0; i < r.rows(); ++i) {
            std::array<uint8_t, 16> key{};
            const auto bytes = r.bytes(i, 1);
            std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
            deltas.add(static_cast<int>(r.integer(i, 0)), key, 1);
        }
        if (!applyRankDeltas(deltas) || !exec("COMMIT")) {
            exec("ROLLBACK");
            return fail();
        }
    }
    {
        Result r(PQexecParams(c_, "SELECT secret FROM server_key LIMIT 1", 0, nullptr, nullptr,
                              nullptr, nullptr, 1));
        if (!r.ok()) {
            return fail();
        }
        if (r.rows() > 0) {
            const auto b = r.bytes(0, 0);
            secret_.assign(b.begin(), b.end());
        }
    }
    if (secret_.empty()) {
        secret_ = newStoreSecret();
        if (!Result(Params().add(secret_).exec(c_, "INSERT INTO server_key(secret) VALUES ($1)"))
                 .ok()) {
            return fail();
        }
    }
    exec(kSetUpUnlock);
    prepareUploads();
    return true;
}

int PostgresScoreStore::storeScores(const PlayerId& player, std::span<const ScoreRecord> records) {
    if (!usable()) {
        failed();
        return -1;
    }
    std::vector<Upload> uploads;
    for (const ScoreRecord& r : records) {
        if (const auto place = uploadPlace(r, player)) {
            uploads.push_back({0, player, *place, scoreKey(scoreWords(r)), wireOf(r)});
        }
    }
    if (uploads.empty()) {
        return 0;
    }
    const auto stored = storeTogether(1, uploads);
    return stored ? stored->front() : -1;
}

std::vector<int> PostgresScoreStore::storeUploads(std::span<const PlayerUpload> uploads) {
    std::vector<Upload> records;
    for (size_t i = 0; i < uploads.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (uploads[j].player == uploads[i].player) {
                return ScoreStore::storeUploads(uploads);  // one player's in order, one by one
            }
        }
        for (const ScoreRecord& r : uploads[i].records) {
            if (const auto place = uploadPlace(r, uploads[i].player)) {
                records.push_back({i, uploads[i].player, *place, scoreKey(scoreWords(r)), wireOf(r)});
            }
        }
    }
    if (uploads.size() > 1 && usable()) {
        if (auto stored = storeTogether(uploads.size(), records)) {
            return *stored;
        }
    }
    // Each alone: one that fails takes no other with it.
    return ScoreStore::storeUploads(uploads);
}

std::optional<std::vector<int>> PostgresScoreStore::storeTogether(size_t owners,
                                                                  std::span<const Upload> uploads) {
    bool raced = false;
    auto stored = attemptTogether(owners, uploads, &raced);
    if (raced) {
        stored = attemptTogether(owners, uploads, &raced);
    }
    return stored;
}

std::optional<std::vector<int>> PostgresScoreStore::attemptTogether(size_t owners,
                                                                    std::span<const Upload> uploads,
                                                                    bool* raced) {
    *raced = false;
    // A place of one identity: table, kind, category, identity words. Keys
    // in this order are the primary key's order, in which rows are locked.
    using Place = std::tuple<int, int, int, uint32_t, uint32_t>;
    auto placeKey = [](const Upload& u) {
        return Place{u.place.table, u.place.kind, u.place.category, u.player.id0, u.player.id1};
    };
    // Per place the uploads name: the stored score key, its row locked
    // (nothing when there is no row).
    std::map<Place, std::optional<std::array<uint8_t, 16>>> held;
    for (const Upload& u : uploads) {
        held[placeKey(u)];
    }
    {
        ArrayParam tables(ArrayParam::kInt4), kinds(ArrayParam::kInt4), categories(ArrayParam::kInt4),
            ids0(ArrayParam::kInt8), ids1(ArrayParam::kInt8);
        for (const auto& [place, key] : held) {
            tables.add(std::get<0>(place));
            kinds.add(std::get<1>(place));
            categories.add(std::get<2>(place));
            ids0.add(std::get<3>(place));
            ids1.add(std::get<4>(place));
        }
        Pipeline pipeline(c_);
        pipeline.send("BEGIN");
        // The upload's statements are planned once, as for any number of
        // rows: one primary-key probe per place. A plan made for the rows at
        // hand may instead scan the whole table while it is small next to
        // the arrays (a batch of hundreds of places), once per commit.
        pipeline.send("SET LOCAL plan_cache_mode = force_generic_plan");
        send(pipeline,
             Params()
                 .add(tables.bytes())
                 .add(kinds.bytes())
                 .add(categories.bytes())
                 .add(ids0.bytes())
                 .add(ids1.bytes()),
             kLockPlacesStatement);
        const auto results = pipeline.run();
        if (results.size() != 3 ||
            !std::all_of(results.begin(), results.end(), [](const auto& r) { return r->ok(); })) {
            failed();
            return std::nullopt;
        }
        const Result& r = *results[2];
        for (int i = 0; i < r.rows(); ++i) {
            std::array<uint8_t, 16> key{};
            const auto bytes = r.bytes(i, 5);
            std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
            held[{static_cast<int>(r.integer(i, 0)), static_cast<int>(r.integer(i, 1)),
                  static_cast<int>(r.integer(i, 2)), static_cast<uint32_t>(r.integer(i, 3)),
                  static_cast<uint32_t>(r.integer(i, 4))}] = key;
        }
    }
    // Each owner's records in the order sent, as if stored one by one: each
    // where it beats what its place holds by then (the stored row or an
    // earlier record of the upload; a tie is not stored). Per place only the
    // last stored one is written. The count changes of all owners add up.
    const auto before = held;
    std::map<Place, const Upload*> written;
    RankDeltas deltas;
    std::vector<int> stored(owners, 0);
    for (const Upload& u : uploads) {
        std::optional<std::array<uint8_t, 16>>& now = held[placeKey(u)];
        if (now && !(u.key > *now)) {
            continue;
        }
        deltas.stored(u.place, u.key, now);
        now = u.key;
        written[placeKey(u)] = &u;
        ++stored[u.owner];
    }
    // Replaced rows and new rows, each as columns of arrays.
    struct Rows {
        ArrayParam tables{ArrayParam::kInt4}, kinds{ArrayParam::kInt4},
            categories{ArrayParam::kInt4}, ids0{ArrayParam::kInt8}, ids1{ArrayParam::kInt8},
            keys{ArrayParam::kBytea}, wires{ArrayParam::kBytea}, handles0{ArrayParam::kInt8},
            handles1{ArrayParam::kInt8};
        Params params() const {
            Params p;
            p.add(tables.bytes()).add(kinds.bytes()).add(categories.bytes());
            p.add(ids0.bytes()).add(ids1.bytes()).add(keys.bytes()).add(wires.bytes());
            return p;
        }
    } replaced, made;
    // The handle of each owner, made once.
    std::map<std::pair<uint32_t, uint32_t>, PlayerId> handles;
    for (const auto& [place, u] : written) {
        const bool replacing = before.at(place).has_value();
        Rows& rows = replacing ? replaced : made;
        rows.tables.add(u->place.table);
        rows.kinds.add(u->place.kind);
        rows.categories.add(u->place.category);
        rows.ids0.add(u->player.id0);
        rows.ids1.add(u->player.id1);
        rows.keys.add(u->key);
        rows.wires.add(u->wire);
        if (!replacing) {
            auto [it, added] = handles.try_emplace({u->player.id0, u->player.id1});
            if (added) {
                it->second = identityHandle(secret_, u->player);
            }
            rows.handles0.add(it->second.id0);
            rows.handles1.add(it->second.id1);
        }
    }
    const std::vector<RankDeltas::Row> counts = deltas.rows();
    Pipeline pipeline(c_);
    size_t statements = 1;
    if (replaced.tables.size() > 0) {
        Params p = replaced.params();
        send(pipeline, p, kReplaceRowsStatement);
        ++statements;
    }
    if (made.tables.size() > 0) {
        Params p = made.params();
        send(pipeline, p.add(made.handles0.bytes()).add(made.handles1.bytes()), kInsertRowsStatement);
        ++statements;
    }
    if (!counts.empty()) {
        // Last before the commit: the shared count rows stay locked for the
        // shortest time.
        send(pipeline, rankCountParams(counts).add(shard_), kRankCountStatement);
        ++statements;
    }
    pipeline.send("COMMIT");
    const auto results = pipeline.run();
    const bool ok = results.size() == statements &&
                    std::all_of(results.begin(), results.end(), [](const auto& r) { return r->ok(); });
    if (!ok) {
        *raced = std::any_of(results.begin(), results.end(),
                             [](const auto& r) { return r->uniqueViolation(); });
        failed();
        return std::nullopt;
    }
    return stored;
}

int PostgresScoreStore::storeReplay(const PlayerId& player, const std::array<uint32_t, 4>& score,
                                    std::span<const uint8_t> replay) {
    if (replay.size() > kMaxReplayBytes) {
        return 0;
    }
    if (!usable()) {
        return -1;
    }
    const auto key = scoreKey(score);
    Result r(Params().add(replay).add(player.id0).add(player.id1).add(key).exec(
        c_, "UPDATE scores SET replay = $1 WHERE id0 = $2 AND id1 = $3 AND score = $4"));
    if (!r.ok()) {
        failed();
        return -1;
    }
    return r.affected();
}

std::vector<ScoreRecord> PostgresScoreStore::publicRecords(const Result& r, int table) const {
    std::vector<ScoreRecord> out;
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back(publicRecord(r.bytes(i, 0), table,
                                   {static_cast<uint32_t>(r.integer(i, 1)),
                                    static_cast<uint32_t>(r.integer(i, 2))}));
    }
    return out;
}

std::optional<std::vector<ScoreRecord>> PostgresScoreStore::ranking(int table, int limit) {
    if (!usable()) {
        return std::nullopt;
    }
    Result r(Params().add(table).add(limit).exec(
        c_, "SELECT record, h0, h1 FROM scores WHERE tbl = $1 AND kind = 0 AND category = 0"
            " ORDER BY score DESC LIMIT $2"));
    if (!r.ok()) {
        failed();
        return std::nullopt;
    }
    return publicRecords(r, table);
}

std::optional<std::array<int32_t, 25>> PostgresScoreStore::ranks(const PlayerId& player) {
    if (!usable()) {
        return std::nullopt;
    }
    // One statement, one round trip: per whole-run record of the player,
    // the counts of the 16 prefix ranges above its score, as the SQLite
    // store's count query adds them up. One sub-select per depth, so that
    // each is planned as one range of rank_counts' primary key (a join over
    // the depths was planned as a scan of the whole table once it was large).
    static const std::string sql = [] {
        std::string out = "SELECT s.tbl, (0";
        for (int d = 1; d <= 16; ++d) {
            const std::string depth = std::to_string(d);
            out += " + COALESCE((SELECT SUM(n) FROM rank_counts WHERE tbl = s.tbl AND depth = " +
                   depth + " AND prefix > substring(s.score FROM 1 FOR " + depth +
                   ") AND prefix <= substring(s.score FROM 1 FOR " + std::to_string(d - 1) +
                   ") || '\\xff'::BYTEA), 0)";
        }
        return out + ")::BIGINT FROM scores s"
                     " WHERE s.id0 = $1 AND s.id1 = $2 AND s.kind = 0 AND s.category = 0";
    }();
    Result r(Params().add(player.id0).add(player.id1).exec(c_, sql.c_str()));
    if (!r.ok()) {
        failed();
        return std::nullopt;
    }
    std::array<int32_t, 25> out{};
    for (int i = 0; i < r.rows(); ++i) {
        const int64_t table = r.integer(i, 0);
        if (table >= 0 && table < 25) {
            out[static_cast<size_t>(table)] = static_cast<int32_t>(r.integer(i, 1) + 1);
        }
    }
    return out;
}

std::optional<std::vector<ScoreRecord>> PostgresScoreStore::replayList(int table, int kind,
                                                                       int category, int limit) {
    if (!usable()) {
        return std::nullopt;
    }
    Result r(Params().add(table).add(kind).add(category).add(limit).exec(
        c_, "SELECT record, h0, h1 FROM scores WHERE tbl = $1 AND kind = $2 AND category = $3"
            " AND replay IS NOT NULL ORDER BY score DESC LIMIT $4"));
    if (!r.ok()) {
        failed();
        return std::nullopt;
    }
    return publicRecords(r, -1);
}

std::optional<ScoreStore::Replay> PostgresScoreStore::replay(const PlayerId& handle,
                                                             const std::array<uint32_t, 4>& score,
                                                             uint32_t date, uint32_t time) {
    if (!usable()) {
        return std::nullopt;
    }
    const auto key = scoreKey(score);
    Result r(Params().add(handle.id0).add(handle.id1).add(key).exec(
        c_, "SELECT record, replay FROM scores WHERE h0 = $1 AND h1 = $2 AND score = $3"
            " AND replay IS NOT NULL"));
    if (!r.ok()) {
        failed();
        return std::nullopt;
    }
    for (int i = 0; i < r.rows(); ++i) {
        const ScoreRecord rec = recordFrom(r.bytes(i, 0));
        if (rec.words[ScoreRecord::kDate] == date && rec.words[ScoreRecord::kTime] == time) {
            const auto b = r.bytes(i, 1);
            return std::make_shared<const std::vector<uint8_t>>(b.begin(), b.end());
        }
    }
    return Replay{};
}

std::vector<StoredScore> PostgresScoreStore::all() {
    std::vector<StoredScore> out;
    if (!usable()) {
        return out;
    }
    Result r(PQexecParams(c_,
                          "SELECT tbl, kind, category, record, replay IS NOT NULL FROM scores"
                          " ORDER BY tbl, kind, category, score DESC",
                          0, nullptr, nullptr, nullptr, nullptr, 1));
    if (!r.ok()) {
        failed();
        return out;
    }
    int64_t group[3] = {-1, -1, -1};
    int rank = 0;
    for (int i = 0; i < r.rows(); ++i) {
        const int64_t now[3] = {r.integer(i, 0), r.integer(i, 1), r.integer(i, 2)};
        if (now[0] != group[0] || now[1] != group[1] || now[2] != group[2]) {
            rank = 0;
            std::copy(now, now + 3, group);
        }
        out.push_back({static_cast<int>(now[0]), ++rank, recordFrom(r.bytes(i, 3)),
                       r.integer(i, 4) != 0, static_cast<int>(now[1]), static_cast<int>(now[2]),
                       std::nullopt});
    }
    return out;
}

bool PostgresScoreStore::eachStored(const std::function<bool(const StoredScore&)>&) {
    return false;  // a PostgreSQL store is only ever a copy's target
}

std::optional<size_t> PostgresScoreStore::insertStored(std::span<const StoredScore> rows) {
    if (!usable() || !exec("BEGIN")) {
        failed();
        return std::nullopt;
    }
    RankDeltas deltas;
    size_t put = 0;
    for (const StoredScore& row : rows) {
        const ScoreRecord& rec = row.record;
        const PlayerId id{rec.words[ScoreRecord::kPlayerId], rec.words[ScoreRecord::kPlayerId + 1]};
        const PlayerId handle = identityHandle(secret_, id);
        const auto key = scoreKey(scoreWords(rec));
        const auto wire = wireOf(rec);
        Params p;
        p.add(row.table).add(row.kind).add(row.category).add(id.id0).add(id.id1);
        p.add(handle.id0).add(handle.id1).add(key).add(wire);
        if (row.replay) {
            p.add(*row.replay);
        } else {
            p.addNull();
        }
        // A row the target holds already stays when it is as good: a copy
        // run again never takes back what was uploaded since.
        bool ok = true;
        const auto old = lockedKey(row.table, row.kind, row.category, id, &ok);
        if (!ok) {
            failed();
            return std::nullopt;
        }
        if (old && !(key > *old)) {
            continue;
        }
        ++put;
        if (row.kind == 0 && row.category == 0) {
            deltas.add(row.table, key, 1);
            if (old) {
                deltas.add(row.table, *old, -1);
            }
        }
        if (!Result(p.exec(c_, "INSERT INTO scores(tbl, kind, category, id0, id1, h0, h1, score,"
                               " record, replay) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
                               " ON CONFLICT (tbl, kind, category, id0, id1) DO UPDATE SET"
                               " h0 = EXCLUDED.h0, h1 = EXCLUDED.h1, score = EXCLUDED.score,"
                               " record = EXCLUDED.record, replay = EXCLUDED.replay"))
                 .ok()) {
            failed();
            return std::nullopt;
        }
    }
    if (!applyRankDeltas(deltas) || !exec("COMMIT")) {
        failed();
        return std::nullopt;
    }
    return put;
}

}  // namespace

std::unique_ptr<ScoreStore> openPostgresStore(const std::string& conninfo, std::string* error,
                                              ScoreStore::OpenMode mode) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (c == nullptr || PQstatus(c) != CONNECTION_OK) {
        if (error != nullptr) {
            *error = c != nullptr ? PQerrorMessage(c) : "cannot connect to the database";
        }
        PQfinish(c);
        return nullptr;
    }
    // What the database says outside an answer (the reason it closes an
    // idle connection, a warning) goes to the log, not raw to standard error.
    PQsetNoticeProcessor(
        c,
        [](void*, const char* message) {
            std::string text(message);
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
                text.pop_back();
            }
            serverLog(LogLevel::Info, "-", "database: " + text);
        },
        nullptr);
    auto store = std::make_unique<PostgresScoreStore>(c);
    if (!store->setUp(mode, error)) {
        return nullptr;
    }
    return store;
}
