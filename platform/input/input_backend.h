#pragma once
// What the game's input devices ask of the system: the keyboard as 256 state
// bytes indexed by DIK code, the mouse's movement, wheel and buttons with the
// cursor, and the game controllers opened at start-up.
//
// A state byte counts as down when its high bit (kDown) is set. The keyboard
// and the mouse read all up while the main window lacks input focus;
// controllers read on. Reads copy fixed-size records and allocate nothing.
//
// The system backend works on SDL (SDL events for the keyboard and the mouse,
// SDL's joystick API for controllers); tests install their own backend with
// setInputBackend. Main thread only.

#include <array>
#include <cstdint>
#include <string>

namespace platform::input {

inline constexpr uint8_t kDown = 0x80;
// One wheel notch in wheel counts; positive away from the user.
inline constexpr int32_t kWheelDelta = 120;
// A hat that points nowhere.
inline constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

struct KeyboardState {
    std::array<uint8_t, 256> keys{};
};

// Movement since the previous read (counts), the wheel in kWheelDelta units
// per notch, and 8 button bytes: 0 left, 1 right, 2 middle, 3 and 4 the side
// buttons, 5 to 7 further ones.
struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
    std::array<uint8_t, 8> buttons{};
};
static_assert(sizeof(MouseState) == 20);

// X and Y scaled to -1000 .. 1000 (negative: left, up); the other axes 0;
// hat 0 in hundredths of a degree clockwise from up (kPovCentred when
// centred), hats 1 to 3 centred; the first 32 buttons.
struct ControllerState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t rx = 0;
    int32_t ry = 0;
    int32_t rz = 0;
    std::array<int32_t, 2> sliders{};
    std::array<uint32_t, 4> pov{kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    std::array<uint8_t, 32> buttons{};
};
static_assert(sizeof(ControllerState) == 80);

// Client coordinates of the main window, in pixels.
struct CursorPosition {
    int32_t x = 0;
    int32_t y = 0;
};

class InputBackend {
public:
    virtual ~InputBackend() = default;

    // Once per game step before the devices read; `frame` is the frame
    // clock's frame number (the key timeline of test runs counts in it).
    virtual void beginStep(uint32_t frame) = 0;

    // Whether a keyboard, a mouse exist at all (false when system input is
    // unavailable).
    virtual bool keyboardAvailable() const = 0;
    virtual bool mouseAvailable() const = 0;
    // The current keyboard state; false when it cannot be read (`out` is then
    // all up).
    virtual bool readKeyboard(KeyboardState& out) = 0;
    // The movement since the previous read and the buttons; false when the
    // mouse cannot be read (`out` is then zero).
    virtual bool readMouse(MouseState& out) = 0;
    virtual CursorPosition cursor() const = 0;

    // The controllers opened at start-up, in the system's enumeration order;
    // the count never changes afterwards.
    virtual int32_t controllerCount() const = 0;
    // Empty for an index out of range.
    virtual const std::string& controllerName(int32_t index) const = 0;
    // False for an unplugged controller, an index out of range or a failed
    // read; `out` is then all up (axes 0, hats centred, buttons up).
    virtual bool readController(int32_t index, ControllerState& out) = 0;
};

// The installed backend: the one a test installed, or else the system's,
// opened at the first call.
InputBackend& inputBackend();
// Installs a backend (null returns to the system's); the caller keeps
// ownership.
void setInputBackend(InputBackend* backend);
// Closes the system backend (event watch, controllers, the timeline's
// pad); the next inputBackend() opens it again.
void closeSystemInput();

}  // namespace platform::input
