// Bullets whose program sleeps in a wait while accel, changespeed and
// changedirection run: the list's kernel steps them as asleep rows, and
// every object's own step must give the same bullets, bit for bit, frame by
// frame: position, centre, velocity, speed, direction and frame count. The
// programs wake where their waits end (a wrong count of the frames slept
// shows as a change started early or late), bullets leave the screen during
// a change, and the test removes and redirects some of them from outside
// while they sleep, as another program's commands would.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/runtime/object_state_frames.h"
#include "tests/runtime/stage_fixture.h"

namespace {

struct MotionCase {
    const char* name;
    const char* program;  // the fired bullets' action
};

// Two volleys of 36 bullets, 60 frames apart, each running `program`.
std::string documentFor(const MotionCase& c) {
    return std::string(R"(<action label="top"><repeat><times>2</times><action>
          <repeat><times>36</times><action><fire><direction type="sequence">10</direction>
            <speed>0.5+$_rand</speed><bullet><action>)") +
           c.program + R"(</action></bullet></fire></action></repeat>
          <wait>60</wait></action></repeat><wait>-1</wait></action>)";
}

class AsleepRowTest : public StageTest, public ::testing::WithParamInterface<MotionCase> {
protected:
    static constexpr int kFrames = 420;

    // Plays the case on one path; every bullet's state after every frame.
    FrameStates play(bool batch) {
        load(documentFor(GetParam()));
        runner_->objects().setBatchPass(batch);
        IntBulletObjectManager& bullets = *runner_->objects().bulletmgr_;
        FrameStates frames;
        for (int f = 1; f <= kFrames; ++f) {
            step();
            interfere(f, bullets);
            std::vector<ObjectState> states;
            for (size_t i = 0; i < bullets.objects().size(); ++i) {
                BulletObject* o = bullets.objects()[i];
                if (o == nullptr) {
                    continue;
                }
                states.push_back(snapshotOf(*o, 0));
                asleepRows_ += (bullets.rows()[i].bits & row_bits::kAsleep) != 0 ? 1 : 0;
            }
            frames.push_back(std::move(states));
        }
        runner_.reset();
        return frames;
    }

    // What other programs may do to sleeping bullets between two frames:
    // remove some, start a speed, direction or accel change on others.
    static void interfere(int frame, IntBulletObjectManager& bullets) {
        for (size_t i = 0; i < bullets.objects().size(); ++i) {
            BulletObject* o = bullets.objects()[i];
            if (o == nullptr || o->isVanished() != 0) {
                continue;
            }
            if (frame == 90 && o->getId() % 5 == 0) {
                o->setVanish(1);
            } else if (frame == 130 && o->getId() % 3 == 0) {
                o->changeSpeed(15, 2.5f);
            } else if (frame == 130 && o->getId() % 4 == 0) {
                o->changeDirectionRel(25, -30.0f);
            } else if (frame == 170 && o->getId() % 7 == 0) {
                o->accel(0.5f, -0.25f, 12);
            }
        }
    }

    size_t asleepRows_ = 0;
};

TEST_P(AsleepRowTest, KernelMatchesEveryBulletsOwnStepFrameByFrame) {
    const auto own = play(false);
    EXPECT_EQ(asleepRows_, 0u) << "every bullet takes its own step";
    const auto batch = play(true);
    EXPECT_GT(asleepRows_, size_t{2000}) << "the kernel ran asleep rows";
    const size_t bullets = expectSameFrames(own, batch);
    EXPECT_GT(bullets, size_t{2000}) << "the bullets stay a while";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AsleepRowTest,
    ::testing::Values(MotionCase{"Accel", R"(<repeat><times>-1</times><action>
            <accel><horizontal>0.02</horizontal><vertical>-0.015</vertical><term>120</term></accel>
            <wait>120</wait></action></repeat>)"},
                      MotionCase{"ChangeSpeed", R"(<repeat><times>-1</times><action>
            <changespeed><speed>2.5</speed><term>60</term></changespeed><wait>60</wait>
            <changespeed><speed>0.25</speed><term>60</term></changespeed><wait>60</wait>
            </action></repeat>)"},
                      MotionCase{"ChangeDirection", R"(<repeat><times>-1</times><action>
            <changedirection><direction type="relative">90</direction><term>120</term>
            </changedirection><wait>120</wait></action></repeat>)"},
                      MotionCase{"AccelAndTurnAtOnce", R"(<repeat><times>-1</times><action>
            <accel><horizontal>-0.01</horizontal><vertical>0.02</vertical><term>50</term></accel>
            <changedirection><direction type="absolute">200</direction><term>80</term>
            </changedirection><changespeed><speed>1.5</speed><term>70</term></changespeed>
            <wait>80</wait></action></repeat>)"},
                      MotionCase{"TermEndsMidWait", R"(<repeat><times>-1</times><action>
            <changedirection><direction type="relative">45</direction><term>20</term>
            </changedirection><wait>50</wait></action></repeat>)"},
                      MotionCase{"WaitEndsMidChange", R"(<repeat><times>-1</times><action>
            <changespeed><speed>2</speed><term>90</term></changespeed><wait>30</wait>
            <changedirection><direction type="relative">-60</direction><term>40</term>
            </changedirection><wait>20</wait>
            <accel><horizontal>0.01</horizontal><vertical>0.01</vertical><term>100</term></accel>
            <wait>10</wait></action></repeat>)"},
                      MotionCase{"TurnForEverAndSleepForEver", R"(
            <changedirection><direction type="sequence">1.5</direction><term>300</term>
            </changedirection><wait>-1</wait>)"},
                      MotionCase{"LeaveTheScreenMidChange", R"(
            <accel><horizontal>60*$_rand-30</horizontal><vertical>60*$_rand-30</vertical>
            <term>200</term></accel><wait>-1</wait>)"},
                      MotionCase{"VanishAfterTheWait", R"(
            <changespeed><speed>0</speed><term>40</term></changespeed><wait>70</wait><vanish/>)"},
                      MotionCase{"RandomTermsAndWaits", R"(<repeat><times>-1</times><action>
            <changespeed><speed>$_rand*3</speed><term>1+$_rand*40</term></changespeed>
            <changedirection><direction type="relative">$_rand*90-45</direction>
            <term>$_rand*30</term></changedirection><wait>$_rand*30</wait>
            </action></repeat>)"}),
    [](const ::testing::TestParamInfo<MotionCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
