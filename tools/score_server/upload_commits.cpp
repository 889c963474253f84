#include "tools/score_server/upload_commits.h"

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
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        const int stored = store.storeScores(job.player, job.records);
        lock.lock();
        done_.emplace_back(job.ticket, stored);
        wakeup_.signal();
    }
}
