#include "Src/core/manager_gate.h"

#include <atomic>
#include <mutex>

namespace {

// Never destroyed: a thread kept alive at shutdown may still enter it while
// the process exits.
std::shared_mutex& gateMutex() {
    static auto* mutex = new std::shared_mutex;
    return *mutex;
}

std::atomic<uint64_t> lastTerm{0};
std::atomic<bool> keptAlive{false};
// Guarded by gateMutex.
uint64_t openTerm = 0;

}  // namespace

uint64_t openManagerGate() {
    std::unique_lock lock(gateMutex());
    openTerm = lastTerm.fetch_add(1) + 1;
    return openTerm;
}

void closeManagerGate() {
    std::unique_lock lock(gateMutex());
    openTerm = 0;
}

uint64_t managerGateTerm() {
    std::shared_lock lock(gateMutex());
    return openTerm;
}

ManagerCall::ManagerCall(uint64_t term) {
    gateMutex().lock_shared();
    admitted_ = term != 0 && term == openTerm;
    if (!admitted_) {
        gateMutex().unlock_shared();
    }
}

ManagerCall::~ManagerCall() {
    if (admitted_) {
        gateMutex().unlock_shared();
    }
}

void noteThreadsKeptAlive() { keptAlive.store(true); }

bool threadsKeptAlive() { return keptAlive.load(); }
