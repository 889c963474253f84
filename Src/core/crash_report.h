#pragma once
// The last-resort reports.
//
// A fault signal or a C++ exception inside the frame step writes a crash
// report into a new crash log ("UserData/errorlog<yyyymmddhhmmss>.txt",
// "_<n>" added when that name exists, so no report is ever overwritten):
// the exception record, a back-trace, the registers (x86-64 names), the raw
// stack, the frame chain with the code bytes at each return address and the
// game variables; then the replay being recorded is saved and the process
// ends with kCrashExitCode. Managers are not released: the state may be
// broken, and the report must be complete before anything else can fail.
//
// The report runs inside a signal handler, possibly while another thread (or
// the faulting code itself) holds the log's lock or the heap's lock. So it
// writes with async-signal-safe calls only: the main log through a
// descriptor opened beforehand (prepareCrashReport), the crash log through
// open/write, every line formatted into fixed buffers; no locks, no heap, no
// streams. The two parts that need the game's own code (the game variables
// and the replay) run in a child process split off with _Fork, bounded in
// time: a lock held at the fault can stall only that child. A watchdog ends
// the process with kCrashExitCode should anything else stall.
//
// The invalid-parameter report is the shorter form for a caller that found
// an argument no valid program passes.

#include <string>

#include "platform/os/crash_signals.h"

inline constexpr int kCrashExitCode = 3;

// The crash log's file name for a local time and a counter (0 = none).
std::string crashLogName(int year, int month, int day, int hour, int minute, int second,
                         int counter);
// Opens the crash log under a name no earlier report has (sets `errorLog`).
void openCrashLog();

// Captures what the report needs before anything can fail: a descriptor of
// the main log (appending), the user-data folder and the local time offset.
// Call again whenever the main log or the user-data root changes;
// installCrashHandlers calls it too.
void prepareCrashReport();

// Seconds that the child writing the game variables and the replay may take
// before it is killed, and the watchdog of the whole report.
inline constexpr unsigned kCrashHelperSeconds = 2;
inline constexpr unsigned kCrashWatchdogSeconds = 4;

[[noreturn]] void writeCrashReport(const platform::os::CrashContext& context);
// A C++ exception that left the frame step: the same report.
[[noreturn]] void handleFrameException(const char* what);

[[noreturn]] void invalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                                          const wchar_t* file, unsigned line);

// Installs the signal handlers that lead to writeCrashReport.
void installCrashHandlers();
