#include "tools/score_server/score_server.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/net/event_loop.h"
#include "platform/net/tcp.h"
#include "tools/score_server/server_log.h"
#include "tools/score_server/upload_commits.h"

namespace {

namespace net = platform::net;

constexpr uint64_t kListenerToken = 0;
constexpr uint64_t kCommitsToken = ~uint64_t{0};
// Input a client holds below which its reads may use the whole input budget.
constexpr size_t kSmallInput = 64 * 1024;
// An address without connections is forgotten after this long (its buckets
// are full again by then).
constexpr auto kAddressMemory = std::chrono::seconds(60);
// A connection's turn handles messages for at most this long (one at least),
// so that one busy connection delays the others' answers by little: real
// time on the steady clock, whatever rate the limits' clock runs at.
constexpr auto kTurnTime = std::chrono::milliseconds(2);
// An unfinished large message whose sender moved nothing for this long may
// be dropped when others wait for input room.
constexpr auto kStallGrace = std::chrono::seconds(1);

struct AddressEntry {
    explicit AddressEntry(const ServerLimits& limits) : quota(limits) {}
    AddressQuota quota;
    LimitClock::time_point lastUsed;
};

struct Client {
    Client(net::Connection s, std::string a, AddressEntry* e, ScoreStore& store,
           const SessionOptions& so, const ServerLimits& limits, LimitClock::time_point now)
        : socket(std::move(s)),
          address(std::move(a)),
          entry(e),
          quota(limits, &e->quota),
          session(store, so, &quota),
          lastActivity(now),
          lastInput(now),
          outputSince(now) {}
    net::Connection socket;
    std::string address;
    AddressEntry* entry;  // its address's, owned by Impl::addresses
    ClientQuota quota;
    ScoreSession session;
    LimitClock::time_point lastActivity;
    LimitClock::time_point messageStart{};  // first byte of the unfinished message
    LimitClock::time_point lastInput;       // the last byte read
    LimitClock::time_point outputSince;     // unsent output last moved (or appeared)
    LimitClock::time_point starvedSince{};  // bytes wait that the input budget keeps out
    bool queued = false;                    // in Impl::turns
    bool peerClosed = false;           // end of stream read: handle what is buffered
    bool wantsRead = true;
    bool wantsWrite = false;
    size_t countedInput = 0;  // this client's share of Impl::inputTotal
    size_t countedOwned = 0;  // its owned output in Impl::outputTotal
    // The shared buffers its output references, counted in Impl::outputTotal
    // once for all the clients that do (Impl::sharedHolders).
    std::vector<OutputQueue::Shared> countedShared;
    bool holdsOutput() const { return countedOwned > 0 || !countedShared.empty(); }
};

}  // namespace

struct ScoreServer::Impl {
    std::unique_ptr<ScoreStore> store;
    std::unique_ptr<UploadCommits> commits;  // null: the loop commits uploads itself
    net::Listener listener;
    net::EventLoop loop;
    std::unordered_map<uint64_t, std::unique_ptr<Client>> clients;
    std::unordered_map<std::string, std::unique_ptr<AddressEntry>> addresses;
    std::unordered_set<uint64_t> again;  // to serve next turn without an event
    std::deque<uint64_t> turns;          // connections to serve, in order
    ReplayShare replays;
    bool inputStarved = false;  // a connection waited for input room since the last sweep
    size_t inputTotal = 0;
    // The memory of all unsent output: the clients' owned bytes, and each
    // shared buffer (a replay) once however many clients are sent it, as it
    // is held once.
    size_t outputTotal = 0;
    // Per shared buffer in outputTotal, how many clients' output references it.
    std::unordered_map<const std::vector<uint8_t>*, size_t> sharedHolders;

    void holdShared(const OutputQueue::Shared& bytes) {
        if (sharedHolders[bytes.get()]++ == 0) {
            outputTotal += bytes->size();
        }
    }
    void releaseShared(const OutputQueue::Shared& bytes) {
        const auto it = sharedHolders.find(bytes.get());
        if (it != sharedHolders.end() && --it->second == 0) {
            sharedHolders.erase(it);
            outputTotal -= bytes->size();
        }
    }
    uint64_t nextToken = 1;
    uint32_t seed = 1;
};

std::unique_ptr<ScoreServer> ScoreServer::create(const ServerOptions& options, std::string* error) {
    std::unique_ptr<ScoreServer> server(new ScoreServer(options));
    server->impl_ = std::make_unique<Impl>();
    Impl& m = *server->impl_;
    server->options_.session.replays = &m.replays;
    // The listener first: a wrong address is refused before the database
    // is opened (or made).
    auto listener = net::Listener::open(options.address, options.port, error);
    if (!listener) {
        return nullptr;
    }
    m.listener = std::move(*listener);
    // A message about the database names it, its password left out.
    auto databaseFailure = [&options, error](const std::string& reason) {
        if (error != nullptr) {
            *error = withoutPassword(options.database + ": " + reason, options.database);
        }
        return nullptr;
    };
    std::string reason;
    m.store = ScoreStore::open(options.database, &reason);
    if (!m.store) {
        return databaseFailure(reason);
    }
    if (!m.loop.valid() || !m.loop.add(m.listener.fd(), kListenerToken, true, false)) {
        if (error != nullptr) {
            *error = "cannot watch the listener";
        }
        return nullptr;
    }
    // A hostile mode answers on its own schedule: its commits stay in the loop.
    if (ScoreStore::namesPostgres(options.database) && options.storeConnections > 0 &&
        options.session.hostile == HostileMode::None) {
        m.commits = UploadCommits::open(options.database, options.storeConnections, &reason);
        if (!m.commits) {
            return databaseFailure(reason);
        }
        if (!m.loop.add(m.commits->wakeFd(), kCommitsToken, true, false)) {
            if (error != nullptr) {
                *error = "cannot watch the commits";
            }
            return nullptr;
        }
        server->options_.session.deferCommits = true;
    }
    return server;
}

ScoreServer::ScoreServer(const ServerOptions& options) : options_(options) {}

ScoreServer::~ScoreServer() = default;

uint16_t ScoreServer::port() const {
    return impl_->listener.port();
}

void ScoreServer::setUpdateInfo(std::optional<score_protocol::UpdateInfo> info) {
    options_.session.updateInfo = std::move(info);
}

void ScoreServer::run(const std::atomic<bool>& stop, const std::function<void()>& betweenTurns) {
    Impl& m = *impl_;
    const ServerLimits& limits = options_.limits;
    const bool partial = options_.session.hostile == HostileMode::Partial;
    std::vector<net::Event> events;
    std::vector<uint8_t> buffer(64 * 1024);

    // Keeps the budgets' totals in step with a client's buffers.
    auto account = [&m](Client& c) {
        const size_t in = c.session.buffered();
        const size_t owned = c.session.output().ownedPending();
        m.inputTotal = m.inputTotal - c.countedInput + in;
        m.outputTotal = m.outputTotal - c.countedOwned + owned;
        c.countedInput = in;
        c.countedOwned = owned;
        std::vector<OutputQueue::Shared> shared = c.session.output().shared();
        if (shared != c.countedShared) {
            auto among = [](const std::vector<OutputQueue::Shared>& list, const OutputQueue::Shared& s) {
                return std::find(list.begin(), list.end(), s) != list.end();
            };
            for (const OutputQueue::Shared& s : shared) {
                if (!among(c.countedShared, s)) {
                    m.holdShared(s);
                }
            }
            for (const OutputQueue::Shared& s : c.countedShared) {
                if (!among(shared, s)) {
                    m.releaseShared(s);
                }
            }
            c.countedShared = std::move(shared);
        }
    };
    // `reason`: why the server ends the connection (logged); nullptr when
    // the client ended it or said goodbye.
    auto drop = [&m](uint64_t token, const char* reason = nullptr) {
        const auto it = m.clients.find(token);
        if (it == m.clients.end()) {
            return;
        }
        Client& c = *it->second;
        if (reason == nullptr && c.quota.refusal() != nullptr) {
            serverLog(LogLevel::Warning, c.address, std::string("dropped: quota hit (") + c.quota.refusal() + ")");
        } else if (reason == nullptr && c.session.brokeProtocol()) {
            serverLog(LogLevel::Warning, c.address, "dropped: framing or CRC error (attack or broken client)");
        } else if (reason != nullptr) {
            serverLog(LogLevel::Info, c.address, std::string("dropped: ") + reason);
        }
        m.inputTotal -= c.countedInput;
        m.outputTotal -= c.countedOwned;
        for (const OutputQueue::Shared& s : c.countedShared) {
            m.releaseShared(s);
        }
        const auto entry = m.addresses.find(c.address);
        if (entry != m.addresses.end()) {
            --entry->second->quota.connections;
            entry->second->lastUsed = LimitClock::now();
        }
        m.loop.remove(c.socket.fd());
        m.again.erase(token);
        m.clients.erase(it);
    };
    // Writes what the client has not been sent; false when it must go.
    auto flush = [&](Client& c) {
        OutputQueue& out = c.session.output();
        while (!out.empty()) {
            const auto bytes = out.front();
            const size_t chunk = partial ? 1 : bytes.size();
            const net::IoResult r = c.socket.write(bytes.first(chunk));
            if (r.status == net::IoStatus::WouldBlock) {
                break;
            }
            if (r.status != net::IoStatus::Ok) {
                return false;
            }
            out.consume(r.bytes);
            c.lastActivity = LimitClock::now();
            c.outputSince = c.lastActivity;
            if (partial) {
                break;  // one byte per turn
            }
        }
        return !(out.empty() && c.session.closeAfterFlush());
    };
    auto canHandle = [&](Client& c) {
        return !c.session.awaitingCommit() && c.session.output().pending() <= limits.outputCap &&
               m.outputTotal <= limits.outputBudget;
    };
    // The input a client may fill: a client that holds a large unfinished
    // message stops short of the budget's last eighth, which stays for
    // the small messages of everyone else.
    auto inputLimit = [&](const Client& c) {
        return c.session.buffered() >= kSmallInput ? limits.inputBudget - limits.inputBudget / 8
                                                   : limits.inputBudget;
    };
    auto canRead = [&](Client& c) {
        return !c.peerClosed && !c.session.closeAfterFlush() && !c.session.awaitingCommit() &&
               c.session.output().pending() <= limits.outputCap && !c.session.hasWholeMessage() &&
               m.inputTotal < inputLimit(c);
    };
    // One turn of a client: read, handle, write. False when it must go.
    // A client's activity is stamped with the clock as it happens, not with
    // the turn's start: the time the server spends on this client's messages
    // (a 16 MiB replay written to the database) or on other clients' turns
    // before this one is not the client's silence.
    auto serve = [&](uint64_t token, Client& c, bool readable) {
        bool keep = true;
        if (readable && canRead(c)) {
            size_t budget = kReadBudget;
            while (budget > 0 && m.inputTotal < inputLimit(c)) {
                const size_t room = std::min({buffer.size(), budget, inputLimit(c) - m.inputTotal});
                const net::IoResult r = c.socket.read(std::span(buffer).first(room));
                if (r.status == net::IoStatus::WouldBlock) {
                    break;
                }
                if (r.status != net::IoStatus::Ok) {
                    // End of stream: what arrived whole is still handled.
                    c.peerClosed = r.status == net::IoStatus::Closed;
                    keep = c.peerClosed;
                    break;
                }
                budget -= r.bytes;
                c.lastActivity = LimitClock::now();
                c.lastInput = c.lastActivity;
                c.starvedSince = {};
                c.session.take(std::span(buffer).first(r.bytes));
                account(c);
                if (c.session.hasWholeMessage()) {
                    break;
                }
            }
        }
        const bool hadOutput = !c.session.output().empty();
        const auto turnEnd = std::chrono::steady_clock::now() + kTurnTime;
        for (size_t handled = 0; keep && handled < limits.messagesPerTurn && canHandle(c) &&
                                 !c.session.closeAfterFlush();
             ++handled) {
            if (!c.session.process(1, limits.outputCap)) {
                // Said goodbye: send what is left first; else drop now.
                keep = c.session.closeAfterFlush();
                break;
            }
            if (!c.session.hasWholeMessage() || std::chrono::steady_clock::now() >= turnEnd) {
                break;
            }
        }
        if (auto upload = c.session.takeUpload()) {
            m.commits->submit(token, upload->player, std::move(upload->records));
        }
        if (!hadOutput && !c.session.output().empty()) {
            c.outputSince = LimitClock::now();
        }
        if (keep) {
            keep = flush(c);
        }
        account(c);
        if (!keep) {
            return false;
        }
        if (c.peerClosed && !c.session.hasWholeMessage() && c.session.output().empty() &&
            !c.session.awaitingCommit()) {
            return false;
        }
        if (c.session.incompleteMessageSize() == 0) {
            c.messageStart = {};
        } else if (c.messageStart == LimitClock::time_point{}) {
            c.messageStart = LimitClock::now();
        }
        const bool wantRead = canRead(c);
        const bool wantWrite = !c.session.output().empty() && !partial;
        // Held back by the input budget others hold while its bytes wait:
        // the sweep makes room (see below).
        if (!wantRead && !c.peerClosed && !c.session.closeAfterFlush() &&
            !c.session.awaitingCommit() && !c.session.hasWholeMessage() &&
            c.session.output().pending() <= limits.outputCap && m.inputTotal >= inputLimit(c) &&
            c.socket.waitReadable(0)) {
            if (c.starvedSince == LimitClock::time_point{}) {
                c.starvedSince = LimitClock::now();
            }
            m.inputStarved = true;
        } else {
            c.starvedSince = {};
        }
        if (wantRead != c.wantsRead || wantWrite != c.wantsWrite) {
            c.wantsRead = wantRead;
            c.wantsWrite = wantWrite;
            m.loop.modify(c.socket.fd(), token, wantRead, wantWrite);
        }
        // Work left that no socket event will announce: whole messages it may
        // handle now, or reading held back by a budget other clients hold.
        // A connection waiting for its commit is woken by the commit's end.
        const bool waiting = !c.session.awaitingCommit() &&
                             ((c.session.hasWholeMessage() && c.session.output().pending() <= limits.outputCap) ||
                              (!wantRead && !c.peerClosed && !c.session.closeAfterFlush() &&
                               !c.session.hasWholeMessage() &&
                               c.session.output().pending() <= limits.outputCap) ||
                              (partial && !c.session.output().empty()));
        if (waiting) {
            m.again.insert(token);
        } else {
            m.again.erase(token);
        }
        return true;
    };
    // Room for unsent output: while the output of all connections is above
    // its budget, the connections whose output has stood still longest (they
    // do not read their answers) are dropped, instead of every connection
    // waiting for them. A shared buffer is freed once the last of its
    // readers is done or gone.
    auto makeOutputRoom = [&]() {
        while (m.outputTotal > limits.outputBudget) {
            uint64_t victim = 0;
            LimitClock::time_point oldest = LimitClock::time_point::max();
            for (const auto& [token, c] : m.clients) {
                if (c->holdsOutput() && c->outputSince < oldest) {
                    oldest = c->outputSince;
                    victim = token;
                }
            }
            if (victim == 0) {
                return;
            }
            drop(victim, "output left unread while the server's output is full");
        }
    };
    // Room for a new connection when every slot is taken: of the address
    // holding the most connections (a crowd's, not a player's), the
    // connection idle longest goes.
    auto makeSlot = [&]() {
        size_t most = 0;
        for (const auto& [address, entry] : m.addresses) {
            most = std::max(most, entry->quota.connections);
        }
        uint64_t victim = 0;
        LimitClock::time_point oldest = LimitClock::time_point::max();
        for (const auto& [token, c] : m.clients) {
            if (c->entry->quota.connections == most && c->lastActivity < oldest) {
                oldest = c->lastActivity;
                victim = token;
            }
        }
        if (victim != 0) {
            drop(victim, "longest idle of a crowded address, for a new connection");
        }
    };
    // Room for input when connections wait for it: unfinished large
    // messages whose senders moved nothing for kStallGrace (while the budget
    // left them free to) go, the longest still first, until a quarter of the
    // budget is free. A connection kept out by the budget is not one of them.
    auto makeInputRoom = [&](LimitClock::time_point now) {
        std::vector<std::pair<LimitClock::time_point, uint64_t>> stalled;
        for (const auto& [token, c] : m.clients) {
            if (c->session.incompleteMessageSize() != 0 && c->countedInput >= kSmallInput &&
                c->starvedSince == LimitClock::time_point{} && now - c->lastInput >= kStallGrace) {
                stalled.emplace_back(c->lastInput, token);
            }
        }
        std::sort(stalled.begin(), stalled.end());
        for (const auto& [since, token] : stalled) {
            if (m.inputTotal <= limits.inputBudget - limits.inputBudget / 4) {
                break;
            }
            drop(token, "unfinished upload stalled while others wait for input room");
        }
    };
    auto accept = [&]() {
        while (auto accepted = m.listener.accept()) {
            const auto now = LimitClock::now();
            std::string address = accepted->peerAddress();
            auto& entry = m.addresses[address];
            if (!entry) {
                entry = std::make_unique<AddressEntry>(limits);
            }
            if (limits.connectionsPerAddress != 0 &&
                entry->quota.connections >= limits.connectionsPerAddress) {
                serverLog(LogLevel::Warning, address, "refused: quota hit (connections per address)");
                continue;  // closed as it goes out of scope
            }
            if (m.clients.size() >= options_.maxConnections) {
                makeSlot();
            }
            SessionOptions& so = options_.session;
            so.seed = ++m.seed;
            auto client = std::make_unique<Client>(std::move(*accepted), std::move(address),
                                                   entry.get(), *m.store, so, limits, now);
            const uint64_t token = m.nextToken++;
            if (!m.loop.add(client->socket.fd(), token, true, false)) {
                continue;
            }
            ++entry->quota.connections;
            entry->lastUsed = now;
            client->session.greet();
            Client& ref = *client;
            m.clients.emplace(token, std::move(client));
            if (!serve(token, ref, false)) {
                drop(token);
            }
        }
    };
    auto enqueue = [&m](uint64_t token) {
        const auto it = m.clients.find(token);
        if (it != m.clients.end() && !it->second->queued) {
            it->second->queued = true;
            m.turns.push_back(token);
        }
    };

    auto lastSweep = LimitClock::now();
    while (!stop.load()) {
        if (betweenTurns) {
            betweenTurns();
        }
        const bool busy = std::any_of(m.again.begin(), m.again.end(), [&](uint64_t token) {
            const auto it = m.clients.find(token);
            return it != m.clients.end() && it->second->session.hasWholeMessage() &&
                   canHandle(*it->second);
        });
        if (!m.loop.wait(busy ? 0 : (m.again.empty() ? 100 : 5), events)) {
            break;
        }
        // The sweep below judges the clients as of the moment their events
        // were collected: bytes that arrive while others are served are
        // read next turn, before the next sweep.
        const auto now = LimitClock::now();
        // Connections are served in the order their work arrived, one turn
        // each: those with work left join the end again, behind whoever
        // asked meanwhile.
        for (const net::Event& e : events) {
            if (e.token == kListenerToken) {
                accept();
            } else if (e.token == kCommitsToken) {
                // Acknowledged (on the connection's next turn) or dropped; a
                // connection gone meanwhile is sent nothing. The wait was the
                // server's, not the client's silence.
                for (const auto& [token, stored] : m.commits->finished()) {
                    const auto it = m.clients.find(token);
                    if (it == m.clients.end()) {
                        continue;
                    }
                    Client& c = *it->second;
                    const bool hadOutput = !c.session.output().empty();
                    if (!c.session.committed(stored)) {
                        drop(token);
                        continue;
                    }
                    c.lastActivity = LimitClock::now();
                    if (!hadOutput) {
                        c.outputSince = c.lastActivity;
                    }
                    enqueue(token);
                }
            } else {
                enqueue(e.token);
            }
        }
        for (uint64_t token : std::vector<uint64_t>(m.again.begin(), m.again.end())) {
            if (m.clients.contains(token)) {
                enqueue(token);
            } else {
                m.again.erase(token);
            }
        }
        for (size_t n = m.turns.size(); n > 0; --n) {
            const uint64_t token = m.turns.front();
            m.turns.pop_front();
            const auto it = m.clients.find(token);
            if (it == m.clients.end()) {
                continue;
            }
            it->second->queued = false;
            if (!serve(token, *it->second, true)) {
                drop(token);
            }
            makeOutputRoom();
        }
        if (now - lastSweep > std::chrono::milliseconds(100)) {
            lastSweep = now;
            std::vector<std::pair<uint64_t, const char*>> gone;
            for (auto& [token, c] : m.clients) {
                const bool idle =
                    !c->session.awaitingCommit() &&
                    now - c->lastActivity > std::chrono::milliseconds(options_.idleTimeoutMs);
                bool late = false;
                if (const size_t size = c->session.incompleteMessageSize();
                    size != 0 && c->messageStart != LimitClock::time_point{}) {
                    const auto allowed =
                        std::chrono::milliseconds(limits.messageTimeoutMs) +
                        std::chrono::duration<double>(static_cast<double>(size) /
                                                      limits.minimumBytesPerSecond);
                    late = now - c->messageStart > allowed;
                }
                // Answers left unread past the message deadline: a client
                // that does not read is not served on.
                const bool unread =
                    !c->session.output().empty() &&
                    now - c->outputSince > std::chrono::milliseconds(limits.messageTimeoutMs);
                if (idle || late || (unread && !partial)) {
                    gone.emplace_back(token, idle ? "idle time-out"
                                             : late ? "message deadline passed"
                                                    : "answers left unread");
                }
            }
            for (const auto& [token, reason] : gone) {
                drop(token, reason);
            }
            if (m.inputStarved) {
                m.inputStarved = false;
                makeInputRoom(now);
            }
            std::erase_if(m.addresses, [now](const auto& entry) {
                return entry.second->quota.connections == 0 &&
                       now - entry.second->lastUsed > kAddressMemory;
            });
        }
    }
}
