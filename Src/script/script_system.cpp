// Script functions of the game as a whole: scripts and documents, pause,
// locks, the play clock, quitting, chapter flags, the keyboard-configuration
// tables, debug output, the window and the device, and the save slots.
//
// Table indexes from scripts are checked: a setter out of range does
// nothing, a getter answers 0, a save slot outside 0..99 is refused with a
// log line (such a file would never be found by the slot scan).

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <string>

#include "Src/bulletml/xml_manager.h"
#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/progress/rpg_save_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/render/d3d_object.h"
#include "Src/runtime/game_info.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_game_functions.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/key_config.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"

namespace script::sys {

namespace {

// The limit counts wchar_t units after conversion, not bytes of the script's text. A longer name
// is cut rather than refused, so two names that agree in their first 128 units reach the loader as
// the same document.
constexpr size_t kMaxWideName = 128;
// 999:59:59, the most the play clock shows.
constexpr uint32_t kMaxPlaySeconds = 3599999;

// The text is converted first and cut afterwards, so the cut is made on the wide string. Taking
// the smaller of the two sizes means resize never grows the string, and a short name is not padded
// with null characters.
std::wstring documentName(ScriptValue name) {
    std::wstring wide = toWideString(name.text());
    wide.resize(std::min(wide.size(), kMaxWideName));
    return wide;
}

}  // namespace

// ---- Scripts and documents ---------------------------------------------------------

void loadXtal(ScriptValue name) {
    // A value that is not a name is ignored without a log line. Unlike the XML loaders, this
    // passes the narrow text on at its full length.
    if (xtalManager != nullptr && name.isName()) {
        xtalManager->load(std::string(name.text()));
    }
}

void clearXtal() {
    if (xtalManager != nullptr) {
        xtalManager->clear();
    }
}

// The leading :: in the call is needed: inside this namespace the plain name would find this
// function itself and hide the global loader.
void loadXML(ScriptValue name) {
    if (name.isName()) {
        ::loadXML(documentName(name));
    }
}

void loadAsyncXML(ScriptValue name) {
    if (name.isName()) {
        ::loadAsyncXML(documentName(name));
    }
}

// ---- Game state ----------------------------------------------------------------------

void switchPause() {
    if (gameInfo != nullptr) {
        // This only files a request. paused_ is left as it is, and that is the field getPause
        // reads.
        gameInfo->pauseToggleRequested_ = 1;
    }
}

void setPause(int32_t on) {
    if (gameInfo != nullptr) {
        gameInfo->requestPauseChange(on != 0 ? 1 : 0);
    }
}

int32_t getPause() { return gameInfo != nullptr && gameInfo->paused_ != 0 ? 1 : 0; }

void enablePause(int32_t on) {
    if (gameInfo != nullptr) {
        gameInfo->pauseEnabled_ = on != 0 ? 1 : 0;
    }
}

int32_t getEnablePause() { return gameInfo != nullptr && gameInfo->pauseEnabled_ != 0 ? 1 : 0; }

void setLock(int32_t key) {
    if (gameInfo != nullptr) {
        gameInfo->setLock(key);
    }
}

int32_t getLock(int32_t key) { return gameInfo != nullptr && gameInfo->isLocked(key) ? 1 : 0; }

void releaseLock(int32_t key) {
    if (gameInfo != nullptr) {
        gameInfo->releaseLock(key);
    }
}

void setCutinMode(int32_t mode) {
    if (gameInfo != nullptr) {
        gameInfo->cutinMode_ = mode;
    }
}

int32_t getCutinMode() { return gameInfo != nullptr ? gameInfo->cutinMode_ : 0; }

void setInterruptIconMode(int32_t mode) {
    if (gameInfo != nullptr) {
        gameInfo->interruptIconMode_ = mode;
    }
}

void enableBattleCollision() {
    if (gameInfo != nullptr) {
        gameInfo->damagePassesEnabled_ = 1;
    }
}

void disableBattleCollision() {
    if (gameInfo != nullptr) {
        gameInfo->damagePassesEnabled_ = 0;
    }
}

void setMyCollection(int32_t key) {
    if (gameInfo != nullptr) {
        gameInfo->markCollected(key);
    }
}

// Hands back the stored entry itself, not a 0 or 1 as getLock does.
int32_t getMyCollection(int32_t key) { return gameInfo != nullptr ? gameInfo->collectedEntry(key) : 0; }

// Works on the bullet object current at the time of the call: its clickGroup_ and clickId_ are the
// key to the character record, whose strCurr() is the answer. With no current object, no manager
// or no matching record the result is 0, the same as a real value of 0.
int32_t getMyStr() {
    BulletObject* object = currentObject();
    if (object == nullptr || rpgCharacterInfoManager == nullptr) {
        return 0;
    }
    const RPGCharacterInfo* character = rpgCharacterInfoManager->getCharacterInfo(object->clickGroup_, object->clickId_);
    return character != nullptr ? character->strCurr() : 0;
}

// Parts 0 to 6 are the digits of HHH:MM:SS from left to right. For 45296 seconds (012:34:56), part
// 1 is 45296 / 36000 = 1, part 2 is 12 % 10 = 2, m is 2096 / 60 = 34 and sec is 2096 - 2040 = 56.
// Any other part gives 0.
int32_t playtimeDigit(uint32_t seconds, int32_t part) {
    // Without this clamp the hours would roll over: 3600000 seconds is 1000 hours, and its three
    // hour digits would read 000.
    const uint32_t s = std::min(seconds, kMaxPlaySeconds);
    const uint32_t m = (s % 3600) / 60 % 60;
    const uint32_t sec = ((s % 3600) - m * 60) % 60;
    uint32_t digit = 0;
    switch (part) {
        case 0: digit = s / 360000 % 10; break;
        case 1: digit = s / 36000 % 10; break;
        case 2: digit = s / 3600 % 10; break;
        case 3: digit = m / 10 % 10; break;
        case 4: digit = m % 10; break;
        case 5: digit = sec / 10 % 10; break;
        case 6: digit = sec % 10; break;
        default: break;
    }
    return static_cast<int32_t>(digit);
}

int32_t getPlaytime(int32_t part) {
    if (frameCounter == nullptr) {
        return 0;
    }
    // The timer difference wraps at 2^32 ms like the clock it comes from.
    const uint32_t elapsed = platform::os::tickCountMs() - frameCounter->playStart;
    // The sum is made in 64 bits so that it cannot wrap. The inner cast to uint32_t stops a
    // negative count from being sign-extended: -1 counts as 4294967295 and ends at the maximum,
    // instead of wrapping the sum to a small number.
    const uint64_t seconds = elapsed / 1000 + static_cast<uint64_t>(static_cast<uint32_t>(frameCounter->playSecondsBefore));
    // The clamp has to come before the narrowing to 32 bits. The one inside playtimeDigit would be
    // too late, as a sum of 4294967296 would already have become 0.
    return playtimeDigit(static_cast<uint32_t>(std::min<uint64_t>(seconds, kMaxPlaySeconds)), part);
}

void resetPlaytime() {
    if (frameCounter != nullptr) {
        frameCounter->startPlayTimer();
    }
}

void systemCommand(ScriptValue command) {
    // The match is exact and case-sensitive, and every other command is ignored. The call sets a
    // flag and returns to the script.
    if (systemInfo != nullptr && command.isName() && command.text() == "exit") {
        systemInfo->quitRequested_ = 1;
    }
}

void setReDrawNeeded(int32_t on) {
    if (d3dObject != nullptr) {
        d3dObject->redrawNeeded_ = on != 0 ? 1 : 0;
    }
}

int32_t getReDrawNeeded() { return d3dObject != nullptr && d3dObject->redrawNeeded_ != 0 ? 1 : 0; }

// ---- Chapter flags -------------------------------------------------------------------

void setChapterFlag(int32_t chapter, int32_t no, int32_t value) {
    if (rpgGameInfo != nullptr) {
        rpgGameInfo->setChapterFlagLogged(chapter, no, value);
    }
}

void addChapterFlag(int32_t chapter, int32_t no, int32_t value) {
    if (rpgGameInfo != nullptr) {
        rpgGameInfo->addChapterFlag(chapter, no, value);
    }
}

int32_t getChapterFlag(int32_t chapter, int32_t no) {
    return rpgGameInfo != nullptr ? rpgGameInfo->getChapterFlag(chapter, no) : 0;
}

void setChapter(int32_t chapter) {
    if (rpgGameInfo != nullptr) {
        rpgGameInfo->setChapter(chapter);
    }
}

int32_t getChapter() { return rpgGameInfo != nullptr ? rpgGameInfo->getChapter() : 0; }

void resetAllChapterFlag() {
    if (rpgGameInfo != nullptr) {
        rpgGameInfo->resetAllFlag();
    }
}

// ---- Keyboard configuration ------------------------------------------------------------

namespace {

using ConfigTable = std::array<uint8_t, KeyConfigManager::kEntries * 3>;

// Byte `part` of entry `index`; null outside the table.
uint8_t* entryByte(ConfigTable KeyConfigManager::*table, int32_t index, int32_t part) {
    // The casts to unsigned fold the negative case into the upper bound check: -1 becomes
    // 4294967295 and fails. The manager is tested first because the return below dereferences it.
    if (keyConfigManager == nullptr || static_cast<uint32_t>(index) >= KeyConfigManager::kEntries ||
        static_cast<uint32_t>(part) > 2) {
        return nullptr;
    }
    // Each entry takes three consecutive bytes, so index 5 with part 2 is byte 17. The member
    // pointer picks the table, which lets one check serve all three.
    return &(keyConfigManager->*table)[static_cast<size_t>(index) * 3 + static_cast<size_t>(part)];
}

// Only the low byte of the value is kept: 256 is stored as 0, and -1 as 255, which getEntry then
// reads back as 255.
void setEntry(ConfigTable KeyConfigManager::*table, int32_t index, int32_t part, int32_t value) {
    if (uint8_t* byte = entryByte(table, index, part)) {
        *byte = static_cast<uint8_t>(value);
    }
}

int32_t getEntry(ConfigTable KeyConfigManager::*table, int32_t index, int32_t part) {
    const uint8_t* byte = entryByte(table, index, part);
    return byte != nullptr ? *byte : 0;
}

}  // namespace

int32_t isKeyboardConfigInitNeeded() { return keyConfigManager != nullptr ? keyConfigManager->initNeeded_ : 0; }

// The setters change the tables in memory only. A script that wants its changes kept has to call
// saveKeyboardConfig afterwards.
void setKeyboardConfigEntryTarget(int32_t index, int32_t part, int32_t value) {
    setEntry(&KeyConfigManager::targetTable_, index, part, value);
}
void setKeyboardConfigEntryAction(int32_t index, int32_t part, int32_t value) {
    setEntry(&KeyConfigManager::actionTable_, index, part, value);
}
void setKeyboardConfigEntrySlot(int32_t index, int32_t part, int32_t value) {
    setEntry(&KeyConfigManager::slotTable_, index, part, value);
}
int32_t getKeyboardConfigEntryTarget(int32_t index, int32_t part) {
    return getEntry(&KeyConfigManager::targetTable_, index, part);
}
int32_t getKeyboardConfigEntryAction(int32_t index, int32_t part) {
    return getEntry(&KeyConfigManager::actionTable_, index, part);
}
int32_t getKeyboardConfigEntrySlot(int32_t index, int32_t part) {
    return getEntry(&KeyConfigManager::slotTable_, index, part);
}

void setKeyboardKeyToKeyTable(int32_t position, int32_t value) {
    // The key table holds one byte per position, so there is no part and no multiplying by three,
    // though the bound is the same kEntries.
    if (keyConfigManager != nullptr && static_cast<uint32_t>(position) < KeyConfigManager::kEntries) {
        keyConfigManager->keyTable_[static_cast<size_t>(position)] = static_cast<uint8_t>(value);
    }
}

void saveKeyboardConfig() {
    if (keyConfigManager != nullptr) {
        keyConfigManager->save();
    }
}

void loadKeyboardConfig() {
    if (keyConfigManager != nullptr) {
        keyConfigManager->load();
    }
}

// ---- Debug output ----------------------------------------------------------------------

namespace {

// What scripts may write to one main log: a script printing in a loop would
// otherwise fill the disk under the user-data folder.
constexpr size_t kScriptLogBytes = size_t{16} << 20;

// One count is shared by debugPrint and debugPrintln. The pointer serves only to recognise the log
// and is never followed.
struct ScriptLogShare {
    const DebugInfo* log = nullptr;  // the log the count is of
    size_t bytes = 0;
};
ScriptLogShare scriptLogShare;

// Whether `bytes` more of script text (and its separator) may go to the
// main log; the first refusal says so in the log and on standard error.
bool takeScriptLogShare(size_t bytes) {
    // A different log object starts again with the full allowance.
    if (scriptLogShare.log != debugInfo) {
        scriptLogShare = {debugInfo, 0};
    }
    if (scriptLogShare.bytes >= kScriptLogBytes) {
        return false;
    }
    // Subtracting avoids the overflow that adding a huge size to the count could cause, and the
    // check above keeps the difference positive. The >= leaves room for the separator: with 10
    // bytes left, a text of 9 is taken and fills the bound exactly, while one of 10 is refused.
    if (bytes >= kScriptLogBytes - scriptLogShare.bytes) {
        // Marking the share as full makes the message appear once per log, since later calls stop
        // at the check above. It also means a shorter text that would still have fitted is
        // dropped.
        scriptLogShare.bytes = kScriptLogBytes;
        writeDebugProblem("DebugPrint: the scripts' text in debug.txt reached its bound of " +
                          std::to_string(kScriptLogBytes) + " bytes; later DebugPrint text is dropped");
        return false;
    }
    // The extra byte is charged for both print functions and for empty text, so a loop printing
    // nothing also reaches the bound.
    scriptLogShare.bytes += bytes + 1;
    return true;
}

}  // namespace

void debugPrint(ScriptValue text) {
    if (debugInfo != nullptr) {
        const std::string_view words = text.text();
        // A text is written whole or dropped whole, never cut to fit.
        if (takeScriptLogShare(words.size())) {
            debugInfo->write(words);
        }
    }
}

void debugPrintln(ScriptValue text) {
    if (debugInfo != nullptr) {
        const std::string_view line = text.text();
        if (takeScriptLogShare(line.size())) {
            debugInfo->writeLine(line);
        }
    }
}

// ---- Window and device -----------------------------------------------------------------

namespace {
// Stays null until setHdrTargetFactory is called, and resetScreenDeviceAndRenderTarget skips the
// step while it is null.
HRESULT (*hdrTargetFactory)() = nullptr;
}  // namespace

void setHdrTargetFactory(HRESULT (*factory)()) { hdrTargetFactory = factory; }

void adjustWindowPosition() {
    if (systemInfo == nullptr || systemInfo->windowed_ == 0 || !platform::ui::mainWindowExists()) {
        return;
    }
    const platform::ui::ScreenRect window = platform::ui::mainWindowRect();
    systemInfo->storeWindowRect({window.left, window.top, window.right, window.bottom});
    // The window keeps its present centre while its size returns to windowWidth_ by windowHeight_.
    const int cx = (window.left + window.right) / 2;
    const int cy = (window.top + window.bottom) / 2;
    const int w = systemInfo->windowWidth_;
    const int h = systemInfo->windowHeight_;
    // The right edge is the left edge plus w, not cx + w / 2, so odd sizes survive: with cx 500
    // and w 801 the edges are 100 and 901, where halving twice would lose a pixel.
    platform::ui::ScreenRect rect{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
    rect = platform::ui::adjustWindowRect(rect);
    // Slides the window back instead of shrinking it: edges of -8 and 792 become 0 and 800. The
    // right edge must move first, because it needs the old left value. This follows
    // adjustWindowRect, since the rectangle it returns is the one that gets applied.
    if (rect.left < 0) {
        rect.right -= rect.left;
        rect.left = 0;
    }
    if (rect.top < 0) {
        rect.bottom -= rect.top;
        rect.top = 0;
    }
    systemInfo->storeWindowRect({rect.left, rect.top, rect.right, rect.bottom});
    platform::ui::setMainWindowBounds(rect);
}

void resetScreenDevice() {
    if (d3dObject != nullptr) {
        d3dObject->reset(false);
    }
}

void changeScreenMode() {
    if (d3dObject == nullptr || systemInfo == nullptr) {
        return;
    }
    // The old mode is read before the toggle, so the new value is its opposite whether or not
    // toggleWindowed changes windowed_ itself.
    const int32_t windowedBefore = systemInfo->windowed_;
    d3dObject->toggleWindowed();
    systemInfo->windowed_ = windowedBefore != 0 ? 0 : 1;
    systemInfo->windowedAtStart_ = systemInfo->windowed_;
}

void resetScreenDeviceAndRenderTarget() {
    // The factory runs before the device reset, and the reset follows whatever it returns. At
    // quality_ 2 or below only the reset happens.
    if (systemInfo != nullptr && systemInfo->quality_ > 2 && hdrTargetFactory != nullptr) {
        hdrTargetFactory();
    }
    resetScreenDevice();
}

// ---- Saves -------------------------------------------------------------------------------

namespace {

// The function argument is the script-side name, so the log line shows which call was refused.
bool slotInRange(int32_t slot, const char* function) {
    if (slot >= 0 && slot < RPGSaveManager::kSlots) {
        return true;
    }
    writeDebugLine(std::string(function) + ": save slot " + std::to_string(slot) + " is outside 0 to 99");
    return false;
}

}  // namespace

void saveData(int32_t slot, int32_t /*unused*/) {
    // The manager is tested first, so without one a bad slot is not logged either.
    if (rpgSaveManager != nullptr && slotInRange(slot, "SaveData")) {
        rpgSaveManager->saveSlot(slot);
    }
}

void loadData(int32_t slot, int32_t /*unused*/) {
    if (rpgSaveManager != nullptr && slotInRange(slot, "LoadData")) {
        rpgSaveManager->loadSlot(slot);
    }
}

ScriptResult getSaveDataInfo(int32_t slot) {
    if (rpgSaveManager == nullptr) {
        return {};
    }
    // The class name is the same text as kRPGSaveDataInfoClass in script_rpg_classes.h, so a
    // rename has to change both.
    return ScriptResult::plain(rpgSaveManager->getSaveDataInfo(slot), scriptClass("RPGSaveDataInfo"));
}

// Without a save manager the answer is 0, which slotInRange also accepts as a slot.
int32_t getLatestSaveDataNum() { return rpgSaveManager != nullptr ? rpgSaveManager->getLatestSaveDataNum() : 0; }

int32_t getLatestManualSaveDataNum() {
    return rpgSaveManager != nullptr ? rpgSaveManager->getLatestManualSaveDataNum() : 0;
}

}  // namespace script::sys
