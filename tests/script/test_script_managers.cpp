// The manager classes as scripts see them: the getters, the methods of
// GameInfo, SystemInfo, FrameCounter, ClickManager and BulletObjectManager,
// script-constructed managers, and the completeness of the registry.

#include <gtest/gtest.h>

#include <set>

#include "Src/core/frame_counter.h"
#include "Src/objects/int_bullet_object_manager.h"
#include "platform/ui/cursor.h"
#include "tests/script/game_script_fixture.h"

namespace {

using ScriptManagers = GameScriptTest;

// A type above 2 is not kept as given: 5 reads back as 2, while 1 and 0 come back unchanged. Each
// value is read right after its own set, because the next call replaces it.
TEST_F(ScriptManagers, SystemInfoConstantsAndVsyncType) {
    run("s = GetSystemInfo() d = s:ifdefDebug() m = s:ifMaster() "
        "s:setVsyncType(5) a = s:getVsyncType() s:setVsyncType(1) b = s:getVsyncType() "
        "s:setVsyncType(0) c = s:getVsyncType()");
    EXPECT_EQ(number("d"), 0.0);
    EXPECT_EQ(number("m"), 1.0);
    EXPECT_EQ(number("a"), 2.0);
    EXPECT_EQ(number("b"), 1.0);
    EXPECT_EQ(number("c"), 0.0);
}

// The two setters write the right and bottom edges of clientRect_, and left and top stay 0, so the
// edges equal the size: 1280 by 720 gives the rectangle 0, 0, 1280, 720.
TEST_F(ScriptManagers, FullScreenSizeSetsTheClientRectangle) {
    run("s = GetSystemInfo() s:setFullScreenWidth(1280) s:setFullScreenHeight(720) "
        "w = s:getFullScreenWidth() h = s:getFullScreenHeight()");
    const Rect r = systemInfo->clientRect_;
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1280);
    EXPECT_EQ(r.bottom, 720);
    EXPECT_EQ(number("w"), 1280.0);
    EXPECT_EQ(number("h"), 720.0);
}

// Each case calls one setter through Lua, encodes the whole configuration and looks at a single
// word of it, which ties the script name to its place in the saved array. A setter wired to
// another field leaves its own word at the old value.
TEST_F(ScriptManagers, SettersChangeWhatGameconfigHolds) {
    struct Case {
        const char* setter;
        int value;
        int word;  // counted from 0
    } cases[] = {
        {"setBgQuality", 1, 13},        {"setWideScreenOn", 0, 10},      {"setClickSelect", 0, 19},
        {"setMouseLockOn", 1, 20},      {"setMouseTurnOn", 1, 26},       {"setWindowWidth", 800, 17},
        {"setWindowHeight", 450, 18},   {"setFullScreenWidth", 1920, 15}, {"setFullScreenHeight", 1080, 16},
        {"setBattleIconClickEnabled", 0, 21}, {"setRightClickAction", 2, 22}, {"setWheelClickAction", 0, 23},
        {"setShaderEffect", 1, 25},
    };
    for (const Case& c : cases) {
        // The first case builds the chunk GetSystemInfo():setBgQuality(1) and then expects word 13
        // to be 1.
        run(std::string("GetSystemInfo():") + c.setter + "(" + std::to_string(c.value) + ")");
        EXPECT_EQ(systemInfo->encodeGameConfig()[static_cast<size_t>(c.word)], c.value) << c.setter;
    }
    // The singleton keeps what the loop wrote, so the getters must answer the table's values: 1, 1
    // and 2.
    run("s = GetSystemInfo() q = s:getBgQuality() t = s:getMouseTurnOn() r = s:getRightClickAction()");
    EXPECT_EQ(number("q"), 1.0);
    EXPECT_EQ(number("t"), 1.0);
    EXPECT_EQ(number("r"), 2.0);
}

// The window mode lives in two fields. The script changes windowed_, but word 4 of the
// configuration comes from windowedAtStart_, so a change made during play does not reach the saved
// start mode.
TEST_F(ScriptManagers, SetWindowedOnChangesOnlyTheStoredFlag) {
    // Both fields begin at 1, so after the script writes 0 the two can be told apart.
    systemInfo->windowed_ = 1;
    systemInfo->windowedAtStart_ = 1;
    run("s = GetSystemInfo() s:setWindowedOn(0) w = s:getWindowedOn()");
    EXPECT_EQ(number("w"), 0.0);
    EXPECT_EQ(systemInfo->windowedAtStart_, 1);
    EXPECT_EQ(systemInfo->encodeGameConfig()[4], 1) << "the start mode saved stays";
}

// A mode holds an index into the width and height tables, not a size. With sizeIndex 1 the only
// mode is 1280 by 720. List index 1 is past the end and -1 before it, and both answer 0; the
// windowed list has no entries, so even index 0 answers 0 there.
TEST_F(ScriptManagers, ModeListsAnswerZeroOutsideTheList) {
    d3dObject->fullScreenTable_.fullScreenWidths_ = {640, 1280};
    d3dObject->fullScreenTable_.fullScreenHeights_ = {480, 720};
    DisplayModeInfo mode;
    mode.sizeIndex = 1;
    // The accessor hands out a const list, so the cast is what lets the test append a mode without
    // a real device filling it.
    const_cast<std::vector<DisplayModeInfo>&>(d3dObject->fullScreenModes()).push_back(mode);
    run("s = SystemInfo() n = s:getReadyFullScreenNum() w = s:getReadyFullScreenWidth(0) "
        "h = s:getReadyFullScreenHeight(0) x = s:getReadyFullScreenWidth(1) y = s:getReadyFullScreenHeight(-1) "
        "wn = s:getReadyWindowedNum() ww = s:getReadyWindowedWidth(0)");
    EXPECT_EQ(number("n"), 1.0);
    EXPECT_EQ(number("w"), 1280.0) << "the lists are the device's whatever object asks";
    EXPECT_EQ(number("h"), 720.0);
    EXPECT_EQ(number("x"), 0.0);
    EXPECT_EQ(number("y"), 0.0);
    EXPECT_EQ(number("wn"), 0.0);
    EXPECT_EQ(number("ww"), 0.0);
}

// SystemInfo() makes a new object, while GetSystemInfo() answers the engine's. Writing quality 0
// and the mouse lock to the new one must leave the engine's quality at 3 and its cursorClipMode_
// at 0.
TEST_F(ScriptManagers, AConstructedSystemInfoIsItsOwn) {
    systemInfo->quality_ = 3;
    run("s = SystemInfo() s:setBgQuality(0) s:setMouseLockOn(1) q = s:getBgQuality() g = GetSystemInfo():getBgQuality()");
    EXPECT_EQ(number("q"), 0.0);
    EXPECT_EQ(number("g"), 3.0);
    EXPECT_EQ(systemInfo->cursorClipMode_, 0);
}

// A global that was never set reads as 0, so addGlobal needs no set before it: 0 + 2 gives 2.
// Scripts and C++ share one store, which is why gameInfo->getGlobal sees the 1.5 set from Lua.
TEST_F(ScriptManagers, GameInfoGlobalsAndMovableArea) {
    run("g = GetGameInfo() a = g:getGlobal('never') g:addGlobal('never', 2) b = g:getGlobal('never') "
        "g:setGlobal('x', 1.5) c = g:getGlobal('x') g:setMovableXMin(10) g:setMovableXMax(500) "
        "g:setMovableYMin(20) g:setMovableYMax(300)");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 2.0);
    EXPECT_EQ(number("c"), 1.5);
    EXPECT_EQ(gameInfo->minX_, 10);
    EXPECT_EQ(gameInfo->maxX_, 500);
    EXPECT_EQ(gameInfo->minY_, 20);
    EXPECT_EQ(gameInfo->maxY_, 300);
    EXPECT_EQ(gameInfo->getGlobal("x"), 1.5);
}

// The script names differ from the field names, so the four values are all different: a getter
// reading the wrong counter would show at once. The battle frame, for one, is freeFrames.
TEST_F(ScriptManagers, FrameCounterReadsTheFourCounters) {
    frameCounter->playFrames = 11;
    frameCounter->activeFrames = 7;
    frameCounter->freeFrames = 5;
    frameCounter->frameNumber = 1234;
    run("f = GetFrameCounter() a = f:getGameTotalFrame() b = f:getGameTotalNoCutinFrame() "
        "c = f:getGameBattleFrame() d = f:getFrameNum()");
    EXPECT_EQ(number("a"), 11.0);
    EXPECT_EQ(number("b"), 7.0);
    EXPECT_EQ(number("c"), 5.0);
    EXPECT_EQ(number("d"), 1234.0);
}

// The second call replaces the first offset instead of adding to it: x becomes 3, not 12, and y
// becomes 0, not 9. One call serves both the enemy and the bullet list.
TEST_F(ScriptManagers, AllAddOffsetMovesTheListsForOneUpdate) {
    run("m = GetBulletObjectManager() m:setAllAddPos_BulletEnemy(9, 9) m:setAllAddPos_BulletEnemy(3, 0)");
    bulletObjectManager->handOverAllAdd();
    EXPECT_EQ(bulletObjectManager->enemymgr_->frameAllAddX_, 3.0);
    EXPECT_EQ(bulletObjectManager->bulletmgr_->frameAllAddY_, 0.0);
    // A hand-over with no new offset since the last one passes on 0, so the lists do not keep
    // drifting by 3 in each update.
    bulletObjectManager->handOverAllAdd();
    EXPECT_EQ(bulletObjectManager->enemymgr_->frameAllAddX_, 0.0);
}

// isEnemyExists remembers its answer, while numEnemy counts the list at the time of the call. The
// two can therefore disagree inside one frame, as b and n do here with 0 and 1.
TEST_F(ScriptManagers, EnemyExistsKeepsItsFirstAnswerWithinAFrame) {
    run("a = GetBulletObjectManager():isEnemyExists()");
    // Creating on the list directly goes past the manager, so the remembered 0 is not updated;
    // createEnemyFromCurrent further down does update it.
    BulletObject* first = bulletObjectManager->enemymgr_->createObject();
    ASSERT_NE(first, nullptr);
    first->objectKind_ = 2;
    run("b = GetBulletObjectManager():isEnemyExists() n = GetBulletObjectManager():numEnemy()");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 0.0) << "the cached answer";
    EXPECT_EQ(number("n"), 1.0);
    // The first enemy is marked vanished so that the later answers of 1 rest on the second one.
    first->setVanish(1);
    BulletObject* second = bulletObjectManager->createEnemyFromCurrent();
    ASSERT_NE(second, nullptr);
    second->objectKind_ = 2;
    run("c = GetBulletObjectManager():isEnemyExists()");
    EXPECT_EQ(number("c"), 1.0) << "a created enemy answers at once";
    bulletObjectManager->beginLogicStep();
    run("d = GetBulletObjectManager():isEnemyExists() e = GetBulletObjectManager():numBullet()");
    EXPECT_EQ(number("d"), 1.0);
    EXPECT_EQ(number("e"), 2.0) << "every list but the anytime list";
}

// setClickGroupDisabledAll changes only groups that already have an entry. Group 4 has none at
// first and stays enabled; setting it to 0 creates the entry, and the same call then disables it.
TEST_F(ScriptManagers, ClickGroupsOfTheObjectManager) {
    run("c = GetClickManager() s = c:getCurentSelectedID() g = c:getCurentSelectedGroup() "
        "c:setClickGroupDisabledAll(1) d4 = c:getClickGroupDisabled(4)");
    EXPECT_EQ(number("s"), 0.0);
    EXPECT_EQ(number("g"), 0.0);
    EXPECT_EQ(number("d4"), 0.0) << "an empty table disables nothing";
    run("c:setClickGroupDisabled(4, 0) c:setClickGroupDisabledAll(1) d4 = c:getClickGroupDisabled(4)");
    EXPECT_EQ(number("d4"), 1.0);
    // The reset takes back the ordinary disabling of group 4 but not the forced one of group 6,
    // which is kept apart from it.
    run("c:setClickGroupDisabledForced(6, 1) c:resetClickGroupDisabled() d4 = c:getClickGroupDisabled(4)");
    EXPECT_EQ(number("d4"), 0.0);
    EXPECT_TRUE(bulletObjectManager->isClickGroupBlocked(6)) << "a forced group stays disabled";
}

// Group ids are stored per index, and one never written reads as 0: index 7 answers 0 before the
// set and 3 after it. kickCancel only raises cancelKick_.
TEST_F(ScriptManagers, ClickManagerState) {
    run("c = GetClickManager() a = c:getLastClickGroupID(7) c:setLastClickGroupID(7, 3) b = c:getLastClickGroupID(7) "
        "c:setTargetClickGroupID(2, 9) t = c:getTargetClickGroupID(2) c:setState(4) s = c:getState() "
        "c:kickCancel() c:resetLastClick() x = c:getCurrX() y = c:getLastClickY() d = c:isDrag()");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 3.0);
    EXPECT_EQ(number("t"), 9.0);
    EXPECT_EQ(number("s"), 4.0);
    EXPECT_EQ(clickableManager->cancelKick_, 1);
    EXPECT_EQ(number("x"), 512.0);
    EXPECT_EQ(number("y"), 288.0);
    EXPECT_EQ(number("d"), 0.0);
}

TEST_F(ScriptManagers, CursorMovesToTruncatedClientPixelsOnlyWithAMouse) {
    // The position -1, -1 is a marker: if it is still the last request after the script's call,
    // that call asked for nothing.
    platform::ui::setCursorPos(-1, -1);
    run("GetClickManager():setCursorPos(100.9, 50.2)");
    int x = 0;
    int y = 0;
    ASSERT_TRUE(platform::ui::lastCursorRequest(x, y));
    EXPECT_EQ(x, -1) << "no mouse device: nothing";
    host_.mouse = true;
    run("GetClickManager():setCursorPos(100.9, 50.2)");
    ASSERT_TRUE(platform::ui::lastCursorRequest(x, y));
    // The fraction is cut off, not rounded: 100.9 becomes 100, where rounding would give 101.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
}

// Only three of the singletons are deleted, so GetSystemInfo must still answer an object. Scripts
// can test a getter's result against nil before using it.
TEST_F(ScriptManagers, GettersAnswerNilWithoutTheirSingleton) {
    deleteAll(gameInfo, clickableManager, bulletObjectManager);
    run("a = GetGameInfo() b = GetClickManager() c = GetBulletObjectManager() d = GetSystemInfo()");
    EXPECT_EQ(text("a"), "nil");
    EXPECT_EQ(text("b"), "nil");
    EXPECT_EQ(text("c"), "nil");
    EXPECT_NE(text("d"), "nil");
}

TEST_F(ScriptManagers, AReferenceToAReleasedSingletonHoldsNoObject) {
    run("g = GetGameInfo()");
    // The script layer is told before the object is deleted, because g in Lua outlives it. After
    // that a call through g answers 0 and raises no error, instead of reaching freed memory.
    script::forgetEngineObject(gameInfo);
    deleteAll(gameInfo);
    run("v = g:getGlobal('x')");
    EXPECT_FALSE(runtime().hasPendingError());
    EXPECT_EQ(number("v"), 0.0);
}

// Values written to constructed managers must not show up in the engine's own: the global 'own'
// stays 0 there and the click state stays 0.
TEST_F(ScriptManagers, ConstructedManagersAreIndependent) {
    run("g = GameInfo() g:setGlobal('own', 4) v = g:getGlobal('own') "
        "f = FrameCounter() n = f:getFrameNum() c = ClickManager() c:setState(9) "
        "m = BulletObjectManager() e = m:isEnemyExists() i = IntBulletObjectManager ~= nil");
    EXPECT_EQ(number("v"), 4.0);
    EXPECT_EQ(gameInfo->getGlobal("own"), 0.0);
    EXPECT_EQ(number("n"), 0.0);
    EXPECT_EQ(clickableManager->state_, 0);
    EXPECT_EQ(number("e"), 0.0);
    EXPECT_EQ(text("i"), "false") << "the base class has no global name";
    // With the globals cleared the constructed managers are unreachable, so the full collection
    // disposes of them here, inside the test, and not at some later moment.
    run("g = nil f = nil c = nil m = nil");
    runtime().collectFull();
}

TEST_F(ScriptManagers, WrongClassObjectsAreArgumentErrors) {
    // The dot call passes self by hand, which is how a GameInfo reaches a SystemInfo method. pcall
    // catches the error, so the chunk runs on and no error stays pending.
    run("ok, err = pcall(function() return GetSystemInfo().ifMaster(GetGameInfo()) end)");
    EXPECT_EQ(text("ok"), "false");
    EXPECT_FALSE(runtime().hasPendingError());
}

TEST_F(ScriptManagers, TheRegistryHoldsEveryNameOnce) {
    const std::set<std::string> classNames = {
        "ResourceObject", "GameObject",          "BulletObject",  "Xtal_ColorARGB",  "DBManager",
        "GameInfo",       "RPGGameInfo",         "SystemInfo",    "FrameCounter",    "ClickManager",
        "BulletObjectManager", "CharacterInfoManager", "CharacterInfo", "PartyCommonInfo", "MagicManager",
        "RPGSaveDataInfo"};
    const std::set<std::string> getters = {"GetDBManager",          "GetGameInfo",      "GetRPGGameInfo",
                                           "GetSystemInfo",         "GetFrameCounter",  "GetClickManager",
                                           "GetBulletObjectManager", "GetCharacterInfoManager", "GetMagicManager"};
    // Collecting into a set folds repeated names together, so a function listed twice would make
    // the total below fall short of 472.
    std::set<std::string> functionNames;
    for (const script::ScriptFunctionInfo& info : script::scriptFunctionList()) {
        functionNames.insert(info.name);
    }
    // The const reference gives its address the same type as those of the two const sets; the
    // braced list in the loop below needs one type for all three.
    const std::set<std::string>& functions = functionNames;
    EXPECT_EQ(functions.size() + getters.size(), 472u);
    const std::vector<std::string> library = runtime().libraryNames();
    // A multiset keeps repeats, so a name registered twice counts as 2 and fails, where a plain
    // set would hide it.
    std::multiset<std::string> seen(library.begin(), library.end());
    for (const auto* group : {&classNames, &getters, &functions}) {
        for (const std::string& name : *group) {
            EXPECT_EQ(seen.count(name), 1u) << name;
        }
    }
    // The loop proves that each expected name is there; the equal size proves that nothing else
    // is. With 9 getters, 463 functions and 16 classes the library holds 488 names.
    EXPECT_EQ(library.size(), functions.size() + getters.size() + classNames.size());
    EXPECT_TRUE(runtime().isCallable(runtime().global("MouseMoveObject_Button")));
    EXPECT_FALSE(runtime().global("MouseMoveObject_Button_ii").empty());
}

}  // namespace
