// The score server as an operator runs it: its log on standard error (a
// dropped client, a quota hit, a broken stream), SIGHUP, a password in a
// connection string, and an IPv6 listening address.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp.h"
#include "shared/online/score_protocol.h"
#include "tests/support/score_client.h"
#include "tests/support/score_server_process.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tools/score_server/server_log.h"

namespace {

namespace sp = score_protocol;
using R = ScoreRecord;

class OperatorTest : public ::testing::Test {
protected:
    // Runs the server program with `arguments`; exit code, and its standard
    // output and error together in `out_`.
    int run(const std::string& arguments) {
        const test_support::CommandRun r =
            test_support::runCommand("timeout -s KILL 120 '" VELLIS_SCORE_SERVER "' " + arguments, dir_, true);
        out_ = r.out;
        return r.code;
    }

    test_support::TempDir dir_;
    std::string out_;
};

}  // namespace

TEST_F(OperatorTest, DroppedClientsQuotaHitsAndBrokenStreamsAreLoggedWithTheirPeer) {
    const std::string log = dir_.file("server.log");
    test_support::ScoreServerProcess server(
        VELLIS_SCORE_SERVER, dir_.file("scores.db"),
        {"--idle-timeout", "2", "--address-connections", "1", "--connection-records", "1", "--connection-queries", "1"},
        log);
    ASSERT_NE(server.port(), 0);
    {
        // The idle client holds the address's one connection: a second is refused.
        test_support::ScoreClient idle(server.port());
        ASSERT_TRUE(idle.connected());
        std::string content = test_support::waitForFileText(log, "listening");
        test_support::ScoreClient second(server.port());
        content = test_support::waitForFileText(log, "refused: quota hit (connections per address)");
        EXPECT_NE(content.find(" warning 127.0.0.1 refused: quota hit (connections per address)\n"),
                  std::string::npos)
            << content;
        content = test_support::waitForFileText(log, "dropped: idle time-out");
        EXPECT_NE(content.find(" info 127.0.0.1 dropped: idle time-out\n"), std::string::npos) << content;
    }
    // Two of a kind where the connection may send one a minute.
    R record = R::makeDefault(100);
    record.words[R::kPlayerId] = 5;
    const struct {
        sp::Bytes message;
        const char* quota;
    } overQuota[] = {
        {sp::data(sp::kRankingList, sp::encodeRecords(std::span(&record, 1))), "records per connection"},
        {sp::rankingQuery(0, 0), "queries per connection"},
    };
    for (const auto& over : overQuota) {
        SCOPED_TRACE(over.quota);
        test_support::ScoreClient client(server.port());
        ASSERT_TRUE(client.connected());
        client.send(sp::identity(5, 7));
        for (int i = 0; i < 2; ++i) {
            client.send(over.message);
        }
        const std::string hit = std::string("quota hit (") + over.quota + ")";
        const std::string content = test_support::waitForFileText(log, hit);
        EXPECT_NE(content.find(" warning 127.0.0.1 dropped: " + hit + "\n"), std::string::npos) << content;
    }
    {
        test_support::ScoreClient attacker(server.port());
        ASSERT_TRUE(attacker.connected());
        R r = R::makeDefault(100);
        sp::Bytes broken = sp::data(sp::kRankingList, sp::encodeRecords(std::span(&r, 1)));
        broken[8] ^= 1;  // its CRC no longer matches
        attacker.send(broken);
        const std::string content = test_support::waitForFileText(log, "framing or CRC error");
        EXPECT_NE(content.find(" warning 127.0.0.1 dropped: framing or CRC error"), std::string::npos) << content;
    }
    EXPECT_EQ(server.stop(), 0);
    // Every line: time, level, peer, event.
    const std::string content = test_support::fileText(log);
    size_t lines = 0;
    for (size_t start = 0; start < content.size(); start = content.find('\n', start) + 1) {
        const std::string line = content.substr(start, content.find('\n', start) - start);
        ++lines;
        EXPECT_EQ(line.size() > 21 && line[4] == '-' && line[10] == 'T' && line[19] == 'Z', true) << line;
        EXPECT_TRUE(line.find("Z info ") == 19 || line.find("Z warning ") == 19 || line.find("Z error ") == 19)
            << line;
    }
    EXPECT_GE(lines, 5u);
}

// The store holds the secret behind the players' handles: a new SQLite store
// and the -wal and -shm files beside it are its owner's alone, whatever the
// umask the server was started with (here the usual 022), as is a store made
// by migrate.
TEST_F(OperatorTest, ANewStoreAndItsFilesAreReadableByTheirOwnerOnly) {
    const mode_t umaskBefore = umask(022);
    const std::string database = dir_.file("scores.db");
    {
        test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, database, {});
        ASSERT_NE(server.port(), 0);
        // A stored record: the write-ahead log and its index are in use.
        test_support::ScoreClient client(server.port());
        client.send(sp::identity(5, 7));
        R r = R::makeDefault(100);
        r.words[R::kPlayerId] = 5;
        r.words[R::kPlayerId + 1] = 7;
        client.send(sp::data(sp::kRankingList, sp::encodeRecords(std::span(&r, 1))));
        client.send(sp::commit(sp::kCommitScores));
        const auto ack = client.receive();
        ASSERT_TRUE(ack && ack->header.type() == sp::kCommitAck);
        for (const std::string suffix : {"", "-wal", "-shm"}) {
            struct stat st {};
            ASSERT_EQ(stat((database + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << database + suffix;
        }
    }
    EXPECT_EQ(run("migrate --from '" + database + "' --to '" + dir_.file("copy.db") + "'"), 0) << out_;
    struct stat st {};
    ASSERT_EQ(stat(dir_.file("copy.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    umask(umaskBefore);
}

// A server that cannot start as told says why, naming what is wrong (the
// address, not the database; an option SQLite has no use for), and makes no
// store.
TEST_F(OperatorTest, AServerThatCannotStartAsToldSaysWhyAndMakesNoStore) {
    std::string error;
    auto taken = platform::net::Listener::open("127.0.0.1", 0, &error);
    ASSERT_TRUE(taken) << error;
    const std::string database = dir_.file("scores.db");
    const struct {
        std::string options;
        int code;
        std::string reason;
    } cases[] = {
        {"--listen no-such-host.invalid:6555", 1, "vellis_score_server: cannot resolve no-such-host.invalid"},
        {"--listen 127.0.0.1:" + std::to_string(taken->port()), 1, "vellis_score_server: cannot listen on 127.0.0.1"},
        {"--store-connections 2", 2, "--store-connections applies to a PostgreSQL database only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(run("serve --db '" + database + "' " + c.options), c.code);
        EXPECT_NE(out_.find(c.reason), std::string::npos) << out_;
        EXPECT_EQ(out_.find(database + ":"), std::string::npos) << out_;
        EXPECT_FALSE(std::filesystem::exists(database));
    }
}

// The systemd unit of the operator page is one systemd takes as written
// (with the program's path of this build), and whatever the service makes
// is its user's alone. Skipped where systemd's tools are not installed.
TEST_F(OperatorTest, TheOperatorPagesServiceUnitIsValidAndPrivate) {
    if (test_support::runCommand("command -v systemd-analyze", dir_).code != 0) {
        GTEST_SKIP() << "no systemd-analyze (package systemd)";
    }
    std::ifstream page(MAROVIN_SOURCE_DIR "/docs/operating-the-score-server.md");
    std::string unit;
    bool inUnit = false;
    for (std::string line; std::getline(page, line);) {
        inUnit = inUnit || line == "    [Unit]";
        if (inUnit) {
            unit += line.substr(std::min<size_t>(4, line.size())) + "\n";
        }
        if (inUnit && line == "    WantedBy=multi-user.target") {
            break;
        }
    }
    ASSERT_NE(unit.find("[Service]"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nUMask=0077\n"), std::string::npos) << unit;
    const std::string installed = "/usr/local/bin/vellis_score_server";
    const size_t program = unit.find(installed);
    ASSERT_NE(program, std::string::npos) << unit;
    unit.replace(program, installed.size(), VELLIS_SCORE_SERVER);
    const std::string file = dir_.file("marovin-scores.service");
    std::ofstream(file) << unit;
    const test_support::CommandRun verify = test_support::runCommand("systemd-analyze verify '" + file + "'", dir_, true);
    EXPECT_EQ(verify.code, 0) << verify.out;
}

TEST_F(OperatorTest, SighupReadsTheUpdateInformationAgainAndLeavesTheServerRunning) {
    const std::string info = dir_.file("update.txt");
    const auto writeInfo = [&info](int to) {
        std::ofstream(info) << "from = 100\nto = " << to
                            << "\nsize = 5000\ncrc = 0xCBF43926\nhost = patch.example\npath = /p/patch.exe\n"
                               "file = patch.exe\n";
    };
    writeInfo(101);
    const std::string log = dir_.file("server.log");
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, dir_.file("scores.db"), {"--update-info", info},
                                            log);
    ASSERT_NE(server.port(), 0);
    writeInfo(102);
    kill(server.pid(), SIGHUP);
    std::string content = test_support::waitForFileText(log, "reloaded the update information");
    EXPECT_NE(content.find(" info - reloaded the update information of " + info), std::string::npos) << content;
    EXPECT_TRUE(server.running());
    // A broken file keeps what was read before.
    std::ofstream(info) << "not update information\n";
    kill(server.pid(), SIGHUP);
    content = test_support::waitForFileText(log, "the previous information stays");
    EXPECT_NE(content.find(" error - reload of " + info + " failed"), std::string::npos) << content;
    test_support::ScoreClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send(sp::updateQuery());
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    const auto offered = sp::decodeUpdateInfo(reply->payload);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->toVersion, 102u);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(OperatorTest, APasswordInAConnectionStringNeverReachesTheOutput) {
    // Nothing listens on port 1: the connection fails at once.
    const char* const databases[] = {
        "postgresql://marovin:S3cretPw@127.0.0.1:1/scores",
        "postgresql://marovin:S3cret%50w@127.0.0.1:1/scores?sslmode=disable",
        "postgresql://marovin@127.0.0.1:1/scores?password=S3cretPw",
        "host=127.0.0.1 port=1 dbname=scores user=marovin password=S3cretPw",
        "host=127.0.0.1 port=1 dbname=scores password='S3cretPw' user=marovin",
    };
    for (const char* database : databases) {
        SCOPED_TRACE(database);
        for (const std::string& command : {std::string("serve --listen 127.0.0.1:0 --db"), std::string("dump --db"),
                                           std::string("migrate --to")}) {
            const std::string from = command.starts_with("migrate") ? "--from '" + dir_.file("none.db") + "' " : "";
            if (!from.empty()) {
                std::ofstream(dir_.file("none.db")).close();
            }
            EXPECT_EQ(run(command + " '" + database + "' " + from), 1) << out_;
            EXPECT_EQ(out_.find("S3cret"), std::string::npos) << out_;
            EXPECT_NE(out_.find("***"), std::string::npos) << out_;
        }
    }
}

TEST_F(OperatorTest, ItListensOnIPv6Loopback) {
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_loopback;
    const bool ipv6 = probe >= 0 && bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    if (probe >= 0) {
        close(probe);
    }
    if (!ipv6) {
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    const std::string log = dir_.file("server.log");
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, dir_.file("scores.db"), {}, log, "[::1]:0");
    ASSERT_NE(server.port(), 0) << test_support::fileText(log);
    EXPECT_NE(test_support::fileText(log).find(" info - listening [::1]:" + std::to_string(server.port())), std::string::npos);

    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in6 target = any;
    target.sin6_port = htons(server.port());
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
    const timeval bound{60, 0};  // a server that never answers fails the test
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const sp::Bytes query = sp::rankingQuery(0, 0);
    ASSERT_EQ(write(fd, query.data(), query.size()), static_cast<ssize_t>(query.size()));
    uint8_t header[sp::kHeaderBytes];
    size_t got = 0;
    while (got < sizeof header) {
        const ssize_t n = read(fd, header + got, sizeof header - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    EXPECT_EQ(got, sizeof header);
    EXPECT_EQ(server.stop(), 0);

    // A host name is looked up.
    test_support::ScoreServerProcess named(VELLIS_SCORE_SERVER, dir_.file("scores.db"), {}, dir_.file("named.log"),
                                           "localhost:0");
    EXPECT_NE(named.port(), 0) << test_support::fileText(dir_.file("named.log"));
}

// The listening addresses an operator may write, and what is refused.
TEST(ListenAddress, IPv4IPv6AndHostNamesWithOrWithoutAPort) {
    const struct {
        const char* text;
        const char* address;  // nullptr: refused
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:7000", "127.0.0.1", 7000}, {"0.0.0.0", "0.0.0.0", 6555},  {":7000", "0.0.0.0", 7000},
        {"[::1]:7000", "::1", 7000},           {"[::]:0", "::", 0},            {"[::1]", "::1", 6555},
        {"::1", "::1", 6555},                  {"localhost:80", "localhost", 80},
        {"rankings.example.org", "rankings.example.org", 6555},
        {"[::1]:", nullptr, 0},                {"[::1", nullptr, 0},           {"[nothost]:7000", nullptr, 0},
        {"127.0.0.1:70000", nullptr, 0},       {"127.0.0.1:x", nullptr, 0},    {"a b:1", nullptr, 0},
        {"host:", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = platform::net::parseEndpoint(c.text, 6555);
        ASSERT_EQ(endpoint.has_value(), c.address != nullptr);
        if (endpoint) {
            EXPECT_EQ(endpoint->address, c.address);
            EXPECT_EQ(endpoint->port, c.port);
        }
    }
    EXPECT_EQ(platform::net::formatEndpoint("::1", 7000), "[::1]:7000");
    EXPECT_EQ(platform::net::formatEndpoint("127.0.0.1", 7000), "127.0.0.1:7000");
}

// What a connection string shows in a message: every way libpq takes a
// password, as written and percent-decoded, is masked.
TEST(DatabaseMessages, PasswordsAreMaskedInEveryForm) {
    const struct {
        const char* where;
        const char* shown;
    } cases[] = {
        {"postgresql://u:pw1@h/db", "postgresql://u:***@h/db"},
        {"postgres://u:p%40w@h:5432/db", "postgres://u:***@h:5432/db"},
        {"postgresql://u@h/db?password=pw2&sslmode=require", "postgresql://u@h/db?password=***&sslmode=require"},
        {"host=h password=pw3 dbname=db", "host=h password=*** dbname=db"},
        {"host=h password = 'p w\\'4' dbname=db", "host=h password = '***' dbname=db"},
        {"/srv/scores.db", "/srv/scores.db"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withoutPassword(c.where, c.where), c.shown);
    }
    // The decoded form, as libpq may print it in its own message.
    EXPECT_EQ(withoutPassword("password authentication failed for p@w", "postgres://u:p%40w@h/db"),
              "password authentication failed for ***");
}

// A flood of events cannot fill the disk: a burst passes, the rest is held
// back and counted in the next line that goes out.
TEST(ServerLog, AFloodIsCutToTheBurstAndTheRestCounted) {
    test_support::TempDir dir;
    const std::string path = dir.file("log.txt");
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    setServerLogOutput(file);
    for (int i = 0; i < 1000; ++i) {
        serverLog(LogLevel::Warning, "192.0.2.7", "dropped: quota hit (records per connection)");
    }
    // Long enough for one more line to pass, short next to the flood's count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    serverLog(LogLevel::Info, "-", "after the flood\nwith a line break");
    setServerLogOutput(nullptr);
    std::fclose(file);
    const std::string content = test_support::fileText(path);
    size_t lines = 0;
    for (const char c : content) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_LE(lines, static_cast<size_t>(kLogBurst) + 10);
    EXPECT_GE(lines, static_cast<size_t>(kLogBurst));
    EXPECT_NE(content.find(" log lines held back (rate limit)\n"), std::string::npos) << content;
    EXPECT_NE(content.find(" info - after the flood with a line break\n"), std::string::npos) << content;
}
