/*
 * Answers logical-key queries from the replay reader, the selected controller or the keyboard, in
 * that order of precedence. init opens the devices and loads the key maps, after which update
 * polls the devices in use once per step and hands the resulting words to the replay writer
 * outside playback. Slot 0 of devices_ is the keyboard throughout, and controllers follow it. The
 * pad and keyboard maps share one layout, with the arrows in entries 0 to 3 and logical keys 0 to
 * 11 in entries 4 to 15.
 */
#include "Src/sound_input/input_manager.h"

#include "Src/core/frame_counter.h"
#include "Src/runtime/game_info.h"
#include "Src/sound_input/replay_manager.h"
#include "platform/input/key_names.h"
#include "shared/system_info.h"
#include "shared/user_file.h"

DInputManager* inputManager = nullptr;

namespace {

// Indexed by map entry, so the order up, down, left, right must match logical keys 100 to 103.
constexpr std::array<int32_t, 4> kArrowDik{200, 208, 203, 205};
constexpr int32_t kReturnDik = 28;
constexpr int32_t kEscapeDik = 1;
// Left Shift; its raw-key pair counts right Shift as well.
constexpr int32_t kShiftDik = 42;
constexpr int32_t kRightShiftDik = 54;
// The logical keys the maps hold, in the order the writer records them.
constexpr std::array<int32_t, 16> kRecordedKeys{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                100, 101, 102, 103};

// The map entry of a logical key; -1 for keys the maps do not hold.
int32_t mapEntry(int32_t key) {
    // Key 0 gives entry 4, key 11 entry 15 and key 103 entry 3. Callers that pass arbitrary keys
    // must test for -1 before indexing.
    if (key >= 0 && key <= 11) {
        return key + 4;
    }
    if (key >= 100 && key <= 103) {
        return key - 100;
    }
    return -1;
}

// The logical key a DIK code stands for in the fixed keyboard map, with
// Shift as the slow key; -1 for keys outside it and for Escape (never taken
// from a replay).
int32_t fixedMapKeyOfDik(int32_t dik) {
    // Has to agree with the keyboard device's own fixed map and with the Shift that deviceKeyBits
    // adds, or raw-key queries would pick a different logical key than logical queries do.
    switch (dik) {
    case kShiftDik:
    case kRightShiftDik:
        return DInputManager::kSlowKey;
    case 28:   // Return
    case 57:   // Space
    case 156:  // keypad Enter
    case 44:   // Z
        return 0;
    case 45:  // X
        return 1;
    case 46:  // C
        return 2;
    case 29:   // left Ctrl
    case 157:  // right Ctrl
        return 3;
    case 47:  // V
        return 4;
    case 30:  // A
        return 5;
    case 200:
        return 100;
    case 208:
        return 101;
    case 203:
        return 102;
    case 205:
        return 103;
    default:
        return -1;
    }
}

bool gamePaused() {
    // Without a gameInfo the game counts as running.
    return gameInfo != nullptr && gameInfo->paused_ != 0;
}

}  // namespace

DInputManager::DInputManager() {
    for (const platform::input::ScriptKey& key : platform::input::scriptKeys()) {
        // An entry without a name cannot be looked up by name, but its code still translates to a
        // DIK code below.
        if (key.name != nullptr) {
            addKeyName(key.name, key.code);
        }
        keyCodeToDik_[key.code] = key.dik;
    }
}

DInputManager::~DInputManager() = default;

void DInputManager::addKeyName(const char* name, int32_t code) {
    const NameId id = NameId::intern(name);
    keyNames_[id] = code;
    // When several names share a code, each name finds the code, while the code keeps the name
    // added last.
    codeNames_[code] = id;
}

int32_t DInputManager::init() {
    directInput_ = &platform::input::inputBackend();

    auto keyboard = std::make_unique<DInputDeviceKeyboard>();
    // The keyboard must be added first: slot 0 is read through the keyboard map and other slots
    // through the pad map.
    keyboard->index_ = deviceCount_;
    keyboard->create(directInput_, -1);
    devices_[static_cast<size_t>(deviceCount_++)] = std::move(keyboard);

    // Controller i lands in slot i + 1. Controllers beyond kMaxDevices are not opened.
    for (int32_t i = 0; i < directInput_->controllerCount() && deviceCount_ < kMaxDevices; ++i) {
        auto joystick = std::make_unique<DInputDeviceJoystick>();
        joystick->index_ = deviceCount_;
        joystick->create(directInput_, i);
        devices_[static_cast<size_t>(deviceCount_++)] = std::move(joystick);
    }

    keyConfig_ = std::make_unique<KeyConfigData>();
    selectController();
    // Taken after selectController, which may fill padMap_; copied earlier, it would miss the
    // configured codes.
    savedPadMap_ = padMap_;

    // Zero means the file was loaded. On any other result customKeyboard_ is left alone and
    // keyboardMap_ is not filled.
    if (keyConfig_->loadKeyboardConfig(keyboardConfigBytes_) == 0) {
        customKeyboard_ = 1;
        for (size_t j = 0; j < keyboardMap_.size(); ++j) {
            keyboardMap_[j] = keyboardConfigBytes_[j];
        }
    }

    // The mouse and the replay devices live outside devices_, so they cannot be chosen as the
    // selected device and loops over deviceCount_ do not reach them.
    mouse_ = std::make_unique<DInputDeviceMouse>();
    mouse_->create(directInput_, -1);
    replayWriter_ = std::make_unique<DInputDeviceReplayWriter>();
    replayWriter_->create(directInput_, -1);
    replayReader_ = std::make_unique<DInputDeviceReplayReader>();
    replayReader_->create(directInput_, -1);
    return 1;
}

// The configured controller by name; a name that is not attached selects the
// last device, and so does "none", "keyboard" or no file while a controller
// is attached.
void DInputManager::selectController() {
    // The load comes first because the name and the codes are read out of keyConfig_ afterwards.
    const bool read = keyConfig_->load() == 0;
    const std::string name = keyConfig_->getDeviceName();
    auto takeCodes = [this] {
        for (size_t j = 0; j < padMap_.size(); ++j) {
            padMap_[j] = keyConfig_->codes_[j];
        }
    };
    if (read && name != "none" && name != "keyboard") {
        // The fallback is set before the search and stays if no name matches. With only the
        // keyboard present it is slot 0. Of two controllers with the same name, the first is
        // chosen.
        selectedDevice_ = deviceCount_ - 1;
        for (int32_t i = 0; i < deviceCount_; ++i) {
            if (devices_[static_cast<size_t>(i)]->name_ == name) {
                selectedDevice_ = i;
                break;
            }
        }
        takeCodes();
    } else if (deviceCount_ > 1) {
        selectedDevice_ = deviceCount_ - 1;
        // Also runs when the load failed, and then takes the codes keyConfig_ holds at that point.
        takeCodes();
    }
}

int32_t DInputManager::update() {
    // Nothing is polled in this case, so the histories do not advance.
    if (gameInfo == nullptr || replayManager == nullptr) {
        return 0;
    }
    const bool playback = replayManager->mode_ == NewReplayManager::kModePlayback;
    const bool writerActive = replayWriter_ != nullptr && !playback;
    directInput_->beginStep(frameCounter != nullptr ? frameCounter->frameNumber : 0);
    DInputDevice* selected = devices_[static_cast<size_t>(selectedDevice_)].get();
    DInputDevice* board = keyboard();
    int32_t result = 0;
    if (gamePaused()) {
        mouse_->pollHold();
        result = selected->pollHold();
        // The keyboard is polled even when a controller is selected, and its result then replaces
        // the controller's. When it is itself the selected device, a second poll would push two
        // rows in one step.
        if (selectedDevice_ != 0) {
            result = board->pollHold();
        }
        if (writerActive) {
            // The writer gets the game words, which stand still during a pause, so keys pressed in
            // a pause menu do not reach it.
            recordKeys(true);
        }
        return result;
    }
    if (playback) {
        if (replayReader_ != nullptr) {
            replayReader_->poll();
        }
    } else if (replayWriter_ != nullptr) {
        replayWriter_->poll();
    }
    result = selected->poll();
    if (selectedDevice_ != 0) {
        result = board->poll();
    }
    mouse_->poll();
    // Recording follows the device polls, so bit 0 of each recorded word belongs to this step.
    if (writerActive) {
        recordKeys(false);
    }
    return result;
}

void DInputManager::recordKeys(bool game) {
    for (const int32_t key : kRecordedKeys) {
        // The words come from the manager's own queries, after the inputEnabled_ test and the
        // choice between controller and keyboard; disabled input is recorded as 0.
        replayWriter_->record(key, game ? getGameKeyBits(key) : getKeyBits(key));
    }
}

bool DInputManager::replayAnswers(int32_t key) const {
    // The mask demands the playing flag set and the finished flag clear, so a finished replay
    // gives control back to the devices even if the playing flag is still set.
    return key != kEscapeKey && replayReader_ != nullptr && !gamePaused() &&
           replayManager != nullptr && replayManager->mode_ == NewReplayManager::kModePlayback &&
           (replayFlags_ & (kReplayPlaying | kReplayFinished)) == kReplayPlaying;
}

int32_t DInputManager::getKeyBits(int32_t key) const {
    // The replay is asked before inputEnabled_ is tested, so it keeps answering while device input
    // is disabled.
    if (replayAnswers(key)) {
        return replayReader_->getKeyBits(key);
    }
    if (inputEnabled_ == 0) {
        return 0;
    }
    if (selectedDevice_ != 0) {
        // The words are not merged: any bit in the controller's 16 frames decides. A button last
        // down ten frames ago still gives 1024, and that is returned without asking the keyboard.
        if (const int32_t r = deviceKeyBits(selectedDevice_, key); r != 0) {
            return r;
        }
    }
    return deviceKeyBits(0, key);
}

int32_t DInputManager::getGameKeyBits(int32_t key) const {
    if (replayAnswers(key)) {
        // The reader's getKeyBits serves game queries too. During a pause, when live and game
        // histories part, replayAnswers is false and the device's game history is used.
        return replayReader_->getKeyBits(key);
    }
    if (inputEnabled_ == 0) {
        return 0;
    }
    if (selectedDevice_ != 0) {
        if (const int32_t r = deviceGameKeyBits(selectedDevice_, key); r != 0) {
            return r;
        }
    }
    return deviceGameKeyBits(0, key);
}

int32_t DInputManager::deviceKeyBits(int32_t slot, int32_t key) const {
    const int32_t entry = mapEntry(key);
    // The entry test must precede the casts below, where -1 would become a huge index.
    if (slot < 0 || slot >= deviceCount_ || entry < 0) {
        return 0;
    }
    const DInputDevice& device = *devices_[static_cast<size_t>(slot)];
    if (slot != 0) {
        return device.getKeyBits(padMap_[static_cast<size_t>(entry)]);
    }
    const int32_t shift =
        key == kSlowKey ? device.getScanBits(static_cast<uint32_t>(kShiftDik)) : 0;
    if (customKeyboard_ == 0) {
        return device.getKeyBits(key) | shift;
    }
    // The arrows do not follow the custom map: key 102 has entry 2 and reads DIK 203.
    if (key >= 100) {
        return device.getScanBits(static_cast<uint32_t>(kArrowDik[static_cast<size_t>(entry)]));
    }
    return device.getCustomKeyBits(static_cast<uint32_t>(keyboardMap_[static_cast<size_t>(entry)]),
                                   key) |
           shift;
}

int32_t DInputManager::deviceGameKeyBits(int32_t slot, int32_t key) const {
    // Makes the same choices as deviceKeyBits on the game queries. A change to one belongs in
    // both, or live and game words would stand for different keys.
    const int32_t entry = mapEntry(key);
    if (slot < 0 || slot >= deviceCount_ || entry < 0) {
        return 0;
    }
    const DInputDevice& device = *devices_[static_cast<size_t>(slot)];
    if (slot != 0) {
        return device.getGameKeyBits(padMap_[static_cast<size_t>(entry)]);
    }
    const int32_t shift =
        key == kSlowKey ? device.getGameScanBits(static_cast<uint32_t>(kShiftDik)) : 0;
    if (customKeyboard_ == 0) {
        return device.getGameKeyBits(key) | shift;
    }
    if (key >= 100) {
        return device.getGameScanBits(
            static_cast<uint32_t>(kArrowDik[static_cast<size_t>(entry)]));
    }
    return device.getGameCustomKeyBits(
               static_cast<uint32_t>(keyboardMap_[static_cast<size_t>(entry)]), key) |
           shift;
}

int32_t DInputManager::getKeyCodeByName(std::string_view name) {
    return keyNames_[NameId::intern(name)];
}

int32_t DInputManager::keyboardScanBits(int32_t dik, bool game) const {
    const uint32_t keys = dik >= 0 ? logicalKeysOfDik(dik) : 0;
    // Escape is never taken from a replay: it reads the devices below
    // (kRecordedKeys holds logical keys 0 to 11 at their own index).
    const uint32_t recorded = keys & ~(1U << kEscapeKey);
    // Key 0 stands in for any recorded key here, since replayAnswers looks at the key only to
    // exclude Escape.
    if (recorded != 0 && (inputEnabled_ != 0 || replayAnswers(0))) {
        int32_t word = 0;
        for (size_t i = 0; i < kRecordedKeys.size(); ++i) {
            if ((recorded >> i & 1U) != 0) {
                // One DIK code can serve several logical keys in a custom map, so their words are
                // combined. The answer covers the whole logical key: in the fixed map, asking for
                // Space (57) also reports Return, Z or the controller button of key 0.
                word |= game ? getGameKeyBits(kRecordedKeys[i]) : getKeyBits(kRecordedKeys[i]);
            }
        }
        return word;
    }
    const DInputDevice* device = keyboard();
    if (device == nullptr || dik < 0) {
        return 0;
    }
    const auto code = static_cast<uint32_t>(dik);
    // Reached for Escape, for codes outside the maps, and when input is disabled with no replay
    // answering. The raw keyboard word is returned even with input disabled; only the controller
    // is left out then.
    int32_t word = game ? device->getGameScanBits(code) : device->getScanBits(code);
    if (selectedDevice_ == 0 || inputEnabled_ == 0) {
        return word;
    }
    // With input enabled, other logical keys have already returned above, so only Escape's bit can
    // be set here; it adds the controller button mapped to Escape.
    for (size_t i = 0; i < kRecordedKeys.size(); ++i) {
        if ((keys >> i & 1U) != 0) {
            word |= game ? deviceGameKeyBits(selectedDevice_, kRecordedKeys[i])
                         : deviceKeyBits(selectedDevice_, kRecordedKeys[i]);
        }
    }
    return word;
}

uint32_t DInputManager::logicalKeysOfDik(int32_t dik) const {
    // Bit i is a position in kRecordedKeys, not a logical key number: DIK 200 is key 100 at
    // position 12 and gives 4096.
    uint32_t keys = 0;
    for (size_t i = 0; i < kRecordedKeys.size(); ++i) {
        const int32_t key = kRecordedKeys[i];
        const auto entry = static_cast<size_t>(mapEntry(key));
        bool match = false;
        if (key >= 100) {
            match = kArrowDik[entry] == dik;  // the arrows, whatever the map says
        } else if (key == kSlowKey && fixedMapKeyOfDik(dik) == kSlowKey) {
            match = true;  // Shift, whatever the map says
        } else if (customKeyboard_ != 0) {
            // Return counts for key 0 as it does in the keyboard device's custom query.
            match = keyboardMap_[entry] == dik || (key == 0 && dik == kReturnDik);
        } else {
            // Escape needs its own test because fixedMapKeyOfDik answers -1 for it.
            match = key == kEscapeKey ? dik == kEscapeDik : fixedMapKeyOfDik(dik) == key;
        }
        if (match) {
            keys |= 1U << i;
        }
    }
    return keys;
}

int32_t DInputManager::getDikOfKeyCode(int32_t code) const {
    const auto it = keyCodeToDik_.find(code);
    return it != keyCodeToDik_.end() ? it->second : 0;
}

int32_t DInputManager::getMouseBits(int32_t code) const {
    return mouse_ != nullptr ? mouse_->getKeyBits(code) : 0;
}

int32_t DInputManager::getKeyAssign(int32_t index) const {
    if (index < kKeyAssignFirst || index >= kKeyAssignCount) {
        return 0;
    }
    // Reads the saved copy, not the map in use. The 4 skips the arrow entries, so index
    // kKeyAssignFirst gives the code of logical key 0.
    return savedPadMap_[static_cast<size_t>(index - kKeyAssignFirst + 4)];
}

int32_t DInputManager::decideKeyState() {
    return gamePaused() ? 0 : getKeyBits(0);
}

void DInputManager::clearKeyState() {
    // A key still held after this reads 1 at the next poll, just like a new press. settleKeyState
    // is the call that keeps held keys from looking new.
    for (int32_t i = 0; i < deviceCount_; ++i) {
        devices_[static_cast<size_t>(i)]->clear();
    }
    if (mouse_ != nullptr) {
        mouse_->clear();
    }
    if (replayWriter_ != nullptr) {
        replayWriter_->clear();
    }
    if (replayReader_ != nullptr) {
        replayReader_->clear();
    }
}

void DInputManager::settleKeyState() {
    // The replay devices are not settled, unlike in clearKeyState, which clears them too.
    for (int32_t i = 0; i < deviceCount_; ++i) {
        devices_[static_cast<size_t>(i)]->settle();
    }
    if (mouse_ != nullptr) {
        mouse_->settle();
    }
}

void DInputManager::saveKeyConfig() {
    if (keyConfig_ == nullptr) {
        return;
    }
    // Starts at 4, so the arrow entries keep their codes. The saved copy becomes the map in use
    // and goes into codes_ before serialize builds the image; only the low byte of each code is
    // stored.
    for (size_t j = 4; j < padMap_.size(); ++j) {
        padMap_[j] = savedPadMap_[j];
        keyConfig_->codes_[j] = static_cast<uint8_t>(padMap_[j] & 0xFF);
    }
    const auto image = keyConfig_->serialize();
    saveUserFile(keyConfigPath("keyconfig.dat"), image);
}

void DInputManager::clearKeyConfig() {
    // The reverse of saveKeyConfig: the map in use overwrites the saved copy, and the file is not
    // touched.
    savedPadMap_ = padMap_;
}

void DInputManager::resetReplay() {
    // Runs create again on the existing reader. With a replay slot of 0 or below the reader is
    // left as it is.
    if (replayReader_ != nullptr && systemInfo != nullptr && systemInfo->replaySlot_ > 0) {
        replayReader_->create(directInput_, -1);
    }
}
