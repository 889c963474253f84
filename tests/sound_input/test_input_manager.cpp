// The input manager: device selection from keyconfig.dat, the merge of the
// selected controller with the keyboard, the custom keyboard map, replay
// playback, key names, the system words, and bad configuration files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Src/game/game_hosts.h"
#include "Src/game/game_managers.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/runtime_services.h"
#include "shared/debug_info.h"
#include "shared/user_file.h"
#include "tests/sound_input/input_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint8_t kEscape = 1;
constexpr uint8_t kUp = 200;
constexpr uint8_t kA = 30;
constexpr uint8_t kX = 45;

}  // namespace

TEST_F(InputManagerTest, NoControllerNoFilesSaveWritesTheDefaults) {
    DInputManager& m = start();
    EXPECT_EQ(m.deviceCount_, 1);
    EXPECT_EQ(m.selectedDevice_, 0);
    EXPECT_EQ(m.customKeyboard_, 0);
    input_.key(44, true);  // Z: OK on the fixed map
    m.update();
    EXPECT_EQ(m.getKeyBits(0), 0x0001);
    EXPECT_FALSE(platform::os::fileExists(dataFile("keyconfig.dat")));

    // The `system` word "savekeyconfig" reaches the manager, its target.
    installManagerTargets();
    ASSERT_NE(commandTargets.input, nullptr);
    commandTargets.input->saveKeyConfig();
    takeOutManagerTargets();  // the fixture deletes the managers
    const std::vector<uint8_t> expected = keyConfigFile(
        "none", {100, 101, 102, 103, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 500);
    EXPECT_EQ(readData("keyconfig.dat"), expected);
}

TEST_F(InputManagerTest, OneControllerWithoutFileIsSelected) {
    input_.addPad("pad one");
    DInputManager& m = start();
    EXPECT_EQ(m.deviceCount_, 2);
    EXPECT_EQ(m.selectedDevice_, 1);
    // Default codes: logical keys 8 to 11 share button 0.
    input_.button(0, 0, true);
    m.update();
    EXPECT_EQ(m.getKeyBits(9), 0x0001);
    EXPECT_EQ(m.getKeyBits(0), 0x0001);
    EXPECT_EQ(m.deviceKeyBits(0, 9), 0);  // key 9 of the fixed map
    EXPECT_EQ(m.deviceKeyBits(5, 0), 0);  // no such slot
}

TEST_F(InputManagerTest, DeviceNamesInTheFileChooseTheController) {
    const struct {
        const char* name;
        int32_t selected;
    } cases[] = {{"keyboard", 2}, {"none", 2}, {"pad one", 1}, {"pad two", 2}, {"missing", 2}};
    for (const auto& c : cases) {
        input_.pads.clear();
        input_.addPad("pad one");
        input_.addPad("pad two");
        writeData("keyconfig.dat", keyConfigFile(c.name, {100, 101, 102, 103, 5}, 500));
        DInputManager& m = start();
        EXPECT_EQ(m.selectedDevice_, c.selected) << c.name;
        EXPECT_EQ(m.padMap_[4], 5) << c.name;
        EXPECT_EQ(m.keyConfig_->getDeviceName(), c.name);
        delete inputManager;
        inputManager = nullptr;
    }
}

TEST_F(InputManagerTest, NamedControllerWithOnlyTheKeyboardSelectsTheKeyboard) {
    writeData("keyconfig.dat", keyConfigFile("pad one", {100, 101, 102, 103, 5}, 500));
    DInputManager& m = start();
    EXPECT_EQ(m.selectedDevice_, 0);
}

TEST_F(InputManagerTest, CustomMapKeepsReturnAndTheArrows) {
    // Arrows named A, S, D, F; OK named X.
    writeData("keyboardconfig.dat", {30, 31, 32, 33, kX, 45, 46, 29, 47, 30, 1, 0, 0, 0, 0, 0});
    DInputManager& m = start();
    ASSERT_EQ(m.customKeyboard_, 1);
    input_.key(kReturn, true);
    input_.key(kA, true);
    m.update();
    EXPECT_EQ(m.getKeyBits(0), 0x0001);
    EXPECT_EQ(m.getGameKeyBits(0), 0x0001);
    EXPECT_EQ(m.getKeyBits(100), 0);  // A is not up
    input_.key(kA, false);
    input_.key(kReturn, false);
    input_.key(kUp, true);
    m.update();
    EXPECT_EQ(m.getKeyBits(100), 0x0001);
    EXPECT_EQ(m.getGameKeyBits(100), 0x0001);
    EXPECT_EQ(m.getKeyBits(0), 0x0002);
}

// Shift (either one) is the slow key 7 on the keyboard, with the fixed map
// and with a custom map that gives key 7 nothing, so the replay writer,
// which records the logical keys, records it; key 8 stays unassigned.
TEST_F(InputManagerTest, ShiftIsTheSlowKey) {
    for (const bool custom : {false, true}) {
        if (custom) {
            writeData("keyboardconfig.dat", {200, 208, 203, 205, kX, 45, 46, 29, 47, 30, 1, 0, 0, 0, 0, 0});
        }
        DInputManager& m = start();
        ASSERT_EQ(m.customKeyboard_, custom ? 1 : 0);
        input_.key(54, true);  // right Shift
        m.update();
        input_.key(54, false);
        input_.key(42, true);  // left Shift
        m.update();
        EXPECT_EQ(m.getKeyBits(DInputManager::kSlowKey), 0x0003) << custom;
        EXPECT_EQ(m.getGameKeyBits(DInputManager::kSlowKey), 0x0003) << custom;
        EXPECT_EQ(m.getKeyBits(8), 0) << custom;
        input_.key(42, false);
        delete inputManager;
        inputManager = nullptr;
    }
}

TEST_F(InputManagerTest, ControllerAnswerIsNotMergedWithTheKeyboard) {
    input_.addPad("pad");
    DInputManager& m = start();
    input_.key(kReturn, true);  // keyboard OK in frame 1 only
    m.update();
    input_.key(kReturn, false);
    input_.button(0, 0, true);  // controller OK in frame 2 only
    m.update();
    EXPECT_EQ(m.getKeyBits(0), 0x0001);
    input_.button(0, 0, false);
    m.update();
    EXPECT_EQ(m.getKeyBits(0), 0x0002);  // still the controller's word
    m.update();
    m.update();
    EXPECT_EQ(m.getKeyBits(0), 0x0008);
}

// Scripts reading the keyboard (GetKeyboardInput) see the selected
// controller through the key assignment: a key answers the controller's
// words of the logical keys the keyboard map gives it, beside its own.
TEST_F(InputManagerTest, KeyboardKeysAnswerTheControllerThroughTheAssignment) {
    constexpr uint8_t kDown = 208, kReturnKey = 28, kZ = 44, kSpace = 57, kK = 37;
    struct Case {
        const char* what;
        std::vector<uint8_t> keyboardMap;  // keyboardconfig.dat, empty: none
        std::vector<uint8_t> codes;        // keyconfig.dat codes, empty: none
        int stickY;
        int button;   // held on the controller, -1 none
        uint8_t dik;  // the key asked
        int32_t word;
    };
    const std::vector<Case> cases = {
        {"stick down is Down", {}, {}, 1000, -1, kDown, 0x0001},
        {"stick down is not Up", {}, {}, 1000, -1, kUp, 0},
        {"button 0 is Return", {}, {}, 0, 0, kReturnKey, 0x0001},
        {"button 0 is Z", {}, {}, 0, 0, kZ, 0x0001},
        {"button 0 is Space", {}, {}, 0, 0, kSpace, 0x0001},
        {"button 0 is not X", {}, {}, 0, 0, kX, 0},
        {"button 1 is X", {}, {}, 0, 1, kX, 0x0001},
        {"button 6 is Escape", {}, {}, 0, 6, kEscape, 0x0001},
        {"OK on button 3", {}, {100, 101, 102, 103, 3}, 0, 3, kReturnKey, 0x0001},
        {"button 0 no longer OK", {}, {100, 101, 102, 103, 3}, 0, 0, kReturnKey, 0},
        {"custom OK key K", {200, 208, 203, 205, kK}, {}, 0, 0, kK, 0x0001},
        {"custom map keeps Return", {200, 208, 203, 205, kK}, {}, 0, 0, kReturnKey, 0x0001},
        {"custom map drops Z", {200, 208, 203, 205, kK}, {}, 0, 0, kZ, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dataFile("keyboardconfig.dat"));
        std::filesystem::remove(dataFile("keyconfig.dat"));
        if (!c.keyboardMap.empty()) {
            std::vector<uint8_t> bytes = c.keyboardMap;
            bytes.resize(16, 0);
            writeData("keyboardconfig.dat", bytes);
        }
        if (!c.codes.empty()) {
            std::vector<uint8_t> codes = c.codes;
            for (uint8_t k = 1; codes.size() < 16; ++k) {
                codes.push_back(k);
            }
            writeData("keyconfig.dat", keyConfigFile("pad", codes, 500));
        }
        input_.pads.clear();
        FakeInputBackend::Pad& pad = input_.addPad("pad");
        pad.state.y = c.stickY;
        if (c.button >= 0) {
            pad.state.buttons[static_cast<size_t>(c.button)] = platform::input::kDown;
        }
        DInputManager& m = start();
        m.update();
        EXPECT_EQ(m.keyboardScanBits(c.dik, true), c.word) << c.what;
        EXPECT_EQ(m.keyboardScanBits(c.dik, false), c.word) << c.what;
        delete inputManager;
        inputManager = nullptr;
    }
}

// Return with the controller's OK button: the key answers the OK key's word
// as the game's own query and the replay writer see it (the controller's,
// which is not 0, before the keyboard's); disabled input leaves the
// controller out and reads the key itself.
TEST_F(InputManagerTest, KeyboardKeyAndControllerButtonMerge) {
    input_.addPad("pad");
    DInputManager& m = start();
    input_.key(kReturn, true);
    m.update();
    input_.button(0, 0, true);
    m.update();
    input_.key(kReturn, false);
    m.update();
    EXPECT_EQ(m.keyboardScanBits(kReturn, true), m.getGameKeyBits(0));
    EXPECT_EQ(m.keyboardScanBits(kReturn, true), 0x0003);
    EXPECT_EQ(m.keyboard()->getGameScanBits(kReturn), 0x0006);
    m.inputEnabled_ = 0;
    EXPECT_EQ(m.keyboardScanBits(kReturn, true), 0x0006);
}

TEST_F(InputManagerTest, PlaybackAnswersAllButEscape) {
    DInputManager& m = start();
    const uint8_t stream[] = {0x04, 0x10};  // OK and escape
    m.replayReader_->load(stream, sizeof stream);
    replayManager->mode_ = NewReplayManager::kModePlayback;
    m.replayFlags_ = DInputManager::kReplayPlaying;
    input_.key(kEscape, false);
    input_.key(kA, true);  // key 5 on the keyboard, not in the replay
    m.update();
    EXPECT_EQ(m.getKeyBits(0), 0x0001);
    EXPECT_EQ(m.getKeyBits(5), 0);
    EXPECT_EQ(m.getKeyBits(6), 0);  // escape from the keyboard, which is up
    input_.key(kEscape, true);
    m.update();
    EXPECT_EQ(m.getKeyBits(6), 0x0001);
    // The finished flag hands the keys back to the devices.
    m.replayFlags_ |= DInputManager::kReplayFinished;
    EXPECT_EQ(m.getKeyBits(5), 0x0003);
    EXPECT_EQ(m.getKeyBits(0), 0);
}

// A script asking for one key of the OK key (Z, Return, Space, keypad
// Enter) reads the OK key, which is what the replay writer records: live,
// Return pressed reads as Z too; played back, the recorded OK reads as each
// of them. So what a script read live it reads again in playback. X, a key
// of its own, answers only itself.
TEST_F(InputManagerTest, KeysOfTheOkKeyReadWhatTheReplayRecords) {
    constexpr uint8_t kZ = 44, kSpace = 57, kPadEnter = 156;
    const struct {
        uint8_t asked;
        int32_t live;      // Return held this step and the step before
        int32_t replayed;  // OK recorded in the step played
    } cases[] = {{kZ, 0x0003, 0x0001},     {kReturn, 0x0003, 0x0001}, {kSpace, 0x0003, 0x0001},
                 {kPadEnter, 0x0003, 0x0001}, {kX, 0, 0}};
    DInputManager& m = start();
    input_.key(kReturn, true);
    m.update();
    m.update();
    for (const auto& c : cases) {
        EXPECT_EQ(m.keyboardScanBits(c.asked, true), c.live) << int{c.asked};
        EXPECT_EQ(m.keyboardScanBits(c.asked, false), c.live) << int{c.asked};
    }

    input_.key(kReturn, false);
    const uint8_t stream[] = {0x00, 0x10};  // OK
    m.replayReader_->load(stream, sizeof stream);
    replayManager->mode_ = NewReplayManager::kModePlayback;
    m.replayFlags_ = DInputManager::kReplayPlaying;
    m.update();
    for (const auto& c : cases) {
        EXPECT_EQ(m.keyboardScanBits(c.asked, true), c.replayed) << int{c.asked};
    }
}

TEST_F(InputManagerTest, PausedStepsHoldTheGameHistory) {
    DInputManager& m = start();
    input_.key(kReturn, true);
    m.update();
    gameInfo->paused_ = 1;
    m.update();
    m.update();
    EXPECT_EQ(m.getGameKeyBits(0), 0x0001);
    EXPECT_EQ(m.getKeyBits(0), 0x0007);
    EXPECT_TRUE(m.replayWriter_->masks().empty());
    // Without the game state nothing is polled.
    delete gameInfo;
    gameInfo = nullptr;
    EXPECT_EQ(m.update(), 0);
    EXPECT_EQ(m.getKeyBits(0), 0x0007);
}

// A press the game history took in just before a pause (or before steps
// that do not poll) stays an edge there until the next polled step; a new
// scene settles the histories, so it sees no such edge: a key still held
// reads held all along (no new press), a key let go reads up. Keyboard,
// controller and mouse alike.
TEST_F(InputManagerTest, SettledHistoriesHoldNoEdgeFromBefore) {
    input_.addPad("pad");
    DInputManager& m = start();
    const auto mouseButton = [&m] { return m.mouse_->getGameKeyBits(0); };
    for (const bool heldOn : {true, false}) {
        SCOPED_TRACE(heldOn ? "held on" : "let go");
        m.clearKeyState();
        gameInfo->paused_ = 0;
        input_.key(kReturn, true);
        input_.button(0, 1, true);
        input_.mouse.buttons[0] = platform::input::kDown;
        m.update();
        gameInfo->paused_ = 1;  // the game history stands still on the press
        input_.key(kReturn, heldOn);
        input_.button(0, 1, heldOn);
        input_.mouse.buttons[0] = heldOn ? platform::input::kDown : 0;
        m.update();
        EXPECT_EQ(m.getGameKeyBits(0), 0x0001);
        EXPECT_EQ(m.getGameKeyBits(1), 0x0001);
        EXPECT_EQ(mouseButton(), 0x0001);

        m.settleKeyState();
        gameInfo->paused_ = 0;
        const int32_t held = heldOn ? 0xFFFF : 0;
        EXPECT_EQ(m.getGameKeyBits(0), held);
        EXPECT_EQ(m.getKeyBits(0), held);
        EXPECT_EQ(m.getGameKeyBits(1), held);
        EXPECT_EQ(mouseButton(), held);
        m.update();
        EXPECT_EQ(m.getGameKeyBits(0), held);
        EXPECT_EQ(m.getGameKeyBits(1), held);
        EXPECT_EQ(mouseButton(), held);
    }
    // A press after the settle is a press.
    input_.key(kReturn, true);
    m.update();
    EXPECT_EQ(m.getGameKeyBits(0), 0x0001);
}

TEST_F(InputManagerTest, KeyNamesAndCodes) {
    DInputManager& m = start();
    EXPECT_EQ(m.getKeyCodeByName("KEY_F12"), 57);
    EXPECT_EQ(m.getDikOfKeyCode(57), 88);
    EXPECT_EQ(m.getKeyCodeByName("KEY_UP"), 36);
    EXPECT_EQ(m.getDikOfKeyCode(45), 57);  // Space, by number only
    EXPECT_EQ(m.getKeyCodeByName("KEY_NOPE"), 0);
    EXPECT_EQ(m.getKeyCodeByName("KEY_NOPE"), 0);
    EXPECT_EQ(m.getDikOfKeyCode(58), 0);
}

TEST_F(InputManagerTest, DisabledInputAnswersZero) {
    input_.addPad("pad");
    DInputManager& m = start();
    input_.key(kReturn, true);
    input_.button(0, 0, true);
    m.update();
    installManagerTargets();
    commandTargets.input->setInputEnabled(0);
    EXPECT_EQ(m.inputEnabled_, 0);
    for (int32_t key : {0, 6, 100}) {
        EXPECT_EQ(m.getKeyBits(key) | m.getGameKeyBits(key), 0) << key;
    }
    commandTargets.input->setInputEnabled(1);
    EXPECT_EQ(m.getKeyBits(0), 0x0001);
    takeOutManagerTargets();  // the fixture deletes the managers
}

TEST_F(InputManagerTest, SystemWordsClearStateAndKeepTheAssignment) {
    input_.addPad("pad");
    DInputManager& m = start();
    installManagerTargets();
    input_.button(0, 0, true);
    m.update();
    commandTargets.input->clearKeyState();
    EXPECT_EQ(m.getKeyBits(0), 0);
    // "_keyassign" reads savedPadMap_; "clearkeyconfig" snapshots padMap_.
    EXPECT_EQ(systemVariableSources.input->getKeyAssign(35 + 9), 0);
    m.padMap_[4 + 9] = 3;
    commandTargets.input->clearKeyConfig();
    EXPECT_EQ(systemVariableSources.input->getKeyAssign(35 + 9), 3);
    EXPECT_EQ(systemVariableSources.input->getKeyAssign(34), 0);
    EXPECT_EQ(systemVariableSources.input->keyAssignCount(), 47);
    commandTargets.input->saveKeyConfig();
    EXPECT_EQ(readData("keyconfig.dat").at(260 + 4 + 9), 3);
    EXPECT_EQ(readData("keyconfig.dat").size(), 280u);
    // "resetreplay" empties the reader only while the "replay" setting is on.
    const uint8_t stream[] = {0, 1, 0, 2};
    m.replayReader_->load(stream, sizeof stream);
    commandTargets.input->resetReplay();
    EXPECT_EQ(m.replayReader_->pending(), 2u);
    systemInfo->replaySlot_ = 1;
    commandTargets.input->resetReplay();
    EXPECT_EQ(m.replayReader_->pending(), 0u);
    takeOutManagerTargets();  // the fixture deletes the managers
}

TEST_F(InputManagerTest, WriterRecordsRunningStepsOnly) {
    DInputManager& m = start();
    input_.key(kUp, true);
    input_.key(205, true);  // right
    m.update();
    input_.key(kUp, false);
    input_.key(205, false);
    m.update();
    gameInfo->paused_ = 1;
    for (int i = 0; i < 100; ++i) {
        m.update();
    }
    gameInfo->paused_ = 0;
    m.update();
    m.replayWriter_->endStage();
    EXPECT_EQ(m.replayWriter_->masks(), (std::vector<KeyMask>{0x0009, 0x0000, 0x0000}));
}

TEST_F(InputManagerTest, TheManagerAlwaysHoldsAKeyboardAndAMouse) {
    input_.hasKeyboard = false;
    input_.hasMouse = false;
    DInputManager& m = start();
    ASSERT_NE(m.keyboard(), nullptr);
    ASSERT_NE(m.mouse_, nullptr);
    EXPECT_EQ(m.update(), 1);
    EXPECT_EQ(m.getKeyBits(0) | m.getMouseBits(0) | m.getMouseBits(100), 0);
}

TEST_F(InputManagerTest, MouseStepAndWaitDirectionKeyReadTheManager) {
    // The click manager's cursor setter acts only while a mouse device exists.
    GameObjectHost objects;
    EXPECT_FALSE(objects.mouseDeviceExists());
    inputManager = new DInputManager();
    EXPECT_FALSE(objects.mouseDeviceExists());  // not initialised yet
    delete inputManager;
    DInputManager& m = start();
    EXPECT_TRUE(objects.mouseDeviceExists());
    KeyConfigManager custom;
    keyConfigManager = &custom;
    custom.targetTable_[3 * 5] = 1;
    custom.actionTable_[3 * 5] = 12;
    custom.keyTable_[5] = 35;  // "KEY_Z"
    custom.targetTable_[3 * 70] = 1;  // beyond the first 64 entries
    custom.actionTable_[3 * 70] = 12;
    custom.keyTable_[70] = 41;  // "KEY_ESC"
    installManagerTargets();
    GameMouseStepHost host;
    EXPECT_EQ(host.configuredClickKey(), 0);
    input_.key(44, true);  // Z
    input_.key(57, true);  // Space: input code 45, the decide key
    input_.key(kEscape, true);
    input_.mouse.buttons[2] = platform::input::kDown;
    input_.cursorAt = {100, 50};
    m.update();
    EXPECT_EQ(host.configuredClickKey(), 0x0001);
    EXPECT_EQ(host.inputCode(45), 0x0001);
    EXPECT_EQ(host.inputCode(40), 0);
    EXPECT_EQ(host.mouseButton(2), 0x0001);
    EXPECT_EQ(host.mouseX(), 100);
    EXPECT_EQ(host.mouseY(), 50);
    EXPECT_EQ(systemVariableSources.input->getMouseBits(101), 50);

    // `waitdirectionkey` asks the manager's live words of keys 100 to 103.
    PatternRuntimeServices& services = patternRuntimeServices();
    EXPECT_TRUE(services.inputExists());
    EXPECT_EQ(services.directionKeyState(DirectionKey::Left), 0);
    input_.key(203, true);
    m.update();
    EXPECT_EQ(services.directionKeyState(DirectionKey::Left), 0x0001);
    takeOutManagerTargets();  // the fixture deletes the managers
    keyConfigManager = nullptr;
    EXPECT_FALSE(patternRuntimeServices().inputExists());
}

TEST_F(InputManagerTest, DebugKeysMoveTheRatesWhileFlagDebugIsOn) {
    constexpr uint8_t kS = 31;
    constexpr uint8_t kD = 32;
    constexpr uint8_t kF = 33;
    DInputManager& m = start();
    const int32_t prate = gameInfo->prate_;
    gameInfo->rateCounterA_ = 3;
    input_.key(kA, true);
    input_.key(kD, true);
    m.update();
    EXPECT_EQ(gameInfo->prate_, prate);  // "flagdebug" off
    EXPECT_EQ(gameInfo->rateCounterB_, 0);

    systemInfo->flagDebug_ = 1;
    m.update();
    EXPECT_EQ(gameInfo->prate_, prate - 1000);
    EXPECT_EQ(gameInfo->rateCounterA_, 1);
    EXPECT_EQ(gameInfo->rateCounterB_, 2);
    m.update();  // the first counter gives up 2 only while above 2
    EXPECT_EQ(gameInfo->prate_, prate - 2000);
    EXPECT_EQ(gameInfo->rateCounterA_, 1);
    EXPECT_EQ(gameInfo->rateCounterB_, 4);

    input_.key(kA, false);
    input_.key(kD, false);
    input_.key(kS, true);
    input_.key(kF, true);
    m.update();
    EXPECT_EQ(gameInfo->prate_, prate - 1000);
    EXPECT_EQ(gameInfo->rateCounterA_, 3);
    EXPECT_EQ(gameInfo->rateCounterB_, 2);
    // Paused steps have no debug keys.
    gameInfo->paused_ = 1;
    m.update();
    EXPECT_EQ(gameInfo->prate_, prate - 1000);
    EXPECT_EQ(gameInfo->rateCounterA_, 3);
}

// ---- Bad configuration files ---------------------------------------------------------------

TEST_F(InputManagerTest, KeyConfigFilesOfAnyLength) {
    std::vector<uint8_t> full = keyConfigFile("pad one", {}, 0x11223344);
    for (size_t i = 0; i < 16; ++i) {
        full[260 + i] = static_cast<uint8_t>(20 + i);
    }
    const struct {
        size_t length;
        const char* name;
        uint8_t code0;
        uint8_t code15;
        int32_t value;
    } cases[] = {
        {0, "", 100, 0, 500},
        {3, "pad", 100, 0, 500},
        {100, "pad one", 100, 0, 500},
        {261, "pad one", 20, 0, 500},
        {279, "pad one", 20, 35, 0x00223344},
        {280, "pad one", 20, 35, 0x11223344},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(c.length));
        writeData("keyconfig.dat", bytes);
        KeyConfigData data;
        ASSERT_EQ(data.load(), 0) << c.length;
        EXPECT_EQ(data.getDeviceName(), c.name) << c.length;
        EXPECT_EQ(data.codes_[0], c.code0) << c.length;
        EXPECT_EQ(data.codes_[15], c.code15) << c.length;
        EXPECT_EQ(data.value_, c.value) << c.length;
    }
    std::vector<uint8_t> longer = full;
    longer.push_back(0xEE);
    writeData("keyconfig.dat", longer);
    KeyConfigData data;
    ASSERT_EQ(data.load(), 0);
    EXPECT_EQ(data.value_, 0x11223344);
    std::remove(dataFile("keyconfig.dat").c_str());
    EXPECT_EQ(data.load(), 1);
}

TEST_F(InputManagerTest, KeyConfigNameWithoutZeroAndCodesOutOfRange) {
    std::vector<uint8_t> bytes = keyConfigFile("", {200, 255, 102, 103, 255, 200}, 500);
    std::memset(bytes.data(), 'q', 260);
    writeData("keyconfig.dat", bytes);
    input_.addPad("pad");
    input_.pads[0].state.buttons.fill(platform::input::kDown);
    input_.pads[0].state.y = -1000;
    DInputManager& m = start();
    EXPECT_EQ(m.keyConfig_->getDeviceName(), std::string(260, 'q'));
    EXPECT_EQ(m.selectedDevice_, 1);
    m.update();
    // Codes 200 and 255 read up on the controller; the keyboard answers.
    EXPECT_EQ(m.deviceKeyBits(1, 100), 0);
    EXPECT_EQ(m.deviceKeyBits(1, 0), 0);
    EXPECT_EQ(m.deviceKeyBits(1, 1), 0);
    EXPECT_EQ(m.deviceKeyBits(1, 2), 0x0001);  // code 0: button 0
    // Saving keeps the file zero-terminated.
    m.saveKeyConfig();
    const std::vector<uint8_t> saved = readData("keyconfig.dat");
    ASSERT_EQ(saved.size(), 280u);
    EXPECT_EQ(saved[259], 0);
}

// A keyboardconfig.dat of another size than its 16 bytes is no key map: it
// is logged once, kept as "<file>.bad" at once (the game never writes this
// file), and the fixed map stays; the run is not failed.
TEST_F(InputManagerTest, AKeyboardConfigOfTheWrongSizeIsKeptAsBadAndTheFixedMapStays) {
    const std::string logDir = systemInfo->getBaseDir() + "keylog/";
    std::filesystem::create_directories(logDir + "UserData");
    for (const size_t size : {size_t{0}, size_t{1}, size_t{6}, size_t{17}}) {
        SCOPED_TRACE(size);
        const std::string path = dataFile("keyboardconfig.dat");
        std::filesystem::remove_all(path + ".bad");
        std::filesystem::remove(logDir + "UserData/debug.txt");
        resetUserFileRecords();
        auto log = std::make_unique<DebugInfo>(logDir, "debug.txt");
        debugInfo = log.get();
        const std::vector<uint8_t> bytes(size, 45);
        writeData("keyboardconfig.dat", bytes);
        DInputManager& m = start();
        EXPECT_EQ(m.customKeyboard_, 0);
        input_.key(44, true);  // Z: OK on the fixed map
        m.update();
        EXPECT_EQ(m.getKeyBits(0), 0x0001);
        input_.key(44, false);
        delete inputManager;
        inputManager = nullptr;
        debugInfo = nullptr;
        log.reset();
        const std::string text = test_support::fileText(logDir + "UserData/debug.txt");
        const std::string line = path + kUserFileReadFailed + std::to_string(size) +
                                 " bytes, not the 16 of its layout";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line), text.rfind(line)) << "logged once: " << text;
        EXPECT_FALSE(platform::os::pathExists(path));
        EXPECT_EQ(platform::os::readFile(path + ".bad"), bytes);
        EXPECT_FALSE(userFileFailed());
    }
}

TEST_F(InputManagerTest, KeyboardCustomFileRoundTripAndShortFiles) {
    KeyConfigManager custom;
    EXPECT_EQ(custom.initNeeded_, 1);
    custom.load();  // no file: nothing changes
    EXPECT_EQ(custom.initNeeded_, 1);
    custom.targetTable_[0] = 1;
    custom.actionTable_[299] = 12;
    custom.slotTable_[150] = 7;
    custom.keyTable_[3] = 40;
    custom.save();
    EXPECT_EQ(custom.initNeeded_, 0);
    const std::vector<uint8_t> bytes = readData("keyboardcustom.dat");
    ASSERT_EQ(bytes.size(), 900u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[599], 12);
    EXPECT_EQ(bytes[750], 7);

    KeyConfigManager loaded;
    loaded.load();
    EXPECT_EQ(loaded.initNeeded_, 0);
    EXPECT_EQ(loaded.targetTable_, custom.targetTable_);
    EXPECT_EQ(loaded.actionTable_, custom.actionTable_);
    EXPECT_EQ(loaded.slotTable_, custom.slotTable_);
    EXPECT_EQ(loaded.keyTable_[3], 0);  // not stored

    writeData("keyboardcustom.dat", std::vector<uint8_t>(301, 9));
    KeyConfigManager shortFile;
    shortFile.slotTable_[0] = 5;
    shortFile.actionTable_[1] = 4;
    shortFile.load();
    EXPECT_EQ(shortFile.targetTable_[299], 9);
    EXPECT_EQ(shortFile.actionTable_[0], 9);
    EXPECT_EQ(shortFile.actionTable_[1], 4);
    EXPECT_EQ(shortFile.slotTable_[0], 5);
}

TEST_F(InputManagerTest, SaveThatCannotWriteKeepsTheOldFile) {
    KeyConfigManager custom;
    custom.save();
    // The data folder is replaced by a file: no temporary can be made there.
    const std::string folder = systemInfo->getBaseDir() + "UserData/data";
    const std::string keep = systemInfo->getBaseDir() + "UserData/data_kept";
    ASSERT_EQ(std::rename(folder.c_str(), keep.c_str()), 0);
    ASSERT_TRUE(platform::os::touchFile(folder));
    custom.initNeeded_ = 1;
    custom.save();
    EXPECT_EQ(custom.initNeeded_, 1);
    std::remove(folder.c_str());
    ASSERT_EQ(std::rename(keep.c_str(), folder.c_str()), 0);
    EXPECT_EQ(readData("keyboardcustom.dat").size(), 900u);
}

TEST_F(InputManagerTest, UnusableKeyFilesAreLoggedAndKeptAsBadBeforeTheNextSave) {
    // Each of the three files replaced by something that is not a key file:
    // it is not used, the log names it with the reason, reading never
    // blocks, and the next save of a written file keeps it as "<file>.bad".
    enum class Odd { TooLarge, Fifo, Folder };
    const struct {
        const char* file;
        Odd odd;
    } cases[] = {
        {"keyconfig.dat", Odd::TooLarge},      {"keyconfig.dat", Odd::Fifo},
        {"keyconfig.dat", Odd::Folder},        {"keyboardcustom.dat", Odd::TooLarge},
        {"keyboardcustom.dat", Odd::Fifo},     {"keyboardcustom.dat", Odd::Folder},
        {"keyboardconfig.dat", Odd::TooLarge}, {"keyboardconfig.dat", Odd::Fifo},
        {"keyboardconfig.dat", Odd::Folder},
    };
    const std::string logDir = systemInfo->getBaseDir() + "keylog/";
    std::filesystem::create_directories(logDir + "UserData");
    for (const auto& c : cases) {
        const std::string path = dataFile(c.file);
        SCOPED_TRACE(path + " " + std::to_string(static_cast<int>(c.odd)));
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(path + ".bad");
        resetUserFileRecords();
        auto log = std::make_unique<DebugInfo>(logDir, "debug.txt");
        debugInfo = log.get();
        const std::vector<uint8_t> large(kMaxKeyFileBytes + 1, 7);
        switch (c.odd) {
            case Odd::TooLarge: writeData(c.file, large); break;
            case Odd::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
            case Odd::Folder: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
        }
        const std::string file = c.file;
        if (file == "keyconfig.dat") {
            DInputManager& m = start();
            EXPECT_EQ(m.keyConfig_->load(), 1);
            m.saveKeyConfig();
            delete inputManager;
            inputManager = nullptr;
        } else if (file == "keyboardcustom.dat") {
            KeyConfigManager custom;
            custom.load();
            EXPECT_EQ(custom.initNeeded_, 1);
            custom.save();
        } else {
            KeyConfigData data;
            std::array<uint8_t, 16> buffer{};
            EXPECT_EQ(data.loadKeyboardConfig(buffer), 1);
        }
        debugInfo = nullptr;
        log.reset();
        std::ifstream in(logDir + "UserData/debug.txt");
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find(path + kUserFileReadFailed), std::string::npos) << text;
        if (file == "keyboardconfig.dat") {
            continue;  // never written
        }
        const std::string bad = path + ".bad";
        switch (c.odd) {
            case Odd::TooLarge: EXPECT_EQ(platform::os::readFile(bad), large); break;
            case Odd::Fifo: EXPECT_TRUE(std::filesystem::is_fifo(bad)); break;
            case Odd::Folder: EXPECT_TRUE(std::filesystem::is_directory(bad)); break;
        }
        EXPECT_EQ(readData(c.file).size(), file == "keyconfig.dat" ? 280u : 900u);
    }
    resetUserFileRecords();
}
