#pragma once
// The score server's loop: one thread, one epoll loop, no thread per client.
//
// Every connection is non-blocking. Connections with work are served in
// turn, one turn each per pass of the loop: a turn reads at most
// kReadBudget bytes and handles at most `limits.messagesPerTurn` messages
// for at most about 2 ms (one message at least), so a flooding client cannot
// starve the others. Back-pressure: a connection handles no message and is
// not read while its unsent output is above `limits.outputCap` (or all
// connections' output is above the output budget, which counts a replay
// being sent to several connections once), and is not read while it
// holds a whole unhandled message or the input budget of all connections is
// spent. Making room instead of waiting for the greedy: a connection whose
// answers stay unread past the message deadline is dropped, and while all
// output is above its budget the connections whose output stood still
// longest are dropped; while connections wait for input room, unfinished
// large messages whose senders sent nothing for a second go, the longest
// silent first; a new connection when every slot is taken drops the one idle
// longest. Limits: the framing caps of the codec (a framing or CRC error
// drops it), a deadline per message, an idle time-out (no byte moved either
// way), open connections per source address (one past it is closed at
// once), and the rate quotas of ServerLimits. The memory bound is
// ServerLimits'.
//
// Uploads' commits on PostgreSQL run on a few connections of their own, off
// the loop (UploadCommits): a connection waiting for its commit handles and
// reads nothing more until the commit is over and acknowledged, while the
// loop serves everyone else.
//
// Thread rule: run() on one thread; stop through the flag it polls.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "tools/score_server/score_limits.h"
#include "tools/score_server/score_session.h"

struct ServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = score_protocol::kDefaultPort;
    std::string database;
    SessionOptions session;
    int idleTimeoutMs = 60000;
    size_t maxConnections = 8192;
    // On PostgreSQL: the database connections that commit uploads, each on
    // a thread of its own, besides the loop's for everything else (0: the
    // loop commits them itself, one at a time). SQLite ignores it (the
    // command line refuses it there). Each commits every upload queued by
    // then together, so a few keep up with a thousand clients; more only
    // share the database's cores.
    int storeConnections = 4;
    ServerLimits limits;
};

class ScoreServer {
public:
    static constexpr size_t kReadBudget = 256 * 1024;

    // Opens the listener, then the database; nothing on failure, and `error`
    // says why (naming the address, or the database without its password).
    static std::unique_ptr<ScoreServer> create(const ServerOptions& options, std::string* error);
    ~ScoreServer();

    uint16_t port() const;
    const std::string& address() const { return options_.address; }
    // Serves until `stop` is set (polled every 100 ms at most);
    // `betweenTurns` runs on this thread before every turn.
    void run(const std::atomic<bool>& stop, const std::function<void()>& betweenTurns = nullptr);
    // The update information the next connections are offered.
    void setUpdateInfo(std::optional<score_protocol::UpdateInfo> info);

private:
    struct Impl;
    explicit ScoreServer(const ServerOptions& options);
    ServerOptions options_;
    std::unique_ptr<Impl> impl_;
};
