#pragma once
// Modal message boxes owned by the main window (SDL message boxes).
//
// Texts are UTF-8; "\r\n" line ends are shown as line breaks. When no box
// can be shown (no display), OK is answered: a box with OK alone has nothing
// to decide, and the one question the game asks (whether to quit) was asked
// because the player closed the window.

#include <functional>
#include <string_view>

namespace platform::ui {

enum class MessageBoxButtons { Ok, OkCancel };
enum class MessageBoxAnswer { Ok, Cancel };

MessageBoxAnswer showMessageBox(std::string_view text, std::string_view caption,
                                MessageBoxButtons buttons);

// An OK/Cancel question whose OK lets something irreversible happen: a box
// that cannot be shown answers Cancel.
MessageBoxAnswer confirm(std::string_view text, std::string_view caption);

// MAROVIN_ANSWERS (see environment_answers.h) answers every box of a
// whole-program test.
//
// Test hook: while set, every box is answered by the script instead of being
// shown. An empty function restores the real boxes.
using MessageBoxScript =
    std::function<MessageBoxAnswer(std::string_view text, std::string_view caption,
                                   MessageBoxButtons buttons)>;
void setMessageBoxScript(MessageBoxScript script);

}  // namespace platform::ui
