// The score server as a process on 127.0.0.1 with an ephemeral port, driven
// by a codec-level client: the game's exchanges, restarts, hostile clients
// and the hostile modes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/sanitizer_build.h"
#include "platform/net/tcp.h"
#include "shared/byte_order.h"
#include "shared/crc32.h"
#include "shared/online/score_protocol.h"
#include "tests/support/postgres_server.h"
#include "tests/support/score_client.h"
#include "tests/support/score_server_process.h"
#include "tests/support/temp_dir.h"
#include "tools/score_server/score_store.h"

namespace {

namespace sp = score_protocol;
namespace net = platform::net;
using R = ScoreRecord;

// How long a test waits for an answer it expects: a guard for a hang, not a
// speed bound (an answer ends the wait at once; the machine may be loaded).
// Waits that expect nothing to come keep short bounds of their own.
constexpr int kTimeoutMs = 60000;

// The server program, started with `serve` and stopped with SIGTERM.
class ServerProcess : public test_support::ScoreServerProcess {
public:
    ServerProcess(const std::string& database, const std::vector<std::string>& extra)
        : ScoreServerProcess(VELLIS_SCORE_SERVER, database, extra) {}
};

using Client = test_support::ScoreClient;
using Reply = test_support::ScoreReply;

R recordOf(uint32_t id, int table, uint32_t score) {
    R r = R::makeDefault(100);
    r.words[R::kName] = 0x00410042;  // "AB"
    r.words[R::kScore] = score;
    r.words[R::kTableCode] = static_cast<uint32_t>(table % 5) | static_cast<uint32_t>(table / 5) << 4;
    r.words[R::kPlayerId] = id;
    r.words[R::kPlayerId + 1] = 7;
    r.words[R::kDate] = 20261214;
    return r;
}

sp::Bytes recordMessage(const R& r) {
    return sp::data(sp::kRankingList, sp::encodeRecords(std::span(&r, 1)));
}

// A replay file whose header carries the score (words 0x20-0x2F).
std::vector<uint8_t> replayFile(uint32_t score) {
    std::vector<uint8_t> bytes(0x400, 0x33);
    storeBE32(bytes.data() + 0x20, score);
    storeBE32(bytes.data() + 0x24, 0);
    storeBE32(bytes.data() + 0x28, 0);
    storeBE32(bytes.data() + 0x2C, 0);
    return bytes;
}

// The server's store: an SQLite file, or a database on a PostgreSQL server of
// the test's own (skipped, with the reason, where none can be started).
class ScoreServerTest : public ::testing::TestWithParam<const char*> {
public:
    static test_support::PostgresServer& postgres() {
        static test_support::PostgresServer server;
        return server;
    }
    void SetUp() override {
        if (onPostgres() && !postgres().skipReason().empty()) {
            GTEST_SKIP() << "PostgreSQL: " << postgres().skipReason();
        }
        database_ = freshDatabase("scores");
    }
    bool onPostgres() const { return std::string(GetParam()) == "postgres"; }
    const std::string& database() const { return database_; }
    // A new empty store named after `name` (letters and digits).
    std::string freshDatabase(const std::string& name) {
        if (!onPostgres()) {
            return dir_.file(name + ".db");
        }
        static int made = 0;
        const std::string unique =
            name + "_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        EXPECT_TRUE(postgres().createDatabase(unique));
        return postgres().conninfo(unique);
    }

    // Identity, name, 25 records (one per table, score base + table) and the
    // commit; true when 64/0 came back.
    bool upload(Client& c, uint32_t id, uint32_t base) {
        c.send(sp::identity(id, 7));
        c.send(sp::playerName({0x00410042, 0x00200020, 0x00200020, 0x00200020}));
        for (int t = 0; t < 25; ++t) {
            c.send(recordMessage(recordOf(id, t, base + static_cast<uint32_t>(t))));
        }
        c.send(sp::commit(sp::kCommitScores));
        const auto ack = c.receive();
        return ack && ack->header.type() == sp::kCommitAck && ack->header.words[3] == 0;
    }

    // Links `replay` (its score words set to 500 here) to table 0's record
    // of `owner`, which uploaded with base 500, and gives the query that
    // downloads it, naming the record as the replay list does; empty when
    // that failed.
    sp::Bytes storeScore500Replay(Client& owner, std::vector<uint8_t>& replay) {
        std::fill(replay.begin() + 0x20, replay.begin() + 0x30, 0);
        storeBE32(replay.data() + 0x20, 500);
        owner.send(sp::data(sp::kReplay, replay));
        const auto ack = owner.receive();
        owner.send(sp::replayListQuery(0, 0, 0, 0));
        const auto list = owner.receive();
        const auto records = list ? sp::decodeRecordList(list->payload) : std::vector<R>{};
        EXPECT_TRUE(ack && ack->header.type() == sp::kReplayAck);
        EXPECT_EQ(records.size(), 1u);
        if (!ack || records.size() != 1) {
            return {};
        }
        const auto& w = records[0].words;
        return sp::replayQuery({static_cast<int32_t>(w[R::kPlayerId]), static_cast<int32_t>(w[R::kPlayerId + 1]),
                                static_cast<int32_t>(w[R::kDate]), static_cast<int32_t>(w[R::kTime]), 500, 0,
                                0, 0});
    }

    test_support::TempDir dir_;
    std::string database_;
    uint16_t port_ = 0;  // the server of the case at hand
};

TEST_P(ScoreServerTest, StartUpExchange) {
    const std::string info = dir_.file("update.txt");
    {
        std::ofstream out(info);
        out << "# the next version\nfrom = 100\nto = 101\nsize = 5000\ncrc = 0xCBF43926\n"
               "host = patch.example\npath = /p/patch.exe\nfile = patch.exe\n";
    }
    for (bool withInfo : {false, true}) {
        SCOPED_TRACE(withInfo);
        ServerProcess server(database(), withInfo ? std::vector<std::string>{"--update-info", info}
                                                  : std::vector<std::string>{});
        ASSERT_NE(server.port(), 0);
        Client c(server.port());
        ASSERT_TRUE(c.connected());
        c.send(sp::hello(100));
        c.send(sp::hello(100));
        c.send(sp::identity(1, 7));
        c.send(sp::playerName({0x00410042, 0x00200020, 0x00200020, 0x00200020}));
        c.send(sp::updateQuery());
        const auto reply = c.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.type(), sp::kData);
        EXPECT_EQ(reply->header.subtype(), sp::kUpdateInfo);
        const auto decoded = sp::decodeUpdateInfo(reply->payload);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->offersUpdate(), withInfo);
        if (withInfo) {
            EXPECT_EQ(decoded->crc, 0xCBF43926u);
            EXPECT_EQ(decoded->host, "patch.example");
            EXPECT_EQ(decoded->fileName, "patch.exe");
        }
        EXPECT_EQ(server.stop(), 0);
    }
}

TEST_P(ScoreServerTest, ScoresRankingsOwnRanksAndRestart) {
    {
        ServerProcess server(database(), {});
        Client a(server.port());
        ASSERT_TRUE(upload(a, 1, 1000));
        Client b(server.port());
        ASSERT_TRUE(upload(b, 2, 2000));
        // A record of another identity (the game's default entries carry 0) is
        // not stored; a lower score does not replace the best.
        b.send(recordMessage(recordOf(0, 3, 999999)));
        b.send(recordMessage(recordOf(1, 3, 888888)));
        b.send(recordMessage(recordOf(2, 4, 1)));
        b.send(sp::commit(sp::kCommitScores));
        ASSERT_TRUE(b.receive());

        // Rankings: 25 queries and a commit.
        for (int t = 0; t < 25; ++t) {
            a.send(sp::rankingQuery(t / 5, t % 5));
        }
        a.send(sp::commit(sp::kCommitScores));
        for (int t = 0; t < 25; ++t) {
            const auto reply = a.receive();
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->header.subtype(), sp::kRankingList);
            const auto records = sp::decodeRecordList(reply->payload);
            ASSERT_EQ(records.size(), 2u) << t;
            EXPECT_EQ(records[0].words[R::kScore], 2000u + static_cast<uint32_t>(t));
            EXPECT_EQ(records[1].words[R::kScore], 1000u + static_cast<uint32_t>(t));
            EXPECT_EQ(static_cast<int>(records[0].difficulty() * 5 + records[0].typeIndex()), t);
        }
        const auto ack = a.receive();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->header.type(), sp::kCommitAck);

        a.send(sp::ownRankQuery());
        const auto ranks = a.receive();
        ASSERT_TRUE(ranks);
        const auto decoded = sp::decodeOwnRanks(ranks->payload);
        ASSERT_TRUE(decoded);
        for (int32_t rank : *decoded) {
            EXPECT_EQ(rank, 2);
        }
        EXPECT_EQ(server.stop(), 0);
    }
    // The data survives a restart.
    ServerProcess again(database(), {});
    Client c(again.port());
    c.send(sp::rankingQuery(0, 3));
    const auto reply = c.receive();
    ASSERT_TRUE(reply);
    const auto records = sp::decodeRecordList(reply->payload);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].words[R::kScore], 2003u);
    EXPECT_EQ(again.stop(), 0);

    // dump: one line per record.
    const std::string listing = dir_.file("dump.txt");
    const std::string command = std::string(VELLIS_SCORE_SERVER) + " dump --db '" + database() +
                                "' > '" + listing + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(listing);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "0 1 AB 2000 20261214 -");
    EXPECT_EQ(lines[1], "0 2 AB 1000 20261214 -");
}

TEST_P(ScoreServerTest, OwnRanksFollowScoresThatReplaceOlderOnes) {
    ServerProcess server(database(), {});
    Client a(server.port());
    Client b(server.port());
    Client c(server.port());
    ASSERT_TRUE(upload(a, 51, 1000));
    ASSERT_TRUE(upload(b, 52, 2000));
    ASSERT_TRUE(upload(c, 53, 3000));
    // a passes both others in table 4 (its old score leaves the counts), b
    // sends a lower score there (nothing changes), a ties with b in table 9.
    a.send(recordMessage(recordOf(51, 4, 5000)));
    a.send(sp::commit(sp::kCommitScores));
    ASSERT_TRUE(a.receive());
    b.send(recordMessage(recordOf(52, 4, 1)));
    b.send(sp::commit(sp::kCommitScores));
    ASSERT_TRUE(b.receive());
    a.send(recordMessage(recordOf(51, 9, 2009)));
    a.send(sp::commit(sp::kCommitScores));
    ASSERT_TRUE(a.receive());
    // c betters its table 0 score: its old one, above b's, no longer counts.
    c.send(recordMessage(recordOf(53, 0, 6000)));
    c.send(sp::commit(sp::kCommitScores));
    ASSERT_TRUE(c.receive());
    struct Case {
        Client* client;
        int table;
        int32_t rank;
    } const cases[] = {
        {&a, 4, 1}, {&c, 4, 2}, {&b, 4, 3}, {&c, 0, 1}, {&b, 0, 2}, {&a, 0, 3},
        {&c, 9, 1}, {&b, 9, 2}, {&a, 9, 2}, {&a, 24, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table);
        k.client->send(sp::ownRankQuery());
        const auto reply = k.client->receive();
        ASSERT_TRUE(reply);
        const auto ranks = sp::decodeOwnRanks(reply->payload);
        ASSERT_TRUE(ranks);
        EXPECT_EQ((*ranks)[static_cast<size_t>(k.table)], k.rank);
    }
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(ScoreServerTest, ReplayUploadListsAndDownload) {
    ServerProcess server(database(), {});
    Client c(server.port());
    ASSERT_TRUE(upload(c, 5, 70000));
    const std::vector<uint8_t> replay = replayFile(70006);  // table 6's record
    c.send(sp::data(sp::kReplay, replay));
    const auto ack = c.receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->header.type(), sp::kReplayAck);

    // Replay lists: 325 queries (each table whole, and its 12 stage keys) and
    // a commit.
    constexpr int kKeys[] = {10, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61, 70};
    int queries = 0;
    for (int t = 0; t < 25; ++t) {
        c.send(sp::replayListQuery(t / 5, t % 5, 0, 0));
        ++queries;
        for (int key : kKeys) {
            c.send(sp::replayListQuery(t / 5, t % 5, 1, key));
            ++queries;
        }
    }
    ASSERT_EQ(queries, 325);
    c.send(sp::commit(sp::kCommitReplayLists));
    std::vector<R> listed;
    for (int i = 0; i < queries; ++i) {
        const auto reply = c.receive();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->header.subtype(), sp::kReplayList);
        for (const R& r : sp::decodeRecordList(reply->payload)) {
            EXPECT_EQ(r.words[R::kScore], 70006u);
            listed.push_back(r);
        }
    }
    ASSERT_EQ(listed.size(), 1u);
    // The listing names the player by a handle, not by the identity.
    const uint32_t handle0 = listed[0].words[R::kPlayerId];
    const uint32_t handle1 = listed[0].words[R::kPlayerId + 1];
    EXPECT_TRUE(listed[0].hasPlayerId());
    EXPECT_FALSE(handle0 == 5 && handle1 == 7);
    const auto commitAck = c.receive();
    ASSERT_TRUE(commitAck);
    EXPECT_EQ(commitAck->header.words[3], 1u);

    // Download: the query names the record by what the listing gave, date,
    // time and score; the identity itself names nothing.
    const auto h0 = static_cast<int32_t>(handle0);
    const auto h1 = static_cast<int32_t>(handle1);
    c.send(sp::replayQuery({5, 7, 20261214, 1200, 70006, 0, 0, 0}));
    const auto byIdentity = c.receive();
    ASSERT_TRUE(byIdentity);
    EXPECT_TRUE(byIdentity->payload.empty());
    c.send(sp::replayQuery({h0, h1, 20261214, 1200, 70006, 0, 0, 0}));
    const auto got = c.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->header.subtype(), sp::kReplay);
    EXPECT_EQ(got->payload, replay);
    c.send(sp::replayQuery({h0, h1, 20261214, 1200, 12345, 0, 0, 0}));
    const auto none = c.receive();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->header.subtype(), sp::kReplay);
    EXPECT_TRUE(none->payload.empty());

    c.send(sp::bye(100));
    EXPECT_FALSE(c.receive(1000));  // the server closed the connection
}

TEST_P(ScoreServerTest, HostileClientsNeverStopTheServerOrItsAnswers) {
    ServerProcess server(database(), {});
    Client good(server.port());
    ASSERT_TRUE(good.connected());

    auto stillAnswers = [&good] {
        good.send(sp::updateQuery());
        const auto reply = good.receive();
        return reply && reply->header.subtype() == sp::kUpdateInfo;
    };

    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<uint8_t>(i * 7919 + 13);
    }
    std::vector<uint8_t> badCrc = recordMessage(recordOf(1, 0, 5));
    badCrc[8] ^= 1;
    const uint32_t oversizeWords[] = {0x7FFFFFFF, 0, sp::kReplay};
    const sp::Bytes oversize = sp::encodeSimple(sp::kData, oversizeWords);
    const std::vector<uint8_t> halfHeader(16, 0);
    {
        Client noise(server.port());
        noise.send(garbage);
        EXPECT_TRUE(stillAnswers());
    }
    for (const auto& bytes : {badCrc, oversize}) {
        Client bad(server.port());
        ASSERT_TRUE(bad.connected());
        bad.send(bytes);
        std::vector<uint8_t> one(1);
        EXPECT_EQ(bad.socket().receiveExact(one, kTimeoutMs), net::IoStatus::Closed);  // dropped
        EXPECT_TRUE(stillAnswers());
    }
    // A client that sent half a header and went silent keeps its connection
    // (until the idle time-out) without holding up the others.
    Client silent(server.port());
    silent.send(halfHeader);
    EXPECT_TRUE(stillAnswers());

    for (int i = 0; i < 10000; ++i) {
        Client dropped(server.port());
        ASSERT_TRUE(dropped.connected()) << i;
    }
    EXPECT_TRUE(stillAnswers());
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(ScoreServerTest, IdleClientsAreClosedAndAFullServerMakesRoomForANewOne) {
    ServerProcess server(database(), {"--idle-timeout", "1", "--max-connections", "2"});
    Client first(server.port());
    Client second(server.port());
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected());
    second.send(sp::updateQuery());
    ASSERT_TRUE(second.receive());  // both are registered by now

    // Past the cap: the connection idle longest (the first) makes room.
    Client third(server.port());
    third.send(sp::updateQuery());
    EXPECT_TRUE(third.receive());
    std::vector<uint8_t> one(1);
    EXPECT_EQ(first.socket().receiveExact(one, kTimeoutMs), net::IoStatus::Closed);

    // The second client said nothing for more than a second.
    EXPECT_EQ(second.socket().receiveExact(one, 3000), net::IoStatus::Closed);
    EXPECT_EQ(server.stop(), 0);
}

// The idle time-out counts the client's silence from the server's answer, not
// from the message it answers: a replay that waits for the database longer
// than the time-out leaves its owner connected to ask the next question.
TEST_P(ScoreServerTest, TheServersOwnDelayIsNotTheClientsIdleTime) {
    if (onPostgres()) {
        GTEST_SKIP() << "the database is held up with an SQLite lock";
    }
    ServerProcess server(database(), {"--idle-timeout", "2"});
    Client owner(server.port());
    ASSERT_TRUE(upload(owner, 9, 700));
    {
        // Another writer holds the database past the idle time-out (and
        // within the server's 5 s wait for a lock) while the replay comes in.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_TRUE(owner.send(sp::data(sp::kReplay, replayFile(700))));
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto ack = owner.receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->header.type(), sp::kReplayAck);
    // A pause well inside the idle time-out, counted from the acknowledgement.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(owner.send(sp::replayListQuery(0, 0, 0, 0)));
    const auto list = owner.receive();
    ASSERT_TRUE(list) << "the owner was cut off as idle";
    EXPECT_EQ(sp::decodeRecordList(list->payload).size(), 1u);
    EXPECT_EQ(server.stop(), 0);
}

// ---- Hostile modes ----------------------------------------------------------------------

// The first bytes a client reads after hello and an update query.
std::vector<uint8_t> firstBytes(Client& c, size_t count, int timeoutMs = kTimeoutMs) {
    std::vector<uint8_t> bytes(count);
    const net::IoStatus s = c.socket().receiveExact(bytes, timeoutMs);
    if (s != net::IoStatus::Ok) {
        bytes.clear();
    }
    return bytes;
}

TEST_P(ScoreServerTest, HostileModesMisbehaveAsAsked) {
    struct Case {
        const char* mode;
        std::function<void(Client&)> check;
    } const cases[] = {
        {"garbage",
         [](Client& c) {
             EXPECT_EQ(firstBytes(c, 512).size(), 512u);
             std::vector<uint8_t> more(1);
             EXPECT_EQ(c.socket().receiveExact(more, kTimeoutMs), net::IoStatus::Closed);
         }},
        {"huge",
         [](Client& c) {
             c.send(sp::updateQuery());
             const auto bytes = firstBytes(c, 64);
             ASSERT_EQ(bytes.size(), 64u);
             EXPECT_EQ(loadBE32(bytes.data() + 4), 268435457u);
             EXPECT_EQ(loadBE32(bytes.data() + 36), 0xFFFFFFFFu);
             EXPECT_EQ(sp::parseFrame(bytes, sp::Reader::Client).status, sp::FrameStatus::Error);
         }},
        {"oversize",
         [](Client& c) {
             c.send(sp::updateQuery());
             const auto bytes = firstBytes(c, 32);
             ASSERT_EQ(bytes.size(), 32u);
             EXPECT_GT(loadBE32(bytes.data() + 4), sp::maxPayload(sp::Reader::Client, sp::kUpdateInfo));
             EXPECT_EQ(sp::parseFrame(bytes, sp::Reader::Client).status, sp::FrameStatus::Error);
         }},
        {"partial",
         [](Client& c) {
             c.send(sp::updateQuery());
             const auto reply = c.receive();
             ASSERT_TRUE(reply);
             EXPECT_EQ(reply->payload.size(), 400u);
         }},
        {"badcrc",
         [](Client& c) {
             c.send(sp::updateQuery());
             const auto bytes = firstBytes(c, 432);
             ASSERT_EQ(bytes.size(), 432u);
             EXPECT_FALSE(sp::parseFrame(bytes, sp::Reader::Client).crcMatches);
         }},
        {"unsolicited",
         [](Client& c) {
             std::vector<uint32_t> types;
             for (int i = 0; i < 4; ++i) {
                 const auto reply = c.receive(kTimeoutMs);
                 ASSERT_TRUE(reply);
                 types.push_back(reply->header.type() == sp::kData ? 1000 + reply->header.subtype()
                                                                   : reply->header.type());
             }
             EXPECT_EQ(types, (std::vector<uint32_t>{64, 80, 1002, 1032}));
         }},
        {"disconnect:2",
         [](Client& c) {
             c.send(sp::hello(100));
             c.send(sp::updateQuery());
             c.send(sp::updateQuery());
             const auto first = c.receive(kTimeoutMs);
             ASSERT_TRUE(first);
             EXPECT_FALSE(c.receive(2000));
         }},
        {"silent",
         [](Client& c) {
             c.send(sp::updateQuery());
             EXPECT_FALSE(c.receive(300));
         }},
    };
    for (const Case& m : cases) {
        SCOPED_TRACE(m.mode);
        ServerProcess server(database(), {"--hostile", m.mode});
        ASSERT_NE(server.port(), 0);
        Client c(server.port());
        ASSERT_TRUE(c.connected());
        m.check(c);
        EXPECT_EQ(server.stop(), 0);
    }
}

// ---- Hostile clients -----------------------------------------------------------------

// The server's own probe against the server: each attack leaves it up, the
// attack's check holds and a well-behaved client is answered throughout (the
// guards here are generous: the machine may be loaded). The message deadline
// is short, as it is what cuts the trickling connections; the idle time-out
// only has to spare the probe's own clients between their messages.
TEST_P(ScoreServerTest, ProbeAttacksHold) {
    ServerProcess server(database(), {"--message-timeout", "1", "--idle-timeout", "10"});
    ASSERT_NE(server.port(), 0);
    for (const char* attack :
         {"replay-flood", "rank-flood", "trickle", "upload-hog", "record-flood", "impersonate"}) {
        SCOPED_TRACE(attack);
        const std::string log = dir_.file(std::string(attack) + ".txt");
        const std::string command =
            std::string(VELLIS_SCORE_SERVER) +
            " probe --answer-within 120000 --connect 127.0.0.1:" + std::to_string(server.port()) +
            " --attack " + attack + " > '" + log + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(std::string("attack ") + attack + ": held"), std::string::npos)
            << text.str();
        EXPECT_TRUE(server.running());
    }
    EXPECT_EQ(server.stop(), 0);
}

// Runs one probe attack against the server on `port`; its log, printed.
std::string runProbeAttack(const std::string& logFile, uint16_t port, const std::string& attack,
                           const std::string& extra) {
    const std::string command = std::string(VELLIS_SCORE_SERVER) + " probe " + extra +
                                " --connect 127.0.0.1:" + std::to_string(port) + " --attack " +
                                attack + " > '" + logFile + "'";
    const int code = std::system(command.c_str());
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    std::cout << text.str();
    return code == 0 ? text.str() : text.str() + "(probe exit " + std::to_string(code) + ")\n";
}

// Crowds that held the server's answers, slots or input before: connections
// that never read their 16 MiB answers, own-rank floods from 60 connections,
// 50 unfinished 16 MiB uploads in front of an honest 1 MiB one, more
// connections than slots from 130 addresses. A well-behaved client is
// answered throughout within the probe's bound (two seconds: at load 20-30 the
// worst seen is 0.5 s behind quiet readers and 1.3 s behind 60 flooders,
// where a quiet machine gives a few hundred ms and the server before its
// per-connection turns 2.6 to 60 s),
// and the honest upload and the new client get through.
TEST_P(ScoreServerTest, ProbeCrowdsOfReadersQueriesUploadsAndConnectionsHold) {
    struct Case {
        const char* attack;
        std::vector<std::string> serverArgs;
        std::string probeArgs;
    };
    // A sanitizer build runs the server several times slower, and its
    // shards share the machine: there the crowds check memory safety and
    // that the server holds, with bounds that say nothing of its speed, and
    // the two attacks whose point is timing under load (an upload squeezed
    // between 800 MiB of stalled ones, 300 connections for 200 slots) run in
    // the release build only.
#if defined(MAROVIN_ADDRESS_SANITIZER) || defined(MAROVIN_THREAD_SANITIZER)
    const Case cases[] = {
        {"quiet-replays", {}, "--answer-within 15000"},
        {"rank-crowd", {}, "--answer-within 15000"},
    };
#else
    const Case cases[] = {
        {"quiet-replays", {}, "--answer-within 2000"},
        {"rank-crowd", {}, "--answer-within 2000"},
        {"upload-squeeze", {}, "--answer-within 5000"},
        {"slot-crowd", {"--max-connections", "200"}, "--answer-within 5000 --crowd 300"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        ServerProcess server(freshDatabase("crowd"), c.serverArgs);
        ASSERT_NE(server.port(), 0);
        const std::string log = runProbeAttack(dir_.file(std::string(c.attack) + ".txt"),
                                               server.port(), c.attack, c.probeArgs);
        EXPECT_NE(log.find(std::string("attack ") + c.attack + ": held"), std::string::npos) << log;
        EXPECT_EQ(log.find("probe exit"), std::string::npos) << log;
        EXPECT_EQ(server.stop(), 0);
    }
}

// Uploads on new connections, 8 at a time, for 15 s; on PostgreSQL the
// database restarts 3 s in. Uploads are acknowledged again before the load
// ends: the server reconnects on its back-off schedule, not after the
// traffic stops.
TEST_P(ScoreServerTest, ProbeUploadLoadIsServedThroughADatabaseRestart) {
    ServerProcess server(database(), {});
    ASSERT_NE(server.port(), 0);
    std::string log;
    std::thread probe([&] {
        log = runProbeAttack(dir_.file("load.txt"), server.port(), "upload-load",
                             "--answer-within 5000");
    });
    if (onPostgres()) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_TRUE(postgres().restart());
    }
    probe.join();
    EXPECT_NE(log.find("attack upload-load: held"), std::string::npos) << log;
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(ScoreServerTest, PipelinedQueriesWaitWhileTheAnswersAreUnread) {
    ServerProcess server(database(), {});
    Client owner(server.port());
    ASSERT_TRUE(upload(owner, 9, 500));
    // A replay of 4 MiB for table 0's record; 64 queries for it in one send,
    // never read: the server answers as the client reads, not all at once.
    std::vector<uint8_t> replay(4 * 1024 * 1024, 0x44);
    const sp::Bytes query = storeScore500Replay(owner, replay);
    ASSERT_FALSE(query.empty());
    Client flood(server.port());
    sp::Bytes queries;
    for (int i = 0; i < 64; ++i) {
        queries.insert(queries.end(), query.begin(), query.end());
    }
    ASSERT_TRUE(flood.send(queries));
    Client good(server.port());
    good.send(sp::updateQuery());
    EXPECT_TRUE(good.receive());
    // Answers queued for the flood stay near one replay: the server's peak
    // memory is far below the 256 MiB that 64 copies would take.
    std::ifstream status("/proc/" + std::to_string(server.pid()) + "/status");
    size_t peakKiB = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            peakKiB = std::stoul(line.substr(6));
        }
    }
    EXPECT_GT(peakKiB, 0u);
    EXPECT_LT(peakKiB, 128u * 1024);
    // Every answer still arrives, whole, as the client reads.
    for (int i = 0; i < 64; ++i) {
        const auto reply = flood.receive();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->payload.size(), replay.size());
    }
    EXPECT_EQ(server.stop(), 0);
}

// Clients that download one large replay together, each reading at a steady
// pace: their answers reference the same stored bytes, which the output
// budget counts once, not once per client, so none of them is dropped. (8
// clients of a 12 MiB replay under a 16 MiB budget: counted per client, the
// answers passed it by the third client and the readers were cut off.)
TEST_P(ScoreServerTest, SteadyDownloadsOfOneReplayShareTheOutputBudget) {
    ServerProcess server(database(), {"--output-budget-mib", "16"});
    Client owner(server.port());
    ASSERT_TRUE(upload(owner, 9, 500));
    std::vector<uint8_t> replay(12 * 1024 * 1024);
    for (size_t i = 0; i < replay.size(); ++i) {
        replay[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    }
    const sp::Bytes query = storeScore500Replay(owner, replay);
    ASSERT_FALSE(query.empty());
    // Every client has asked before any reads.
    constexpr int kReaders = 8;
    std::vector<std::unique_ptr<Client>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(readers.back()->send(query));
    }
    // Each reads 64 KiB every 10 ms (about 6 MB/s): the header, then the
    // stored bytes.
    std::vector<int> whole(kReaders, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kReaders; ++i) {
        threads.emplace_back([&, i] {
            net::Connection& socket = readers[static_cast<size_t>(i)]->socket();
            std::vector<uint8_t> chunk(sp::kHeaderBytes);
            if (socket.receiveExact(chunk, kTimeoutMs) != net::IoStatus::Ok) {
                return;
            }
            for (size_t at = 0; at < replay.size();) {
                chunk.resize(std::min<size_t>(64 * 1024, replay.size() - at));
                if (socket.receiveExact(chunk, kTimeoutMs) != net::IoStatus::Ok ||
                    !std::equal(chunk.begin(), chunk.end(), replay.begin() + static_cast<ptrdiff_t>(at))) {
                    return;
                }
                at += chunk.size();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            whole[static_cast<size_t>(i)] = 1;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_EQ(whole[static_cast<size_t>(i)], 1) << "reader " << i;
    }
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(ScoreServerTest, SlowMessagesHogsAndCrowdsFromOneAddressAreRefused) {
    ServerProcess server(database(), {"--message-timeout", "1", "--idle-timeout", "5",
                                      "--input-budget-mib", "2", "--address-connections", "4"});
    std::vector<uint8_t> one(1);
    {
        // Four connections from one address at most; the fifth is closed at once.
        std::vector<std::unique_ptr<Client>> crowd;
        for (int i = 0; i < 4; ++i) {
            crowd.push_back(std::make_unique<Client>(server.port()));
            crowd.back()->send(sp::updateQuery());
            ASSERT_TRUE(crowd.back()->receive()) << i;
        }
        Client fifth(server.port());
        EXPECT_EQ(fifth.socket().receiveExact(one, 3000), net::IoStatus::Closed);
    }
    {
        // One byte of a header every 300 ms, well inside the idle time-out:
        // the unfinished message's deadline closes the connection.
        Client trickler(server.port());
        bool closed = false;
        for (int i = 0; i < 60 && !closed; ++i) {
            closed = !trickler.send(sp::Bytes(1, 0)) ||
                     trickler.socket().receiveExact(one, 300) == net::IoStatus::Closed;
        }
        EXPECT_TRUE(closed);
    }
    {
        // An upload larger than the input budget is not read past it, while
        // small messages of others still are.
        Client hog(server.port());
        std::vector<uint8_t> replay(sp::kMaxReplayBytes, 0x45);
        const sp::Bytes message = sp::data(sp::kReplay, replay);
        EXPECT_NE(hog.socket().sendAll(message, 3000), net::IoStatus::Ok);
        Client good(server.port());
        good.send(sp::updateQuery());
        EXPECT_TRUE(good.receive());
    }
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(ScoreServerTest, ClientsPastTheirQuotaAreCutOffWithoutAcknowledgement) {
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::function<bool(ScoreServerTest&, Client&)> withinQuota;
        std::function<bool(ScoreServerTest&, Client&)> pastQuota;
    };
    auto replayOf = [](size_t bytes) {
        std::vector<uint8_t> replay(bytes, 0x46);
        std::fill(replay.begin() + 0x20, replay.begin() + 0x30, 0);
        storeBE32(replay.data() + 0x20, 800);
        return sp::data(sp::kReplay, replay);
    };
    const Case cases[] = {
        {"records", {"--connection-records", "30"},
         [](ScoreServerTest& t, Client& c) { return t.upload(c, 21, 800); },
         [](ScoreServerTest& t, Client& c) { return t.upload(c, 21, 900); }},
        {"address records", {"--address-records", "40"},
         [](ScoreServerTest& t, Client& c) { return t.upload(c, 22, 800); },
         [](ScoreServerTest& t, Client&) {
             Client other(t.port_);
             return t.upload(other, 23, 900);
         }},
        {"replay bytes", {"--connection-replay-mib", "3"},
         [&](ScoreServerTest& t, Client& c) {
             return t.upload(c, 24, 800) && c.send(replayOf(2 * 1024 * 1024)) && c.receive();
         },
         [&](ScoreServerTest&, Client& c) {
             return c.send(replayOf(2 * 1024 * 1024)) && c.receive(3000).has_value();
         }},
        {"identities", {},
         [](ScoreServerTest& t, Client& c) {
             for (uint32_t id = 30; id < 34; ++id) {
                 if (!t.upload(c, id, 800)) {
                     return false;
                 }
             }
             return true;
         },
         [](ScoreServerTest& t, Client& c) { return t.upload(c, 34, 800); }},
    };
    for (const Case& q : cases) {
        SCOPED_TRACE(q.name);
        ServerProcess server(freshDatabase("quota" + std::to_string(&q - cases)), q.flags);
        port_ = server.port();
        Client c(server.port());
        EXPECT_TRUE(q.withinQuota(*this, c));
        EXPECT_FALSE(q.pastQuota(*this, c));
        Client good(server.port());
        good.send(sp::updateQuery());
        EXPECT_TRUE(good.receive());
        EXPECT_EQ(server.stop(), 0);
    }
}

TEST_P(ScoreServerTest, RankingsNeverHandOutAnIdentity) {
    ServerProcess server(database(), {});
    Client victim(server.port());
    ASSERT_TRUE(upload(victim, 41, 5000));
    Client attacker(server.port());
    attacker.send(sp::rankingQuery(0, 0));
    const auto list = attacker.receive();
    ASSERT_TRUE(list);
    auto records = sp::decodeRecordList(list->payload);
    ASSERT_EQ(records.size(), 1u);
    const uint32_t w0 = records[0].words[R::kPlayerId];
    const uint32_t w1 = records[0].words[R::kPlayerId + 1];
    EXPECT_TRUE(records[0].hasPlayerId());  // the game keeps entries with an identity
    EXPECT_FALSE(w0 == 41 && w1 == 7);
    // Speaking with those words stores a player of its own: the victim's
    // record stays, and its own ranks are untouched.
    R forged = recordOf(41, 0, 9000);
    forged.words[R::kPlayerId] = w0;
    forged.words[R::kPlayerId + 1] = w1;
    attacker.send(sp::identity(w0, w1));
    attacker.send(recordMessage(forged));
    attacker.send(sp::commit(sp::kCommitScores));
    ASSERT_TRUE(attacker.receive());
    attacker.send(sp::rankingQuery(0, 0));
    const auto after = attacker.receive();
    ASSERT_TRUE(after);
    records = sp::decodeRecordList(after->payload);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].words[R::kScore], 5000u);
    EXPECT_EQ(records[1].words[R::kPlayerId], w0);  // the same handle every time
    victim.send(sp::ownRankQuery());
    const auto ranks = victim.receive();
    ASSERT_TRUE(ranks);
    EXPECT_EQ((*sp::decodeOwnRanks(ranks->payload))[0], 2);
    EXPECT_EQ(server.stop(), 0);
}

// One upload whose records meet each other: several of one place, ties, a
// better and a worse one in either order, a record of another identity. The
// store takes them as if one by one in the order sent: each is stored where
// it beats what its place holds by then (a tie is not), and the counts behind
// the ranks follow only the record that stays.
TEST_P(ScoreServerTest, RecordsOfOneUploadCountInTheOrderSent) {
    std::string error;
    auto store = ScoreStore::open(database(), &error);
    ASSERT_TRUE(store) << error;
    constexpr uint32_t kPlayer = 5;
    constexpr uint32_t kRival = 6;
    auto record = [](uint32_t id, int table, int kind, uint32_t score, uint32_t date) {
        R r = recordOf(id, table, score);
        r.words[R::kTableCode] |= static_cast<uint32_t>(kind) << 8;
        r.words[R::kStageStates] = kind == 1 ? 1u : 0u;  // stage 1 reached
        r.words[R::kDate] = date;
        r.words[R::kPlayerId + 1] = 9;
        return r;
    };
    const std::vector<R> before = {record(kPlayer, 0, 0, 100, 1), record(kRival, 0, 0, 150, 1),
                                   record(kRival, 1, 0, 150, 1)};
    for (const R& r : before) {
        ASSERT_EQ(store->storeScores({r.words[R::kPlayerId], 9}, std::span(&r, 1)), 1);
    }
    struct Sent {
        int table;
        int kind;  // 1: a stage-replay entry, not ranked
        uint32_t score;
        bool stored;
    } const sent[] = {
        {0, 0, 90, false},  {0, 0, 100, false},  // worse than and equal to the stored 100
        {0, 0, 120, true},  {0, 0, 200, true},   {0, 0, 160, false}, {0, 0, 200, false},
        {1, 0, 50, true},   {1, 0, 50, false},   {1, 0, 40, false},  {1, 0, 300, true},
        {2, 1, 70, true},   {2, 1, 80, true},    {2, 1, 75, false},
    };
    std::vector<R> upload;
    int expected = 0;
    std::map<std::pair<int, int>, uint32_t> kept;  // place: the date of the record that stays
    for (const Sent& s : sent) {
        const uint32_t date = 20260000 + static_cast<uint32_t>(upload.size());
        upload.push_back(record(kPlayer, s.table, s.kind, s.score, date));
        if (s.stored) {
            ++expected;
            kept[{s.table, s.kind}] = date;
        }
    }
    upload.push_back(record(kRival, 0, 0, 999, 1));  // another identity: passed over
    EXPECT_EQ(store->storeScores({kPlayer, 9}, upload), expected);
    // Sent again, every record ties or loses.
    EXPECT_EQ(store->storeScores({kPlayer, 9}, upload), 0);

    std::map<std::pair<int, int>, R> stored;
    for (const StoredScore& s : store->all()) {
        if (s.record.words[R::kPlayerId] == kPlayer) {
            stored[{s.table, s.kind}] = s.record;
        }
    }
    ASSERT_EQ(stored.size(), kept.size());
    for (const auto& [place, date] : kept) {
        EXPECT_EQ(stored[place].words[R::kDate], date) << place.first << "/" << place.second;
    }
    EXPECT_EQ(stored[std::pair(0, 0)].words[R::kScore], 200u);
    // The rival's 150 has only the player's 200 and 300 above it: the 120
    // passed on the way and the 100 before are no longer counted.
    const auto player = store->ranks({kPlayer, 9});
    const auto rival = store->ranks({kRival, 9});
    ASSERT_TRUE(player && rival);
    EXPECT_EQ((*player)[0], 1);
    EXPECT_EQ((*player)[1], 1);
    EXPECT_EQ((*player)[2], 0);
    EXPECT_EQ((*rival)[0], 2);
    EXPECT_EQ((*rival)[1], 2);
    const auto ranking = store->ranking(0, 10);
    ASSERT_TRUE(ranking);
    ASSERT_EQ(ranking->size(), 2u);
    EXPECT_EQ((*ranking)[0].words[R::kScore], 200u);
    EXPECT_EQ((*ranking)[1].words[R::kScore], 150u);
}

// Several players' uploads handed over together (as the commit connections
// take them) are each stored as if alone: per upload the records it stored,
// better records replacing stored ones, ties and worse ones left, records of
// another identity passed over, and the ranks counting every player's score.
// A player named twice in one call has its uploads made in the order given.
TEST_P(ScoreServerTest, UploadsStoredTogetherAnswerAsIfStoredOneByOne) {
    std::string error;
    auto store = ScoreStore::open(database(), &error);
    ASSERT_TRUE(store) << error;
    auto stageEntry = [](uint32_t id, uint32_t score) {
        R r = recordOf(id, 4, score);
        r.words[R::kTableCode] |= 1u << 8;  // a stage-replay entry, not ranked
        r.words[R::kStageStates] = 1;
        return r;
    };
    const std::vector<R> before = {recordOf(1, 0, 100), recordOf(2, 0, 300), recordOf(2, 1, 50)};
    for (const R& r : before) {
        ASSERT_EQ(store->storeScores({r.words[R::kPlayerId], 7}, std::span(&r, 1)), 1);
    }
    const std::vector<R> one = {recordOf(1, 0, 90), recordOf(1, 0, 150), recordOf(1, 1, 60)};
    const std::vector<R> two = {recordOf(2, 0, 300), recordOf(2, 1, 40), recordOf(2, 1, 70),
                                recordOf(9, 1, 999)};
    const std::vector<R> three = {recordOf(3, 0, 200), recordOf(3, 0, 250), stageEntry(3, 5)};
    const std::vector<R> four = {recordOf(1, 0, 999)};  // only another identity's
    const std::vector<ScoreStore::PlayerUpload> together = {
        {{1, 7}, one}, {{2, 7}, two}, {{3, 7}, three}, {{4, 7}, four}};
    EXPECT_EQ(store->storeUploads(together), (std::vector<int>{2, 1, 3, 0}));

    const std::vector<R> again = {recordOf(1, 0, 120)};
    const std::vector<R> better = {recordOf(1, 0, 400)};
    const std::vector<R> five = {recordOf(5, 1, 65)};
    EXPECT_EQ(store->storeUploads({{{{1, 7}, again}, {{5, 7}, five}, {{1, 7}, better}}}),
              (std::vector<int>{0, 1, 1}));

    std::map<std::pair<uint32_t, int>, uint32_t> kept;  // identity, table: score
    int entries = 0;
    for (const StoredScore& s : store->all()) {
        if (s.kind == 1) {
            ++entries;
            continue;
        }
        kept[{s.record.words[R::kPlayerId], s.table}] = s.record.words[R::kScore];
    }
    EXPECT_EQ(entries, 1);
    const std::map<std::pair<uint32_t, int>, uint32_t> want = {
        {{1, 0}, 400}, {{1, 1}, 60}, {{2, 0}, 300}, {{2, 1}, 70}, {{3, 0}, 250}, {{5, 1}, 65}};
    EXPECT_EQ(kept, want);
    const std::pair<uint32_t, std::array<int32_t, 2>> ranks[] = {
        {1, {1, 3}}, {2, {2, 1}}, {3, {3, 0}}, {5, {0, 2}}, {4, {0, 0}}};
    for (const auto& [id, expected] : ranks) {
        const auto got = store->ranks({id, 7});
        ASSERT_TRUE(got) << id;
        EXPECT_EQ((*got)[0], expected[0]) << id;
        EXPECT_EQ((*got)[1], expected[1]) << id;
    }
}

// Scores of any width, with 0 and 0xFF bytes anywhere in their 16 key
// bytes, ties, and scores replaced by better ones: each identity's rank is
// one more than the scores of its table above its own.
TEST_P(ScoreServerTest, OwnRanksCountEveryHigherScoreOfAnyWidth) {
    std::string error;
    auto store = ScoreStore::open(database(), &error);
    ASSERT_TRUE(store) << error;
    using Words = std::array<uint32_t, 4>;  // least significant first
    const Words scores[] = {
        {0, 0, 0, 0},          {1, 0, 0, 0},          {0xFF, 0, 0, 0},
        {0x100, 0, 0, 0},      {0x101, 0, 0, 0},      {0x10000, 0, 0, 0},
        {0x1FF00, 0, 0, 0},    {0xFFFFFFFF, 0, 0, 0}, {0, 1, 0, 0},
        {0, 0x100, 0, 0},      {5, 0, 1, 0},          {0, 0, 0, 1},
        {0, 0, 0, 0x01000000}, {0, 0, 0, 0xFF000000}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x100, 0, 0, 0},      {0, 0, 0, 1},          {0x10000, 0, 0, 0},  // ties with the above
    };
    auto upload = [&store](uint32_t id, int table, const Words& w) {
        R r = recordOf(id, table, w[0]);
        std::copy(w.begin(), w.end(), r.words.begin() + R::kScore);
        return store->storeScores({id, 7}, std::span(&r, 1));
    };
    std::map<uint32_t, Words> held;  // table 3 by identity
    uint32_t id = 0;
    for (const Words& w : scores) {
        ++id;
        ASSERT_EQ(upload(id, 3, w), 1);
        held[id] = w;
        ASSERT_EQ(upload(id, 4, {w[0] + 1, w[1], w[2], w[3]}), 1);  // counted apart
    }
    // Better scores replace older ones: theirs leave the counts.
    const std::pair<uint32_t, Words> better[] = {
        {1, {0, 0, 0x100, 0}}, {4, {0x200, 0, 0, 0}}, {13, {0, 0, 0, 0xFF000000}}};
    for (const auto& [who, w] : better) {
        ASSERT_EQ(upload(who, 3, w), 1);
        held[who] = w;
    }
    for (const auto& [who, w] : held) {
        const auto key = scoreKey(w);
        int32_t above = 0;
        for (const auto& [other, v] : held) {
            above += scoreKey(v) > key ? 1 : 0;
        }
        const auto ranks = store->ranks({who, 7});
        ASSERT_TRUE(ranks);
        EXPECT_EQ((*ranks)[3], above + 1) << who;
    }
}

// An SQLite store of version 3 also counted prefixes ending in a 0 byte;
// opened, it loses those rows and answers as before.
TEST(SqliteScoreStoreTest, CountsOfPrefixesEndingInZeroAreDroppedFromAVersion3File) {
    test_support::TempDir dir;
    const std::string file = dir.file("v3.db");
    // The first column of the first row `sql` gives on the file (-1 when none).
    auto number = [&file](const char* sql) {
        sqlite3* db = nullptr;
        int64_t out = -1;
        if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
                out = sqlite3_column_int64(s, 0);
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return out;
    };
    constexpr const char* kZeroEnded =
        "SELECT count(*) FROM rank_counts WHERE substr(prefix, depth, 1) = x'00'";
    std::vector<std::array<int32_t, 25>> ranksBefore;
    {
        auto store = ScoreStore::open(file, nullptr);
        ASSERT_TRUE(store);
        for (uint32_t id = 1; id <= 12; ++id) {
            // 0 bytes inside the scores too (0x100, 0x10000 ...), and ties.
            const std::vector<R> records = {recordOf(id, 0, (id % 5) << (8 * (id % 3))),
                                            recordOf(id, 1, id * 0x10001u)};
            ASSERT_EQ(store->storeScores({id, 7}, records), 2);
        }
        for (uint32_t id = 1; id <= 12; ++id) {
            ranksBefore.push_back(*store->ranks({id, 7}));
        }
    }
    ASSERT_EQ(number(kZeroEnded), 0);
    // The rows version 3 kept besides.
    ASSERT_EQ(number("WITH RECURSIVE d(d) AS (VALUES (1) UNION ALL SELECT d + 1 FROM d WHERE d < 16)"
                     " INSERT INTO rank_counts(tbl, depth, prefix, n)"
                     " SELECT tbl, d, substr(score, 1, d), count(*) FROM scores, d"
                     " WHERE kind = 0 AND category = 0 AND substr(score, d, 1) = x'00'"
                     " GROUP BY 1, 2, 3 RETURNING 0"),
              0);
    ASSERT_EQ(number("PRAGMA user_version = 3"), -1);
    ASSERT_GT(number(kZeroEnded), 0);
    auto store = ScoreStore::open(file, nullptr);
    ASSERT_TRUE(store);
    EXPECT_EQ(number(kZeroEnded), 0);
    EXPECT_EQ(number("PRAGMA user_version"), 4);
    for (uint32_t id = 1; id <= 12; ++id) {
        EXPECT_EQ(store->ranks({id, 7}), ranksBefore[id - 1]) << id;
    }
    const R top = recordOf(12, 0, 0x1000000);
    ASSERT_EQ(store->storeScores({12, 7}, std::span(&top, 1)), 1);
    EXPECT_EQ((*store->ranks({12, 7}))[0], 1);
    EXPECT_EQ(number(kZeroEnded), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreServerTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<const char*>& store) {
                             return std::string(store.param);
                         });

}  // namespace
