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

[[noreturn]] void writeCrashReport(const platform::os::CrashContext& context);
// A C++ exception that left the frame step: the same report.
[[noreturn]] void handleFrameException(const char* what);

[[noreturn]] void invalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                                          const wchar_t* file, unsigned line);

// Installs the signal handlers that lead to writeCrashReport.
void installCrashHandlers();
