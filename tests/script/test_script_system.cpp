// The script functions of the game as a whole: documents and scripts,
// pause, locks, the play clock, quitting, chapter flags, the keyboard
// configuration, debug output and the save slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Src/core/frame_counter.h"
#include "Src/script/script_game_functions.h"
#include "tests/script/game_script_fixture.h"

namespace {

// Runs short Lua chunks through the game's script functions and checks what they leave behind in
// the global managers, the save folder and the log. A test sets state on a manager or through a
// chunk, calls the functions under test, and reads the answers back from Lua globals with number()
// and text(). Many flags a script sets are only requests or switches on a manager, so both the
// stored field and the script's getter are checked. The last tests go past normal use: bad
// arguments, deleted managers, and a sweep over the function list with unsuitable values.
class ScriptSystem : public GameScriptTest {
protected:
    void SetUp() override {
        // Filled in before the base fixture sets up. The script counts runs of its own top level:
        // an unset loads counts as 0, so the first run leaves 1.
        scripts_ = {{"counter", "loads = (loads or 0) + 1"}};
        GameScriptTest::SetUp();
    }
};

// Parts 0 to 2 are the hours, 3 and 4 the minutes, 5 and 6 the seconds, and part 7 is 0. 3725
// seconds are 1 h 2 min 5 s, so 001 02 05. The display stops at 999:59:59, which is 3599999
// seconds: 4000 hours and the largest uint32 give the same digits as that value.
TEST(PlayClock, DigitsOfThePlayTime) {
    struct Case {
        uint32_t seconds;
        std::array<int32_t, 8> digits;  // parts 0 to 7
    } cases[] = {
        {3725, {0, 0, 1, 0, 2, 0, 5, 0}},
        {4000u * 3600u, {9, 9, 9, 5, 9, 5, 9, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {3599999, {9, 9, 9, 5, 9, 5, 9, 0}},
        {0xFFFFFFFFu, {9, 9, 9, 5, 9, 5, 9, 0}},
    };
    for (const Case& c : cases) {
        for (int32_t part = 0; part < 8; ++part) {
            EXPECT_EQ(script::sys::playtimeDigit(c.seconds, part), c.digits[static_cast<size_t>(part)])
                << c.seconds << " part " << part;
        }
        // A part below the range answers 0 and must not index anything.
        EXPECT_EQ(script::sys::playtimeDigit(c.seconds, -1), 0);
    }
}

// The same digits, now by way of the script function and the running clock. The 999 ms on top of
// 3725 s must not round up to a sixth second.
TEST_F(ScriptSystem, GetPlaytimeReadsTheFrameClocksPlayTimer) {
    // Starts the play time at zero, so that only the advance below counts.
    run("ResetPlaytime()");
    rig_.folder().clock().advance(3725 * 1000 + 999);
    run("t = '' for i = 0, 6 do t = t .. GetPlaytime(i) end");
    EXPECT_EQ(text("t"), "0010205");
    // The seconds carried over from before are alone past the 999-hour limit, so the digits stop
    // at 9995959 whatever the clock adds.
    frameCounter->playSecondsBefore = 4000 * 3600;
    run("t = '' for i = 0, 6 do t = t .. GetPlaytime(i) end");
    EXPECT_EQ(text("t"), "9995959");
}

// SetPause compares the wanted state with paused_ and raises a request only if they differ. Paused
// already, SetPause(1) asks for nothing.
TEST_F(ScriptSystem, PauseRequestsTheSwitchOnlyWhenTheStateDiffers) {
    gameInfo->paused_ = 1;
    run("SetPause(1)");
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 0);
    gameInfo->paused_ = 0;
    // Any non-zero argument means paused, so 5 differs from 0 and raises the request. GetPause
    // still answers 0, because the call leaves paused_ itself alone.
    run("SetPause(5) p = GetPause()");
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 1);
    EXPECT_EQ(number("p"), 0.0);
    // Cleared by hand, so that the 1 seen next can only come from SwitchPause, which asks without
    // comparing. EnablePause(7) is stored as 1, not as 7.
    gameInfo->pauseToggleRequested_ = 0;
    run("SwitchPause() EnablePause(7) e = GetEnablePause()");
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 1);
    EXPECT_EQ(gameInfo->pauseEnabled_, 1);
    EXPECT_EQ(number("e"), 1.0);
}

// One lock goes through its whole life in a single chunk. Waiting for or releasing a lock that was
// not set has no effect, and WaitLock then answers 0.
TEST_F(ScriptSystem, LocksReadZeroUntilSet) {
    run("a = GetLock(42) b = WaitLock(42) ReleaseLock(42) SetLock(42) c = GetLock(42) ReleaseLock(42) d = GetLock(42)");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 0.0);
    EXPECT_EQ(number("c"), 1.0);
    EXPECT_EQ(number("d"), 0.0);
}

// The comparison heeds case and trailing blanks, and nil or a number asks for nothing either. The
// flag is checked after each command, so a failure names the one that set it.
TEST_F(ScriptSystem, OnlyTheExactWordExitEndsTheGame) {
    for (const char* command : {"'Exit'", "'exit '", "nil", "1"}) {
        run(std::string("SystemCommand(") + command + ")");
        EXPECT_EQ(systemInfo->quitRequested_, 0) << command;
    }
    run("SystemCommand('exit')");
    EXPECT_EQ(systemInfo->quitRequested_, 1);
}

TEST_F(ScriptSystem, CollectionsAndModes) {
    run("a = GetMyCollection(5) SetMyCollection(5) b = GetMyCollection(5) SetCutinMode(3) c = GetCutinMode() "
        "SetInterruptIconMode(2) DisableBattleCollision()");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 1.0);
    EXPECT_EQ(number("c"), 3.0);
    EXPECT_EQ(gameInfo->interruptIconMode_, 2);
    // SetMyCollection(5) leaves entry 5 of int table 18 at 0, so the 1 read into b does not come
    // from there.
    EXPECT_EQ((*gameInfo->intTable(18))[5], 0);
    // The battle collision switch is this one flag: the script's disable call clears it and the
    // enable call below sets it again.
    EXPECT_EQ(gameInfo->damagePassesEnabled_, 0);
    run("EnableBattleCollision()");
    EXPECT_EQ(gameInfo->damagePassesEnabled_, 1);
}

// SetChapterFlag stores 1 and AddChapterFlag brings the flag to 5, yet the output must equal one
// line exactly: only the setter writes. A flag that was not set, here chapter 3 number 1, reads 0.
TEST_F(ScriptSystem, ChapterFlagSetterWritesItsLine) {
    captureOutput();
    run("SetChapterFlag(2, 10, 1) AddChapterFlag(2, 10, 4) f = GetChapterFlag(2, 10) g = GetChapterFlag(3, 1) "
        "SetChapter(4) c = GetChapter()");
    const std::string out = output();
    EXPECT_EQ(out, "フラグ設定 Chapter2 No.10 = 1\n");
    EXPECT_EQ(number("f"), 5.0);
    EXPECT_EQ(number("g"), 0.0);
    EXPECT_EQ(number("c"), 4.0);
    // A new capture, so that the comparison below sees the reset's line alone.
    captureOutput();
    run("ResetAllChapterFlag() f = GetChapterFlag(2, 10)");
    EXPECT_EQ(output(), "全フラグをリセットしました\n");
    EXPECT_EQ(number("f"), 0.0);
}

// LoadXtal and ReLoadXtal each run the script, giving loads 2, but the pack is read once, as the
// second run uses the cached script. ClearXtal drops the cache and not the Lua globals: the next
// load reads the pack again and counts on to 3.
TEST_F(ScriptSystem, LoadXtalOfACachedNameRunsItsTopLevelAgain) {
    run("LoadXtal('counter') ReLoadXtal('counter')");
    EXPECT_EQ(number("loads"), 2.0);
    EXPECT_EQ(xtalManager->packReads(), 1u);
    run("ClearXtal() LoadXtal('counter')");
    EXPECT_EQ(number("loads"), 3.0);
    EXPECT_EQ(xtalManager->packReads(), 2u);
}

TEST_F(ScriptSystem, KeyboardConfigurationReadsAndWritesOnlyItsTables) {
    run("SetKeyboardConfigEntryTargetToEngine(99, 2, 0x1FF) SetKeyboardConfigEntryActionToEngine(0, 0, 7) "
        "SetKeyboardConfigEntrySlotToEngine(5, 1, 9) SetKeyboardKeyToKeyTable(99, 3)");
    // The tables are flat with three columns a row: target (99, 2) is 99 * 3 + 2 = 299 and slot
    // (5, 1) is 5 * 3 + 1 = 16. An entry holds one byte, so 0x1FF is kept as 0xFF.
    EXPECT_EQ(keyConfigManager->targetTable_[299], 0xFF);
    EXPECT_EQ(keyConfigManager->actionTable_[0], 7);
    EXPECT_EQ(keyConfigManager->slotTable_[16], 9);
    EXPECT_EQ(keyConfigManager->keyTable_[99], 3);
    // Row 100, column 3 and row -1 lie outside and read 0. Column has to be checked apart from the
    // flat index, since (0, 3) would otherwise be index 3, the start of the next row.
    run("a = GetKeyboardConfigEntryTargetFromEngine(99, 2) b = GetKeyboardConfigEntryTargetFromEngine(100, 0) "
        "c = GetKeyboardConfigEntryTargetFromEngine(0, 3) d = GetKeyboardConfigEntryActionFromEngine(-1, 0) "
        "e = GetKeyboardConfigEntrySlotFromEngine(5, 1)");
    EXPECT_EQ(number("a"), 255.0);
    EXPECT_EQ(number("b"), 0.0);
    EXPECT_EQ(number("c"), 0.0);
    EXPECT_EQ(number("d"), 0.0);
    EXPECT_EQ(number("e"), 9.0);

    // Indexes past a table would land in the next one: ignored.
    const KeyConfigManager before = *keyConfigManager;
    run("SetKeyboardConfigEntryTargetToEngine(100, 0, 1) SetKeyboardConfigEntryActionToEngine(33, 3, 1) "
        "SetKeyboardConfigEntrySlotToEngine(-1, 0, 1) SetKeyboardKeyToKeyTable(100, 1) "
        "SetKeyboardKeyToKeyTable(-1, 1)");
    // Whole tables are compared with the copy, so a write that strayed into a neighbouring table
    // would show as well.
    EXPECT_EQ(keyConfigManager->targetTable_, before.targetTable_);
    EXPECT_EQ(keyConfigManager->actionTable_, before.actionTable_);
    EXPECT_EQ(keyConfigManager->slotTable_, before.slotTable_);
    EXPECT_EQ(keyConfigManager->keyTable_, before.keyTable_);
    EXPECT_EQ(keyConfigManager->initNeeded_, before.initNeeded_);
}

// The slot is overwritten with 0 after the save, so the 6 read at the end must have come back
// through the load. The init flag is 1 at first and 0 once a configuration was set and saved.
TEST_F(ScriptSystem, KeyboardConfigurationSavesAndLoads) {
    run("i = IsKeyboardConfigInitNeeded() SetKeyboardConfigEntrySlotToEngine(1, 1, 6) "
        "SaveKeyboardConfigEntryToEngine() j = IsKeyboardConfigInitNeeded() "
        "SetKeyboardConfigEntrySlotToEngine(1, 1, 0) LoadKeyboardConfigEntryFromEngine() "
        "s = GetKeyboardConfigEntrySlotFromEngine(1, 1)");
    EXPECT_EQ(number("i"), 1.0);
    EXPECT_EQ(number("j"), 0.0);
    EXPECT_EQ(number("s"), 6.0);
    EXPECT_TRUE(std::filesystem::exists(keyConfigPath("keyboardcustom.dat")));
}

// Slot numbers are padded to two digits in the file name, so slot 7 becomes 07.
TEST_F(ScriptSystem, SavesGoToTheSlotsFileAndSlotsOutsideTheRangeAreRefused) {
    run("SaveData(7, 0) n = GetLatestSaveDataNum()");
    EXPECT_TRUE(std::filesystem::exists(saveFolder() + "zadazeradir_07.dat"));
    EXPECT_EQ(number("n"), 7.0);
    // 100 is the first number past the end. The names checked below are what padding alone would
    // make of these slots: -7, being less than 10, would get a 0 in front.
    for (const int slot : {123, -7, 100}) {
        run("SaveData(" + std::to_string(slot) + ", 0) LoadData(" + std::to_string(slot) + ", 0)");
    }
    EXPECT_FALSE(std::filesystem::exists(saveFolder() + "zadazeradir_123.dat"));
    EXPECT_FALSE(std::filesystem::exists(saveFolder() + "zadazeradir_0-7.dat"));
    EXPECT_FALSE(std::filesystem::exists(saveFolder() + "zadazeradir_100.dat"));
    EXPECT_NE(rig_.folder().log().find("SaveData: save slot 123 is outside 0 to 99"), std::string::npos);
    EXPECT_NE(rig_.folder().log().find("LoadData: save slot -7 is outside 0 to 99"), std::string::npos);
}

// 0 and 99 are the two ends of the range; one step past either end gives nil.
TEST_F(ScriptSystem, SaveDataInfoIsAReferenceForSlotsZeroToNinetyNine) {
    run("a = GetSaveDataInfo(0) b = GetSaveDataInfo(99) c = GetSaveDataInfo(100) d = GetSaveDataInfo(-1) "
        "e = GetSaveDataInfo(0)");
    EXPECT_EQ(text("a"), "userdata");
    EXPECT_NE(text("b"), "nil");
    EXPECT_EQ(text("c"), "nil");
    EXPECT_EQ(text("d"), "nil");
    // Asking twice for a slot gives the identical userdata, so scripts may compare the references.
    run("same = rawequal(a, e)");
    EXPECT_EQ(text("same"), "true");
}

// The switch is stored as 0 or 1, so 3 reads back as 1. DebugPrint leaves its line open, and the
// DebugPrintln after it joins on with a blank and ends it.
TEST_F(ScriptSystem, RedrawSwitchAndDebugOutput) {
    run("SetReDrawNeeded(3) r = GetReDrawNeeded() DebugPrint('half') DebugPrintln('line')");
    EXPECT_EQ(d3dObject->redrawNeeded_, 1);
    EXPECT_EQ(number("r"), 1.0);
    EXPECT_NE(rig_.folder().log().find("half line"), std::string::npos);
}

// Twenty lines of 1 MiB exceed the 16 MiB bound, so the later ones are dropped. The limit of 17
// MiB checked here leaves room for the log's other text and the notice.
TEST_F(ScriptSystem, ScriptTextInTheLogStopsAtItsBound) {
    run("local line = ('x'):rep(1 << 20) for i = 1, 20 do DebugPrintln(line) end DebugPrint('after') "
        "DebugPrintln('more')");
    const std::string log = rig_.folder().log();
    EXPECT_LT(log.size(), size_t{17} << 20);
    const std::string notice = "DebugPrint: the scripts' text in debug.txt reached its bound of 16777216 bytes";
    const size_t at = log.find(notice);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.find(notice, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(log.find("after"), std::string::npos);
    // Reaching the bound is no script error: the chunk runs on to its end.
    EXPECT_FALSE(runtime().hasPendingError());
}

TEST_F(ScriptSystem, WindowAndDeviceFunctionsWithoutADeviceDoNothing) {
    systemInfo->windowed_ = 1;
    run("ResetScreenDevice() ResetScreenDeviceAndRenderTarget() ChangeScreenMode() AdjustWindowPosition()");
    EXPECT_FALSE(runtime().hasPendingError());
    EXPECT_EQ(systemInfo->windowed_, 0) << "the flags follow the switch";
    EXPECT_EQ(systemInfo->windowedAtStart_, 0);
}

TEST_F(ScriptSystem, EveryFunctionOfTheFamiliesTakesBadArgumentsQuietly) {
    // Wrong kinds are the binding's argument errors; numbers out of range
    // and unknown names do nothing.
    // Each call in a chunk of its own that ends by noting it got there: a
    // call that raised an error (or aborted its chunk) leaves the note unset.
    const char* calls[] = {"LoadXML('no such document')", "SetLock(-2147483648)",
                           "GetMyCollection(2147483647)", "GetChapterFlag(-1, -1)",
                           "GetPlaytime(99)", "SetCutinMode(-5)", "SetPause(-1)", "EnablePause(-1)"};
    for (const char* call : calls) {
        // Reset to false first, so that the note of the call before cannot pass for this one's.
        run(std::string("reached = false ") + call + " reached = true");
        EXPECT_EQ(text("reached"), "true") << call;
    }
    // A script missing from its pack is a fatal error named as the script
    // was asked for: the game ends; here the fatal path is caught and ends
    // the chunk.
    run("LoadXtal('no such script') after = true");
    EXPECT_NE(rig_.folder().log().find("no such script が見つかりません"), std::string::npos);
    EXPECT_TRUE(runtime().global("after").empty());
    // An argument of the wrong kind raises an ordinary Lua error, which a script can catch with
    // pcall.
    run("ok = pcall(SetLock, 'x')");
    EXPECT_EQ(text("ok"), "false");
}

// With the managers gone, setters do nothing and getters answer nil or 0. Slot 1 is inside the
// range, so its nil comes from the missing save manager.
TEST_F(ScriptSystem, WithoutTheManagersNothingHappens) {
    deleteAll(rpgSaveManager, keyConfigManager, gameInfo, d3dObject);
    run("SaveData(1, 0) a = GetSaveDataInfo(1) SetPause(1) b = GetLock(1) SetKeyboardKeyToKeyTable(1, 1) "
        "c = GetKeyboardConfigEntrySlotFromEngine(1, 1) SetMyCollection(1) d = GetReDrawNeeded()");
    EXPECT_EQ(text("a"), "nil");
    EXPECT_EQ(number("b"), 0.0);
    EXPECT_EQ(number("c"), 0.0);
    EXPECT_EQ(number("d"), 0.0);
}

}  // namespace

namespace {

// Every function of the two families with each kind of bad argument: nil for
// every parameter, the extremes of int32, huge and NaN floats, unknown
// names, an object of another class. None may crash or leave an error
// behind other than the binding's argument error, and the log gets at most
// one line per call, except that a name reaching the sound or script
// loaders is reported by them in their own failure form.
TEST_F(ScriptSystem, EveryFamilyFunctionSurvivesBadArguments) {
    run("Other = GetGameInfo()");
    // Pasted into the chunk as Lua source, hence the quotes inside the name's string.
    const char* fillers[] = {"nil", "-2147483648", "2147483647", "1e30", "0/0", "'no such name'", "Other"};
    size_t logLines = 0;
    const auto lineCount = [this] {
        const std::string log = rig_.folder().log();
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    };
    // Driven by the list itself, so a function added to either family is covered without a change
    // here.
    for (const script::ScriptFunctionInfo& info : script::scriptFunctionList()) {
        const std::string family = info.family;
        if ((family != "media" && family != "system") || std::string(info.name) == "SystemCommand") {
            continue;
        }
        // Parameters are counted by their commas: two commas mean three. An empty list is told
        // apart first, or it would count as one.
        const size_t params = info.params.empty() ? 0 : static_cast<size_t>(std::count(info.params.begin(), info.params.end(), ',')) + 1;
        for (const char* filler : fillers) {
            std::string args;
            for (size_t i = 0; i < params; ++i) {
                args += (i == 0 ? "" : ", ") + std::string(filler);
            }
            // Taken afresh before each call, because the log keeps growing and only this call's
            // lines may count.
            logLines = lineCount();
            const size_t logBytes = rig_.folder().log().size();
            // pcall swallows the binding's argument errors, so an error still pending afterwards
            // did not come from a refused argument.
            run(std::string("pcall(") + info.name + (params == 0 ? "" : ", " + args) + ")");
            EXPECT_FALSE(runtime().hasPendingError()) << info.name << "(" << args << ")";
            // Fillers other than nil and the object count as able to reach a loader as a name;
            // those calls may write up to eight lines instead of one.
            const bool loaderReports = (family == "media" || std::string(info.name).find("Xtal") != std::string::npos) &&
                                       std::string(filler) != "nil" && std::string(filler) != "Other";
            EXPECT_LE(lineCount(), logLines + (loaderReports ? 8 : 1))
                << info.name << "(" << args << ")\n" << rig_.folder().log().substr(logBytes);
        }
    }
    // With SystemCommand left out of the sweep, nothing else in the two families may ask for the
    // game's end.
    EXPECT_EQ(systemInfo->quitRequested_, 0);
}

}  // namespace
