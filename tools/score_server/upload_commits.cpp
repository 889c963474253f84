/*
 * Hands uploads from the loop's thread to worker threads and carries their results back. submit()
 * appends a job and wakes one worker; the worker moves a batch out of the queue, stores it with
 * the mutex released, then appends one ticket and result per job to done_ and signals the
 * descriptor that leads the loop to finished(). jobs_, done_ and stopping_ are shared and touched
 * only under mutex_, while each store belongs to a single worker.
 */
#include "tools/score_server/upload_commits.h"

#include <algorithm>

std::unique_ptr<UploadCommits> UploadCommits::open(const std::string& database, int connections,
                                                   std::string* error) {
    std::unique_ptr<UploadCommits> commits(new UploadCommits());
    if (!commits->wakeup_.valid()) {
        if (error != nullptr) {
            *error = "cannot make the commits' wake-up descriptor";
        }
        return nullptr;
    }
    for (int i = 0; i < connections; ++i) {
        auto store = ScoreStore::open(database, error);
        if (!store) {
            return nullptr;  // no thread runs yet
        }
        commits->stores_.push_back(std::move(store));
    }
    for (auto& store : commits->stores_) {
        commits->threads_.emplace_back([c = commits.get(), s = store.get()] { c->work(*s); });
    }
    return commits;
}

UploadCommits::~UploadCommits() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void UploadCommits::submit(uint64_t ticket, const PlayerId& player, std::vector<ScoreRecord> records) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({ticket, player, std::move(records)});
    }
    queued_.notify_one();
}

std::vector<std::pair<uint64_t, int>> UploadCommits::finished() {
    // Cleared before the results are taken, so that no wake-up is lost: a commit ending after the
    // swap signals again, and one ending between the two steps costs at most a wake-up that finds
    // nothing.
    wakeup_.clear();
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

void UploadCommits::work(ScoreStore& store) {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
            return;
        }
        // Every queued upload, up to the bounds, goes into this commit,
        // oldest first; a player's second upload waits for a later one.
        std::vector<Job> batch;
        size_t records = 0;
        for (auto it = jobs_.begin();
             it != jobs_.end() && batch.size() < kMaxBatchUploads && records < kMaxBatchRecords;) {
            const bool taken = std::any_of(batch.begin(), batch.end(),
                                           [&](const Job& j) { return j.player == it->player; });
            if (taken) {
                ++it;
                continue;
            }
            // The bound is tested before an upload is taken, not after: with 2,000 records in the
            // batch an upload of 500 still joins, and the commit holds 2,500.
            records += it->records.size();
            batch.push_back(std::move(*it));
            it = jobs_.erase(it);
        }
        lock.unlock();
        std::vector<ScoreStore::PlayerUpload> uploads;
        for (const Job& job : batch) {
            uploads.push_back({job.player, job.records});
        }
        const std::vector<int> stored = store.storeUploads(uploads);
        lock.lock();
        // A result list shorter than the batch gives -1 for the rest, so every ticket taken from
        // the queue is answered.
        for (size_t i = 0; i < batch.size(); ++i) {
            done_.emplace_back(batch[i].ticket, i < stored.size() ? stored[i] : -1);
        }
        wakeup_.signal();
    }
}
