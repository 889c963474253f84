// The script classes of game objects: the method table, called from Lua on
// references to engine objects.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "tests/script/script_fixture.h"

namespace {

// Drives the Lua methods of game objects and checks their effect on the engine object behind the
// reference. The fixture points the global bulletObjectManager at its own manager and makes a new
// object current, so GetThis() in a script yields that object. Tests set fields in C++, run a
// statement through on(), then compare the object's fields or the Lua globals the statement
// assigned. Character and mesh are reached through links on the object, filled here by two fakes
// that live on a test's stack and must be unlinked before the fixture ends.
class FakeCharacter : public CharacterRecord {
public:
    FakeCharacter(int32_t hp, int32_t max) : hp_(hp), max_(max) {}
    int32_t hitPoints() const override { return hp_; }
    void setHitPoints(int32_t hp) override { hp_ = hp; }
    int32_t maxHitPoints() const override { return max_; }
    int32_t damageOverTime() const override { return 0; }

private:
    int32_t hp_;
    int32_t max_;
};

class FakeMesh : public ObjectMesh {
public:
    int setVisible(int v) override { return v; }
    uint8_t setVanish(uint8_t v) override { return v; }
    uint8_t isVanished() const override { return 0; }
    void placeAtScreen(float, float, float) override {}
    void projectToScreen(float&, float&) const override {}
    float position(int axis) const override { return pos[axis]; }
    void setPosition(int axis, float v) override { pos[axis] = v; }
    float velocity(int axis) const override { return vel[axis]; }
    void setVelocity(float x, float y, float z) override {
        vel[0] = x;
        vel[1] = y;
        vel[2] = z;
    }
    // The three start values differ, so a getter that reads the wrong axis returns a visibly wrong
    // number.
    float pos[3] = {1.0f, 2.0f, 3.0f};
    float vel[3] = {0.0f, 0.0f, 0.0f};
};

class ObjectClassTest : public ScriptTest {
protected:
    // The base set-up comes first; current_ can be set only once the object exists, and scripts
    // need both it and the global pointer for GetThis().
    void SetUp() override {
        ScriptTest::SetUp();
        bulletObjectManager = &objects_;
        object_ = objects_.bulletmgr_->createObject();
        objects_.current_ = object_;
    }
    // The linked fakes are locals of the test body and are already destroyed here, while the
    // object lives on in objects_. Both links are therefore cleared before anything else is torn
    // down.
    void TearDown() override {
        object_->setCharacter(nullptr);
        object_->cold().mesh_ = nullptr;
        bulletObjectManager = nullptr;
        ScriptTest::TearDown();
    }
    // Runs "o = GetThis()" and then the statement.
    void on(const std::string& statement) { run("local o = GetThis()\n" + statement); }

    BulletObjectManager objects_;
    BulletObject* object_ = nullptr;
};

// The setters subtract half the size from the centre: x = 100 - 40 / 2 = 80 and y = 50 - 10 / 2 =
// 45. Width and height must be set first, and getCx adds the half back to give 100.
TEST_F(ObjectClassTest, CentreSettersPlaceTheLeftTopEdgeOnly) {
    object_->width_ = 40.0f;
    object_->height_ = 10.0f;
    on("o:setCx(100) o:setCy(50) cx = o:getCx()");
    EXPECT_EQ(object_->x(), 80.0f);
    EXPECT_EQ(object_->y(), 45.0f);
    EXPECT_EQ(number("cx"), 100.0);
}

// Direction 0 points up the screen, where y is negative, and angles grow clockwise: 90 degrees at
// speed 4 gives (4, 0). The comparison has a tolerance because the sine and cosine of these angles
// do not come out exactly.
TEST_F(ObjectClassTest, SetSpeedFollowsTheDirection) {
    struct Case {
        float direction;
        float vx;
        float vy;
    } cases[] = {{0.0f, 0.0f, -4.0f}, {90.0f, 4.0f, 0.0f}, {180.0f, 0.0f, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        // The direction is stored before setSpeed runs, because the velocity is worked out from it
        // during that call.
        object_->direction_ = c.direction;
        on("o:setSpeed(4) s = o:getSpeed() d = o:getDirection()");
        EXPECT_NEAR(object_->vx(), c.vx, 1e-5);
        EXPECT_NEAR(object_->vy(), c.vy, 1e-5);
        EXPECT_EQ(number("s"), 4.0);
        EXPECT_EQ(number("d"), c.direction);
    }
}

// Values wrap modulo 256: 257 becomes 1, 513 becomes 1 and 256 becomes 0, so a non-zero argument
// can still switch a flag off.
TEST_F(ObjectClassTest, ByteFieldsKeepTheLowEightBits) {
    on("o:setMoveState(257) m = o:getMoveState() o:setAllAddEnable(513) o:setDamageXtalEnable(256)");
    EXPECT_EQ(number("m"), 1.0);
    EXPECT_EQ(object_->allAddEnable_, 1);
    EXPECT_EQ(object_->damagePending_, 0);
}

// Without a character the object answers with its own vital_ and a rate of 1. With one linked, the
// rate is 30 / 120 = 0.25.
TEST_F(ObjectClassTest, VitalAndHitPointRateFollowTheLinkedCharacter) {
    object_->vital_ = 77;
    on("unlinkedVital = o:getVital() unlinkedRate = o:getHPRate()");
    EXPECT_EQ(number("unlinkedVital"), 77.0);
    EXPECT_EQ(number("unlinkedRate"), 1.0);

    FakeCharacter character(30, 120);
    object_->setCharacter(&character);
    on("vital = o:getVital() rate = o:getHPRate()");
    EXPECT_EQ(number("vital"), 30.0) << "the character's HP, not vital_";
    EXPECT_EQ(number("rate"), 0.25);

    FakeCharacter empty(30, 0);
    object_->setCharacter(&empty);
    on("zero = o:getHPRate()");
    EXPECT_EQ(number("zero"), 0.0) << "no division by a maximum of 0";
}

// A script read of an unknown name yields 0 and leaves an entry behind, so reading is not free of
// side effects.
TEST_F(ObjectClassTest, LocalVariablesAreCreatedOnFirstRead) {
    const NameId name = NameId::intern("neverset");
    on("v = o:Xtal_getLocalVar('neverset') o:Xtal_setLocalVar('power', 2.5)");
    EXPECT_EQ(number("v"), 0.0);
    EXPECT_NE(object_->findLocalVar(name), nullptr) << "created by the read";
    EXPECT_EQ(object_->getLocalVar(NameId::intern("power")), 2.5);
}

TEST_F(ObjectClassTest, MeshMethodsReadZeroAndChangeNothingWithoutAMesh) {
    on("x = o:getMeshX() vz = o:getMeshVz() o:setMeshX(5) o:setMeshSpeed(1, 2, 3)");
    EXPECT_EQ(number("x"), 0.0);
    EXPECT_EQ(number("vz"), 0.0);
    FakeMesh mesh;
    // From here the same methods reach the fake: getMeshY reads axis 1, which starts at 2, and
    // setMeshZ writes axis 2.
    object_->cold().mesh_ = &mesh;
    on("y = o:getMeshY() o:setMeshZ(9) o:setMeshSpeed(1, 2, 3) vy = o:getMeshVy()");
    EXPECT_EQ(number("y"), 2.0);
    EXPECT_EQ(mesh.pos[2], 9.0f);
    EXPECT_EQ(number("vy"), 2.0);
}

// Each truth compares the state with one value, so unselected and none both read as 0 and only
// getClickableState tells them apart.
TEST_F(ObjectClassTest, ClickStatesReadAsTruths) {
    struct Case {
        uint8_t state;
        int decided;
        int selected;
    } cases[] = {{kClickDecided, 1, 0}, {kClickSelected, 0, 1}, {kClickUnselected, 0, 0}, {kClickNone, 0, 0}};
    for (const Case& c : cases) {
        object_->clickState_ = c.state;
        on("d = o:isDecided() s = o:isSelected() st = o:getClickableState()");
        EXPECT_EQ(number("d"), c.decided);
        EXPECT_EQ(number("s"), c.selected);
        EXPECT_EQ(number("st"), c.state);
    }
}

// The chosen values are exact in binary floating point, so they can be compared for equality after
// passing from Lua's double to float.
TEST_F(ObjectClassTest, VelocityAndAccelerationSetters) {
    object_->clickId_ = 4;
    on("o:setVx(1.5) o:setVy(-2) o:setAx(0.25) o:setAy(0.5) vx = o:getVx() id = o:getClickID()");
    EXPECT_EQ(object_->vx(), 1.5f);
    EXPECT_EQ(object_->vy(), -2.0f);
    EXPECT_EQ(object_->ax_, 0.25f);
    EXPECT_EQ(object_->ay_, 0.5f);
    EXPECT_EQ(number("vx"), 1.5);
    EXPECT_EQ(number("id"), 4.0);
}

}  // namespace
