#pragma once
// Process preparation at start-up and the per-step floating-point reset.
//
// Each call names a step of the game's start-up; its Linux meaning stands
// beside it. Steps with no meaning here are documented no-ops, kept so the
// start-up lists every step in the order the shell takes them.

namespace platform::os {

// Round to nearest with every floating-point exception masked, and the x87
// unit (long double) at 64-bit precision: the default environment. Doubles
// are computed in SSE registers on x86-64, so their precision is fixed.
void prepareFloatingPoint();
// The reset at the head of every logic step (FINIT): the default environment
// again, whatever a library changed in between.
void resetFloatingPoint();

// No-op: there is no component runtime to initialise on this platform.
void initComponentRuntime();
// No-op: windows of other programs keep their places across our mode
// changes; the window manager restores them.
void recordWindowPlacements();
// No-op: sleeps and the monotonic clock already have 1 ms resolution.
void raiseTimerResolution();

}  // namespace platform::os
