/*
 * Merges several message sources into one stream that the main loop takes through peekMessage, one
 * message per call. Worker threads write to a queue of their own under a mutex, and the main
 * thread moves its content to the unlocked main queue. SDL is polled only when that queue is
 * empty. A call that finds nothing counts as an idle pass, and the frame limit is measured in
 * these.
 */
#include "platform/ui/message_pump.h"

#include <SDL.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "platform/os/stop_signals.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {
namespace {

std::deque<WindowMessage> posted;
uint32_t idlePasses = 0;
bool destroySentForLimit = false;
bool destroySentForStop = false;

// The whole text must be a number: "120" gives 120, while "120x" and an empty text give 0, which
// means no limit.
uint32_t readFrameLimit() {
    const char* text = std::getenv("MAROVIN_FRAMES");
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return end != nullptr && *end == '\0' ? static_cast<uint32_t>(value) : 0;
}

// Read during static initialisation, so later changes to the environment have no effect;
// setFrameLimit can still replace it.
uint32_t limit = readFrameLimit();

WindowMessage make(MessageKind kind) {
    WindowMessage message;
    message.kind = kind;
    return message;
}

// One SDL event as a window message; false for events the window procedure
// does not see (input goes to the input layer's own queue).
bool translate(const SDL_Event& event, WindowMessage& out) {
    switch (event.type) {
    case SDL_QUIT:
        out = make(MessageKind::Close);
        return true;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out = make(MessageKind::Close);
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out = make(MessageKind::SetFocus);
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out = make(MessageKind::KillFocus);
            return true;
        case SDL_WINDOWEVENT_MOVED:
            out = make(MessageKind::Move);
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out = make(MessageKind::Size);
            return true;
        default:
            return false;
        }
    case SDL_KEYDOWN:
        // Without Alt the key press is no window message, and `out` stays untouched.
        if ((event.key.keysym.mod & KMOD_ALT) == 0) {
            return false;
        }
        out = make(MessageKind::SysKeyDown);
        switch (event.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            out.key = SysKey::Return;
            break;
        case SDLK_F4:
            out.key = SysKey::F4;
            break;
        default:
            out.key = SysKey::Other;
            break;
        }
        return true;
    default:
        return false;
    }
}

// Messages posted by other threads, moved to `posted` by the main thread.
std::mutex crossThreadMutex;
std::deque<WindowMessage> crossThread;

}  // namespace

bool peekMessage(WindowMessage& message) {
    // The stop flag is not cleared here, so without destroySentForStop each call would return
    // Destroy again and nothing behind it would be reached.
    if (platform::os::stopRequested().load(std::memory_order_relaxed) && !destroySentForStop) {
        // A termination request: the orderly close, without the question.
        destroySentForStop = true;
        message = make(MessageKind::Destroy);
        return true;
    }
    {
        // The lock is held just for the move. Worker messages keep their order and go behind those
        // already posted.
        std::lock_guard lock(crossThreadMutex);
        while (!crossThread.empty()) {
            posted.push_back(crossThread.front());
            crossThread.pop_front();
        }
    }
    if (!posted.empty()) {
        message = posted.front();
        posted.pop_front();
        return true;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_Event event;
        // Events that do not translate are taken off SDL's queue and skipped, so one call may
        // consume several before it returns a message.
        while (SDL_PollEvent(&event) != 0) {
            if (translate(event, message)) {
                return true;
            }
        }
    }
    // With a limit of 2, two empty calls return false and bring the count to 2; the third delivers
    // Destroy. Later empty calls return false without counting, so the count stays at the limit.
    if (limit != 0 && idlePasses >= limit) {
        if (!destroySentForLimit) {
            destroySentForLimit = true;
            message = make(MessageKind::Destroy);
            return true;
        }
        return false;
    }
    ++idlePasses;
    return false;
}

// Takes no lock, so other threads must use destroyWindowFromAnyThread instead.
void postMessage(const WindowMessage& message) { posted.push_back(message); }

void postQuitMessage(int32_t code) {
    WindowMessage message = make(MessageKind::Quit);
    message.code = code;
    posted.push_back(message);
}

void destroyWindow() { posted.push_back(make(MessageKind::Destroy)); }

void destroyWindowFromAnyThread(int32_t exitCode) {
    WindowMessage message = make(MessageKind::Destroy);
    message.code = exitCode;
    std::lock_guard lock(crossThreadMutex);
    crossThread.push_back(message);
}

void resetMessagePump() {
    posted.clear();
    idlePasses = 0;
    destroySentForLimit = false;
    destroySentForStop = false;
}

// Counting restarts, so the new limit runs from this call, and a Destroy can be delivered again
// even if an earlier limit was reached.
void setFrameLimit(uint32_t frames) {
    limit = frames;
    idlePasses = 0;
    destroySentForLimit = false;
}

uint32_t frameLimit() { return limit; }

uint32_t idlePassCount() { return idlePasses; }

}  // namespace platform::ui
