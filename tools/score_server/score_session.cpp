/*
 * Turns the bytes of one connection into calls on the score store and answers queued in out_.
 * take() appends input to in_, process() cuts frames from it at consumed_ and passes them to
 * handle(), and queries go on to handleQuery(). Score records gather in pending_ until a commit.
 * With deferred commits the caller then fetches the batch with takeUpload(), stores it, and
 * reports through committed() before process() handles more. A false result means the connection
 * is to end. The hostile modes bend the output in reply(), replyData() and greet().
 */
#include "tools/score_server/score_session.h"

#include <charconv>
#include <utility>

#include "shared/byte_order.h"
#include "shared/crc32.h"

namespace sp = score_protocol;

namespace {

constexpr size_t kRankingLimit = 100;
constexpr size_t kKeptInputCapacity = 256 * 1024;
constexpr size_t kReplayListLimit = 2500;
// A replay file's score: header words at 0x10, the score the fifth to eighth,
// big-endian, least significant first.
constexpr size_t kReplayScoreOffset = 0x20;

}  // namespace

// Exact names are tried first, then "disconnect" with an optional count: "disconnect:3" gives
// Disconnect and writes 3, while plain "disconnect" leaves *disconnectAfter as it was.
// "disconnectx" and "disconnect:" give nothing.
std::optional<HostileMode> parseHostileMode(std::string_view text, int* disconnectAfter) {
    struct Name {
        std::string_view name;
        HostileMode mode;
    } static constexpr kNames[] = {
        {"garbage", HostileMode::Garbage},   {"huge", HostileMode::Huge},
        {"oversize", HostileMode::Oversize}, {"partial", HostileMode::Partial},
        {"badcrc", HostileMode::BadCrc},     {"unsolicited", HostileMode::Unsolicited},
        {"silent", HostileMode::Silent},
    };
    for (const Name& n : kNames) {
        if (text == n.name) {
            return n.mode;
        }
    }
    if (text.starts_with("disconnect")) {
        std::string_view rest = text.substr(10);
        if (rest.empty()) {
            return HostileMode::Disconnect;
        }
        int n = 0;
        if (rest.front() == ':') {
            rest.remove_prefix(1);
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
            // The end check refuses trailing text such as "3x", ec catches a missing or
            // overflowing number, and n >= 0 refuses "-1".
            if (ec == std::errc{} && end == rest.data() + rest.size() && n >= 0) {
                if (disconnectAfter != nullptr) {
                    *disconnectAfter = n;
                }
                return HostileMode::Disconnect;
            }
        }
    }
    return std::nullopt;
}

// The share holds replays weakly, so null means either an unknown key or a replay whose last owner
// has let go. In the second case *crc has been written all the same; test the pointer, not the
// CRC.
ScoreStore::Replay ReplayShare::find(const Key& key, uint32_t* crc) const {
    const auto it = held_.find(key);
    if (it == held_.end()) {
        return nullptr;
    }
    *crc = it->second.crc;
    return it->second.replay.lock();
}

// Sweeping out expired entries before each insert keeps the map no larger than the replays still
// alive plus the new one. An entry under the same key is replaced.
void ReplayShare::keep(const Key& key, const ScoreStore::Replay& replay, uint32_t crc) {
    std::erase_if(held_, [](const auto& entry) { return entry.second.replay.expired(); });
    held_[key] = {replay, crc};
}

ScoreSession::ScoreSession(ScoreStore& store, const SessionOptions& options, ClientQuota* quota)
    : store_(store), options_(options), quota_(quota) {}

// Sends something in two hostile modes and nothing otherwise. process() calls it again after each
// handled message in Unsolicited mode, so it must bear repetition.
void ScoreSession::greet() {
    if (options_.hostile == HostileMode::Garbage) {
        uint32_t state = options_.seed;
        std::vector<uint8_t> noise(512);
        for (uint8_t& b : noise) {
            // The 32-bit state wraps around, and the same seed gives the same 512 bytes, so a run
            // can be repeated.
            state = state * 214013u + 2531011u;
            b = static_cast<uint8_t>(state >> 16);
        }
        out_.append(noise);
        closeAfterFlush_ = true;
    } else if (options_.hostile == HostileMode::Unsolicited) {
        reply(sp::commitAck(sp::kCommitScores));
        reply(sp::replayAck());
        const uint8_t replay[] = {1, 2, 3, 4};
        replyData(sp::kReplay, replay);
        sp::UpdateInfo offer{100, 101, 4, 0, "example.invalid", "/p.exe", "p.exe"};
        replyData(sp::kUpdateInfo, sp::encodeUpdateInfo(offer));
    }
}

// Silent mode drops answers here, at the last step, so messages are still parsed, stored and
// charged to the quota as usual.
void ScoreSession::reply(std::span<const uint8_t> bytes) {
    if (options_.hostile != HostileMode::Silent) {
        out_.append(bytes);
    }
}

void ScoreSession::replyData(uint32_t subtype, std::span<const uint8_t> payload) {
    switch (options_.hostile) {
    case HostileMode::Huge: {
        // Two bare headers, one announcing a single byte more than the cap and one the largest
        // 32-bit length. No payload follows, and the caller's payload is ignored.
        for (uint32_t length : {sp::kMaxDataLength + 1, 0xFFFFFFFFu}) {
            const uint32_t w[] = {length, 0, subtype};
            reply(sp::encodeSimple(sp::kData, w));
        }
        return;
    }
    case HostileMode::Oversize: {
        // One byte past what a client accepts for this subtype, with the bytes really sent.
        const size_t length = sp::maxPayload(sp::Reader::Client, subtype) + 1;
        reply(sp::data(subtype, std::vector<uint8_t>(length, 0x5A)));
        return;
    }
    case HostileMode::BadCrc: {
        sp::Bytes bytes = sp::data(subtype, payload);
        // XOR with 0xFF changes the byte whatever it held; the payload itself stays intact.
        bytes[8] ^= 0xFF;  // word 2
        reply(bytes);
        return;
    }
    default:
        reply(sp::data(subtype, payload));
    }
}

// Handled bytes stay at the front of in_ until the next call here. This may move or free the
// buffer, so a frame's payload, which points into it, must not be used across a call.
void ScoreSession::take(std::span<const uint8_t> bytes) {
    if (consumed_ == in_.size()) {
        // A large upload's room is given back once it is handled: the input
        // budget counts what is buffered, not what was once.
        if (in_.capacity() > kKeptInputCapacity) {
            in_ = {};
        }
        in_.clear();
        consumed_ = 0;
    } else if (consumed_ > in_.size() / 2) {
        // Waiting until more than half is consumed means fewer bytes are moved than were handled:
        // with 600 of 1000 consumed, 400 move; with 400 consumed, nothing does.
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    in_.insert(in_.end(), bytes.begin(), bytes.end());
}

// Gives the whole size of the message at consumed_, or 0 when nothing is buffered. While the
// header is incomplete the answer is the header size, a lower bound that may grow once the length
// can be read.
size_t ScoreSession::frontMessageSize() const {
    const std::span<const uint8_t> rest = std::span(in_).subspan(consumed_);
    if (rest.empty()) {
        return 0;
    }
    if (rest.size() < sp::kHeaderBytes) {
        return sp::kHeaderBytes;
    }
    const sp::Header h = sp::decodeHeader(rest.first<sp::kHeaderBytes>());
    if (h.type() == sp::kData) {
        // A length past the caps is a framing error that process() reports.
        return sp::kHeaderBytes + std::min<size_t>(h.length(), sp::kMaxDataLength);
    }
    if (h.type() == sp::kQuery && h.words[3] == sp::kReplay) {
        return sp::kHeaderBytes + sp::kReplayQueryTailBytes;
    }
    return sp::kHeaderBytes;
}

bool ScoreSession::hasWholeMessage() const {
    const size_t size = frontMessageSize();
    // Without the test for 0, an empty buffer would count as a whole message.
    return size != 0 && buffered() >= size;
}

// The result is the full size of the unfinished message, not the bytes still to come; 0 means the
// front message is whole or there is none.
size_t ScoreSession::incompleteMessageSize() const {
    const size_t size = frontMessageSize();
    return buffered() < size ? size : 0;
}

// A null payload is answered as one of zero length. A CRC passed in must be that of this payload,
// since it goes into the header unchecked. Hostile modes take the replyData() path so that they
// can alter the answer.
void ScoreSession::replyShared(uint32_t subtype, OutputQueue::Shared payload,
                               std::optional<uint32_t> crc) {
    const std::span<const uint8_t> bytes =
        payload ? std::span<const uint8_t>(*payload) : std::span<const uint8_t>{};
    if (options_.hostile != HostileMode::None) {
        replyData(subtype, bytes);
        return;
    }
    // One CRC pass per reply at most (none when the caller knows it); the
    // payload itself is referenced.
    std::array<uint8_t, sp::kHeaderBytes> header{};
    sp::encodeHeader(sp::dataHeader(subtype, bytes.size(), crc ? *crc : crc32(bytes)), header);
    out_.append(header);
    out_.appendShared(std::move(payload));
}

// Sets no limit on messages or output, though a deferred commit still stops the handling.
bool ScoreSession::receive(std::span<const uint8_t> bytes) {
    take(bytes);
    return process(static_cast<size_t>(-1), static_cast<size_t>(-1));
}

bool ScoreSession::process(size_t maxMessages, size_t outputCap) {
    // The cap is tested before a message, not after, so one answer may carry the output past it.
    // Stopping here returns true and leaves the remaining input for a later call.
    for (size_t handled = 0; handled < maxMessages && out_.pending() <= outputCap && !awaitingCommit_;
         ++handled) {
        const sp::Frame frame =
            sp::parseFrame(std::span(in_).subspan(consumed_), sp::Reader::Server);
        if (frame.status == sp::FrameStatus::Error) {
            brokeProtocol_ = true;
            return false;
        }
        if (frame.status == sp::FrameStatus::NeedMore) {
            break;
        }
        const bool keep = handle(frame);
        // Advanced after handle(), because the frame's payload is a view into in_.
        consumed_ += frame.size;
        if (!keep) {
            return false;
        }
        // The count is raised before the test, so a setting of 0 closes after the first message,
        // just as 1 does.
        if (options_.hostile == HostileMode::Disconnect && ++messages_ >= options_.disconnectAfter) {
            closeAfterFlush_ = true;  // the Nth message's answer goes out, then the close
            return false;
        }
        if (options_.hostile == HostileMode::Unsolicited) {
            greet();
        }
    }
    return true;
}

bool ScoreSession::handle(const sp::Frame& frame) {
    const sp::Header& h = frame.header;
    switch (h.type()) {
    case sp::kBye:
        closeAfterFlush_ = true;
        return false;
    case sp::kIdentity: {
        const PlayerId id{h.words[1], h.words[2]};
        // An unset player_ differs from any id, so the first identity is charged too; repeating
        // the current one costs nothing. A null quota_ means no quota applies.
        if (player_ != id && quota_ != nullptr && !quota_->takeIdentityChange()) {
            return false;
        }
        player_ = id;
        return true;
    }
    case sp::kData:
        if (!frame.crcMatches) {
            brokeProtocol_ = true;
            return false;
        }
        if (h.subtype() == sp::kRankingList && frame.payload.size() == ScoreRecord::kPackedBytes) {
            if (quota_ != nullptr && !quota_->takeRecord()) {
                return false;
            }
            // Bounds what a connection can gather before a commit; further records are left out
            // and the connection goes on.
            if (pending_.size() < kMaxPendingRecords) {
                pending_.push_back(ScoreRecord::makeDefault());
                pending_.back().fromWire(frame.payload.first<ScoreRecord::kPackedBytes>());
            }
        } else if (h.subtype() == sp::kReplay) {
            if (quota_ != nullptr && !quota_->takeReplay(frame.payload.size())) {
                return false;
            }
            // The score ends at 0x20 + 16 = 48 bytes, so a shorter payload would be read past its
            // end. Such a replay, or one sent before an identity, skips the store.
            if (player_ && frame.payload.size() >= kReplayScoreOffset + 16) {
                std::array<uint32_t, 4> score{};
                for (size_t i = 0; i < 4; ++i) {
                    score[i] = loadBE32(frame.payload.data() + kReplayScoreOffset + 4 * i);
                }
                if (store_.storeReplay(*player_, score, frame.payload) < 0) {
                    return false;  // not taken: no acknowledgement
                }
            }
            reply(sp::replayAck());
        }
        return true;
    case sp::kQuery:
        return handleQuery(frame);
    case sp::kCommit:
        if (h.words[3] == sp::kCommitScores) {
            // Moving the records out leaves pending_ empty for the next batch, and awaitingCommit_
            // stops process() after this message, so no later message overtakes the commit.
            if (player_ && !pending_.empty() && options_.deferCommits) {
                // Acknowledged by committed(), once the caller has made it.
                upload_ = Upload{*player_, std::exchange(pending_, {})};
                awaitingCommit_ = true;
                return true;
            }
            if (player_ && !pending_.empty() && store_.storeScores(*player_, pending_) < 0) {
                return false;  // not stored: no acknowledgement
            }
            // Also reached without an identity: the records are then discarded and the commit
            // acknowledged.
            pending_.clear();
        }
        reply(sp::commitAck(h.words[3]));
        return true;
    default:
        return true;  // hello, name and unknown types: nothing to answer
    }
}

// Hands the batch over once; the exchange empties upload_, which a plain move would leave set.
// awaitingCommit_ stays set until committed().
std::optional<ScoreSession::Upload> ScoreSession::takeUpload() {
    return std::exchange(upload_, std::nullopt);
}

// A count of 0 is success; a negative one ends the connection. Input may have been left buffered
// during the wait, so process() has to be called again afterwards.
bool ScoreSession::committed(int stored) {
    awaitingCommit_ = false;
    if (stored < 0) {
        return false;  // not stored: no acknowledgement
    }
    reply(sp::commitAck(sp::kCommitScores));
    return true;
}

bool ScoreSession::handleQuery(const sp::Frame& frame) {
    const sp::Header& h = frame.header;
    // A query the database answers counts against the query quota; past it,
    // the connection ends unanswered.
    const uint32_t subtype = h.words[3];
    const bool stored = subtype == sp::kRankingList || subtype == sp::kReplay ||
                        subtype == sp::kOwnRanks || subtype == sp::kReplayList;
    // Charged before any lookup, so a replay served from the share costs as much as one read from
    // the store.
    if (stored && quota_ != nullptr && !quota_->takeQuery()) {
        return false;
    }
    // A query the database could not answer ends the connection unanswered.
    switch (subtype) {
        case sp::kRankingList: {
            const int table = sp::unpackTableWord(h.words[1]).table();
            // A word that names no table gets an empty list without asking the store, so an unset
            // result can only mean that the store failed.
            const auto records =
                table >= 0 ? store_.ranking(table, kRankingLimit) : std::vector<ScoreRecord>{};
            if (!records) {
                return false;
            }
            replyData(sp::kRankingList, sp::encodeRecords(*records));
            break;
        }
        case sp::kReplay: {
            // Two levels of absence: an unset optional is a store failure and ends the connection,
            // while a set one holding null means no replay and is answered with an empty payload.
            std::optional<OutputQueue::Shared> replay = OutputQueue::Shared{};
            std::optional<uint32_t> crc;
            if (frame.payload.size() == sp::kReplayQueryTailBytes) {
                std::array<uint32_t, 4> score{};
                for (size_t i = 0; i < 4; ++i) {
                    score[i] = loadBE32(frame.payload.data() + 4 * i);
                }
                // The key holds each value passed to store_.replay() below; leaving one out would
                // let two different replays share an entry.
                const ReplayShare::Key key = {h.words[1], h.words[2], score[0],   score[1],
                                              score[2],   score[3],   h.words[4], h.words[5]};
                uint32_t heldCrc = 0;
                ScoreStore::Replay held =
                    options_.replays ? options_.replays->find(key, &heldCrc) : nullptr;
                if (held) {
                    replay = std::move(held);
                    crc = heldCrc;
                } else {
                    replay = store_.replay({h.words[1], h.words[2]}, score, h.words[4], h.words[5]);
                    // The CRC is worked out here once, kept for later connections and reused for
                    // this reply. A missing replay is not kept, so the next query asks the store
                    // again.
                    if (replay && *replay && options_.replays) {
                        crc = crc32(**replay);
                        options_.replays->keep(key, *replay, *crc);
                    }
                }
            }
            if (!replay) {
                return false;
            }
            replyShared(sp::kReplay, std::move(*replay), crc);
            break;
        }
        case sp::kOwnRanks: {
            // Before an identity is known the answer is 25 zeros, without a store call.
            const auto ranks = player_ ? store_.ranks(*player_) : std::array<int32_t, 25>{};
            if (!ranks) {
                return false;
            }
            replyData(sp::kOwnRanks, sp::encodeOwnRanks(*ranks));
            break;
        }
        case sp::kReplayList: {
            const sp::TableQuery q = sp::unpackTableWord(h.words[1]);
            std::optional<std::vector<ScoreRecord>> records = std::vector<ScoreRecord>{};
            // a3 is passed on when a2 is 1 and replaced by 0 when a2 is 0; a larger a2 or an
            // invalid table gets an empty list.
            if (q.table() >= 0 && q.a2 <= 1) {
                records =
                    store_.replayList(q.table(), static_cast<int>(q.a2),
                                      q.a2 == 1 ? static_cast<int>(q.a3) : 0, kReplayListLimit);
            }
            if (!records) {
                return false;
            }
            replyData(sp::kReplayList, sp::encodeRecords(*records));
            break;
        }
        case sp::kUpdateInfo:
            // With no update to offer, the client still gets an answer, a block of zeros, rather
            // than being left waiting.
            replyData(sp::kUpdateInfo, options_.updateInfo
                                           ? sp::encodeUpdateInfo(*options_.updateInfo)
                                           : sp::Bytes(sp::kUpdateInfoBytes, 0));
            break;
        default:
            break;  // subtype 16 and unknown ones: no reply
    }
    return true;
}
