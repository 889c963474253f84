#include "Src/progress/network_manager.h"

NetworkManager* networkManager = nullptr;

WindowsSocket::WindowsSocket(std::string host, uint16_t port)
    : host_(std::move(host)), port_(port), shared_(std::make_shared<Shared>()) {
    thread_ = std::thread(&WindowsSocket::run, shared_);
}

WindowsSocket::~WindowsSocket() { stop(); }

void WindowsSocket::run(std::shared_ptr<Shared> shared) {
    while (!shared->quit.load()) {
        shared->work.wait(100);
        if (shared->quit.load()) {
            break;
        }
        while (!shared->quit.load()) {
            std::optional<NetworkRequest> request = shared->queue.pop();
            if (!request) {
                break;
            }
            // The least client answers nothing: it only notes what it took.
            {
                std::lock_guard lock(shared->logMutex);
                shared->log.push_back(*request);
            }
            shared->taken.fetch_add(1);
        }
    }
    shared->finished.set();
}

void WindowsSocket::queueRequest(int32_t code, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                                 int32_t a4, int32_t a5, int32_t a6, int32_t a7) {
    shared_->queue.push(NetworkRequest{code, {a0, a1, a2, a3, a4, a5, a6, a7}});
}

void WindowsSocket::wake() { shared_->work.set(); }

int32_t WindowsSocket::state() const { return shared_->state.load(); }

bool WindowsSocket::updateAvailable() const { return shared_->updateAvailable.load(); }

uint64_t WindowsSocket::requestsTaken() const { return shared_->taken.load(); }

std::vector<NetworkRequest> WindowsSocket::takenRequests() const {
    std::lock_guard lock(shared_->logMutex);
    return shared_->log;
}

bool WindowsSocket::stop() {
    if (!thread_.joinable()) {
        return true;
    }
    shared_->quit.store(true);
    shared_->work.reset();
    shared_->quitEvent.set();
    shared_->work.set();  // a thread waiting for work sees the quit flag now
    if (shared_->finished.wait(kJoinTimeoutMs)) {
        thread_.join();
        return true;
    }
    thread_.detach();  // it owns its state and ends on the quit flag
    return false;
}

NetworkManager::~NetworkManager() {
    delete socket_;
    socket_ = nullptr;
}

void NetworkManager::start(const std::string& host, uint16_t port) {
    if (socket_ == nullptr) {
        socket_ = new WindowsSocket(host, port);
    }
}

int32_t NetworkManager::isOnline() const {
    if (socket_ == nullptr) {
        return 0;
    }
    switch (socket_->state()) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 10:
        return 0;
    default:
        return 1;
    }
}

int32_t NetworkManager::isPending() const {
    if (socket_ == nullptr) {
        return 0;
    }
    const int32_t s = socket_->state();
    return ((s >= 7 && s <= 9) || (s >= 11 && s <= 18)) ? 1 : 0;
}

int32_t NetworkManager::isNetworkError() const {
    if (socket_ == nullptr) {
        return 0;
    }
    const int32_t s = socket_->state();
    return (s == 0 || s == 1 || s == 5 || s == 10) ? 1 : 0;
}
