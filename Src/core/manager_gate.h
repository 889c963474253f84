#pragma once
// The gate between threads that may outlive the managers and the managers.
//
// A document loader thread still running when the shutdown wait ends is
// kept alive, never joined; the managers it reads through (the archive
// manager, the replay manager, SystemInfo) are released after it. Every call
// such a thread makes into a manager therefore goes through a ManagerCall:
// while the gate is open the call runs and the release waits for it; once
// the release has closed the gate, the call is refused and the thread must
// give up its work.
//
// Each opening of the gate is a new term; a call made under an earlier term
// is refused even after the gate opens again (a thread kept alive from an
// earlier start-up in the same process never reaches the new managers).
// Thread rule: any thread; open and close from the main thread.

#include <cstdint>
#include <shared_mutex>

// Opens the gate for a new term and returns it.
uint64_t openManagerGate();
// Refuses every later call and waits for the calls in progress to end.
void closeManagerGate();
// The current term; 0 while the gate is closed.
uint64_t managerGateTerm();

// Threads kept alive at shutdown: the process then ends without running
// static destructors under them (main exits at once after the release).
void noteThreadsKeptAlive();
bool threadsKeptAlive();

class ManagerCall {
public:
    // Enters the gate for calls of `term` (as given by openManagerGate).
    explicit ManagerCall(uint64_t term);
    ~ManagerCall();
    ManagerCall(const ManagerCall&) = delete;
    ManagerCall& operator=(const ManagerCall&) = delete;

    // False: the managers of the term are released (or being released).
    explicit operator bool() const { return admitted_; }

private:
    bool admitted_ = false;
};
