// The score-server client against the score server program on 127.0.0.1
// (a port the system picks) and against a bare listener that records the
// bytes the client sends, with shortened timings: the game's sessions, the
// states and system variables step by step, the hostile server modes, the
// bridge's variant and the bounded shutdown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "Src/progress/network_manager.h"
#include "platform/net/tcp.h"
#include "shared/byte_order.h"
#include "shared/online/score_protocol.h"
#include "tests/progress/score_fixture.h"
#include "tests/support/score_server_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace sp = score_protocol;
namespace net = platform::net;
using Clock = std::chrono::steady_clock;
using R = ScoreRecord;

// Short polls; a receive never gives up by itself within a test unless a
// test shortens emptyPolls.
ScoreClientTiming fastTiming() {
    ScoreClientTiming t;
    t.pollMs = 2;
    t.emptyPolls = 1000000;
    t.sendTries = 3;
    t.sendRetryMs = 1000;
    t.connectWaitMs = 2000;
    t.stopWaitMs = 300;
    return t;
}

// The client's options for a server on host:port with the short timings.
ScoreClientOptions optionsFor(uint16_t port, const std::string& host = "127.0.0.1") {
    ScoreClientOptions options;
    options.host = host;
    options.port = port;
    options.timing = fastTiming();
    return options;
}

// Waits for an event; the guard is generous for a loaded machine.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// What a bounded stop may take beyond its own waits on a loaded machine;
// an unbounded one would not end at all.
constexpr int64_t kSchedulingSlackMs = 5000;

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A server that accepts one connection and records what arrives.
class RecordingPeer {
public:
    RecordingPeer() {
        auto l = net::Listener::open("127.0.0.1", 0);
        if (l) {
            listener_ = std::move(*l);
        }
    }
    uint16_t port() const { return listener_.port(); }
    bool accept(int ms = 5000) {
        return waitFor([this] {
            if (auto c = listener_.accept()) {
                peer_ = std::move(*c);
                peer_.setNonBlocking(false);
                return true;
            }
            return false;
        }, ms);
    }
    // The next message's header (and a data payload), or nothing.
    std::optional<sp::Header> next(std::vector<uint8_t>* payload = nullptr, int ms = 5000) {
        std::array<uint8_t, sp::kHeaderBytes> bytes{};
        if (peer_.receiveExact(bytes, ms) != net::IoStatus::Ok) {
            return std::nullopt;
        }
        const sp::Header h = sp::decodeHeader(bytes);
        size_t extra = h.type() == sp::kData ? h.length() : 0;
        if (h.type() == sp::kQuery && h.words[3] == sp::kReplay) {
            extra = sp::kReplayQueryTailBytes;
        }
        std::vector<uint8_t> rest(extra);
        if (extra != 0 && peer_.receiveExact(rest, ms) != net::IoStatus::Ok) {
            return std::nullopt;
        }
        if (payload != nullptr) {
            *payload = std::move(rest);
        }
        return h;
    }
    // True when the client closed its side (end of stream) within ms.
    bool closedByClient(int ms = 5000) {
        uint8_t byte = 0;
        return peer_.receiveExact(std::span(&byte, 1), ms) == net::IoStatus::Closed;
    }
    bool send(const sp::Bytes& bytes) { return peer_.sendAll(bytes, 5000) == net::IoStatus::Ok; }
    net::Connection& connection() { return peer_; }

private:
    net::Listener listener_;
    net::Connection peer_;
};

// A sink for the client core alone: it keeps what arrives and serves a
// replay of a given size.
class RecordingSink final : public ScoreClientSink {
public:
    std::array<uint32_t, 4> playerName() override { return {1, 2, 3, 4}; }
    bool collectTopScores(std::array<R, sp::kTables>& out) override {
        out.fill(R::makeDefault());
        return true;
    }
    std::vector<uint8_t> readReplayForUpload(int32_t) override { return replay; }
    void resetOnlineTables() override {}
    std::optional<std::array<uint8_t, sp::kFlagBlockBytes>> flagBlock() override {
        return std::nullopt;
    }
    bool keepsLists() const override { return true; }
    void storeRankingList(const R*, int count) override { lists += count >= 0 ? 1 : 0; }
    void storeReplayList(const R*, int) override {}
    void setOwnRanks(const std::array<int32_t, sp::kTables>&) override {}
    void clearOnlineRanking() override {}
    void finishReplayList() override {}
    void writeReceivedReplay(std::span<const uint8_t>) override { ++replaysWritten; }
    void reportOnline() override {}
    void log(const std::string&) override {}

    std::vector<uint8_t> replay;
    std::atomic<int> lists{0};
    std::atomic<int> replaysWritten{0};
};

class NetClientTest : public ScoreDataTest {
protected:
    void SetUp() override {
        ScoreDataTest::SetUp();
        // A machine without a network adapter has identity 0, which replay
        // lists drop: give this one an adapter address.
        gameInfo->readMachineId(std::array<uint8_t, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
        networkManager = new NetworkManager();
    }
    void TearDown() override {
        delete networkManager;
        networkManager = nullptr;
        server_.reset();
        ScoreDataTest::TearDown();
    }

    uint16_t startServer(const std::vector<std::string>& extra = {}) {
        server_ = std::make_unique<test_support::ScoreServerProcess>(
            VELLIS_SCORE_SERVER, database(), extra);
        return server_->port();
    }
    std::string database() const { return dir_.file("scores.db"); }

    void startClient(uint16_t port, ScoreClientTiming timing = fastTiming(),
                     const std::string& host = "127.0.0.1") {
        ScoreClientOptions options = optionsFor(port, host);
        options.timing = timing;
        networkManager->start(std::move(options));
    }
    WindowsSocket& client() { return *networkManager->socket_; }

    // Wakes the client as the frame step does until it rests: the list is
    // empty and no reply is awaited, or it failed or said goodbye. The state.
    int32_t settle(int ms = 10000) {
        const uint64_t before = client().runsDone();
        const bool rested = waitFor([this, before] {
            client().wake();
            if (client().running()) {
                return false;
            }
            const int32_t s = client().state();
            const bool ended = s == 1 || s == 3 || s == 5;
            // A failed or closed client rests with requests left only after
            // a run that began after this call.
            return ended && (client().requestQueue().empty() ||
                             (client().runsDone() > before && s != 3));
        }, ms);
        EXPECT_TRUE(rested) << "state " << client().state();
        return client().state();
    }

    // The three system variables.
    std::array<int32_t, 3> variables() const {
        return {networkManager->isOnline(), networkManager->isPending(),
                networkManager->isNetworkError()};
    }

    // A recorded run of table 5 d + t.
    void recordRun(uint64_t score, int d, int t) {
        prepareRun(score, d, t);
        scores().updateScore();
    }

    // The bytes of a replay file whose score words (at 0x20) hold `score`.
    static std::vector<uint8_t> replayBytes(uint32_t score, size_t size = 256) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7);
        }
        storeBE32(bytes.data() + 0x20, score);
        storeBE32(bytes.data() + 0x24, 0);
        storeBE32(bytes.data() + 0x28, 0);
        storeBE32(bytes.data() + 0x2C, 0);
        return bytes;
    }

    std::vector<std::string> replayFiles() const {
        std::vector<std::string> names;
        const std::string folder = replayManager->replayFolder();
        if (std::filesystem::is_directory(folder)) {
            for (const auto& e : std::filesystem::directory_iterator(folder)) {
                names.push_back(e.path().filename().string());
            }
        }
        return names;
    }

    test_support::TempDir dir_;
    std::unique_ptr<test_support::ScoreServerProcess> server_;
};

void queueRankingQueries(WindowsSocket& c) {
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            c.queueRequest(4, i, j);
        }
    }
}

}  // namespace

// ---- Start-up and the variant of the bridge --------------------------------------------------

TEST_F(NetClientTest, StartUpSendsTwoHellosIdentityNameAndUpdateQueryBackToBack) {
    RecordingPeer peer;
    startClient(peer.port());
    client().queueRequest(1);
    client().queueRequest(9);
    client().queueRequest(13);
    client().wake();
    ASSERT_TRUE(peer.accept());
    std::vector<sp::Header> got;
    for (int i = 0; i < 5; ++i) {
        const auto h = peer.next();
        ASSERT_TRUE(h) << "message " << i;
        got.push_back(*h);
    }
    EXPECT_EQ(got[0].type(), sp::kHello);
    EXPECT_EQ(got[1].type(), sp::kHello);
    EXPECT_EQ(got[1].words[2], 100u * static_cast<uint32_t>(systemInfo->majorVersion_) +
                                   static_cast<uint32_t>(systemInfo->minorVersion_));
    EXPECT_EQ(got[2].type(), sp::kIdentity);
    EXPECT_EQ(got[2].words[1], gameInfo->machineId()[0]);
    EXPECT_EQ(got[2].words[2], gameInfo->machineId()[1]);
    EXPECT_EQ(got[3].type(), sp::kPlayerName);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(got[3].words[k + 1], gameInfo->myName()[k]);
    }
    EXPECT_EQ(got[4].type(), sp::kQuery);
    EXPECT_EQ(got[4].words[3], sp::kUpdateInfo);
    ASSERT_TRUE(waitFor([this] { return client().state() == 17; }));
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{1, 1, 0}));

    // An update reply offering nothing answers the query: idle.
    ASSERT_TRUE(peer.send(sp::data(sp::kUpdateInfo, sp::Bytes(sp::kUpdateInfoBytes, 0))));
    EXPECT_EQ(settle(), 3);
    EXPECT_FALSE(client().updateAvailable());
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{1, 0, 0}));
}

TEST(NetClientBridge, SendsVersion100ZeroIdentityAndNameAndKeepsOnlyTheUpdate) {
    RecordingPeer peer;
    ScoreClientOptions options = optionsFor(peer.port());
    WindowsSocket client(options, std::make_shared<UpdateOnlySink>());
    client.init();
    for (int code : {1, 9, 13, 2, 3, 7}) {
        client.queueRequest(code);
    }
    client.wake();
    ASSERT_TRUE(peer.accept());
    std::vector<uint32_t> types;
    for (int i = 0; i < 5; ++i) {
        const auto h = peer.next();
        ASSERT_TRUE(h);
        types.push_back(h->type());
        if (h->type() == sp::kHello) {
            EXPECT_EQ(h->words[2], 100u);
        } else if (h->type() != sp::kQuery) {
            EXPECT_EQ(h->words[1], 0u);
            EXPECT_EQ(h->words[2], 0u);
        }
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{0, 0, 2, 3, 32}));
    ASSERT_TRUE(waitFor([&] { return client.state() == 17; }));
    const sp::UpdateInfo offer{100, 101, 4096, 0x1234, "patch.example", "/p/1.exe", "1.exe"};
    ASSERT_TRUE(peer.send(sp::data(sp::kUpdateInfo, sp::encodeUpdateInfo(offer))));
    ASSERT_TRUE(waitFor([&] { return client.state() == 3; }));
    EXPECT_TRUE(client.updateAvailable());
    EXPECT_EQ(client.updateInfo(), offer);
    // Codes 2, 3 and 7 sent nothing: the next bytes are the bye.
    EXPECT_TRUE(client.stop());
    const auto bye = peer.next();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->type(), sp::kBye);
    EXPECT_EQ(bye->words[2], 100u);
    EXPECT_TRUE(peer.closedByClient());
}

// ---- The game's session against the server ---------------------------------------------------

TEST_F(NetClientTest, AGameSessionUploadsFetchesAndDownloads) {
    const uint16_t port = startServer();
    ASSERT_NE(port, 0);
    startClient(port);
    recordRun(300000, 4, 5);
    const int table = 24;

    // Hello, identify.
    client().queueRequest(1);
    client().queueRequest(9);
    EXPECT_EQ(settle(), 3);
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{1, 0, 0}));

    // Upload and its commit: the acknowledgement ends the wait.
    client().queueRequest(2);
    client().queueRequest(8);
    EXPECT_EQ(settle(), 3);

    // 25 ranking queries and the commit: every list read, then published.
    client().queueRequest(7);
    queueRankingQueries(client());
    client().queueRequest(8);
    EXPECT_EQ(settle(), 3);
    EXPECT_EQ(scoreOf(scores().onlineEntry(table, 0)), 300000u);
    EXPECT_EQ(scores().scoreUpdated(), 0);

    // Own ranks.
    client().queueRequest(10);
    EXPECT_EQ(settle(), 3);
    EXPECT_EQ(scores().ownRank(4, 4), 1u);

    // A replay upload of slot 7 (answered with 80), then the replay lists.
    const std::vector<uint8_t> replay = replayBytes(300000, 300 * 1024);
    replayManager->receiveSlot_ = 7;
    ASSERT_EQ(replayManager->writeReceivedReplay(replay.data(), replay.size()), S_OK);
    client().queueRequest(3, 7);
    EXPECT_EQ(settle(), 3);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            client().queueRequest(11, i, j, 0, 0);
        }
    }
    int queries = 25;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            for (int32_t key : ScoreDataManager::kCategoryKeys) {
                client().queueRequest(11, i, j, 1, key);
                ++queries;
            }
        }
    }
    EXPECT_EQ(queries, 325);
    client().queueRequest(12);
    EXPECT_EQ(settle(), 3);
    EXPECT_EQ(scoreOf(scores().replayEntry(table, 0)), 300000u);

    // The replay back into the receive slot 9, named as the game names it:
    // by the replay list's entry (the server lists a handle, not the identity).
    const R mine = scores().replayEntry(table, 0);
    replayManager->receiveSlot_ = 9;
    auto w = [&mine](size_t i) { return static_cast<int32_t>(mine.words[i]); };
    client().queueRequest(5, w(R::kPlayerId), w(R::kPlayerId + 1), w(R::kDate), w(R::kTime),
                          w(R::kScore), w(R::kScore + 1), w(R::kScore + 2), w(R::kScore + 3));
    EXPECT_EQ(settle(), 3);
    EXPECT_EQ(replayManager->readReplayForUpload(9), replay);

    // Bye: closed, and requests queued afterwards stay.
    client().queueRequest(6);
    EXPECT_EQ(settle(), 5);
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{0, 0, 1}));
}

TEST_F(NetClientTest, EachRequestLeavesItsStateAndVariablesOnASilentServer) {
    const uint16_t port = startServer({"--hostile", "silent"});
    startClient(port);
    replayManager->receiveSlot_ = 3;
    const std::vector<uint8_t> replay = replayBytes(1);
    ASSERT_EQ(replayManager->writeReceivedReplay(replay.data(), replay.size()), S_OK);
    client().queueRequest(1);
    EXPECT_EQ(settle(), 3);
    struct Step {
        int code;
        int32_t state;
    } const steps[] = {{9, 3}, {7, 3}, {4, 7}, {5, 14}, {10, 16}, {11, 15}, {13, 17},
                       {8, 11}, {12, 11}, {3, 11}, {14, 19}, {7, 19}, {6, 5}};
    for (const Step& step : steps) {
        client().queueRequest(step.code, step.code == 3 ? 3 : 0);
        client().wake();
        ASSERT_TRUE(waitFor([&] {
            client().wake();
            return client().requestQueue().empty() && client().state() == step.state &&
                   client().awaitedCode() == step.code;
        })) << "request " << step.code << ": state " << client().state();
        const int32_t s = step.state;
        const bool pending = (s >= 7 && s <= 9) || (s >= 11 && s <= 18);
        EXPECT_EQ(variables(), (std::array<int32_t, 3>{s == 5 ? 0 : 1, pending ? 1 : 0,
                                                       s == 5 ? 1 : 0}))
            << "request " << step.code;
    }
}

TEST_F(NetClientTest, TwentyFiveQueriesOfOneFrameLeaveBeforeAnyReplyIsRead) {
    RecordingPeer peer;
    startClient(peer.port());
    client().queueRequest(1);
    queueRankingQueries(client());
    client().wake();  // one frame
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.next());  // the connection's hello
    ASSERT_TRUE(peer.next());  // the queued hello
    for (int i = 0; i < 25; ++i) {
        const auto h = peer.next();
        ASSERT_TRUE(h) << "query " << i;
        EXPECT_EQ(h->words[3], sp::kRankingList);
        EXPECT_EQ(sp::unpackTableWord(h->words[1]).table(), i);
    }
    EXPECT_EQ(client().state(), 7);
}

TEST_F(NetClientTest, WakeWithAnEmptyListSignalsNothing) {
    ScoreClientOptions options;
    options.timing = fastTiming();
    WindowsSocket unstarted(options, std::make_shared<RecordingSink>());
    unstarted.wake();
    EXPECT_FALSE(unstarted.workSignalled());
    unstarted.queueRequest(1);
    unstarted.wake();
    EXPECT_TRUE(unstarted.workSignalled());
}

// A peer that takes every connection and lets no identify through gets three
// reconnects, then the request fails: the count is not reset by connecting.
TEST_F(NetClientTest, IdentifiesThatKeepFailingReconnectThreeTimesThenFail) {
    RecordingPeer peer;
    WindowsSocketHelper helper(optionsFor(peer.port()), std::make_shared<RecordingSink>());
    std::vector<int> results;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ASSERT_EQ(helper.connect(), 0) << attempt;
        ASSERT_TRUE(peer.accept()) << attempt;
        helper.requests_.clear();
        helper.socket_.shutdownWrite();  // every send on it fails now
        helper.requests_.push(NetworkRequest{9, {}});
        results.push_back(helper.processRequest());
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1}));
    EXPECT_EQ(helper.reconnectCount_.load(), 3);
    helper.close();
}

TEST_F(NetClientTest, IdentifyWhileNotConnectedSendsNothing) {
    for (int32_t state : {0, 1}) {
        ScoreClientOptions options;
        options.timing = fastTiming();
        WindowsSocketHelper helper(options, std::make_shared<RecordingSink>());
        helper.state_ = state;
        helper.requests_.push(NetworkRequest{9, {}});
        EXPECT_EQ(helper.processRequest(), 0);
        EXPECT_EQ(helper.state_.load(), state);
        EXPECT_TRUE(helper.requests_.empty());
        EXPECT_EQ(helper.reconnectCount_.load(), 0);
    }
}

TEST_F(NetClientTest, AFailedIdentifyReconnectsOnAFreshSocketAndKeepsTheIdentify) {
    RecordingPeer peer;
    ScoreClientOptions options = optionsFor(peer.port());
    WindowsSocketHelper helper(options, std::make_shared<RecordingSink>());
    ASSERT_EQ(helper.connect(), 0);
    ASSERT_TRUE(peer.accept());
    helper.requests_.clear();
    helper.state_ = 3;
    helper.socket_.shutdownWrite();  // every send on it fails now
    helper.requests_.push(NetworkRequest{9, {}});
    helper.requests_.push(NetworkRequest{4, {}});
    EXPECT_EQ(helper.processRequest(), 0);
    EXPECT_EQ(helper.state_.load(), 0);
    EXPECT_EQ(helper.reconnectCount_.load(), 1);
    EXPECT_FALSE(helper.socket_.valid());
    EXPECT_EQ(helper.requests_.snapshot(), (std::vector<NetworkRequest>{{9, {}}}));
    // The next attempt connects a new socket and puts its hello in front.
    ASSERT_EQ(helper.connect(), 0);
    EXPECT_TRUE(helper.socket_.valid());
    EXPECT_EQ(helper.requests_.snapshot(), (std::vector<NetworkRequest>{{1, {}}, {9, {}}}));
    helper.close();
}

// The server drops the connection while the client is quiet (its idle
// limit, 1 s here); the next request goes out on a new connection, after the
// hello and the identification, and is answered.
TEST_F(NetClientTest, AConnectionTheServerDroppedWhileQuietIsRenewedBeforeTheNextRequest) {
    const uint16_t port = startServer({"--idle-timeout", "1"});
    startClient(port);
    client().queueRequest(1);
    client().queueRequest(9);
    client().queueRequest(13);
    ASSERT_EQ(settle(), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    client().queueRequest(10);
    EXPECT_EQ(settle(), 3);
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{1, 0, 0}));
}

TEST_F(NetClientTest, ARefusedConnectionFailsAndEmptiesTheList) {
    uint16_t closedPort = 0;
    {
        auto l = net::Listener::open("127.0.0.1", 0);
        ASSERT_TRUE(l);
        closedPort = l->port();
    }
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        NetworkManager manager;
        manager.start(optionsFor(closedPort, host));
        manager.socket_->queueRequest(1);
        manager.socket_->queueRequest(4);
        manager.socket_->wake();
        ASSERT_TRUE(waitFor([&] { return manager.socket_->state() == 1 &&
                                         manager.socket_->requestQueue().empty(); }))
            << host << ": state " << manager.socket_->state();
        EXPECT_EQ(manager.isNetworkError(), 1) << host;
    }
}

TEST_F(NetClientTest, APartiallySendableReplayGoesOutWhole) {
    const uint16_t port = startServer();
    startClient(port);
    client().queueRequest(1);
    client().queueRequest(9);
    const std::vector<uint8_t> big = replayBytes(5, 8 * 1024 * 1024);
    replayManager->receiveSlot_ = 2;
    ASSERT_EQ(replayManager->writeReceivedReplay(big.data(), big.size()), S_OK);
    client().queueRequest(3, 2);
    EXPECT_EQ(settle(), 3);  // the server read all of it and acknowledged
}

TEST_F(NetClientTest, APeerThatClosesWhileAReplyIsAwaitedFailsAtOnce) {
    RecordingPeer peer;
    ScoreClientTiming timing = fastTiming();
    timing.emptyPolls = 1000000000;  // no time-out would end the wait within the test
    startClient(peer.port(), timing);
    client().queueRequest(4);
    client().wake();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.next());  // hello
    ASSERT_TRUE(peer.next());  // the query
    ASSERT_TRUE(waitFor([this] { return client().state() == 7; }));
    peer.connection().close();
    EXPECT_TRUE(waitFor([this] { return client().state() == 1; }))
        << "state " << client().state();
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{0, 0, 1}));
}

// ---- Hostile servers ----------------------------------------------------------------------------

TEST_F(NetClientTest, HostileServersEndInTheirStatesAndTheNextRequestReconnects) {
    struct Case {
        const char* mode;
        int32_t end;
        bool reconnects;
    } const cases[] = {
        {"silent", 1, true},       {"badcrc", 3, true},   {"disconnect:3", 1, true},
        {"huge", 1, true},         {"oversize", 1, true}, {"garbage", 1, false},
        {"partial", 3, true},      {"unsolicited", 3, true},
    };
    recordRun(300000, 4, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove(database());
        const uint16_t port = startServer({"--hostile", c.mode});
        ASSERT_NE(port, 0);
        ScoreClientTiming timing = fastTiming();
        if (std::string(c.mode) == "silent") {
            timing.emptyPolls = 100;  // 200 ms
        }
        delete networkManager;
        networkManager = new NetworkManager();
        startClient(port, timing);
        replayManager->receiveSlot_ = 11;
        const R before = scores().onlineEntry(24, 0);
        const std::vector<std::string> filesBefore = replayFiles();
        const auto start = Clock::now();
        client().queueRequest(1);
        client().queueRequest(9);
        client().queueRequest(2);
        client().queueRequest(8);
        client().queueRequest(4, 4, 4);
        client().queueRequest(8);
        int32_t end = settle();
        if (std::string(c.mode) == "garbage" && end == 3) {
            // The server's close overtook the identify, which reconnected and
            // emptied the list; the new connection's garbage is still unread.
            // The next awaited reply reads it.
            client().queueRequest(4, 4, 4);
            end = settle();
        }
        EXPECT_EQ(end, c.end);
        // A failed connection shows as a network error, and so do answers
        // that arrived damaged although the connection stands.
        EXPECT_EQ(variables()[2], c.end != 3 || std::string(c.mode) == "badcrc" ? 1 : 0) << c.mode;
        if (std::string(c.mode) == "silent") {
            EXPECT_GE(msSince(start), 80);
        }
        const std::string mode = c.mode;
        if (mode == "partial") {
            EXPECT_EQ(scoreOf(scores().onlineEntry(24, 0)), 300000u);
        } else if (mode != "unsolicited") {
            EXPECT_EQ(scoreOf(scores().onlineEntry(24, 0)), scoreOf(before));
        }
        EXPECT_EQ(replayFiles(), filesBefore);
        EXPECT_FALSE(client().updateAvailable());
        if (c.reconnects) {
            client().queueRequest(1);
            EXPECT_EQ(settle(), 3);
        }
        server_.reset();
        scores().resetOnlineTables();
        scores().clearOnlineRanking();
    }
}

// ---- The step's wait on the hand-driven clock -------------------------------------------------

// Reads the client's messages up to its update query; false when the
// connection ended first.
bool readUpToTheUpdateQuery(RecordingPeer& peer) {
    while (const auto h = peer.next()) {
        if (h->type() == sp::kQuery && h->words[3] == sp::kUpdateInfo) {
            return true;
        }
    }
    return false;
}

// One update query woken as a step does, then the step's wait: it returns
// when the answer arrived or the request failed, and only after its guard
// when the server stays silent, with the request still awaited.
TEST_F(NetClientTest, AwaitingTheClientEndsWithTheAnswerTheFailureOrTheGuard) {
    enum class Server { AnswersLate, Refuses, Silent };
    struct Case {
        const char* name;
        Server server;
        uint32_t guardMs;
        int32_t state;
        std::array<int32_t, 3> variables;
    } const cases[] = {
        {"answers after 300 ms", Server::AnswersLate, 60000, 3, {1, 0, 0}},
        {"refuses the connection", Server::Refuses, 60000, 1, {0, 0, 1}},
        {"silent", Server::Silent, 300, 17, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete networkManager;
        networkManager = new NetworkManager();
        auto peer = std::make_unique<RecordingPeer>();
        const uint16_t port = peer->port();
        if (c.server == Server::Refuses) {
            peer.reset();
        }
        std::atomic<bool> answered{false};
        std::thread server([&] {
            if (peer == nullptr || !peer->accept() || !readUpToTheUpdateQuery(*peer)) {
                return;
            }
            if (c.server == Server::AnswersLate) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                answered.store(true);
                peer->send(sp::data(sp::kUpdateInfo, sp::Bytes(sp::kUpdateInfoBytes, 0)));
            }
        });
        startClient(port);
        client().queueRequest(13);
        client().wake();
        const auto start = Clock::now();
        networkManager->awaitClient(c.guardMs);
        const int64_t waited = msSince(start);
        EXPECT_EQ(client().state(), c.state);
        EXPECT_EQ(variables(), c.variables);
        EXPECT_EQ(answered.load(), c.server == Server::AnswersLate);
        if (c.server == Server::Silent) {
            EXPECT_GE(waited, c.guardMs);
        } else {
            EXPECT_LT(waited, c.guardMs);
        }
        server.join();
    }
}

// A batch that outlasted its guard is not waited for again: the next steps
// go on as with a slow server. Once it is answered, the next batch is
// waited for again.
TEST_F(NetClientTest, ABatchThatOutlastedItsGuardIsWaitedForOnce) {
    constexpr uint32_t kGuardMs = 300;
    RecordingPeer peer;
    startClient(peer.port());
    client().queueRequest(13);
    client().wake();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(readUpToTheUpdateQuery(peer));
    networkManager->awaitClient(kGuardMs);
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{1, 1, 0}));

    const auto start = Clock::now();
    networkManager->awaitClient(60000);
    EXPECT_LT(msSince(start), 30000);
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{1, 1, 0}));

    ASSERT_TRUE(peer.send(sp::data(sp::kUpdateInfo, sp::Bytes(sp::kUpdateInfoBytes, 0))));
    ASSERT_TRUE(waitFor([this] { return client().settled(); }));
    EXPECT_EQ(client().state(), 3);
    networkManager->awaitClient(kGuardMs);
    client().queueRequest(13);
    client().wake();
    ASSERT_TRUE(readUpToTheUpdateQuery(peer));
    const auto again = Clock::now();
    networkManager->awaitClient(kGuardMs);
    EXPECT_GE(msSince(again), kGuardMs);
    EXPECT_EQ(variables(), (std::array<int32_t, 3>{1, 1, 0}));
}

// ---- Shutdown --------------------------------------------------------------------------------

TEST_F(NetClientTest, ShutdownSaysGoodbyeAndCloses) {
    RecordingPeer peer;
    startClient(peer.port());
    client().queueRequest(4);  // awaited, never answered
    client().wake();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.next());
    ASSERT_TRUE(peer.next());
    ASSERT_TRUE(waitFor([this] { return client().state() == 7; }));
    const auto start = Clock::now();
    delete networkManager;
    networkManager = nullptr;
    EXPECT_LT(msSince(start), 2 * fastTiming().stopWaitMs + kSchedulingSlackMs);
    const auto bye = peer.next();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->type(), sp::kBye);
    EXPECT_TRUE(peer.closedByClient());
}

TEST_F(NetClientTest, ShutdownMidSendToAPeerThatReadsNothingIsBounded) {
    RecordingPeer peer;
    ScoreClientOptions options = optionsFor(peer.port());
    options.timing.sendRetryMs = 10000;
    auto sink = std::make_shared<RecordingSink>();
    sink->replay.assign(64 * 1024 * 1024, 0x33);
    WindowsSocket client(options, sink);
    client.init();
    client.queueRequest(3, 1);
    client.wake();
    ASSERT_TRUE(peer.accept());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the buffers fill
    const auto start = Clock::now();
    client.stop();
    EXPECT_LT(msSince(start), 2 * options.timing.stopWaitMs + kSchedulingSlackMs);
}

TEST_F(NetClientTest, ShutdownDuringANameLookupThatNeverAnswersIsBounded) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto entered = std::make_shared<std::promise<void>>();
    auto enteredOnce = std::make_shared<std::once_flag>();
    std::future<void> lookupEntered = entered->get_future();
    ScoreClientOptions options;
    options.host = "never.invalid";
    options.timing = fastTiming();
    options.lookup = [released, entered, enteredOnce](const std::string&) -> std::optional<uint32_t> {
        std::call_once(*enteredOnce, [&entered] { entered->set_value(); });
        released.wait();
        return std::nullopt;
    };
    auto client = std::make_unique<WindowsSocket>(options, std::make_shared<RecordingSink>());
    client->init();
    client->queueRequest(1);
    client->wake();
    // The worker is inside the lookup before the stop begins.
    ASSERT_EQ(lookupEntered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto start = Clock::now();
    EXPECT_FALSE(client->stop());  // left to end by itself
    EXPECT_LT(msSince(start), 2 * options.timing.stopWaitMs + kSchedulingSlackMs);
    client.reset();
    release->set_value();  // the abandoned thread ends on its own reference
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
