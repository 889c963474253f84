#pragma once
// A small HTTP server for the download tests, on 127.0.0.1 with a port the
// system picks, serving one reply (the test's choice of status, announced
// length, body, pace and disconnect) to every GET, or a reply of its own to
// a chosen path, one connection at a time, on a thread of its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform::net {
class Connection;
}

namespace test_support {

class HttpTestServer {
public:
    struct Reply {
        int status = 200;
        // The Content-Length sent; nothing: none (the close ends the body).
        std::optional<uint64_t> announcedLength;
        uint64_t bodyBytes = 0;  // bytes sent before the connection closes
        // Fills body bytes [offset, offset + out.size()).
        std::function<void(uint64_t offset, std::span<uint8_t> out)> fill;
        // After this many body bytes the reply waits until the client goes
        // away (or the server ends).
        uint64_t holdAfter = UINT64_MAX;
        // Reads the request and then sends nothing at all, held the same way.
        bool holdHead = false;
        // After this many body bytes the rest goes one byte at a time, each
        // after a pause of trickleMs, until the client goes away.
        uint64_t trickleAfter = UINT64_MAX;
        uint32_t trickleMs = 100;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t port() const { return port_; }
    // The reply to every path; removes the replies of setReplyFor.
    void setReply(Reply reply);
    // The reply to the one request target `target` ("/path").
    void setReplyFor(std::string target, Reply reply);
    // A complete reply with `text` as its body.
    static Reply textReply(std::string text, int status = 200);
    // The request targets served so far ("/path").
    std::vector<std::string> requests() const;
    // True once a held reply saw its client go away.
    bool clientLeftWhileHeld() const { return clientLeft_.load(); }

    // A body of `size` bytes: `prefix`, then 'x' up to the end.
    static std::function<void(uint64_t, std::span<uint8_t>)> prefixedBody(std::string prefix);

private:
    void release();
    void serve();
    void answer(platform::net::Connection& connection);
    // Waits for release() (true) or for the client to go away or the server
    // to end (false).
    bool hold(platform::net::Connection& connection);

    uint16_t port_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<bool> clientLeft_{false};
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    Reply reply_;
    std::map<std::string, Reply> targetReplies_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace test_support
