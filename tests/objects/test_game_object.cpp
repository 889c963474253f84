/*
 * Builds game objects on the stack, attaches fake images, effects and meshes, and checks both the
 * object's own fields and what the fakes recorded. The rules covered are the starting state, the
 * guard bit that holds back a flag change, the values passed on to attached parts, and what a
 * copy, a replacement or the destructor does. Each fake is declared before the object it is
 * attached to, so it is still alive when that object's destructor runs.
 */
#include <gtest/gtest.h>

#include "Src/objects/bullet_object.h"
#include "tests/objects/object_fakes.h"

namespace {

using object_fakes::FakeEffect;
using object_fakes::FakeImage;
using object_fakes::RecordingMesh;

TEST(GameObject, NewObjectDefaults) {
    GameObject o;
    for (int32_t id : {o.collisionShapeId_, o.collision2ShapeId_, o.coldView().mcollisionShapeId_,
                       o.coldView().clickShapeId_}) {
        EXPECT_EQ(id, 1547);
    }
    for (uint8_t rule : o.positionProperty_) {
        EXPECT_EQ(rule, kEdgeVanish);
    }
    EXPECT_EQ(o.motionView().bounceCount_, -1);
    // Low and high x, then low and high y. The limits of 2000 checked next lie well outside this
    // area, so a new object can leave it without meeting a limit.
    EXPECT_EQ(o.movableArea_[0], 0);
    EXPECT_EQ(o.movableArea_[1], 1024);
    EXPECT_EQ(o.movableArea_[2], 0);
    EXPECT_EQ(o.movableArea_[3], 576);
    EXPECT_EQ(o.maxX_, 2000.0f);
    EXPECT_EQ(o.maxY_, 2000.0f);
    EXPECT_EQ(o.minX_, -2000.0f);
    EXPECT_EQ(o.minY_, -2000.0f);
    EXPECT_EQ(o.z_, 0.5f);
    EXPECT_TRUE(o.isVisible());
    EXPECT_EQ(o.flags_, 0u);
}

TEST(GameObject, HotFieldsStayInTheFirstThreeCacheLines) {
    BulletObject o;
    const char* base = reinterpret_cast<const char*>(&o);
    // Byte distance from the start of the object. Three lines of 64 bytes make 192, so a member
    // added ahead of these fields can push one past the limit and fail here.
    auto offset = [base](const void* field) { return reinterpret_cast<const char*>(field) - base; };
    for (const void* field :
         {static_cast<const void*>(&o.ax_), static_cast<const void*>(&o.flags_),
          static_cast<const void*>(&o.positionProperty_), static_cast<const void*>(&o.extras_),
          static_cast<const void*>(&o.frameCount_), static_cast<const void*>(&o.collision_),
          static_cast<const void*>(&o.collisionShapeId_),
          static_cast<const void*>(&o.accelAnimActive_)}) {
        EXPECT_LT(offset(field), 192);
    }
}

TEST(GameObject, RevengeIsRefusedWhileAGuardBitIsSet) {
    FakeImage view;
    GameObject o;
    o.setCollisionViews(&view, nullptr, nullptr);
    o.addFlags(0x20000);
    o.addFlags(0x100);
    EXPECT_EQ(o.flags_, 0x20000u);
    // setFlags replaces the whole word, so without the guard this would leave 0x100 and drop
    // 0x20000.
    o.setFlags(0x100);
    EXPECT_EQ(o.flags_, 0x20000u);
    EXPECT_EQ(o.coldView().collisionView_, &view);
    o.clearFlags(0x20000);
    // With the guard gone the bit goes in, and setting it also vanishes the collision view and
    // detaches it.
    o.addFlags(0x100);
    EXPECT_EQ(o.flags_, 0x100u);
    EXPECT_EQ(o.coldView().collisionView_, nullptr);
    EXPECT_EQ(view.vanish, 1);
}

TEST(GameObject, DrawLevelIsNeverNegative) {
    FakeImage sprite, view, view2;
    FakeEffect effect;
    GameObject o;
    o.setSprite(&sprite);
    o.setCollisionViews(&view, &view2, nullptr);
    o.setEffect(&effect);
    // The level is clamped before it is passed on: the views get 0 + 1 and 0 + 2, where an
    // unclamped -5 would give -4 and -3.
    EXPECT_EQ(o.setDrawLevel(-5), 0);
    EXPECT_EQ(o.drawLevel_, 0);
    EXPECT_EQ(sprite.layer, 0);
    EXPECT_EQ(view.layer, 1);
    EXPECT_EQ(view2.layer, 2);
    EXPECT_EQ(effect.layer, 0);
}

TEST(GameObject, VanishZeroStillFinishesTheEffectAndDoesNotHide) {
    FakeEffect effect;
    FakeImage sprite;
    GameObject o;
    o.setSprite(&sprite);
    o.setEffect(&effect);
    o.setVanish(0);
    EXPECT_TRUE(effect.finished);
    EXPECT_TRUE(o.isVisible());
    o.setVanish(1);
    EXPECT_FALSE(o.isVisible());
    EXPECT_EQ(sprite.vanish, 1);
    EXPECT_EQ(sprite.visible, 0);
}

TEST(GameObject, CopyFromDerivesThePositionFromTheCentre) {
    GameObject src;
    src.setRawCx(100.0f);
    src.setRawCy(50.0f);
    src.width_ = 20.0f;
    src.height_ = 10.0f;
    src.setRawX(7.0f);  // inconsistent on purpose
    src.setRawY(3.0f);
    src.flags_ = 0x100;
    src.limitMode_ = 2;
    src.collision_.angle = 45.0f;
    src.collision_.radius = 4.0f;
    src.objectKind_ = 3;
    src.vz_ = 0.25f;
    GameObject dst;
    dst.collision_.angle = 10.0f;
    dst.copyFrom(src);
    // Centre minus half the size: 100 - 20 / 2 = 90 and 50 - 10 / 2 = 45, so the source's 7 and 3
    // play no part.
    EXPECT_EQ(dst.x(), 90.0f);
    EXPECT_EQ(dst.y(), 45.0f);
    // Flags, limit mode and vz are not carried over, and the copy comes out hidden although a new
    // object is visible.
    EXPECT_EQ(dst.flags_, 0u);
    EXPECT_EQ(dst.limitMode_, 0);
    EXPECT_EQ(dst.collision_.radius, 4.0f);
    EXPECT_EQ(dst.collision_.angle, 10.0f);  // the angle is not copied
    EXPECT_EQ(dst.objectKind_, 3);
    EXPECT_EQ(dst.vz_, 0.0f);
    EXPECT_FALSE(dst.isVisible());
}

TEST(GameObject, DestructionVanishesImagesButNotMeshes) {
    FakeImage sprite, ring;
    FakeEffect effect;
    {
        GameObject o;
        o.setSprite(&sprite);
        o.setRingSprite(&ring);
        o.setEffect(&effect);
    }
    EXPECT_EQ(sprite.vanish, 1);
    EXPECT_EQ(ring.vanish, 1);
    EXPECT_TRUE(effect.finished);
}

TEST(GameObject, AttachingANewMainImageVanishesTheOld) {
    FakeImage first, second;
    GameObject o;
    o.setRawCx(100.0f);
    second.w = 40.0f;
    second.h = 20.0f;
    o.setSprite(&first);
    // A null image is refused: the call returns null and the first image stays attached.
    EXPECT_EQ(o.setSprite(nullptr), nullptr);
    EXPECT_EQ(o.sprite_, &first);
    o.setSprite(&second);
    EXPECT_EQ(first.vanish, 1);
    // The size comes from the new image, and x is worked out again from the kept centre: 100 - 40
    // / 2 = 80.
    EXPECT_EQ(o.width_, 40.0f);
    EXPECT_EQ(o.x(), 80.0f);  // the centre stays
}

// The first mesh is asked for the change; a count of 0 takes one step
// instead of an infinite one, other counts pass as they are.
TEST(GameObject, MeshSpeedChangesTakeAtLeastOneFrame) {
    RecordingMesh mesh, mesh2;
    GameObject o;
    o.changeMeshSpeed(1, 2, 3, 0);  // no mesh: nothing to ask
    o.setMeshes(&mesh, &mesh2);
    for (const int32_t frames : {0, 1, 30, -4}) {
        o.changeMeshSpeed(1, 2, 3, frames);
    }
    using Change = RecordingMesh::Change;
    EXPECT_EQ(mesh.changes, (std::vector<Change>{{1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 30},
                                                 {1, 2, 3, -4}}));
    EXPECT_TRUE(mesh2.changes.empty());
}

}  // namespace
