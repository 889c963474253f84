// The list pass's two paths for plain bullets at their edges: the batch
// kernel (with the edge rules it applies from the row and its class) and
// every object's own step must leave the same lists, bit for bit, frame by
// frame, whatever rule each side has and wherever the bullet starts.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "tests/objects/object_fakes.h"

namespace {

struct Start {
    float cx, cy, vx, vy;
};

// Edge rules by side (max x, min x, max y, min y); 9 is no known rule and
// clamps.
constexpr uint8_t kRuleSets[][4] = {
    {kEdgeWrap, kEdgeWrap, kEdgeWrap, kEdgeWrap},
    {kEdgeClamp, kEdgeClamp, kEdgeClamp, kEdgeClamp},
    {kEdgeFree, kEdgeFree, kEdgeFree, kEdgeFree},
    {kEdgeVanish, kEdgeVanish, kEdgeVanish, kEdgeVanish},
    {kEdgeClampHide, kEdgeClampHide, kEdgeClampHide, kEdgeClampHide},
    {9, 9, 9, 9},
    {kEdgeWrap, kEdgeClamp, kEdgeFree, kEdgeWrap},
    {kEdgeFree, kEdgeWrap, kEdgeClampHide, kEdgeClamp},
    {kEdgeVanish, kEdgeWrap, kEdgeWrap, kEdgeFree},
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The limits of an 8 by 8 bullet in the default area are -8 < x < 1024 and
// -8 < y < 576: starts on them, beyond them, at zero coordinates (the zero
// shifts of the step), with negative zeros, tiny and non-finite values.
const Start kStarts[] = {
    {500.0f, 300.0f, 3.0f, -2.0f},    {1018.0f, 300.0f, 2.5f, 0.0f},
    {-1.0f, 300.0f, -2.0f, 0.0f},     {500.0f, 570.0f, 0.0f, 1.75f},
    {500.0f, -2.0f, 0.0f, -3.0f},     {4.0f, 4.0f, 0.0f, 0.0f},
    {4.0f, 300.0f, -0.0f, 1.0f},      {3.0f, 300.0f, 1.0f, -0.0f},
    {500.0f, 4.0f, 1.0f, 0.0f},       {1028.0f, 300.0f, 1.0f, 1.0f},
    {1024.0f, 580.0f, 0.0f, 0.0f},    {-4.0f, -4.0f, 0.0f, 0.0f},
    {4.0f, 4.0f, 1e-30f, 1e-20f},     {500.0f, 300.0f, 4000.0f, -4000.0f},
    {500.0f, 300.0f, kNaN, 1.0f},     {500.0f, 300.0f, 1.0f, kInf},
    {1023.5f, 575.5f, 0.25f, 0.25f},  {-3.999f, -3.999f, -0.001f, -0.001f},
    {300.0f, 300.0f, -0.0f, 2.0f},    {300.0f, 200.0f, 2.0f, -0.0f},
    {200.0f, 100.0f, -0.0f, -0.0f},
};

// Rows set as they stand (x, y, cx, cy, vx, vy): zero coordinates whose
// sign the zero shifts of the step may change.
const float kRawRows[][6] = {
    {-0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f},
    {-0.0f, 10.0f, 4.0f, 14.0f, -0.0f, 1.0f},
    {0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f},
    {20.0f, 20.0f, -0.0f, -0.0f, 1.0f, 1.0f},
    {1.0f, 30.0f, 1.0f, -0.0f, -1.0f, 0.0f},
};

struct Snapshot {
    int32_t id;
    uint32_t bits[6];  // x, y, cx, cy, vx, vy
    int32_t frames;
    int visible;
    bool operator==(const Snapshot&) const = default;
};

std::vector<Snapshot> snapshot(const IntBulletObjectManager& list) {
    std::vector<Snapshot> out;
    for (const BulletObject* o : list.objects()) {
        if (o == nullptr) {
            continue;
        }
        Snapshot s{};
        s.id = o->getId();
        const float values[6] = {o->x(), o->y(), o->cx(), o->cy(), o->vx(), o->vy()};
        for (int i = 0; i < 6; ++i) {
            s.bits[i] = std::bit_cast<uint32_t>(values[i]);
        }
        s.frames = o->frameCount();
        s.visible = o->isVisible() ? 1 : 0;
        out.push_back(s);
    }
    return out;
}

// One bullet per rule set and start, in that order: sized, ruled and
// limited, then stepped once so that the rows are plain (on the batch path) when the starts
// are written into them (a general row's own step would first turn its
// negative zeros positive).
void fill(IntBulletObjectManager& list, bool batch) {
    for (const auto& rules : kRuleSets) {
        for (size_t k = 0; k < std::size(kStarts) + std::size(kRawRows); ++k) {
            BulletObject* o = list.createObject();
            ASSERT_NE(o, nullptr);
            o->objectKind_ = 3;
            for (int side = 0; side < 4; ++side) {
                o->positionProperty_[side] = rules[side];
            }
            o->width_ = 8.0f;
            o->height_ = 8.0f;
            o->updateLimits();
            o->setCx(500.0f);
            o->setCy(300.0f);
        }
    }
    list.execObjects();
    size_t i = 0;
    for (size_t set = 0; set < std::size(kRuleSets); ++set) {
        for (const Start& start : kStarts) {
            BulletObject* o = list.objects()[i++];
            ASSERT_EQ(o->rowIsPlain(), batch);
            o->setCx(start.cx);
            o->setCy(start.cy);
            o->setVx(start.vx);
            o->setVy(start.vy);
        }
        for (const auto& row : kRawRows) {
            BulletObject* o = list.objects()[i++];
            ASSERT_EQ(o->rowIsPlain(), batch);
            o->setRawX(row[0]);
            o->setRawY(row[1]);
            o->setRawCx(row[2]);
            o->setRawCy(row[3]);
            o->setVx(row[4]);
            o->setVy(row[5]);
        }
    }
}

TEST(PlainRows, EdgeRulesInTheKernelMatchTheObjectsOwnStep) {
    BulletObjectManager batch;
    BulletObjectManager own;
    own.setBatchPass(false);
    fill(*batch.bulletmgr_, true);
    fill(*own.bulletmgr_, false);
    size_t plain = 0;
    for (int frame = 1; frame <= 30; ++frame) {
        batch.bulletmgr_->execObjects();
        own.bulletmgr_->execObjects();
        const std::vector<Snapshot> a = snapshot(*batch.bulletmgr_);
        const std::vector<Snapshot> b = snapshot(*own.bulletmgr_);
        ASSERT_EQ(a.size(), b.size()) << "frame " << frame;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], b[i]) << "frame " << frame << " object id " << b[i].id << " x "
                                  << std::bit_cast<float>(b[i].bits[0]) << " batch x "
                                  << std::bit_cast<float>(a[i].bits[0]);
        }
        for (const BulletObject* o : batch.bulletmgr_->objects()) {
            plain += o != nullptr && o->rowIsPlain() ? 1 : 0;
        }
    }
    EXPECT_GT(plain, size_t{1000}) << "the kernel ran";
    EXPECT_LT(batch.bulletmgr_->count(), static_cast<int>(std::size(kRuleSets) * (std::size(kStarts) + std::size(kRawRows))))
        << "vanish sides removed bullets";
}

}  // namespace

namespace {

// A bullet fired with an empty program: hidden, with the program's one
// run still to come.
BulletObject* firedWithEmptyProgram(IntBulletObjectManager& list) {
    BulletObject* o = list.createObject();
    o->objectKind_ = 3;
    o->setVisible(0);
    o->emptyProgramPending_ = 1;
    return o;
}

TEST(EmptyProgram, ItsRunShowsTheObjectOnceAndLetsTheRowTurnPlain) {
    BulletObjectManager manager;
    BulletObject* o = firedWithEmptyProgram(*manager.bulletmgr_);
    EXPECT_FALSE(o->isPlainNow());
    manager.bulletmgr_->execObjects();
    EXPECT_EQ(o->isVisible(), 1);
    EXPECT_EQ(o->emptyProgramPending_, 0);
    EXPECT_TRUE(o->rowIsPlain());
    o->setVisible(0);
    manager.bulletmgr_->execObjects();
    EXPECT_EQ(o->isVisible(), 0) << "the program ran once";
}

TEST(EmptyProgram, AVanishedObjectIsNotShown) {
    BulletObjectManager manager;
    BulletObject* o = firedWithEmptyProgram(*manager.bulletmgr_);
    o->setVanish(1);
    o->setVanish(0);  // revived: the program stays finished
    manager.bulletmgr_->execObjects();
    EXPECT_EQ(o->isVisible(), 0);
}

TEST(EmptyProgram, ANewObjectTakesANewObjectsClassAfterTheListWasEmptied) {
    // The list keeps the class of a new object once interned; emptying the
    // list empties the class table, and a class interned first afterwards
    // (a wrapping bullet's) must not stand for it.
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.bulletmgr_;
    list.classifyNewObject(*firedWithEmptyProgram(list));
    list.execObjects();
    list.clear();
    BulletObject* wrapping = list.createObject();
    wrapping->objectKind_ = 3;
    for (uint8_t& side : wrapping->positionProperty_) {
        side = kEdgeWrap;
    }
    list.execObjects();
    ASSERT_TRUE(wrapping->rowIsPlain());
    BulletObject* fired = firedWithEmptyProgram(list);
    list.classifyNewObject(*fired);
    fired->setCx(1999.0f);
    fired->setVx(5.0f);
    ASSERT_TRUE(fired->rowIsPlain());
    list.execObjects();
    EXPECT_EQ(list.count(), 1) << "the fired bullet vanished at the edge instead of wrapping";
    EXPECT_EQ(list.objects().back(), wrapping);
}

TEST(EmptyProgram, ARuntimeAttachedBeforeItsRunReplacesIt) {
    BulletObjectManager manager;
    BulletObject* o = firedWithEmptyProgram(*manager.bulletmgr_);
    auto* runtime = new object_fakes::FakeRuntime("attached");
    o->runtime_ = runtime;
    manager.bulletmgr_->execObjects();
    EXPECT_EQ(runtime->execs, 1);
    EXPECT_EQ(o->isVisible(), 0);
    EXPECT_EQ(o->emptyProgramPending_, 0);
}

}  // namespace

namespace {

// A bullet's spent main program goes back to its pool and the bullet turns
// plain, unless a rule can start it again: the game-over object (at the
// game over) and the second bomb object (after a survived miss) restart
// theirs from the root, so they keep it, and so does every object outside
// the bullet list (the top and system objects).
TEST(SpentProgram, GoesUnlessTheObjectsProgramCanBeRestarted) {
    enum class Role { Bullet, GameOver, Bomb2, OtherList };
    for (Role role : {Role::Bullet, Role::GameOver, Role::Bomb2, Role::OtherList}) {
        BulletObjectManager manager;
        IntBulletObjectManager& list =
            role == Role::OtherList ? *manager.plainobjectmgr_ : *manager.bulletmgr_;
        BulletObject* o = list.createObject();
        auto* runtime = new object_fakes::FakeRuntime("main");
        runtime->spent = true;
        o->runtime_ = runtime;
        if (role == Role::GameOver) {
            manager.gameOverObject_ = o;
        } else if (role == Role::Bomb2) {
            manager.bombObject2_ = o;
        }
        const int destroyedBefore = object_fakes::FakeRuntime::destroyed();
        list.execObjects();
        if (role == Role::Bullet) {
            EXPECT_EQ(o->runtime_, nullptr);
            EXPECT_EQ(object_fakes::FakeRuntime::destroyed(), destroyedBefore + 1);
            EXPECT_TRUE(o->rowIsPlain());
        } else {
            ASSERT_EQ(o->runtime_, runtime) << "role " << int(role);
            EXPECT_EQ(runtime->execs, 1);
            EXPECT_FALSE(o->rowIsPlain());
        }
    }
}

TEST(SpentProgram, ARunningProgramStays) {
    BulletObjectManager manager;
    BulletObject* o = manager.bulletmgr_->createObject();
    auto* runtime = new object_fakes::FakeRuntime("main");
    o->runtime_ = runtime;
    manager.bulletmgr_->execObjects();
    manager.bulletmgr_->execObjects();
    EXPECT_EQ(o->runtime_, runtime);
    EXPECT_EQ(runtime->execs, 2);
    EXPECT_FALSE(o->rowIsPlain());
}

}  // namespace
