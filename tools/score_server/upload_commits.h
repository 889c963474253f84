#pragma once
// Uploads committed on several database connections at once, off the
// server's loop: each connection has a thread of its own that takes the
// next queued upload and commits it in one transaction (ScoreStore::
// storeScores), so that several commits are under way together and the
// database groups their WAL flushes, while the loop goes on serving other
// connections. A finished commit is reported back to the loop, which only
// then acknowledges it (or drops the connection when it failed). Each
// connection keeps its own reconnect back-off.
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
    // The commits finished since the last call: ticket and what storeScores
    // returned (the records stored, -1 when nothing was).
    std::vector<std::pair<uint64_t, int>> finished();
    // Readable while finished() may have something: watch it in the loop.
    int wakeFd() const { return wakeup_.fd(); }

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
