// The mouse step: mapping, the outside test, cancel, selection and decision
// by click mode and group, and the script call.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Src/game/mouse_step.h"
#include "Src/objects/bullet_object.h"
#include "shared/system_info.h"

namespace {

// Writes each argument into the host's list through a reference. The step owns this object, so the
// host has to be destroyed after the step.
class CountingFunction : public MouseScriptFunction {
public:
    explicit CountingFunction(std::vector<int32_t>& calls) : calls_(calls) {}
    void call(int32_t argument) override { calls_.push_back(argument); }

private:
    std::vector<int32_t>& calls_;
};

// Replaces the managers and the mouse with plain fields. A test sets the inputs, runs the step and
// reads what the step wrote back. The counters show which stages ran, and the object pointers are
// borrowed from the test.
class FakeHost : public MouseStepHost {
public:
    bool clickableExists() const override { return exists; }
    int32_t clickableState() const override { return state; }
    void setClickableState(int32_t s) override { state = s; }
    void setCurrentPosition(int32_t x, int32_t y) override { current = {x, y}; }
    void setLastClickPosition(int32_t x, int32_t y) override { lastClick = {x, y}; }
    void setLastClickGroup(int32_t group, int32_t id) override { lastGroup[group] = id; }
    // Looks up in two stages: the group gives the last id, then group and id give the object. Null
    // comes back when the group has no id or when no object is listed under the pair.
    BulletObject* lastClickObject(int32_t group) override {
        const auto lit = lastGroup.find(group);
        if (lit == lastGroup.end()) {
            return nullptr;
        }
        const auto object = clickTable.find({group, lit->second});
        return object != clickTable.end() ? object->second : nullptr;
    }
    bool lastClickResetFlag() const override { return resetFlag; }
    void clearLastClickResetFlag() override { resetFlag = false; }
    void setCancelKick(int32_t kick) override { cancelKick = kick; }
    void setDrag(int32_t d) override { drag = d; }
    void rebuildClickGroups() override { ++rebuilds; }
    BulletObject* hitTestMouse(int32_t x, int32_t y) override {
        // Notes the position after mapping, then returns the preset object wherever the pointer
        // is. An empty list means the step never got as far as the hit test.
        hitTests.push_back({x, y});
        return onMouse;
    }
    BulletObject* findClickActionObject() override { return actionObject; }
    // Ignores the group asked for, so the flag disables whichever group the step checks.
    bool isClickGroupDisabled(int32_t) override { return groupDisabled; }
    void updateClickStates() override { ++stateUpdates; }
    int32_t mouseX() override { return x; }
    int32_t mouseY() override { return y; }
    int32_t mouseWheel() override { return 0; }
    int32_t mouseButton(int32_t button) override { return buttons[button]; }
    int32_t configuredClickKey() override { return configured; }
    // A code that no test has set is inserted as 0 by the map, so unset keys read as not pressed.
    int32_t inputCode(int32_t code) override { return codes[code]; }
    std::unique_ptr<MouseScriptFunction> createGlobalFunction(const char* name) override {
        created.push_back(name);
        return std::make_unique<CountingFunction>(scriptCalls);
    }

    bool exists = true;
    // The click state left by the previous step; 1 is the resting value from which a press can
    // decide.
    int32_t state = 1;
    std::pair<int32_t, int32_t> current{-1, -1}, lastClick{-1, -1};
    std::map<int32_t, int32_t> lastGroup;
    std::map<std::pair<int32_t, int32_t>, BulletObject*> clickTable;
    // Starts as true so that a test can see it being cleared. In the same way, -1 in drag and in
    // the positions means that the step has not written them.
    bool resetFlag = true;
    int32_t cancelKick = 0;
    int32_t drag = -1;
    int rebuilds = 0;
    std::vector<std::pair<int32_t, int32_t>> hitTests;
    BulletObject* onMouse = nullptr;
    BulletObject* actionObject = nullptr;
    bool groupDisabled = false;
    int stateUpdates = 0;
    int32_t x = 512, y = 288;
    int32_t buttons[3] = {0, 0, 0};
    int32_t configured = 0;
    std::map<int32_t, int32_t> codes;
    std::vector<std::string> created;
    std::vector<int32_t> scriptCalls;
};

class MouseStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        info = std::make_unique<SystemInfo>();
        // The global only borrows the object. TearDown sets it to null before the fixture's
        // members are destroyed, so it does not outlive what it points to.
        systemInfo = info.get();
    }
    void TearDown() override { systemInfo = nullptr; }

    std::unique_ptr<SystemInfo> info;
    // Declared before the step, which keeps a reference to it. Members are destroyed in reverse
    // order, so the step goes first.
    FakeHost host;
    MouseStep step{host};
};

// Values of a button or key as the step reads them, with 0 for up: click mode 1 decides on 1, mode
// 2 decides on 2, and 3 drags.
constexpr int32_t kPressed = 1, kHeld = 3, kReleased = 2;

}  // namespace

TEST_F(MouseStepTest, MapsThePointerOntoTheVirtualScreen) {
    // In a window the window size is the scale: 1000 x 1024 / 2048 = 500 and 500 x 576 / 1152 =
    // 250.
    info->windowed_ = 1;
    info->windowWidth_ = 2048;
    info->windowHeight_ = 1152;
    host.x = 1000;
    host.y = 500;
    step.run();
    EXPECT_EQ(host.current, std::make_pair(500, 250));
    // Outside windowed mode the client size is used and the window size is ignored: 512 x 1024 /
    // 512 = 1024 and 288 x 576 / 288 = 576.
    info->windowed_ = 0;
    info->clientWidth_ = 512;
    info->clientHeight_ = 288;
    host.x = 512;
    host.y = 288;
    step.run();
    EXPECT_EQ(host.current, std::make_pair(1024, 576));  // the edge is inside
    EXPECT_EQ(host.hitTests.size(), 2u);
}

TEST_F(MouseStepTest, PointerOutsideTheScreenTestsNothingAndCallsNoScript) {
    // One pair for each side of the screen. The upper ones lie a single unit past the last valid
    // position, 1024 or 576, which the mapping test accepts. No sizes are set here, so the pointer
    // is taken one to one.
    for (auto [x, y] :
         {std::pair{-1, 10}, std::pair{10, -5}, std::pair{1025, 0}, std::pair{0, 577}}) {
        host.x = x;
        host.y = y;
        host.buttons[0] = kPressed;
        step.run();
    }
    EXPECT_TRUE(host.hitTests.empty());
    EXPECT_EQ(host.stateUpdates, 0);
    EXPECT_TRUE(host.scriptCalls.empty());
    EXPECT_EQ(host.rebuilds, 4);  // the click groups are rebuilt first
}

TEST_F(MouseStepTest, NoClickableManagerDoesNothing) {
    host.exists = false;
    step.run();
    // The missing manager ends the step before the click groups are rebuilt, earlier than a
    // pointer outside the screen does.
    EXPECT_EQ(host.rebuilds, 0);
    EXPECT_TRUE(host.scriptCalls.empty());
}

TEST_F(MouseStepTest, TheScriptFunctionIsMadeOnceAndCalledEveryStep) {
    for (int i = 0; i < 5; ++i) {
        step.run();
    }
    EXPECT_EQ(host.created, std::vector<std::string>{"MouseMoveObject_Button"});
    EXPECT_EQ(host.scriptCalls, (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

TEST_F(MouseStepTest, RightClickSetsTheCancelKickInsteadOfSelecting) {
    BulletObject action;
    host.actionObject = &action;
    // Left and right are pressed together to show which wins: the right button cancels, and the
    // left click decides nothing in that step.
    host.buttons[0] = kPressed;
    host.buttons[1] = kPressed;
    step.run();
    EXPECT_EQ(host.cancelKick, 1);
    EXPECT_EQ(action.pendingClickState_, 0);
    // A cancel skips only the selection; the state update and the script call still follow.
    EXPECT_EQ(host.stateUpdates, 1);
    EXPECT_EQ(host.scriptCalls.size(), 1u);
}

TEST_F(MouseStepTest, CancelButtonsFollowTheirSwitches) {
    struct Case {
        int32_t rightOff;
        int32_t middleOff;
        int button;
        int32_t kick;
    };
    // Button 1 obeys rightOff alone and button 2 obeys middleOff alone, with 1 meaning switched
    // off. In the third case the right button is allowed, but the middle one is pressed while its
    // own switch is off, so there is no kick.
    for (const Case c : {Case{0, 1, 1, 1}, Case{1, 1, 1, 0}, Case{0, 1, 2, 0}, Case{0, 0, 2, 1}}) {
        // A fresh host for each case keeps an earlier kick from being counted again. The system
        // info is shared, so both switches are written every time.
        FakeHost h;
        MouseStep s{h};
        info->rightCancelOff_ = c.rightOff;
        info->middleCancelOff_ = c.middleOff;
        h.buttons[c.button] = kPressed;
        s.run();
        EXPECT_EQ(h.cancelKick, c.kick) << c.rightOff << c.middleOff << c.button;
    }
}

TEST_F(MouseStepTest, KeyOkCountsAsALeftClick) {
    BulletObject action;
    host.actionObject = &action;
    // The mouse buttons stay at 0, so the decision can come only from the key.
    host.codes[MouseStep::kKeyOk] = kPressed;
    step.run();
    EXPECT_EQ(action.pendingClickState_, kClickDecided);
    EXPECT_EQ(host.lastClick, std::make_pair(512, 288));
    // The press moves the click state from 1 to 2, the value the release cases of the next test
    // start from.
    EXPECT_EQ(host.state, 2);
}

TEST_F(MouseStepTest, DecisionOnPressOrOnReleaseByClickMode) {
    struct Case {
        int32_t mode;
        int32_t button;
        int32_t previous;
        uint8_t pending;
    };
    // Mode 1 decides on the press and mode 2 on the release; the other event leaves the object
    // alone. The last case shows that the previous state counts too: a press in mode 1 decides
    // nothing when the state was 4.
    for (const Case c :
         {Case{1, kPressed, 1, kClickDecided}, Case{1, kReleased, 2, 0}, Case{2, kPressed, 1, 0},
          Case{2, kReleased, 2, kClickDecided}, Case{1, kPressed, 4, 0}}) {
        FakeHost h;
        MouseStep s{h};
        BulletObject action;
        h.actionObject = &action;
        h.state = c.previous;
        h.buttons[0] = c.button;
        info->clickMode_ = c.mode;
        s.run();
        EXPECT_EQ(action.pendingClickState_, c.pending) << c.mode << " " << c.button;
    }
}

TEST_F(MouseStepTest, DisabledGroupOneBlocksTheDecision) {
    BulletObject action;
    host.actionObject = &action;
    host.groupDisabled = true;
    host.buttons[0] = kPressed;
    step.run();
    EXPECT_EQ(action.pendingClickState_, 0);
    // The state stays at 1, where an accepted press would have moved it to 2. The click is thus
    // ignored as a whole, not just kept from the object.
    EXPECT_EQ(host.state, 1);
}

TEST_F(MouseStepTest, HoldingDragsAndSelectsGroupOneInModeTwo) {
    BulletObject object;
    object.clickGroup_ = 1;
    object.clickId_ = 7;
    host.onMouse = &object;
    // Held, neither pressed nor released, so the object is selected and not decided.
    host.buttons[0] = kHeld;
    info->clickMode_ = 2;
    step.run();
    EXPECT_EQ(host.drag, 1);
    EXPECT_EQ(object.pendingClickState_, kClickSelected);
    // at() throws when the group was never recorded, so a missing entry fails the test instead of
    // reading as 0.
    EXPECT_EQ(host.lastGroup.at(1), 7);
}

TEST_F(MouseStepTest, GroupsThreeAndAboveRecordTheObjectUnderTheMouse) {
    BulletObject three;
    three.clickGroup_ = 3;
    three.clickId_ = 4;
    host.onMouse = &three;
    step.run();  // nothing pressed: still recorded and selected
    EXPECT_EQ(host.lastGroup.at(3), 4);
    EXPECT_EQ(three.pendingClickState_, kClickSelected);
    host.buttons[0] = kPressed;
    // The same object goes from selected to decided by the press, and the click position is stored
    // as well. The earlier run without a press could only select.
    step.run();
    EXPECT_EQ(three.pendingClickState_, kClickDecided);
    EXPECT_EQ(host.lastClick, std::make_pair(512, 288));
    EXPECT_FALSE(host.resetFlag);

    BulletObject five;
    five.clickGroup_ = 5;
    five.clickId_ = 9;
    // Already decided before the step: the decide key must decide it again and record its id. The
    // button is set back to 0 so that the key alone is tested.
    five.clickState_ = kClickDecided;
    host.onMouse = &five;
    host.buttons[0] = 0;
    host.codes[MouseStep::kKeyDecide] = kPressed;
    step.run();
    EXPECT_EQ(host.lastGroup.at(5), 9);
    EXPECT_EQ(five.pendingClickState_, kClickDecided);
}

// A menu lit by the keys: the pointer came onto Quit and rests there, the
// script lit Start (SetClickObject). OK or the decide key decides Start, a
// click decides Quit; resting does not light Quit again.
TEST_F(MouseStepTest, KeysDecideTheLitObjectAndAClickTheOneUnderThePointer) {
    struct Case {
        const char* input;
        int32_t button;
        int32_t ok;
        int32_t decideKey;
        bool startDecided;
    };
    // The last case presses both at once: the click wins, and the object under the pointer is
    // decided instead of the lit one.
    for (const Case c : {Case{"OK", 0, kPressed, 0, true}, Case{"decide key", 0, 0, kPressed, true},
                         Case{"click", kPressed, 0, 0, false},
                         Case{"click with OK", kPressed, kPressed, 0, false}}) {
        FakeHost h;
        MouseStep s{h};
        BulletObject start;
        BulletObject quit;
        for (auto [object, id] : {std::pair{&start, 1}, std::pair{&quit, 7}}) {
            object->clickGroup_ = 4;
            object->clickId_ = id;
            object->clickState_ = kClickUnselected;
            // The lit object is found through this table, so both objects must be listed under
            // their group and id.
            h.clickTable[{4, id}] = object;
        }
        h.onMouse = &quit;
        s.run();  // the pointer comes onto Quit
        EXPECT_EQ(h.lastGroup.at(4), 7) << c.input;
        // The fake only counts state updates, so the test carries the pending state over by hand.
        // Otherwise Quit would still look unselected in the next run, as if the pointer had just
        // arrived, and would be lit again.
        quit.clickState_ = quit.pendingClickState_;  // the state update
        h.lastGroup[4] = 1;                          // the keys light Start
        s.run();                                     // resting
        EXPECT_EQ(h.lastGroup.at(4), 1) << c.input;
        h.buttons[0] = c.button;
        h.codes[MouseStep::kKeyOk] = c.ok;
        h.codes[MouseStep::kKeyDecide] = c.decideKey;
        s.run();
        EXPECT_EQ(start.pendingClickState_ == kClickDecided, c.startDecided) << c.input;
        // Exactly one of the two may be decided, so the expectation for Quit is the opposite of
        // that for Start.
        EXPECT_EQ(quit.pendingClickState_ == kClickDecided, !c.startDecided) << c.input;
    }
}

// Without a live lit object of the pointer's group, OK decides the object
// under the pointer.
TEST_F(MouseStepTest, OkWithoutALitObjectDecidesTheOneUnderThePointer) {
    BulletObject other;
    other.clickGroup_ = 5;
    other.clickId_ = 1;
    other.clickState_ = kClickUnselected;
    // The lookup for group 4 and id 1 does find an object, but its own group is 5. The step has to
    // check the group of what it finds and not just that it found something.
    host.clickTable[{4, 1}] = &other;  // another group under the lit id
    BulletObject quit;
    quit.clickGroup_ = 4;
    quit.clickId_ = 7;
    quit.clickState_ = kClickSelected;  // resting: the map keeps what it had
    host.onMouse = &quit;
    host.lastGroup[4] = 1;
    host.codes[MouseStep::kKeyOk] = kPressed;
    step.run();
    EXPECT_EQ(quit.pendingClickState_, kClickDecided);
    EXPECT_NE(other.pendingClickState_, kClickDecided);
}
