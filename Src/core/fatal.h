#pragma once
// The fatal path: what happens when the game cannot go on (a missing archive
// entry, an invalid expression, an unreadable document, an unresolved label).
//
// On the main thread the orderly release runs and the process exits with a
// non-zero code. On any other thread (the document loaders) the thread's own
// handler runs (it tells the loaders to stop and asks the main thread to
// close) and the thread unwinds to its top with FatalThreadStop, which the
// thread's loop catches before it ends. Which thread is which is decided by
// identity: start-up records the main thread first thing.
//
// Tests replace the whole path with setFatalOverride (it must not return;
// throwing is the usual way), so a fatal stop can be seen without ending the
// test process.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

// Thrown on a non-main thread to unwind it after its fatal handler ran.
struct FatalThreadStop : std::exception {
    const char* what() const noexcept override { return "fatal stop on a worker thread"; }
};

// Records the calling thread as the main thread.
void recordMainThread();
// True on the recorded main thread (or when none was recorded yet).
bool isMainThread();

// The orderly release run on the main thread before the exit (the shell
// installs its release of all managers).
void setFatalReleaseHandler(std::function<void()> release);
// What a worker thread does before it unwinds (the document loaders install
// theirs: stop the loaders, ask the main window to close with a failure code).
void setFatalWorkerHandler(std::function<void()> handler);
// Test hook; an empty function restores the real path.
void setFatalOverride(std::function<void()> override);

// The exit code of a fatal end.
inline constexpr int kFatalExitCode = 1;

[[noreturn]] void fatalStop();
// The same with its reason: one line naming the file and what is wrong.
// Without a reason the path takes the last error line of the log
// (lastDebugProblem), which the reporting code wrote just before.
[[noreturn]] void fatalStop(std::string_view reason);
// Writes the reason as an error line of the log (writeDebugProblem), then
// takes the fatal path with it.
[[noreturn]] void fatalError(std::string_view reason);

// What the main thread does with the reason before its release: the shell
// shows it in a message box and on standard error; a tool prints it. A
// worker's stop keeps its reason for the main thread (takeFatalReason),
// which ends with the failure code after the worker asked it to close.
void setFatalNoticeHandler(std::function<void(const std::string& reason)> notice);
// Runs the notice for a reason a worker kept, once; false when there was
// none.
bool noticeKeptFatalReason();
