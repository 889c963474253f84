#include "tools/score_server/score_server.h"

#include <chrono>
#include <unordered_map>
#include <vector>

#include "platform/net/event_loop.h"
#include "platform/net/tcp.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace net = platform::net;

constexpr uint64_t kListenerToken = 0;

struct Client {
    net::Connection socket;
    ScoreSession session;
    size_t sent = 0;  // bytes of session.output() already written
    Clock::time_point lastActivity;
    bool wantsWrite = false;
};

}  // namespace

struct ScoreServer::Impl {
    std::unique_ptr<ScoreStore> store;
    net::Listener listener;
    net::EventLoop loop;
    std::unordered_map<uint64_t, std::unique_ptr<Client>> clients;
    uint64_t nextToken = 1;
    uint32_t seed = 1;
};

std::unique_ptr<ScoreServer> ScoreServer::create(const ServerOptions& options, std::string* error) {
    std::unique_ptr<ScoreServer> server(new ScoreServer(options));
    server->impl_ = std::make_unique<Impl>();
    Impl& m = *server->impl_;
    m.store = ScoreStore::open(options.database, error);
    if (!m.store) {
        return nullptr;
    }
    auto listener = net::Listener::open(options.address, options.port, error);
    if (!listener) {
        return nullptr;
    }
    m.listener = std::move(*listener);
    if (!m.loop.valid() || !m.loop.add(m.listener.fd(), kListenerToken, true, false)) {
        if (error != nullptr) {
            *error = "cannot watch the listener";
        }
        return nullptr;
    }
    return server;
}

ScoreServer::ScoreServer(const ServerOptions& options) : options_(options) {}

ScoreServer::~ScoreServer() = default;

uint16_t ScoreServer::port() const {
    return impl_->listener.port();
}

void ScoreServer::run(const std::atomic<bool>& stop) {
    Impl& m = *impl_;
    const bool partial = options_.session.hostile == HostileMode::Partial;
    std::vector<net::Event> events;
    std::vector<uint8_t> buffer(64 * 1024);

    auto drop = [&m](uint64_t token) {
        const auto it = m.clients.find(token);
        if (it != m.clients.end()) {
            m.loop.remove(it->second->socket.fd());
            m.clients.erase(it);
        }
    };
    // Writes what the client has not been sent; false when it must go.
    auto flush = [&](uint64_t token, Client& c) {
        std::vector<uint8_t>& out = c.session.output();
        while (c.sent < out.size()) {
            const size_t chunk = partial ? 1 : out.size() - c.sent;
            const net::IoResult r = c.socket.write(std::span(out).subspan(c.sent, chunk));
            if (r.status == net::IoStatus::WouldBlock) {
                break;
            }
            if (r.status != net::IoStatus::Ok) {
                return false;
            }
            c.sent += r.bytes;
            if (partial) {
                break;  // one byte per turn
            }
        }
        if (c.sent == out.size()) {
            out.clear();
            c.sent = 0;
            if (c.session.closeAfterFlush()) {
                return false;
            }
        } else if (c.sent > out.size() / 2) {
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.sent));
            c.sent = 0;
        }
        if (out.size() - c.sent > options_.maxUnreadOutput) {
            return false;
        }
        const bool want = !out.empty() && !partial;
        if (want != c.wantsWrite) {
            c.wantsWrite = want;
            m.loop.modify(c.socket.fd(), token, true, want);
        }
        return true;
    };

    auto lastSweep = Clock::now();
    while (!stop.load()) {
        bool partialPending = false;
        if (partial) {
            for (auto& [token, c] : m.clients) {
                partialPending = partialPending || !c->session.output().empty();
            }
        }
        if (!m.loop.wait(partialPending ? 1 : 100, events)) {
            break;
        }
        const auto now = Clock::now();
        for (const net::Event& e : events) {
            if (e.token == kListenerToken) {
                while (auto accepted = m.listener.accept()) {
                    if (m.clients.size() >= options_.maxConnections) {
                        continue;  // closed as it goes out of scope
                    }
                    SessionOptions& so = options_.session;
                    so.seed = ++m.seed;
                    auto client = std::make_unique<Client>(
                        Client{std::move(*accepted), ScoreSession(*m.store, so), 0, now, false});
                    const uint64_t token = m.nextToken++;
                    if (!m.loop.add(client->socket.fd(), token, true, false)) {
                        continue;
                    }
                    client->session.greet();
                    Client& ref = *client;
                    m.clients.emplace(token, std::move(client));
                    if (!flush(token, ref)) {
                        drop(token);
                    }
                }
                continue;
            }
            const auto it = m.clients.find(e.token);
            if (it == m.clients.end()) {
                continue;
            }
            Client& c = *it->second;
            bool keep = true;
            if (e.readable || e.hangup) {
                size_t budget = kReadBudget;
                while (keep && budget > 0) {
                    const net::IoResult r =
                        c.socket.read(std::span(buffer).first(std::min(buffer.size(), budget)));
                    if (r.status == net::IoStatus::WouldBlock) {
                        break;
                    }
                    if (r.status != net::IoStatus::Ok) {
                        keep = false;
                        break;
                    }
                    budget -= r.bytes;
                    c.lastActivity = now;
                    if (!c.session.receive(std::span(buffer).first(r.bytes))) {
                        // Said goodbye: send what is left first; else drop now.
                        keep = c.session.closeAfterFlush();
                        break;
                    }
                }
            }
            if (keep) {
                keep = flush(e.token, c);
            }
            if (!keep) {
                drop(e.token);
            }
        }
        if (partial) {
            std::vector<uint64_t> gone;
            for (auto& [token, c] : m.clients) {
                if (!c->session.output().empty() && !flush(token, *c)) {
                    gone.push_back(token);
                }
            }
            for (uint64_t token : gone) {
                drop(token);
            }
        }
        if (now - lastSweep > std::chrono::milliseconds(100)) {
            lastSweep = now;
            std::vector<uint64_t> idle;
            for (auto& [token, c] : m.clients) {
                if (now - c->lastActivity > std::chrono::milliseconds(options_.idleTimeoutMs)) {
                    idle.push_back(token);
                }
            }
            for (uint64_t token : idle) {
                drop(token);
            }
        }
    }
}
