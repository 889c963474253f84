/*
 * Queues outgoing bytes as pieces, either owned buffers or shared blocks, and drains them from the
 * front. The sender reads front() and reports what it sent through consume(); offset_ counts the
 * bytes already sent of the first piece. Empty input is never queued, so an empty front() means an
 * empty queue.
 */
#include "tools/score_server/score_output.h"

#include <algorithm>

namespace {

// Small replies are gathered into one owned piece up to this size.
constexpr size_t kOwnedPieceBytes = 64 * 1024;

}  // namespace

void OutputQueue::append(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    // Shared bytes are never appended to. With 60 KiB in the last piece, 5 KiB more starts a new
    // one; a single append above the limit is kept whole in its own piece. Growing a piece can
    // move its bytes, so don't hold a span from front() across this call.
    if (pieces_.empty() || pieces_.back().shared ||
        pieces_.back().owned.size() + bytes.size() > kOwnedPieceBytes) {
        pieces_.push_back({});
    }
    std::vector<uint8_t>& owned = pieces_.back().owned;
    owned.insert(owned.end(), bytes.begin(), bytes.end());
    pending_ += bytes.size();
    ownedPending_ += bytes.size();
}

void OutputQueue::appendShared(Shared bytes) {
    if (!bytes || bytes->empty()) {
        return;
    }
    pending_ += bytes->size();
    pieces_.push_back({{}, std::move(bytes)});
}

std::span<const uint8_t> OutputQueue::front() const {
    if (pieces_.empty()) {
        return {};
    }
    return pieces_.front().bytes().subspan(offset_);
}

void OutputQueue::consume(size_t n) {
    while (n > 0 && !pieces_.empty()) {
        const size_t left = pieces_.front().bytes().size() - offset_;
        const size_t take = n < left ? n : left;
        offset_ += take;
        pending_ -= take;
        // Shared bytes were never added to ownedPending_, so only pending_ drops for them.
        ownedPending_ -= pieces_.front().shared ? 0 : take;
        n -= take;
        if (offset_ == pieces_.front().bytes().size()) {
            pieces_.pop_front();
            offset_ = 0;
        }
    }
}

void OutputQueue::clear() {
    pieces_.clear();
    offset_ = 0;
    pending_ = 0;
    ownedPending_ = 0;
}

std::vector<OutputQueue::Shared> OutputQueue::shared() const {
    std::vector<Shared> out;
    for (const Piece& p : pieces_) {
        // A block queued several times is listed once, compared by pointer and not by content.
        if (p.shared && std::find(out.begin(), out.end(), p.shared) == out.end()) {
            out.push_back(p.shared);
        }
    }
    return out;
}

std::vector<uint8_t> OutputQueue::copy() const {
    std::vector<uint8_t> out;
    out.reserve(pending_);
    // Only the first piece can be partly sent, so the skip drops to 0 after it.
    size_t skip = offset_;
    for (const Piece& p : pieces_) {
        const auto bytes = p.bytes().subspan(skip);
        out.insert(out.end(), bytes.begin(), bytes.end());
        skip = 0;
    }
    return out;
}
