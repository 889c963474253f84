/*
 * A background thread accepts loopback connections and answers them in turn, while test threads
 * set replies and read the request log under mutex_. The thread copies the reply chosen for a
 * request before sending it, so a later change affects only later requests. A reply may stall
 * before its head or partway through its body. Idle waits and stalls are kept short and repeated
 * so that quit_ is noticed soon.
 */
#include "tests/support/http_test_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/net/event_loop.h"
#include "platform/net/tcp.h"

namespace test_support {
namespace {

// Passed anew to each receive and send, so it does not limit a whole request.
constexpr int kIoTimeoutMs = 10000;

}  // namespace

HttpTestServer::HttpTestServer() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // Once this wait ends port_ no longer changes, so port() needs no lock; it stays 0 when
    // listening failed.
    released_.wait(lock, [this] { return port_ != 0 || quit_.load(); });
}

HttpTestServer::~HttpTestServer() {
    // Set before release() so that a held reply, once woken, sees the end of the server and stops
    // sending.
    quit_.store(true);
    release();
    thread_.join();
}

void HttpTestServer::setReply(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    // Call setReplyFor after setReply, since replies set earlier for single targets are dropped
    // here.
    targetReplies_.clear();
    release_ = false;
}

void HttpTestServer::setReplyFor(std::string target, Reply reply) {
    std::lock_guard lock(mutex_);
    targetReplies_[std::move(target)] = std::move(reply);
}

HttpTestServer::Reply HttpTestServer::textReply(std::string text, int status) {
    Reply reply;
    reply.status = status;
    reply.announcedLength = text.size();
    reply.bodyBytes = text.size();
    // The sizes are read above because the text is moved here. The copy has no bounds check and
    // relies on answer() staying within bodyBytes.
    reply.fill = [text = std::move(text)](uint64_t offset, std::span<uint8_t> out) {
        std::copy_n(text.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
    };
    return reply;
}

void HttpTestServer::release() {
    {
        std::lock_guard lock(mutex_);
        release_ = true;
    }
    released_.notify_all();
}

std::vector<std::string> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::function<void(uint64_t, std::span<uint8_t>)> HttpTestServer::prefixedBody(std::string prefix) {
    // Each byte depends only on its absolute offset, so block borders do not matter: with prefix
    // "abc", offset 2 and three bytes give "cxx".
    return [prefix = std::move(prefix)](uint64_t offset, std::span<uint8_t> out) {
        for (size_t i = 0; i < out.size(); ++i) {
            const uint64_t at = offset + i;
            out[i] = at < prefix.size() ? static_cast<uint8_t>(prefix[at]) : uint8_t{'x'};
        }
    };
}

void HttpTestServer::serve() {
    std::optional<platform::net::Listener> listener = platform::net::Listener::open("127.0.0.1", 0);
    platform::net::EventLoop loop;
    {
        std::lock_guard lock(mutex_);
        if (!listener || !loop.valid()) {
            // Ends the constructor's wait and skips the loop below, which would use the missing
            // listener.
            quit_.store(true);
        } else {
            port_ = listener->port();
            loop.add(listener->fd(), 0, true, false);
        }
    }
    released_.notify_all();
    std::vector<platform::net::Event> events;
    while (!quit_.load()) {
        if (!loop.wait(50, events) || events.empty()) {
            continue;
        }
        while (std::optional<platform::net::Connection> client = listener->accept()) {
            client->setNonBlocking(false);
            answer(*client);
        }
    }
}

bool HttpTestServer::hold(platform::net::Connection& connection) {
    bool released = false;
    while (!released && !quit_.load()) {
        // Extra bytes from the client are read and dropped; any status but Ok counts as the client
        // having left.
        if (connection.waitReadable(0)) {
            uint8_t probe = 0;
            const auto result = connection.read(std::span(&probe, 1));
            if (result.status != platform::net::IoStatus::Ok) {
                clientLeft_.store(true);
                return false;
            }
        }
        std::unique_lock lock(mutex_);
        released =
            released_.wait_for(lock, std::chrono::milliseconds(20), [this] { return release_; });
    }
    return !quit_.load();
}

void HttpTestServer::answer(platform::net::Connection& connection) {
    // The request head, up to its empty line.
    std::string head;
    uint8_t byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
        if (connection.receiveExact(std::span(&byte, 1), kIoTimeoutMs) !=
            platform::net::IoStatus::Ok) {
            break;
        }
        head.push_back(static_cast<char>(byte));
    }
    const size_t space = head.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "/a". Without any space both
    // searches yield npos and nothing is recorded.
    const size_t secondSpace = head.find(' ', space + 1);
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        reply = reply_;
        if (space != std::string::npos && secondSpace != std::string::npos) {
            std::string target = head.substr(space + 1, secondSpace - space - 1);
            if (const auto found = targetReplies_.find(target); found != targetReplies_.end()) {
                reply = found->second;
            }
            // Logged before anything is sent, so a client that has its answer finds its target in
            // requests().
            requests_.push_back(std::move(target));
        }
    }
    if (reply.holdHead && !hold(connection)) {
        return;
    }
    std::string header =
        "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nConnection: close\r\n";
    if (reply.announcedLength) {
        header += "Content-Length: " + std::to_string(*reply.announcedLength) + "\r\n";
    }
    header += "\r\n";
    if (connection.sendAll(
            std::span(reinterpret_cast<const uint8_t*>(header.data()), header.size()),
            kIoTimeoutMs) != platform::net::IoStatus::Ok) {
        return;
    }
    std::vector<uint8_t> block(65536);
    for (uint64_t sent = 0; sent < reply.bodyBytes;) {
        // Equality is enough because limit stops blocks at holdAfter: for 100000 of 200000 bytes,
        // blocks of 65536 and 34464 land on it. A holdAfter equal to bodyBytes never holds, as the
        // loop has ended.
        if (sent == reply.holdAfter && !hold(connection)) {
            return;
        }
        uint64_t limit =
            sent < reply.holdAfter ? std::min(reply.bodyBytes, reply.holdAfter) : reply.bodyBytes;
        if (sent >= reply.trickleAfter) {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickleMs));
            if (quit_.load()) {
                return;
            }
            limit = sent + 1;
        } else if (limit > reply.trickleAfter) {
            // Cuts the block so that the slow part starts exactly at trickleAfter.
            limit = reply.trickleAfter;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), limit - sent));
        // fill must be set whenever bodyBytes is above 0; an empty body never calls it.
        reply.fill(sent, std::span(block.data(), n));
        if (connection.sendAll(std::span(block.data(), n), kIoTimeoutMs) !=
            platform::net::IoStatus::Ok) {
            return;
        }
        sent += n;
    }
}

}  // namespace test_support
