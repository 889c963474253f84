#pragma once
// The system cursor over the main window.
//
// showCursor keeps a display count that callers nest: showing adds one,
// hiding takes one, and the cursor is visible while the count is 0 or more.
// Main thread only.

#include "platform/ui/window.h"

namespace platform::ui {

// Returns the new display count.
int showCursor(bool show);

// Confines the pointer to the rectangle (desktop pixels) while the main window
// has the focus; null releases it.
void clipCursor(const ScreenRect* rect);
// The rectangle of the last clip, or null when released.
const ScreenRect* currentCursorClip();

// Moves the pointer to (x, y) in client coordinates of the main window (the
// window's own pixels, unscaled); false without a main window.
bool setCursorPos(int x, int y);
// The last position asked of setCursorPos, in client coordinates, or false
// when none was asked yet.
bool lastCursorRequest(int& x, int& y);

}  // namespace platform::ui
