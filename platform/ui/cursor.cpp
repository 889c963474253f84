/*
 * Records what callers ask of the pointer and passes it to SDL. Count, clip and last position are
 * plain file-level state without locks. Each is updated before SDL or the window is consulted, so
 * a request made without a window can still be read back.
 */
#include "platform/ui/cursor.h"

#include <SDL.h>

#include <optional>
#include <utility>

#include "platform/ui/window_internal.h"

namespace platform::ui {
namespace {

int displayCount = 0;
std::optional<ScreenRect> clip;
std::optional<std::pair<int, int>> lastRequest;

}  // namespace

int showCursor(bool show) {
    // Calls nest: from 0, two hides give -2, and one show gives -1, which still leaves the cursor
    // hidden until a second show.
    displayCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_ShowCursor(displayCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return displayCount;
}

void clipCursor(const ScreenRect* rect) {
    if (rect == nullptr) {
        clip.reset();
    } else {
        clip = *rect;
    }
    SDL_Window* window = mainSdlWindow();
    if (window == nullptr) {
        return;
    }
    if (!clip) {
        SDL_SetWindowMouseRect(window, nullptr);
        return;
    }
    // SDL confines within the window's client area, in client coordinates.
    const ScreenRect windowRect = mainWindowRect();
    // Desktop to client coordinates: a clip left of 500 with the window at 300 gives 200.
    const SDL_Rect area{clip->left - windowRect.left, clip->top - windowRect.top, clip->width(),
                        clip->height()};
    SDL_SetWindowMouseRect(window, &area);
}

const ScreenRect* currentCursorClip() { return clip ? &*clip : nullptr; }

}  // namespace platform::ui

namespace platform::ui {

bool setCursorPos(int x, int y) {
    lastRequest = std::make_pair(x, y);
    SDL_Window* window = mainSdlWindow();
    if (window == nullptr) {
        return false;
    }
    SDL_WarpMouseInWindow(window, x, y);
    return true;
}

bool lastCursorRequest(int& x, int& y) {
    if (!lastRequest) {
        return false;
    }
    x = lastRequest->first;
    y = lastRequest->second;
    return true;
}

}  // namespace platform::ui
