/*
 * Checks the state an object carries apart from its collision tests: vital points, flags, family
 * links, local variables, copying and pooling. Most cases write fields directly, run one operation
 * and read the fields back. Rare state sits in separate cold and motion blocks: cold() is the way
 * to write the cold one, while coldView() and motionView() read and fall back to defaults if there
 * is no block. Parent and child links need both sides set, the child's parent_ and the parent's
 * list through addChild.
 */
#include <gtest/gtest.h>

#include "Src/objects/bullet_object.h"
#include "tests/objects/object_fakes.h"

namespace {

using object_fakes::FakeCharacter;

// Pins the starting values. The cold ones are read through coldView(), so the check itself does
// not have to create a block.
TEST(BulletObject, FreshObject) {
    BulletObject o;
    EXPECT_EQ(o.vital_, -1);
    EXPECT_EQ(o.breakable_, 1);
    EXPECT_EQ(o.coldView().imgDirMode_, 1536);
    EXPECT_EQ(o.coldView().selectEnabled_, 1);
    EXPECT_EQ(o.coldView().commandValues_.collectCountdown(), -1);
    EXPECT_EQ(o.directionKind_, 1536);
    EXPECT_EQ(o.patternName_, emptyWideNameId());
    EXPECT_EQ(o.objectClass_, ObjectClass::Bullet);
}

// A loss stops at 0 when the vital was above it: 20 - 30 gives 0. A vital already at 0 is not held
// there, so 0 - 30 gives -30. With the minimum enabled the stop is minVital_, here 5. A gain
// counts from the stored value even if that is -1, giving 9, and INT32_MAX + 5 stays at INT32_MAX
// instead of overflowing.
TEST(BulletObject, VitalArithmetic) {
    struct Case {
        int32_t vital;
        bool minEnabled;
        int32_t minVital;
        int32_t delta;
        int32_t expected;
    };
    const Case cases[] = {
        {20, false, 0, -30, 0},    {0, false, 0, -30, -30}, {20, true, 5, -30, 5},
        {-1, false, 0, 10, 9},     {20, false, 0, 5, 25},   {INT32_MAX, false, 0, 5, INT32_MAX},
    };
    for (const Case& c : cases) {
        BulletObject o;
        o.vital_ = c.vital;
        o.cold().minVitalEnabled_ = c.minEnabled ? 1 : 0;
        o.cold().minVital_ = c.minVital;
        o.addVital(c.delta);
        EXPECT_EQ(o.vital_, c.expected) << c.vital << " " << c.delta;
    }
}

// With a character attached, its hit points are what getVital reports. The maximum here is 200 +
// 100 = 300, so setVital(500) leaves the character at 300 while vital_ keeps the uncapped 500.
// Taking 50 off then starts from 300 and gives 250.
TEST(BulletObject, CharacterHitPointsStandInForVital) {
    FakeCharacter chara;
    chara.maxBase = 200;
    chara.maxBuff = 100;
    BulletObject o;
    o.setCharacter(&chara);
    o.setVital(500);
    EXPECT_EQ(chara.hp, 300);
    EXPECT_EQ(o.vital_, 500);
    o.addVital(-50);
    EXPECT_EQ(o.getVital(), 250);
    EXPECT_FLOAT_EQ(o.getHPRate(), 250.0f / 300.0f);
    o.addVital(100);
    EXPECT_EQ(chara.hp, 300);  // capped at the maximum
}

TEST(BulletObject, DamageOverTimeMarksTheObjectAndRebindsItsHook) {
    FakeCharacter chara;
    chara.dot = 10;
    BulletObject o;
    o.setCharacter(&chara);
    auto* hook = new object_fakes::FakeHook("dot");
    o.cold().dotFunc_ = hook;
    // One step takes the character's damage over time once, 100 - 10 = 90, sets dotHit_ and
    // rebinds the hook a single time.
    o.moveStep();
    EXPECT_EQ(chara.hp, 90);
    EXPECT_EQ(o.dotHit_, 1);
    EXPECT_EQ(hook->rebinds, 1);
}

// getScoreFigure counts decimal digits and getScoreHiDigit gives the place value of the leading
// one, not the digit: 345 has 3 digits and yields 100. A score of 0 counts as one digit with place
// value 1.
TEST(BulletObject, ScoreDigits) {
    struct Case {
        int32_t score;
        int figure;
        int hiDigit;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{9, 1, 1}, Case{10, 2, 10}, Case{345, 3, 100}}) {
        BulletObject o;
        o.score_ = c.score;
        EXPECT_EQ(o.getScoreFigure(), c.figure);
        EXPECT_EQ(o.getScoreHiDigit(), c.hiDigit);
    }
}

// In childMode_, bit 0x4 makes the parent's vanish take the child along, while bit 0x1 leaves the
// child and marks it with 0x200. With neither bit the child is untouched.
TEST(BulletObject, VanishReachesChildrenByChildMode) {
    struct Case {
        uint32_t childMode;
        uint8_t objectFlags;
        bool childVanished;
        uint32_t childFlags;
    };
    const Case cases[] = {
        {0x4, 0, true, 0},
        {0x1, 0, false, 0x200},
        {0x1, 0x8, false, 0x200},  // 0x8 blocks revenge, not the vanish flagging
        {0x0, 0, false, 0},
    };
    for (const Case& c : cases) {
        BulletObject parent, child, revenged;
        for (BulletObject* kid : {&child, &revenged}) {
            // The two halves of the link are set separately: parent_ is the child's way up,
            // addChild puts the child into the parent's list.
            kid->cold().parent_ = &parent;
            BulletObject::addChild(kid, &parent);
        }
        // A child that already carries 0x100 must survive in each case, also under mode 0x4, which
        // takes its sibling.
        revenged.flags_ = 0x100;
        parent.cold().childMode_ = c.childMode;
        parent.objectFlags_ = c.objectFlags;
        parent.setVanish(1);
        EXPECT_EQ(child.isVanished() != 0, c.childVanished) << c.childMode;
        EXPECT_EQ(child.flags_, c.childFlags) << c.childMode;
        EXPECT_EQ(revenged.isVanished(), 0);
    }
}

// Setting 0x100 on a parent with child mode 0x1 passes to the child as 0x300, which is 0x100
// together with the mark 0x200. Object flag 0x8 on the parent blocks this through both setFlags
// and addFlags. The same call is repeated with the flag cleared, to show that the flag alone made
// the difference.
TEST(BulletObject, RevengeWithObjectFlag8ReachesNoChild) {
    BulletObject parent, child;
    child.cold().parent_ = &parent;
    BulletObject::addChild(&child, &parent);
    parent.cold().childMode_ = 0x1;
    parent.objectFlags_ = 0x8;
    parent.setFlags(0x100);
    parent.addFlags(0x100);
    EXPECT_EQ(child.flags_, 0u);
    parent.objectFlags_ = 0;
    parent.setFlags(0x100);
    EXPECT_EQ(child.flags_, 0x300u);
}

// Either side may die first. Deleting the parent must null the child's parent_, and deleting the
// child must take it out of its new parent's list; otherwise the survivor would later follow a
// pointer to freed memory.
TEST(BulletObject, DestroyingAParentLeavesNoDanglingLinks) {
    auto* parent = new BulletObject();
    auto* child = new BulletObject();
    child->cold().parent_ = parent;
    BulletObject::addChild(child, parent);
    delete parent;
    EXPECT_EQ(child->coldView().parent_, nullptr);
    auto* other = new BulletObject();
    child->cold().parent_ = other;
    BulletObject::addChild(child, other);
    delete child;
    EXPECT_TRUE(other->coldView().children_.empty());
    delete other;
}

// Resetting the child unlinks it like a deletion would, though the object lives on. The parent,
// left without children, is vanished as a result.
TEST(BulletObject, ResetLeavesTheParentsChildList) {
    BulletObject parent;
    auto* child = new BulletObject();
    child->cold().parent_ = &parent;
    BulletObject::addChild(child, &parent);
    child->reset();
    EXPECT_NE(parent.isVanished(), 0);
    EXPECT_TRUE(parent.coldView().children_.empty());
    delete child;
}

// Reading an unknown variable returns 0.0 and also creates it, which is why findLocalVar succeeds
// right after. The increment and the reference then work on that same entry: 0 + 1 + 2 = 3. An
// unknown string reads as empty.
TEST(BulletObject, LocalVariablesAndStrings) {
    BulletObject o;
    const NameId name = NameId::intern("missing_var");
    EXPECT_EQ(o.getLocalVar(name), 0.0);
    EXPECT_NE(o.findLocalVar(name), nullptr);
    o.incLocalVar(name);
    o.refLocalVar(name) += 2.0;
    EXPECT_EQ(o.getLocalVar(name), 3.0);
    EXPECT_EQ(o.getLocalStr(NameId::intern("missing_str")), "");
    o.setLocalStr(name, NameId::intern("value"));
    EXPECT_EQ(o.getLocalStr(name), "value");
}

// The copy takes settled values such as the speed and the command values, but not a speed change
// in progress. What the target had of its own is dropped as well: its frame count goes from 9 back
// to 0 and its route finder is gone, although both sides had a target position.
TEST(BulletObject, CopyFromKeepsRunningChangesOff) {
    BulletObject src;
    src.setSpeed(3.0f);
    src.changeSpeed(10, 0.0f);
    src.setTargetPosition(1.0, 1.0);
    src.cold().commandValues_.buzzable() = 77;
    BulletObject dst;
    dst.setTargetPosition(5.0, 5.0);
    dst.frameCount_ = 9;
    dst.copyFrom(src);
    EXPECT_EQ(dst.speed_, 3.0f);
    EXPECT_EQ(dst.speedAnimActive_, 0);
    EXPECT_EQ(dst.coldView().commandValues_.buzzable(), 77);
    EXPECT_EQ(dst.frameCount_, 0);
    EXPECT_EQ(dst.coldView().routeFinder_, nullptr);
}

TEST(BulletObjectPool, PrefillAndTopUp) {
    // Runs in its own process under CTest; counts are taken relative so that
    // it also holds after other tests in one process.
    auto& pool = BulletObjectAllocator::instance();
    const size_t rawBefore = pool.rawCount();
    const size_t readyBefore = pool.readyCount();
    pool.prefill(pool_sizes::kBulletObjectPrefill);
    EXPECT_EQ(pool.rawCount(), rawBefore + 500u);
    // Stands for 300 frames of topping up. The ready count has to settle at 251 instead of growing
    // with the number of calls.
    for (int frame = 0; frame < 300; ++frame) {
        pool.topUp(pool_sizes::kBulletObjectCap);
    }
    EXPECT_EQ(pool.readyCount(), 251u);
    const size_t raw = pool.rawCount();
    // Each object made ready uses up one raw block. Starting with no ready objects, 500 prefilled
    // blocks leave 500 - 251 = 249.
    EXPECT_EQ(raw, rawBefore + 500u - (251u - readyBefore));
    // Taking a ready object constructs nothing; deleting it gives the block
    // back to the raw list.
    BulletObject* o = pool.acquire();
    EXPECT_EQ(pool.readyCount(), 250u);
    delete o;
    EXPECT_EQ(pool.rawCount(), raw + 1);
}

// The cold block: the object's everyday operations on an object that set
// nothing rare make none, and a copy carries the template's rare shapes
// whether or not either side has a block.
TEST(BulletObject, EverydayOperationsMakeNoColdBlock) {
    // Both objects are checked at the end, because the hit tests and copyFrom also read the other
    // one and could create a block there by using cold() where coldView() would do.
    BulletObject o;
    BulletObject other;
    o.setCollision(kShapeCircle, 0.0f, 0.0f, 4.0f, 0.0f);
    o.setDirectionAndSpeed(90.0f, 2.0f);
    o.setDrawLevel(3);
    o.setVisible(1);
    o.isHit(other);
    o.isHit2(other);
    o.isHitM(other);
    o.moveStep();
    o.execHooks();
    o.resetState();
    o.reset();
    o.copyFrom(other);
    o.setVanish(1);
    EXPECT_FALSE(o.hasCold());
    EXPECT_FALSE(other.hasCold());
    EXPECT_FALSE(o.hasMotion());
    EXPECT_FALSE(other.hasMotion());
}

// The steps are worked out when the change is requested: 40 degrees over 4 frames is 10 a frame,
// and 2 over 2 frames is 1. The copy must receive those steps along with the target.
TEST(BulletObject, ACopyTakesTheMotionChangesOfItsTemplate) {
    BulletObject turning;
    turning.setDirectionAndSpeed(0.0f, 1.0f);
    turning.changeDirection(4, 40.0f);
    turning.accel(2.0f, 0.0f, 2);
    BulletObject copy;
    copy.copyFrom(turning);
    ASSERT_TRUE(copy.hasMotion());
    EXPECT_EQ(copy.motionView().directionTarget_, 40.0f);
    EXPECT_EQ(copy.motionView().directionStep_, 10.0f);
    EXPECT_EQ(copy.motionView().accelX_, 1.0f);
    // From a template without a block, the copied changes are the defaults
    // again (the copy's own speed steps stay).
    copy.changeSpeed(2, 3.0f);
    // The copy already owns a motion block here, so the defaults have to be written into it.
    // speedTarget_ goes back to 0, while speedAnimFrames_ keeps the 2 from changeSpeed.
    const BulletObject still;
    copy.copyFrom(still);
    EXPECT_EQ(copy.motionView().directionTarget_, 0.0f);
    EXPECT_EQ(copy.motionView().accelX_, 0.0f);
    EXPECT_EQ(copy.motionView().speedTarget_, 0.0f);
    EXPECT_EQ(copy.motionView().speedAnimFrames_, 2);
}

// Linking a child creates the parent's cold block. The inner scope ends the child's life while the
// parent lives on, so the destructor has to do the unlinking.
TEST(BulletObject, AFamilyLivesInTheColdBlocksAndLeavesWithTheChild) {
    BulletObject parent;
    EXPECT_EQ(parent.coldView().children_.size(), 0u);
    {
        BulletObject child;
        child.cold().parent_ = &parent;
        BulletObject::addChild(&child, &parent);
        ASSERT_TRUE(parent.hasCold());
        EXPECT_EQ(parent.coldView().children_.size(), 1u);
        EXPECT_EQ(child.getParent(), &parent);
    }
    EXPECT_EQ(parent.coldView().children_.size(), 0u) << "a deleted child leaves its parent's list";
    // The defaults are shared by objects without a block, so a child stored there by mistake would
    // show up in unrelated objects.
    EXPECT_EQ(ObjectCold::kDefaults.children_.size(), 0u);
}

// Covers the second collision shape and the click shape, both of which live in the cold block, so
// the copy has to get a block of its own.
TEST(BulletObject, ACopyTakesTheRareShapesOfItsTemplate) {
    BulletObject shaped;
    shaped.setCollisionOffset(kShapeRect, -1.0f, -2.0f, 3.0f, 4.0f);
    shaped.cold().clickShapeId_ = kShapeRect;
    shaped.cold().click_[2] = 7.0f;
    BulletObject copy;
    copy.copyFrom(shaped);
    ASSERT_TRUE(copy.hasCold());
    EXPECT_EQ(copy.coldView().collision2_.right, 3.0f);
    EXPECT_EQ(copy.coldView().clickShapeId_, kShapeRect);
    EXPECT_EQ(copy.coldView().click_[2], 7.0f);
    // From a template without a block, the copy's rare shapes are the
    // defaults again.
    const BulletObject plain;
    // The copy keeps a block from the first copyFrom. Leaving it alone because the template has
    // none would let the old rectangle live on, so the values must be overwritten.
    copy.copyFrom(plain);
    EXPECT_EQ(copy.coldView().collision2_.right, 0.0f);
    EXPECT_EQ(copy.coldView().clickShapeId_, kShapeCircle);
    EXPECT_EQ(copy.coldView().click_[2], 0.0f);
}

}  // namespace
