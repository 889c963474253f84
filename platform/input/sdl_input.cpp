// The system input backend on SDL: keyboard, mouse buttons, wheel, movement,
// cursor and focus from an SDL event watch (so that events SDL queues and
// events a test pushes both count), controllers through SDL's joystick API,
// and the key timeline of MAROVIN_INPUT.
//
// The event watch runs on the thread that queues the event. It acts only on
// keyboard, mouse and window events, which SDL queues while the main thread
// pumps its events (and tests push on the main thread); the main thread is
// also the only one that reads.

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/input_backend.h"
#include "platform/input/key_timeline.h"
#include "platform/input/scancode_table.h"
#include "platform/os/environment.h"
#include "platform/os/file_system.h"

namespace platform::input {
namespace {

constexpr const char* kTimelinePadName = "Marovin timeline pad";

// SDL button numbers (1 left, 2 middle, 3 right, 4 and 5 the side buttons,
// then further ones) to our button bytes (0 left, 1 right, 2 middle, ...).
int32_t buttonIndex(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        // SDL's 4 to 8 become 3 to 7, the last button byte; 9 and above give -1, which the caller
        // ignores.
        return sdlButton >= 4 && sdlButton <= 8 ? sdlButton - 1 : -1;
    }
}

// SDL's -32768 .. 32767 onto -1000 .. 1000.
int32_t scaleAxis(int16_t value) {
    // The negative side reaches one step further, so each side has its own divisor: 32767 gives
    // 1000, -32768 gives -1000 and 16384 gives 500.
    return value >= 0 ? int32_t{value} * 1000 / 32767 : int32_t{value} * 1000 / 32768;
}

// Each eighth of a turn adds 4500. The centred hat, and a combination that is no direction such as
// up with down, take the default.
uint32_t hatToPov(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return kPovCentred;
    }
}

// Two sources write the same key, mouse and cursor state: SDL's events through the watch, and the
// timeline through beginStep(). The read methods only hand out that state, while controllers are
// queried from SDL at each read.
class SdlInputBackend final : public InputBackend {
public:
    // The order matters: the timeline is loaded first because its events decide whether a virtual
    // pad is needed, and the pad is attached before the controllers are opened so that it is found
    // among them.
    SdlInputBackend() {
        eventsReady_ = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
        // The object stays usable without SDL events: the availability methods and the reads then
        // return false.
        if (!eventsReady_) {
            return;
        }
        loadTimeline();
        // Controllers read on while the window lacks focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        joysticksReady_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (joysticksReady_) {
            attachTimelinePad();
            openControllers();
        }
        SDL_AddEventWatch(&SdlInputBackend::watch, this);
    }

    ~SdlInputBackend() override {
        if (!eventsReady_) {
            return;
        }
        // The watch goes first, so that no event reaches the object while it is being taken down.
        SDL_DelEventWatch(&SdlInputBackend::watch, this);
        if (joysticksReady_) {
            for (SDL_Joystick* joystick : joysticks_) {
                if (joystick != nullptr) {
                    SDL_JoystickClose(joystick);
                }
            }
            if (padDeviceIndex_ >= 0) {
                SDL_JoystickDetachVirtual(padDeviceIndex_);
            }
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        }
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    SdlInputBackend(const SdlInputBackend&) = delete;
    SdlInputBackend& operator=(const SdlInputBackend&) = delete;

    void beginStep(uint32_t frame) override {
        // Events of skipped frames are caught up: if the frame number jumps from 9 to 12, an event
        // for frame 10 is applied at 12. This relies on the list being sorted by frame.
        while (nextEvent_ < timeline_.size() && timeline_[nextEvent_].frame <= frame) {
            apply(timeline_[nextEvent_]);
            ++nextEvent_;
        }
        // The update comes after the timeline, so a virtual button set above is already visible to
        // this step's readController().
        if (joysticksReady_ && !joysticks_.empty()) {
            SDL_JoystickUpdate();
        }
    }

    bool keyboardAvailable() const override { return eventsReady_; }
    bool mouseAvailable() const override { return eventsReady_; }

    bool readKeyboard(KeyboardState& out) override {
        if (!eventsReady_) {
            out = KeyboardState{};
            return false;
        }
        // Lack of focus is not a failure: the keys read as up and the result is still true.
        if (focused_) {
            out = keys_;
        } else {
            out = KeyboardState{};
        }
        return true;
    }

    bool readMouse(MouseState& out) override {
        if (!eventsReady_) {
            out = MouseState{};
            return false;
        }
        out = focused_ ? mouse_ : MouseState{};
        // The counters are cleared even without focus, so movement made meanwhile is dropped and
        // does not arrive as one jump when focus returns.
        mouse_.x = 0;
        mouse_.y = 0;
        mouse_.wheel = 0;
        return true;
    }

    CursorPosition cursor() const override { return cursor_; }

    int32_t controllerCount() const override { return static_cast<int32_t>(joysticks_.size()); }

    const std::string& controllerName(int32_t index) const override {
        // Gives the returned reference something lasting to refer to when the index is out of
        // range.
        static const std::string none;
        return index >= 0 && index < controllerCount() ? names_[static_cast<size_t>(index)] : none;
    }

    bool readController(int32_t index, ControllerState& out) override {
        // Resetting first means that every early return below leaves the neutral state.
        out = ControllerState{};
        if (index < 0 || index >= controllerCount()) {
            return false;
        }
        SDL_Joystick* joystick = joysticks_[static_cast<size_t>(index)];
        if (joystick == nullptr || SDL_JoystickGetAttached(joystick) != SDL_TRUE) {
            return false;
        }
        // Axes and hats are checked for existence, so a device lacking one keeps the neutral value
        // for it.
        if (SDL_JoystickNumAxes(joystick) > 0) {
            out.x = scaleAxis(SDL_JoystickGetAxis(joystick, 0));
        }
        if (SDL_JoystickNumAxes(joystick) > 1) {
            out.y = scaleAxis(SDL_JoystickGetAxis(joystick, 1));
        }
        if (SDL_JoystickNumHats(joystick) > 0) {
            out.pov[0] = hatToPov(SDL_JoystickGetHat(joystick, 0));
        }
        // ControllerState holds 32 button bytes; further buttons are ignored.
        const int buttons = std::min(SDL_JoystickNumButtons(joystick), 32);
        for (int i = 0; i < buttons; ++i) {
            out.buttons[static_cast<size_t>(i)] = SDL_JoystickGetButton(joystick, i) != 0 ? kDown : 0;
        }
        return true;
    }

private:
    static int SDLCALL watch(void* userdata, SDL_Event* event) {
        static_cast<SdlInputBackend*>(userdata)->onEvent(*event);
        // SDL ignores the result of an event watch.
        return 0;
    }

    void onEvent(const SDL_Event& event) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A key without a DIK code is skipped, so byte 0 never goes down.
            if (const uint8_t dik = dikFromScancode(event.key.keysym.scancode); dik != 0) {
                keys_.keys[dik] = event.type == SDL_KEYDOWN ? kDown : 0;
            }
            break;
        case SDL_MOUSEMOTION:
            // Several motion events can arrive between two reads, so movement is summed while the
            // cursor takes the latest position.
            mouse_.x += event.motion.xrel;
            mouse_.y += event.motion.yrel;
            cursor_ = {event.motion.x, event.motion.y};
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports the opposite sign, so it is turned back: a flipped y of -1
            // adds +120.
            const int32_t notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            mouse_.wheel += notches * kWheelDelta;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const int32_t i = buttonIndex(event.button.button); i >= 0) {
                mouse_.buttons[static_cast<size_t>(i)] =
                    event.type == SDL_MOUSEBUTTONDOWN ? kDown : 0;
            }
            // Button events carry a position too, which keeps the cursor right at the moment of
            // the click.
            cursor_ = {event.button.x, event.button.y};
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                focused_ = true;
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Keys released elsewhere never report their release here.
                focused_ = false;
                // Keys and buttons held by the timeline are released here as well, and stay up
                // until its next "down" line for them.
                keys_ = KeyboardState{};
                mouse_.buttons = {};
            }
            break;
        default:
            break;
        }
    }

    // A file that cannot be read or parsed is reported on stderr and leaves the timeline empty;
    // the backend then runs on real input alone.
    void loadTimeline() {
        const std::optional<std::string> named = platform::os::environmentPath("MAROVIN_INPUT");
        if (!named) {
            return;
        }
        const char* path = named->c_str();
        const auto bytes = platform::os::readFile(*named);
        if (!bytes) {
            std::fprintf(stderr, "MAROVIN_INPUT: cannot read %s\n", path);
            return;
        }
        std::string error;
        auto events = parseKeyTimeline(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
        if (!events) {
            std::fprintf(stderr, "MAROVIN_INPUT: %s: %s\n", path, error.c_str());
            return;
        }
        // The events hold numbers only, so they do not depend on the file's bytes, which are freed
        // on return.
        timeline_ = std::move(*events);
    }

    void attachTimelinePad() {
        const bool wanted = std::any_of(timeline_.begin(), timeline_.end(), [](const auto& e) {
            return e.kind == TimelineEvent::Kind::PadButton;
        });
        if (!wanted) {
            return;
        }
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // The button count matches the 32 that the timeline parser accepts, PAD_0 to PAD_31.
        desc.naxes = 2;
        desc.nbuttons = 32;
        desc.nhats = 1;
        desc.name = kTimelinePadName;
        // A failure gives a negative index, which matches no device in openControllers() and is
        // skipped by the destructor.
        padDeviceIndex_ = SDL_JoystickAttachVirtualEx(&desc);
    }

    void openControllers() {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            SDL_Joystick* joystick = SDL_JoystickOpen(i);
            if (joystick == nullptr) {
                // A device that fails to open gets no slot, so our indexes can differ from SDL's:
                // if device 1 of 0 to 2 fails, device 2 becomes controller 1.
                continue;
            }
            const char* name = SDL_JoystickName(joystick);
            // Handle and name are pushed together, because both vectors are read with the same
            // index.
            joysticks_.push_back(joystick);
            names_.emplace_back(name != nullptr ? name : "");
            if (i == padDeviceIndex_) {
                pad_ = joystick;
            }
        }
    }

    void apply(const TimelineEvent& event) {
        switch (event.kind) {
        case TimelineEvent::Kind::Key:
            // No range check is needed: a DIK code is a byte, and the parser limits mouse buttons
            // to 0 to 7.
            keys_.keys[static_cast<size_t>(event.a)] = event.down ? kDown : 0;
            break;
        case TimelineEvent::Kind::MouseButton:
            mouse_.buttons[static_cast<size_t>(event.a)] = event.down ? kDown : 0;
            break;
        case TimelineEvent::Kind::MouseMove:
            // The difference to the current cursor counts as movement: going from x 100 to x 130
            // adds 30. The cursor must therefore be updated afterwards.
            mouse_.x += event.a - cursor_.x;
            mouse_.y += event.b - cursor_.y;
            cursor_ = {event.a, event.b};
            break;
        case TimelineEvent::Kind::PadButton:
            // Without an attached pad, its events are consumed without effect.
            if (pad_ != nullptr) {
                SDL_JoystickSetVirtualButton(pad_, event.a, event.down ? 1 : 0);
            }
            break;
        }
    }

    bool eventsReady_ = false;
    bool joysticksReady_ = false;
    // SDL reports no focus change before the window first gains focus; a
    // window the game has just opened and raised counts as focused.
    bool focused_ = true;
    KeyboardState keys_;
    MouseState mouse_;  // movement and wheel since the last read, buttons
    CursorPosition cursor_;
    std::vector<SDL_Joystick*> joysticks_;
    std::vector<std::string> names_;
    std::vector<TimelineEvent> timeline_;
    // Index of the first event not yet applied; it only moves forward.
    size_t nextEvent_ = 0;
    int padDeviceIndex_ = -1;
    // The timeline pad's handle, also held in `joysticks_`, through which it is closed.
    SDL_Joystick* pad_ = nullptr;
};

// Owned here: created by inputBackend(), deleted by closeSystemInput().
SdlInputBackend* systemBackend = nullptr;
InputBackend* installedBackend = nullptr;

}  // namespace

// A reference to the system backend dangles after closeSystemInput(), so fetch it anew instead of
// storing it.
InputBackend& inputBackend() {
    if (installedBackend != nullptr) {
        return *installedBackend;
    }
    if (systemBackend == nullptr) {
        systemBackend = new SdlInputBackend();
    }
    return *systemBackend;
}

// An open system backend is kept with its state while another one is installed.
void setInputBackend(InputBackend* backend) { installedBackend = backend; }

// An installed backend is left alone. Reopening loads the timeline again from its start, so the
// first step then applies all events up to its frame at once.
void closeSystemInput() {
    delete systemBackend;
    systemBackend = nullptr;
}

}  // namespace platform::input
