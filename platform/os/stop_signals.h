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

// For a program whose one loop thread looks in at least every few hundred
// milliseconds (the score server): SIGHUP as a reload request, and SIGTERM
// and SIGINT as the stop request above. After installLoopSignals() the
// three no longer end the process but wait, blocked in the calling thread
// and in the threads it starts afterwards, until readLoopSignals() reads
// them: it sets the stop flag for SIGTERM or SIGINT, and returns true when
// a reload was requested (once per run of requests). Call it from the
// thread that runs the loop, after installStopSignals() and before that
// thread starts others.
void installLoopSignals();
bool readLoopSignals();

}  // namespace platform::os
