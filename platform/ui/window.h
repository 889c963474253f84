#pragma once
// The main window of the game: one process-wide window on SDL2 with an
// OpenGL context. Its class name, "VellisEngine", is the title other
// programs look the game's window up by.
//
// Rectangles are in desktop pixels, right and bottom exclusive. Main thread
// only. Under SDL_VIDEODRIVER=offscreen everything works without a display
// (the GL context comes from Mesa's llvmpipe).

#include <string>
#include <vector>

namespace platform::ui {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Starts the video subsystem once; false when no video driver is usable.
bool initVideo();
// Destroys the main window at the end of the program (the video driver
// stays loaded until the process ends).
void shutdownVideo();

// The desktop rectangle of the first display ({0,0,1024,576} when unknown).
ScreenRect desktopRect();

// The outer rectangle of a window whose client area is `client`. The window
// manager draws the frame outside the client area and SDL sizes the client,
// so the rectangle is the client's (AdjustWindowRectEx has no work here).
ScreenRect adjustWindowRect(const ScreenRect& client);

// Creates the main window, hidden, with its GL context. `topmost` keeps it
// above other windows. The screen saver is refused for as long as it lives.
bool createMainWindow(const std::string& title, const ScreenRect& rect, bool topmost);
bool mainWindowExists();
void destroyMainWindow();

void showMainWindow();
void setMainWindowBounds(const ScreenRect& rect);
void setMainWindowTopmost(bool topmost);
// The main window's rectangle on the desktop.
ScreenRect mainWindowRect();
// Full screen at the desktop's mode (true) or back to the window (false).
bool setMainWindowFullScreen(bool fullScreen);
bool isMainWindowFullScreen();

// Presentation of the main window's GL context: a cleared frame is drawn and
// shown; `vsync` asks for the display's swap interval. Returns whether the
// driver accepted the request (false without a context).
bool setSwapInterval(bool vsync);
// True while the last request asked for one vertical blank per swap and the
// driver accepted it. Whether the display then honours it shows only in the
// time a present takes.
bool swapIntervalPaces();
void presentClearedFrame(float red, float green, float blue);

// Display modes of the first display, largest first, without duplicates.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshHz = 0;
};
std::vector<DisplayMode> fullScreenModes();

// ---- For the graphics device (platform/gfx) ----
// Makes the main window's GL context (3.3 core, double-buffered, no depth
// buffer of its own: the device draws into its own back buffer) current;
// false without one.
bool makeMainGlContextCurrent();
// Shows what was drawn into the window's default framebuffer.
void swapMainWindow();
// The window's drawable size in pixels (0 × 0 without a window).
void mainDrawableSize(int& width, int& height);
// Window mode (fullScreen false: leaves the window's size alone) or full
// screen at width × height (refreshHz 0: the display's rate). False when
// SDL refuses; the window is then left as it was.
bool applyMainWindowMode(bool fullScreen, int width, int height, int refreshHz);

}  // namespace platform::ui
