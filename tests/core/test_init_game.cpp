// The game initialisation: pool and manager order, device failure, the
// database, the font and the render targets by quality.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Src/game/init_game.h"
#include "shared/system_info.h"

namespace {

// Runs the real initGame with its outside effects replaced by recording hooks, so the tests need
// no device, sound or database. Steps append their names to one shared list, which gives their
// order, while render targets and sprites are collected by id in containers of their own. Tests
// steer the outcome through members that the hooks read when called, such as the device result or
// the font bytes, and can therefore change them after SetUp.
class InitGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        info = std::make_unique<SystemInfo>();
        systemInfo = info.get();
        GameInitHooks& h = gameInitHooks();
        h = GameInitHooks{};
        for (size_t i = 0; i < h.pools.size(); ++i) {
            h.pools[i] = [this, i] { calls.push_back("pool" + std::to_string(i)); };
        }
        for (size_t i = 0; i < h.managers.size(); ++i) {
            h.managers[i] = [this, i] {
                // The array index is the ManagerStep value, so the recorded name follows the
                // enum's order. The index is captured by copy because the loop variable is gone
                // when the hook runs.
                calls.push_back(std::string(managerStepName(static_cast<ManagerStep>(i))));
            };
        }
        h.createDevice = [this](int32_t, int32_t) {
            // Recorded before the result is returned, so a failed device still shows as the last
            // call.
            calls.push_back("device");
            return deviceResult;
        };
        h.showMessage = [this](const std::string&, const std::string& text) { message = text; };
        h.createInput = [this] { calls.push_back("input"); };
        h.createReplay = [this] { calls.push_back("replay"); };
        h.createSound = [this] { calls.push_back("sound"); };
        h.setCategoryDb = [this](int32_t c, int32_t) { calls.push_back("db" + std::to_string(c)); };
        h.initParticles = [this] { calls.push_back("particles"); };
        h.openDatabase = [this] {
            calls.push_back("sqlite");
            return databaseOpens;
        };
        h.mapSharedData = [this] { calls.push_back("map"); };
        h.registerScriptFunctions = [this] { calls.push_back("functions"); };
        h.registerScriptClasses = [this] { calls.push_back("classes"); };
        h.setDefaultRenderState = [this] { calls.push_back("renderState"); };
        h.readFont = [this] {
            // An empty font string yields a valid pointer to an empty vector, which is how a test
            // simulates a font that could not be read.
            return std::make_shared<const std::vector<uint8_t>>(font.begin(), font.end());
        };
        h.registerFont = [this](const std::shared_ptr<const std::vector<uint8_t>>&) {
            calls.push_back("font");
        };
        h.createRenderTarget = [this](int32_t id, int32_t, int32_t, int32_t) {
            // A failing target returns before the insert, so the set holds only targets that were
            // really made.
            if (id == failingTarget) {
                return E_FAIL;
            }
            targets.insert(id);
            return S_OK;
        };
        // Answers from the same set that createRenderTarget fills, so a target made by one call is
        // seen as existing by the next.
        h.renderTargetExists = [this](int32_t id) { return targets.count(id) != 0; };
        h.createRenderSprite = [this](int32_t id, float, float) { sprites.push_back(id); };
    }
    void TearDown() override {
        // The hooks capture this fixture, so they are replaced before it is destroyed.
        gameInitHooks() = GameInitHooks{};
        systemInfo = nullptr;
    }

    std::unique_ptr<SystemInfo> info;
    std::vector<std::string> calls;
    std::set<int32_t> targets;
    std::vector<int32_t> sprites;
    HRESULT deviceResult = S_OK;
    bool databaseOpens = true;
    std::string font = "ttf bytes";
    std::string message;
    // No target id in the expected sets is -1, so by default every one of them succeeds.
    int32_t failingTarget = -1;
};

// These six are expected at every quality. The twelve below come on top only at quality 3 with the
// background drawn, making 18 in all.
const std::set<int32_t> kBlurSet = {0, 2, 3, 6, 20, 21};
const std::set<int32_t> kHdrSet = {4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17};

}  // namespace

TEST_F(InitGameTest, CreatesEverythingInItsOrder) {
    ASSERT_EQ(initGame(0, 1), S_OK);
    // The whole list is compared, so a missing, extra or swapped step fails. Note that the
    // category databases are set in the order 1, 0, 2. Render targets and sprites do not appear
    // because their hooks leave this list alone.
    const std::vector<std::string> expected = {"pool0",
                                               "pool1",
                                               "pool2",
                                               "pool3",
                                               "pool4",
                                               "pool5",
                                               "pool6",
                                               "pool7",
                                               "pool8",
                                               "pool9",
                                               "pool10",
                                               "pool11",
                                               "device",
                                               "input",
                                               "replay",
                                               "sound",
                                               "db1",
                                               "db0",
                                               "db2",
                                               "TextureManager",
                                               "SpriteManagerManager",
                                               "SpriteCircleManagerManager",
                                               "SpriteRingManagerManager",
                                               "FrameCounter",
                                               "BulletObjectManager",
                                               "MeshManager",
                                               "ParticleManager",
                                               "EffectManager",
                                               "SpriteParticleManager",
                                               "DebugScreen",
                                               "LaserSpriteManagerManager",
                                               "DBManager",
                                               "ClickableManager",
                                               "RPGCharacterInfoManager",
                                               "RPGGameInfo",
                                               "MagicManager",
                                               "KeyConfigManager",
                                               "RPGSaveManager",
                                               "SharedDataManager",
                                               "WaterManager",
                                               "BMManager",
                                               "particles",
                                               "sqlite",
                                               "map",
                                               "functions",
                                               "classes",
                                               "renderState",
                                               "font"};
    EXPECT_EQ(calls, expected);
}

TEST_F(InitGameTest, QualityThreeAddsTheHdrChain) {
    struct Case {
        int32_t quality;
        int32_t drawBg;
        bool hdr;
    };
    // Only the first case meets both conditions; the last has quality 3 but no background and must
    // get the blur set alone.
    for (const Case c : {Case{3, 1, true}, Case{2, 1, false}, Case{1, 1, false}, Case{0, 1, false},
                         Case{3, 0, false}}) {
        // One fixture serves all the cases. Without clearing, the first case's HDR ids would
        // remain in the set and fail the later comparisons.
        targets.clear();
        sprites.clear();
        info->quality_ = c.quality;
        info->drawBg_ = c.drawBg;
        ASSERT_EQ(initGame(0, 0), S_OK);
        std::set<int32_t> expected = kBlurSet;
        if (c.hdr) {
            expected.insert(kHdrSet.begin(), kHdrSet.end());
        }
        EXPECT_EQ(targets, expected) << c.quality << " " << c.drawBg;
        // The same eight sprites in the same order are expected in each case, whatever the
        // quality.
        EXPECT_EQ(sprites, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

TEST_F(InitGameTest, FailedBlurTargetTwentySwitchesBlurOffWithoutRenderSprites) {
    info->quality_ = 0;
    failingTarget = 20;
    ASSERT_EQ(initGame(0, 0), S_OK);
    // Target 21 is missing too, although only 20 was told to fail: the creation stops at the
    // failure. initGame still returns S_OK, so losing blur does not end the start.
    EXPECT_EQ(targets, (std::set<int32_t>{0, 2, 3, 6}));
    EXPECT_TRUE(sprites.empty());
    EXPECT_EQ(info->blurEnabled_, 0);
}

TEST_F(InitGameTest, HdrTargetsAreMadeOnce) {
    ASSERT_EQ(createHdrRenderTargets(), S_OK);
    const size_t made = targets.size();
    int created = 0;
    // The replacement only counts and leaves the set alone, so a count of 0 means the second call
    // found its targets through renderTargetExists.
    gameInitHooks().createRenderTarget = [&](int32_t, int32_t, int32_t, int32_t) {
        ++created;
        return S_OK;
    };
    EXPECT_EQ(createHdrRenderTargets(), S_OK);
    EXPECT_EQ(created, 0);
    // Confirms that the first call made all twelve; had it made none, the zero count would prove
    // little.
    EXPECT_EQ(made, kHdrSet.size());
}

TEST_F(InitGameTest, AFailedDatabaseOpenLetsInitialisationGoOn) {
    databaseOpens = false;
    EXPECT_EQ(initGame(0, 0), S_OK);
    // The hook records its name before returning false, so the failed open is in the list and the
    // entry after it shows that the next step still ran.
    const auto at = std::find(calls.begin(), calls.end(), "sqlite");
    ASSERT_NE(at, calls.end());
    EXPECT_EQ(*(at + 1), "map");
    EXPECT_EQ(calls.back(), "font");
}

TEST_F(InitGameTest, DeviceOrFontFailureEndsTheInitialisation) {
    deviceResult = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_EQ(initGame(0, 0), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(calls.back(), "device");
    EXPECT_NE(message.find("ビデオメモリが不足しています"), std::string::npos);

    // Cleared so that the last entry checked below comes from the second run, not the first.
    calls.clear();
    deviceResult = S_OK;
    font.clear();
    EXPECT_EQ(initGame(0, 0), E_FAIL);
    // The run ends after the render state: the font was never registered, and the empty target set
    // shows that render targets are only made once the font step has succeeded.
    EXPECT_EQ(calls.back(), "renderState");
    EXPECT_TRUE(targets.empty());
}
