#pragma once
// Crash signals around the frame step.
//
// installCrashSignals sets handlers for SIGSEGV, SIGFPE, SIGILL, SIGBUS and
// SIGABRT on an alternate stack (a stack overflow can still be reported).
// A signal raised while the thread is inside a CrashGuard scope goes to the
// crash handler with the registers of the faulting point; the handler writes
// its report and ends the process (it must not return). A signal raised
// anywhere else takes the default action, as if nothing were installed.
//
// The readers below guard every raw memory access of the report: an
// unreadable address gives false instead of a second fault.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::os {

struct CrashContext {
    // 0 for a C++ exception taken on the same path (then `description` holds
    // its text and the registers are those of the catching point).
    int signal = 0;
    int code = 0;           // si_code
    uint64_t address = 0;   // the faulting address (si_addr)
    bool hasRegisters = false;
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0, rip = 0;
    std::string description;
};

using CrashHandler = void (*)(const CrashContext& context);

// `crashExitCode` ends the process when a second fault comes while the
// handler runs (or should the handler return).
void installCrashSignals(CrashHandler handler, int crashExitCode);

// Marks the calling thread as inside the guarded region for its lifetime.
class CrashGuard {
public:
    CrashGuard();
    ~CrashGuard();
    CrashGuard(const CrashGuard&) = delete;
    CrashGuard& operator=(const CrashGuard&) = delete;
};

// The registers of the calling point (for exceptions caught in the region).
CrashContext captureCurrentContext();

// Up to `max` return addresses of the calling thread, innermost first.
int captureBacktrace(uint64_t* out, int max);

// Copies `length` bytes from `address`; false (nothing copied) when any of
// them cannot be read.
bool readMemory(uint64_t address, void* out, size_t length);

// Test-only trigger, read from MAROVIN_TEST_CRASH once: "segv:N" faults and
// "exception:N" throws std::runtime_error on the N-th call (1-based).
// Without the variable it does nothing.
void crashTestPoint();

// The name of a signal number ("SIGSEGV"...).
const char* signalName(int signal);

}  // namespace platform::os
