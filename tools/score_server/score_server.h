#pragma once
// The score server's loop: one thread, one epoll loop, no thread per client.
//
// Every connection is non-blocking; a readable connection is read for at
// most kReadBudget bytes per turn and a writable one written as far as the
// socket takes, so a flooding client cannot starve the others and a stalled
// one only fills its own output. Limits per connection: the framing caps of
// the codec (a framing or CRC error drops it), an idle time-out, a cap on
// output the client has not read, and a cap on open connections (a
// connection past it is closed at once).
//
// Thread rule: run() on one thread; stop through the flag it polls.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/score_server/score_session.h"

struct ServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = score_protocol::kDefaultPort;
    std::string database;
    SessionOptions session;
    int idleTimeoutMs = 60000;
    size_t maxConnections = 8192;
    size_t maxUnreadOutput = 40 * 1024 * 1024;
};

class ScoreServer {
public:
    static constexpr size_t kReadBudget = 256 * 1024;

    // Opens the database and the listener; nothing (and `error`) on failure.
    static std::unique_ptr<ScoreServer> create(const ServerOptions& options, std::string* error);
    ~ScoreServer();

    uint16_t port() const;
    const std::string& address() const { return options_.address; }
    // Serves until `stop` is set (polled every 100 ms at most).
    void run(const std::atomic<bool>& stop);

private:
    struct Impl;
    explicit ScoreServer(const ServerOptions& options);
    ServerOptions options_;
    std::unique_ptr<Impl> impl_;
};
