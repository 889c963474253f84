#pragma once
// The score-server client: one TCP connection to the score server, run on a
// thread of its own. Shared by the game and the updater bridge; what a
// program keeps of the replies goes through its ScoreClientSink.
//
// The main thread appends requests (a code and eight int arguments, see
// shared/online/network_request_queue.h) and wakes the client once per frame; the
// client thread connects when needed, sends the requests in order, reads the
// replies it awaits and hands them to the sink, and moves through the states
// below, which the main thread reads.
//
//   state  meaning                   state  meaning
//   0      connection needed         10     receive failed
//   1      failed (list emptied)     11     awaiting an acknowledgement
//   2      connected                 14     awaiting a replay
//   3      idle                      15     awaiting a replay list
//   4      closing                   16     awaiting own ranks
//   5      closed (bye sent)         17     awaiting update information
//   7      awaiting a ranking list   19     awaiting a subtype-16 reply
//   9      score record sent         21     flag block sent
//
// Before requests go out on a connection that awaits nothing, the client
// looks whether the server closed it meanwhile (a server drops connections
// idle past its limit, and a player is quiet for minutes between results):
// such a connection is replaced by a new one, which says hello and
// identifies again before the requests, so a long session still reaches the
// server.
//
// Replies are counted: every query sent adds one awaited reply of its kind,
// every reply of a kind still awaited answers one, and the client is idle
// (3) only when no reply is awaited. A reply nobody asked for stores no
// replay file and no update information. A data reply longer than its
// subtype's cap ends the connection before anything is allocated; one whose
// CRC-32 does not match answers its query with nothing stored, as does an
// empty one (length 0), and marks the replies damaged (a network error for
// the game) until a data reply arrives whole or the client connects anew.
//
// Thread rule: the main thread calls the public operations of WindowsSocket;
// everything else runs on the client thread. The request list is a
// NetworkRequestQueue (its own mutex); `state_`, `awaitedCode_`,
// `updateAvailable_` and the quit and abort flags are atomics; the update
// information is read under its mutex. The client thread holds its own
// reference to everything it uses (WindowsSocketHelper and the sink), so a
// thread that outlives stop()'s bounded wait never touches freed memory.
//
// Shutdown: stop() asks the thread to send the bye and end (it is the one
// writer of the socket). When the thread has not ended within the bounded
// wait (a send to a peer that reads nothing, a name lookup that never
// answers), stop() sets the abort flag and shuts the socket down, which ends
// every wait on it at once, waits once more and then leaves the thread to
// end by itself.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp.h"
#include "platform/os/event.h"
#include "shared/online/network_request_queue.h"
#include "shared/online/score_protocol.h"
#include "shared/online/score_record.h"

// Every time constant of the client (milliseconds unless said otherwise).
// Tests shorten them.
struct ScoreClientTiming {
    int pollMs = 20;            // one receive poll; the pause between awaiting rounds
    int emptyPolls = 2000;      // a receive gives up after this many empty polls
    int sendTries = 10;         // a send gives up after this many tries ...
    int sendRetryMs = 1000;     // ... each waiting at most this long for the socket
    int connectWaitMs = 10000;  // a connection attempt in progress
    int stopWaitMs = 2000;      // stop(): each of its two bounded waits
};

// What a program keeps of the client's work. Every operation runs on the
// client thread.
class ScoreClientSink {
public:
    virtual ~ScoreClientSink() = default;

    // The four words of the player-name message.
    virtual std::array<uint32_t, 4> playerName() = 0;
    // Request 2: entry 0 of the 25 local tables; false when the program
    // uploads no scores (nothing is sent).
    virtual bool collectTopScores(std::array<ScoreRecord, score_protocol::kTables>& out) = 0;
    // Request 3: the replay file of a slot; empty when there is none or the
    // program uploads no replays (nothing is sent).
    virtual std::vector<uint8_t> readReplayForUpload(int32_t slot) = 0;
    // Request 7: the incoming online tables back to their defaults.
    virtual void resetOnlineTables() = 0;
    // Request 15: the persistent flag block; nothing when the program has none.
    virtual std::optional<std::array<uint8_t, score_protocol::kFlagBlockBytes>> flagBlock() = 0;
    // True when the replies' record lists and ranks are kept: the client then
    // holds the two receive tables of 2500 records.
    virtual bool keepsLists() const = 0;
    virtual void storeRankingList(const ScoreRecord* records, int count) = 0;
    virtual void storeReplayList(const ScoreRecord* records, int count) = 0;
    virtual void setOwnRanks(const std::array<int32_t, score_protocol::kTables>& ranks) = 0;
    // Commit acknowledgements 0 and 1.
    virtual void clearOnlineRanking() = 0;
    virtual void finishReplayList() = 0;
    // A replay that answers a replay query.
    virtual void writeReceivedReplay(std::span<const uint8_t> bytes) = 0;
    // The client is online (each run of the thread while it is).
    virtual void reportOnline() = 0;
    // A line for the program's log.
    virtual void log(const std::string& line) = 0;
};

// The bridge's sink: it keeps nothing (the update information is the
// client's own) and sends no scores, replays or flag block.
class UpdateOnlySink final : public ScoreClientSink {
public:
    std::array<uint32_t, 4> playerName() override { return {}; }
    bool collectTopScores(std::array<ScoreRecord, score_protocol::kTables>&) override { return false; }
    std::vector<uint8_t> readReplayForUpload(int32_t) override { return {}; }
    void resetOnlineTables() override {}
    std::optional<std::array<uint8_t, score_protocol::kFlagBlockBytes>> flagBlock() override {
        return std::nullopt;
    }
    bool keepsLists() const override { return false; }
    void storeRankingList(const ScoreRecord*, int) override {}
    void storeReplayList(const ScoreRecord*, int) override {}
    void setOwnRanks(const std::array<int32_t, score_protocol::kTables>&) override {}
    void clearOnlineRanking() override {}
    void finishReplayList() override {}
    void writeReceivedReplay(std::span<const uint8_t>) override {}
    void reportOnline() override {}
    void log(const std::string&) override {}
};

struct ScoreClientOptions {
    std::string host;
    uint16_t port = score_protocol::kDefaultPort;
    uint32_t version = 100;                // hello and bye (major × 100 + minor)
    std::array<uint32_t, 2> identity{};    // the identity message
    ScoreClientTiming timing;
    // Name lookup; the platform's (first IPv4 address) when empty.
    std::function<std::optional<uint32_t>(const std::string&)> lookup;
};

// Everything the client thread uses; owned jointly by the WindowsSocket and
// its thread.
class WindowsSocketHelper {
public:
    static constexpr int kListRecords = static_cast<int>(score_protocol::kMaxListRecords);

    WindowsSocketHelper(ScoreClientOptions options, std::shared_ptr<ScoreClientSink> sink);
    virtual ~WindowsSocketHelper();
    WindowsSocketHelper(const WindowsSocketHelper&) = delete;
    WindowsSocketHelper& operator=(const WindowsSocketHelper&) = delete;

    // ---- Client thread --------------------------------------------------------
    void threadProc();
    // 0 connected, -1 failed (state 1).
    int connect();
    // Takes the first request off the list and runs it: 0 when it was sent
    // (or there was none), -1 when a send failed.
    int processRequest();
    // Reads and handles one reply: 0, -1 (socket error, closed, dropped) or
    // -2 (no bytes within the empty-poll limit); -3 when stop() interrupted.
    // Also 0, with nothing read, when requests wait to be sent first.
    int receiveReply();
    int receiveExact(std::span<uint8_t> out);
    // As above, counting empty polls in `emptyPolls`; with yieldToRequests it
    // returns 1 before any byte arrived when requests wait to be sent.
    int receiveExact(std::span<uint8_t> out, int& emptyPolls, bool yieldToRequests);
    // 0 when every byte is out, -1 otherwise (tries used up, socket error,
    // stop).
    int sendAll(std::span<const uint8_t> bytes);
    // The bye (when connected), then the socket closed: state 5.
    void close();
    void reconnect();
    void clearRequests();

    // ---- Shared ---------------------------------------------------------------
    const ScoreClientOptions options_;
    const std::shared_ptr<ScoreClientSink> sink_;
    std::array<uint32_t, 2> identity_{};
    std::atomic<int32_t> abort_{0};
    std::atomic<bool> quit_{false};
    std::atomic<int32_t> state_{0};
    std::atomic<int32_t> awaitedCode_{0};
    std::atomic<int32_t> updateAvailable_{0};
    std::atomic<bool> updateAnswered_{false};  // the update query was answered
    std::atomic<int32_t> reconnectCount_{0};
    std::atomic<bool> damagedReply_{false};  // see the header
    std::atomic<bool> running_{false};  // a run of the thread is under way (tests)
    std::atomic<uint64_t> runs_{0};     // runs of the thread finished (tests)
    mutable std::mutex updateMutex_;
    score_protocol::UpdateInfo updateInfo_;
    NetworkRequestQueue requests_;
    platform::os::Event workEvent_{platform::os::Event::Reset::Auto};
    platform::os::Event quitEvent_{platform::os::Event::Reset::Manual};
    platform::os::Event doneEvent_{platform::os::Event::Reset::Auto};
    platform::os::Event endedEvent_{platform::os::Event::Reset::Manual};
    // Guards the socket's descriptor against stop()'s shutdown: the client
    // thread holds it while it replaces or closes the connection, never
    // during a wait.
    std::mutex socketMutex_;
    platform::net::Connection socket_;

private:
    // Replies awaited, by kind.
    enum Awaited { kRanking, kReplay, kOwnRank, kReplayList, kUpdate, kQuery16, kAck, kReplayAck, kKinds };

    bool connectedState() const;
    bool awaiting() const;
    void await(Awaited kind, int32_t state);
    // True when the reply answers an awaited one (counted off).
    bool answer(Awaited kind);
    int sendRequest(const NetworkRequest& request);
    int sendData(uint32_t subtype, std::span<const uint8_t> payload, int32_t stateAfterHeader);
    int sendTopScores();
    void handleData(const score_protocol::Header& header, std::span<const uint8_t> payload, bool crcOk);
    void handleRecords(Awaited kind, std::span<const uint8_t> payload);
    bool bytesWaiting();
    void replaceSocket(platform::net::Connection fresh);
    void pause(int ms);

    std::array<int, kKinds> awaited_{};
    int headerPolls_ = 0;  // empty polls of the reply header awaited, across yields
    std::array<uint8_t, score_protocol::kHeaderBytes> recvHeader_{};
    std::vector<uint8_t> payload_;
    std::vector<ScoreRecord> rankingBuffer_;
    std::vector<ScoreRecord> replayListBuffer_;
    int32_t reportedOnline_ = 0;
};

class WindowsSocket {
public:
    WindowsSocket(ScoreClientOptions options, std::shared_ptr<ScoreClientSink> sink);
    // stop().
    virtual ~WindowsSocket();
    WindowsSocket(const WindowsSocket&) = delete;
    WindowsSocket& operator=(const WindowsSocket&) = delete;

    // Starts the client thread (state 0; it connects on its first run).
    void init();
    // Appends a request (code and its eight arguments a0 ... a7).
    void queueRequest(int32_t code, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0,
                      int32_t a4 = 0, int32_t a5 = 0, int32_t a6 = 0, int32_t a7 = 0);
    void queueRequestFront(int32_t code);
    NetworkRequestQueue& requestQueue() { return helper_->requests_; }
    // Signals the client thread when requests wait; nothing with an empty
    // list. Constant time, allocates nothing, never blocks on the network.
    void wake();
    // True when the client owes the main thread nothing: no run of its thread
    // under way and no request waiting for one, or the connection closed for
    // good (bye sent), or the client stopping. A batch of requests is over
    // when its replies arrived or it failed (a failure empties the list).
    bool settled() const;
    // Waits in real time until settled(), at most guardMs; true when settled.
    // Woken by the end of each run of the client thread, not by polling.
    bool waitUntilSettled(uint32_t guardMs);
    // The bye from the client thread, then the thread's end; bounded as the
    // header says. True when the thread ended in time.
    bool stop();

    int32_t state() const { return helper_->state_.load(); }
    // A data reply failed its CRC-32 and none arrived whole since.
    bool damagedReply() const { return helper_->damagedReply_.load(); }
    int32_t awaitedCode() const { return helper_->awaitedCode_.load(); }
    bool updateAvailable() const { return helper_->updateAvailable_.load() != 0; }
    // The server answered the update query (with or without an update).
    bool updateAnswered() const { return helper_->updateAnswered_.load(); }
    score_protocol::UpdateInfo updateInfo() const;
    // Tests: whether a wake is pending, and a wait for the end of a run.
    bool workSignalled() const { return helper_->workEvent_.isSet(); }
    bool running() const { return helper_->running_.load(); }
    uint64_t runsDone() const { return helper_->runs_.load(); }

private:
    std::shared_ptr<WindowsSocketHelper> helper_;
    std::thread thread_;
};
