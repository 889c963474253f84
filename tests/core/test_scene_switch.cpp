// The scene switch: its order, the generator, the frame counters, the
// references it clears, the system objects per game type and the loaders'
// skip-clear flag.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/bulletml/xml_manager.h"
#include "Src/core/game_random.h"
#include "Src/core/frame_counter.h"
#include "Src/game/scene_switch.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "shared/system_info.h"

namespace {

// A runtime that executes nothing and reports itself as running. It keeps the label it was started
// at, which is how the tests tell the system objects apart.
class MarkRuntime : public ObjectRuntime {
public:
    explicit MarkRuntime(std::wstring label) : label(std::move(label)) {}
    int setFinished(int f) override { return f; }
    int exec() override { return 0; }
    void restartAtRoot() override {}
    bool isRunning() const override { return true; }
    void setLocalVar(NameId, double) override {}
    std::wstring label;
};

class SceneSwitchTest : public ::testing::Test {
protected:
    // Hooks are reset before they are filled, so a hook not set here is in its default state.
    // systemInfo and frameCounter borrow members of the fixture, which keeps ownership.
    void SetUp() override {
        info = std::make_unique<SystemInfo>();
        // Plenty of memory, so a switch keeps the cached documents unless a test lowers this
        // figure.
        info->memoryStatus_.availablePhysical = 4'000'000'000ull;
        systemInfo = info.get();
        frameCounter = &clock;
        SceneSwitchHooks& h = sceneSwitchHooks();
        h = SceneSwitchHooks{};
        // Builds a hook that appends its name to calls. It holds the bare pointer, which is fine
        // for string literals because they live as long as the program, and it holds this, so the
        // hook must not outlive the fixture.
        auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        h.collectScriptsFull = record("gc");
        h.stopSounds = record("sounds");
        h.clearSpritesTexturesEffects = record("sprites");
        h.clearDebugScreen = record("debugScreen");
        h.clearWaterAndEffects = record("water");
        h.resetTrackUseCounts = record("tracks");
        h.resetCameraAndLights = record("camera");
        h.clearMeshesAndParticles = record("meshes");
        h.resetGameState = record("gameState");
        h.swapLoaders = record("swap");
        // Reads reloadResult when the hook runs, not when it is set, so a test can choose a
        // failure after SetUp().
        h.reloadDocuments = [this] {
            calls.push_back("reload");
            return reloadResult;
        };
        h.freeDocuments = record("freeDocuments");
        h.activateDocument = record("activate");
        h.enableInput = record("input");
        h.execBullet = record("execBullet");
        h.findItemNodes = record("itemNodes");
        h.clearClickGroups = record("clickGroups");
        h.clearCancelFunctions = record("cancelFunctions");
        h.resetMagic = record("magic");
        h.startRuntimeAt = [](WNameId label) { return new MarkRuntime(label.text()); };
        h.startTopRuntime = [] { return new MarkRuntime(L"top"); };
    }
    // The hooks and both globals refer to members of this fixture, which is destroyed right after,
    // so they are cleared here.
    void TearDown() override {
        sceneSwitchHooks() = SceneSwitchHooks{};
        frameCounter = nullptr;
        systemInfo = nullptr;
    }

    // The objects of plainobjectmgr_ by the label their runtime started at.
    BulletObject* byLabel(const std::wstring& label) {
        // An object without a runtime, or with one of another class, gives null in the cast and is
        // passed over. With several matches the first in object order wins; with none the result
        // is null.
        for (BulletObject* o : manager.plainobjectmgr_->objects()) {
            auto* runtime = dynamic_cast<MarkRuntime*>(o->runtime_);
            if (runtime != nullptr && runtime->label == label) {
                return o;
            }
        }
        return nullptr;
    }

    std::unique_ptr<SystemInfo> info;
    FrameCounter clock;
    BulletObjectManager manager;
    std::vector<std::string> calls;
    HRESULT reloadResult = S_OK;
};

}  // namespace

TEST_F(SceneSwitchTest, CallsInItsOrder) {
    // Type 0 creates no system objects, so the list holds just the common calls, with none between
    // activate and input.
    info->sysType_ = 0;
    ASSERT_EQ(switchScene(), S_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"gc", "sounds", "sprites", "debugScreen", "water",
                                               "tracks", "camera", "meshes", "gameState", "swap",
                                               "reload", "activate", "input"}));
}

TEST_F(SceneSwitchTest, AFailedLoadStopsBeforeTheDocumentIsUsed) {
    reloadResult = E_FAIL;
    // The loader's error is returned as it is, and neither activate nor input is reached.
    EXPECT_EQ(switchScene(), E_FAIL);
    EXPECT_EQ(calls.back(), "reload");
}

TEST_F(SceneSwitchTest, LowMemoryDropsTheCachedDocuments) {
    info->memoryStatus_.availablePhysical = 255'999'999ull;
    switchScene();
    // The common calls up to reload fill indices 0 to 10, so the documents are dropped right after
    // the load, at the place where activate otherwise stands.
    EXPECT_EQ(calls[11], "freeDocuments");
}

TEST_F(SceneSwitchTest, EverySwitchStartsTheSameRandomSequence) {
    std::vector<int32_t> first;
    for (int s = 0; s < 3; ++s) {
        // Moves the generator on before the switch, so equal sequences can come just from the
        // switch setting it again.
        gameRandom.next();
        switchScene();
        std::vector<int32_t> values;
        for (int i = 0; i < 5; ++i) {
            values.push_back(gameRandom.next());
        }
        // Fixes the starting point as well: a different seed would still give three equal rounds
        // but not this value.
        EXPECT_EQ(values[0], 38);
        if (s == 0) {
            first = values;
        }
        EXPECT_EQ(values, first);
    }
}

TEST_F(SceneSwitchTest, FrameCountersReadLongAgo) {
    clock.frameNumber = 1234;
    // These four start at 5, a recent frame, and must all be overwritten with 360000.
    clock.ttcFrame = clock.deathFrame = clock.buzzFrame = clock.eventFrame4 = 5;
    // The switch leaves this counter alone, unlike eventFrame4 beside it, so it keeps its 6.
    clock.eventFrame5 = 6;
    clock.stagePlayFrame = 99;
    clock.sceneFirstStepTaken = true;
    switchScene();
    EXPECT_EQ(clock.ttcFrame, 360000u);
    EXPECT_EQ(clock.deathFrame, 360000u);
    EXPECT_EQ(clock.buzzFrame, 360000u);
    EXPECT_EQ(clock.eventFrame4, 360000u);
    EXPECT_EQ(clock.eventFrame5, 6u);
    // The scene's start is taken from the running frame number, which was set to 1234 above.
    EXPECT_EQ(clock.sceneStartFrame, 1234u);
    EXPECT_FALSE(clock.sceneFirstStepTaken);
    EXPECT_EQ(clock.stagePlayFrame, 0u);
}

TEST_F(SceneSwitchTest, ThePlayerAndTheCurrentObjectAreForgotten) {
    BulletObject* player = manager.plainobjectmgr_->createObject();
    manager.player_ = player;
    manager.current_ = player;
    switchScene();
    EXPECT_EQ(manager.player_, nullptr);
    EXPECT_EQ(manager.current_, nullptr);
    // systemObjects is global and outlives the fixture, so a pointer set by an earlier switch
    // could otherwise still be here.
    EXPECT_EQ(systemObjects.playerSystem, nullptr);
}

TEST_F(SceneSwitchTest, TopObjectCentreByGameType) {
    struct Case {
        int32_t type;
        int32_t vertical;
        float cx;
        float cy;
    };
    // One fixture serves all four cases, so a switch must also remove the previous scene's
    // objects: byLabel() returns the first match, and a leftover top object from type 2 would
    // answer for type 4 with 600, 240 instead of 320, 100.
    for (const Case c :
         {Case{2, 0, 600, 240}, Case{4, 1, 320, 100}, Case{5, 1, 400, 300}, Case{6, 0, 400, 300}}) {
        info->sysType_ = c.type;
        info->scrollVertical_ = c.vertical;
        switchScene();
        BulletObject* top = byLabel(L"top");
        // Stops the test before the null pointer is used; the streamed type tells which case
        // failed.
        ASSERT_NE(top, nullptr) << c.type;
        EXPECT_FLOAT_EQ(top->cx(), c.cx) << c.type;
        EXPECT_FLOAT_EQ(top->cy(), c.cy) << c.type;
        EXPECT_FALSE(top->isVisible());
        EXPECT_EQ(top->drawLevel_, 20);
        EXPECT_EQ(top->runMainInRevenge_, 1);
        EXPECT_FLOAT_EQ(top->maxX_, 3024.0f);
        EXPECT_FLOAT_EQ(top->minY_, -2000.0f);
    }
}

TEST_F(SceneSwitchTest, GameTypesWithoutSystemObjects) {
    // The types run in one fixture, so the count must be zero after each of the four switches, not
    // just the first.
    for (int32_t type : {0, 1, 3, 7}) {
        info->sysType_ = type;
        switchScene();
        EXPECT_EQ(manager.plainobjectmgr_->count(), 0) << type;
    }
}

TEST_F(SceneSwitchTest, VellisSetInOrderWithItsReferences) {
    info->sysType_ = 2;
    switchScene();
    std::vector<std::wstring> labels;
    for (BulletObject* o : manager.plainobjectmgr_->objects()) {
        // The unchecked cast relies on the two runtime hooks of SetUp(), which make nothing but
        // MarkRuntime. The labels are compared in creation order as the object manager lists them.
        labels.push_back(static_cast<MarkRuntime*>(o->runtime_)->label);
    }
    EXPECT_EQ(labels,
              (std::vector<std::wstring>{L"player_top", L"top", L"shot_1_top", L"shot_2_top",
                                         L"pause_top", L"gameover_top", L"option_top", L"bomb_top",
                                         L"bomb2_top", L"tensionup_top"}));
    EXPECT_EQ(systemObjects.playerSystem, byLabel(L"player_top"));
    EXPECT_EQ(systemObjects.playerSystem->runMainInRevenge_, 1);
    EXPECT_EQ(systemObjects.playerSystem->drawLevel_, 30);
    // A new scene begins with the first shot selected; both names point to the same object.
    EXPECT_EQ(systemObjects.currentShot, systemObjects.shot1);
    EXPECT_EQ(systemObjects.shot2->drawLevel_, 35);
    // Shot objects do not get the flag that the player system object has set to 1.
    EXPECT_EQ(systemObjects.shot2->runMainInRevenge_, 0);
    EXPECT_EQ(systemObjects.bomb2->drawLevel_, 36);
    // Counted from the end, so the calls common to the types need not be listed; one more call
    // follows these two.
    EXPECT_EQ(calls[calls.size() - 3], "execBullet");
    EXPECT_EQ(calls[calls.size() - 2], "itemNodes");
}

TEST_F(SceneSwitchTest, MarovinSetResetsMagicAndClickGroups) {
    info->sysType_ = 6;
    switchScene();
    EXPECT_EQ(manager.plainobjectmgr_->count(), 3);  // player, top, pause
    // The last six calls show what type 6 adds: magic is reset between activating the document and
    // running the bullets, and the two clearing calls come before input is enabled. No itemNodes
    // call appears among them.
    const std::vector<std::string> tail(calls.end() - 6, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"activate", "magic", "execBullet", "clickGroups",
                                              "cancelFunctions", "input"}));
    EXPECT_NE(systemObjects.pause, nullptr);
    // The pause system words find the same object through the manager.
    EXPECT_EQ(manager.pauseObject_, systemObjects.pause);
}

namespace {

// Parsing succeeds without reading anything, and a clear just raises a counter owned by the test,
// which must outlive the loader.
class CountingLoader : public VirtualXMLManager {
public:
    explicit CountingLoader(int& clears) : clears_(clears) {}
    HRESULT parse(const std::wstring&, bool) override { return S_OK; }
    void clearHandler() override { ++clears_; }

private:
    int& clears_;
};

}  // namespace

TEST_F(SceneSwitchTest, SkipClearNodesIsConsumedByOneSwitch) {
    // Declared before loaders, so it is destroyed after them and their references to it stay
    // valid.
    int clears = 0;
    XMLManagerManager loaders(
        [&](XMLManagerManager&, int) { return std::make_unique<CountingLoader>(clears); });
    // Replaces the recording hook, so these switches drive the real swap. It refers to a local, so
    // no switch may run after the test body; TearDown() then drops the hook.
    sceneSwitchHooks().swapLoaders = [&] { loaders.swapLoaders(); };
    loaders.setSkipClearNodes(true);
    switchScene();
    // The first switch moves to loader 1 without a clear and uses up the flag.
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(loaders.skipClearNodes(), 0);
    EXPECT_EQ(loaders.activeIndex(), 1);
    switchScene();
    // With the flag gone, the second switch clears once and goes back to loader 0.
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(loaders.activeIndex(), 0);
    loaders.stopLoaders(1000);
}
