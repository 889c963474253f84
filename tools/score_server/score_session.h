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
// Bytes are taken apart from their handling: take() only buffers, process()
// handles at most a given number of whole messages and stops early while the
// unsent output is above a cap, so the server bounds the work and the output
// of each connection per turn. A replay reply references the stored bytes
// instead of copying them. A client past its quota (ClientQuota) or whose
// upload the database could not take is dropped without an acknowledgement:
// the protocol has no error reply, and the game reads a closed connection as
// a failed request.
//
// Thread rule: the server's loop thread.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/online/score_protocol.h"
#include "tools/score_server/score_limits.h"
#include "tools/score_server/score_output.h"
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

// Replays still being sent to some connection, by the query words that name
// them (handle, score, date, time): another query for one is answered with
// those bytes, read from the database moments before, instead of one more
// read of up to 16 MiB. Nothing is kept once no connection holds it.
class ReplayShare {
public:
    using Key = std::array<uint32_t, 8>;
    // The replay and its CRC-32 (in `crc`); null when none is held.
    ScoreStore::Replay find(const Key& key, uint32_t* crc) const;
    void keep(const Key& key, const ScoreStore::Replay& replay, uint32_t crc);

private:
    struct Held {
        std::weak_ptr<const std::vector<uint8_t>> replay;
        uint32_t crc = 0;
    };
    std::map<Key, Held> held_;
};

struct SessionOptions {
    std::optional<score_protocol::UpdateInfo> updateInfo;
    ReplayShare* replays = nullptr;  // shared by the sessions; null: none shared
    // Whether an upload's commit is handed to the caller (takeUpload, then
    // committed()) instead of being made on the session's store at once.
    bool deferCommits = false;
    HostileMode hostile = HostileMode::None;
    int disconnectAfter = 3;
    uint32_t seed = 1;  // garbage bytes
};

class ScoreSession {
public:
    // Records held for one commit; more are dropped.
    static constexpr size_t kMaxPendingRecords = 1000;

    // `quota` (may be null: no quota) outlives the session.
    ScoreSession(ScoreStore& store, const SessionOptions& options, ClientQuota* quota = nullptr);

    // What a fresh connection is sent before anything is read.
    void greet();
    // Buffers received bytes.
    void take(std::span<const uint8_t> bytes);
    // Handles up to `maxMessages` whole buffered messages, stopping before
    // the next one while output() holds more than `outputCap` bytes. False
    // when the connection must end (after what output() holds is sent when
    // closeAfterFlush(), else at once).
    bool process(size_t maxMessages, size_t outputCap);
    // take() and process() without bounds.
    bool receive(std::span<const uint8_t> bytes);
    OutputQueue& output() { return out_; }
    // With deferCommits: an upload whose commit the caller is to make (once;
    // the session handles nothing more until committed()).
    struct Upload {
        PlayerId player;
        std::vector<ScoreRecord> records;
    };
    std::optional<Upload> takeUpload();
    // Whether an upload waits for committed().
    bool awaitingCommit() const { return awaitingCommit_; }
    // The upload's commit is over: `stored` as storeScores returns it. False
    // when the connection must end (the upload failed: no acknowledgement).
    bool committed(int stored);
    bool closeAfterFlush() const { return closeAfterFlush_; }
    // Whether it ended on a framing or CRC error (what an attack or a
    // broken client sends).
    bool brokeProtocol() const { return brokeProtocol_; }
    // Bytes held and not yet handled.
    size_t buffered() const { return in_.size() - consumed_; }
    // Whether a whole message waits to be handled.
    bool hasWholeMessage() const;
    // The size of the first message not yet whole (header and payload, as
    // far as its header is known: 32 before), or 0 when the buffered bytes
    // start with a whole message or are empty.
    size_t incompleteMessageSize() const;

private:
    // False: drop the connection.
    bool handle(const score_protocol::Frame& frame);
    void reply(std::span<const uint8_t> bytes);
    void replyData(uint32_t subtype, std::span<const uint8_t> payload);
    // `crc` is the payload's CRC-32 (computed here when not given).
    void replyShared(uint32_t subtype, OutputQueue::Shared payload,
                     std::optional<uint32_t> crc = std::nullopt);
    // False: drop the connection.
    bool handleQuery(const score_protocol::Frame& frame);

    // The size of the message at the front of the unhandled bytes as far as
    // known (see incompleteMessageSize), 0 when nothing is buffered.
    size_t frontMessageSize() const;

    ScoreStore& store_;
    const SessionOptions& options_;
    ClientQuota* quota_;
    std::vector<uint8_t> in_;
    size_t consumed_ = 0;
    OutputQueue out_;
    std::optional<PlayerId> player_;
    std::vector<ScoreRecord> pending_;
    std::optional<Upload> upload_;  // handed over by takeUpload()
    bool awaitingCommit_ = false;
    int messages_ = 0;
    bool closeAfterFlush_ = false;
    bool brokeProtocol_ = false;
};
