#pragma once
// The input devices: the system keyboard, each game controller and the
// system mouse, each over the platform input backend, with their key
// histories. The replay devices (replay_input_device.h) belong to the same
// family.
//
// A query answers a history word: bit i is set when the key was down i frames
// ago (bit 0 the current frame, bit 15 fifteen frames ago). Each device keeps
// a live history, which advances at every poll, and a game history, which
// stands still while the game is paused (pollHold), so that game logic does
// not see what a pause menu was given.
//
// Order of calls (the input manager's): create once; then per game step poll
// (game running) or pollHold (game paused); queries at any time after it;
// clear when the manager clears key state. Polls and queries allocate
// nothing. Main thread only.

#include <array>
#include <cstdint>
#include <string>

#include "platform/input/input_backend.h"

// 16 rows of one state record, row 0 the current frame. A ring index stands
// for the row copies: advance makes the oldest row the new row 0, which the
// caller then overwrites.
template <class State>
class HistoryTable {
public:
    static constexpr int kRows = 16;

    void advance() { head_ = (head_ + kRows - 1) % kRows; }
    // One frame in: `state` becomes row 0.
    void push(const State& state) {
        advance();
        row(0) = state;
    }
    State& row(int i) { return rows_[static_cast<size_t>((head_ + i) % kRows)]; }
    const State& row(int i) const { return rows_[static_cast<size_t>((head_ + i) % kRows)]; }
    void clear() {
        rows_ = {};
        head_ = 0;
    }
    // Every row becomes `state`: the history reads it as held all along,
    // with no press or release in it.
    void settle(const State& state) {
        rows_.fill(state);
        head_ = 0;
    }
    // The history word of a predicate on a row: row 0 in bit 0.
    template <class Down>
    int32_t word(Down down) const {
        uint32_t bits = 0;
        for (int i = kRows - 1; i >= 0; --i) {
            bits = (bits << 1) | (down(row(i)) ? 1u : 0u);
        }
        return static_cast<int32_t>(bits);
    }

private:
    std::array<State, kRows> rows_{};
    int head_ = 0;
};

class DInputDevice {
public:
    static constexpr int32_t kDefaultThreshold = 500;

    DInputDevice() = default;
    virtual ~DInputDevice() = default;
    DInputDevice(const DInputDevice&) = delete;
    DInputDevice& operator=(const DInputDevice&) = delete;

    // Opens the device on the backend and clears the state: `instance` is
    // the controller's index for a controller, -1 for the keyboard and the
    // mouse. A device that cannot be opened stays usable and reads all up.
    virtual int32_t create(platform::input::InputBackend* input, int32_t instance) = 0;
    // One frame into both histories.
    virtual int32_t poll() = 0;
    // One frame into the live history only (game paused).
    virtual int32_t pollHold() = 0;
    // History word of a logical key or device code: live, game history.
    virtual int32_t getKeyBits(int32_t code) const = 0;
    virtual int32_t getGameKeyBits(int32_t code) const = 0;
    // History word of a raw key code (keyboard only; others answer 0).
    virtual int32_t getScanBits(uint32_t /*code*/) const { return 0; }
    virtual int32_t getGameScanBits(uint32_t /*code*/) const { return 0; }
    // History word of a key of the custom keyboard map (keyboard only).
    virtual int32_t getCustomKeyBits(uint32_t /*code*/, int32_t /*logicalKey*/) const {
        return 0;
    }
    virtual int32_t getGameCustomKeyBits(uint32_t /*code*/, int32_t /*logicalKey*/) const {
        return 0;
    }
    // Zeroes the current state and both histories.
    virtual void clear() {}
    // Both histories read the state of the last poll as held for all their
    // frames: no press or release from before stays in them, a key held on
    // is no new press and a key up reads up. The game history takes the
    // live state, also after frames it held still (a pause). Called when a
    // scene begins, so that no scene sees an edge from the one before,
    // however long the game history has not moved.
    virtual void settle() {}

    // The backend, borrowed from the input manager (null: not created).
    platform::input::InputBackend* directInput_ = nullptr;
    // Whether the device was opened on the backend.
    bool device_ = false;
    // Position in the manager's device list (the keyboard is 0).
    int32_t index_ = 0;
    // "keyboard", "mouse" or the controller's name.
    std::string name_;
    // Axis threshold of controller directions (axes run -1000 .. 1000).
    int32_t threshold_ = kDefaultThreshold;
};

// The system keyboard: 256 state bytes indexed by DIK code.
class DInputDeviceKeyboard final : public DInputDevice {
public:
    using State = platform::input::KeyboardState;

    int32_t create(platform::input::InputBackend* input, int32_t instance) override;
    // 0 when the read succeeded, 1 otherwise (the row then reads all up).
    int32_t poll() override;
    int32_t pollHold() override;
    // The fixed map: 0 Return, Space, keypad Enter, Z; 1 X; 2 C; 3 either
    // Ctrl; 4 V; 5 A; 6 Escape; 100 to 103 the arrows; anything else 0.
    int32_t getKeyBits(int32_t key) const override;
    int32_t getGameKeyBits(int32_t key) const override;
    // The code (clamped to 255) and its pair: a top-row digit also counts
    // its keypad digit, left Ctrl right Ctrl, left Shift right Shift.
    int32_t getScanBits(uint32_t code) const override;
    int32_t getGameScanBits(uint32_t code) const override;
    // getScanBits, with Return also counting for logical key 0.
    int32_t getCustomKeyBits(uint32_t code, int32_t logicalKey) const override;
    int32_t getGameCustomKeyBits(uint32_t code, int32_t logicalKey) const override;
    void clear() override;
    void settle() override;

private:
    bool read();
    static int32_t fixedMapBits(const HistoryTable<State>& table, int32_t key);
    static int32_t scanBits(const HistoryTable<State>& table, uint32_t code);
    void applyDebugKeys() const;

    State state_;
    HistoryTable<State> live_;
    HistoryTable<State> game_;
};

// One game controller: X and Y in -1000 .. 1000, hat 0, 32 buttons.
class DInputDeviceJoystick final : public DInputDevice {
public:
    using State = platform::input::ControllerState;

    int32_t create(platform::input::InputBackend* input, int32_t instance) override;
    int32_t poll() override;
    int32_t pollHold() override;
    // 100 up, 101 down, 102 left, 103 right (the axis past the threshold or
    // the hat), 0 to 31 the buttons; any other code reads up.
    int32_t getKeyBits(int32_t code) const override;
    int32_t getGameKeyBits(int32_t code) const override;
    void clear() override;
    void settle() override;

private:
    void read();
    int32_t bits(const HistoryTable<State>& table, int32_t code) const;

    int32_t instance_ = -1;
    State state_;
    HistoryTable<State> live_;
    HistoryTable<State> game_;
};

// The system mouse: movement, wheel and 8 buttons per frame, and the cursor
// in client coordinates of the main window (read once, kept as a live and a
// game copy; the cursor has no history).
class DInputDeviceMouse final : public DInputDevice {
public:
    using State = platform::input::MouseState;

    int32_t create(platform::input::InputBackend* input, int32_t instance) override;
    // 0, or -1 when the mouse cannot be read (the row then reads all up).
    int32_t poll() override;
    int32_t pollHold() override;
    // 100 cursor x, 101 cursor y (plain values), 102 the wheel notches of
    // this frame (truncated toward zero), 0 to 7 the buttons' history words;
    // any other code 0.
    int32_t getKeyBits(int32_t code) const override;
    // The same from the game copies; the game history has no wheel (102
    // answers 0).
    int32_t getGameKeyBits(int32_t code) const override;
    // Keeps the cursor copies.
    void clear() override;
    // The buttons as held; no movement or wheel; the game cursor is the
    // live one.
    void settle() override;

private:
    int32_t read(bool both);

    State state_;
    HistoryTable<State> live_;
    HistoryTable<State> game_;
    platform::input::CursorPosition cursor_;
    platform::input::CursorPosition liveCursor_;
    platform::input::CursorPosition gameCursor_;
};
