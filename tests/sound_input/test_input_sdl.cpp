// The devices over the system backend: SDL events pushed through the
// offscreen video driver's event queue, SDL's virtual joystick, focus loss.

#include <gtest/gtest.h>

#include <SDL.h>

#include "Src/sound_input/input_device.h"
#include "platform/input/input_backend.h"

namespace {

// SetUp unsets the backend and closes system input before SDL is started, so no held key or open
// pad carries over from an earlier test. The video subsystem and its event queue do outlive a
// test, which is why the tests that push events end by flushing the queue.
class InputSdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::input::setInputBackend(nullptr);
        platform::input::closeSystemInput();
        // Video stays loaded to the end of the process, as in the game.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The backend has the pad open while the joystick test runs, so it is closed before the
        // virtual device is detached and the subsystem quits.
        platform::input::closeSystemInput();
        if (padIndex_ >= 0) {
            SDL_JoystickDetachVirtual(padIndex_);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // SDL_PushEvent only queues the event and leaves SDL's own keyboard state alone, so a key
    // pushed here is seen only by code that follows events. Only the scancode is filled in; the
    // key symbol stays 0. A failed ASSERT leaves this helper, not the calling test.
    static void pushKey(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    static void pushFocus(bool gained) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Device index of the attached virtual pad, or -1 when TearDown has nothing to detach.
    int padIndex_ = -1;
};

}  // namespace

TEST_F(InputSdlTest, PushedKeyEventsReachTheHistoryWords) {
    platform::input::InputBackend& input = platform::input::inputBackend();
    ASSERT_TRUE(input.keyboardAvailable());
    DInputDeviceKeyboard keyboard;
    keyboard.create(&input, -1);
    pushKey(SDL_SCANCODE_UP, true);
    pushKey(SDL_SCANCODE_KP_ENTER, true);
    keyboard.poll();
    pushKey(SDL_SCANCODE_UP, false);
    keyboard.poll();
    // Every poll shifts the history left and puts the current state in bit 0. The up key was down
    // at the first poll and up at the second: 1, then 2. Keypad enter stayed down for both: 1,
    // then 3.
    EXPECT_EQ(keyboard.getKeyBits(100), 0x0002);
    EXPECT_EQ(keyboard.getKeyBits(0), 0x0003);
    EXPECT_EQ(keyboard.getScanBits(156), 0x0003);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(InputSdlTest, FocusLossReadsAllUp) {
    platform::input::InputBackend& input = platform::input::inputBackend();
    DInputDeviceKeyboard keyboard;
    DInputDeviceMouse mouse;
    keyboard.create(&input, -1);
    mouse.create(&input, -1);
    pushKey(SDL_SCANCODE_Z, true);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    // SDL numbers the right button 3; the device reports it as key 1.
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 40;
    press.button.y = 50;
    ASSERT_EQ(SDL_PushEvent(&press), 1);
    keyboard.poll();
    mouse.poll();
    EXPECT_EQ(keyboard.getKeyBits(0), 0x0001);
    EXPECT_EQ(mouse.getKeyBits(1), 0x0001);
    pushFocus(false);
    keyboard.poll();
    mouse.poll();
    // Losing focus looks like a release: a 0 is shifted in behind the earlier 1, though no key-up
    // or button-up event was pushed.
    EXPECT_EQ(keyboard.getKeyBits(0), 0x0002);
    EXPECT_EQ(mouse.getKeyBits(1), 0x0002);
    // Back in focus, keys held elsewhere do not come back by themselves.
    pushFocus(true);
    keyboard.poll();
    EXPECT_EQ(keyboard.getKeyBits(0), 0x0004);
    pushKey(SDL_SCANCODE_Z, true);
    keyboard.poll();
    // The old press has moved on to bit 3 and the new one enters at bit 0: 0x0004 shifted left is
    // 0x0008, plus 1 gives 0x0009.
    EXPECT_EQ(keyboard.getKeyBits(0), 0x0009);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(InputSdlTest, MouseMovementWheelButtonsAndCursor) {
    platform::input::InputBackend& input = platform::input::inputBackend();
    DInputDeviceMouse mouse;
    mouse.create(&input, -1);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 300;
    motion.motion.y = 200;
    motion.motion.xrel = 5;
    motion.motion.yrel = -3;
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    SDL_Event side{};
    side.type = SDL_MOUSEBUTTONDOWN;
    side.button.button = SDL_BUTTON_X2;
    side.button.x = 310;
    side.button.y = 210;
    ASSERT_EQ(SDL_PushEvent(&side), 1);
    platform::input::MouseState state;
    ASSERT_TRUE(input.readMouse(state));
    // x and y carry the relative movement (5, -3), not the pointer position of 300, 200.
    EXPECT_EQ(state.x, 5);
    EXPECT_EQ(state.y, -3);
    // One wheel notch counts as 120, so -2 notches read as -240.
    EXPECT_EQ(state.wheel, -240);
    EXPECT_EQ(state.buttons[4], platform::input::kDown);
    // The movement was handed over; the buttons stay.
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    mouse.poll();
    // Only the second wheel event is left to count: -240 / 120 = -2. Had the direct readMouse call
    // not used up the first, this would be -4.
    EXPECT_EQ(mouse.getKeyBits(102), -2);
    EXPECT_EQ(mouse.getKeyBits(4), 0x0001);
    // Keys 100 and 101 give the pointer position. It comes from the latest event that carried one,
    // here the side button press at 310, 210 and not the earlier motion.
    EXPECT_EQ(mouse.getKeyBits(100), 310);
    EXPECT_EQ(mouse.getGameKeyBits(101), 210);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(InputSdlTest, VirtualJoystickIsEnumeratedAndRead) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 2;
    desc.nbuttons = 40;
    desc.nhats = 1;
    desc.name = "Test pad";
    // Attached before the backend is first asked for, so the pad is already present when
    // controllers are counted.
    padIndex_ = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(padIndex_, 0) << SDL_GetError();

    platform::input::InputBackend& input = platform::input::inputBackend();
    ASSERT_GE(input.controllerCount(), 1);
    // Real controllers on the machine may be listed too, so the test takes the last entry as the
    // pad it has just attached.
    const int32_t index = input.controllerCount() - 1;
    EXPECT_EQ(input.controllerName(index), "Test pad");
    EXPECT_EQ(input.controllerName(index + 1), "");

    // SDL finds a joystick by instance ID only if it is already open, so a non-null result shows
    // that the backend opened it. No reference is added, so the test must not close it.
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(padIndex_));
    ASSERT_NE(pad, nullptr);
    DInputDeviceJoystick device;
    device.create(&input, index);
    EXPECT_EQ(device.name_, "Test pad");

    // Axes scale to -1000..1000, and up starts at -500: -16384 gives -500 and counts, -16352 gives
    // -499 and does not. Hat angles are hundredths of a degree clockwise from up, so right-up is
    // 4500 and sets both directions.
    const struct {
        int16_t x;
        int16_t y;
        uint8_t hat;
        int32_t scaledX;
        int32_t scaledY;
        uint32_t pov;
        int32_t up;
        int32_t right;
    } cases[] = {
        {0, -16384, SDL_HAT_CENTERED, 0, -500, platform::input::kPovCentred, 1, 0},
        {0, -16352, SDL_HAT_CENTERED, 0, -499, platform::input::kPovCentred, 0, 0},
        {32767, -32768, SDL_HAT_CENTERED, 1000, -1000, platform::input::kPovCentred, 1, 1},
        {0, 0, SDL_HAT_RIGHTUP, 0, 0, 4500, 1, 1},
        {0, 0, SDL_HAT_LEFT, 0, 0, 27000, 0, 0},
        {0, 0, SDL_HAT_DOWN, 0, 0, 18000, 0, 0},
    };
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(pad, 0, c.x);
        SDL_JoystickSetVirtualAxis(pad, 1, c.y);
        SDL_JoystickSetVirtualHat(pad, 0, c.hat);
        // SDL takes over virtual values at its next joystick update, so the step begins after they
        // are set and before anything is read.
        input.beginStep(0);
        platform::input::ControllerState state;
        ASSERT_TRUE(input.readController(index, state));
        EXPECT_EQ(state.x, c.scaledX) << c.y;
        EXPECT_EQ(state.y, c.scaledY) << c.y;
        EXPECT_EQ(state.pov[0], c.pov) << c.y;
        device.poll();
        // The device keeps its history from case to case; the mask leaves just the current poll.
        EXPECT_EQ(device.getKeyBits(100) & 1, c.up) << c.y;
        EXPECT_EQ(device.getKeyBits(103) & 1, c.right) << c.y;
    }
    SDL_JoystickSetVirtualButton(pad, 31, SDL_PRESSED);
    // Button 35 lies above the highest button checked; holding it must not disturb the readings of
    // 31 and 0.
    SDL_JoystickSetVirtualButton(pad, 35, SDL_PRESSED);
    input.beginStep(0);
    device.poll();
    EXPECT_EQ(device.getKeyBits(31), 0x0001);
    platform::input::ControllerState state;
    ASSERT_TRUE(input.readController(index, state));
    EXPECT_EQ(state.buttons[31], platform::input::kDown);
    EXPECT_EQ(state.buttons[0], 0);

    // Unplugged: all up.
    ASSERT_EQ(SDL_JoystickDetachVirtual(padIndex_), 0);
    padIndex_ = -1;
    input.beginStep(0);
    EXPECT_FALSE(input.readController(index, state));
    device.poll();
    // The failed read counts as a release, so a button held while the pad is unplugged does not
    // stay down: 0x0001 becomes 0x0002.
    EXPECT_EQ(device.getKeyBits(31), 0x0002);
}
