#pragma once
// The idle branch of the message loop and the frame step.
//
// Each frame step advances the game by one logic step of 1/60 s and draws it;
// when the clock has fallen back to 30 or 20 drawn frames per second it first
// runs one or two logic steps without drawing, so the logic keeps 60 steps per
// second. A queued document on the idle standby loader turns the frame into a
// scene switch instead. Main thread only; the frame step allocates nothing.

#include <cstdint>

#include "Src/core/frame_counter.h"
#include "base/hresult.h"

// On the hand-driven clock: the longest real time a logic step waits for
// one batch of score-server requests to be answered or failed.
inline constexpr uint32_t kManualClockNetworkGuardMs = 10000;

// Runs one frame step inside the crash guard; 0 normally. Ends the program
// through the orderly release when the game asked to quit.
int idleStep();

int frameStep();
int frameStepSlow(int fpsMode);

// The per-logic-step bookkeeping before any object moves. E_FAIL (nothing
// done) when the Direct3D object, its device or the input manager is missing.
HRESULT stepGameClock();
void pollInputForPlayer();

// The pacing settings of SystemInfo (self-paced, vertical-blank polling) and
// whether the main window's swap interval can pace frames.
PacingSettings pacingFromSystemInfo();
