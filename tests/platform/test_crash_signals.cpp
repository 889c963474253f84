/*
 * Checks the crash helpers from inside a healthy process: memory reads that report failure instead
 * of faulting, a backtrace of the calling code, and a register snapshot taken without a signal.
 */
#include "platform/os/crash_signals.h"

#include <gtest/gtest.h>

TEST(CrashSignals, ReadMemoryCopiesReadableBytesAndRefusesOthers) {
    const uint64_t value = 0x1122334455667788u;
    uint64_t copy = 0;
    EXPECT_TRUE(platform::os::readMemory(reinterpret_cast<uint64_t>(&value), &copy, sizeof copy));
    EXPECT_EQ(copy, value);
    EXPECT_FALSE(platform::os::readMemory(0, &copy, sizeof copy));
    // Not null, but refused too, as for a field read through a null pointer.
    EXPECT_FALSE(platform::os::readMemory(8, &copy, sizeof copy));
}

TEST(CrashSignals, BacktraceHasTheCallingFrames) {
    uint64_t frames[8];
    EXPECT_GT(platform::os::captureBacktrace(frames, 8), 1);
    EXPECT_EQ(platform::os::captureBacktrace(frames, 0), 0);
}

TEST(CrashSignals, CurrentContextHasRegisters) {
    const auto context = platform::os::captureCurrentContext();
    EXPECT_TRUE(context.hasRegisters);
    EXPECT_NE(context.rsp, 0u);
    EXPECT_EQ(context.signal, 0);
}
