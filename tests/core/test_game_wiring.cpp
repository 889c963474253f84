// The game level's joins: the document preload services and the scene-switch
// hooks over the game state.

#include <gtest/gtest.h>

#include <memory>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/document_services.h"
#include "Src/core/name_id.h"
#include "Src/game/debug_screen.h"
#include "Src/game/game_wiring.h"
#include "Src/game/scene_switch.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/game_info.h"
#include "shared/system_info.h"

namespace {

// Checks that the wiring functions fill global hook and service slots with code that reaches the
// live game state. The fixture owns a SystemInfo and a GameInfo and points the globals systemInfo
// and gameInfo at them, since the wired code finds its state through those. Each test installs its
// wiring, acts through the global slot and looks at the state behind it.
class GameWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        info = std::make_unique<SystemInfo>();
        systemInfo = info.get();
        state = std::make_unique<GameInfo>();
        gameInfo = state.get();
        sceneSwitchHooks() = SceneSwitchHooks{};
    }
    void TearDown() override {
        // The globals are cleared here because the fixture's members are destroyed after TearDown
        // and would leave them dangling.
        sceneSwitchHooks() = SceneSwitchHooks{};
        documentPreloadServices = nullptr;
        gameInfo = nullptr;
        systemInfo = nullptr;
    }

    std::unique_ptr<SystemInfo> info;
    std::unique_ptr<GameInfo> state;
};

}  // namespace

TEST_F(GameWiringTest, TensionHookReadsTheGameVariable) {
    wireGameStateSceneHooks(sceneSwitchHooks());
    ASSERT_TRUE(sceneSwitchHooks().tension);
    // Set after the wiring, so the hook must read the variable when called; a value captured at
    // wiring time would not give 3.5.
    gameInfo->setVarById(NameId::intern("tension"), 3.5);
    EXPECT_EQ(sceneSwitchHooks().tension(), 3.5);
}

TEST_F(GameWiringTest, MarovinSwitchSwitchesTheInterruptIconModeOff) {
    BulletObjectManager manager;
    wireGameStateSceneHooks(sceneSwitchHooks());
    info->sysType_ = 6;
    gameInfo->interruptIconMode_ = 1;
    createSystemObjectsMarovin();
    EXPECT_EQ(gameInfo->interruptIconMode_, 0);
}

TEST_F(GameWiringTest, PreloadServicesHandTheWatchNodesToTheDebugScreen) {
    DebugScreen screen;
    debugScreen = &screen;
    installPreloadServices();
    ASSERT_NE(documentPreloadServices, nullptr);
    BulletML_Node* value = BulletML_Node::create();
    documentPreloadServices->addDebugScreenEntry(value, 0);
    // The same node is added twice, with 0 and 1 as second argument, and both count as entries.
    documentPreloadServices->addDebugScreenEntry(value, 1);
    EXPECT_EQ(screen.size(), 2u);
    debugScreen = nullptr;
    delete value;
}
