#pragma once
// TCP over POSIX sockets (clients IPv4; listeners IPv4 or IPv6).
//
// A Connection owns one socket; it is either non-blocking (read and write
// report WouldBlock instead of waiting; for event loops) or blocking with
// bounded waits (sendAll, receiveExact; for simple clients and tests).
// A Listener owns a listening socket bound to an address and port (port 0
// lets the system pick one; port() tells which) and accepts non-blocking
// connections. SIGPIPE is never raised: a write to a closed peer is an error.
//
// Thread rule: an object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::net {

// "ADDR:PORT", "ADDR" (default port) or ":PORT" (all interfaces: 0.0.0.0);
// ADDR a dotted IPv4 address, a host name, or an IPv6 address in brackets
// ("[::1]:7000"; bare without a port).
struct Endpoint {
    std::string address;
    uint16_t port = 0;
};
std::optional<Endpoint> parseEndpoint(std::string_view text, uint16_t defaultPort);
// "ADDR:PORT", with an IPv6 address in brackets.
std::string formatEndpoint(const std::string& address, uint16_t port);

enum class IoStatus { Ok, WouldBlock, Closed, Error, TimedOut };

// The IPv4 address of a dotted address, or the first IPv4 address a name
// lookup gives (the lookup blocks for as long as the resolver takes); in
// network byte order. Nothing when there is none.
std::optional<uint32_t> lookupIPv4(const std::string& host);

struct IoResult {
    IoStatus status = IoStatus::Ok;
    size_t bytes = 0;
};

class Connection {
public:
    Connection() = default;
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to a dotted IPv4 address or a host name (its first IPv4
    // address), waiting at most timeoutMs; the connection is blocking.
    static std::optional<Connection> connect(const std::string& host, uint16_t port,
                                             int timeoutMs, std::string* error = nullptr);

    // A fresh non-blocking TCP socket, not connected (invalid on failure).
    static Connection openStream();
    // Starts connecting the non-blocking socket to an address of lookupIPv4:
    // Ok when connected at once, WouldBlock while the attempt is in progress
    // (finish it with finishConnect), Error on any other failure.
    IoStatus beginConnect(uint32_t address, uint16_t port);
    // Waits at most timeoutMs for an attempt in progress: Ok connected,
    // WouldBlock still in progress, Error failed.
    IoStatus finishConnect(int timeoutMs);
    // Waits at most timeoutMs until a read or a write would not block (also
    // true on end of stream or a socket error: the next call reports it).
    bool waitReadable(int timeoutMs);
    bool waitWritable(int timeoutMs);
    // Shuts both directions of a socket, from any thread: a wait or a call
    // blocked on it in another thread returns at once. The socket stays open
    // (its owner closes it).
    static void shutdownBoth(int fd);

    // Binds a socket not yet connected to a local dotted IPv4 address (any
    // port), so that its connection comes from that address; false on failure.
    bool bindSource(const std::string& address);
    // True when the peer has closed its side (or the connection broke) and
    // nothing it sent is left to read; looks without taking any byte and
    // without waiting.
    bool peerHasClosed() const;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    bool setNonBlocking(bool on);
    // The peer's address as text (dotted IPv4 or IPv6); empty when unknown.
    std::string peerAddress() const;

    // One read or write call; Ok with bytes > 0, WouldBlock, Closed (read of
    // end of stream) or Error.
    IoResult read(std::span<uint8_t> out);
    IoResult write(std::span<const uint8_t> bytes);

    // Blocking forms with a deadline of timeoutMs for the whole transfer.
    IoStatus sendAll(std::span<const uint8_t> bytes, int timeoutMs);
    IoStatus receiveExact(std::span<uint8_t> out, int timeoutMs);
    // Shuts the sending side (the peer reads end of stream).
    void shutdownWrite();

private:
    int fd_ = -1;
};

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // A non-blocking listening socket on a dotted IPv4 address, an IPv6
    // address or a host name (its first address that can be bound).
    static std::optional<Listener> open(const std::string& address, uint16_t port,
                                        std::string* error = nullptr);
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    // The next pending connection (non-blocking), or nothing.
    std::optional<Connection> accept();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Raises the soft open-file limit to the hard limit; the new soft limit.
uint64_t raiseOpenFileLimit();

}  // namespace platform::net
