#pragma once
// Modal dialogs drawn with Dear ImGui, each in a window of its own above the
// main window, with a Japanese font. Internal to platform/ui.
//
// Main thread only.

#include <functional>

namespace platform::ui {

// Shows the window and draws `frame` once per displayed frame until it
// returns true. `closeRequested` is true in the frame after the player
// closed the window (or the program was asked to quit). False, with nothing
// drawn, when no window can be made (no display).
bool runImGuiDialog(const char* title, int width, int height,
                    const std::function<bool(bool closeRequested)>& frame);

}  // namespace platform::ui
