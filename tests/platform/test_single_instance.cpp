/*
 * Checks a lock on a file path that has one owner at a time: acquire returns an owning pointer, or
 * null when it refuses. Destroying the owner releases the path for the next acquire. Optional
 * out-parameters tell a lock held elsewhere (Held) from an error (Failed, with a reason text), and
 * the failures are forced on the real file system.
 */
#include "platform/os/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/temp_dir.h"

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    test_support::TempDir dir;
    const std::string path = dir.file("sub/Marovin.lock");
    auto first = platform::os::SingleInstanceLock::acquire(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire(path), nullptr);
    first.reset();
    EXPECT_NE(platform::os::SingleInstanceLock::acquire(path), nullptr);
}

TEST(SingleInstanceLock, UnopenablePathIsRefused) {
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire("/proc/no/such/Marovin.lock"), nullptr);
}

TEST(SingleInstanceLock, AFolderThatCannotBeMadeIsTheReason) {
    // sysfs takes no new folders: the lock's folder cannot be made there.
    using Outcome = platform::os::SingleInstanceLock::Outcome;
    // The test tries the same folder itself first, so errno supplies the expected text; it must be
    // read before another call changes it.
    ASSERT_NE(::mkdir("/sys/NIVREX", 0755), 0);
    const std::string expected = std::string("/sys/NIVREX: ") + std::strerror(errno);
    Outcome outcome = Outcome::Acquired;
    std::string reason;
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire("/sys/NIVREX/Marovin.lock", &outcome, &reason), nullptr);
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(reason, expected);
}

TEST(SingleInstanceLock, AHeldLockIsToldApartFromAFailure) {
    using Outcome = platform::os::SingleInstanceLock::Outcome;
    test_support::TempDir dir;
    const std::string path = dir.file("Marovin.lock");
    // Starts as the opposite of the expected value, so the check below shows that acquire wrote
    // it.
    Outcome outcome = Outcome::Failed;
    std::string reason;
    auto first = platform::os::SingleInstanceLock::acquire(path, &outcome, &reason);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(outcome, Outcome::Acquired);
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire(path, &outcome, &reason), nullptr);
    EXPECT_EQ(outcome, Outcome::Held);

    // Mode 0500 forbids creating sub in the folder. Root is not bound by mode bits, so for root
    // acquire succeeds and the expectation flips.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire(dir.file("sub/Marovin.lock"), &outcome, &reason) == nullptr,
              !root);
    if (!root) {
        EXPECT_EQ(outcome, Outcome::Failed);
        EXPECT_NE(reason.find("Permission denied"), std::string::npos) << reason;
    }
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire("relative/Marovin.lock", &outcome, &reason), nullptr);
    EXPECT_EQ(outcome, Outcome::Failed);
}
