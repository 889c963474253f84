#pragma once
// The score-server client's request queue.
//
// A NetworkRequest is one job for the client thread: a request code and
// eight int arguments, a0 ... a7 (unused arguments 0). Codes the game queues:
//   1 hello            2 score data        3 replay data of slot a0
//   4 ranking query (table a0, a1)          7 local score reset
//   8 commit (flag 0)  9 identification    10 own-rank query
//   11 replay-list query (a0, a1[, a2, a3]) 12 commit (flag 1)
//
// Thread rule: the main thread appends (start-up and the `network` command)
// while the client thread takes, inserts at the front and empties;
// every operation takes the queue's mutex for its whole duration, so a
// request is either wholly in the queue or not at all. Requests leave in the
// order they were appended.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

struct NetworkRequest {
    int32_t code = 0;
    std::array<int32_t, 8> args{};

    friend bool operator==(const NetworkRequest&, const NetworkRequest&) = default;
};

class NetworkRequestQueue {
public:
    // The list's length limit: appending to a queue that holds this many
    // requests throws std::length_error("list<T> too long").
    static constexpr size_t kDefaultLimit = 107374182;

    explicit NetworkRequestQueue(size_t limit = kDefaultLimit) : limit_(limit) {}
    NetworkRequestQueue(const NetworkRequestQueue&) = delete;
    NetworkRequestQueue& operator=(const NetworkRequestQueue&) = delete;

    // Appends at the back.
    void push(const NetworkRequest& request);
    // Inserts at the front (the client thread: a hello after a connection, an
    // identification after a reconnect).
    void pushFront(const NetworkRequest& request);
    // The request at the front, taken off the queue; nullopt when empty.
    std::optional<NetworkRequest> pop();
    size_t size() const;
    bool empty() const { return size() == 0; }
    // A copy of the queue, front first (diagnostics and tests).
    std::vector<NetworkRequest> snapshot() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<NetworkRequest> requests_;
    size_t limit_;
};
