#pragma once
// Shared between the files of platform_ui only.

struct SDL_Window;

namespace platform::ui {

// The main window's SDL handle, null when there is none.
SDL_Window* mainSdlWindow();

}  // namespace platform::ui
