/*
 * Answers the main window's messages, which runMessageLoop hands over one at a time, by driving
 * the shell services, the cursor and the rectangle kept in systemInfo. A close request passes
 * through a question before the window is destroyed, and the Destroy case then releases the game
 * and posts the quit message that ends the loop. Focus changes pair up: losing focus frees the
 * cursor, regaining it restores window, device and cursor clip.
 */
#include "Src/core/window_proc.h"

#include "Src/core/release_order.h"
#include "Src/core/shell_services.h"
#include "platform/ui/cursor.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "shared/system_info.h"

namespace {

using platform::ui::MessageKind;
using platform::ui::WindowMessage;

// What the system does with a message the game leaves alone: Alt+F4 asks the
// window to close (which brings the question).
int64_t defaultWindowProc(const WindowMessage& message) {
    if (message.kind == MessageKind::SysKeyDown && message.key == platform::ui::SysKey::F4) {
        WindowMessage close;
        close.kind = MessageKind::Close;
        // Posted rather than handled on the spot, so the question comes up when the pump delivers
        // the Close message.
        platform::ui::postMessage(close);
    }
    return 0;
}

}  // namespace

platform::ui::ScreenRect toScreenRect(const Rect& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

int64_t mainWindowProc(const WindowMessage& message) {
    ShellServices& services = shellServices();
    switch (message.kind) {
    case MessageKind::Destroy:
        platform::ui::showCursor(true);
        // runGame does not call releaseAll after the loop, so the release has to happen here,
        // before the quit message carries the code out.
        releaseAll();
        platform::ui::postQuitMessage(message.code);
        return 0;

    case MessageKind::Move:
    case MessageKind::Size:
        if (systemInfo != nullptr) {
            systemInfo->cursorClipDirty_ = 1;
        }
        return 0;

    case MessageKind::SetFocus:
        // Full screen skips this; a window returns to the rectangle last stored, for instance by
        // the Moving case.
        if (systemInfo != nullptr && systemInfo->windowed_ != 0) {
            platform::ui::setMainWindowTopmost(false);
            platform::ui::setMainWindowBounds(toScreenRect(systemInfo->getWindowRect()));
            platform::ui::showMainWindow();
        }
        if (services.direct3DExists()) {
            services.resetDevice();
        }
        if (systemInfo != nullptr) {
            // Passing the stored mode again renews the clip that KillFocus lifted.
            systemInfo->setCursorClip(systemInfo->cursorClipMode_);
        }
        platform::ui::showCursor(false);
        return 0;

    case MessageKind::KillFocus:
        services.markMeshRedrawNeeded();
        // Hides can add up, so one call may not be enough: from a count of -2 the calls return -1,
        // then 0, and the loop stops.
        while (platform::ui::showCursor(true) < 0) {
        }
        platform::ui::clipCursor(nullptr);
        return 0;

    case MessageKind::Close: {
        if (services.soundManagerExists()) {
            services.pauseAllSound();
        }
        const auto answer = platform::ui::showMessageBox(kExitQuestion, kExitCaption,
                                                         platform::ui::MessageBoxButtons::OkCancel);
        if (answer == platform::ui::MessageBoxAnswer::Ok) {
            platform::ui::destroyWindow();
        }
        // Asked afresh, because after an Ok the sound manager may be gone.
        if (services.soundManagerExists()) {
            services.restartSound();
        }
        return 0;
    }

    case MessageKind::SysKeyDown:
        // With screenChange_ set, Alt+F4 destroys the window without the question; with it 0,
        // defaultWindowProc posts Close and the player is asked.
        if (systemInfo != nullptr && systemInfo->screenChange_ != 0) {
            if (message.key == platform::ui::SysKey::Return) {
                if (services.direct3DExists()) {
                    services.toggleWindowed();
                }
                return 0;
            }
            if (message.key == platform::ui::SysKey::F4) {
                platform::ui::destroyWindow();
                return 0;
            }
        }
        return defaultWindowProc(message);

    case MessageKind::SysCommand:
        if (message.command == platform::ui::SysCommand::ScreenSave ||
            message.command == platform::ui::SysCommand::MonitorPower) {
            return 1;
        }
        return defaultWindowProc(message);

    case MessageKind::Moving:
        if (systemInfo != nullptr) {
            const platform::ui::ScreenRect r = platform::ui::mainWindowRect();
            systemInfo->storeWindowRect({r.left, r.top, r.right, r.bottom});
            systemInfo->setCursorClip(systemInfo->cursorClipMode_);
        }
        return defaultWindowProc(message);

    case MessageKind::Quit:
        // runMessageLoop returns on Quit before calling this procedure, so its loop never reaches
        // this case.
        return 0;
    }
    return 0;
}
