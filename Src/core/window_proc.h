#pragma once
// The main window's procedure: focus, moves, the close question, the system
// keys and the refused system commands. Destroying the window runs the
// orderly release and ends the message loop with exit code 0.

#include <cstdint>

#include "platform/ui/message_pump.h"

struct Rect;
namespace platform::ui {
struct ScreenRect;
}

inline constexpr const char* kExitQuestion = "ゲームを終了しますか？";
inline constexpr const char* kExitCaption = "マロヴィンの終了";

// The result the message produces (1 for a refused system command, else 0).
int64_t mainWindowProc(const platform::ui::WindowMessage& message);

// The window system's form of a rectangle of the system information.
platform::ui::ScreenRect toScreenRect(const Rect& rect);
