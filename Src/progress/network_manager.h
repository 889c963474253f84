#pragma once
// The score-server client and its holder.
//
// Least implementation for the application shell until the online subsystem
// is built: the client thread starts, takes queued requests off its queue
// and answers none of them (state 0, offline). What it does keep is the
// shutdown contract the real client must keep too:
//   - stop() sets the quit flag, resets the work event, sets the quit event
//     and joins the thread with a bounded wait;
//   - a thread that did not end in time is left running, but it holds its
//     own reference to the state it uses and tests the quit flag before it
//     touches anything shared, so deleting the client never frees memory the
//     thread still reads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/event.h"
#include "shared/network_request_queue.h"

class WindowsSocket {
public:
    // How long stop() waits for the thread.
    static constexpr uint32_t kJoinTimeoutMs = 2000;

    WindowsSocket(std::string host, uint16_t port);
    virtual ~WindowsSocket();
    WindowsSocket(const WindowsSocket&) = delete;
    WindowsSocket& operator=(const WindowsSocket&) = delete;

    // Appends a request (code and its eight arguments a0 ... a7) and returns.
    void queueRequest(int32_t code, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0,
                      int32_t a4 = 0, int32_t a5 = 0, int32_t a6 = 0, int32_t a7 = 0);
    // The client's one request queue: start-up and the `network` command
    // append to it, the client thread takes requests off its front. It lives
    // as long as the client thread, which may outlive this object (see stop).
    NetworkRequestQueue& requestQueue() { return shared_->queue; }
    void wake();
    int32_t state() const;
    bool updateAvailable() const;
    // Quit flag, work event reset, quit event set, bounded join. True when the
    // thread ended in time.
    bool stop();
    // Requests taken off the queue so far, and the requests themselves in
    // the order taken (diagnostics and tests).
    uint64_t requestsTaken() const;
    std::vector<NetworkRequest> takenRequests() const;

private:
    struct Shared {
        std::atomic<bool> quit{false};
        std::atomic<int32_t> state{0};
        std::atomic<bool> updateAvailable{false};
        std::atomic<uint64_t> taken{0};
        platform::os::Event work{platform::os::Event::Reset::Auto};
        platform::os::Event quitEvent{platform::os::Event::Reset::Manual};
        platform::os::Event finished{platform::os::Event::Reset::Manual};
        NetworkRequestQueue queue;
        mutable std::mutex logMutex;
        std::vector<NetworkRequest> log;
    };
    static void run(std::shared_ptr<Shared> shared);

    std::string host_;
    uint16_t port_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

class NetworkManager {
public:
    NetworkManager() = default;
    virtual ~NetworkManager();

    void start(const std::string& host, uint16_t port);
    // 1 when a client exists and its state is not 0, 1, 4, 5 or 10.
    int32_t isOnline() const;
    // 1 while a request awaits its reply (states 7 to 9 and 11 to 18).
    int32_t isPending() const;
    // 1 when a client exists and its state is 0, 1, 5 or 10.
    int32_t isNetworkError() const;

    WindowsSocket* socket_ = nullptr;
    int32_t connected_ = 0;
};

extern NetworkManager* networkManager;
