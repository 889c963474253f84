/*
 * Fetches one resource over plain HTTP and passes its body to a sink in chunks, using a libcurl
 * that is loaded on first use. httpGet() builds a transfer on its stack and drives it with a
 * perform-and-poll loop on the calling thread, where curl's callbacks and the sink run too. The
 * callbacks record activity and collect the body, and the loop checks cancellation and the time
 * limits between polls. Whichever check ends the transfer early sets the status and `stopped_`,
 * and that outcome takes precedence over curl's own error. Another thread may cancel through the
 * HttpCancel, whose mutex guards the registered curl handle.
 */
#include "platform/net/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/shared_library.h"
#include "platform/os/stop_signals.h"

namespace platform::net {
namespace {

// libcurl, loaded at the first transfer: a game that downloads nothing
// never maps it and the libraries it needs (a good part of the program's
// start-up otherwise). Loaded once, kept to the end of the process.
struct CurlApi {
    CURLcode (*globalInit)(long);
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
    CURLM* (*multiInit)();
    CURLMcode (*multiCleanup)(CURLM*);
    CURLMcode (*multiAddHandle)(CURLM*, CURL*);
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
    CURLMcode (*multiPerform)(CURLM*, int*);
    CURLMsg* (*multiInfoRead)(CURLM*, int*);
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
    CURLMcode (*multiWakeup)(CURLM*);
    std::string error;  // why it could not be loaded; empty when it was
};

// The loaded library and its global set-up, or why not.
const CurlApi& curlApi() {
    // Initialisation of a local static runs once even when several threads arrive together. A
    // failure is kept as well, so later transfers report the same error without another attempt.
    static const CurlApi api = [] {
        CurlApi loaded{};
        platform::os::SharedLibrary library("libcurl", {"libcurl.so.4"});
        library
            .bind("curl_global_init", loaded.globalInit)
            .bind("curl_easy_init", loaded.easyInit)
            .bind("curl_easy_cleanup", loaded.easyCleanup)
            .bind("curl_easy_setopt", loaded.easySetopt)
            .bind("curl_easy_getinfo", loaded.easyGetinfo)
            .bind("curl_easy_strerror", loaded.easyStrerror)
            .bind("curl_multi_init", loaded.multiInit)
            .bind("curl_multi_cleanup", loaded.multiCleanup)
            .bind("curl_multi_add_handle", loaded.multiAddHandle)
            .bind("curl_multi_remove_handle", loaded.multiRemoveHandle)
            .bind("curl_multi_perform", loaded.multiPerform)
            .bind("curl_multi_info_read", loaded.multiInfoRead)
            .bind("curl_multi_poll", loaded.multiPoll)
            .bind("curl_multi_wakeup", loaded.multiWakeup);
        loaded.error = library.error();
        // The error is tested first, because globalInit may only be called when the library and
        // its functions were found.
        if (loaded.error.empty() && loaded.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            loaded.error = "curl could not be initialised";
        }
        return loaded;
    }();
    return api;
}

// unique_ptr skips its deleter for a null handle, so a failed easyInit needs no special care.
struct EasyDeleter {
    void operator()(CURL* easy) const { curlApi().easyCleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curlApi().multiCleanup(multi); }
};

using SteadyClock = std::chrono::steady_clock;

// The longest the transfer loop sleeps in one poll.
constexpr int kPollCapMs = 1000;

}  // namespace

// One transfer: the curl handles, the chunk buffer and the outcome. Lives on
// the stack of httpGet; registered with the HttpCancel while it runs.
class HttpTransfer {
public:
    HttpTransfer(HttpCancel& cancel, const HttpSink& sink, uint64_t maxBytes)
        : cancel_(cancel), sink_(sink), maxBytes_(maxBytes) {
        // take() never fills the buffer beyond this size, so it does not reallocate during the
        // transfer.
        buffer_.reserve(kHttpChunkBytes);
    }

    // Works once per object, since counters, flags and the result are not reset.
    HttpResult run(const HttpRequest& request);

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<HttpTransfer*>(self);
        // Must come before take(): the first pace window then starts with the byte count from
        // before this piece.
        transfer->noteActivity();
        return transfer->take(std::span(reinterpret_cast<const uint8_t*>(data), size * count));
    }
    static size_t onHeader(char*, size_t size, size_t count, void* self) {
        // Header lines count as an answer too, so they end the wait for the first byte and start
        // the pace window.
        static_cast<HttpTransfer*>(self)->noteActivity();
        return size * count;
    }
    // The connection is made and the request is about to go out.
    static int onConnected(void* self, char*, char*, int, int) {
        auto* transfer = static_cast<HttpTransfer*>(self);
        transfer->connected_ = true;
        // Restarts the clock, so the time spent connecting is not charged to the first-byte limit.
        transfer->lastActivity_ = SteadyClock::now();
        return CURL_PREREQFUNC_OK;
    }
    void noteActivity() {
        lastActivity_ = SteadyClock::now();
        // Only the first byte opens a window here; later windows are opened by tooSlow().
        if (!answered_) {
            answered_ = true;
            windowStart_ = lastActivity_;
            windowBytes_ = received_;
        }
    }
    // After the connection: ends the transfer as TimedOut when the first
    // byte or the next piece is overdue (true), else lowers `pollMs` to the
    // time left.
    bool overdue(const HttpTimeouts& timeouts, int& pollMs);
    // After the first byte of the answer: ends the transfer as TimedOut when
    // a whole pace window passed with too few body bytes (true).
    bool tooSlow(const HttpTimeouts& timeouts);

    // A piece of the body as curl delivers it; 0 stops the transfer.
    size_t take(std::span<const uint8_t> piece);
    bool flush();
    void attach(CURLM* multi);
    void detach();

    HttpCancel& cancel_;
    const HttpSink& sink_;
    const uint64_t maxBytes_;
    CURL* easy_ = nullptr;
    std::vector<uint8_t> buffer_;
    uint64_t received_ = 0;
    HttpResult result_;
    bool stopped_ = false;  // result_.status says why
    bool connected_ = false;
    bool answered_ = false;  // a byte of the answer arrived
    SteadyClock::time_point lastActivity_;
    // The pace window under way: when it began and received_ then.
    SteadyClock::time_point windowStart_;
    uint64_t windowBytes_ = 0;
};

bool HttpTransfer::overdue(const HttpTimeouts& timeouts, int& pollMs) {
    if (!connected_) {
        return false;  // curl's connect time-out covers this phase
    }
    // The pace is checked first, because a server that trickles single bytes keeps renewing the
    // idle clock and would never count as silent.
    if (answered_ && tooSlow(timeouts)) {
        return true;
    }
    const uint32_t limitMs = answered_ ? timeouts.idleMs : timeouts.firstByteMs;
    const auto quietMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             SteadyClock::now() - lastActivity_)
                             .count();
    if (quietMs < static_cast<int64_t>(limitMs)) {
        // With a limit of 5000 ms and 4700 ms of silence, the poll is cut to 301 ms. The extra
        // millisecond makes up for the rounding down of the elapsed time, so that the limit has
        // passed on waking.
        pollMs = static_cast<int>(
            std::min<int64_t>(pollMs, static_cast<int64_t>(limitMs) - quietMs + 1));
        return false;
    }
    result_.status = HttpStatus::TimedOut;
    result_.error = answered_ ? "the server sent nothing for " + std::to_string(limitMs) +
                                    " ms after " + std::to_string(received_) + " body bytes"
                              : "the server did not answer within " + std::to_string(limitMs) +
                                    " ms of the connection";
    stopped_ = true;
    return true;
}

bool HttpTransfer::tooSlow(const HttpTimeouts& timeouts) {
    // A zero in either setting switches the pace check off.
    if (timeouts.minBytesPerSecond == 0 || timeouts.lowSpeedWindowMs == 0) {
        return false;
    }
    const auto now = SteadyClock::now();
    const auto windowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_).count();
    if (windowMs < static_cast<int64_t>(timeouts.lowSpeedWindowMs)) {
        return false;
    }
    // The product is formed in 64 bits: 1000 bytes a second over a window of 10000 ms needs 10000
    // bytes.
    const uint64_t needed =
        uint64_t{timeouts.minBytesPerSecond} * timeouts.lowSpeedWindowMs / 1000;
    const uint64_t got = received_ - windowBytes_;
    if (got >= needed) {
        // The next window starts from zero, so a fast start does not make up for a later stall.
        windowStart_ = now;
        windowBytes_ = received_;
        return false;
    }
    result_.status = HttpStatus::TimedOut;
    result_.error = "the server sent " + std::to_string(got) + " body bytes in " +
                    std::to_string(windowMs) + " ms, fewer than " +
                    std::to_string(timeouts.minBytesPerSecond) + " a second, after " +
                    std::to_string(received_) + " body bytes";
    stopped_ = true;
    return true;
}

// Runs inside multiPerform on the transfer's own thread. The order of checks keeps the body of an
// unwanted answer away from the sink.
size_t HttpTransfer::take(std::span<const uint8_t> piece) {
    const size_t taken = piece.size();
    if (cancel_.cancelled()) {
        result_.status = HttpStatus::Cancelled;
        stopped_ = true;
        return 0;
    }
    // The status code is asked for at the first piece and then reused.
    if (result_.httpCode == 0) {
        curlApi().easyGetinfo(easy_, CURLINFO_RESPONSE_CODE, &result_.httpCode);
    }
    if (result_.httpCode != 200) {
        result_.status = HttpStatus::BadStatus;
        stopped_ = true;
        return 0;
    }
    received_ += piece.size();
    // A body of exactly `maxBytes_` passes; one byte more fails. The piece that crosses the limit
    // is not buffered, though earlier full chunks may already have reached the sink.
    if (received_ > maxBytes_) {
        result_.status = HttpStatus::TooLarge;
        stopped_ = true;
        return 0;
    }
    while (!piece.empty()) {
        // If 100 bytes of room are left and the piece has 250, the first 100 complete the chunk,
        // which is flushed, and the other 150 begin the next one.
        const size_t room = kHttpChunkBytes - buffer_.size();
        const size_t n = std::min(room, piece.size());
        buffer_.insert(buffer_.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n));
        piece = piece.subspan(n);
        if (buffer_.size() == kHttpChunkBytes && !flush()) {
            return 0;
        }
    }
    // curl takes any count other than the delivered one as a failure, and `piece` is empty by now,
    // hence the size saved at the start.
    return taken;
}

bool HttpTransfer::flush() {
    if (buffer_.empty()) {
        return true;
    }
    // Checked again here, so that a cancel during a large piece or before the final chunk still
    // keeps the sink from being called.
    if (cancel_.cancelled()) {
        result_.status = HttpStatus::Cancelled;
        stopped_ = true;
        return false;
    }
    if (!sink_(buffer_)) {
        result_.status = HttpStatus::SinkFailed;
        stopped_ = true;
        return false;
    }
    // Counts only what the sink accepted, whereas `received_` counts what arrived.
    result_.bodyBytes += buffer_.size();
    buffer_.clear();
    return true;
}

// From here until detach(), cancel() can wake this transfer's poll.
void HttpTransfer::attach(CURLM* multi) {
    std::lock_guard lock(cancel_.mutex_);
    cancel_.transfer_ = multi;
}

void HttpTransfer::detach() {
    std::lock_guard lock(cancel_.mutex_);
    cancel_.transfer_ = nullptr;
}

HttpResult HttpTransfer::run(const HttpRequest& request) {
    const CurlApi& curl = curlApi();
    // The function pointers may be unset in this case, so nothing of curl may be called.
    if (!curl.error.empty()) {
        result_.error = curl.error;
        return result_;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl.easyInit());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl.multiInit());
    if (!easy || !multi) {
        result_.error = "curl could not be initialised";
        return result_;
    }
    easy_ = easy.get();
    const std::string url =
        "http://" + request.host + ":" + std::to_string(request.port) + request.path;
    char errorText[CURL_ERROR_SIZE] = {};
    curl.easySetopt(easy_, CURLOPT_URL, url.c_str());
    curl.easySetopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
    // Redirects are not followed: a 302 ends as BadStatus like any other code than 200.
    curl.easySetopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easySetopt(easy_, CURLOPT_PROXY, "");
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl.easySetopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // At least 1 ms, because curl reads 0 as its own default connect time-out.
    curl.easySetopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<uint32_t>(1, request.timeouts.connectMs)));
    curl.easySetopt(easy_, CURLOPT_PREREQFUNCTION, &HttpTransfer::onConnected);
    curl.easySetopt(easy_, CURLOPT_PREREQDATA, this);
    curl.easySetopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl.easySetopt(easy_, CURLOPT_HEADERDATA, this);
    curl.easySetopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpChunkBytes));
    curl.easySetopt(easy_, CURLOPT_ERRORBUFFER, errorText);
    if (!request.userAgent.empty()) {
        curl.easySetopt(easy_, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    curl.easySetopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl.easySetopt(easy_, CURLOPT_WRITEDATA, this);
    curl.multiAddHandle(multi.get(), easy_);
    // A cancel() before this point finds no handle to wake, but it has set the flag that the loop
    // tests before its first step.
    attach(multi.get());

    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        // A stop request of the process (SIGTERM, SIGINT) cancels as
        // cancel() does, within one poll.
        if (cancel_.cancelled() || platform::os::stopRequested().load(std::memory_order_relaxed)) {
            result_.status = HttpStatus::Cancelled;
            stopped_ = true;
            break;
        }
        int running = 0;
        if (curl.multiPerform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl.multiInfoRead(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                // The result is only noted here; the queue is read to its end before the loop
                // finishes.
                code = message->data.result;
                done = true;
            }
        }
        if (done) {
            break;
        }
        // The cap also bounds how late a stop request or a slow pace is noticed when no traffic
        // wakes the poll.
        int pollMs = kPollCapMs;
        if (overdue(request.timeouts, pollMs)) {
            break;
        }
        if (curl.multiPoll(multi.get(), nullptr, 0, pollMs, nullptr) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    // Must happen before `multi` is destroyed at the end of this function, or cancel() could wake
    // a handle that is gone.
    detach();
    // take() sets the code only when a body arrives, so an answer without one is read here.
    if (result_.httpCode == 0) {
        curl.easyGetinfo(easy_, CURLINFO_RESPONSE_CODE, &result_.httpCode);
    }
    curl.multiRemoveHandle(multi.get(), easy_);
    // A callback that returned 0 makes curl report a write error; the recorded status is the real
    // reason and is returned instead.
    if (stopped_) {
        return result_;
    }
    if (code == CURLE_OK && result_.httpCode != 200) {
        // Reached by answers without a body, such as an empty 404, which never pass through
        // take().
        result_.status = HttpStatus::BadStatus;
    } else if (code == CURLE_OK) {
        // Delivers the last, partly filled chunk. If that fails, flush() has already set the
        // status, which is kept.
        result_.status = flush() ? HttpStatus::Ok : result_.status;
    } else {
        // The error buffer holds the more specific message when curl filled it; otherwise the
        // general text for the code is used.
        result_.error = errorText[0] != '\0' ? errorText : curl.easyStrerror(code);
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT:
                // Once a status code has been received, the server was evidently reached, so the
                // case counts as a failed transfer.
                result_.status =
                    result_.httpCode == 0 ? HttpStatus::CannotConnect : HttpStatus::Failed;
                break;
            case CURLE_OPERATION_TIMEDOUT:
                // The only time-out given to curl is the one for connecting; the later limits are
                // handled by overdue().
                result_.status = HttpStatus::TimedOut;
                break;
            case CURLE_PARTIAL_FILE:
                // The connection closed before the announced length had arrived.
                result_.status = HttpStatus::Incomplete;
                break;
            default:
                result_.status = HttpStatus::Failed;
                break;
        }
    }
    return result_;
}

void HttpCancel::cancel() {
    // Held across the wake-up, so detach() has to wait and the handle cannot be destroyed in
    // between.
    std::lock_guard lock(mutex_);
    // Set before the wake-up, so the woken loop finds it at its next check. It stays set here, so
    // a later transfer with the same object is cancelled at once unless it is reset.
    cancelled_.store(true);
    if (transfer_ != nullptr) {
        curlApi().multiWakeup(static_cast<CURLM*>(transfer_));
    }
}

HttpResult httpGet(const HttpRequest& request, HttpCancel& cancel, const HttpSink& sink) {
    HttpTransfer transfer(cancel, sink, request.maxBytes);
    return transfer.run(request);
}

const char* httpStatusName(HttpStatus status) {
    switch (status) {
        case HttpStatus::Ok:
            return "ok";
        case HttpStatus::Cancelled:
            return "cancelled";
        case HttpStatus::CannotConnect:
            return "cannot connect";
        case HttpStatus::BadStatus:
            return "status not 200";
        case HttpStatus::TooLarge:
            return "body longer than expected";
        case HttpStatus::Incomplete:
            return "body ended early";
        case HttpStatus::SinkFailed:
            return "cannot store the body";
        case HttpStatus::TimedOut:
            return "timed out";
        case HttpStatus::Failed:
            // Shares the final return with any value outside the enumeration.
            break;
    }
    return "transfer failed";
}

}  // namespace platform::net
