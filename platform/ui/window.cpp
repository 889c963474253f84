#include "platform/ui/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/window_internal.h"
#include "platform/ui/driver_allocations.h"

namespace platform::ui {
namespace {

bool videoStarted = false;
SDL_Window* mainWindow = nullptr;
SDL_GLContext mainContext = nullptr;
bool swapIntervalOn = false;  // the last request asked for 1 and was accepted

using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned int);
ClearColorFn glClearColorFn = nullptr;
ClearFn glClearFn = nullptr;
constexpr unsigned int kColorBufferBit = 0x00004000;

// The software rasteriser (llvmpipe) takes a separate "linear" path for
// some draws into 8-bit BGRA targets, the byte order of our colour
// surfaces; on the driver versions we ship against that path draws some
// textured quads with red and blue exchanged. It is switched off before
// the driver loads, keeping every draw on the general path. A setting of
// the variable the player made stays, with the switch added to it.
void keepRasteriserOffItsLinearPath() {
    constexpr const char* kVariable = "LP_PERF";
    constexpr const char* kSwitch = "no_rast_linear";
    const char* current = std::getenv(kVariable);
    std::string value = current != nullptr ? current : "";
    if (value.find(kSwitch) != std::string::npos) {
        return;
    }
    value += value.empty() ? kSwitch : std::string(",") + kSwitch;
    ::setenv(kVariable, value.c_str(), 1);
}

}  // namespace

SDL_Window* mainSdlWindow() { return mainWindow; }

bool initVideo() {
    if (videoStarted) {
        return true;
    }
    // Refuses to leave the desktop's compositor bypass to chance: the game
    // draws at its own pace (the Linux meaning of switching composition off).
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    keepRasteriserOffItsLinearPath();
    const DriverAllocationScope driver;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    videoStarted = true;
    return true;
}

void shutdownVideo() {
    if (!videoStarted) {
        return;
    }
    destroyMainWindow();
    // The video subsystem itself stays up until the process ends: quitting it
    // unloads the GL driver, whose process-lifetime allocations would then
    // read as leaks to the sanitizers, and gains nothing at exit.
}

ScreenRect desktopRect() {
    SDL_Rect bounds;
    if (videoStarted && SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        return {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    }
    return {0, 0, 1024, 576};
}

ScreenRect adjustWindowRect(const ScreenRect& client) { return client; }

bool createMainWindow(const std::string& title, const ScreenRect& rect, bool topmost) {
    if (!initVideo()) {
        return false;
    }
    if (mainWindow != nullptr) {
        return true;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const DriverAllocationScope driver;
    // One more reference to the GL driver than windows hold: the driver then
    // stays loaded until the process ends, like the video subsystem, and
    // what it keeps for the process stays reachable (the sanitizers' leak
    // check would otherwise see it after the last window unloads it).
    static const bool driverPinned = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)driverPinned;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (topmost) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    mainWindow = SDL_CreateWindow(title.c_str(), rect.left, rect.top, std::max(1, rect.width()),
                                  std::max(1, rect.height()), flags);
    if (mainWindow == nullptr) {
        return false;
    }
    mainContext = SDL_GL_CreateContext(mainWindow);
    if (mainContext != nullptr) {
        glClearColorFn = reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
        glClearFn = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    }
    SDL_DisableScreenSaver();
    return true;
}

bool mainWindowExists() { return mainWindow != nullptr; }

void destroyMainWindow() {
    if (mainContext != nullptr) {
        SDL_GL_DeleteContext(mainContext);
        mainContext = nullptr;
    }
    if (mainWindow != nullptr) {
        SDL_DestroyWindow(mainWindow);
        mainWindow = nullptr;
    }
    glClearColorFn = nullptr;
    glClearFn = nullptr;
}

void showMainWindow() {
    if (mainWindow != nullptr) {
        SDL_ShowWindow(mainWindow);
        SDL_RaiseWindow(mainWindow);
    }
}

void setMainWindowBounds(const ScreenRect& rect) {
    if (mainWindow == nullptr) {
        return;
    }
    SDL_SetWindowSize(mainWindow, std::max(1, rect.width()), std::max(1, rect.height()));
    SDL_SetWindowPosition(mainWindow, rect.left, rect.top);
}

void setMainWindowTopmost(bool topmost) {
    if (mainWindow != nullptr) {
        SDL_SetWindowAlwaysOnTop(mainWindow, topmost ? SDL_TRUE : SDL_FALSE);
    }
}

ScreenRect mainWindowRect() {
    if (mainWindow == nullptr) {
        return {};
    }
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(mainWindow, &x, &y);
    SDL_GetWindowSize(mainWindow, &w, &h);
    return {x, y, x + w, y + h};
}

bool setMainWindowFullScreen(bool fullScreen) {
    if (mainWindow == nullptr) {
        return false;
    }
    return SDL_SetWindowFullscreen(mainWindow, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool isMainWindowFullScreen() {
    return mainWindow != nullptr &&
           (SDL_GetWindowFlags(mainWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

bool setSwapInterval(bool vsync) {
    swapIntervalOn = false;
    if (mainContext == nullptr) {
        return false;
    }
    SDL_GL_MakeCurrent(mainWindow, mainContext);
    const bool accepted = SDL_GL_SetSwapInterval(vsync ? 1 : 0) == 0;
    swapIntervalOn = accepted && vsync && SDL_GL_GetSwapInterval() == 1;
    return accepted;
}

bool swapIntervalPaces() { return mainContext != nullptr && swapIntervalOn; }

void presentClearedFrame(float red, float green, float blue) {
    if (mainContext == nullptr) {
        return;
    }
    SDL_GL_MakeCurrent(mainWindow, mainContext);
    if (glClearColorFn != nullptr && glClearFn != nullptr) {
        glClearColorFn(red, green, blue, 1.0f);
        glClearFn(kColorBufferBit);
    }
    SDL_GL_SwapWindow(mainWindow);
}

std::vector<DisplayMode> fullScreenModes() {
    std::vector<DisplayMode> modes;
    if (!videoStarted) {
        return modes;
    }
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) {
            continue;
        }
        const bool seen = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
            return m.width == mode.w && m.height == mode.h;
        });
        if (!seen) {
            modes.push_back({mode.w, mode.h, mode.refresh_rate});
        }
    }
    if (modes.empty()) {
        const ScreenRect desktop = desktopRect();
        modes.push_back({desktop.width(), desktop.height(), 60});
    }
    return modes;
}

bool makeMainGlContextCurrent() {
    return mainContext != nullptr && SDL_GL_MakeCurrent(mainWindow, mainContext) == 0;
}

void swapMainWindow() {
    if (mainContext != nullptr) {
        SDL_GL_SwapWindow(mainWindow);
    }
}

void mainDrawableSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (mainWindow != nullptr) {
        SDL_GL_GetDrawableSize(mainWindow, &width, &height);
    }
}

bool applyMainWindowMode(bool fullScreen, int width, int height, int refreshHz) {
    if (mainWindow == nullptr) {
        return false;
    }
    if (!fullScreen) {
        return SDL_SetWindowFullscreen(mainWindow, 0) == 0;
    }
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    wanted.refresh_rate = refreshHz;
    SDL_DisplayMode closest{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(mainWindow));
    if (SDL_GetClosestDisplayMode(display, &wanted, &closest) == nullptr) {
        return false;
    }
    if (SDL_SetWindowDisplayMode(mainWindow, &closest) != 0) {
        return false;
    }
    return SDL_SetWindowFullscreen(mainWindow, SDL_WINDOW_FULLSCREEN) == 0;
}

}  // namespace platform::ui

