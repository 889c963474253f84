/*
 * A mutex-guarded double-ended queue that hands requests from one thread to another. Requests are
 * copied in and out under the lock, so no caller keeps a reference into the queue.
 */
#include "shared/online/network_request_queue.h"

#include <stdexcept>

void NetworkRequestQueue::push(const NetworkRequest& request) {
    std::lock_guard lock(mutex_);
    // Tested under the same lock as the append, so two callers cannot both take the last place.
    if (requests_.size() >= limit_) {
        throw std::length_error("list<T> too long");
    }
    requests_.push_back(request);
}

void NetworkRequestQueue::pushFront(const NetworkRequest& request) {
    // Never throws: the client thread inserts its own one request, and an
    // exception there would end the process.
    std::lock_guard lock(mutex_);
    requests_.push_front(request);
}

std::optional<NetworkRequest> NetworkRequestQueue::pop() {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) {
        return std::nullopt;
    }
    // Copied before pop_front(), which destroys the element.
    NetworkRequest front = requests_.front();
    requests_.pop_front();
    return front;
}

size_t NetworkRequestQueue::size() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::vector<NetworkRequest> NetworkRequestQueue::snapshot() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

void NetworkRequestQueue::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}
