#pragma once
// Uploads committed on several database connections at once, off the
// server's loop: each connection has a thread of its own that takes the
// uploads queued by then (up to a bound, one per player) and commits them
// together in one transaction (ScoreStore::storeUploads: one WAL flush and
// one change per count row for all of them; when that fails, each alone),
// so that several commits are under way together, while the loop goes on
// serving other connections. A finished commit is reported back to the
// loop, which only then acknowledges each upload in it (or drops the
// connection of one that failed). Each connection keeps its own reconnect
// back-off.
//
// Thread rule: submit(), finished() and the destructor on the loop's thread;
// the worker threads touch nothing else of the server.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/event_loop.h"
#include "tools/score_server/score_store.h"

class UploadCommits {
public:
    // `connections` stores opened on `database` (at least one); nothing, and
    // `error`, when one cannot be opened.
    static std::unique_ptr<UploadCommits> open(const std::string& database, int connections,
                                               std::string* error);
    // Waits for the commits under way; those still queued are not made.
    ~UploadCommits();
    UploadCommits(const UploadCommits&) = delete;
    UploadCommits& operator=(const UploadCommits&) = delete;

    // Queues `player`'s upload; `ticket` names it in finished().
    void submit(uint64_t ticket, const PlayerId& player, std::vector<ScoreRecord> records);
    // The uploads committed since the last call: ticket and what
    // storeScores would have returned (the records stored, -1 when nothing
    // was).
    std::vector<std::pair<uint64_t, int>> finished();
    // Readable while finished() may have something: watch it in the loop.
    int wakeFd() const { return wakeup_.fd(); }

    // The bounds of one commit: uploads, and records (reached by the last
    // upload taken).
    static constexpr size_t kMaxBatchUploads = 16;
    static constexpr size_t kMaxBatchRecords = 2048;

private:
    struct Job {
        uint64_t ticket;
        PlayerId player;
        std::vector<ScoreRecord> records;
    };
    UploadCommits() = default;
    void work(ScoreStore& store);

    platform::net::Wakeup wakeup_;
    std::vector<std::unique_ptr<ScoreStore>> stores_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Job> jobs_;
    std::vector<std::pair<uint64_t, int>> done_;
    bool stopping_ = false;
};
