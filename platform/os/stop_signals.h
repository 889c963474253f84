#pragma once
// SIGTERM and SIGINT as a stop request for a long-running tool: after
// installStopSignals() either signal sets the flag stopRequested() reads,
// instead of ending the process. Async-signal-safe; any thread may read it.

#include <atomic>

namespace platform::os {

void installStopSignals();
const std::atomic<bool>& stopRequested();

}  // namespace platform::os
