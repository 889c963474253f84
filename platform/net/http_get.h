#pragma once
// HTTP GET on libcurl, for the patch download.
//
// Plain http only (no other scheme, no redirects, no proxy), one request per
// call. The body goes to the caller's sink in chunks of kHttpChunkBytes (the
// last one shorter), in order; the sink is called on the calling thread.
// The answer must be status 200: any other status fails before a byte of
// its body reaches the sink. A body longer than `maxBytes` fails as soon as
// the byte past the cap arrives, and so does a body shorter than its
// announced length (the peer closed early).
//
// Cancelling: HttpCancel is shared by the thread that runs httpGet and any
// other thread; cancel() wakes the transfer at once, and no further chunk
// reaches the sink after cancel() returns, except the one the sink may be
// receiving at that moment. A stop request of the process
// (platform/os/stop_signals.h) cancels every transfer within a second.
//
// Time-outs (steady clock, milliseconds): the connection must be made within
// `connectTimeoutMs` (name lookup included), the first byte of the answer
// must arrive within `firstByteTimeoutMs` of the connection, and no pause
// between two received pieces may last `idleTimeoutMs`. Once the answer has
// begun, the body must also keep a pace: fewer than `minBytesPerSecond` body
// bytes a second over a whole `lowSpeedWindowMs` (windows counted from the
// first byte of the answer, one after another) end it too, so a server that
// trickles a byte now and then cannot hold a transfer open for ever. A
// transfer that misses one ends as TimedOut, with the phase in its error
// text.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

namespace platform::net {

inline constexpr size_t kHttpChunkBytes = 131072;

struct HttpTimeouts {
    uint32_t connectMs = 30000;
    uint32_t firstByteMs = 60000;
    uint32_t idleMs = 60000;
    uint32_t lowSpeedWindowMs = 60000;
    uint32_t minBytesPerSecond = 1024;  // 0: no pace is asked
};

struct HttpRequest {
    std::string host;  // a name or a dotted address
    uint16_t port = 80;
    std::string path;  // starts with '/'; the caller has checked its characters
    uint64_t maxBytes = 0;
    std::string userAgent;
    HttpTimeouts timeouts;
};

enum class HttpStatus {
    Ok,
    Cancelled,
    CannotConnect,  // name lookup or connection failed
    BadStatus,      // an answer other than 200
    TooLarge,       // more than maxBytes arrived
    Incomplete,     // the peer ended the body before its announced length
    SinkFailed,     // the sink refused a chunk
    TimedOut,       // no connection, no answer or no more data in time
    Failed,         // anything else the transfer reported
};

struct HttpResult {
    HttpStatus status = HttpStatus::Failed;
    long httpCode = 0;       // 0 when no answer arrived
    uint64_t bodyBytes = 0;  // bytes handed to the sink
    std::string error;       // the transfer's reason, for the log
};

class HttpCancel {
public:
    HttpCancel() = default;
    HttpCancel(const HttpCancel&) = delete;
    HttpCancel& operator=(const HttpCancel&) = delete;

    // Any thread; idempotent.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

private:
    friend class HttpTransfer;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    void* transfer_ = nullptr;  // the running transfer's wake handle, under mutex_
};

// The chunk; false stops the transfer (SinkFailed).
using HttpSink = std::function<bool(std::span<const uint8_t> chunk)>;

HttpResult httpGet(const HttpRequest& request, HttpCancel& cancel, const HttpSink& sink);

const char* httpStatusName(HttpStatus status);

}  // namespace platform::net
