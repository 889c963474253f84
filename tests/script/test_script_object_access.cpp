// Object access, variables, input and hooks, called from Lua: sub-function
// flags, variables of the object, its parent and other objects, keyboard
// words (live, game and replayed), click objects, the user-data path, the
// pattern setters and the hook setters.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "tests/script/script_object_fixture.h"
#include "tests/sound_input/fake_input_backend.h"

namespace {

class AccessTest : public ScriptObjectTest {
protected:
    // The new object does not become current. A test that wants the script to act on it sets
    // manager().current_ itself.
    BulletObject* other() {
        BulletObject* o = manager().bulletmgr_->createObject();
        return o;
    }
};

// AddSubFunction returns the index of the new sub-function, starting at 0. The receiver's name is
// the key under which its hook counts its runs in the Lua table calls.
TEST_F(AccessTest, SubFunctionsAreNumberedInOrder) {
    lua("a = AddSubFunction('hook', 'one')\nb = AddSubFunction('hook', 'two')");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 1.0);
    step();
    EXPECT_EQ(number("calls.one"), 1.0);
    EXPECT_EQ(number("calls.two"), 1.0);
}

TEST_F(AccessTest, SubFunctionFlagsStayWithTheirIndex) {
    struct Case {
        const char* script;
        // The whole flag array is compared. In the first case a and b take 0 and 1, the flag for 5
        // stretches the array to six entries with zeros between, and c then takes index 2 and
        // turns its zero into 1.
        std::vector<int32_t> flags;
        std::vector<const char*> running;  // receivers whose hook ran in one step
    };
    const Case cases[] = {
        // A flag set ahead keeps its index; the next sub-function is enabled
        // at its own index.
        {"AddSubFunction('hook', 'a')\nAddSubFunction('hook', 'b')\nSetSubFunctionEnable(5, 1)\n"
         "n = AddSubFunction('hook', 'c')",
         {1, 1, 1, 0, 0, 1},
         {"a", "b", "c"}},
        // Disabled ahead: the sub-function that comes to that index starts
        // enabled all the same (adding enables).
        {"AddSubFunction('hook', 'a')\nSetSubFunctionEnable(1, 0)\nn = AddSubFunction('hook', 'b')",
         {1, 1},
         {"a", "b"}},
        // A negative index names nothing.
        {"AddSubFunction('hook', 'a')\nSetSubFunctionEnable(-1, 0)\nSetSubFunctionEnable(-3, 7)", {1}, {"a"}},
        {"AddSubFunction('hook', 'a')\nSetSubFunctionEnable(0, 0)", {0}, {}},
        // Far past anything an object holds: ignored, nothing allocated.
        {"AddSubFunction('hook', 'a')\nSetSubFunctionEnable(2000000000, 1)", {1}, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case needs its own object, since the indexes and the flags start from nothing only
        // on a new one.
        BulletObject* o = manager().bulletmgr_->createObject();
        manager().current_ = o;
        // The counts are emptied because all cases use the same receiver names.
        lua("calls = {}\n" + std::string(c.script));
        EXPECT_EQ(o->coldView().subFuncEnabled_, c.flags);
        // Runs the hooks of this one object exactly once, so a hook that is enabled counts 1 and
        // one that is disabled leaves no entry, which reads as "nil".
        o->execHooks();
        for (const std::string r : {"a", "b", "c"}) {
            const bool runs = std::find(c.running.begin(), c.running.end(), r) != c.running.end();
            EXPECT_EQ(text("calls." + r), runs ? "1" : "nil") << r;
        }
        o->setVanish(1);
    }
    manager().current_ = creator_;
    lua("AddSubFunction('hook', 'x')\nAddSubFunction('hook', 'y')\nSetSubFunctionEnable(5, 1)\n"
        "m = AddSubFunction('hook', 'z')");
    // The next index comes from the number of sub-functions, not from the length of the flag
    // array: two exist, so z gets 2 although the flags already reach index 5.
    EXPECT_EQ(number("m"), 2.0);
}

TEST_F(AccessTest, LocalVariablesAndTextsOfTheObject) {
    // Variables that were never set read as 0 and texts as empty, without an error. AddLocalVar
    // works on the stored value, so 2.5 + 1 gives 3.5.
    lua("a = GetLocalVar('never')\ns = GetLocalStr('never')\n"
        "SetLocalVar('v', 2.5)\nAddLocalVar('v', 1)\nb = GetLocalVar('v')\n"
        "SetLocalStr('t', 'hello')\nt = GetLocalStr('t')\n"
        "SetGlobalVar('g', 4)\ng = GetGlobalVar('g')\nh = GetGlobalVar('neverset')");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(text("s"), "");
    EXPECT_EQ(number("b"), 3.5);
    EXPECT_EQ(text("t"), "hello");
    EXPECT_EQ(number("g"), 4.0);
    EXPECT_EQ(number("h"), 0.0);
    // Read back from C++ as well, to show that the values live in the object and in gameInfo and
    // not merely in the Lua state.
    EXPECT_EQ(creator_->getLocalVar(NameId::intern("v")), 3.5);
    EXPECT_EQ(gameInfo->getGlobalVar("g"), 4.0);
}

TEST_F(AccessTest, ParentFormsNeedALiveParent) {
    // The current object has no parent here, so the writes are dropped and the reads give 0 and an
    // empty text.
    lua("a = GetLocalVar_Parent('v')\nSetLocalVar_Parent('v', 3)\nAddLocalVar_Parent('v', 1)\n"
        "SetLocalStr_Parent('t', 'x')\ns = GetLocalStr_Parent('t')");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(text("s"), "");

    BulletObject* child = manager().bulletmgr_->createObject();
    ASSERT_TRUE(script::linkToParent(*child, *creator_));
    // With the child current, the same calls must reach creator_, where 3 + 1 leaves 4.
    manager().current_ = child;
    lua("SetLocalVar_Parent('v', 3)\nAddLocalVar_Parent('v', 1)\nSetLocalStr_Parent('t', 'x')\n"
        "a = GetLocalVar_Parent('v')\ns = GetLocalStr_Parent('t')");
    EXPECT_EQ(number("a"), 4.0);
    EXPECT_EQ(text("s"), "x");
    EXPECT_EQ(creator_->getLocalVar(NameId::intern("v")), 4.0);

    // Vanishing only marks the parent, so creator_ can still be read from C++ below. There it
    // keeps its 4, which shows that the write of 9 was dropped and not just hidden from the read.
    creator_->setVanish(1);
    lua("SetLocalVar_Parent('v', 9)\na = GetLocalVar_Parent('v')\ns = GetLocalStr_Parent('t')");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(text("s"), "");
    EXPECT_EQ(creator_->getLocalVar(NameId::intern("v")), 4.0);
}

TEST_F(AccessTest, ObjectFormsActOnlyOnALiveBulletObject) {
    BulletObject* target = other();
    // GetThis() refers to the current object, so target has to be current for a moment to get a
    // reference to it. creator_ then takes over, so the calls below really act on another object.
    manager().current_ = target;
    lua("target = GetThis()");
    manager().current_ = creator_;
    lua("SetLocalVar_Object('v', 2, target)\nAddLocalVar_Object('v', 1, target)\n"
        "a = GetLocalVar_Object('v', target)\nSetLocalStr_Object('t', 'y', target)\n"
        "s = GetLocalStr_Object('t', target)");
    EXPECT_EQ(number("a"), 3.0);
    EXPECT_EQ(text("s"), "y");
    // Anything else is no object: nil, numbers, texts, tables, a holder of
    // another class, the reference of a vanished object.
    target->setVanish(1);
    // The last entry is the Lua variable target, whose object has just vanished. The others are of
    // the wrong type or class.
    for (const char* value : {"nil", "5", "'text'", "{}", "GameObject()", "Xtal_ColorARGB()", "target"}) {
        SCOPED_TRACE(value);
        lua(std::string("local v = ") + value +
            "\nSetLocalVar_Object('v', 9, v)\nAddLocalVar_Object('v', 9, v)\nSetLocalStr_Object('t', 'z', v)\n"
            "a = GetLocalVar_Object('v', v)\ns = GetLocalStr_Object('t', v)");
        EXPECT_EQ(number("a"), 0.0);
        EXPECT_EQ(text("s"), "");
    }
    // Still 2 + 1 = 3 from the calls made while it was alive: none of the writes of 9 came
    // through.
    EXPECT_EQ(target->getLocalVar(NameId::intern("v")), 3.0);
    // A holder of the class is an object of its own.
    lua("local h = BulletObject()\nSetLocalVar_Object('v', 6, h)\na = GetLocalVar_Object('v', h)");
    EXPECT_EQ(number("a"), 6.0);
}

TEST_F(AccessTest, TheReferenceOfARemovedObjectNamesNothingEvenWhenItsBlockIsReused) {
    BulletObject* target = other();
    manager().current_ = target;
    lua("dead = GetThis()");
    manager().current_ = creator_;
    // From the step() below on, this pointer must not be used any more; only the Lua reference
    // named dead is.
    target->setVanish(1);
    step();  // the pass removes it and its block goes back to the pool
    // Created right after the removal so that it can get the freed block. Anything written through
    // the dead reference would then land in this object, which the checks at the end look for.
    BulletObject* reused = manager().bulletmgr_->createObject();
    lua("SetLocalVar_Object('v', 9, dead)\na = GetLocalVar_Object('v', dead)\n"
        "SetSpeed_Object(5, dead)\nSetStun_Object(dead)\nb = IsStun_Object(dead)");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 0.0);
    EXPECT_EQ(reused->getLocalVar(NameId::intern("v")), 0.0);
    EXPECT_EQ(reused->speed_, 0.0f);
    EXPECT_FALSE(reused->isStunned());
}

TEST_F(AccessTest, AHookSetTwiceReplacesTheFirstAndCallsTheFactoryOncePerCall) {
    lua("SetPresentFunction('hook', 'first')\nSetPresentFunction('hook', 'second')");
    // The factory runs once for each SetPresentFunction call, including the one whose hook is
    // replaced before it ever runs.
    EXPECT_EQ(number("factories"), 2.0);
    step(2);
    EXPECT_EQ(text("calls.first"), "nil");
    EXPECT_EQ(number("calls.second"), 2.0);
}

TEST_F(AccessTest, AHookMayReplaceItselfWhileItRuns) {
    // The hook sets its own slot again while it is running, so the function being executed is the
    // one that gets replaced. It must stay valid until it returns. The counter is a global, so it
    // survives each replacement.
    lua("function selfish(receiver)\n"
        "  return function()\n"
        "    replaced = (replaced or 0) + 1\n"
        "    SetPresentFunction('selfish', nil)\n"
        "    SetRevengeFunction('hook', 'r')\n"
        "  end\n"
        "end\n"
        "SetPresentFunction('selfish', nil)");
    step(3);
    // One run for each of the three steps shows that every replacement is called in its turn, and
    // not within the step that set it.
    EXPECT_EQ(number("replaced"), 3.0);
    EXPECT_TRUE(lastScriptErrorText.empty()) << lastScriptErrorText;
}

TEST_F(AccessTest, EveryHookSetterFillsItsSlot) {
    using Slot = ScriptHook* ObjectCold::*;
    // Each setter is paired with the field it must fill, as a pointer to member, so one loop can
    // check them all.
    const std::pair<const char*, Slot> setters[] = {
        {"SetRevengeFunction", &ObjectCold::revengeFunc_},
        {"SetPresentFunction", &ObjectCold::presentFunc_},
        {"SetDamageFunction", &ObjectCold::damageFunc_},
        {"SetDoTFunction", &ObjectCold::dotFunc_},
        {"SetStunFunction", &ObjectCold::stunFunc_},
        {"SetStunPresentFunction", &ObjectCold::stunPresentFunc_},
        {"SetKeyFunction", &ObjectCold::keyFunc_},
    };
    for (const auto& [name, slot] : setters) {
        SCOPED_TRACE(name);
        // The slot must still be empty, which also shows that no setter earlier in the list filled
        // it by mistake.
        EXPECT_EQ(creator_->coldView().*slot, nullptr);
        // The setter's own name serves as the receiver, so every slot counts under a key of its
        // own.
        lua(std::string(name) + "('hook', '" + name + "')");
        ASSERT_NE(creator_->coldView().*slot, nullptr);
        (creator_->coldView().*slot)->call();
        EXPECT_EQ(number(std::string("calls.") + name), 1.0);
    }
    lua("WaitDamage()");
    EXPECT_EQ(creator_->damagePending_, 0);
}

TEST_F(AccessTest, PatternSettersStartTheirElementOnTheCurrentObject) {
    BulletML_Node_Manager& document = *runner_->document();
    // Kept only to show that SetBML replaces the runtime the object already had.
    ObjectRuntime* before = creator_->runtime_;
    lua("SetBML('spin', 0)\nSetPresentBML('spin', 1)\nSetDamageBML('hurt', 2)\nSetRevengeBML('avenge', 3)");
    // The cast is unchecked and the pointer is dereferenced, so this may be called only on a
    // runtime that exists and is an ExBulletML_Runtime.
    const auto root = [](ObjectRuntime* r) { return static_cast<ExBulletML_Runtime*>(r)->root_; };
    ASSERT_NE(creator_->runtime_, before);
    EXPECT_EQ(root(creator_->runtime_), document.findNode(idOf(BulletMLCommand::action), WNameId::intern(L"spin")));
    // The second argument decides firstRun_: 0 clears it and 1 sets it. Both runtimes start from
    // the same "spin" node but keep this flag separately.
    EXPECT_FALSE(static_cast<ExBulletML_Runtime*>(creator_->runtime_)->firstRun_);
    EXPECT_EQ(root(creator_->presentRuntime_), root(creator_->runtime_));
    EXPECT_TRUE(static_cast<ExBulletML_Runtime*>(creator_->presentRuntime_)->firstRun_);
    // The damage and revenge labels are looked up under their own element kinds, not among the
    // actions.
    EXPECT_EQ(root(creator_->damageRuntime_),
              document.findNode(idOf(BulletMLCommand::damage), WNameId::intern(L"hurt")));
    EXPECT_EQ(root(creator_->revengeRuntime_),
              document.findNode(idOf(BulletMLCommand::revenge), WNameId::intern(L"avenge")));
    step(2);
    // Checked after two steps, so the action was not only attached but also ran.
    EXPECT_EQ(creator_->direction_, 90.0f);
}

TEST_F(AccessTest, ALongLabelIsCutAt127Characters) {
    lua("SetBML('" + std::string(200, 'x') + "', 0)");
    ASSERT_NE(creator_->runtime_, nullptr);
    EXPECT_EQ(static_cast<ExBulletML_Runtime*>(creator_->runtime_)->root_,
              runner_->document()->findNode(idOf(BulletMLCommand::action), WNameId::intern(
                                                                                std::wstring(127, L'x'))));
    step(2);
    // Two failed lookups would compare equal above, as both give null. The direction of 45 shows
    // that an action was really found under the cut label and ran.
    EXPECT_EQ(creator_->direction_, 45.0f);
}

TEST_F(AccessTest, AMissingLabelOfALenientDocumentLeavesTheRuntimeIdle) {
    // Set before the call, since the label is looked up when SetBML runs.
    runner_->document()->lenient_ = 1;
    lua("SetBML('nosuchaction', 0)");
    // The object still gets a runtime, only without a root element, and stepping it must be
    // harmless.
    ASSERT_NE(creator_->runtime_, nullptr);
    EXPECT_EQ(static_cast<ExBulletML_Runtime*>(creator_->runtime_)->root_, nullptr);
    step(2);
    EXPECT_EQ(creator_->direction_, 0.0f);
}

TEST_F(AccessTest, AClickGroupNeverClickedLooksUpIdZero) {
    BulletObject* target = other();
    // The object has id 0 in group 7, the id a group without a click falls back to. That is why
    // ExistClickObject(7) finds it although nothing was clicked.
    target->clickGroup_ = 7;
    target->clickId_ = 0;
    manager().registerClickObject(target);
    lua("a = ExistClickObject(7)\nb = ExistClickObjectID(7, 0)\nc = IsExistClickObjectID(7, 1)\n"
        "o = GetClickObject(7)\np = GetClickObjectID(7, 3)");
    EXPECT_EQ(number("a"), 1.0);
    EXPECT_EQ(number("b"), 1.0);
    EXPECT_EQ(number("c"), 0.0);
    EXPECT_TRUE(holds("o", target));
    EXPECT_EQ(text("p"), "nil");
    // The group has an entry of its own by now, with id 0. at() throws if the entry is missing.
    EXPECT_EQ(clicks_->lastClickGroups_.at(7), 0);
    // This makes 3 the last clicked id of group 7. No registered object has that id, so the group
    // lookup fails while target is still there under id 0.
    lua("SetClickObject(7, 3)\na = ExistClickObject(7)");
    EXPECT_EQ(number("a"), 0.0);
    // The id still matches and the object is still registered, so only its vanished state can make
    // the lookup fail.
    target->setVanish(1);
    lua("b = ExistClickObjectID(7, 0)");
    EXPECT_EQ(number("b"), 0.0);
}

TEST_F(AccessTest, TheUserDataPathHasASpaceBeforeEveryCharacter) {
    // systemInfo is shared with other tests, so the directory is put back at the end. The loop
    // uses EXPECT and not ASSERT, so a mismatch does not skip that line.
    const std::string saved = systemInfo->getBaseDir();
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"/a/", " / a /"},
        {"/データ/", " / デ ー タ /"},
    };
    for (const auto& [root, expected] : cases) {
        systemInfo->setBaseDir(root);
        lua("p = GetSpecialPathJString()");
        EXPECT_EQ(text("p"), expected) << root;
    }
    systemInfo->setBaseDir(saved);
}

TEST_F(AccessTest, NamesAndExistence) {
    // SetName renames the current object, while the enemy is found under 'hook', the text it was
    // created with. It is found at once, without a step in between.
    lua("SetName('boss')\nCreateBulletEnemy(1, 1, 'hook', nil)\na = IsObjectExist('hook')\n"
        "b = IsObjectExist('nothing')");
    EXPECT_EQ(creator_->getNameId(), NameId::intern("boss"));
    EXPECT_EQ(number("a"), 1.0);
    EXPECT_EQ(number("b"), 0.0);
}

// ---- input ------------------------------------------------------------------------------

constexpr uint8_t kDikReturn = 28;
// These are DirectInput scan codes, which the fake backend takes. Scripts use key names or the
// input manager's own key codes instead.
constexpr uint8_t kDikShift = 42;
constexpr uint8_t kDikA = 30;
constexpr uint8_t kDikEscape = 1;

// Adds the replay and input managers on top of a fake keyboard. A test presses keys on input_,
// calls inputManager->update() once per frame and then reads the result from Lua.
class KeyboardTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        // The backend is in place before the input manager is created and initialised, so that it
        // does not start without one.
        platform::input::setInputBackend(&input_);
        replayManager = new NewReplayManager();
        inputManager = new DInputManager();
        inputManager->init();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp. The global backend pointer is cleared before
        // input_ is destroyed along with the fixture.
        delete inputManager;
        inputManager = nullptr;
        delete replayManager;
        replayManager = nullptr;
        platform::input::setInputBackend(nullptr);
        AccessTest::TearDown();
    }
    FakeInputBackend input_;
};

TEST_F(KeyboardTest, TheOkKeyHeldThreeFramesSetsTheLowThreeBits) {
    input_.key(kDikReturn, true);
    // Each update with the key down adds one set bit, so three give 1 + 2 + 4 = 7. The test masks
    // the word with 7 and leaves the higher bits open.
    for (int i = 0; i < 3; ++i) {
        inputManager->update();
    }
    lua("w = GetKeyboardInput('KEY_OK')\nr = GetKeyboardInputRaw('KEY_OK')\nu = GetKeyboardInput('NO_SUCH_KEY')");
    EXPECT_EQ(static_cast<int>(number("w")) & 7, 7);
    EXPECT_EQ(static_cast<int>(number("r")) & 7, 7);
    EXPECT_EQ(number("u"), 0.0);
}

TEST_F(KeyboardTest, DirectNumNeedsTheModifiersOfItsMode) {
    input_.key(kDikA, true);
    input_.key(kDikShift, true);
    inputManager->update();
    // The function takes the input manager's key code, not the scan code, so the code is looked up
    // by name. With Shift down only mode 2 answers: mode 0 fails although A is held, because a
    // modifier is pressed.
    lua("a = GetKeyboardInputDirectNum(" + std::to_string(inputManager->getKeyCodeByName("KEY_A")) +
        ", 0)\nb = GetKeyboardInputDirectNum(" + std::to_string(inputManager->getKeyCodeByName("KEY_A")) +
        ", 2)\nc = GetKeyboardInputDirectNum(" + std::to_string(inputManager->getKeyCodeByName("KEY_A")) +
        ", 1)");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 1.0);
    EXPECT_EQ(number("c"), 0.0);
}

TEST_F(KeyboardTest, DuringPlaybackTheFixedMapKeysAnswerTheReplayedKeys) {
    // One replayed step: up and OK (logical 0) down; the keyboard holds A,
    // Escape and nothing else.
    const uint8_t stream[] = {0x00, 0x11};
    // Playback needs the stream loaded, the replay manager in playback mode and the playing flag
    // set, all before update() reads the step.
    inputManager->replayReader_->load(stream, sizeof stream);
    replayManager->mode_ = NewReplayManager::kModePlayback;
    inputManager->replayFlags_ = DInputManager::kReplayPlaying;
    input_.key(kDikA, true);
    input_.key(kDikEscape, true);
    inputManager->update();
    // KEY_UP, KEY_Z and KEY_OK are not held on the keyboard, so their 1 can come only from the
    // replay. KEY_A is held and must still read 0.
    lua("up = GetKeyboardInput('KEY_UP')\nz = GetKeyboardInput('KEY_Z')\nok = GetKeyboardInputRaw('KEY_OK')\n"
        "a = GetKeyboardInput('KEY_A')\nesc = GetKeyboardInput('KEY_ESC')\nshift = GetKeyboardInput('KEY_SHIFT')");
    EXPECT_EQ(number("up"), 1.0);
    EXPECT_EQ(number("z"), 1.0);
    EXPECT_EQ(number("ok"), 1.0);
    EXPECT_EQ(number("a"), 0.0) << "A is logical key 5, up in the replay";
    EXPECT_EQ(number("esc"), 1.0) << "Escape reads the keyboard";
    EXPECT_EQ(number("shift"), 0.0);
    // Once the played stage has ended the keyboard answers again.
    inputManager->replayFlags_ |= DInputManager::kReplayFinished;
    // No update() runs after the flag changes, yet A now reads 1. The live key states were
    // therefore kept during playback, and the choice between them and the replay is made at the
    // time of reading.
    lua("up = GetKeyboardInput('KEY_UP')\na = GetKeyboardInput('KEY_A')");
    EXPECT_EQ(number("up"), 0.0);
    EXPECT_EQ(number("a"), 1.0);
}

}  // namespace
