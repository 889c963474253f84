#pragma once
// SIGTERM and SIGINT as a stop request: after installStopSignals() either
// signal sets the flag stopRequested() reads, instead of ending the process,
// and the program ends in order where it checks the flag. Async-signal-safe;
// any thread may read it.
//
// armStopWatchdog() bounds how long that may take: a process still running
// that long after the first request ends the hard way.

#include <atomic>
#include <chrono>

namespace platform::os {

void installStopSignals();
const std::atomic<bool>& stopRequested();

// Starts a thread that, from the first stop request on, waits `bound`; if
// the process still runs then, it writes one line to standard error and
// ends at once with 128 + the signal's number, as the signal itself would
// have ended it. Once per process, after installStopSignals().
void armStopWatchdog(std::chrono::milliseconds bound);

// Sets the flag as a signal would (tests).
void requestStop();

// SIGHUP as a reload request: after installReloadSignal() the signal no
// longer ends the process but waits, blocked in the calling thread and in
// the threads it starts afterwards, until takeReloadRequest() reads it
// (true once per run of requests). Call it from the thread that runs the
// program's loop, before it starts other threads.
void installReloadSignal();
bool takeReloadRequest();

}  // namespace platform::os
