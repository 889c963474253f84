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
// Admitted calls the current thread is inside. The fatal path can close the
// gate from within such a call (a document read on the main thread that
// finds its entry missing): the thread must not wait for itself.
thread_local int callsOfThisThread = 0;

}  // namespace

uint64_t openManagerGate() {
    std::unique_lock lock(gateMutex());
    openTerm = lastTerm.fetch_add(1) + 1;
    return openTerm;
}

void closeManagerGate() {
    const int own = callsOfThisThread;
    for (int i = 0; i < own; ++i) {
        gateMutex().unlock_shared();
    }
    {
        std::unique_lock lock(gateMutex());
        openTerm = 0;
    }
    // The thread's own calls stay entered, so that their ends balance.
    for (int i = 0; i < own; ++i) {
        gateMutex().lock_shared();
    }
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
        return;
    }
    ++callsOfThisThread;
}

ManagerCall::~ManagerCall() {
    if (admitted_) {
        --callsOfThisThread;
        gateMutex().unlock_shared();
    }
}

void noteThreadsKeptAlive() { keptAlive.store(true); }

bool threadsKeptAlive() { return keptAlive.load(); }
