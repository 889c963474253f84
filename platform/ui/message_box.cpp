/*
 * Answers message boxes through one function, ask, which both public entry points share. They
 * differ in the answer they pass for a box that is not shown. The sources are tried in a fixed
 * order: a pending stop request, the test script, the environment's answers, and last a real SDL
 * box.
 */
#include "platform/ui/message_box.h"

#include <SDL.h>

#include <string>

#include "platform/os/stop_signals.h"
#include "platform/ui/environment_answers.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {
namespace {

MessageBoxScript script;

std::string withPlainLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops only the '\r' of a pair; the next pass copies the '\n'. A lone '\r' stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

MessageBoxAnswer ask(std::string_view text, std::string_view caption, MessageBoxButtons buttons,
                     MessageBoxAnswer unshown) {
    if (platform::os::stopRequested().load(std::memory_order_relaxed)) {
        return unshown;  // the program is ending: nobody is asked any more
    }
    if (script) {
        return script(text, caption, buttons);
    }
    if (answersFromEnvironment()) {
        printShownDialog(caption, text);
        // The || stops early for a box with OK alone, so it uses up no answer. With the list
        // "cancel", an OK box followed by a question gives OK, then Cancel.
        return buttons == MessageBoxButtons::Ok || nextEnvironmentAnswer() ? MessageBoxAnswer::Ok
                                                                          : MessageBoxAnswer::Cancel;
    }
    const std::string message = withPlainLineEnds(text);
    // SDL takes null-terminated strings, which a string_view does not promise; both copies must
    // outlive the call that shows the box.
    const std::string title(caption);
    constexpr int kOk = 1;
    constexpr int kCancel = 2;
    SDL_MessageBoxButtonData buttonData[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kOk, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kCancel, "キャンセル"},
    };
    SDL_MessageBoxData data{};
    data.flags = buttons == MessageBoxButtons::Ok ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.window = mainSdlWindow();
    data.title = title.c_str();
    data.message = message.c_str();
    // A count of 1 hides the second entry of buttonData, so OK has to stay first.
    data.numbuttons = buttons == MessageBoxButtons::Ok ? 1 : 2;
    data.buttons = buttonData;
    int pressed = kOk;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        return unshown;
    }
    return pressed == kCancel ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok;
}

}  // namespace

MessageBoxAnswer showMessageBox(std::string_view text, std::string_view caption,
                                MessageBoxButtons buttons) {
    return ask(text, caption, buttons, MessageBoxAnswer::Ok);
}

MessageBoxAnswer confirm(std::string_view text, std::string_view caption) {
    return ask(text, caption, MessageBoxButtons::OkCancel, MessageBoxAnswer::Cancel);
}

void setMessageBoxScript(MessageBoxScript newScript) { script = std::move(newScript); }

}  // namespace platform::ui
