// The update pass's two paths: the batch kernel over plain rows and every
// object's own step. The demo and battle stages are played for a minute of
// game time on each path, and every frame every object of every list (in
// list order) must agree: id, kind, position, centre, velocity, speed,
// direction and frame count, bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "tests/runtime/stage_fixture.h"

namespace {

struct ObjectState {
    uint32_t list;
    int32_t id;
    uint32_t kind;
    uint32_t bits[8];  // x, y, cx, cy, vx, vy, speed, direction
    int32_t frames;

    bool operator==(const ObjectState& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

std::string describe(const ObjectState& s) {
    std::ostringstream out;
    out << "list " << s.list << " id " << s.id << " kind " << s.kind << " frames " << s.frames;
    const char* names[] = {"x", "y", "cx", "cy", "vx", "vy", "speed", "direction"};
    for (int i = 0; i < 8; ++i) {
        out << ' ' << names[i] << ' ' << std::bit_cast<float>(s.bits[i]);
    }
    return out.str();
}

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
    std::vector<std::vector<ObjectState>> play(bool batch, int frames) {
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
        std::vector<std::vector<ObjectState>> frameStates;
        frameStates.reserve(static_cast<size_t>(frames));
        for (int f = 0; f < frames; ++f) {
            step();
            std::vector<ObjectState> states;
            for (size_t l = 0; l < kStageListCount; ++l) {
                for (const BulletObject* o : runner_->list(l).objects()) {
                    if (o == nullptr) {
                        continue;
                    }
                    ObjectState s{};
                    s.list = static_cast<uint32_t>(l);
                    s.id = o->getId();
                    s.kind = o->objectKind_;
                    const float values[8] = {o->x(),  o->y(),  o->cx(),     o->cy(),
                                             o->vx(), o->vy(), o->speed_, o->direction_};
                    for (int i = 0; i < 8; ++i) {
                        s.bits[i] = std::bit_cast<uint32_t>(values[i]);
                    }
                    s.frames = o->frameCount();
                    states.push_back(s);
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
    ASSERT_EQ(own.size(), batch.size());
    size_t objects = 0;
    for (size_t f = 0; f < own.size(); ++f) {
        ASSERT_EQ(own[f].size(), batch[f].size()) << "frame " << f + 1;
        for (size_t i = 0; i < own[f].size(); ++i) {
            ASSERT_EQ(own[f][i], batch[f][i])
                << "frame " << f + 1 << " object " << i << "\n own:   " << describe(own[f][i])
                << "\n batch: " << describe(batch[f][i]);
        }
        objects += own[f].size();
    }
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
