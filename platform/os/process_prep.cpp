/*
 * Both floating-point functions install the default environment for the calling thread only; the
 * other steps are empty.
 */
#include "platform/os/process_prep.h"

#include <cfenv>

namespace platform::os {

void prepareFloatingPoint() { std::fesetenv(FE_DFL_ENV); }

void resetFloatingPoint() { std::fesetenv(FE_DFL_ENV); }

void initComponentRuntime() {}

void recordWindowPlacements() {}

void raiseTimerResolution() {}

}  // namespace platform::os
