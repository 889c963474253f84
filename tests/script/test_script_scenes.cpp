// The demo's scene flow in Lua (content/xtal/ver1.00/scenes.lua) on the
// engine singletons, one coroutine step per frame, with the keyboard
// answered by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/string_conv.h"
#include "tests/script/game_script_fixture.h"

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
    }
    void SetUp() override {
        scripts_ = {{"scenes.lua", demoScript("scenes.lua")}};
        GameScriptTest::SetUp();
        xtalManager->load("scenes.lua");
        // A key reads as pressed in the frame it is given.
        run("Keys = {} function GetKeyboardInput(k) return Keys[k] or 0 end "
            "function Step(key) Keys = {} if key then Keys[key] = 1 end "
            "  local ok, err = coroutine.resume(scene) assert(ok, err) "
            "  alive = coroutine.status(scene) ~= 'dead' end");
    }
    // Starts a scene and runs the frames in which it reads no keys.
    void start(const std::string& scene) {
        run("scene = " + scene + "(nil) alive = true");
        for (int i = 0; i < 3; ++i) {
            step();
        }
    }
    void step(const std::string& key = "") {
        run(key.empty() ? "Step()" : "Step('" + key + "')");
        soundFrame();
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
};

TEST_F(ScriptScenes, TheTitleMovesItsCursorAndQuitsAtTheLastItem) {
    start("TitleScene");
    EXPECT_TRUE(musicPlays("bgm_demo"));
    EXPECT_EQ(d3dObject->eye_.changing, 1) << "the title's camera move";
    for (int i = 0; i < 3; ++i) {
        step("KEY_DOWN");
        step();
    }
    EXPECT_EQ(number("TitleCursor"), 4.0);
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
    step("KEY_UP");
    EXPECT_EQ(systemInfo->seVolume_, 0);
    std::filesystem::remove(keyConfigPath("keyboardcustom.dat"));
    step("KEY_OK");
    EXPECT_TRUE(std::filesystem::exists(keyConfigPath("keyboardcustom.dat")));
    EXPECT_EQ(text("alive"), "false");
}

TEST_F(ScriptScenes, TheResultSavesSlotZeroAndLogsThePlayTime) {
    run("ResetPlaytime()");
    rig_.folder().clock().advance(3725 * 1000);
    start("ResultScene");
    EXPECT_TRUE(std::filesystem::exists(saveFolder() + "zadazeradir_00.dat"));
    EXPECT_NE(rig_.folder().log().find("play time 001:02:05"), std::string::npos);
    step("KEY_OK");
    EXPECT_EQ(text("alive"), "false");
    EXPECT_FALSE(musicPlays("nothing"));
}

TEST_F(ScriptScenes, TheStageBackdropSetsFogAndCamera) {
    run("StageBackdrop()");
    EXPECT_EQ(d3dObject->fog_.colour_, 0xFF141E3Cu);
    EXPECT_EQ(d3dObject->fogSwitch_, 1);
    EXPECT_EQ(d3dObject->eye_.changing, 1);
    EXPECT_EQ(d3dObject->framesLeft_[RenderManager::kFog], 600);
    run("Keys = {KEY_ESC = 1} WatchPause()");
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 1);
}

}  // namespace
