// The keyboard, controller and mouse devices over a fake backend: history
// words, hold polls, raw-key pairs, the fixed map, controller directions,
// the wheel, codes outside the devices' ranges, and devices that cannot be
// opened.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Src/sound_input/input_device.h"
#include "tests/sound_input/fake_input_backend.h"

namespace {

using platform::input::kPovCentred;

constexpr uint8_t kLeftShift = 42;
constexpr uint8_t kRightShift = 54;
constexpr uint8_t kTop5 = 6;
constexpr uint8_t kKeypad5 = 76;

// The three devices over one backend with one controller. The backend is declared first, so it is
// built before the devices that get its address and destroyed after them.
struct Devices {
    FakeInputBackend input;
    DInputDeviceKeyboard keyboard;
    DInputDeviceJoystick pad;
    DInputDeviceMouse mouse;

    Devices() {
        input.addPad("pad");
        keyboard.create(&input, -1);
        pad.create(&input, 0);
        mouse.create(&input, -1);
    }
    platform::input::ControllerState& padState() { return input.pads[0].state; }
};

// One check: run gets fresh devices and packs its answers into a single number, and the name is
// printed when that differs from expected.
struct Case {
    const char* name;
    std::function<int32_t(Devices&)> run;
    int32_t expected;
};

// One poll stands for one frame, with the key state unchanged between them.
void pollKeyboard(Devices& d, int frames) {
    for (int i = 0; i < frames; ++i) {
        d.keyboard.poll();
    }
}

// Sets both axes and the hat, polls once and keeps bit 0, the newest frame, so an earlier call on
// the same devices does not affect the answer.
int32_t padDirection(Devices& d, int32_t x, int32_t y, uint32_t pov, int32_t code) {
    d.padState().x = x;
    d.padState().y = y;
    d.padState().pov[0] = pov;
    d.pad.poll();
    return d.pad.getKeyBits(code) & 1;
}

// A history word moves up one bit per poll and takes the present state in bit 0, so the expected
// words read as a list of frames, the newest lowest.
const Case kCases[] = {
    {"held for the current frame only",
     [](Devices& d) {
         // Five frames with the key up come first, so bits 1 to 5 must be 0 when only the sixth
         // poll sees the key.
         pollKeyboard(d, 5);
         d.input.key(kReturn, true);
         d.keyboard.poll();
         return d.keyboard.getScanBits(kReturn);
     },
     0x0001},
    {"held for 20 frames",
     [](Devices& d) {
         d.input.key(kReturn, true);
         // More polls than the word has bits: the answer stays within 16 bits, at 0xFFFF.
         pollKeyboard(d, 20);
         return d.keyboard.getScanBits(kReturn);
     },
     0xFFFF},
    {"pressed, then released two frames ago",
     [](Devices& d) {
         d.input.key(kReturn, true);
         d.keyboard.poll();
         d.input.key(kReturn, false);
         // The press enters bit 0, and these two polls move it to bit 2, which gives 0x0004.
         pollKeyboard(d, 2);
         return d.keyboard.getKeyBits(0);
     },
     0x0004},
    {"hold polls: the game word stays",
     [](Devices& d) {
         d.input.key(kReturn, true);
         pollKeyboard(d, 2);
         // Two polls left 0x0003 in both histories. pollHold advances only the live one, so the
         // game word keeps its two frames.
         d.keyboard.pollHold();
         d.keyboard.pollHold();
         return d.keyboard.getGameKeyBits(0);
     },
     0x0003},
    {"hold polls: the live word advances",
     [](Devices& d) {
         d.input.key(kReturn, true);
         pollKeyboard(d, 2);
         d.keyboard.pollHold();
         d.keyboard.pollHold();
         // Two polls and two hold polls make four held frames in the live history: 0x000F.
         return d.keyboard.getKeyBits(0);
     },
     0x000F},
    {"keypad 5 satisfies top-row 5",
     [](Devices& d) {
         d.input.key(kKeypad5, true);
         d.keyboard.poll();
         // The pairing runs one way: asking for the top-row key also counts the keypad key, and
         // the next case asks the reverse.
         return d.keyboard.getScanBits(kTop5);
     },
     0x0001},
    {"top-row 5 does not satisfy keypad 5",
     [](Devices& d) {
         d.input.key(kTop5, true);
         d.keyboard.poll();
         return d.keyboard.getScanBits(kKeypad5);
     },
     0},
    {"right Shift satisfies left Shift",
     [](Devices& d) {
         d.input.key(kRightShift, true);
         d.keyboard.poll();
         return d.keyboard.getGameScanBits(kLeftShift);
     },
     0x0001},
    {"left Shift does not satisfy right Shift",
     [](Devices& d) {
         d.input.key(kLeftShift, true);
         d.keyboard.poll();
         return d.keyboard.getScanBits(kRightShift);
     },
     0},
    {"raw codes above 255 read key 255",
     [](Devices& d) {
         d.input.key(255, true);
         d.keyboard.poll();
         // The code is limited to 255, so a huge one answers with key 255 and does not index past
         // the table.
         return d.keyboard.getScanBits(100000);
     },
     0x0001},
    {"custom map: Return counts for logical key 0",
     [](Devices& d) {
         d.input.key(kReturn, true);
         d.keyboard.poll();
         // Key 1 is shifted four bits up to keep the answers apart: 0x0001 means Return counted
         // for key 0 alone, while 0x0011 would mean it counted for both.
         return d.keyboard.getCustomKeyBits(45, 0) | d.keyboard.getCustomKeyBits(45, 1) << 4;
     },
     0x0001},
    {"fixed map keys 7 to 11 read 0 with every key down",
     [](Devices& d) {
         // With every key down, any key the map did assign to these numbers would show up as a set
         // bit.
         d.input.keyboard.keys.fill(platform::input::kDown);
         d.keyboard.poll();
         int32_t any = 0;
         for (int32_t key = 7; key <= 11; ++key) {
             any |= d.keyboard.getKeyBits(key) | d.keyboard.getGameKeyBits(key);
         }
         // 12 and 99 lie between the last key, 11, and the directions from 100, and must read 0 as
         // well.
         return any | d.keyboard.getKeyBits(12) | d.keyboard.getKeyBits(99);
     },
     0},
    {"fixed map: keypad Enter is OK, right Ctrl key 3",
     [](Devices& d) {
         d.input.key(156, true);
         d.input.key(157, true);
         d.keyboard.poll();
         // Key 3 is moved up one bit, so 0x0003 needs both keys to answer.
         return d.keyboard.getKeyBits(0) | d.keyboard.getKeyBits(3) << 1;
     },
     0x0003},
    {"controller Y -500 is up", [](Devices& d) { return padDirection(d, 0, -500, kPovCentred, 100); },
     1},
    {"controller Y -499, hat centred, is not up",
     [](Devices& d) { return padDirection(d, 0, -499, kPovCentred, 100); }, 0},
    {"controller X 500 is right", [](Devices& d) { return padDirection(d, 500, 0, kPovCentred, 103); },
     1},
    {"hat 4500 is up", [](Devices& d) { return padDirection(d, 0, 0, 4500, 100); }, 1},
    {"hat 4500 is right", [](Devices& d) { return padDirection(d, 0, 0, 4500, 103); }, 1},
    {"hat 4500 is not down", [](Devices& d) { return padDirection(d, 0, 0, 4500, 101); }, 0},
    {"hat 22500 is down and left",
     [](Devices& d) {
         // Down counts 1 and left counts 2, so 3 proves that one hat angle gives both directions.
         return padDirection(d, 0, 0, 22500, 101) + padDirection(d, 0, 0, 22500, 102) * 2;
     },
     3},
    {"controller button 31",
     [](Devices& d) {
         d.input.button(0, 31, true);
         d.pad.poll();
         return d.pad.getKeyBits(31);
     },
     0x0001},
    {"controller codes outside 0-31 and 100-103 read up",
     [](Devices& d) {
         // Buttons and both axes are all active, so a code that strayed into a real entry would
         // not read 0.
         d.padState().buttons.fill(platform::input::kDown);
         d.padState().x = 1000;
         d.padState().y = 1000;
         d.pad.poll();
         int32_t any = 0;
         for (int32_t code : {32, 99, 104, 200, 255, -1}) {
             any |= d.pad.getKeyBits(code) | d.pad.getGameKeyBits(code);
         }
         return any;
     },
     0},
    {"unplugged controller reads all up",
     [](Devices& d) {
         d.padState().buttons.fill(platform::input::kDown);
         d.padState().y = -1000;
         // The pressed state stays in the fake, but a detached controller hands over an empty one,
         // so neither the button nor the stick may show.
         d.input.pads[0].attached = false;
         d.pad.poll();
         return d.pad.getKeyBits(0) | d.pad.getKeyBits(100);
     },
     0},
    {"wheel -240 gives -2",
     [](Devices& d) {
         d.input.mouse.wheel = -240;
         d.mouse.poll();
         // Code 102 answers in whole steps of 120: -240 / 120 is -2, and the 119 of the next case
         // is less than one step.
         return d.mouse.getKeyBits(102);
     },
     -2},
    {"wheel 119 gives 0",
     [](Devices& d) {
         d.input.mouse.wheel = 119;
         d.mouse.poll();
         return d.mouse.getKeyBits(102);
     },
     0},
    {"wheel on the game history answers 0",
     [](Devices& d) {
         d.input.mouse.wheel = 480;
         d.mouse.poll();
         // The live history would answer 4 for this wheel; only the game history is fixed at 0.
         return d.mouse.getGameKeyBits(102);
     },
     0},
    {"mouse button 7 held two frames",
     [](Devices& d) {
         d.input.mouse.buttons[7] = platform::input::kDown;
         d.mouse.poll();
         // A mouse read leaves the buttons alone, so the second poll sees the button down again.
         d.mouse.poll();
         return d.mouse.getKeyBits(7);
     },
     0x0003},
    {"mouse codes outside 0-7 and 100-102 answer 0",
     [](Devices& d) {
         d.input.mouse.buttons.fill(platform::input::kDown);
         // The cursor is set away from 0 so that a code wrongly answered with a coordinate would
         // show.
         d.input.cursorAt = {7, 9};
         d.mouse.poll();
         int32_t any = 0;
         for (int32_t code : {8, 99, 103, 200, -1}) {
             any |= d.mouse.getKeyBits(code) | d.mouse.getGameKeyBits(code);
         }
         return any;
     },
     0},
    {"clear keeps the cursor copies",
     [](Devices& d) {
         d.input.cursorAt = {300, 200};
         d.input.mouse.buttons[0] = platform::input::kDown;
         d.mouse.poll();
         d.mouse.clear();
         // Live X, game Y and the button in one number: 300 * 1000 + 200 + 0 is 300200, so the
         // position survives the clear and the press does not.
         return d.mouse.getKeyBits(100) * 1000 + d.mouse.getGameKeyBits(101) + d.mouse.getKeyBits(0);
     },
     300200},
    {"hold poll: the game cursor stays",
     [](Devices& d) {
         d.input.cursorAt = {10, 20};
         d.mouse.poll();
         d.input.cursorAt = {30, 40};
         d.mouse.pollHold();
         // Game X times 1000 plus live X: 10 * 1000 + 30 is 10030, as the hold poll moved only the
         // live copy.
         return d.mouse.getGameKeyBits(100) * 1000 + d.mouse.getKeyBits(100);
     },
     10030},
    {"clear zeroes the keyboard histories",
     [](Devices& d) {
         d.input.key(kReturn, true);
         pollKeyboard(d, 3);
         d.keyboard.clear();
         return d.keyboard.getKeyBits(0) | d.keyboard.getGameKeyBits(0);
     },
     0},
};

}  // namespace

TEST(InputDevicesTest, HistoryWordsOfTheDevices) {
    for (const Case& c : kCases) {
        // Built anew for each case, so no key state or history carries over.
        Devices d;
        EXPECT_EQ(c.run(d), c.expected) << c.name;
    }
}

TEST(InputDevicesTest, DevicesThatCannotBeOpenedReadAllUp) {
    FakeInputBackend input;
    input.hasKeyboard = false;
    input.hasMouse = false;
    // Two ways to fail: no backend at all, and one without keyboard, mouse or controllers. The
    // casts give the braced list the single element type it needs.
    for (platform::input::InputBackend* backend : {static_cast<platform::input::InputBackend*>(nullptr),
                                                   static_cast<platform::input::InputBackend*>(&input)}) {
        DInputDeviceKeyboard keyboard;
        DInputDeviceJoystick pad;
        DInputDeviceMouse mouse;
        keyboard.create(backend, -1);
        pad.create(backend, 3);  // no such controller
        mouse.create(backend, -1);
        // The failure codes differ by device: the keyboard gives 1, the mouse -1, and a missing
        // controller still gives 0.
        EXPECT_EQ(keyboard.poll(), 1);
        EXPECT_EQ(keyboard.pollHold(), 1);
        EXPECT_EQ(pad.poll(), 0);
        EXPECT_EQ(mouse.poll(), -1);
        EXPECT_EQ(keyboard.getKeyBits(0) | keyboard.getScanBits(28) | pad.getKeyBits(0) |
                      pad.getKeyBits(100) | mouse.getKeyBits(0) | mouse.getKeyBits(102),
                  0);
        // The names are there even when the device could not be opened.
        EXPECT_EQ(keyboard.name_, "keyboard");
        EXPECT_EQ(mouse.name_, "mouse");
    }
}

TEST(InputDevicesTest, MouseThatStopsAnsweringDropsItsButtons) {
    FakeInputBackend input;
    DInputDeviceMouse mouse;
    mouse.create(&input, -1);
    input.mouse.buttons[0] = platform::input::kDown;
    EXPECT_EQ(mouse.poll(), 0);
    input.hasMouse = false;
    EXPECT_EQ(mouse.poll(), -1);
    // The failed poll still advances the history: the press moves from bit 0 to bit 1 and the
    // newest frame reads up, giving 0x0002.
    EXPECT_EQ(mouse.getKeyBits(0), 0x0002);
}

TEST(InputDevicesTest, ControllerTakesItsNameAndThreshold) {
    FakeInputBackend input;
    input.addPad("first");
    input.addPad("second");
    DInputDeviceJoystick pad;
    // Index 1 is the second controller, so a device that took the first one would show the wrong
    // name.
    pad.create(&input, 1);
    EXPECT_EQ(pad.name_, "second");
    // The same limit as in the direction cases above, where -500 is up and -499 is not.
    EXPECT_EQ(pad.threshold_, 500);
}
