// Several score-server processes on one PostgreSQL database (a server of the
// test's own): uploads split between them are stored once and read back
// alike from either; a server killed or the database restarted during the
// uploads loses no acknowledged record; an SQLite store copied over answers
// as before.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shared/byte_order.h"
#include "shared/online/score_protocol.h"
#include "tests/support/postgres_server.h"
#include "tests/support/score_client.h"
#include "tests/support/score_server_process.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tools/score_server/score_store.h"

namespace {

namespace sp = score_protocol;
using R = ScoreRecord;
using SharedClient = test_support::ScoreClient;

// All clients come from 127.0.0.1: no limits per address.
const std::vector<std::string> kNoAddressLimits = {"--address-connections", "0",
                                                   "--address-records", "0"};

std::vector<std::string> withAll(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A store migrated in place answers as before: every record with its rank,
// and the own ranks of players 1-12 (identity {id, 3}).
void expectSameAnswers(ScoreStore& store, const std::vector<StoredScore>& allBefore,
                       const std::vector<std::array<int32_t, 25>>& ranksBefore) {
    const std::vector<StoredScore> allAfter = store.all();
    ASSERT_EQ(allAfter.size(), allBefore.size());
    for (size_t i = 0; i < allAfter.size(); ++i) {
        EXPECT_EQ(allAfter[i].rank, allBefore[i].rank) << i;
        EXPECT_EQ(allAfter[i].record.words, allBefore[i].record.words) << i;
    }
    for (uint32_t id = 1; id <= 12; ++id) {
        EXPECT_EQ(store.ranks({id, 3}), ranksBefore[id - 1]) << id;
    }
}

class SharedServer : public test_support::ScoreServerProcess {
public:
    explicit SharedServer(const std::string& database, const std::string& logFile = "",
                          const std::vector<std::string>& more = {})
        : ScoreServerProcess(VELLIS_SCORE_SERVER, database, withAll(kNoAddressLimits, more), logFile) {}
    void kill() const { ::kill(pid(), SIGKILL); }
};

sp::Bytes sharedUpload(uint32_t id) {
    sp::Bytes out = sp::identity(id, 3);
    for (int t = 0; t < 25; ++t) {
        R r = R::makeDefault(100);
        r.words[R::kName] = 0x00430044;
        r.words[R::kScore] = id * 100 + static_cast<uint32_t>(t);
        r.words[R::kTableCode] = static_cast<uint32_t>(t % 5) | static_cast<uint32_t>(t / 5) << 4;
        r.words[R::kPlayerId] = id;
        r.words[R::kPlayerId + 1] = 3;
        const sp::Bytes m = sp::data(sp::kRankingList, sp::encodeRecords(std::span(&r, 1)));
        out.insert(out.end(), m.begin(), m.end());
    }
    const sp::Bytes c = sp::commit(sp::kCommitScores);
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Uploads identities 1..count through the servers' ports in turn, on 8
// threads; `during` runs once `trigger` uploads were acknowledged. The
// identities acknowledged.
std::set<uint32_t> uploadAll(const std::vector<uint16_t>& ports, uint32_t count, uint32_t trigger,
                             const std::function<void()>& during) {
    std::mutex mutex;
    std::set<uint32_t> acked;
    std::atomic<uint32_t> next{1};
    std::atomic<bool> fired{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (uint32_t id = next++; id <= count; id = next++) {
                SharedClient c(ports[id % ports.size()]);
                if (c.connected() && c.send(sharedUpload(id))) {
                    const auto ack = c.receive(20000);
                    if (ack && ack->header.type() == sp::kCommitAck) {
                        std::lock_guard lock(mutex);
                        acked.insert(id);
                    }
                }
                bool expected = false;
                const size_t done = [&] {
                    std::lock_guard lock(mutex);
                    return acked.size();
                }();
                if (during && done >= trigger && fired.compare_exchange_strong(expected, true)) {
                    during();
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    return acked;
}

class SharedDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pg().skipReason().empty()) {
            GTEST_SKIP() << "PostgreSQL: " << pg().skipReason();
        }
        static int made = 0;
        const std::string name = "shared_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        ASSERT_TRUE(pg().createDatabase(name));
        name_ = name;
        database_ = pg().conninfo(name);
        uri_ = pg().uri(name);
    }
    // Per identity, the records stored for it.
    std::map<uint32_t, int> storedPerIdentity() {
        std::map<uint32_t, int> out;
        std::string error;
        auto store = ScoreStore::open(database_, &error);
        EXPECT_TRUE(store) << error;
        for (const StoredScore& s : store ? store->all() : std::vector<StoredScore>{}) {
            ++out[s.record.words[R::kPlayerId]];
        }
        return out;
    }

    // Started on first use, stopped and removed when the process ends.
    static test_support::PostgresServer& pg() {
        static test_support::PostgresServer server;
        return server;
    }
    // The first line psql prints for `sql`.
    std::string query(const std::string& sql) const {
        FILE* out = popen((pg().psql(name_) + " -tA -c \"" + sql + "\"").c_str(), "r");
        char line[256] = {};
        const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
        if (out != nullptr) {
            pclose(out);
        }
        return read ? std::string(line, std::strcspn(line, "\n")) : std::string();
    }
    // Waits (up to a minute) until `sql` gives `want`.
    bool waitFor(const std::string& sql, const std::string& want) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (query(sql) != want) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A psql session of its own that runs `sql` in a transaction and holds
    // it open (with the locks it took) until release().
    FILE* hold(const std::string& sql) const {
        FILE* other = popen(pg().psql(name_).c_str(), "w");
        if (other == nullptr) {
            return nullptr;
        }
        std::fprintf(other, "BEGIN;\n%s;\n", sql.c_str());
        std::fflush(other);
        // psql sends BEGIN and the statement one after the other, and the
        // session is idle in its transaction between the two: the statement
        // has run once it is the session's last query.
        EXPECT_TRUE(waitFor("SELECT count(*) FROM pg_stat_activity WHERE state = 'idle in transaction'"
                            " AND left(query, 5) <> 'BEGIN'",
                            "1"));
        return other;
    }
    // Commits what hold() began; whether psql ran it all.
    static bool release(FILE* held) {
        std::fputs("COMMIT;\n", held);
        return pclose(held) == 0;
    }
    // Waits (up to a minute) until `done` is set or a session waits for a
    // lock; whether `done` came first.
    bool doneBeforeALockWait(const std::atomic<bool>& done) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done.load() && std::chrono::steady_clock::now() < end) {
            if (query("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") !=
                "0") {
                return done.load();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done.load();
    }

    std::string name_;
    std::string database_;
    std::string uri_;
    test_support::TempDir scratch_;
};

// A record of table 100 with `score`, by the player of identity (`id`, 3).
R record(uint32_t id, uint32_t score) {
    R r = R::makeDefault(100);
    r.words[R::kScore] = score;
    r.words[R::kPlayerId] = id;
    r.words[R::kPlayerId + 1] = 3;
    return r;
}

std::string hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "\\x";
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Another process makes the row of the upload's place after this store
// found none and before its insert (that process's transaction is held open
// until the insert waits on it): the upload is weighed again against that
// row, as if it had been there, a better record replacing it, a worse or
// equal one leaving it.
TEST_F(SharedDatabaseTest, ARowMadeMeanwhileByAnotherProcessIsWeighedAgain) {
    std::string error;
    auto store = ScoreStore::open(database_, &error);
    ASSERT_TRUE(store) << error;
    struct Case {
        uint32_t theirs;
        uint32_t ours;
        int stored;
    } const cases[] = {{50, 80, 1}, {90, 80, 0}, {80, 80, 0}};
    uint32_t id = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.theirs);
        ++id;
        auto record = [id](uint32_t score) {
            R r = R::makeDefault(100);
            r.words[R::kScore] = score;
            r.words[R::kTableCode] = 2u | 1u << 8;  // a stage-replay entry of table 2
            r.words[R::kStageStates] = 1;
            r.words[R::kPlayerId] = id;
            r.words[R::kPlayerId + 1] = 3;
            return r;
        };
        const R theirs = record(k.theirs);
        const auto place = placeOf(theirs);
        ASSERT_TRUE(place);
        FILE* other = hold("INSERT INTO scores(tbl, kind, category, id0, id1, h0, h1, score, record)"
                           " VALUES (" + std::to_string(place->table) + ", " +
                           std::to_string(place->kind) + ", " + std::to_string(place->category) +
                           ", " + std::to_string(id) + ", 3, 1, 1, '" +
                           hex(scoreKey(scoreWords(theirs))) + "'::bytea, '" +
                           hex(wireOf(theirs)) + "'::bytea)");
        ASSERT_NE(other, nullptr);
        const R ours = record(k.ours);
        int stored = -2;
        std::thread upload([&] { stored = store->storeScores({id, 3}, std::span(&ours, 1)); });
        const bool waited =
            waitFor("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'", "1");
        EXPECT_TRUE(release(other));
        upload.join();
        ASSERT_TRUE(waited);
        EXPECT_EQ(stored, k.stored);
        uint32_t kept = 0;
        for (const StoredScore& s : store->all()) {
            if (s.record.words[R::kPlayerId] == id) {
                kept = s.record.words[R::kScore];
            }
        }
        EXPECT_EQ(kept, std::max(k.theirs, k.ours));
    }
}

// Two connections commit uploads of one table side by side: the second
// commits while a transaction holds every count row the first has written
// (as the first's own commit does until its WAL flush), and the ranks, read
// on a third connection, add up the counts of both.
TEST_F(SharedDatabaseTest, CommitsOnTwoConnectionsDoNotWaitForEachOthersCountRows) {
    std::string error;
    auto first = ScoreStore::open(database_, &error);
    ASSERT_TRUE(first) << error;
    auto second = ScoreStore::open(database_, &error);
    ASSERT_TRUE(second) << error;
    const R one = record(1, 500);
    ASSERT_EQ(first->storeScores({1, 3}, std::span(&one, 1)), 1);
    FILE* other = hold("UPDATE rank_counts SET n = n");
    ASSERT_NE(other, nullptr);
    std::atomic<bool> done{false};
    int stored = -2;
    std::thread upload([&] {
        const R two = record(2, 700);
        stored = second->storeScores({2, 3}, std::span(&two, 1));
        done.store(true);
    });
    const bool alone = doneBeforeALockWait(done);
    EXPECT_TRUE(release(other));
    upload.join();
    EXPECT_TRUE(alone);
    EXPECT_EQ(stored, 1);
    // Identity 1 passes identity 2: its old count goes from the first
    // connection's rows, its new one joins them.
    const R better = record(1, 900);
    ASSERT_EQ(first->storeScores({1, 3}, std::span(&better, 1)), 1);
    const R three = record(3, 800);
    ASSERT_EQ(second->storeScores({3, 3}, std::span(&three, 1)), 1);
    auto reader = ScoreStore::open(database_, &error);
    ASSERT_TRUE(reader) << error;
    const std::pair<uint32_t, int32_t> expected[] = {{1, 1}, {3, 2}, {2, 3}};
    for (const auto& [id, rank] : expected) {
        const auto ranks = reader->ranks({id, 3});
        ASSERT_TRUE(ranks);
        EXPECT_EQ((*ranks)[0], rank) << id;
    }
}

// Uploads committed together, one of which cannot be stored (another
// transaction holds its player's row past the connection's lock time-out):
// that one fails alone, the others are stored and counted, and the
// connection goes on storing.
TEST_F(SharedDatabaseTest, AnUploadThatFailsInACommitOfSeveralFailsNoOther) {
    std::string error;
    auto store = ScoreStore::open(database_ + " options='-c lock_timeout=500'", &error);
    ASSERT_TRUE(store) << error;
    const R held = record(11, 100);
    ASSERT_EQ(store->storeScores({11, 3}, std::span(&held, 1)), 1);
    FILE* other = hold("SELECT 1 FROM scores WHERE id0 = 11 FOR UPDATE");
    ASSERT_NE(other, nullptr);
    const R ten = record(10, 500), eleven = record(11, 600), twelve = record(12, 700);
    const std::vector<int> stored = store->storeUploads(std::vector<ScoreStore::PlayerUpload>{
        {{10, 3}, std::span(&ten, 1)}, {{11, 3}, std::span(&eleven, 1)}, {{12, 3}, std::span(&twelve, 1)}});
    EXPECT_TRUE(release(other));
    EXPECT_EQ(stored, (std::vector<int>{1, -1, 1}));
    std::map<uint32_t, uint32_t> kept;
    for (const StoredScore& s : store->all()) {
        kept[s.record.words[R::kPlayerId]] = s.record.words[R::kScore];
    }
    EXPECT_EQ(kept, (std::map<uint32_t, uint32_t>{{10, 500}, {11, 100}, {12, 700}}));
    const R later = record(11, 800);
    EXPECT_EQ(store->storeScores({11, 3}, std::span(&later, 1)), 1);
    const std::pair<uint32_t, int32_t> expected[] = {{11, 1}, {12, 2}, {10, 3}};
    for (const auto& [id, rank] : expected) {
        const auto ranks = store->ranks({id, 3});
        ASSERT_TRUE(ranks);
        EXPECT_EQ((*ranks)[0], rank) << id;
    }
}

// A commit of many uploads (hundreds of places, new rows and replaced ones)
// finds its rows through the primary key, one probe per place, never by
// reading the whole table, however large the batch is next to the table.
TEST_F(SharedDatabaseTest, ACommitOfManyUploadsReadsNoWholeTable) {
    auto upload = [](uint32_t id, uint32_t base) {
        std::vector<R> records;
        for (int t = 0; t < 25; ++t) {
            R r = R::makeDefault(100);
            r.words[R::kScore] = base + static_cast<uint32_t>(t);
            r.words[R::kTableCode] = static_cast<uint32_t>(t % 5) | static_cast<uint32_t>(t / 5) << 4;
            r.words[R::kPlayerId] = id;
            r.words[R::kPlayerId + 1] = 3;
            records.push_back(r);
        }
        return records;
    };
    // Stores players [first, first + 16) together; each stores all 25.
    auto storeBatch = [&](ScoreStore& store, uint32_t first, uint32_t base) {
        std::vector<std::vector<R>> records;
        std::vector<ScoreStore::PlayerUpload> uploads;
        for (uint32_t id = first; id < first + 16; ++id) {
            records.push_back(upload(id, base + 100 * id));
        }
        for (uint32_t i = 0; i < 16; ++i) {
            uploads.push_back({{first + i, 3}, records[i]});
        }
        return store.storeUploads(uploads) == std::vector<int>(16, 25);
    };
    std::string error;
    {
        auto store = ScoreStore::open(database_, &error);
        ASSERT_TRUE(store) << error;
        for (uint32_t first = 1; first <= 65; first += 16) {
            ASSERT_TRUE(storeBatch(*store, first, 1000));
        }
    }
    const std::string stats =
        "SELECT seq_scan || ' ' || n_tup_ins || ' ' || n_tup_upd FROM pg_stat_user_tables"
        " WHERE relname = 'scores'";
    // Sessions report their statistics as they end.
    auto settled = [&](const std::string& from) {
        std::string now = query(stats);
        for (int i = 0; i < 300 && (now == from || now != query(stats)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            now = query(stats);
        }
        return now;
    };
    const std::string before = settled("");
    {
        auto store = ScoreStore::open(database_, &error);
        ASSERT_TRUE(store) << error;
        // Players 73-80 are stored (better scores replace theirs), 81-88 new.
        ASSERT_TRUE(storeBatch(*store, 73, 90000));
    }
    const std::string after = settled(before);
    ASSERT_NE(after, before);
    EXPECT_EQ(after.substr(0, after.find(' ')), before.substr(0, before.find(' ')))
        << before << " -> " << after;
    EXPECT_EQ(query("SELECT count(*) FROM scores"), "2200");
}

// A database whose counts are one row per prefix (as stores were made
// before the counts were split per connection) is changed in place when a
// store opens it: the same records, ranks and rankings as before, and
// uploads counted on.
TEST_F(SharedDatabaseTest, CountsOfOneRowPerPrefixAreMigratedInPlace) {
    std::string error;
    std::vector<std::array<int32_t, 25>> ranksBefore;
    std::vector<StoredScore> allBefore;
    {
        auto store = ScoreStore::open(database_, &error);
        ASSERT_TRUE(store) << error;
        for (uint32_t id = 1; id <= 12; ++id) {
            std::vector<R> records;
            for (uint32_t t = 0; t < 3; ++t) {
                R r = R::makeDefault(100);
                r.words[R::kScore] = (id * 37 + t * 11) % 100 + 1;  // ties between identities too
                r.words[R::kTableCode] = t;
                r.words[R::kPlayerId] = id;
                r.words[R::kPlayerId + 1] = 3;
                records.push_back(r);
            }
            ASSERT_EQ(store->storeScores({id, 3}, records), 3);
        }
        for (uint32_t id = 1; id <= 12; ++id) {
            ranksBefore.push_back(*store->ranks({id, 3}));
        }
        allBefore = store->all();
    }
    // The table as it was: one row per prefix with the whole count.
    ASSERT_EQ(query("CREATE TABLE old_counts AS SELECT tbl, depth, prefix, SUM(n)::BIGINT AS n"
                    " FROM rank_counts GROUP BY tbl, depth, prefix; DROP TABLE rank_counts;"
                    " CREATE TABLE rank_counts(tbl INTEGER NOT NULL, depth INTEGER NOT NULL,"
                    " prefix BYTEA NOT NULL, n BIGINT NOT NULL, PRIMARY KEY (tbl, depth, prefix));"
                    " INSERT INTO rank_counts SELECT * FROM old_counts; DROP TABLE old_counts;"
                    " SELECT count(*) FROM pg_attribute WHERE attrelid = 'rank_counts'::regclass"
                    " AND attname = 'shard'"),
              "0");
    auto store = ScoreStore::open(database_, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(query("SELECT count(*) FROM pg_attribute WHERE attrelid = 'rank_counts'::regclass"
                    " AND attname = 'shard'"),
              "1");
    expectSameAnswers(*store, allBefore, ranksBefore);
    R top = R::makeDefault(100);
    top.words[R::kScore] = 1000;
    top.words[R::kPlayerId] = 12;
    top.words[R::kPlayerId + 1] = 3;
    ASSERT_EQ(store->storeScores({12, 3}, std::span(&top, 1)), 1);
    EXPECT_EQ((*store->ranks({12, 3}))[0], 1);
    const int32_t was = ranksBefore[0][0];
    // Identity 1 is passed unless identity 12 was above it already.
    EXPECT_EQ((*store->ranks({1, 3}))[0], ranksBefore[11][0] < was ? was : was + 1);
}

// A database whose counts take in prefixes ending in a 0 byte too (as they
// were kept before those were left out) loses those rows when a store opens
// it, once: the same records, ranks and rankings as before, and uploads
// counted on.
TEST_F(SharedDatabaseTest, CountsOfPrefixesEndingInZeroAreDroppedInPlace) {
    std::string error;
    std::vector<std::array<int32_t, 25>> ranksBefore;
    std::vector<StoredScore> allBefore;
    auto record = [](uint32_t id, uint32_t table, uint32_t score) {
        R r = R::makeDefault(100);
        r.words[R::kScore] = score;
        r.words[R::kTableCode] = table;
        r.words[R::kPlayerId] = id;
        r.words[R::kPlayerId + 1] = 3;
        return r;
    };
    {
        auto store = ScoreStore::open(database_, &error);
        ASSERT_TRUE(store) << error;
        for (uint32_t id = 1; id <= 12; ++id) {
            // 0 bytes inside the scores too (0x100, 0x10000 ...), and ties.
            const std::vector<R> records = {record(id, 0, (id % 5) << (8 * (id % 3))),
                                            record(id, 1, id * 0x10001u)};
            ASSERT_EQ(store->storeScores({id, 3}, records), 2);
        }
        for (uint32_t id = 1; id <= 12; ++id) {
            ranksBefore.push_back(*store->ranks({id, 3}));
        }
        allBefore = store->all();
    }
    const std::string zeroEnded =
        "SELECT count(*) FROM rank_counts WHERE get_byte(prefix, depth - 1) = 0";
    ASSERT_EQ(query(zeroEnded), "0");
    // The rows the earlier layout kept besides, and no mark of the layout.
    ASSERT_NE(query("INSERT INTO rank_counts(tbl, depth, prefix, shard, n)"
                    " SELECT tbl, d, substring(score FROM 1 FOR d), 0, count(*) FROM scores,"
                    " generate_series(1, 16) AS d WHERE kind = 0 AND category = 0"
                    " AND get_byte(score, d - 1) = 0 GROUP BY 1, 2, 3;"
                    " COMMENT ON TABLE rank_counts IS NULL; " + zeroEnded),
              "0");
    auto store = ScoreStore::open(database_, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(query(zeroEnded), "0");
    expectSameAnswers(*store, allBefore, ranksBefore);
    const R top = record(12, 0, 0x1000000);
    ASSERT_EQ(store->storeScores({12, 3}, std::span(&top, 1)), 1);
    EXPECT_EQ((*store->ranks({12, 3}))[0], 1);
    EXPECT_EQ(query(zeroEnded), "0");
}

// With many count rows, an own-rank query reads its ranges of the counts
// through their index, never the whole table, and answers as before.
TEST_F(SharedDatabaseTest, OwnRanksReadTheCountsThroughTheirIndexOnALargeTable) {
    std::string error;
    {
        auto store = ScoreStore::open(database_, &error);
        ASSERT_TRUE(store) << error;
        for (uint32_t id = 1; id <= 3; ++id) {
            R r = R::makeDefault(100);
            r.words[R::kScore] = 1000 * id;
            r.words[R::kPlayerId] = id;
            r.words[R::kPlayerId + 1] = 3;
            ASSERT_EQ(store->storeScores({id, 3}, std::span(&r, 1)), 1);
        }
    }
    // 200,000 counts of 16-byte prefixes under 0x01: keys far above these
    // scores whose parents no rank of them reads.
    ASSERT_EQ(query("INSERT INTO rank_counts(tbl, depth, prefix, shard, n) SELECT 0, 16,"
                    " '\\x01000000000000000000000000'::bytea || int4send(g), 63, 1"
                    " FROM generate_series(1, 200000) AS g; ANALYZE rank_counts;"
                    " SELECT count(*) FROM rank_counts WHERE depth = 16"),
              "200003");
    const std::string scans =
        "SELECT seq_scan || ' ' || idx_scan FROM pg_stat_user_tables WHERE relname = 'rank_counts'";
    // The sessions so far report their statistics as they end.
    std::string before = query(scans);
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string now = query(scans);
        if (now == before) {
            break;
        }
        before = now;
    }
    const std::string seqBefore = before.substr(0, before.find(' '));
    auto store = ScoreStore::open(database_, &error);
    ASSERT_TRUE(store) << error;
    // The store's session reports its table statistics at most once a second.
    std::string after = before;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (after == before && std::chrono::steady_clock::now() < end) {
        const auto ranks = store->ranks({2, 3});
        ASSERT_TRUE(ranks);
        EXPECT_EQ((*ranks)[0], 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        after = query(scans);
    }
    ASSERT_NE(after, before);
    EXPECT_EQ(after.substr(0, after.find(' ')), seqBefore) << before << " -> " << after;
}

// An upload whose commit waits (a transaction elsewhere holds its row)
// holds up no other connection: another player's upload is acknowledged
// meanwhile, and the waiting one once the row is free, even after a wait
// longer than the idle time-out (the wait is the server's, not the client's).
TEST_F(SharedDatabaseTest, AnUploadWaitingForItsCommitHoldsUpNoOtherConnection) {
    SharedServer server(database_, "", {"--idle-timeout", "1"});
    ASSERT_NE(server.port(), 0);
    ASSERT_EQ(uploadAll({server.port()}, 1, 0, nullptr).size(), 1u);
    FILE* other = hold("SELECT 1 FROM scores WHERE id0 = 1 FOR UPDATE");
    ASSERT_NE(other, nullptr);
    SharedClient waiting(server.port());
    ASSERT_TRUE(waiting.send(sharedUpload(1)));
    const bool waited =
        waitFor("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'", "1");
    SharedClient meanwhile(server.port());
    const auto ack = meanwhile.send(sharedUpload(2)) ? meanwhile.receive(20000) : std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the idle time-out
    EXPECT_TRUE(release(other));
    EXPECT_TRUE(waited);
    EXPECT_TRUE(ack && ack->header.type() == sp::kCommitAck);
    const auto late = waiting.receive(20000);
    EXPECT_TRUE(late && late->header.type() == sp::kCommitAck);
    const auto stored = storedPerIdentity();
    EXPECT_EQ(stored.at(1), 25);
    EXPECT_EQ(stored.at(2), 25);
}

TEST_F(SharedDatabaseTest, TwoProcessesStoreEveryUploadOnceAndAnswerAlike) {
    // One given as a key=value string, the other as a URI.
    SharedServer a(database_);
    SharedServer b(uri_);
    ASSERT_NE(a.port(), 0);
    ASSERT_NE(b.port(), 0);
    const auto acked = uploadAll({a.port(), b.port()}, 1000, 0, nullptr);
    EXPECT_EQ(acked.size(), 1000u);
    const auto stored = storedPerIdentity();
    EXPECT_EQ(stored.size(), 1000u);
    for (const auto& [id, records] : stored) {
        EXPECT_EQ(records, 25) << id;
    }
    // The same rankings and own ranks from either process.
    SharedClient fromA(a.port());
    SharedClient fromB(b.port());
    for (int t = 0; t < 25; ++t) {
        fromA.send(sp::rankingQuery(t / 5, t % 5));
        fromB.send(sp::rankingQuery(t / 5, t % 5));
        const auto ra = fromA.receive();
        const auto rb = fromB.receive();
        ASSERT_TRUE(ra && rb);
        EXPECT_EQ(ra->payload, rb->payload) << t;
        EXPECT_EQ(sp::decodeRecordList(ra->payload).size(), 100u);
    }
    for (SharedClient* c : {&fromA, &fromB}) {
        c->send(sp::identity(900, 3));
        c->send(sp::ownRankQuery());
        const auto ranks = c->receive();
        ASSERT_TRUE(ranks);
        EXPECT_EQ((*sp::decodeOwnRanks(ranks->payload))[7], 101);
    }
}

TEST_F(SharedDatabaseTest, NoAcknowledgedRecordIsLostWhenAServerDiesOrTheDatabaseRestarts) {
    for (bool restartDatabase : {false, true}) {
        SCOPED_TRACE(restartDatabase ? "database restarted" : "server killed");
        SetUp();
        SharedServer a(database_);
        const std::string log = scratch_.file("b.log");
        SharedServer b(database_, log);
        const auto acked = uploadAll({a.port(), b.port()}, 400, 100, [&] {
            if (restartDatabase) {
                EXPECT_TRUE(pg().restart());
            } else {
                a.kill();
            }
        });
        EXPECT_GE(acked.size(), 100u);
        const auto stored = storedPerIdentity();
        for (uint32_t id : acked) {
            const auto it = stored.find(id);
            EXPECT_TRUE(it != stored.end() && it->second == 25) << id;
        }
        // The surviving server takes uploads again once the database is back
        // (it reconnects with a back-off).
        bool again = false;
        for (int i = 0; i < 100 && !again; ++i) {
            SharedClient c(b.port());
            const auto ack = c.send(sharedUpload(5000)) ? c.receive(5000) : std::nullopt;
            again = ack && ack->header.type() == sp::kCommitAck;
            if (!again) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        EXPECT_TRUE(again);
        // The operator reads both in the log of the server that stayed.
        std::ifstream in(log);
        const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (restartDatabase) {
            EXPECT_NE(logged.find(" error - database connection lost; retrying\n"), std::string::npos) << logged;
            EXPECT_NE(logged.find(" info - database connection regained\n"), std::string::npos) << logged;
        }
    }
}

// Under a steady stream of uploads (each refused at once while the database
// is away) the server reconnects on its own schedule: the first attempt
// comes when the loss is found (before a connection's use) or 0.1 s after it
// (under a statement), the next ones 0.2, 0.4, 0.8, 1.6 and 3.2 s after the
// attempt before, so uploads are acknowledged again a few seconds after the
// database is back, while the stream goes on.
TEST_F(SharedDatabaseTest, TheServerReconnectsOnItsScheduleWhileUploadsKeepComing) {
    SharedServer server(database_);
    ASSERT_NE(server.port(), 0);
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> lastAck{0};  // steady-clock ticks of the latest acknowledgement
    std::vector<std::thread> load;
    for (uint32_t t = 0; t < 4; ++t) {
        load.emplace_back([&, t] {
            for (uint32_t id = 10000 + t; !stop.load(); id += 4) {
                SharedClient c(server.port());
                const auto ack = c.send(sharedUpload(id)) ? c.receive(5000) : std::nullopt;
                if (ack && ack->header.type() == sp::kCommitAck) {
                    lastAck.store(Clock::now().time_since_epoch().count());
                }
            }
        });
    }
    // The stream is under way (an upload acknowledged) when the database goes.
    const auto started = Clock::now() + std::chrono::seconds(60);
    while (lastAck.load() == 0 && Clock::now() < started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(lastAck.load(), 0);
    ASSERT_TRUE(pg().restart());
    const auto back = Clock::now();
    // Generous for a loaded machine; the old store pushed its attempt past
    // every refused request and took none while the stream lasted.
    const auto guard = back + std::chrono::seconds(30);
    bool acknowledged = false;
    while (!acknowledged && Clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        acknowledged = lastAck.load() > back.time_since_epoch().count();
    }
    stop.store(true);
    for (std::thread& t : load) {
        t.join();
    }
    EXPECT_TRUE(acknowledged);
}

// A restart closes every connection the server holds while it lies idle:
// each is found closed before its next use and opened again then, so the
// first uploads and queries after the database is back are all answered,
// whichever connection serves them, and each upload is stored once.
TEST_F(SharedDatabaseTest, RequestsRightAfterADatabaseRestartAreAllAnswered) {
    const std::string log = scratch_.file("restart.log");
    SharedServer server(database_, log);
    ASSERT_NE(server.port(), 0);
    ASSERT_EQ(uploadAll({server.port()}, 1, 0, nullptr).size(), 1u);
    ASSERT_TRUE(pg().restart());
    for (uint32_t id = 2; id <= 9; ++id) {
        SharedClient c(server.port());
        ASSERT_TRUE(c.connected());
        const auto ack = c.send(sharedUpload(id)) ? c.receive(20000) : std::nullopt;
        EXPECT_TRUE(ack && ack->header.type() == sp::kCommitAck) << id;
        const auto ranking = c.send(sp::rankingQuery(0, 0)) ? c.receive(20000) : std::nullopt;
        EXPECT_TRUE(ranking && ranking->header.type() == sp::kData) << id;
    }
    const auto stored = storedPerIdentity();
    for (uint32_t id = 1; id <= 9; ++id) {
        EXPECT_EQ(stored.count(id) ? stored.at(id) : 0, 25) << id;
    }
    // The operator reads what happened, in the log's own lines.
    const std::string logged = test_support::waitForFileText(log, "database connection regained");
    EXPECT_NE(logged.find(" error - database connection lost; retrying\n"), std::string::npos) << logged;
    // The database's own word on why it closed them, as a log line.
    EXPECT_NE(logged.find(" info - database: "), std::string::npos) << logged;
}

// dump only reads: on a database that holds no scores it says so and makes
// no tables there.
TEST_F(SharedDatabaseTest, DumpOfADatabaseWithoutScoresMakesNoTables) {
    test_support::TempDir dir;
    const test_support::CommandRun r =
        test_support::runCommand(std::string(VELLIS_SCORE_SERVER) + " dump --db '" + database_ + "'", dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(": no score tables in this database"), std::string::npos) << r.err;
    EXPECT_EQ(query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
}

TEST_F(SharedDatabaseTest, MigrateCopiesAnSqliteStore) {
    test_support::TempDir dir;
    const std::string file = dir.file("scores.db");
    {
        SharedServer local(file);
        const auto acked = uploadAll({local.port()}, 20, 0, nullptr);
        ASSERT_EQ(acked.size(), 20u);
        SharedClient c(local.port());
        std::vector<uint8_t> replay(0x400, 0x47);
        std::fill(replay.begin() + 0x20, replay.begin() + 0x30, 0);
        storeBE32(replay.data() + 0x20, 700);  // identity 7's record of table 0
        c.send(sp::identity(7, 3));
        c.send(sp::data(sp::kReplay, replay));
        ASSERT_TRUE(c.receive());
    }
    auto dump = [](const std::string& db) {
        const std::string out = db + ".txt";
        const std::string command = std::string(VELLIS_SCORE_SERVER) + " dump --db '" + db + "' > '" +
                                    out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return test_support::fileText(out);
    };
    const std::string command = std::string(VELLIS_SCORE_SERVER) + " migrate --from '" + file +
                                "' --to '" + uri_ + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string before = dump(file);
    EXPECT_NE(before.find("replay"), std::string::npos);
    const std::string listing = dir.file("pg");
    const std::string pgCommand = std::string(VELLIS_SCORE_SERVER) + " dump --db '" + database_ +
                                  "' > '" + listing + "'";
    ASSERT_EQ(std::system(pgCommand.c_str()), 0);
    EXPECT_EQ(test_support::fileText(listing), before);
}

// A copy run again over a store that took uploads since keeps what beats
// the copy: identity 7's table 0 record went from 700 to 800000 on the
// PostgreSQL side, and a second migrate of the older file leaves 800000 in
// the store and in the counts that ranks come from.
TEST_F(SharedDatabaseTest, ASecondMigrateKeepsTheBetterRecords) {
    test_support::TempDir dir;
    const std::string file = dir.file("scores.db");
    {
        SharedServer local(file);
        ASSERT_EQ(uploadAll({local.port()}, 20, 0, nullptr).size(), 20u);
    }
    const std::string command = std::string(VELLIS_SCORE_SERVER) + " migrate --from '" + file +
                                "' --to '" + uri_ + "'";
    const test_support::CommandRun first = test_support::runCommand(command, dir);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "copied 500 records\n");
    {
        SharedServer server(database_);
        SharedClient c(server.port());
        R r = R::makeDefault(100);
        r.words[R::kScore] = 800000;
        r.words[R::kPlayerId] = 7;
        r.words[R::kPlayerId + 1] = 3;
        c.send(sp::identity(7, 3));
        c.send(sp::data(sp::kRankingList, sp::encodeRecords(std::span(&r, 1))));
        c.send(sp::commit(sp::kCommitScores));
        const auto ack = c.receive();
        ASSERT_TRUE(ack && ack->header.type() == sp::kCommitAck);
    }
    // Every row of the copy is in the target already, as good or better:
    // the copy says so rather than claiming to have copied them.
    const test_support::CommandRun second = test_support::runCommand(command, dir);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "copied 0 records; kept 500 records of the target that were as good or better\n");
    std::string error;
    auto store = ScoreStore::open(database_, &error);
    ASSERT_TRUE(store) << error;
    uint32_t kept = 0;
    for (const StoredScore& s : store->all()) {
        if (s.table == 0 && s.kind == 0 && s.record.words[R::kPlayerId] == 7) {
            kept = s.record.words[R::kScore];
        }
    }
    EXPECT_EQ(kept, 800000u);
    const auto ranks = store->ranks({7, 3});
    ASSERT_TRUE(ranks);
    EXPECT_EQ((*ranks)[0], 1);   // above identity 20's 2000
    EXPECT_EQ((*ranks)[1], 14);  // 701 under 20 ... 8, as copied
}

}  // namespace
