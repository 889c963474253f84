#pragma once
// The input manager: the one input object of the game. It opens the system
// keyboard, every attached game controller and the system mouse on the
// platform input backend, creates the replay writer and reader, and reads the
// controller assignment (keyconfig.dat) and the custom keyboard map
// (keyboardconfig.dat). Once per game step it polls the devices and feeds the
// replay writer; between steps it answers, for the whole game, the history
// word of a logical key: the selected controller with the keyboard beside it,
// or the replay reader while a replay plays back.
//
// Logical keys: 0 OK, 1 to 5 action keys, 6 escape or menu, 7 slow movement
// (Shift on the keyboard, beside what a custom map gives it), 8 to 11 further
// buttons, 100 to 103 up, down, left, right. Shift belongs to a logical key
// so that the replay writer records it like every key that steers a stage.
//
// It is the input commands' target, the system variables' view of the mouse
// and the key assignment, and the bullet-pattern runtime's source of
// direction and decide keys (`waitdirectionkey`).
//
// Invariants: slot 0 always holds the keyboard and `mouse_` always exists
// after init, also when the system has no keyboard or mouse (they then read
// all up). Polls and key queries allocate nothing. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/core/name_id.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/runtime_services.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/sound_input/input_device.h"
#include "Src/sound_input/key_config.h"
#include "Src/sound_input/replay_input_device.h"

class DInputManager final : public InputControl, public InputView, public PatternRuntimeServices {
public:
    static constexpr int32_t kMaxDevices = 16;
    // replayFlags_: a playback stage has started; the played stage has ended.
    static constexpr int32_t kReplayPlaying = 0x04;
    static constexpr int32_t kReplayFinished = 0x10;
    // The escape key is never taken from a replay.
    static constexpr int32_t kEscapeKey = 6;
    // Slow movement: Shift on the keyboard.
    static constexpr int32_t kSlowKey = 7;
    // "_keyassign" reads entry A0 + 35 of the key-assignment table, whose
    // entries 35 to 46 are savedPadMap_ entries 4 to 15 (logical keys 0 to 11).
    static constexpr int32_t kKeyAssignFirst = 35;
    static constexpr int32_t kKeyAssignCount = kKeyAssignFirst + 12;

    DInputManager();
    ~DInputManager() override;
    DInputManager(const DInputManager&) = delete;
    DInputManager& operator=(const DInputManager&) = delete;

    // Opens the devices on the installed backend and reads the key
    // configuration; always 1.
    int32_t init();
    // One game step of input (nothing, answer 0, without the game state or
    // the replay manager); the keyboard's poll answer.
    int32_t update();

    // History word of a logical key: live histories, game histories.
    int32_t getKeyBits(int32_t key) const;
    int32_t getGameKeyBits(int32_t key) const;
    // History word of a logical key on one device slot.
    int32_t deviceKeyBits(int32_t slot, int32_t key) const;
    int32_t deviceGameKeyBits(int32_t slot, int32_t key) const;
    // The script key code of a name; a name not in the table is entered with
    // code 0 and answers 0.
    int32_t getKeyCodeByName(std::string_view name);
    // The DIK code of a script key code; 0 for a code without one.
    int32_t getDikOfKeyCode(int32_t code) const;
    // The keyboard's history word of a DIK code: the live history or the
    // game history. A key that the keyboard map (the custom one when it was
    // read) gives to logical keys answers their words (getKeyBits,
    // getGameKeyBits), the keys the replay writer records: Z answers the OK
    // key, so Return, Space and keypad Enter count as Z and each other. So
    // scripts reading the keyboard read, live and while a stage plays back,
    // exactly what the replay holds, and see the selected controller through
    // the controller assignment as the game's own key queries do. Escape
    // and keys of no logical key read the keyboard itself (Escape with the
    // controller's escape beside it); so does every key while input is
    // disabled ("keydisable") and no replay plays.
    int32_t keyboardScanBits(int32_t dik, bool game) const;
    // The mouse's getKeyBits: 100 cursor x, 101 cursor y, 102 wheel notches,
    // 0 to 7 the buttons; 0 without a mouse.
    int32_t getMouseBits(int32_t code) const override;
    // Entry of the key-assignment table ("_keyassign"); 0 outside entries
    // kKeyAssignFirst .. kKeyAssignCount - 1.
    int32_t getKeyAssign(int32_t index) const override;
    int32_t keyAssignCount() const override { return kKeyAssignCount; }

    // clear on every device, the mouse and the replay writer and reader.
    void clearKeyState() override;
    // settle on every device and the mouse (the replay writer and reader
    // keep their streams): a scene begins with no key edge from the scene
    // before. The keys are polled only in steps that have a player, so
    // without this a press seen last before a pause or a scene without a
    // player would read as new in the next scene's first polled step, and
    // as pressed for as long as no step polls.
    void settleKeyState();
    // Writes keyconfig.dat: the name read (or "none"), the codes with
    // entries 4 to 15 from savedPadMap_, the value.
    void saveKeyConfig() override;
    // savedPadMap_ = padMap_.
    void clearKeyConfig() override;
    // Empties the reader when the game configuration's "replay" is above 0.
    void resetReplay() override;
    // "keydisable" / "keyenable".
    void setInputEnabled(int32_t on) override { inputEnabled_ = on; }

    // The bullet-pattern runtime's keys: a direction's history word, and the
    // decide key's (logical key 0), 0 while the game is paused.
    bool inputExists() const override { return true; }
    int32_t directionKeyState(DirectionKey key) override { return getKeyBits(static_cast<int32_t>(key)); }
    int32_t decideKeyState() override;

    DInputDevice* keyboard() const { return devices_[0].get(); }

    // The backend, borrowed (the installed one at init).
    platform::input::InputBackend* directInput_ = nullptr;
    // Slot 0 the keyboard, then the controllers in enumeration order.
    std::array<std::unique_ptr<DInputDevice>, kMaxDevices> devices_;
    int32_t deviceCount_ = 0;
    // The slot used together with the keyboard; 0: the keyboard alone.
    int32_t selectedDevice_ = 0;
    std::unique_ptr<KeyConfigData> keyConfig_;
    // Receives keyboardconfig.dat: up, down, left, right, then logical keys 0
    // to 6 of the fixed map; keys 7 to 11 none (0) unless the file holds
    // them.
    std::array<uint8_t, 16> keyboardConfigBytes_{200, 208, 203, 205, 44, 45, 46, 29, 47, 30, 1};
    std::unique_ptr<DInputDeviceMouse> mouse_;
    // Controller codes per logical key: entries 0 to 3 for 100 to 103,
    // entries 4 to 15 for 0 to 11.
    std::array<int32_t, 16> padMap_{100, 101, 102, 103, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // DIK codes in the same layout, used only when keyboardconfig.dat was read.
    std::array<int32_t, 16> keyboardMap_{};
    int32_t customKeyboard_ = 0;
    // 0: every logical-key query answers 0 ("keydisable").
    int32_t inputEnabled_ = 1;
    int32_t replayFlags_ = 0;
    // Snapshot of padMap_ from start-up and clearKeyConfig.
    std::array<int32_t, 16> savedPadMap_{};
    std::unique_ptr<DInputDeviceReplayWriter> replayWriter_;
    std::unique_ptr<DInputDeviceReplayReader> replayReader_;
    std::unordered_map<NameId, int32_t> keyNames_;
    std::unordered_map<int32_t, NameId> codeNames_;
    std::unordered_map<int32_t, int32_t> keyCodeToDik_;

private:
    void addKeyName(const char* name, int32_t code);
    void selectController();
    bool replayAnswers(int32_t key) const;
    // The logical keys whose keyboard keys include a DIK code, as a mask
    // over the recorded keys (bit i for kRecordedKeys[i]).
    uint32_t logicalKeysOfDik(int32_t dik) const;
    void recordKeys(bool game);
};

extern DInputManager* inputManager;
