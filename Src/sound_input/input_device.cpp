/*
 * Turns backend snapshots of the keyboard, the controllers and the mouse into per-key history
 * words. Each poll fills state_ with one snapshot and pushes it to the live history, and to the
 * game history as well unless the game is paused; queries then test the stored rows and do not go
 * back to the backend. A failed read pushes an empty state all the same, so the histories keep
 * step with the polls. Before create, device_ is false and every read gives that empty state.
 */
#include "Src/sound_input/input_device.h"

#include <algorithm>

#include "Src/runtime/game_info.h"
#include "shared/system_info.h"

namespace {

using platform::input::kDown;

// Only the kDown bit decides; other bits in a key or button byte have no effect.
constexpr bool isDown(uint8_t value) {
    return (value & kDown) != 0;
}

// DIK codes the keyboard device names.
constexpr uint8_t kDikEscape = 1;
constexpr uint8_t kDikReturn = 28;
constexpr uint8_t kDikLeftCtrl = 29;
constexpr uint8_t kDikA = 30;
constexpr uint8_t kDikS = 31;
constexpr uint8_t kDikD = 32;
constexpr uint8_t kDikF = 33;
constexpr uint8_t kDikLeftShift = 42;
constexpr uint8_t kDikZ = 44;
constexpr uint8_t kDikX = 45;
constexpr uint8_t kDikC = 46;
constexpr uint8_t kDikV = 47;
constexpr uint8_t kDikRightShift = 54;
constexpr uint8_t kDikSpace = 57;
constexpr uint8_t kDikKeypadEnter = 156;
constexpr uint8_t kDikRightCtrl = 157;
constexpr uint8_t kDikUp = 200;
constexpr uint8_t kDikLeft = 203;
constexpr uint8_t kDikRight = 205;
constexpr uint8_t kDikDown = 208;

// The keys of one logical key of the fixed map (unused entries repeat the
// first).
struct KeySet {
    // Only the first count entries are tested, so the remaining entries of a shorter set never
    // count as keys.
    uint8_t count;
    std::array<uint8_t, 4> keys;
};

constexpr KeySet kNoKeys{0, {}};

// The position is the logical key, so reordering entries changes what a query means. Keys 7 to 11
// hold empty sets and read 0.
constexpr std::array<KeySet, 12> kFixedMap{{
    {4, {kDikReturn, kDikSpace, kDikKeypadEnter, kDikZ}},
    {1, {kDikX}},
    {1, {kDikC}},
    {2, {kDikLeftCtrl, kDikRightCtrl}},
    {1, {kDikV}},
    {1, {kDikA}},
    {1, {kDikEscape}},
    kNoKeys,
    kNoKeys,
    kNoKeys,
    kNoKeys,
    kNoKeys,
}};

// Indexed by logical key minus 100, so the order must stay up, down, left, right.
constexpr std::array<KeySet, 4> kArrows{{
    {1, {kDikUp}},
    {1, {kDikDown}},
    {1, {kDikLeft}},
    {1, {kDikRight}},
}};

// The second key a raw code also counts: the keypad digit of a top-row
// digit, right Ctrl for left Ctrl, right Shift for left Shift; 0 for none.
constexpr uint8_t pairedKey(uint32_t code) {
    // The pairing runs one way: code 2 also counts key 79, but 79 itself falls to the default and
    // counts alone. The same goes for right Ctrl and right Shift.
    switch (code) {
    case 2:  // 1
        return 79;
    case 3:
        return 80;
    case 4:
        return 81;
    case 5:
        return 75;
    case 6:
        return 76;
    case 7:
        return 77;
    case 8:
        return 71;
    case 9:
        return 72;
    case 10:  // 9
        return 73;
    case 11:  // 0
        return 82;
    case kDikLeftCtrl:
        return kDikRightCtrl;
    case kDikLeftShift:
        return kDikRightShift;
    default:
        return 0;
    }
}

int32_t keySetBits(const HistoryTable<platform::input::KeyboardState>& table, const KeySet& set) {
    if (set.count == 0) {
        return 0;
    }
    // The keys are merged within each row, so changing from one key of a set to another is no new
    // press. With Return down one frame ago and Space down now, bits 1 and 0 are set and the word
    // is 3.
    return table.word([&set](const platform::input::KeyboardState& s) {
        for (uint8_t i = 0; i < set.count; ++i) {
            if (isDown(s.keys[set.keys[i]])) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace

// ---- Keyboard ----

int32_t DInputDeviceKeyboard::create(platform::input::InputBackend* input, int32_t /*instance*/) {
    directInput_ = input;
    // A missing keyboard is no error here: create still returns 0 and the device reads all up.
    device_ = input != nullptr && input->keyboardAvailable();
    name_ = "keyboard";
    clear();
    return 0;
}

bool DInputDeviceKeyboard::read() {
    // device_ is tested first because directInput_ may be null when it is false. Resetting state_
    // afterwards keeps the keys of the last good read from appearing held.
    if (!device_ || !directInput_->readKeyboard(state_)) {
        state_ = State{};
        return false;
    }
    return true;
}

int32_t DInputDeviceKeyboard::poll() {
    const bool ok = read();
    live_.push(state_);
    game_.push(state_);
    // Must follow the push, since the debug keys are taken from row 0 of the live history.
    // pollHold leaves them out, so they do nothing during a pause.
    applyDebugKeys();
    return ok ? 0 : 1;
}

int32_t DInputDeviceKeyboard::pollHold() {
    const bool ok = read();
    live_.push(state_);
    return ok ? 0 : 1;
}

// The debug keys change the p-rate and the vellis-rate counters while the
// game configuration's "flagdebug" is on.
void DInputDeviceKeyboard::applyDebugKeys() const {
    if (systemInfo == nullptr || systemInfo->flagDebug_ == 0 || gameInfo == nullptr) {
        return;
    }
    const State& now = live_.row(0);
    // There is no test for a new press: the change is made again at each poll while the key is
    // held. A wins over S when both are down, as D does over F below.
    if (isDown(now.keys[kDikA])) {
        gameInfo->addPRate(-1000);
    } else if (isDown(now.keys[kDikS])) {
        gameInfo->addPRate(1000);
    }
    if (isDown(now.keys[kDikD])) {
        gameInfo->rateCounterB_ += 2;
        // The guard keeps the subtraction from reaching zero: 3 becomes 1, while 2 stays 2. The
        // other counter grows either way.
        if (gameInfo->rateCounterA_ > 2) {
            gameInfo->rateCounterA_ -= 2;
        }
    } else if (isDown(now.keys[kDikF])) {
        gameInfo->rateCounterA_ += 2;
        if (gameInfo->rateCounterB_ > 2) {
            gameInfo->rateCounterB_ -= 2;
        }
    }
}

int32_t DInputDeviceKeyboard::fixedMapBits(const HistoryTable<State>& table, int32_t key) {
    // Both ends are checked while key is still signed, as a negative key cast to size_t would
    // become a huge index. Key 102 goes on to kArrows[2], the left arrow; 99 and 104 read 0.
    if (key >= 0 && key < static_cast<int32_t>(kFixedMap.size())) {
        return keySetBits(table, kFixedMap[static_cast<size_t>(key)]);
    }
    if (key >= 100 && key <= 103) {
        return keySetBits(table, kArrows[static_cast<size_t>(key - 100)]);
    }
    return 0;
}

int32_t DInputDeviceKeyboard::scanBits(const HistoryTable<State>& table, uint32_t code) {
    // Clamping comes before the narrowing cast: 300 becomes 255, whereas the cast alone would wrap
    // it to 44, the code of Z.
    const auto key = static_cast<uint8_t>(std::min<uint32_t>(code, 255));
    const uint8_t pair = pairedKey(key);
    return keySetBits(table, pair != 0 ? KeySet{2, {key, pair}} : KeySet{1, {key}});
}

int32_t DInputDeviceKeyboard::getKeyBits(int32_t key) const {
    return fixedMapBits(live_, key);
}
int32_t DInputDeviceKeyboard::getGameKeyBits(int32_t key) const {
    return fixedMapBits(game_, key);
}
int32_t DInputDeviceKeyboard::getScanBits(uint32_t code) const {
    return scanBits(live_, code);
}
int32_t DInputDeviceKeyboard::getGameScanBits(uint32_t code) const {
    return scanBits(game_, code);
}
int32_t DInputDeviceKeyboard::getCustomKeyBits(uint32_t code, int32_t logicalKey) const {
    // Return counts for logical key 0 beside the mapped code, so a custom map cannot take it away
    // from that key.
    return scanBits(live_, code) | (logicalKey == 0 ? scanBits(live_, kDikReturn) : 0);
}
int32_t DInputDeviceKeyboard::getGameCustomKeyBits(uint32_t code, int32_t logicalKey) const {
    return scanBits(game_, code) | (logicalKey == 0 ? scanBits(game_, kDikReturn) : 0);
}

void DInputDeviceKeyboard::clear() {
    state_ = State{};
    live_.clear();
    game_.clear();
}

void DInputDeviceKeyboard::settle() {
    // Copied by value, because settle overwrites the row this comes from. A key down in it then
    // reads 65535, all 16 bits, and a key that is up reads 0.
    const State now = live_.row(0);
    live_.settle(now);
    game_.settle(now);
}

// ---- Controller ----

int32_t DInputDeviceJoystick::create(platform::input::InputBackend* input, int32_t instance) {
    directInput_ = input;
    instance_ = instance;
    // The range check keeps read from asking the backend for an index it does not have; a device
    // that fails it gets an empty name.
    device_ = input != nullptr && instance >= 0 && instance < input->controllerCount();
    name_ = device_ ? input->controllerName(instance) : std::string();
    threshold_ = kDefaultThreshold;
    clear();
    return 0;
}

// An unplugged controller or a failed read gives the all-up state.
void DInputDeviceJoystick::read() {
    if (!device_ || !directInput_->readController(instance_, state_)) {
        state_ = State{};
    }
}

int32_t DInputDeviceJoystick::poll() {
    read();
    live_.push(state_);
    game_.push(state_);
    // Unlike the keyboard's poll, the result does not tell whether the read succeeded.
    return 0;
}

int32_t DInputDeviceJoystick::pollHold() {
    read();
    live_.push(state_);
    return 0;
}

int32_t DInputDeviceJoystick::bits(const HistoryTable<State>& table, int32_t code) const {
    // The rows hold raw axis values and the threshold is applied at query time, so changing
    // threshold_ reinterprets all 16 frames at once.
    const int32_t t = threshold_;
    // Hat angles are hundredths of a degree clockwise from up, matched exactly. Each diagonal is
    // listed under two directions: 4500 counts as both up and right.
    auto hatIs = [](const State& s, uint32_t a, uint32_t b, uint32_t c) {
        const uint32_t pov = s.pov[0];
        return pov == a || pov == b || pov == c;
    };
    switch (code) {
    case 100:
        // The threshold itself counts: at 500, a y of -500 is up and -499 is not.
        return table.word([&](const State& s) { return s.y <= -t || hatIs(s, 0, 4500, 31500); });
    case 101:
        return table.word(
            [&](const State& s) { return s.y >= t || hatIs(s, 13500, 18000, 22500); });
    case 102:
        return table.word(
            [&](const State& s) { return s.x <= -t || hatIs(s, 22500, 27000, 31500); });
    case 103:
        return table.word([&](const State& s) { return s.x >= t || hatIs(s, 4500, 9000, 13500); });
    default:
        break;
    }
    // Codes come from the key configuration file: only 0 to 31 are buttons.
    if (code < 0 || code >= 32) {
        return 0;
    }
    const auto button = static_cast<size_t>(code);
    return table.word([button](const State& s) { return isDown(s.buttons[button]); });
}

int32_t DInputDeviceJoystick::getKeyBits(int32_t code) const {
    return bits(live_, code);
}
int32_t DInputDeviceJoystick::getGameKeyBits(int32_t code) const {
    return bits(game_, code);
}

void DInputDeviceJoystick::clear() {
    state_ = State{};
    live_.clear();
    game_.clear();
}

void DInputDeviceJoystick::settle() {
    const State now = live_.row(0);
    live_.settle(now);
    game_.settle(now);
}

// ---- Mouse ----

int32_t DInputDeviceMouse::create(platform::input::InputBackend* input, int32_t /*instance*/) {
    directInput_ = input;
    device_ = input != nullptr && input->mouseAvailable();
    name_ = "mouse";
    clear();
    // clear leaves the cursor copies alone, so a fresh device has to reset them here.
    cursor_ = {};
    liveCursor_ = {};
    gameCursor_ = {};
    return 0;
}

int32_t DInputDeviceMouse::read(bool both) {
    // A mouse that cannot be read gives an all-up row, not the previous
    // frame's buttons over again.
    int32_t result = 0;
    if (!device_ || !directInput_->readMouse(state_)) {
        state_ = State{};
        result = -1;
    } else {
        // Updated only after a good read: on failure the buttons go up but the cursor stays at its
        // last known position.
        cursor_ = directInput_->cursor();
    }
    live_.push(state_);
    liveCursor_ = cursor_;
    if (both) {
        game_.push(state_);
        gameCursor_ = cursor_;
    }
    return result;
}

int32_t DInputDeviceMouse::poll() {
    return read(true);
}
int32_t DInputDeviceMouse::pollHold() {
    return read(false);
}

int32_t DInputDeviceMouse::getKeyBits(int32_t code) const {
    switch (code) {
    case 100:
        return liveCursor_.x;
    case 101:
        return liveCursor_.y;
    case 102:
        // Integer division drops a movement smaller than one notch, and the remainder is not
        // carried into the next frame here.
        return live_.row(0).wheel / platform::input::kWheelDelta;
    default:
        break;
    }
    if (code < 0 || code >= 8) {
        return 0;
    }
    const auto button = static_cast<size_t>(code);
    return live_.word([button](const State& s) { return isDown(s.buttons[button]); });
}

int32_t DInputDeviceMouse::getGameKeyBits(int32_t code) const {
    switch (code) {
    case 100:
        return gameCursor_.x;
    case 101:
        return gameCursor_.y;
    default:
        break;
    }
    // Code 102 has no case above, so the wheel ends here and reads 0.
    if (code < 0 || code >= 8) {
        return 0;
    }
    const auto button = static_cast<size_t>(code);
    return game_.word([button](const State& s) { return isDown(s.buttons[button]); });
}

void DInputDeviceMouse::clear() {
    state_ = State{};
    live_.clear();
    game_.clear();
}

void DInputDeviceMouse::settle() {
    State now = live_.row(0);
    now.x = 0;
    now.y = 0;
    // The row is copied into the whole history, so a wheel step left in it would be reported again
    // by queries made before the next poll.
    now.wheel = 0;
    live_.settle(now);
    game_.settle(now);
    gameCursor_ = liveCursor_;
}
