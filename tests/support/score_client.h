#pragma once
// A score-protocol client over a blocking loopback connection, for the
// score server's tests.

#include <optional>
#include <span>
#include <vector>

#include "platform/net/tcp.h"
#include "shared/online/score_protocol.h"

namespace test_support {

inline constexpr int kScoreClientTimeoutMs = 5000;
// How long receive() waits for an answer by default: a guard for a hang, not a
// speed bound (an answer or a close ends the wait at once; the machine may be
// loaded). A wait that expects nothing passes its own short bound.
inline constexpr int kScoreClientAnswerMs = 60000;

struct ScoreReply {
    score_protocol::Header header;
    std::vector<uint8_t> payload;
};

// A client speaking the codec over a blocking connection.
class ScoreClient {
public:
    explicit ScoreClient(uint16_t port) {
        auto c = platform::net::Connection::connect("127.0.0.1", port, kScoreClientTimeoutMs);
        if (c) {
            socket_ = std::move(*c);
        }
    }
    bool connected() const { return socket_.valid(); }
    bool send(const score_protocol::Bytes& bytes) {
        return socket_.sendAll(bytes, kScoreClientTimeoutMs) == platform::net::IoStatus::Ok;
    }
    // One reply; nothing on a framing error, a time-out or a closed stream.
    std::optional<ScoreReply> receive(int timeoutMs = kScoreClientAnswerMs) {
        std::vector<uint8_t> bytes(score_protocol::kHeaderBytes);
        if (socket_.receiveExact(bytes, timeoutMs) != platform::net::IoStatus::Ok) {
            return std::nullopt;
        }
        score_protocol::Frame f = score_protocol::parseFrame(bytes, score_protocol::Reader::Client);
        if (f.status == score_protocol::FrameStatus::Error) {
            return std::nullopt;
        }
        if (f.status == score_protocol::FrameStatus::NeedMore) {
            const size_t extra = f.header.type() == score_protocol::kData ? f.header.length() : 0;
            bytes.resize(score_protocol::kHeaderBytes + extra);
            if (socket_.receiveExact(std::span(bytes).subspan(score_protocol::kHeaderBytes), timeoutMs) !=
                platform::net::IoStatus::Ok) {
                return std::nullopt;
            }
            f = score_protocol::parseFrame(bytes, score_protocol::Reader::Client);
        }
        if (f.status != score_protocol::FrameStatus::Complete || !f.crcMatches) {
            return std::nullopt;
        }
        return ScoreReply{f.header, {f.payload.begin(), f.payload.end()}};
    }
    platform::net::Connection& socket() { return socket_; }

private:
    platform::net::Connection socket_;
};

}  // namespace test_support
