// Screen particles: emission, drift, retirement at the box and packing,
// without a device (the drawing is checked on the device elsewhere).

#include <gtest/gtest.h>

#include <vector>

#include "Src/sprites/particle_manager.h"
#include "tests/bulletml/log_capture.h"

namespace {

using platform::gfx::Vector3;

// Runs the particle logic in a cube from -10 to 10 with quads 2 wide and 3 high. emit adds a quad
// to the active list; update moves the active quads, retires those at a face and rebuilds the
// packed array from the rest. The tests read both lists, and set drift_ and the box directly.
class ParticleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No device: the buffers fail (logged) and the logic runs alone.
        particles_.init();
        particles_.boxMin_ = {-10.0f, -10.0f, -10.0f};
        particles_.boxMax_ = {10.0f, 10.0f, 10.0f};
        particles_.setTexture(2.0f, 3.0f, nullptr);
    }
    LogCapture log_;
    ParticleManager particles_;
};

struct RetireCase {
    const char* name;
    Vector3 drift;
    Vector3 at;
    // The same number is expected of the active list, since a retired quad leaves both.
    int32_t packedAfterOne;  // 1: the quad survives its first update
};

// The move comes first, then the test, and touching a face counts: 9 + 1 = 10 retires, 8.5 + 1 =
// 9.5 does not. An axis with drift is tested only at the face ahead, and an axis without drift is
// skipped while another one drifts. With no drift at all, every face counts.
TEST_F(ParticleManagerTest, ARetiresOnlyAtTheFaceItDriftsTowards) {
    const RetireCase cases[] = {
        {"inside, drifting up x", {1, 0, 0}, {0, 0, 0}, 1},
        {"on the x maximum, drifting up x: moved, then retired", {1, 0, 0}, {10, 0, 0}, 0},
        {"one step short of the x maximum", {1, 0, 0}, {8.5f, 0, 0}, 1},
        {"reaching the x maximum exactly", {1, 0, 0}, {9, 0, 0}, 0},
        {"below the x minimum, drifting up x: not that face", {1, 0, 0}, {-50, 0, 0}, 1},
        {"outside on y and z, drifting x: only x counts", {1, 0, 0}, {0, 50, -50}, 1},
        {"on the y minimum, drifting down y", {0, -1, 0}, {0, -9, 0}, 0},
        {"above the y maximum, drifting down y", {0, -1, 0}, {0, 40, 0}, 1},
        {"down z reaches its minimum", {0.5f, 0, -2}, {0, 0, -8}, 0},
        {"up x and down z, both short", {0.5f, 0, -2}, {0, 0, 0}, 1},
        {"no drift, strictly inside", {0, 0, 0}, {9.99f, -9.99f, 0}, 1},
        {"no drift, on a maximum face", {0, 0, 0}, {0, 10, 0}, 0},
        {"no drift, on a minimum face", {0, 0, 0}, {0, 0, -10}, 0},
        {"no drift, outside", {0, 0, 0}, {0, 0, 11}, 0},
    };
    for (const RetireCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is shared by the cases, so a survivor of the last case would be counted in
        // this one.
        particles_.clear();
        particles_.drift_ = c.drift;
        particles_.emit(c.at.x, c.at.y, c.at.z);
        particles_.update();
        EXPECT_EQ(particles_.packedCount(), c.packedAfterOne);
        EXPECT_EQ(particles_.activeQuads().size(), static_cast<size_t>(c.packedAfterOne));
    }
}

TEST_F(ParticleManagerTest, OnlyCornerZeroIsTested) {
    // Corners 1 and 3 start beyond the x maximum; corner 0 is inside.
    particles_.setTexture(50.0f, 50.0f, nullptr);
    // Corner 0 moves from 5 to 6, inside the box. Corner 1 starts at 5 + 50 = 55 and moves to 56,
    // far beyond the maximum, without retiring the quad.
    particles_.drift_ = {1, 0, 0};
    particles_.emit(5, 0, 0);
    particles_.update();
    ASSERT_EQ(particles_.packedCount(), 1);
    EXPECT_FLOAT_EQ(particles_.packed()[0].corners[1].x, 56.0f);
    // Without drift every face is tested, but still for corner 0 alone, so the quad stays at 6.
    particles_.drift_ = {0, 0, 0};
    particles_.update();
    EXPECT_EQ(particles_.packedCount(), 1);
}

TEST_F(ParticleManagerTest, ZeroDriftKeepsInsideQuadsUntilCleared) {
    particles_.emit(1, 1, 1);
    particles_.emit(2, 2, 2);
    // Repeated updates must neither move the quads nor pack them twice: the packed array is
    // rebuilt each time, not added to.
    for (int i = 0; i < 5; ++i) {
        particles_.update();
    }
    EXPECT_EQ(particles_.packedCount(), 2);
    particles_.clear();
    EXPECT_TRUE(particles_.activeQuads().empty());
    // The packed array keeps the last update's quads until the next one.
    EXPECT_EQ(particles_.packedCount(), 2);
    // With the active list empty, this update packs nothing and the count finally falls to 0.
    particles_.update();
    EXPECT_EQ(particles_.packedCount(), 0);
}

TEST_F(ParticleManagerTest, SurvivorsArePackedInEmissionOrderAfterTheirMove) {
    particles_.drift_ = {0, 0.5f, 0};
    particles_.emit(1, 0, 0);
    // 9.5 + 0.5 = 10 touches the y maximum. The quad sits between two survivors, so the test sees
    // whether the gap is closed without changing their order.
    particles_.emit(2, 9.5f, 0);  // retires at this update
    particles_.emit(3, 0, 0);
    particles_.update();
    ASSERT_EQ(particles_.packedCount(), 2);
    EXPECT_FLOAT_EQ(particles_.packed()[0].corners[0].x, 1.0f);
    EXPECT_FLOAT_EQ(particles_.packed()[0].corners[0].y, 0.5f);
    EXPECT_FLOAT_EQ(particles_.packed()[1].corners[0].x, 3.0f);
    // All four corners move together. In the default orientation the quad lies flat in x and z, so
    // corner 3 has the same y as corner 0.
    EXPECT_FLOAT_EQ(particles_.packed()[1].corners[3].y, 0.5f);
}

// Retired slots are reused last in, first out. Both quads pass x = 10 in the same update and are
// retired in list order, so the slot of the third one is on top and is handed out first.
TEST_F(ParticleManagerTest, TheLastRetiredQuadIsEmittedFirst) {
    particles_.drift_ = {1, 0, 0};
    particles_.emit(0, 0, 0);
    particles_.emit(9.5f, 0, 0);  // retires first
    particles_.emit(9.7f, 0, 0);  // retires after it
    // The slot numbers are read before the update, which takes both entries off the active list.
    const uint16_t first = particles_.activeQuads()[1];
    const uint16_t second = particles_.activeQuads()[2];
    particles_.update();
    particles_.emit(0, 0, 0);
    particles_.emit(0, 0, 0);
    ASSERT_EQ(particles_.activeQuads().size(), 3u);
    EXPECT_EQ(particles_.activeQuads()[1], second);
    EXPECT_EQ(particles_.activeQuads()[2], first);
}

TEST_F(ParticleManagerTest, TheTenThousandAndFirstEmissionDoesNothing) {
    // z runs from 0 to 9.999, below the face at 10, so no quad retires in the update without
    // drift. The distinct depths also tell the quads apart when the order is checked.
    for (uint32_t i = 0; i < ParticleManager::kCapacity; ++i) {
        particles_.emit(0, 0, static_cast<float>(i) * 0.001f);
    }
    const std::vector<uint16_t> before = particles_.activeQuads();
    particles_.emit(5, 5, 5);
    // With no free slot, emit leaves the list as it was; it does not replace an older quad.
    EXPECT_EQ(particles_.activeQuads(), before);
    particles_.update();
    EXPECT_EQ(particles_.packedCount(), 10000);
    // The last quad emitted is the last one packed, even with the pool full.
    EXPECT_FLOAT_EQ(particles_.packed()[9999].corners[0].z, 9999 * 0.001f);
}

TEST_F(ParticleManagerTest, LaterSettingsLeaveEmittedQuadsAlone) {
    particles_.emit(0, 0, 0);
    particles_.setTexture(7.0f, 7.0f, nullptr);
    particles_.orientation_ = 0;
    particles_.emit(0, 0, 0);
    particles_.update();
    ASSERT_EQ(particles_.packedCount(), 2);
    // The first quad keeps the 2 by 3 size and flat orientation of its emission: corner 3 is at x
    // = 2, z = -3. The second was made after the change, with width 7 running up y.
    EXPECT_FLOAT_EQ(particles_.packed()[0].corners[3].x, 2.0f);
    EXPECT_FLOAT_EQ(particles_.packed()[0].corners[3].z, -3.0f);
    EXPECT_FLOAT_EQ(particles_.packed()[1].corners[3].y, 7.0f);
}

// Corner 0 is the emitted point in each mode, corner 1 adds the width, corner 2 the height and
// corner 3 both. Mode 0 runs the width up y and the height down z, mode 1 the width along x and
// the height down z, mode 2 the width along x and the height down y. The unlisted mode -4 gives
// the same corners as mode 1.
TEST(ParticleQuad, OrientationModesSpanTheirPlanes) {
    struct Case {
        int32_t mode;
        ParticleVertex c1, c2, c3;
    };
    // At (1, 2, 3), width 4, height 5.
    const Case cases[] = {
        {0, {1, 6, 3, 1, 0}, {1, 2, -2, 0, 1}, {1, 6, -2, 1, 1}},
        {1, {5, 2, 3, 1, 0}, {1, 2, -2, 0, 1}, {5, 2, -2, 1, 1}},
        {2, {5, 2, 3, 1, 0}, {1, -3, 3, 0, 1}, {5, -3, 3, 1, 1}},
        {-4, {5, 2, 3, 1, 0}, {1, 2, -2, 0, 1}, {5, 2, -2, 1, 1}},
    };
    // Exact comparison is fine here: the coordinates are small whole numbers, which a float holds
    // without rounding.
    auto same = [](const ParticleVertex& a, const ParticleVertex& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ParticleQuad q;
        ParticleManager::initQuad(q, c.mode, 1, 2, 3, 4, 5);
        EXPECT_TRUE(same(q.corners[0], {1, 2, 3, 0, 0}));
        EXPECT_TRUE(same(q.corners[1], c.c1));
        EXPECT_TRUE(same(q.corners[2], c.c2));
        EXPECT_TRUE(same(q.corners[3], c.c3));
    }
}

}  // namespace
