#pragma once
// A connection's unsent replies as a queue of pieces: small replies are
// copied into an owned piece, a large payload (a replay) is referenced from
// one shared immutable buffer, so answering the same replay many times holds
// it once. The memory a queue holds is its owned bytes not yet sent, and the
// shared buffers it references (whole, however much of them is sent: other
// queues may reference the same ones).
//
// Thread rule: the server's loop thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

class OutputQueue {
public:
    using Shared = std::shared_ptr<const std::vector<uint8_t>>;

    // Copies `bytes` to the end of the queue.
    void append(std::span<const uint8_t> bytes);
    // Queues `bytes` by reference (no copy).
    void appendShared(Shared bytes);
    // Bytes not yet taken by consume().
    size_t pending() const { return pending_; }
    // Of those, the bytes of owned pieces (copies this queue alone holds).
    size_t ownedPending() const { return ownedPending_; }
    // The shared buffers referenced, each once, in the order queued.
    std::vector<Shared> shared() const;
    bool empty() const { return pending_ == 0; }
    // The next unsent bytes (a prefix of what is pending; empty when none).
    std::span<const uint8_t> front() const;
    // Marks `n` bytes of front() as sent.
    void consume(size_t n);
    void clear();
    // Everything pending, copied out (tests and the fuzz target).
    std::vector<uint8_t> copy() const;

private:
    struct Piece {
        std::vector<uint8_t> owned;
        Shared shared;
        std::span<const uint8_t> bytes() const {
            return shared ? std::span<const uint8_t>(*shared) : std::span<const uint8_t>(owned);
        }
    };
    std::deque<Piece> pieces_;
    size_t offset_ = 0;  // bytes of pieces_.front() already sent
    size_t pending_ = 0;
    size_t ownedPending_ = 0;
};
