/*
 * Routes fatal signals to a crash handler when they arrive on a thread inside a CrashGuard, and to
 * the default action otherwise. installCrashSignals stores the handler and exit code and registers
 * onSignal, which decides by the thread's guard depth and the process-wide handling flag. The
 * first guarded crash claims that flag, fills a CrashContext and calls the handler; the process
 * then ends, so the flag is never cleared. The capture and memory readers supply the report's
 * data, and crashTestPoint provokes a crash on request.
 */
#include "platform/os/crash_signals.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace platform::os {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGABRT};

CrashHandler crashHandler = nullptr;
int nestedExitCode = EXIT_FAILURE;
// One counter per thread: a guard on one thread does not cover a crash on another, and nested
// guards keep the region open until the outermost ends.
thread_local int guardDepth = 0;
std::atomic<bool> handling{false};

void fillRegisters(CrashContext& out, const ucontext_t* uc) {
#if defined(__x86_64__)
    const greg_t* r = uc->uc_mcontext.gregs;
    out.rax = static_cast<uint64_t>(r[REG_RAX]);
    out.rbx = static_cast<uint64_t>(r[REG_RBX]);
    out.rcx = static_cast<uint64_t>(r[REG_RCX]);
    out.rdx = static_cast<uint64_t>(r[REG_RDX]);
    out.rsi = static_cast<uint64_t>(r[REG_RSI]);
    out.rdi = static_cast<uint64_t>(r[REG_RDI]);
    out.rbp = static_cast<uint64_t>(r[REG_RBP]);
    out.rsp = static_cast<uint64_t>(r[REG_RSP]);
    out.rip = static_cast<uint64_t>(r[REG_RIP]);
    out.hasRegisters = true;
#else
    (void)out;
    (void)uc;
#endif
}

void restoreDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void onSignal(int signal, siginfo_t* info, void* raw) {
    if (crashHandler != nullptr && handling.load()) {
        // A fault while the report is written (in it or in another thread):
        // the report has begun, so the process ends as a crash.
        _exit(nestedExitCode);
    }
    // The order of the tests matters: exchange runs only for a guarded thread with a handler, so
    // an unguarded signal leaves the flag clear. When two guarded threads crash together, exchange
    // lets just one of them write the report.
    if (guardDepth == 0 || crashHandler == nullptr || handling.exchange(true)) {
        // Outside the frame step (or a fault inside the report): the default
        // action. A fault re-executes its instruction and ends the process;
        // a raised signal is raised again.
        restoreDefault(signal);
        // The kernel gives faults a positive si_code; signals sent by raise, abort or kill carry
        // zero or less. Those have no instruction to repeat, so they are sent again. The signal is
        // blocked while its handler runs, so the new one takes effect on return.
        if (info == nullptr || info->si_code <= 0) {
            raise(signal);
        }
        return;
    }
    CrashContext context;
    context.signal = signal;
    context.code = info != nullptr ? info->si_code : 0;
    context.address = info != nullptr ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    fillRegisters(context, static_cast<const ucontext_t*>(raw));
    crashHandler(context);
    _exit(nestedExitCode);  // a handler must not return
}

}  // namespace

void installCrashSignals(CrashHandler handler, int crashExitCode) {
    // Handler and exit code are stored before the first sigaction, since onSignal may run as soon
    // as it is registered.
    crashHandler = handler;
    nestedExitCode = crashExitCode;
    // backtrace() loads its unwinder on first use; do that now, not in the
    // signal handler.
    void* warm[1];
    backtrace(warm, 1);

    static constexpr size_t kAltStackSize = 64 * 1024;
    static uint8_t* altStack = nullptr;
    // A second call replaces the handler and exit code but keeps the first stack. It is never
    // freed, because a signal may need it until the process ends. sigaltstack applies to the
    // calling thread.
    if (altStack == nullptr) {
        altStack = static_cast<uint8_t*>(std::malloc(kAltStackSize));
        stack_t stack{};
        stack.ss_sp = altStack;
        stack.ss_size = kAltStackSize;
        stack.ss_flags = 0;
        sigaltstack(&stack, nullptr);
    }
    for (const int signal : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        // SA_SIGINFO selects the three-argument handler; SA_ONSTACK runs it on the alternate
        // stack, since an overflowed stack has no room for it.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

CrashGuard::CrashGuard() { ++guardDepth; }
CrashGuard::~CrashGuard() { --guardDepth; }

CrashContext captureCurrentContext() {
    CrashContext context;
    ucontext_t uc;
    if (getcontext(&uc) == 0) {
        // getcontext fills the same structure a signal handler receives, so fillRegisters serves
        // both. signal stays 0.
        fillRegisters(context, &uc);
    }
    return context;
}

int captureBacktrace(uint64_t* out, int max) {
    if (max <= 0) {
        return 0;
    }
    void* frames[128];
    // out needs room for max entries, yet 128 is the ceiling: a max of 200 still returns at most
    // 128.
    const int count = backtrace(frames, max < 128 ? max : 128);
    for (int i = 0; i < count; ++i) {
        out[i] = reinterpret_cast<uint64_t>(frames[i]);
    }
    return count;
}

bool readMemory(uint64_t address, void* out, size_t length) {
    if (address == 0) {
        return false;
    }
    iovec local{out, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    // The kernel does the copy and reports a bad address as an error, where a plain read would
    // raise SIGSEGV. A count below length also gives false.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

void crashTestPoint() {
    // Built on the first call, so later changes to the variable have no effect.
    static const struct Trigger {
        int kind = 0;  // 1 fault, 2 exception
        long when = 0;
        Trigger() {
            const char* text = std::getenv("MAROVIN_TEST_CRASH");
            if (text == nullptr) {
                return;
            }
            const char* colon = std::strchr(text, ':');
            // In "segv:3" the colon is at index 4, so the name has 4 characters and when becomes
            // 3. Without a colon the length is 0, no name matches and kind stays 0.
            const size_t nameLength = colon != nullptr ? static_cast<size_t>(colon - text) : 0;
            if (nameLength == 4 && std::strncmp(text, "segv", 4) == 0) {
                kind = 1;
            } else if (nameLength == 9 && std::strncmp(text, "exception", 9) == 0) {
                kind = 2;
            }
            when = colon != nullptr ? std::strtol(colon + 1, nullptr, 10) : 0;
        }
    } trigger;
    static long calls = 0;
    // With "segv:3", calls 1 and 2 return here and the third goes on. A count that does not parse
    // is 0, which calls never equals as it starts at 1.
    if (trigger.kind == 0 || ++calls != trigger.when) {
        return;
    }
    if (trigger.kind == 1) {
        // A real access fault at an address no checker flags beforehand: a
        // page mapped without access.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) {
            *static_cast<volatile int*>(page) = 1;
        }
        // Still delivers the signal when mmap gave no page.
        raise(SIGSEGV);
    }
    throw std::runtime_error("test exception in the frame step");
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGBUS:
        return "SIGBUS";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

}  // namespace platform::os
