/*
 * Puts test-controlled state behind the InputBackend interface: a test writes the public fields,
 * directly or through key, button and addPad, and the device classes pull them through the read
 * calls. Keyboard and controller reads copy the state and leave it, so a key stays down until the
 * test lifts it, while a mouse read uses up movement and wheel. A device that is switched off or
 * detached yields an empty state and false.
 */
#pragma once
// An input backend the tests drive by hand: keys, mouse and controllers are
// whatever the test sets; a read of the mouse hands over the movement and
// wheel gathered since the previous read.

#include <string>
#include <vector>

#include "platform/input/input_backend.h"

// The keyboard scan code of the Return key.
inline constexpr uint8_t kReturn = 28;

class FakeInputBackend final : public platform::input::InputBackend {
public:
    struct Pad {
        std::string name;
        platform::input::ControllerState state;
        bool attached = true;
    };

    void beginStep(uint32_t frame) override {
        lastFrame = frame;
        ++steps;
    }
    bool keyboardAvailable() const override { return hasKeyboard; }
    bool mouseAvailable() const override { return hasMouse; }
    bool readKeyboard(platform::input::KeyboardState& out) override {
        out = hasKeyboard ? keyboard : platform::input::KeyboardState{};
        return hasKeyboard;
    }
    bool readMouse(platform::input::MouseState& out) override {
        out = hasMouse ? mouse : platform::input::MouseState{};
        // Zeroed after the copy, so a wheel of 120 is read once as 120 and then as 0; buttons stay
        // as set.
        mouse.x = 0;
        mouse.y = 0;
        mouse.wheel = 0;
        return hasMouse;
    }
    platform::input::CursorPosition cursor() const override { return cursorAt; }
    int32_t controllerCount() const override { return static_cast<int32_t>(pads.size()); }
    const std::string& controllerName(int32_t index) const override {
        // Static because a reference is returned, which must outlive the call.
        static const std::string none;
        return index >= 0 && index < controllerCount() ? pads[static_cast<size_t>(index)].name
                                                       : none;
    }
    bool readController(int32_t index, platform::input::ControllerState& out) override {
        out = {};
        if (index < 0 || index >= controllerCount() || !pads[static_cast<size_t>(index)].attached) {
            return false;
        }
        out = pads[static_cast<size_t>(index)].state;
        return true;
    }

    void key(uint8_t dik, bool down) { keyboard.keys[dik] = down ? platform::input::kDown : 0; }
    void button(size_t pad, size_t n, bool down) {
        pads[pad].state.buttons[n] = down ? platform::input::kDown : 0;
    }
    // The reference holds only until pads next grows or is cleared, since the vector may move its
    // elements.
    Pad& addPad(const std::string& name) {
        pads.push_back(Pad{name, {}, true});
        return pads.back();
    }

    bool hasKeyboard = true;
    bool hasMouse = true;
    platform::input::KeyboardState keyboard;
    platform::input::MouseState mouse;
    platform::input::CursorPosition cursorAt;
    std::vector<Pad> pads;
    uint32_t lastFrame = 0;
    int steps = 0;
};
