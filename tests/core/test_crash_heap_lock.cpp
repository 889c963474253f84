// The crash report while another thread holds the heap's lock.
//
// This process replaces malloc, calloc, realloc and free with forwards to the
// C library's own allocator that first pass a gate; a thread that holds the
// gate stands for a thread stopped inside a locked allocator path. Every
// allocation of any other thread then waits for ever. (Sanitizer builds have
// an allocator of their own to interpose, so the test runs without them.)

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "base/sanitizer_build.h"
#include "Src/core/crash_report.h"
#include "Src/core/fatal.h"
#include "platform/os/crash_signals.h"
#include "tests/core/crash_child.h"
#include "tests/core/shell_fixture.h"

#if defined(MAROVIN_ADDRESS_SANITIZER) || defined(MAROVIN_THREAD_SANITIZER)
#define MAROVIN_HEAP_GATE 0
#else
#define MAROVIN_HEAP_GATE 1
#endif

#if MAROVIN_HEAP_GATE

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<bool> gateArmed{false};
pthread_mutex_t heapGate = PTHREAD_MUTEX_INITIALIZER;
thread_local bool gateHolder = false;

void passGate() {
    if (gateArmed.load(std::memory_order_acquire) && !gateHolder) {
        pthread_mutex_lock(&heapGate);
        pthread_mutex_unlock(&heapGate);
    }
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    passGate();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    passGate();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    passGate();
    return __libc_realloc(p, size);
}
void free(void* p) {
    passGate();
    __libc_free(p);
}
}

#endif

namespace {

class CrashHeapLockTest : public ShellFixture {};

}  // namespace

TEST_F(CrashHeapLockTest, FaultWhileAnotherThreadHoldsTheHeapLockEndsWithAReport) {
#if !MAROVIN_HEAP_GATE
    GTEST_SKIP() << "the sanitizer's allocator cannot be gated";
#else
    const auto end = test_support::runChildWithDeadline(
        [] {
            recordMainThread();
            installCrashHandlers();
            std::atomic<bool> held{false};
            std::thread holder([&held] {
                gateHolder = true;
                pthread_mutex_lock(&heapGate);
                gateArmed.store(true, std::memory_order_release);
                held.store(true);
                for (;;) {
                    pause();
                }
            });
            holder.detach();
            while (!held.load()) {
                sched_yield();
            }
            platform::os::CrashGuard guard;
            std::raise(SIGSEGV);
        },
        std::chrono::seconds(120));  // a guard against a hang, not a speed limit
    ASSERT_TRUE(end.finished) << "the report hung";
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, kCrashExitCode);
    std::string report;
    for (const auto& name : platform::os::listDirectory(root_ + "UserData")) {
        if (name.rfind("errorlog", 0) == 0 && name.find("variables") == std::string::npos) {
            const auto bytes = platform::os::readFile(root_ + "UserData/" + name);
            report = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        }
    }
    EXPECT_NE(report.find("スタックトレースを出力します"), std::string::npos) << report;
    EXPECT_NE(report.find("システム変数をダンプします"), std::string::npos) << report;
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "例外が捕捉されました");
#endif
}
