// The managers above the runtime as the commands' targets and the system
// variables' views (the score-server client's one request queue, the
// replay, input, sound and party controls), their taking out at release, and
// the game's object and mouse-step hosts over them.

#include <gtest/gtest.h>

#include "Src/game/game_hosts.h"
#include "Src/game/game_managers.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/network_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/runtime_services.h"
#include "Src/runtime/sound_commands.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/sound_input/sound_object_manager.h"
#include "shared/online/network_request_queue.h"
#include "tests/objects/game_host_fake.h"

namespace {

// Runs each test with four managers built in their globals and installed as command targets and
// system variable views. The tests write through one side, such as commandTargets or a manager's
// field, and read the result through the other, so they show that both reach the same manager.
class TargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        networkManager = new NetworkManager();
        replayManager = new NewReplayManager();
        inputManager = new DInputManager();
        soundObjectManager = new DSoundObjectManager();
        // Installing comes after the four globals are set, because the slots are filled only for
        // managers that exist at this moment.
        installManagerTargets();
    }
    // Releases a manager as its release step does: out of its slots first.
    template <class T>
    static void release(T*& manager, void (*takeOut)()) {
        // The template takes the global by reference, so the null written below lands in the
        // global itself. TearDown then deletes a null pointer, which does nothing, and the manager
        // is not deleted twice.
        takeOut();
        delete manager;
        manager = nullptr;
    }
    void TearDown() override {
        // Runs before the deletes so that no slot is left pointing at a deleted manager when the
        // next test starts. It must also cope with a manager that the test has already released.
        takeOutManagerTargets();
        delete networkManager;
        networkManager = nullptr;
        delete replayManager;
        replayManager = nullptr;
        delete inputManager;
        inputManager = nullptr;
        delete soundObjectManager;
        soundObjectManager = nullptr;
    }
};

}  // namespace

TEST_F(TargetsTest, StartUpRequestsAndNetworkWordsShareTheClientsOneQueue) {
    ASSERT_NE(commandTargets.network, nullptr);
    EXPECT_EQ(commandTargets.network->requestQueue(), nullptr);  // no client yet
    networkManager->start("localhost", 1);
    // The socket may be dereferenced only after start(), which creates the client; until then
    // requestQueue() answers null.
    WindowsSocket& socket = *networkManager->socket_;
    NetworkRequestQueue* queue = commandTargets.network->requestQueue();
    ASSERT_EQ(queue, &socket.requestQueue());

    // Start-up's hello, identification and update query, then a word's
    // ranking query with its arguments, then the goodbye.
    socket.queueRequest(1);
    socket.queueRequest(9);
    socket.queueRequest(13);
    // This request goes straight into the queue while its neighbours go through the socket. It has
    // to appear fourth in the snapshot, between 13 and 6, which two separate lists could not give.
    queue->push(NetworkRequest{4, {2, 3, 0, 0, 0, 0, 0, 0}});
    // The first argument is the request number and the other eight are its parameters. So 7 lands
    // in the first parameter and 8 in the last, and parameters left out, as in the calls above,
    // are stored as zeros.
    socket.queueRequest(6, 7, 0, 0, 0, 0, 0, 0, 8);
    // Unwoken, the client thread takes nothing: the list holds all five in order.
    const std::vector<NetworkRequest> expected = {
        {1, {}}, {9, {}}, {13, {}}, {4, {2, 3, 0, 0, 0, 0, 0, 0}}, {6, {7, 0, 0, 0, 0, 0, 0, 8}}};
    EXPECT_EQ(queue->snapshot(), expected);
}

TEST_F(TargetsTest, NetworkViewAnswersLikeTheManager) {
    // The view is fetched before the client exists and is used again after start(). The same view
    // must therefore ask the manager on each call and not keep an answer from the time it was
    // installed.
    NetworkView& view = *systemVariableSources.network;
    EXPECT_EQ(view.isOnline(), 0);
    EXPECT_EQ(view.isNetworkError(), 0);  // no client
    networkManager->start("localhost", 1);
    // Unwoken, the client stays in state 0: offline with an error.
    EXPECT_EQ(view.isOnline(), 0);
    EXPECT_EQ(view.isPending(), 0);
    // isOnline() is 0 both with and without a client, so only this value tells the two apart: 0
    // without a client, 1 with a client that is not connected.
    EXPECT_EQ(view.isNetworkError(), 1);
}

TEST_F(TargetsTest, ReplayControlsReachTheManagerAndAbsentOnesDoNothing) {
    // The speed is written into the manager directly, so the view's 3 below can only have been
    // read from the manager. The other values go in through the command target.
    replayManager->speedFactor_ = 3;
    commandTargets.replay->setMode(1);
    commandTargets.replay->setSelectedSlot(4);
    commandTargets.replay->setRestart(1);
    EXPECT_EQ(replayManager->mode_, 1);
    EXPECT_TRUE(replayManager->isPlayingBack());
    EXPECT_EQ(replayManager->selectedSlot_, 4);
    EXPECT_EQ(systemVariableSources.replays->mode(), 1u);
    EXPECT_EQ(systemVariableSources.replays->speed(), 3);
    EXPECT_EQ(systemVariableSources.replays->restarted(), 1);

    release(replayManager, &takeOutReplayManager);  // released: the commands and values meet an absent manager
    // Released means a null slot: users of the replay have to test the pointer. All three places
    // that refer to the manager must be emptied, or one of them would still reach the deleted
    // object.
    EXPECT_EQ(commandTargets.replay, nullptr);
    EXPECT_EQ(systemVariableSources.replays, nullptr);
    EXPECT_EQ(gameStateServices.replay, nullptr);
}

// A stage being recorded keeps the game on its own flag table; only a played
// replay of another machine switches it to the second one.
TEST_F(TargetsTest, TheGameStateSwitchesFlagTablesOnlyForAnotherMachinesReplay) {
    replayManager->active_ = 1;  // between "startreplay" and "endreplay"
    EXPECT_FALSE(gameStateServices.replayActive());
    // active_ alone left the answer false; with foreignFlags_ added it becomes true. The service
    // reads the fields at the time of the call, so no new installation is needed between the
    // steps.
    replayManager->foreignFlags_ = 1;
    EXPECT_TRUE(gameStateServices.replayActive());
    // Clearing the replay must also undo the switch, or the game would stay on the second flag
    // table after the replay is gone.
    replayManager->clearReplay();
    EXPECT_FALSE(gameStateServices.replayActive());
}

TEST_F(TargetsTest, InputEnabledReachesTheInputManager) {
    // Both values are sent, so the test does not depend on what inputEnabled_ starts as.
    commandTargets.input->setInputEnabled(0);
    EXPECT_EQ(inputManager->inputEnabled_, 0);
    commandTargets.input->setInputEnabled(1);
    EXPECT_EQ(inputManager->inputEnabled_, 1);
    // No mouse device: "_mouse_x" and "_mouse_y" read 0.
    ASSERT_NE(systemVariableSources.input, nullptr);
    EXPECT_EQ(systemVariableSources.input->getMouseBits(100), 0);
}

TEST_F(TargetsTest, SoundLevelsStepThroughTheLevelTable) {
    // A new manager starts at level 5, the top one. Category 1 then steps 5 - 1 = 4, and category
    // 0 steps 5 - 2 = 3.
    EXPECT_EQ(systemVariableSources.sound->getCategoryLevel(1), 5);
    EXPECT_EQ(commandTargets.sound->addCategoryLevel(1, -1), 4);
    // The manager is asked directly for the decibel value, to show that the command changed the
    // applied volume and not only the level number.
    EXPECT_EQ(soundObjectManager->getCategoryDb(1), -400);
    EXPECT_EQ(commandTargets.sound->addCategoryLevel(0, -2), 3);
    EXPECT_EQ(soundObjectManager->getCategoryDb(0), -1200);
    EXPECT_EQ(systemVariableSources.sound->getCategoryLevel(0), 3);
    // Pause and restart reach the objects' tracks.
    DSoundObject* voice = soundObjectManager->createObject();
    ASSERT_NE(soundObjectManager->streamTrack_, nullptr);
    // The paused flag belongs to the track, so the new object is given the manager's stream track
    // by hand. Without a track there would be nothing for pauseAll() to mark.
    voice->track_ = soundObjectManager->streamTrack_;
    commandTargets.sound->pauseAll();
    EXPECT_EQ(voice->track_->paused_, 1);
    commandTargets.sound->restartSound();
    EXPECT_EQ(voice->track_->paused_, 0);
}

// Works on a local manager without slots or globals, so nothing has to be installed or taken out.
TEST(SoundLevels, RequestsAreClampedAndTheStoredLevelIsNotReapplied) {
    DSoundObjectManager sound;
    EXPECT_EQ(sound.setCategoryLevel(1, 7), 5);
    EXPECT_EQ(sound.getCategoryDb(1), 0);
    // A marker that is not the value for level 5. It shows whether the next calls write the volume
    // again: it stays if they skip the work and becomes 0 if they apply the level.
    sound.setCategoryDb(1, -123);
    EXPECT_EQ(sound.setCategoryLevel(1, 5), 5);  // the stored level: nothing
    EXPECT_EQ(sound.getCategoryDb(1), -123);
    // The request is compared with the stored level before it is clamped. 7 differs from the
    // stored 5, so it is clamped to 5 and applied, replacing -123 with 0, whereas a request for 5
    // is skipped.
    EXPECT_EQ(sound.setCategoryLevel(1, 7), 5);  // clamped again and applied
    EXPECT_EQ(sound.getCategoryDb(1), 0);
    // Requests below the range end at 0, just as those above it end at 5; level 0 gives -10000.
    EXPECT_EQ(sound.setCategoryLevel(0, -3), 0);
    EXPECT_EQ(sound.getCategoryDb(0), -10000);
    EXPECT_EQ(sound.setCategoryLevel(2, 2), 2);  // voice uses the music column
    EXPECT_EQ(sound.getCategoryDb(2), -1200);
    // The sum is clamped too: 0 + 9 = 9 becomes 5. The top level of category 0 is -500 while that
    // of category 1 is 0, so the two read different columns of the level table.
    EXPECT_EQ(sound.addCategoryLevel(0, 9), 5);
    EXPECT_EQ(sound.getCategoryDb(0), -500);
}

TEST(ManagerTargets, OnlyManagersThatExistAreInstalled) {
    // Only this global is set, so installManagerTargets() meets null for the other managers and
    // has to leave their slots null.
    soundObjectManager = new DSoundObjectManager();
    installManagerTargets();
    EXPECT_NE(commandTargets.sound, nullptr);
    EXPECT_NE(systemVariableSources.sound, nullptr);
    // Absent managers stay absent: the volume words then leave the stored
    // volumes alone, and online play is off.
    EXPECT_EQ(commandTargets.network, nullptr);
    EXPECT_EQ(commandTargets.replay, nullptr);
    EXPECT_EQ(commandTargets.input, nullptr);
    EXPECT_EQ(commandTargets.scores, nullptr);
    EXPECT_EQ(systemVariableSources.network, nullptr);
    takeOutManagerTargets();
    EXPECT_EQ(commandTargets.sound, nullptr);
    delete soundObjectManager;
    soundObjectManager = nullptr;
}

// Taking out must compare before it clears: a slot is emptied only if it still holds the target
// this code installed.
TEST(ManagerTargets, ClearLeavesTargetsInstalledByOthers) {
    ReplayControl other;
    replayManager = new NewReplayManager();
    installManagerTargets();
    takeOutReplayManager();
    delete replayManager;
    replayManager = nullptr;
    // The slot is free since the replay manager was taken out, and now gets a foreign target. The
    // general take-out below must see that it is not its own and leave it.
    commandTargets.replay = &other;
    takeOutManagerTargets();
    EXPECT_EQ(commandTargets.replay, &other);
    EXPECT_EQ(commandTargets.network, nullptr);
    EXPECT_EQ(systemVariableSources.sound, nullptr);
    // The foreign target is a local object. The test empties the slot itself, or later tests would
    // find a pointer to an object that no longer exists.
    commandTargets.replay = nullptr;
}

// A release step takes its manager out of its own slots and leaves the
// others' alone, so nothing reaches a deleted manager.
TEST_F(TargetsTest, EachTakeOutEmptiesItsOwnSlotsOnly) {
    // Pairs a take-out function with a check that is true only when all the slots of that manager
    // are empty. The name serves the failure message alone.
    struct Case {
        const char* manager;
        void (*takeOut)();
        bool (*slotsEmpty)();
    };
    const Case cases[] = {
        {"network", &takeOutNetworkManager,
         [] { return commandTargets.network == nullptr && systemVariableSources.network == nullptr; }},
        {"input", &takeOutInputManager,
         [] {
             // The input manager is also reached through the pattern runtime services, so these
             // have to report it as absent along with the two slots.
             return commandTargets.input == nullptr && systemVariableSources.input == nullptr &&
                    !patternRuntimeServices().inputExists();
         }},
        {"sound", &takeOutSoundObjectManager,
         [] {
             // Sound has a third access path beside the two slots, soundCommandTarget(), which
             // must be null as well.
             return commandTargets.sound == nullptr && systemVariableSources.sound == nullptr &&
                    soundCommandTarget() == nullptr;
         }},
        {"replay", &takeOutReplayManager,
         [] {
             return commandTargets.replay == nullptr && systemVariableSources.replays == nullptr &&
                    gameStateServices.replay == nullptr;
         }},
    };
    for (const Case& taken : cases) {
        // Installing again in each round refills the slots emptied by the round before. The
        // managers stay alive throughout; only the slots change.
        installManagerTargets();
        taken.takeOut();
        for (const Case& other : cases) {
            // The addresses are equal only where a case meets itself. Of the 4 x 4 = 16 checks, 4
            // expect empty slots and 12 expect filled ones.
            EXPECT_EQ(other.slotsEmpty(), &other == &taken) << taken.manager << " taken out, " << other.manager;
        }
    }
}

// ---- Mouse step over the managers ----

namespace {

// Stands in for a script function and notes the first argument of each callWith(). Calls through
// call() leave no trace, so the recorded list shows that the argument form was used.
class CountingHook : public ScriptHook {
public:
    explicit CountingHook(std::vector<int32_t>& calls) : calls_(calls) {}
    int call() override { return 0; }
    void rebind() override {}
    int callWith(std::span<const ScriptArg> args) override {
        // std::get throws if the argument is of another type, so this line also checks that the
        // step passes an int32_t. At least one argument is required.
        calls_.push_back(std::get<int32_t>(args[0]));
        return 0;
    }

private:
    // A reference to the host's list, so the host must outlive the hooks it hands out.
    std::vector<int32_t>& calls_;
};

class ScriptHost : public object_fakes::GameHost {
public:
    ScriptHook* createGlobalFunction(NameId name) override {
        created.emplace_back(name.text());
        // Every request makes a new hook, but they all write to one list. The number of names in
        // created therefore tells how often a function was looked up, and calls tells how often
        // one was run.
        return new CountingHook(calls);
    }
    std::vector<std::string> created;
    std::vector<int32_t> calls;
};

// Owns the two managers the mouse step needs for as long as the object is in scope. Being a
// destructor, the clean-up also runs when a test leaves early.
struct MouseManagers {
    MouseManagers() {
        clickableManager = new ClickableManager();
        bulletObjectManager = new BulletObjectManager();
    }
    ~MouseManagers() {
        delete bulletObjectManager;
        bulletObjectManager = nullptr;
        delete clickableManager;
        clickableManager = nullptr;
    }
};

}  // namespace

TEST(GameMouseStep, CallsTheMoveFunctionEveryStepWithOneHandle) {
    ScriptHost host;
    MouseManagers managers;
    GameMouseStepHost mouseHost;
    MouseStep step(mouseHost);
    step.run();
    step.run();
    // Two runs but one name: the handle obtained in the first run is kept by the step and used
    // again in the second.
    EXPECT_EQ(host.created, std::vector<std::string>{"MouseMoveObject_Button"});
    EXPECT_EQ(host.calls, (std::vector<int32_t>{0, 0}));
}

TEST(GameMouseStep, TheManagersFollowTheMouseAtTheOrigin) {
    ScriptHost host;
    MouseManagers managers;
    // Starts at 1 so that the 0 expected below proves that the step wrote it.
    clickableManager->drag_ = 1;
    BulletObject* o = bulletObjectManager->plainobjectmgr_->createObject();
    object_fakes::placeCircle(*o, 0, 0, 5);
    // The step finds the object by its place and click settings, then registers it under group 3
    // and id 7, the pair by which findClickObject() is asked below.
    o->cold().clickEnabled_ = 1;
    o->cold().click_[2] = 10.0f;
    o->clickGroup_ = 3;
    o->clickId_ = 7;
    GameMouseStepHost mouseHost;
    MouseStep step(mouseHost);
    step.run();
    // Without a mouse device the pointer reads (0, 0): the object there is
    // under the mouse, registered in its click group, and no button is down.
    EXPECT_EQ(clickableManager->currX_, 0);
    EXPECT_EQ(clickableManager->currY_, 0);
    EXPECT_EQ(clickableManager->drag_, 0);
    EXPECT_EQ(bulletObjectManager->mouseObject_, o);
    EXPECT_EQ(bulletObjectManager->findClickObject(3, 7), o);
    EXPECT_EQ(clickableManager->cancelKick_, 0);
}

TEST(GameMouseStep, WithoutTheManagersNothingRuns) {
    ScriptHost host;
    GameMouseStepHost mouseHost;
    MouseStep step(mouseHost);
    EXPECT_EQ(step.run(), 0);
    // The script function is not even looked up when the managers are absent, although the host
    // could supply it.
    EXPECT_TRUE(host.created.empty());
}

// ---- Role-playing state ----

namespace {

class RolePlayingTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rpgCharacterInfoManager = new RPGCharacterInfoManager();
        // The magic manager is built on the character manager, which must therefore exist first
        // and be deleted last, as TearDown does.
        magicManager = new MagicManager(*rpgCharacterInfoManager);
        installManagerTargets();
    }
    void TearDown() override {
        takeOutManagerTargets();
        delete magicManager;
        magicManager = nullptr;
        delete rpgCharacterInfoManager;
        rpgCharacterInfoManager = nullptr;
    }
    // Given no managers on construction. It looks them up when called, so one host serves both the
    // tests with managers and the one that deletes them halfway.
    GameObjectHost host_;
};

}  // namespace

TEST_F(RolePlayingTargetsTest, TheObjectHostReachesTheCharacterAndMagicManagers) {
    RPGCharacterInfo& hero = *rpgCharacterInfoManager->party(1);
    // One available member at level 4 makes the party average 4.
    hero.available_ = 1;
    hero.level_ = 4;
    rpgCharacterInfoManager->addExpRate_ = 1.5;
    rpgCharacterInfoManager->addMoneyRate_ = 2.0;
    EXPECT_EQ(host_.averagePartyLevel(), 4);
    EXPECT_EQ(host_.expRate(), 1.5);
    EXPECT_EQ(host_.moneyRate(), 2.0);
    // Exactly 30 arrives in spite of the rate of 1.5, which would make 45: addExp() does not apply
    // the rate, and neither does addMoney() below. Both the member and the party total receive it.
    host_.addExp(30);
    EXPECT_EQ(hero.exp_, 30);
    EXPECT_EQ(rpgCharacterInfoManager->getPartyCommonInfo().getExp(), 30);
    // The sum passes the 32-bit range: 0xFFFFFFFF + 1 is 0x100000000, where a 32-bit total would
    // wrap to 0.
    host_.addMoney(0xFFFFFFFFu);
    host_.addMoney(1);
    EXPECT_EQ(rpgCharacterInfoManager->getPartyCommonInfo().money(), UInt128(0x100000000ull));
    EXPECT_EQ(rpgCharacterInfoManager->findCharacterInfo(2, 9), nullptr);
    // findCharacterInfo() only looks and leaves a missing entry missing; touchCharacter() creates
    // it.
    host_.touchCharacter(2, 9);
    EXPECT_NE(rpgCharacterInfoManager->findCharacterInfo(2, 9), nullptr);

    hero.strBase_ = 40;
    // The buff holds the difference and not the new strength: 40 x 1.5 = 60, and 60 - 40 = 20. It
    // is read after updateMagic(), which works it out.
    magicManager->createMagic(MagicSide::Party, kMagicOpMul, kMagicTimed, MagicManager::kStr, 1, 5, 1.5);
    host_.updateMagic();
    EXPECT_EQ(hero.strBuff_, 20);
}

TEST_F(RolePlayingTargetsTest, AddMoneyAndTheMyVariablesSeeTheParty) {
    ASSERT_NE(commandTargets.party, nullptr);
    commandTargets.party->setMoneyValue(UInt128(25));
    EXPECT_EQ(rpgCharacterInfoManager->getPartyCommonInfo().getMoney(), 25u);
    EXPECT_EQ(rpgCharacterInfoManager->getPartyCommonInfo().getMoneyFig(), 2);

    ASSERT_NE(systemVariableSources.characters, nullptr);
    RPGCharacterInfo& enemy = *rpgCharacterInfoManager->getCharacterInfo(2, 3);
    enemy.hp_ = 12;
    enemy.speedBase_ = 1.75;
    enemy.speedBuff_ = 0.5;
    CharacterRecord* record = systemVariableSources.characters->getCharacterInfo(2, 3);
    // The view hands out the manager's own entry, not a copy, so readStats() below sees the values
    // just written.
    EXPECT_EQ(record, &enemy);
    CharacterStats stats;
    ASSERT_TRUE(systemVariableSources.characters->readStats(*record, stats));
    EXPECT_EQ(stats.hp, 12);
    // The fraction is cut off, not rounded: 1.75 gives 1. The buff of 0.5 is not mixed in either,
    // as 2.25 would give 2.
    EXPECT_EQ(stats.speedBase, 1);
}

TEST_F(RolePlayingTargetsTest, WithoutTheManagersTheHostIsAtRest) {
    takeOutManagerTargets();
    delete magicManager;
    magicManager = nullptr;
    delete rpgCharacterInfoManager;
    rpgCharacterInfoManager = nullptr;
    EXPECT_EQ(commandTargets.party, nullptr);
    // Without managers the host answers with neutral values: level 1 and rates of 1.0, which leave
    // a product unchanged.
    EXPECT_EQ(host_.averagePartyLevel(), 1);
    EXPECT_EQ(host_.expRate(), 1.0);
    // These four calls have no result to compare. They must simply return without touching the
    // deleted managers.
    host_.addExp(5);
    host_.addMoney(5);
    host_.updateMagic();
    host_.touchCharacter(1, 1);
}
