// A repeat around a plain fire runs in a loop of its own in the
// interpreter: it must fire the same bullets, in the same order, with the
// same values, as the general path, frame by frame, also when the command
// budget, the creation budget or the live-object cap ends a volley midway,
// and when its values are drawn anew for each bullet.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/flat_program.h"
#include "tests/runtime/object_state_frames.h"
#include "tests/runtime/stage_fixture.h"

namespace {

struct VolleyLoopCase {
    const char* name;
    const char* top;  // the body of the action labelled "top"
    RuntimeBudgets budgets;
    int liveCap;  // 0: the default
    int frames;
};

constexpr RuntimeBudgets kDefaults = kDefaultRuntimeBudgets;

const char* const kRing = R"(<repeat><times>400</times><action><fire>
    <direction type="sequence">3.6</direction><speed>2</speed><bullet/></fire></action>
    </repeat><wait>-1</wait>)";

const VolleyLoopCase kCases[] = {
    {"within the budgets", kRing, kDefaults, 0, 3},
    {"the creation budget ends it midway", kRing, {kDefaults.commandBudget, 130}, 0, 5},
    // A pass charges three commands (fire, bullet, loop): the three
    // budgets stop it at each of them.
    {"the command budget ends it at a fire", kRing, {90, kDefaults.creationBudget}, 0, 16},
    {"the command budget ends it at a bullet", kRing, {91, kDefaults.creationBudget}, 0, 16},
    {"the command budget ends it at the loop", kRing, {92, kDefaults.creationBudget}, 0, 16},
    {"the live-object cap ends it", kRing, kDefaults, 150, 4},
    {"values drawn for each bullet, volleys after waits",
     R"(<repeat><times>4</times><action><repeat><times>60</times><action><fire>
        <direction type="absolute">$rand*360</direction><speed>1+$rand</speed><bullet/>
        </fire></action></repeat><wait>2</wait></action></repeat><wait>-1</wait>)",
     {70, 100},
     0,
     14},
};

class VolleyLoopTest : public StageTest, public ::testing::WithParamInterface<VolleyLoopCase> {
protected:
    void TearDown() override {
        setFlatVolleyLoops(true);
        setRuntimeBudgets(kDefaultRuntimeBudgets);
        setMaxLiveObjects(kDefaultMaxLiveObjects);
        StageTest::TearDown();
    }

    // Plays the case with its programs compiled with or without volley
    // loops; every bullet after every frame.
    FrameStates play(bool volleyLoops) {
        const VolleyLoopCase& c = GetParam();
        setRuntimeBudgets(c.budgets);
        setMaxLiveObjects(c.liveCap > 0 ? c.liveCap : kDefaultMaxLiveObjects);
        setFlatVolleyLoops(volleyLoops);
        load(std::string(R"(<action label="top">)") + c.top + "</action>");
        setFlatVolleyLoops(true);
        EXPECT_EQ(hasVolleyLoop(), volleyLoops);
        FrameStates frames;
        for (int f = 0; f < c.frames; ++f) {
            step();
            std::vector<ObjectState> states;
            for (const BulletObject* o : bullets()) {
                states.push_back(snapshotOf(*o, 0));
            }
            frames.push_back(std::move(states));
        }
        runner_.reset();
        return frames;
    }

    bool hasVolleyLoop() const {
        BulletML_Node* top =
            runner_->document()->findNode(idOf(BulletMLCommand::action), WNameId::intern(L"top"));
        if (top == nullptr) {
            return false;
        }
        for (const FlatInstr& instr : FlatBlock::programOf(*top).code) {
            if (instr.op == FlatOp::Loop && (instr.flags & kFlatVolleyLoop) != 0) {
                return true;
            }
        }
        return false;
    }
};

TEST_P(VolleyLoopTest, FiresWhatTheGeneralPathFires) {
    const FrameStates general = play(false);
    const FrameStates volley = play(true);
    ASSERT_FALSE(general.empty());
    EXPECT_FALSE(general.back().empty());
    EXPECT_GT(expectSameFrames(general, volley), 0u);
}

INSTANTIATE_TEST_SUITE_P(Volleys, VolleyLoopTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VolleyLoopCase>& param) {
                             std::string name;
                             for (const char ch : std::string(param.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

}  // namespace
