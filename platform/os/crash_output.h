#pragma once
// Output for the crash report: every call here is async-signal-safe unless
// its comment says otherwise, so the report can run inside a signal handler
// while any lock of the process (the heap's, the log's) is held elsewhere.
//
// Descriptors are plain POSIX file descriptors; -1 means "none".

#include <cstddef>
#include <cstdint>

namespace platform::os {

// Opens an existing file for appending (the main log); -1 on failure. Not
// signal-safe only in that the caller builds the path beforehand.
int openForAppend(const char* path);
// Creates a new file; -1 on failure, with `exists` set when a file of that
// name is already there.
int createExclusive(const char* path, bool& exists);
// Writes all bytes (retrying short writes and interruptions); false when the
// descriptor refused them.
bool writeAll(int fd, const void* data, size_t length);
void closeDescriptor(int fd);
// Copies what remains of `from` (from its start) to the end of `to`, then
// removes `fromPath`.
void appendFileAndRemove(int to, const char* fromPath);

// Seconds since the epoch, real time.
int64_t realTimeSeconds();
// The local time's offset from UTC in seconds, now. Not signal-safe (it reads
// the time-zone data): call it beforehand.
int32_t localUtcOffsetSeconds();

// Runs `work(arg)` in a child process split off without the fork handlers
// (_Fork), so that locks held by other threads do not matter to the parent.
// The child ends after `seconds` at the latest; the parent waits at most that
// long (plus a grace), then kills it. Returns whether the child finished
// its work in time.
bool runBoundedChild(void (*work)(void* arg), void* arg, unsigned seconds);

// After `seconds`, ends the process with `exitCode` whatever it is doing.
void armExitWatchdog(unsigned seconds, int exitCode);

// Ends the process at once with the code: no handlers, no destructors.
[[noreturn]] void exitImmediately(int exitCode);

}  // namespace platform::os
