/*
 * Opens, accepts and moves bytes over TCP sockets, and reads and writes endpoint text. Both
 * classes keep a bare descriptor in fd_, where -1 means no socket; a move leaves -1 behind, so one
 * object closes each socket. Clients either call connect, which does lookup, connection and switch
 * to blocking in one go, or go through lookupIPv4, openStream, beginConnect and finishConnect so
 * that an event loop need not wait. Servers call Listener::open and then accept until it gives
 * nothing. Timed calls turn their time-out into one steady-clock deadline and wait through
 * waitReady, so retries and partial transfers do not extend it.
 */
#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Cuts off fractions of a millisecond: 0.9 ms left becomes 0. A passed deadline must give 0 as
// well, because poll takes a negative time-out as "wait for ever".
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until the socket is ready for `events` or the deadline passes.
bool waitReady(int fd, short events, Clock::time_point deadline) {
    // A signal may interrupt poll, so each round computes the remaining time afresh. Even with the
    // deadline passed, poll runs once with 0 and still reports a socket that is ready now.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, msLeft(deadline));
        // Also reached when poll reports only an error or a hang-up, whatever `events` asked for.
        // True therefore means "the next call will not wait", not "it will succeed".
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// `address` is already in network byte order, as lookupIPv4 returns it; only the port is converted
// here. Converting the address too would reverse its bytes on a little-endian machine.
sockaddr_in socketAddress(uint32_t address, uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = address;
    return out;
}

bool resolve(const std::string& host, uint16_t port, sockaddr_in& out) {
    const std::optional<uint32_t> address = lookupIPv4(host);
    if (!address) {
        return false;
    }
    out = socketAddress(*address, port);
    return true;
}

// Callers may pass null when they don't want the reason; on success the text is left untouched.
void setError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

}  // namespace

std::optional<uint32_t> lookupIPv4(const std::string& host) {
    in_addr dotted{};
    // A dotted address is answered here without asking the resolver, so it cannot block.
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        return dotted.s_addr;
    }
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // Copied out before the list is freed, as the address lives inside it.
    const uint32_t first = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return first;
}

std::optional<Endpoint> parseEndpoint(std::string_view text, uint16_t defaultPort) {
    // Starts with the whole text as the address, which a bare IPv6 address or a host without a
    // port keeps; the other forms replace it below.
    Endpoint endpoint{std::string(text), defaultPort};
    std::string_view portText;
    if (text.starts_with('[')) {
        // "[IPv6]" or "[IPv6]:PORT".
        const size_t close = text.find(']');
        // Refuses a missing ']', anything but ':' after it, and a ':' with no port. For "[::1]:"
        // `close` is 4 and the size 6, so close + 1 equals size - 1; for "[::1]" the size is 5 and
        // the test lets it through.
        if (close == std::string_view::npos ||
            (close + 1 < text.size() && text[close + 1] != ':') || close + 1 == text.size() - 1) {
            return std::nullopt;
        }
        // In "[::1]:7000" `close` is 4: the address is the 3 characters from 1, "::1", and the
        // port text starts at 6, "7000".
        endpoint.address = std::string(text.substr(1, close - 1));
        if (close + 1 < text.size()) {
            portText = text.substr(close + 2);
        }
        in6_addr check6{};
        if (::inet_pton(AF_INET6, endpoint.address.c_str(), &check6) != 1) {
            return std::nullopt;
        }
    } else if (text.find(':') != text.rfind(':')) {
        // A bare IPv6 address (its port can only be given in brackets).
        in6_addr check6{};
        if (::inet_pton(AF_INET6, endpoint.address.c_str(), &check6) != 1) {
            return std::nullopt;
        }
    } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        endpoint.address = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
        if (portText.empty()) {
            return std::nullopt;
        }
    }
    if (!portText.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // from_chars stops at the first character that isn't a digit, so the end must be checked
        // too: "80x" would otherwise pass as 80. It takes no sign or leading space, and the range
        // check keeps the cast below from wrapping 65536 to 0. Port 0 is accepted.
        if (ec != std::errc{} || end != portText.data() + portText.size() || value > 65535) {
            return std::nullopt;
        }
        endpoint.port = static_cast<uint16_t>(value);
    }
    // Reached with ":PORT" or an empty text; empty brackets have already failed as IPv6.
    if (endpoint.address.empty()) {
        endpoint.address = "0.0.0.0";
    }
    // A dotted IPv4 address, an IPv6 address or a host name (letters,
    // digits, '-' and '.'; looked up when used).
    for (const char c : endpoint.address) {
        // Only characters are checked here, so a name that doesn't exist passes and fails later at
        // lookup. A ':' can only come from an IPv6 address that inet_pton has accepted above.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != ':') {
            return std::nullopt;
        }
    }
    return endpoint;
}

std::string formatEndpoint(const std::string& address, uint16_t port) {
    // A colon in the address marks it as IPv6. Pass it without brackets: "::1" with 7000 gives
    // "[::1]:7000", which parseEndpoint reads back.
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// ---- Connection ---------------------------------------------------------------------

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test, assigning an object to itself would close its own socket.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Connection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Forgetting the number makes a second close, or the destructor after it, do nothing; the
        // system may soon give the same number to another socket.
        fd_ = -1;
    }
}

bool Connection::setNonBlocking(bool on) {
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    return ::fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// The socket starts out non-blocking so that the connection attempt can be bounded by poll, and
// becomes blocking once connected. Each early return after the socket is made closes it through
// the destructor of `c`.
std::optional<Connection> Connection::connect(const std::string& host, uint16_t port,
                                              int timeoutMs, std::string* error) {
    sockaddr_in address{};
    if (!resolve(host, port, address)) {
        setError(error, "cannot resolve " + host);
        return std::nullopt;
    }
    Connection c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!c.valid()) {
        setError(error, std::strerror(errno));
        return std::nullopt;
    }
    // The time-out runs from here, so time spent in the name lookup is not counted in it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (::connect(c.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !waitReady(c.fd_, POLLOUT, deadline)) {
            setError(error, errno == EINPROGRESS ? "connect timed out" : std::strerror(errno));
            return std::nullopt;
        }
        int code = 0;
        socklen_t length = sizeof code;
        ::getsockopt(c.fd_, SOL_SOCKET, SO_ERROR, &code, &length);
        // A socket turns writable when the attempt ends either way; SO_ERROR tells a refused
        // connection from a made one.
        if (code != 0) {
            setError(error, std::strerror(code));
            return std::nullopt;
        }
    }
    // Turns off Nagle's algorithm, so small writes go out at once instead of waiting for earlier
    // data to be acknowledged. The other connecting paths and accept do the same.
    const int one = 1;
    ::setsockopt(c.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    c.setNonBlocking(false);
    return c;
}

Connection Connection::openStream() {
    return Connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

IoStatus Connection::beginConnect(uint32_t address, uint16_t port) {
    const sockaddr_in target = socketAddress(address, port);
    for (;;) {
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            const int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return IoStatus::Ok;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EINPROGRESS ? IoStatus::WouldBlock : IoStatus::Error;
    }
}

IoStatus Connection::finishConnect(int timeoutMs) {
    // Running out of time leaves the attempt going, so the caller may call again; 0 just polls.
    if (!waitWritable(timeoutMs)) {
        return IoStatus::WouldBlock;
    }
    int code = 0;
    socklen_t length = sizeof code;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &length) != 0 || code != 0) {
        return IoStatus::Error;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return IoStatus::Ok;
}

bool Connection::waitReadable(int timeoutMs) {
    return waitReady(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool Connection::waitWritable(int timeoutMs) {
    return waitReady(fd_, POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

// Takes the bare descriptor, so another thread needs no access to the Connection itself. Call it
// only while the owner keeps the socket open: a closed number may already belong to another
// socket.
void Connection::shutdownBoth(int fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// The port stays 0 from the zeroed struct, which lets the system choose one. Names are refused, as
// inet_pton takes only dotted addresses.
bool Connection::bindSource(const std::string& address) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        return false;
    }
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool Connection::peerHasClosed() const {
    if (fd_ < 0) {
        return true;
    }
    uint8_t byte = 0;
    // Peeking leaves the byte for the next read, and MSG_DONTWAIT keeps a blocking socket from
    // waiting. Unread data gives 1, hence false, even if the peer has already closed behind it.
    const ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string Connection::peerAddress() const {
    // Large enough for either family; ss_family then tells which one to read.
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = nullptr;
    if (peer.ss_family == AF_INET) {
        where = &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
    } else if (peer.ss_family == AF_INET6) {
        where = &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
    }
    if (where == nullptr || ::inet_ntop(peer.ss_family, where, text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

// `out` must not be empty: recv would return 0 for it, which is reported as Closed.
IoResult Connection::read(std::span<uint8_t> out) {
    for (;;) {
        const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
        if (n > 0) {
            return {IoStatus::Ok, static_cast<size_t>(n)};
        }
        if (n == 0) {
            return {IoStatus::Closed, 0};
        }
        if (errno == EINTR) {
            continue;
        }
        return {errno == EAGAIN || errno == EWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Error, 0};
    }
}

IoResult Connection::write(std::span<const uint8_t> bytes) {
    for (;;) {
        // May take fewer bytes than given; the caller sends the rest from `bytes` on. MSG_NOSIGNAL
        // turns the SIGPIPE of a broken connection into an ordinary error.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            return {IoStatus::Ok, static_cast<size_t>(n)};
        }
        if (errno == EINTR) {
            continue;
        }
        return {errno == EAGAIN || errno == EWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Error, 0};
    }
}

// On TimedOut or Error part of the data may already have been sent, and how much isn't reported,
// so the stream can't simply be resumed.
IoStatus Connection::sendAll(std::span<const uint8_t> bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        if (!waitReady(fd_, POLLOUT, deadline)) {
            return IoStatus::TimedOut;
        }
        // Writable only means there is some room. On a blocking socket a large send could wait
        // past the deadline for the rest; MSG_DONTWAIT makes it take what fits. Of 100000 bytes it
        // may take 60000, and the loop waits again for the other 40000.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return IoStatus::Error;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return IoStatus::Ok;
}

IoStatus Connection::receiveExact(std::span<uint8_t> out, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!out.empty()) {
        if (!waitReady(fd_, POLLIN, deadline)) {
            return IoStatus::TimedOut;
        }
        const ssize_t n = ::recv(fd_, out.data(), out.size(), MSG_DONTWAIT);
        // Closed is also the answer when the stream ends midway; `out` then holds the bytes that
        // did arrive, without their count.
        if (n == 0) {
            return IoStatus::Closed;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return IoStatus::Error;
        }
        out = out.subspan(static_cast<size_t>(n));
    }
    return IoStatus::Ok;
}

// Receiving still works afterwards, so a client can end its request and then read the answer.
void Connection::shutdownWrite() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_WR);
    }
}

// ---- Listener -----------------------------------------------------------------------

Listener::~Listener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Listener::Listener(Listener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
    // The descriptor alone tells who owns the socket; the port number left in `other` is harmless.
    other.fd_ = -1;
}

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        port_ = other.port_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<Listener> Listener::open(const std::string& address, uint16_t port,
                                       std::string* error) {
    addrinfo hints{};
    // Either family will do, so the socket below is made with the family of each address found.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0 || found == nullptr) {
        setError(error, "cannot resolve " + address + ": " + ::gai_strerror(rc));
        return std::nullopt;
    }
    std::string reason = "no address";
    Listener l;
    // Tries the addresses in the resolver's order and keeps the first that binds and listens.
    // `reason` holds the last failure, reported only if none works.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        // Lets a restarted server bind its port while old connections on it are still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4096) != 0) {
            // Taken before close, which may change errno.
            reason = std::strerror(errno);
            ::close(fd);
            continue;
        }
        // Asks the system for the bound address, since with port 0 the real port is known only
        // after bind.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        l.fd_ = fd;
        l.port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                                    : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
        break;
    }
    ::freeaddrinfo(found);
    if (l.fd_ < 0) {
        setError(error, "cannot listen on " + address + ": " + reason);
        return std::nullopt;
    }
    return l;
}

std::optional<Connection> Listener::accept() {
    for (;;) {
        // accept4 sets both flags as it creates the descriptor, so no other thread can fork and
        // exec in between and leak it into the child.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return Connection(fd);
        }
        // ECONNABORTED means this client left while queued; others may be waiting behind it, so go
        // on to the next.
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        // An empty queue and a real failure, such as no free descriptors, both end here.
        return std::nullopt;
    }
}

uint64_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    // A process may raise its soft limit up to the hard one without privileges. With 1024 soft and
    // 4096 hard the result is 4096. The limit is read again after setting, so a refused change
    // returns the value still in force; 0 means it couldn't be read at all.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace platform::net
