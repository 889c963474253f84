// The scene commands' target on the real meshes, texture manager and
// Direct3D object (no device): what the mesh commands leave on a mesh.

#include <gtest/gtest.h>

#include <memory>

#include "Src/objects/bullet_object_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/scene_command_link.h"
#include "platform/gfx/adapter.h"
#include "shared/system_info.h"
#include "tests/objects/game_host_fake.h"
#include "tests/sprites/mesh_test_support.h"

namespace {

using mesh_test::RecordingMeshDevice;

// Sets up real managers behind the globals that the commands use, with a recording device in place
// of a graphics one. Tests send commands through scene_ and read the results from the mesh, the
// texture manager or object_.
class SceneCommandLinkTest : public ::testing::Test {
protected:
    SceneCommandLinkTest() {
        previousInfo_ = systemInfo;
        systemInfo = &info_;
        object_ = std::make_unique<D3DObject>(adapter_);
        d3dObject = object_.get();
        textureManager = &textures_;
        manager_ = std::make_unique<MeshManager>(std::make_unique<RecordingMeshDevice>());
        meshManager = manager_.get();
    }
    ~SceneCommandLinkTest() override {
        // The meshes go first, while the texture manager and the Direct3D object are still in
        // place: meshes hold shared textures. Each global is cleared before what it points to is
        // destroyed.
        manager_->destroyAllMeshes();
        meshManager = nullptr;
        textures_.clear();
        textureManager = nullptr;
        d3dObject = nullptr;
        object_.reset();
        systemInfo = previousInfo_;
    }

    // A new 2 by 2 shape on each call. The mesh manager owns it, so the reference holds until
    // destroyAllMeshes.
    Mesh& shape(const MeshSetup& setup = {}) {
        return *static_cast<Mesh*>(scene_.createShapeMesh(2.0f, 2.0f, setup));
    }

    SystemInfo info_;
    platform::gfx::ScriptedAdapter adapter_;
    std::unique_ptr<D3DObject> object_;
    TextureManager textures_;
    std::unique_ptr<MeshManager> manager_;
    SceneCommands scene_;

private:
    SystemInfo* previousInfo_ = nullptr;
};

TEST_F(SceneCommandLinkTest, ShapeMeshesArePlacedNamedAndFlagged) {
    MeshSetup setup;
    setup.position = {10.0f, 0.0f, -5.0f};
    setup.velocity = {1.0f, 0.0f, 0.0f};
    setup.maximum = {100.0f, 100.0f, 100.0f};
    setup.minimum = {-100.0f, -100.0f, -100.0f};
    setup.name = WNameId::intern(L"floor");
    // effectFlags counts only when setFlags is true; the last check below makes a shape without it
    // and finds 0.
    setup.setFlags = true;
    setup.effectFlags = 0x40;
    Mesh& mesh = shape(setup);
    EXPECT_EQ(mesh.getNameId(), NameId::intern("_shapemesh_"));
    EXPECT_EQ(mesh.wideName_, setup.name);
    EXPECT_EQ(mesh.effectFlags_, 0x40u);
    EXPECT_EQ(mesh.worldVertices()[0].x, 9.0f);  // corner -1 moved by 10
    // The 2 by 2 shape reaches 1 to each side of its position, so the lower z bound is -5 - 1 =
    // -6.
    EXPECT_EQ(mesh.boundsMin_[2], -6.0f);
    mesh.update();
    // The velocity is added once for each update: 10 + 1 = 11, well inside the limit of 100.
    EXPECT_EQ(mesh.position_[0], 11.0f);
    EXPECT_EQ(shape().effectFlags_, 0u);  // without flags the default stays
}

TEST_F(SceneCommandLinkTest, AChangeOfZeroFramesLandsOnTheNextUpdate) {
    Mesh& mesh = shape();
    scene_.setMeshValue(mesh, MeshValue::Direction, 90.0f);
    // A change over 0 frames is not applied at the call: the speed still reads 0 until the next
    // update, which then lands on the target in one go.
    scene_.changeMeshValue(mesh, MeshValue::Speed, 1.0f, 0);
    EXPECT_EQ(mesh.speed_.current_, 0.0f);
    mesh.update();
    EXPECT_EQ(mesh.speed_.current_, 1.0f);
    EXPECT_EQ(mesh.direction_.current_, 90.0f);
}

TEST_F(SceneCommandLinkTest, DrawStatePresets) {
    // One row for each preset: the draw state it sets, the name of the texture it puts in material
    // 0, stage 0 (null for none) and that texture's bump mode. Presets 7, 9 and 10 share state 17
    // and differ in the texture and its bump mode.
    struct Case {
        int32_t preset;
        int32_t state;
        const char* bumpTexture;
        int32_t bumpMode;
    };
    const Case cases[] = {{0, 1, nullptr, 0},  {11, 1, nullptr, 0}, {1, 4, nullptr, 0},
                          {3, 10, nullptr, 0}, {8, 18, nullptr, 0}, {4, 11, "_bumptexture4", 0},
                          {7, 17, "_bumptexture7", 0}, {9, 17, "_bumptexture9", 1},
                          {10, 17, "_bumptexture10", 2}};
    for (const Case& c : cases) {
        // A new mesh for each row, so a bump texture from an earlier preset cannot pass for this
        // one's.
        Mesh& mesh = shape();
        scene_.setMeshDrawState(mesh, c.preset);
        EXPECT_EQ(mesh.drawState_, c.state) << c.preset;
        const std::shared_ptr<Texture>& texture = mesh.getMaterialTexture(0, 0);
        // Both must be present or both absent. This has to stop the test, because the checks below
        // use the name and the texture together.
        ASSERT_EQ(texture != nullptr, c.bumpTexture != nullptr) << c.preset;
        if (texture) {
            EXPECT_EQ(texture->getNameId(), NameId::intern(c.bumpTexture)) << c.preset;
            EXPECT_EQ(texture->bumpMode_, c.bumpMode) << c.preset;
        }
    }
}

TEST_F(SceneCommandLinkTest, ABumpPresetTwiceReusesItsTextureAndSetsItsModeAgain) {
    Mesh& first = shape();
    scene_.setMeshDrawState(first, 9);
    const std::shared_ptr<Texture> texture = first.getMaterialTexture(0, 0);
    // Spoils the mode on the shared texture, so the final check can pass only if the second call
    // writes it again.
    texture->bumpMode_ = 0;
    const size_t count = textures_.count();
    Mesh& second = shape();
    scene_.setMeshDrawState(second, 9);
    // The texture is found again by its name: both meshes share one object, and the manager's
    // count does not grow.
    EXPECT_EQ(second.getMaterialTexture(0, 0), texture);
    EXPECT_EQ(textures_.count(), count);
    EXPECT_EQ(texture->bumpMode_, 1);
}

TEST_F(SceneCommandLinkTest, ReflectionPresetsSetAFullTextureMatrix) {
    for (const int32_t preset : {5, 6}) {
        object_->textureMatrix_ = {};
        // Fills all 16 elements with a value that the expected matrix does not contain, so an
        // element the preset fails to write shows up.
        object_->textureMatrix_.m.fill(-7.0f);
        Mesh& mesh = shape();
        scene_.setMeshDrawState(mesh, preset);
        EXPECT_EQ(mesh.drawState_, preset == 5 ? 13 : 14);
        // An identity matrix apart from its third row, 1, -1, 1, 0. Both presets set the same
        // matrix and differ only in the draw state, 13 or 14.
        const platform::gfx::Matrix expected{{1, 0, 0, 0, 0, 1, 0, 0, 1, -1, 1, 0, 0, 0, 0, 1}};
        EXPECT_EQ(object_->textureMatrix_, expected) << preset;
    }
}

TEST_F(SceneCommandLinkTest, MaterialAndStageIndicesOutsideTheFourSlotsAreIgnored) {
    Mesh& mesh = shape();
    textures_.create(NameId::intern("a.dds"));  // cached: no file read
    // Just below the range, just above it, and far outside. Each index is tried once as the
    // material and once as the stage, since either alone must be enough to reject the call.
    for (const int32_t index : {-1, 4, 1000}) {
        scene_.setMeshTexture(mesh, index, 0, "a.dds");
        scene_.setMeshTexture(mesh, 0, index, "a.dds");
        scene_.setMeshColor(mesh, 2, index, 255, 1, 2, 3);
        scene_.changeMeshColor(mesh, 2, index, 255, 1, 2, 3, 10);
    }
    // The counter-check: stage 3 is the last valid slot and must accept the same texture, so the
    // calls above failed because of their index and not because of the name.
    scene_.setMeshTexture(mesh, 0, 3, "a.dds");
    // An accepted colour change over 10 frames would begin to show in this update.
    mesh.update();
    EXPECT_NE(mesh.getMaterialTexture(0, 3), nullptr);
    // Emptied again so that the loop can demand null in every slot.
    mesh.setMaterialTexture(0, 3, nullptr);
    for (int m = 0; m < Mesh::kMaterials; ++m) {
        for (int s = 0; s < Mesh::kStages; ++s) {
            EXPECT_EQ(mesh.getMaterialTexture(m, s), nullptr);
        }
    }
    EXPECT_EQ(mesh.material(0).emissive.r, 0.0f);
}

TEST_F(SceneCommandLinkTest, FogLightsAndBackgroundReachTheDirect3DObject) {
    scene_.setFog(0xFF2C0203u, 10.0f, 500.0f);
    EXPECT_EQ(object_->fog_.colour_, 0xFF2C0203u);
    EXPECT_EQ(object_->fog_.end_, 500.0f);
    scene_.setBackgroundColor(0, 255, 7);
    EXPECT_EQ(object_->bgGreen_, 255);
    // A new background colour alone is enough to ask for a redraw.
    EXPECT_EQ(object_->redrawNeeded_, 1);
    scene_.setCameraSpeed(CameraVector::LookAt, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(object_->lookAtSpeed_[2].current_, 3.0f);
    // A speed is set, not approached: current and target value are equal at once, so no gradual
    // change is left to run.
    EXPECT_EQ(object_->lookAtSpeed_[2].target_, 3.0f);
    Mesh& shadow = shape();
    scene_.setMeshShadowPoint(shadow, 1.0f, -20.0f, 0.0f);
    EXPECT_EQ(shadow.shadowPoint_[1], -20.0f);
}

// An object's meshes go where its screen point and `z_` say, through the
// start-up camera's point projection: projected back, both meshes give the
// point and the depth, so `z_` 0.5 is the middle of the depth range (a view
// distance of 2 n f / (n + f) from the eye); a mesh the object follows
// brings the object to its own screen point.
TEST_F(SceneCommandLinkTest, MeshesFollowTheirObjectToItsScreenPointAndDepth) {
    using platform::gfx::Vector3;
    object_->setDefaultRenderState();
    object_fakes::GameHost host;
    BulletObjectManager objects;
    BulletObject& o = *objects.plainobjectmgr_->createObject();
    Mesh& first = shape();
    Mesh& second = shape();
    o.cold().mesh_ = &first;
    o.cold().mesh2_ = &second;
    // 1 makes the meshes follow the object; 2, used further down, makes the object follow its
    // first mesh.
    o.meshSync_ = 1;
    o.linkMeshes(1);
    const platform::gfx::Viewport screen{0, 0, 1024, 576, 0.0f, 1.0f};
    // The way back from a mesh to the screen. The world matrix is the identity because the mesh
    // position is already in world space.
    auto projected = [&](const Mesh& mesh) {
        return platform::gfx::project({mesh.position(0), mesh.position(1), mesh.position(2)},
                                      screen, object_->projection_, object_->view_,
                                      platform::gfx::identityMatrix());
    };
    struct Case {
        float cx, cy, z;
    };
    // The points lie at the centre and towards the edges, at different depths. Depth 0 is the near
    // plane, where a mistake in the projection's depth range would show most plainly.
    for (const Case& c : {Case{512, 288, 0.5f}, {100, 500, 0.5f}, {900, 40, 0.0f}, {300, 200, 0.9f}}) {
        SCOPED_TRACE(c.z);
        object_fakes::placeCircle(o, c.cx, c.cy, 4.0f);
        o.z_ = c.z;
        objects.syncMeshes();
        // Both meshes must land on the same point, the second as well as the one the object can
        // follow.
        for (const Mesh* mesh : {&first, &second}) {
            const Vector3 p = projected(*mesh);
            EXPECT_NEAR(p.x, c.cx, 0.01f);
            EXPECT_NEAR(p.y, c.cy, 0.01f);
            EXPECT_NEAR(p.z, c.z, 1e-4f);
        }
    }
    // Straight ahead at 0.5: two units along the view from the eye.
    object_fakes::placeCircle(o, 512, 288, 4.0f);
    o.z_ = 0.5f;
    objects.syncMeshes();
    const Vector3 eye = object_->appliedEye_;
    const float n = object_->nearZ_;
    const float f = object_->farZ_;
    const Vector3 d{first.position(0) - eye.x, first.position(1) - eye.y,
                    first.position(2) - eye.z};
    // View depth d gives screen depth f (d - n) / (d (f - n)), and setting that to 0.5 gives d = 2
    // n f / (n + f). With n = 1 and f = 3, d is 1.5 and 3 × 0.5 / (1.5 × 2) = 0.5. The distance
    // from the eye equals this depth only on the view axis, hence the screen's centre point.
    EXPECT_NEAR(platform::gfx::length(d), 2.0f * n * f / (n + f), 1e-3f);

    // The object follows its first mesh.
    o.meshSync_ = 2;
    // Moved after the switch to mode 2, since a sync in mode 1 would put the mesh back at the
    // object's point.
    first.setPosition(0, 3.0f);
    first.setPosition(1, 0.0f);
    first.setPosition(2, 2.0f);
    objects.syncMeshes();
    const Vector3 p = projected(first);
    EXPECT_NEAR(o.cx(), p.x, 1e-3f);
    EXPECT_NEAR(o.cy(), p.y, 1e-3f);
    // The meshes go before their object: each tells it so.
    manager_->destroyAllMeshes();
    // The object dies at the end of this test body, before the fixture's destructor runs. That is
    // why the meshes are destroyed here already, and both links must then read null.
    EXPECT_EQ(o.coldView().mesh_, nullptr);
    EXPECT_EQ(o.coldView().mesh2_, nullptr);
}

}  // namespace
