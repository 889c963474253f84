#pragma once
// One score-server connection's protocol side, apart from its socket: bytes
// in, replies out. The server's loop owns one per connection; the fuzz target
// drives one directly.
//
// Replies: data records are held until commit 0, stored in one transaction,
// then 64/0; query 1 gives 16/1 with up to 100 records of the table, best
// first; query 4 gives 16/4 with the 25 ranks of the declared identity; query
// 8 gives 16/8 with the table's records that have a replay (for (i, j, 1, k)
// its stage-replay entries of key k); commit 1 gives 64/1; data 2 is linked
// to the identity's record of the replay's score, then 80; query 2 gives 16/2
// with the replay or an empty 16/2; query 32 gives 16/32 from the update-info
// file, or 400 zero bytes; a bye ends the connection. A framing or CRC error
// ends it at once.
//
// Thread rule: the server's loop thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/score_protocol.h"
#include "tools/score_server/score_store.h"

// Misbehaviour on purpose, for the client's tests.
enum class HostileMode {
    None,
    Garbage,      // random bytes, then close
    Huge,         // data headers of length 268435457 and 0xFFFFFFFF
    Oversize,     // valid CRC, lengths past the client's caps
    Partial,      // replies one byte at a time
    BadCrc,       // data replies with a wrong CRC
    Unsolicited,  // 64, 80, 16/2 and 16/32 sent unasked
    Disconnect,   // closes after the Nth message
    Silent,       // reads, never answers
};

// "garbage", "huge", ..., "disconnect" or "disconnect:N".
std::optional<HostileMode> parseHostileMode(std::string_view text, int* disconnectAfter);

struct SessionOptions {
    std::optional<score_protocol::UpdateInfo> updateInfo;
    HostileMode hostile = HostileMode::None;
    int disconnectAfter = 3;
    uint32_t seed = 1;  // garbage bytes
};

class ScoreSession {
public:
    // Records held for one commit; more are dropped.
    static constexpr size_t kMaxPendingRecords = 1000;

    ScoreSession(ScoreStore& store, const SessionOptions& options);

    // What a fresh connection is sent before anything is read.
    void greet();
    // Takes received bytes and handles every whole message in them. False
    // when the connection must end (after what output() holds is sent when
    // closeAfterFlush(), else at once).
    bool receive(std::span<const uint8_t> bytes);
    std::vector<uint8_t>& output() { return out_; }
    bool closeAfterFlush() const { return closeAfterFlush_; }
    // Bytes held that are not yet a whole message.
    size_t buffered() const { return in_.size() - consumed_; }

private:
    // False: drop the connection.
    bool handle(const score_protocol::Frame& frame);
    void reply(std::span<const uint8_t> bytes);
    void replyData(uint32_t subtype, std::span<const uint8_t> payload);
    void handleQuery(const score_protocol::Frame& frame);

    ScoreStore& store_;
    const SessionOptions& options_;
    std::vector<uint8_t> in_;
    size_t consumed_ = 0;
    std::vector<uint8_t> out_;
    std::optional<PlayerId> player_;
    std::vector<ScoreRecord> pending_;
    int messages_ = 0;
    bool closeAfterFlush_ = false;
};
