// Object control, called from Lua: speed scaling, timed changes, aiming,
// hit points, position, stun, links to a parent and revenge of children;
// and every function of the four object families without a current object.

#include <gtest/gtest.h>

#include <string>

#include "Src/script/script_functions.h"
#include "tests/objects/object_fakes.h"
#include "tests/script/script_object_fixture.h"

namespace {

// A character with a speed of 1.5, so a script speed of 2 turns into 3 where the scaling applies
// and stays 2 where it does not. Both results are exact in float, which is why the tests can
// compare with EXPECT_EQ.
class SpeedyCharacter : public object_fakes::FakeCharacter {
public:
    double speed() const override { return 1.5; }
};

class ControlTest : public ScriptObjectTest {
protected:
    // A new object of that kind in the bullet list, made current.
    BulletObject* current(uint8_t kind) {
        // The object comes straight from the list, not from a CreateBullet function, so the test
        // chooses objectKind_ itself. The fixture's creator is no longer current afterwards; a
        // test that needs it must set current_ back.
        BulletObject* o = manager().bulletmgr_->createObject();
        o->objectKind_ = kind;
        o->setRawCx(100.0f);
        o->setRawCy(100.0f);
        manager().current_ = o;
        return o;
    }
};

// Scaling needs both a kind of 2 or 3 and a linked character: 2 * 1.5 = 3. Kind 4 with a character
// and kind 2 without one keep the plain 2.
TEST_F(ControlTest, EnemiesAndBulletsMoveAtTheirCharactersSpeed) {
    SpeedyCharacter character;
    struct Case {
        uint8_t kind;
        bool linked;
        float speed;
    } cases[] = {{2, true, 3.0f}, {3, true, 3.0f}, {4, true, 2.0f}, {2, false, 2.0f}};
    for (const Case& c : cases) {
        // The trace number packs the case: 31 is kind 3 with a character, 20 is kind 2 without
        // one.
        SCOPED_TRACE(int(c.kind) * 10 + int(c.linked));
        BulletObject* o = current(c.kind);
        if (c.linked) {
            o->setCharacter(&character);
        }
        // Direction 90 points along +x, so the whole speed shows up in vx.
        lua("SetDirection(90)\nSetSpeed(2)");
        EXPECT_EQ(o->speed_, c.speed);
        EXPECT_FLOAT_EQ(o->vx(), c.speed);
        lua("SetVx(2)\nSetVy(-2)\nSetAx(2)\nSetAy(2)");
        EXPECT_EQ(o->vx(), c.speed);
        EXPECT_EQ(o->vy(), -c.speed);
        EXPECT_EQ(o->ax_, c.speed);
        // The scaling is applied to the target when the change is set up, so it can be read before
        // any moveStep.
        lua("ChangeSpeed(2, 4)");
        EXPECT_EQ(o->motionView().speedTarget_, c.speed);
        lua("SetExtSpeed(2)");
        EXPECT_EQ(o->motionView().extSpeed_, 2.0f) << "the external motion is not scaled";
        // The character is a local of this test while the object stays in the manager's list, so
        // the link is cut before the character goes away.
        o->setCharacter(nullptr);
    }
}

// A change over 0 frames is complete after a single moveStep, the same as a change over 1.
TEST_F(ControlTest, FramesZeroActAsOne) {
    BulletObject* o = current(0);
    lua("ChangeDirection(90, 0)\nChangeSpeed(5, 0)");
    o->moveStep();
    EXPECT_EQ(o->direction_, 90.0f);
    EXPECT_EQ(o->speed_, 5.0f);
    lua("ChangeDirectionRel(30, 0)\nChangeDirectionSeq(10, 0)");
    // Read before another moveStep, so this is the stored term itself: the 0 was raised to 1.
    EXPECT_EQ(o->motionView().directionAnimFrames_, 1);
}

// Angle 0 points to smaller y and 90 to larger x. From the object at (100, 100) the point (0, 0)
// therefore lies at -45, and a player at (100, 0) lies at 0.
TEST_F(ControlTest, ChangeDirectionAimTurnsTowardsThePlayer) {
    BulletObject* o = current(0);
    lua("ChangeDirectionAim(0, 10)");
    EXPECT_NEAR(o->motionView().directionTarget_, -45.0f, 1e-4)
        << "no player: the aim point is (0, 0)";
    lua("p = CreateBulletPlayer(100, 0, 'hook', nil)");
    // The aim is measured from the current object, so o is set again after the creation call.
    manager().current_ = o;
    lua("ChangeDirectionAim(0, 10)");
    EXPECT_NEAR(o->motionView().directionTarget_, 0.0f, 1e-4);
    EXPECT_EQ(o->motionView().directionAnimFrames_, 10);
    // The first argument is an offset added to the aimed angle: 0 + 30 = 30.
    lua("ChangeDirectionAim(30, 10)");
    EXPECT_NEAR(o->motionView().directionTarget_, 30.0f, 1e-4);
}

TEST_F(ControlTest, ExternalSpeedChangeTruncatesItsFrames) {
    BulletObject* o = current(0);
    lua("ChangeExtSpeed(4, 2.9)");
    EXPECT_EQ(o->motionView().extSpeedAnimFrames_, 2);
    EXPECT_EQ(o->motionView().extSpeedTarget_, 4.0f);
    // In Lua 0/0 is NaN, and 1e30 is far beyond an int; a bare C++ cast of either is undefined.
    // The check asks only for a non-zero frame count, not for a particular one.
    lua("ChangeExtSpeed(4, 0/0)\nChangeExtSpeed(4, 1e30)");  // no undefined conversion
    EXPECT_NE(o->motionView().extSpeedAnimFrames_, 0);
}

// With a character linked, the object keeps the raw 150 in vital_, the character's hp stops at
// 100, and GetVital answers the bounded 100. Without a character, GetVital answers the object's
// own number.
TEST_F(ControlTest, VitalIsBoundedByTheCharactersMaximum) {
    object_fakes::FakeCharacter character;
    BulletObject* o = current(2);
    o->setCharacter(&character);
    lua("SetVital(150)\nv = GetVital()");
    EXPECT_EQ(character.hp, 100);
    EXPECT_EQ(o->vital_, 150);
    EXPECT_EQ(number("v"), 100.0);
    o->setCharacter(nullptr);
    // Fractions are cut, not rounded: 150.7 gives 150 and 20.9 gives 20. The low byte of 256 is 0,
    // and 0 is what breakable_ holds afterwards.
    lua("SetVital(150.7)\nv = GetVital()\nSetMinVital(1, 20.9)\nSetInv(30)\nSetBreakable(256)");
    EXPECT_EQ(number("v"), 150.0);
    EXPECT_EQ(o->coldView().minVitalEnabled_, 1);
    EXPECT_EQ(o->coldView().minVital_, 20);
    EXPECT_EQ(o->invincibleFrames_, 30);
    EXPECT_EQ(o->breakable_, 0);
}

// Children are moved by the parent's shift, not to its position. The parent goes from (100, 100)
// to (130, 90), a shift of (30, -10), so a child at x 50 that follows in x only lands on 80.
TEST_F(ControlTest, SetPositionMovesTheCentreAndFollowingChildren) {
    object_fakes::FakeImage image;
    image.w = 20.0f;
    image.h = 10.0f;
    BulletObject* o = current(0);
    BulletObject* child = manager().bulletmgr_->createObject();
    ASSERT_TRUE(script::linkToParent(*child, *o));
    child->addFlags(static_cast<int>(object_flags::kFollowParentX));
    child->setRawCx(50.0f);
    lua("SetPosition(130, 90)");
    EXPECT_EQ(o->cx(), 130.0f);
    EXPECT_EQ(o->cy(), 90.0f);
    EXPECT_EQ(child->cx(), 80.0f);
    EXPECT_EQ(child->cy(), 0.0f) << "y does not follow";
    // The same centre: only the size is taken from the image again.
    o->sprite_ = &image;
    lua("SetPosition(130, 90)");
    EXPECT_EQ(o->width_, 20.0f);
    // The left edge is the centre less half the new width: 130 - 20 / 2 = 120. The centre did not
    // move, so the shift is 0 and the child stays at 80.
    EXPECT_EQ(o->x(), 120.0f);
    EXPECT_EQ(child->cx(), 80.0f);
    lua("d = GetDistance(130, 94)");
    EXPECT_EQ(number("d"), 4.0);
    // The image is a local of this test, so the object must not keep pointing at it.
    o->sprite_ = nullptr;
}

// Accel gives the total change of velocity, spread evenly over the term. From vx 1, a change of 2
// over 4 frames adds 0.5 per step up to 3, and the fifth step adds nothing.
TEST_F(ControlTest, AccelerationLastsItsTerm) {
    BulletObject* o = current(0);
    lua("Accel(1, 0, 0)");
    o->moveStep();
    EXPECT_EQ(o->vx(), 1.0f);
    o->moveStep();
    EXPECT_EQ(o->vx(), 1.0f) << "a term of 0 is one frame";
    lua("Accel(2, 0, 4)");
    for (float expected : {1.5f, 2.0f, 2.5f, 3.0f, 3.0f}) {
        o->moveStep();
        EXPECT_EQ(o->vx(), expected);
    }
}

TEST_F(ControlTest, StunOfObjectsIncludesVanishedOnes) {
    BulletObject* o = current(0);
    lua("me = GetThis()");
    // The creator is made current so that the _Object functions can reach o only through their
    // argument.
    manager().current_ = creator_;
    lua("SetStun_Object(me)");
    EXPECT_TRUE(o->isStunned());
    o->setVanish(1);
    lua("a = IsStun_Object(me)\nClearStun_Object(me)\nb = IsStun_Object(me)\nc = IsStun_Object(nil)");
    EXPECT_EQ(number("a"), 1.0);
    EXPECT_EQ(number("b"), 0.0);
    EXPECT_EQ(number("c"), 0.0);
    // The forms without an argument act on the current object, here the creator.
    lua("SetStun()\na = IsStun()\nClearStun()\nb = IsStun()");
    EXPECT_EQ(number("a"), 1.0);
    EXPECT_EQ(number("b"), 0.0);
}

// An object has one parent at a time: the second Sync call takes it out of the first parent's
// children_ before the new link counts.
TEST_F(ControlTest, SyncToObjectMovesTheObjectToItsNewParent) {
    BulletObject* first = current(0);
    lua("first = GetThis()");
    BulletObject* second = current(0);
    lua("second = GetThis()");
    BulletObject* o = current(0);
    lua("SyncToObject(first)\nSyncToObjectX(second)");
    EXPECT_EQ(o->coldView().parent_, second);
    EXPECT_TRUE(first->coldView().children_.empty()) << "unlinked from the old parent";
    ASSERT_EQ(second->coldView().children_.size(), 1u);
    EXPECT_EQ(second->coldView().childMode_, 1u);
    // The first call set both follow flags. SyncToObjectX does not clear the y flag, so both are
    // still set under the new parent.
    EXPECT_EQ(o->flags_ & (object_flags::kFollowParentX | object_flags::kFollowParentY),
              object_flags::kFollowParentX | object_flags::kFollowParentY);
    lua("a = ExistParent()\np = GetParent()");
    EXPECT_EQ(number("a"), 1.0);
    EXPECT_TRUE(holds("p", second));
    // A link to itself or to a descendant is refused.
    lua("me = GetThis()\nSyncToObject(me)");
    EXPECT_EQ(o->coldView().parent_, second);
    manager().current_ = o;
    lua("grand = GetThis()");
    manager().current_ = second;
    // o is already a child of second, so putting second below o would close a loop; second stays
    // without a parent.
    lua("SyncToObject(grand)");
    EXPECT_EQ(second->coldView().parent_, nullptr);
    // A vanished target changes nothing.
    manager().current_ = o;
    first->setVanish(1);
    lua("SyncToObjectY(first)");
    EXPECT_EQ(o->coldView().parent_, second);
    EXPECT_TRUE(first->coldView().children_.empty());
}

TEST_F(ControlTest, ChildRevengeNeedsAChildMode) {
    lua("c = CreateBulletEnemy_Child(0, 0, 'hook', nil)");
    BulletObject* child = last(*manager().enemymgr_);
    // The _Child form has linked the enemy, and clearing childMode_ leaves that link in place.
    // This shows that ChildRevenge depends on the mode and not just on having children.
    creator_->cold().childMode_ = 0;
    lua("ChildRevenge()");
    EXPECT_FALSE(child->isInRevenge());
    creator_->cold().childMode_ = 0x1;
    lua("ChildRevenge()");
    EXPECT_TRUE(child->isInRevenge());
    // The first IsRevenged answers 0 because ChildRevenge marked the child, not the caller.
    // SetRevenge and CancelRevenge then act on the caller itself.
    lua("a = IsRevenged()\nSetRevenge()\nb = IsRevenged()\nCancelRevenge()\nc = IsRevenged()");
    EXPECT_EQ(number("a"), 0.0);
    EXPECT_EQ(number("b"), 1.0);
    EXPECT_EQ(number("c"), 0.0);
}

// Both enemies share the key 'hook', and only the second also has a name. The WithName functions
// match that name, while TargetRevenge matches the key and so reaches the first enemy too.
TEST_F(ControlTest, TargetsByNameAndKey) {
    lua("a = CreateBulletEnemy(1, 1, 'hook', nil)\nb = CreateBulletEnemy(1, 1, 'hook', nil)");
    const std::vector<BulletObject*> enemies = listed(*manager().enemymgr_);
    enemies[1]->setName("named");
    lua("TargetRevengeWithName('named')");
    EXPECT_FALSE(enemies[0]->isInRevenge());
    EXPECT_TRUE(enemies[1]->isInRevenge());
    lua("TargetRevenge('hook')");
    EXPECT_TRUE(enemies[0]->isInRevenge());
    lua("TargetVanishWithName('named')");
    EXPECT_EQ(enemies[0]->isVanished(), 0);
    EXPECT_NE(enemies[1]->isVanished(), 0);
}

// Every function of the four object families called with no current object does
// nothing and returns its kind's default; a call with no object for an
// object argument does nothing either.
TEST_F(ControlTest, WithoutACurrentObjectEveryFunctionDoesNothing) {
    // The hash is taken before current_ is cleared and compared at the end, so a call that changes
    // hashed state fails the test even if its result looks right.
    const uint64_t before = manager().stateHash();
    manager().current_ = nullptr;
    std::string code;
    std::vector<std::string> results;
    for (const script::ScriptFunctionInfo& info : script::scriptFunctionList()) {
        const std::string family = info.family;
        if (family != "access" && family != "creation" && family != "control" && family != "images") {
            continue;
        }
        const std::string name = info.name;
        if (name == "CallFunction" || name == "IsObjectExist" || name.rfind("Target", 0) == 0 ||
            name == "GetSpecialPathJString" || name.rfind("GetGlobal", 0) == 0 || name == "SetGlobalVar" ||
            name.find("CancelFunction") != std::string::npos || name.find("Party") != std::string::npos) {
            continue;  // these act on no object
        }
        // Arguments by kind: numbers for int and float, names for values.
        std::string args;
        std::string params = info.params;
        size_t at = 0;
        // Splits a list such as "float, value, BulletObject" at each ", " and builds the arguments
        // "1, 'hook', nil". An empty list skips the loop and gives a call without arguments.
        while (!params.empty() && at != std::string::npos) {
            const size_t comma = params.find(", ", at);
            const std::string kind = params.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            args += (args.empty() ? "" : ", ") + std::string(kind == "value" ? "'hook'" : kind == "BulletObject" ? "nil" : "1");
            at = comma == std::string::npos ? comma : comma + 2;
        }
        const std::string result = "r_" + name;
        // Each result goes to a global of its own, so all calls can run as one chunk and be
        // checked afterwards. Functions listed with the result "none" are called too but not
        // checked.
        code += result + " = " + name + "(" + args + ")\n";
        if (info.result != "none") {
            results.push_back(result);
        }
    }
    lua(code);
    for (const std::string& r : results) {
        const std::string value = text(r);
        EXPECT_TRUE(value == "0" || value == "0.0" || value == "nil" || value == "") << r << " = " << value;
    }
    // Creation functions were given 'hook' as well; a count of 0 shows that none of them got as
    // far as calling the factory.
    EXPECT_EQ(number("factories"), 0.0);
    EXPECT_EQ(manager().stateHash(), before);
}

}  // namespace
