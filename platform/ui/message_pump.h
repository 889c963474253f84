#pragma once
// The message pump of the main window: SDL events turned into the window
// messages the game's window procedure handles, plus messages the game and
// tests post themselves (main thread), or that a worker thread posts with
// destroyWindowFromAnyThread.
//
// Order: messages posted with postMessage come first, in posting order, then
// the events SDL has queued. Main thread only.
//
// A stop request (SIGTERM or SIGINT, platform/os/stop_signals.h) comes
// before everything else as one Destroy with code 0: the program closes in
// order without asking.
//
// Environment: MAROVIN_FRAMES=N (read once, here only) ends the game by itself
// after N idle passes (one frame each): the pump then delivers Destroy, the
// same message a closed window brings, so the normal close path runs.

#include <cstdint>

namespace platform::ui {

enum class MessageKind {
    Quit,        // the message loop ends; `code` is the exit code
    Destroy,     // the main window is being destroyed; `code` is the exit code
    Close,       // the player asked to close the window
    Move,        // the window moved
    Size,        // the window changed size
    SetFocus,    // keyboard focus gained
    KillFocus,   // keyboard focus lost
    Moving,      // the window is being dragged
    SysKeyDown,  // a key pressed with Alt held; `key`
    SysCommand,  // a system command; `command`
};

enum class SysKey { Other, Return, F4 };
enum class SysCommand { Other, ScreenSave, MonitorPower };

struct WindowMessage {
    MessageKind kind = MessageKind::Quit;
    SysKey key = SysKey::Other;
    SysCommand command = SysCommand::Other;
    int32_t code = 0;
};

// Takes the next message; false when none is waiting (the caller then runs a
// frame).
bool peekMessage(WindowMessage& message);

// Appends a message (tests inject window events this way).
void postMessage(const WindowMessage& message);
// Appends Quit with the exit code.
void postQuitMessage(int32_t code);
// Asks for the main window's destruction: appends Destroy. The window itself
// goes when the program ends, after the orderly release.
void destroyWindow();
// The same from any thread (a worker that hit a fatal error): the main thread
// takes the Destroy at its next peek, and the program then ends with
// `exitCode`. Never waits.
void destroyWindowFromAnyThread(int32_t exitCode);

// Drops posted messages and restarts the idle count (tests).
void resetMessagePump();
// The frame limit of MAROVIN_FRAMES, 0 when unset (tests may set it).
void setFrameLimit(uint32_t frames);
uint32_t frameLimit();
// Idle passes so far (one frame each), the count MAROVIN_FRAMES is set in.
uint32_t idlePassCount();

}  // namespace platform::ui
