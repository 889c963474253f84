// The update pass's two paths: the batch kernel over plain rows and every
// object's own step. The demo and battle stages are played for a minute of
// game time on each path, and every frame every object of every list (in
// list order) must agree: id, kind, position, centre, velocity, speed,
// direction and frame count, bit for bit.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/runtime/object_state_frames.h"
#include "tests/runtime/stage_fixture.h"

namespace {

struct StageCase {
    const char* name;
    const char* document;
    bool collisions;
    bool fixedPlayer;
    bool plainBullets;  // the stage fires bullets without programs
};

class ObjectPathTest : public StageTest, public ::testing::WithParamInterface<StageCase> {
protected:
    // Plays the case for `frames` steps; one snapshot of every object per
    // frame.
    FrameStates play(bool batch, int frames) {
        const StageCase& c = GetParam();
        std::string error;
        const std::optional<std::string> text =
            readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, c.document, &error);
        EXPECT_TRUE(text.has_value()) << error;
        StageRunner::Options options;
        options.collisions = c.collisions;
        if (c.fixedPlayer) {
            options.player = std::make_pair(512.0f, 500.0f);
        }
        runner_ = std::make_unique<StageRunner>(options);
        runner_->objects().setBatchPass(batch);
        EXPECT_TRUE(runner_->loadDocument(*text, &error)) << error;
        EXPECT_TRUE(runner_->start("top", &error)) << error;
        FrameStates frameStates;
        frameStates.reserve(static_cast<size_t>(frames));
        for (int f = 0; f < frames; ++f) {
            step();
            std::vector<ObjectState> states;
            for (size_t l = 0; l < kStageListCount; ++l) {
                for (const BulletObject* o : runner_->list(l).objects()) {
                    if (o == nullptr) {
                        continue;
                    }
                    states.push_back(snapshotOf(*o, static_cast<uint32_t>(l)));
                    plainRows_ += o->rowIsPlain() ? 1 : 0;
                }
            }
            frameStates.push_back(std::move(states));
        }
        runner_.reset();
        return frameStates;
    }

    size_t plainRows_ = 0;
};

TEST_P(ObjectPathTest, BatchKernelMatchesEveryObjectsOwnStepFrameByFrame) {
    constexpr int kFrames = 3600;
    const auto own = play(false, kFrames);
    EXPECT_EQ(plainRows_, 0u) << "every object takes its own step";
    const auto batch = play(true, kFrames);
    if (GetParam().plainBullets) {
        EXPECT_GT(plainRows_, 1000u) << "the kernel ran";
    }
    const size_t objects = expectSameFrames(own, batch);
    EXPECT_GT(objects, size_t{20000}) << "the stage keeps objects on screen";
}

// The battle stage's bullets all carry programs (they turn into items), so
// it checks the object steps and the scans over general rows; the demo
// stage's plain bullets check the kernel and, with a player that the
// collision passes test, the scans over plain rows.
INSTANTIATE_TEST_SUITE_P(
    Stages, ObjectPathTest,
    ::testing::Values(StageCase{"Demo", "stage_demo.xml", false, true, true},
                      StageCase{"DemoWithCollisions", "stage_demo.xml", true, true, true},
                      StageCase{"BattleWithCollisions", "stage_battle.xml", true, false, false},
                      StageCase{"Battle", "stage_battle.xml", false, false, false}),
    [](const ::testing::TestParamInfo<StageCase>& param) { return std::string(param.param.name); });

}  // namespace
