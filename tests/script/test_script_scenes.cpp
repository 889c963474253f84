// The demo's scene flow in Lua (content/xtal/ver1.00/scenes.lua), and the
// pilot's shot sound (pilot.lua), on the engine singletons, one coroutine
// step per frame, with the keys fed through the input manager.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "shared/string_conv.h"
#include "tests/script/game_script_fixture.h"
#include "tests/sound_input/fake_input_backend.h"

namespace {

std::string demoScript(const std::string& name) {
    std::ifstream in(std::string(MAROVIN_DEMO_XTAL_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScriptScenes : public GameScriptTest {
protected:
    void addContent(sound_test::SoundFolder& folder) override {
        folder.addRaw("bgm_demo.wav.raw", sound_synth::tone(440.0, 1.0, 44100, 2, 6000.0));
        folder.addRaw("shot.wav.raw", sound_test::toneMs(100));
        folder.addRaw("defeat.wav.raw", sound_test::toneMs(100));
        folder.addRaw("pshot.wav.raw", sound_test::toneMs(50));
    }
    void SetUp() override {
        scripts_ = {{"scenes.lua", demoScript("scenes.lua")},
                    {"party.lua", demoScript("party.lua")},
                    {"pilot.lua", demoScript("pilot.lua")}};
        GameScriptTest::SetUp();
        xtalManager->load("scenes.lua");
        xtalManager->load("party.lua");
        platform::input::setInputBackend(&input_);
        replayManager = new NewReplayManager();
        inputManager = new DInputManager();
        inputManager->init();
        run("function Step() local ok, err = coroutine.resume(scene) assert(ok, err) "
            "  alive = coroutine.status(scene) ~= 'dead' end");
    }
    void TearDown() override {
        deleteAll(inputManager, replayManager);
        platform::input::setInputBackend(nullptr);
        GameScriptTest::TearDown();
    }
    // One input frame with the keyboard holding `key` (a script key name) or
    // nothing.
    void press(const std::string& key) {
        input_.keyboard = {};
        if (!key.empty()) {
            const int32_t dik = inputManager->getDikOfKeyCode(inputManager->getKeyCodeByName(key));
            ASSERT_NE(dik, 0) << key;
            input_.key(static_cast<uint8_t>(dik), true);
        }
        inputManager->update();
    }
    // Starts a scene and runs the frames in which it reads no keys.
    void start(const std::string& scene) {
        run("scene = " + scene + "(nil) alive = true");
        for (int i = 0; i < 3; ++i) {
            step();
        }
    }
    // A key reads as pressed in the frame it is given: an input frame with
    // the keyboard released goes first, so that the same key given in
    // consecutive steps is pressed anew each time.
    void step(const std::string& key = "") {
        if (!key.empty()) {
            press("");
        }
        press(key);
        run("Step()");
        soundFrame();
    }
    // Sounds started under `name` that have not gone.
    int soundsNamed(const char* name) {
        int n = 0;
        for (DSoundObject* sound : sounds()) {
            n += sound->isVanished() == 0 && sound->patternName_ == WNameId::intern(toWideString(name)) ? 1 : 0;
        }
        return n;
    }
    bool musicPlays(const char* name) {
        for (DSoundObject* sound : sounds()) {
            if (sound->isVanished() == 0 && sound->category_ == kSoundCategoryMusic &&
                sound->patternName_ == WNameId::intern(toWideString(name))) {
                return true;
            }
        }
        return false;
    }

    FakeInputBackend input_;
};

TEST_F(ScriptScenes, TheTitleMovesItsCursorAndQuitsAtTheLastItem) {
    start("TitleScene");
    EXPECT_TRUE(musicPlays("bgm_demo"));
    for (int i = 0; i < 3; ++i) {
        step("KEY_DOWN");
        step();
    }
    EXPECT_EQ(number("TitleCursor"), 4.0);
    for (int i = 0; i < 4; ++i) {
        step("KEY_UP");  // wrapping from Start to Quit
    }
    EXPECT_EQ(number("TitleCursor"), 7.0);
    EXPECT_EQ(systemInfo->quitRequested_, 0);
    step("KEY_OK");
    EXPECT_EQ(systemInfo->quitRequested_, 1) << "Quit";
    EXPECT_EQ(text("alive"), "false");
}

TEST_F(ScriptScenes, OptionsSetTheMusicCeilingAndKeepTheKeyTables) {
    start("OptionsScene");
    EXPECT_TRUE(std::filesystem::exists(keyConfigPath("keyboardcustom.dat"))) << "first start: the tables";
    EXPECT_EQ(keyConfigManager->actionTable_[0], 36);
    EXPECT_EQ(keyConfigManager->targetTable_[3 * 5], 6);
    ASSERT_EQ(soundObjectManager->getCategoryDb(kSoundCategoryMusic), -500);
    for (int i = 0; i < 4; ++i) {
        step("KEY_LEFT");
    }
    EXPECT_EQ(soundObjectManager->getCategoryDb(kSoundCategoryMusic), -2500);
    EXPECT_EQ(systemInfo->encodeGameConfig()[0], -2500) << "gameconfig.dat word 1";
    step("KEY_DOWN");  // up and down move the cursor: the effects
    EXPECT_EQ(soundObjectManager->getCategoryDb(kSoundCategoryMusic), -2500);
    EXPECT_NE(systemInfo->seVolume_, 0);
    step("KEY_RIGHT");  // the effects ceiling 90 -> 100
    EXPECT_EQ(systemInfo->seVolume_, 0);
    std::filesystem::remove(keyConfigPath("keyboardcustom.dat"));
    step("KEY_OK");  // OK on a value keeps the scene
    EXPECT_EQ(text("alive"), "true");
    step("KEY_DOWN");
    std::filesystem::remove(keyConfigPath("keyboardcustom.dat"));
    step("KEY_OK");
    EXPECT_TRUE(std::filesystem::exists(keyConfigPath("keyboardcustom.dat")));
    EXPECT_EQ(text("alive"), "false");
}

// A cleared stage's result (result.xml sets "resultcleared") saves slot 0.
TEST_F(ScriptScenes, TheResultSavesSlotZeroAndLogsThePlayTime) {
    run("ResetPlaytime()");
    rig_.folder().clock().advance(3725 * 1000);
    run("SetGlobalVar('resultcleared', 1)");
    start("ResultScene");
    EXPECT_TRUE(std::filesystem::exists(saveFolder() + "zadazeradir_00.dat"));
    EXPECT_NE(rig_.folder().log().find("play time 001:02:05"), std::string::npos);
    step("KEY_OK");
    EXPECT_EQ(text("alive"), "false");
    EXPECT_FALSE(musicPlays("nothing"));
}

// A lost stage's result grants nothing and saves nothing.
TEST_F(ScriptScenes, ALostStagesResultGrantsAndSavesNothing) {
    std::filesystem::remove(saveFolder() + "zadazeradir_00.dat");  // an earlier test's
    run("SetGlobalVar('resultstage', 1)");
    start("ResultScene");
    EXPECT_EQ(rpgCharacterInfoManager->getPartyCommonInfo().getMoney(), 0u);
    EXPECT_EQ(rpgCharacterInfoManager->party(1)->level_, 1);
    EXPECT_FALSE(std::filesystem::exists(saveFolder() + "zadazeradir_00.dat"));
    EXPECT_NE(rig_.folder().log().find("result score 0"), std::string::npos);
}

// The result of a cleared stage grants the experience and crystals of the stage that ended
// (the party of three reaches level 2), records that stage in the script
// database, sets its chapter flag and saves slot 0; the stage is the one
// result.xml names in "resultstage" (1 after stage1.xml, 2 after
// stage_lua.xml).
class ScriptScenesResult : public ScriptScenes, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ScriptScenesResult, TheResultGrantsTheRewardsAndRecordsTheStageThatEnded) {
    const int32_t stage = GetParam();
    captureOutput();
    run("SetGlobalVar('resultstage', " + std::to_string(stage) + ") SetGlobalVar('resultcleared', 1)");
    start("ResultScene");
    const std::string lines = output();
    RPGCharacterInfoManager& m = *rpgCharacterInfoManager;
    EXPECT_EQ(m.getPartyCommonInfo().getMoney(), 150u);
    EXPECT_EQ(m.getPartyCommonInfo().getExp(), 250);
    for (int32_t c = 1; c <= 3; ++c) {
        EXPECT_EQ(m.party(c)->level_, 2) << c;
        EXPECT_EQ(m.party(c)->exp_, 250) << c;
        EXPECT_EQ(m.getNextExp(c), 150) << c;
    }
    EXPECT_EQ(rpgGameInfo->getChapterFlag(1, stage), 1);
    EXPECT_EQ(rpgGameInfo->getChapterFlag(1, 3 - stage), 0) << "the other stage's flag";
    const std::string row = "INSERT INTO stage_results VALUES (" + std::to_string(stage) + ", 250, 150)\n";
    EXPECT_NE(lines.find(row), std::string::npos) << lines;
    EXPECT_NE(lines.find("フラグ設定 Chapter1 No." + std::to_string(stage) + " = 1\n"), std::string::npos) << lines;
    ASSERT_TRUE(dbManager->Xtal_execSQL("SELECT stage, crystals FROM stage_results"));
    ASSERT_EQ(dbManager->lastResult()->rows_.size(), 1u);
    EXPECT_EQ(dbManager->lastResult()->rows_[0].columns_[0].second, std::to_string(stage));
    EXPECT_EQ(dbManager->lastResult()->rows_[0].columns_[1].second, "150");
    const std::string log = rig_.folder().log();
    EXPECT_NE(log.find("result character 1 level 2 hp 130"), std::string::npos) << log;
    EXPECT_NE(log.find("result money 150"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(saveFolder() + "zadazeradir_00.dat"));
}

INSTANTIATE_TEST_SUITE_P(Stages, ScriptScenesResult, ::testing::Values(1, 2));

// OK in the party menu equips, raises the affection and buffs the first
// member and saves; the title's Continue then loads what was saved.
TEST_F(ScriptScenes, ThePartyMenuSavesAndContinueLoadsIt) {
    start("PartyScene");
    step("KEY_OK");
    EXPECT_EQ(text("alive"), "true") << "the save is confirmed on the screen";
    step("KEY_OK");
    EXPECT_EQ(text("alive"), "false");
    RPGCharacterInfoManager& m = *rpgCharacterInfoManager;
    EXPECT_EQ(m.getPartyCommonInfo().getAccessory(1, 0), 7);
    EXPECT_EQ(m.party(1)->strAcs_, 5);
    EXPECT_EQ(m.getPartyCommonInfo().getLoveBase(2, 1), 10);
    EXPECT_EQ(m.getPartyCommonInfo().getLoverID(1), 2);
    const MagicEffect* buff = magicManager->slot(MagicSide::Party, 1, MagicManager::kStr);
    EXPECT_EQ(buff->active_, 1);
    EXPECT_EQ(buff->op_, kMagicOpMul);
    EXPECT_EQ(buff->remaining_, 600);
    m.getPartyCommonInfo().setMoney(999);
    m.getPartyCommonInfo().setLoveBase(1, 2, 0);
    run("ContinueGame()");
    EXPECT_EQ(m.getPartyCommonInfo().getMoney(), 0u);
    EXPECT_EQ(m.getPartyCommonInfo().getLoveBase(1, 2), 10);
    EXPECT_EQ(m.party(2)->available_, 1);
}

// What the party menu saved is what Continue shows: a level gained at the
// result has its HP refilled (a load derives full HP from the level), and
// the equipment's strength follows from the saved equipment (a fresh start
// has no bonus in memory).
TEST_F(ScriptScenes, ContinueShowsTheValuesThePartyMenuSaved) {
    run("SetGlobalVar('resultcleared', 1)");
    start("ResultScene");
    step("KEY_OK");
    start("PartyScene");
    step("KEY_OK");
    step("KEY_OK");
    RPGCharacterInfoManager& m = *rpgCharacterInfoManager;
    struct Shown {
        int32_t level, hp, maxHp, str;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [&m](int32_t c) {
        const RPGCharacterInfo& info = *m.party(c);
        return Shown{info.level_, info.hp_, info.maxHP(), info.strBase_ + info.strAcs_};
    };
    std::vector<Shown> saved;
    for (int32_t c = 1; c <= 3; ++c) {
        saved.push_back(shown(c));
        m.party(c)->strAcs_ = 0;  // as after a restart
    }
    EXPECT_EQ(saved[0].hp, saved[0].maxHp);
    EXPECT_EQ(saved[0].level, 2);
    run("ContinueGame() PartySetup()");  // the party menu sets the party up again
    for (int32_t c = 1; c <= 3; ++c) {
        const Shown now = shown(c);
        EXPECT_TRUE(now == saved[size_t(c - 1)]) << "character " << c << ": level " << now.level << " hp " << now.hp
                                                 << "/" << now.maxHp << " str " << now.str;
    }
}

TEST_F(ScriptScenes, TheStageBackdropSetsFogAndCamera) {
    run("StageBackdrop()");
    EXPECT_EQ(d3dObject->fog_.colour_, 0xFF141E3Cu);
    EXPECT_EQ(d3dObject->fogSwitch_, 1);
    EXPECT_EQ(d3dObject->eye_.changing, 1);
    EXPECT_EQ(d3dObject->framesLeft_[RenderManager::kFog], 600);
    // The stage's top object opens the pause menu at Escape: the game is
    // asked to pause.
    press("");
    press("KEY_ESC");
    run("StageScene(nil)()");
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 1);
}

// The pilot's shots are heard: each volley PilotFlight (pilot.lua) fires
// while Z is held starts the "pshot" effect; with Z up it starts none.
TEST_F(ScriptScenes, ThePilotsVolleysPlayTheShotSound) {
    xtalManager->load("pilot.lua");
    run("flight = PilotFlight(nil)");
    for (int i = 0; i < 3; ++i) {
        press("");
        run("flight()");
        soundFrame();
    }
    EXPECT_EQ(soundsNamed("pshot"), 0);
    press("KEY_Z");
    run("flight()");
    soundFrame();
    EXPECT_EQ(soundsNamed("pshot"), 1);
}

}  // namespace
