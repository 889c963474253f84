// A load run of the score server on loopback, bounded in count and time:
// 1,000 concurrent simulated clients, each with its own identity, send hello,
// identity, name, 25 records and a commit and wait for the acknowledgement.
// Afterwards every record must be in the database (a lost submission fails
// the run). Reports records per second and the 99th-percentile time from a
// client's first byte to its acknowledgement. Target: 5,000 records per
// second or more on the 2-core CI machine. Runs on SQLite, on PostgreSQL (a
// server of the benchmark's own, as the tests start it) with one server, and
// with two servers on the one database taking half of the clients each, with
// 8 commit connections each and with 4 each (the default). Both
// ends run in this process, which raises its open-file limit to the hard
// limit. The whole run gives up after 60 s.
//
// BM_ScoreQueriesOnLargeTable: the queries of the protocol against a table
// of 1,000,000 records (an SQLite store built once per run, in about ten
// seconds): a ranking, own ranks of players at the top, middle and bottom, a
// replay list and a replay download.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/net/event_loop.h"
#include "platform/net/tcp.h"
#include "shared/online/score_protocol.h"
#include "tests/support/postgres_server.h"
#include "tools/score_server/score_server.h"

namespace {

namespace sp = score_protocol;
namespace net = platform::net;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 1000;
constexpr int kRecordsPerClient = 25;
constexpr auto kRunLimit = std::chrono::seconds(60);

sp::Bytes submission(uint32_t id) {
    sp::Bytes out = sp::hello(100);
    auto append = [&out](const sp::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    append(sp::identity(id, 1));
    append(sp::playerName({0x00410042, 0x00200020, 0x00200020, 0x00200020}));
    for (int t = 0; t < kRecordsPerClient; ++t) {
        ScoreRecord r = ScoreRecord::makeDefault(100);
        r.words[ScoreRecord::kScore] = id * 100 + static_cast<uint32_t>(t);
        r.words[ScoreRecord::kTableCode] = static_cast<uint32_t>(t % 5) | static_cast<uint32_t>(t / 5) << 4;
        r.words[ScoreRecord::kPlayerId] = id;
        r.words[ScoreRecord::kPlayerId + 1] = 1;
        append(sp::data(sp::kRankingList, sp::encodeRecords(std::span(&r, 1))));
    }
    append(sp::commit(sp::kCommitScores));
    return out;
}

test_support::PostgresServer& benchPostgres() {
    static test_support::PostgresServer server;
    return server;
}

// state.range(0): 0 SQLite, 1 PostgreSQL with one server, 2 with two of 8
// commit connections each, 3 with two of 4.
void BM_ScoreServerLoad(benchmark::State& state) {
    net::raiseOpenFileLimit();
    const std::string folder =
        (std::filesystem::temp_directory_path() /
         ("vellis_load_" + std::to_string(Clock::now().time_since_epoch().count())))
            .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ServerOptions options;
    options.port = 0;
    options.database = folder + "/load.db";
    const int servers = state.range(0) >= 2 ? 2 : 1;
    if (state.range(0) >= 2) {
        options.storeConnections = state.range(0) == 2 ? 8 : 4;
    }
    if (state.range(0) > 0) {
        if (!benchPostgres().skipReason().empty()) {
            state.SkipWithError(("PostgreSQL: " + benchPostgres().skipReason()).c_str());
            return;
        }
        const std::string name = "load_" + std::to_string(state.range(0)) + "_" +
                                 std::to_string(Clock::now().time_since_epoch().count() % 1000000);
        if (!benchPostgres().createDatabase(name)) {
            state.SkipWithError("cannot create the database");
            return;
        }
        options.database = benchPostgres().conninfo(name);
    }
    // Every client comes from 127.0.0.1: no limits per address here.
    options.limits.connectionsPerAddress = 0;
    options.limits.addressRecords.perMinute = 0;
    std::string error;
    std::vector<std::unique_ptr<ScoreServer>> running;
    for (int i = 0; i < servers; ++i) {
        running.push_back(ScoreServer::create(options, &error));
        if (!running.back()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> serving;
    for (auto& server : running) {
        serving.emplace_back([&stop, s = server.get()] { s->run(stop); });
    }

    std::vector<sp::Bytes> messages;
    for (int i = 0; i < kClients; ++i) {
        messages.push_back(submission(static_cast<uint32_t>(i + 1)));
    }
    double seconds = 0;
    std::vector<double> ackMs;
    bool failed = false;
    for (auto _ : state) {
        std::vector<net::Connection> clients;
        for (int i = 0; i < kClients; ++i) {
            auto c = net::Connection::connect(
                "127.0.0.1", running[static_cast<size_t>(i) % running.size()]->port(), 5000);
            if (!c) {
                failed = true;
                break;
            }
            c->setNonBlocking(true);
            clients.push_back(std::move(*c));
        }
        if (failed) {
            break;
        }
        net::EventLoop loop;
        std::vector<size_t> sent(kClients, 0), received(kClients, 0);
        std::vector<Clock::time_point> start(kClients);
        for (int i = 0; i < kClients; ++i) {
            loop.add(clients[static_cast<size_t>(i)].fd(), static_cast<uint64_t>(i), true, true);
        }
        const auto begin = Clock::now();
        int done = 0;
        std::vector<net::Event> events;
        uint8_t ack[sp::kHeaderBytes];
        while (done < kClients && Clock::now() - begin < kRunLimit) {
            loop.wait(100, events);
            for (const net::Event& e : events) {
                const size_t i = static_cast<size_t>(e.token);
                net::Connection& c = clients[i];
                if (e.writable && sent[i] < messages[i].size()) {
                    if (sent[i] == 0) {
                        start[i] = Clock::now();
                    }
                    const auto r = c.write(std::span(messages[i]).subspan(sent[i]));
                    sent[i] += r.status == net::IoStatus::Ok ? r.bytes : 0;
                    if (sent[i] == messages[i].size()) {
                        loop.modify(c.fd(), e.token, true, false);
                    }
                }
                if (e.readable && received[i] < sizeof ack) {
                    const auto r = c.read(std::span(ack).subspan(received[i]));
                    if (r.status == net::IoStatus::Ok) {
                        received[i] += r.bytes;
                        if (received[i] == sizeof ack) {
                            ackMs.push_back(
                                std::chrono::duration<double, std::milli>(Clock::now() - start[i])
                                    .count());
                            ++done;
                            loop.remove(c.fd());
                        }
                    } else if (r.status != net::IoStatus::WouldBlock) {
                        failed = true;
                        loop.remove(c.fd());
                        ++done;
                    }
                }
            }
        }
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        failed = failed || done < kClients || static_cast<int>(ackMs.size()) < kClients;
    }
    stop.store(true);
    for (std::thread& t : serving) {
        t.join();
    }
    running.clear();
    const size_t stored = [&] {
        auto store = ScoreStore::open(options.database, nullptr);
        return store ? store->all().size() : 0u;
    }();
    std::filesystem::remove_all(folder);
    if (failed || stored != static_cast<size_t>(kClients * kRecordsPerClient)) {
        state.SkipWithError(("lost submissions: " + std::to_string(stored) + " records stored").c_str());
        return;
    }
    std::sort(ackMs.begin(), ackMs.end());
    state.counters["records_per_s"] = kClients * kRecordsPerClient / seconds;
    state.counters["ack_p99_ms"] = ackMs[ackMs.size() * 99 / 100];
    state.counters["stored"] = static_cast<double>(stored);
    static const char* const kLabels[] = {"sqlite", "postgres, one server",
                                          "postgres, two servers x 8 commit connections",
                                          "postgres, two servers x 4 commit connections"};
    state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_ScoreServerLoad)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Queries against a table of 1,000,000 records ------------------------------------

constexpr uint32_t kLargeTable = 1000000;

ScoreRecord largeRecord(uint32_t id) {
    ScoreRecord r = ScoreRecord::makeDefault(100);
    r.words[ScoreRecord::kScore] = id * 7;
    r.words[ScoreRecord::kPlayerId] = id;
    r.words[ScoreRecord::kPlayerId + 1] = 2;
    return r;
}

// The store of 1,000,000 records in table 0, every 1,000th with a replay;
// built on first use, removed at exit.
ScoreStore* largeStore() {
    static const std::string folder =
        (std::filesystem::temp_directory_path() /
         ("vellis_large_" + std::to_string(Clock::now().time_since_epoch().count())))
            .string();
    static std::unique_ptr<ScoreStore> store = [] {
        std::filesystem::create_directories(folder);
        auto s = ScoreStore::open(folder + "/large.db", nullptr);
        std::vector<StoredScore> batch;
        const std::vector<uint8_t> replay(4096, 0x48);
        for (uint32_t id = 1; id <= kLargeTable && s; ++id) {
            batch.push_back({0, 0, largeRecord(id), false, 0, 0, std::nullopt});
            if (id % 1000 == 0) {
                batch.back().replay = replay;
            }
            if (batch.size() == 20000) {
                if (!s->insertStored(batch)) {
                    s.reset();
                }
                batch.clear();
            }
        }
        std::atexit([] { std::filesystem::remove_all(folder); });
        return s;
    }();
    return store.get();
}

// state.range(0): 0 ranking, 1-3 own ranks of the best, the middle and the
// last player, 4 replay list, 5 replay download.
void BM_ScoreQueriesOnLargeTable(benchmark::State& state) {
    ScoreStore* store = largeStore();
    if (store == nullptr) {
        state.SkipWithError("cannot build the store");
        return;
    }
    const auto top = store->ranking(0, 100);
    if (!top || top->empty()) {
        state.SkipWithError("empty ranking");
        return;
    }
    const uint32_t players[] = {kLargeTable, kLargeTable / 2, 1};
    const auto withReplay = store->replayList(0, 0, 0, 1);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(store->ranking(0, 100));
            break;
        case 1:
        case 2:
        case 3:
            benchmark::DoNotOptimize(
                store->ranks({players[state.range(0) - 1], 2}));
            break;
        case 4:
            benchmark::DoNotOptimize(store->replayList(0, 0, 0, 2500));
            break;
        default: {
            const ScoreRecord& r = withReplay->front();
            benchmark::DoNotOptimize(store->replay(
                {r.words[ScoreRecord::kPlayerId], r.words[ScoreRecord::kPlayerId + 1]},
                scoreWords(r), r.words[ScoreRecord::kDate], r.words[ScoreRecord::kTime]));
        }
        }
    }
    static const char* const kNames[] = {"ranking", "own rank, best", "own rank, middle",
                                         "own rank, last", "replay list", "replay"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ScoreQueriesOnLargeTable)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
