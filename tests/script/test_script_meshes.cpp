// Meshes and water, called from Lua on the current object: meshes made by
// the real mesh manager (recording device), textures by the real texture
// manager (cached entries, or generated bump textures), the Direct3D
// object's texture matrix and the water manager's surfaces and settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/texture.h"
#include "Src/render/water.h"
#include "Src/sprites/mesh_draw_states.h"
#include "Src/sprites/mesh_manager.h"
#include "platform/gfx/adapter.h"
#include "shared/string_conv.h"
#include "tests/bulletml/log_capture.h"
#include "tests/script/script_object_fixture.h"
#include "tests/sprites/mesh_test_support.h"

namespace {

// A model the mesh pack "has": cached, so creations copy it.
constexpr const char* kModel = "rock.x";
// Textures the texture pack "has": cached under their names.
constexpr const char* kStone = "stone.dds";
constexpr const char* kSky = "sky.dds";

// Points the global managers that the script functions work through at the fixture's own members,
// and makes object_ the current object. A test then calls lua() and checks the result through
// mesh(), mesh2(), texture() and water_.
class MeshesTest : public ScriptObjectTest {
protected:
    // The base SetUp comes first because manager() is needed at the end, and every global is set
    // before a test runs its first script line.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        d3d_ = std::make_unique<D3DObject>(adapter_);
        d3dObject = d3d_.get();
        textureManager = &textures_;
        effectManager = &effects_;
        meshes_ = std::make_unique<MeshManager>(std::make_unique<mesh_test::RecordingMeshDevice>());
        meshManager = meshes_.get();
        water_ = std::make_unique<WaterManager>();
        waterManager = water_.get();
        Mesh* model = meshes_->newCachedMesh(NameId::intern(kModel));
        model->createShape(4.0f, 4.0f, 2, 2, 0);
        // The model is hidden, yet the copy that CreateMesh attaches is expected to be visible, so
        // a creation must not simply take over the model's visibility.
        model->setVisible(0);
        textures_.create(NameId::intern(kStone));
        textures_.create(NameId::intern(kSky));
        // A new object is made current so that the mesh calls act on it. It starts without a mesh,
        // which the tests of the failing calls rely on.
        object_ = manager().bulletmgr_->createObject();
        manager().current_ = object_;
    }

    // The meshes end before the objects that hold them, as in the game.
    void TearDown() override {
        // The meshes go while the runner and its objects still exist. The manager itself is reset
        // only after the runner, so anything the runner does on its way out still finds a mesh
        // manager.
        meshes_->destroyAllMeshes();
        runner_.reset();
        meshManager = nullptr;
        meshes_.reset();
        waterManager = nullptr;
        water_.reset();
        effectManager = nullptr;
        // The effect and texture managers are plain members that live until the fixture is
        // destroyed, so their contents are dropped by hand here, while d3d_ still exists.
        effects_.clear();
        textures_.clear();
        textureManager = nullptr;
        d3dObject = nullptr;
        d3d_.reset();
        ScriptObjectTest::TearDown();
    }

    // Reads the slot again on each call, so a pointer saved before a creating call can be compared
    // with mesh() after it. The result is null while the slot is empty, hence the ASSERT_NE before
    // the first use in many tests.
    Mesh* mesh() const { return dynamic_cast<Mesh*>(object_->coldView().mesh_); }
    Mesh* mesh2() const { return dynamic_cast<Mesh*>(object_->coldView().mesh2_); }
    // Gives null for a name the manager does not hold. The returned pointer shares ownership, so
    // keeping it raises the use count that the water texture test measures.
    std::shared_ptr<Texture> texture(const char* name) { return textures_.findByName(name); }
    // Dereferences mesh() without a check, so call it only once the object is known to have a
    // mesh.
    std::string meshName() const { return std::string(mesh()->getNameId().text()); }

    // Declared before d3d_, which is built from it, so that it is also destroyed after it.
    platform::gfx::ScriptedAdapter adapter_;
    std::unique_ptr<D3DObject> d3d_;
    TextureManager textures_;
    EffectManager effects_;
    std::unique_ptr<MeshManager> meshes_;
    std::unique_ptr<WaterManager> water_;
    // Made by the bullet manager in SetUp and not deleted here.
    BulletObject* object_ = nullptr;
};

// ---- loading and generated meshes ----------------------------------------------------------

TEST_F(MeshesTest, CreateMeshAttachesACopyOfTheModelWhereTheScriptSays) {
    lua("CreateMesh('rock.x', 1, 2, 3)");
    ASSERT_NE(mesh(), nullptr);
    EXPECT_EQ(meshName(), kModel);
    EXPECT_EQ(mesh()->position_, (Mesh::Vec3{1.0f, 2.0f, 3.0f}));
    // A mesh carries its name in two forms, a NameId and a WNameId, and both have to follow the
    // file name given in Lua.
    EXPECT_EQ(mesh()->wideName_, WNameId::intern(L"rock.x"));
    EXPECT_EQ(mesh()->owner(), object_);
    EXPECT_EQ(mesh()->materialCount(), 1u);
    EXPECT_TRUE(mesh()->isVisible());
}

// A missing model is reported and changes nothing: the object keeps its mesh.
TEST_F(MeshesTest, AMissingMeshIsReportedAndChangesNothing) {
    // The object gets a mesh first so that the failing calls have something they could wrongly
    // replace or move.
    lua("CreateShapeMesh(0, 0, 0, 2, 2)");
    Mesh* kept = mesh();
    // Counted after the shape mesh was made, so neither of the two failing calls may add anything
    // to the list.
    const uint32_t count = meshes_->meshCount();
    lua("CreateMesh('nowhere.x', 1, 2, 3)\nPreloadMesh('nowhere.x')");
    EXPECT_EQ(mesh(), kept);
    EXPECT_EQ(kept->isVanished(), 0);
    // The failed CreateMesh asked for (1, 2, 3). The kept mesh must still stand at the origin,
    // where CreateShapeMesh put it.
    EXPECT_EQ(kept->position_, (Mesh::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(meshes_->meshCount(), count);
    const std::string log = logText();
    EXPECT_NE(log.find("mesh ファイルnowhere.xが見つかりません"), std::string::npos) << log;
}

// Preloading makes a further mesh beside the cached model, which is why the count grows by one
// even though the model is already there.
TEST_F(MeshesTest, PreloadMeshKeepsAHiddenMeshThatNothingHolds) {
    const uint32_t count = meshes_->meshCount();
    lua("PreloadMesh('rock.x')");
    ASSERT_EQ(meshes_->meshCount(), count + 1);
    // The count has just grown by one, so the last entry is taken as the mesh that was loaded.
    const Mesh* loaded = meshes_->meshes().back();
    EXPECT_FALSE(loaded->isVisible());
    EXPECT_EQ(loaded->wideName_, WNameId::intern(L"rock.x"));
    EXPECT_EQ(loaded->owner(), nullptr);
    EXPECT_EQ(object_->coldView().mesh_, nullptr);
}

TEST_F(MeshesTest, ASecondShapeReplacesTheFirstWhichVanishes) {
    lua("CreateShapeMesh(0, 0, 0, 2, 2)");
    // Replacing a mesh only marks the old one as vanished, so this pointer can still be read after
    // the second creation. It must not be used after updateMeshes(), which removes vanished
    // meshes.
    Mesh* first = mesh();
    lua("CreateShapeMesh(5, 6, 7, 2, 2)");
    ASSERT_NE(mesh(), first);
    EXPECT_EQ(meshName(), "_shapemesh_");
    // Both meshes share the generated name, so a name does not identify one of them. The test
    // tells them apart by pointer.
    EXPECT_EQ(first->getNameId(), mesh()->getNameId());
    EXPECT_NE(first->isVanished(), 0);
    EXPECT_EQ(mesh()->position_, (Mesh::Vec3{5.0f, 6.0f, 7.0f}));
    meshes_->updateMeshes();  // the vanished one goes, the object keeps the new one
    EXPECT_NE(mesh(), nullptr);
}

// Generated names write each number in its shortest round-trip form.
TEST_F(MeshesTest, GeneratedMeshNames) {
    struct Case {
        const char* call;
        // The name holds the position and the two sizes but not the cell counts or the flags. The
        // numbers pass through float first: 0.1 is written as 0.10000000149011612, while -1.5 and
        // 0.25 are exact and stay short.
        const char* name;
        // Neighbouring cells share their corners: 3 by 2 cells give (3 + 1) * (2 + 1) = 12
        // vertices, and a single cell gives 2 * 2 = 4.
        int32_t vertices;
    } cases[] = {
        {"CreateShapeMesh(0, 0, 0, 64, 32)", "_shapemesh_", 4},
        {"CreateNamedShapeMesh(0, 0, 0, 64, 32, 'floor')", "floor", 4},
        {"CreateMultiShapeMesh(0, 0, 0, 64, 32, 3, 2, 0)", "_multishapemesh_0_0_0_64_32", 12},
        {"CreateMultiShapeMesh(-1.5, 0.25, 1e20, 0.1, 100, 1, 1, 0)",
         "_multishapemesh_-1.5_0.25_100000002004087734272_0.10000000149011612_100", 4},
    };
    // Every case runs on the same object, so each creation replaces the mesh of the case before
    // and mesh() is the newest one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        lua(c.call);
        ASSERT_NE(mesh(), nullptr);
        EXPECT_EQ(meshName(), c.name);
        EXPECT_EQ(mesh()->wideName_, WNameId::intern(toWideString(c.name)));
        EXPECT_EQ(mesh()->modelVertices().size(), static_cast<size_t>(c.vertices));
    }
}

// Bit 8 of the flags colours the vertices at random; without it they stay white.
TEST_F(MeshesTest, MultiShapeFlagBitEightRandomizesVertexColours) {
    lua("CreateMultiShapeMesh(0, 0, 0, 64, 32, 2, 2, 0)");
    EXPECT_EQ(mesh()->modelVertices()[0].diffuse, 0xFFFFFFFFu);
    // 256 is 1 << 8, so the two calls differ in that one bit and in nothing else.
    lua("CreateMultiShapeMesh(0, 0, 0, 64, 32, 2, 2, 256)");
    EXPECT_NE(mesh()->modelVertices()[0].diffuse, 0xFFFFFFFFu);
}

// The first mesh is given the transparent bit before it is copied. The shadow must end with
// kShadowCopy alone, which shows that the copied flags are overwritten.
TEST_F(MeshesTest, ShadowCopyBecomesTheSecondMesh) {
    lua("CreateMesh('rock.x', 1, 2, 3)\nSetEffectFlag_Transparent()\nSetEffectFlag_Shadow(4, 5, 6)");
    Mesh* shadow = mesh2();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(std::string(shadow->getNameId().text()), "shadow_mesh");
    EXPECT_EQ(shadow->effectFlags_, mesh_flags::kShadowCopy);  // replaced, not added
    EXPECT_EQ(shadow->shadowPoint_, (Mesh::Vec3{4.0f, 5.0f, 6.0f}));
    // The three numbers given to SetEffectFlag_Shadow land in shadowPoint_ only. The copy stands
    // where its source stands, at (1, 2, 3) and not at (4, 5, 6).
    EXPECT_EQ(shadow->position_, mesh()->position_);
    EXPECT_EQ(shadow->modelVertices(), mesh()->modelVertices());
    EXPECT_EQ(shadow->owner(), object_);
    // A second call makes a new shadow and marks the old one as vanished. The old pointer is still
    // readable because no updateMeshes() has run in between.
    lua("SetEffectFlag_Shadow(0, 0, 0)");
    EXPECT_NE(shadow->isVanished(), 0);
    EXPECT_NE(mesh2(), shadow);
}

// ---- mesh state ----------------------------------------------------------------------------

TEST_F(MeshesTest, PositionAxesReadBackAlone) {
    // Only y is set after the creation, so x and z must still read 1 and 3. A setter that wrote
    // the whole position would show up here.
    lua("CreateShapeMesh(1, 2, 3, 2, 2)\nSetMeshY(5)\ny = GetMeshY()\nx = GetMeshX()\nz = GetMeshZ()");
    EXPECT_EQ(number("y"), 5.0);
    EXPECT_EQ(number("x"), 1.0);
    EXPECT_EQ(number("z"), 3.0);
    // The mesh outlives the lua() call that made it, so y is still the 5 set above.
    lua("SetMeshX(-4)\nSetMeshZ(9)");
    EXPECT_EQ(mesh()->position_, (Mesh::Vec3{-4.0f, 5.0f, 9.0f}));
}

TEST_F(MeshesTest, MotionRotationAndSync) {
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\n"
        "SetMeshSpeed(1, 2, 3)\nSetMaxPosition(10, 20, 30)\nSetMinPosition(-10, -20, -30)\n"
        "SetRotateSpeedMesh(0, 5, 0)\nSetRotateMesh(0, 0, 90)\nSetSyncMesh(1)");
    // The reference is good for the rest of the test because no later call replaces the mesh. No
    // updateMeshes() runs either, so the setters themselves must have stored these values and
    // brought the bounds up to date.
    Mesh& m = *mesh();
    EXPECT_EQ(m.velocity_, (Mesh::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(m.positionMax_, (Mesh::Vec3{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(m.positionMin_, (Mesh::Vec3{-10.0f, -20.0f, -30.0f}));
    EXPECT_EQ(m.rotationSpeed_, (Mesh::Vec3{0.0f, 5.0f, 0.0f}));
    EXPECT_EQ(m.rotation_, (Mesh::Vec3{0.0f, 0.0f, 90.0f}));
    // The flat grid turned upright: its bounds now span y.
    EXPECT_NEAR(m.boundsMax_[1] - m.boundsMin_[1], 2.0f, 1e-5f);
    // The sync value belongs to the object, not to the mesh.
    EXPECT_EQ(object_->meshSync_, 1);
    EXPECT_EQ(m.owner(), object_);
}

// A rotation speed turns the mesh's world vertices on every step, but like
// any moved mesh it reaches the drawn buffers only when they are rebuilt:
// after a change of the mesh list, or on every frame while
// "everytimerebuildvertex" is above 0. A turning mesh asks for no rebuild.
TEST_F(MeshesTest, ATurningMeshIsDrawnAsLastBuiltUntilARebuild) {
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\nSetRotateSpeedMesh(0, 90, 0)");
    // The cast is valid because SetUp built the manager with a RecordingMeshDevice.
    auto& device = static_cast<mesh_test::RecordingMeshDevice&>(meshes_->device());
    // One frame in the order the manager needs: updateMeshes() turns the mesh, calcGroups()
    // prepares the groups, and drawGroups() then draws them from the buffers the test reads.
    const auto frame = [&] {
        meshes_->updateMeshes();
        meshes_->calcGroups();
        meshes_->drawGroups();
    };
    // Only x and z are compared because a turn about y leaves y alone. The tolerance absorbs the
    // rounding of the sine and cosine.
    const auto near = [](const MeshVertex& v, float x, float z) {
        return std::abs(v.x - x) < 1e-5f && std::abs(v.z - z) < 1e-5f;
    };
    // The corner (-1, 0, -1) turned 90 degrees about y, built with the new mesh.
    frame();
    // The lock count tells whether the buffers were written: it goes to 1 for the new mesh, stays
    // at 1 in the second frame and reaches 2 once every frame rebuilds.
    ASSERT_EQ(device.locks, 1);
    EXPECT_TRUE(near(device.vertexBuffer[0], -1.0f, 1.0f));
    // Turned 180 degrees in the mesh, still 90 in the buffers.
    frame();
    // Each frame adds 90 degrees, so the corner goes from (-1, -1) in x and z to (-1, 1), then (1,
    // 1), then (1, -1). The mesh is already at the third of these places while the buffer still
    // holds the second.
    EXPECT_TRUE(near(mesh()->worldVertices()[0], 1.0f, 1.0f));
    EXPECT_FALSE(meshes_->rebuildNeeded());
    EXPECT_EQ(device.locks, 1);
    EXPECT_TRUE(near(device.vertexBuffer[0], -1.0f, 1.0f));
    // Rebuilt every frame: the buffers follow the turn (270 degrees).
    device.everyFrame = 1;
    // The buffer jumps from 90 to 270 degrees here, because the mesh kept turning in the frame
    // that left the buffers alone.
    frame();
    EXPECT_EQ(device.locks, 2);
    EXPECT_TRUE(near(device.vertexBuffer[0], 1.0f, -1.0f));
}

TEST_F(MeshesTest, EffectFlagsAddTheirBits) {
    struct Case {
        const char* call;
        // The bits the call must add. Water adds two at once: 0x280 is 0x200 plus 0x80, the same
        // bit that NoShadowMap sets.
        uint32_t bits;
    } cases[] = {{"SetEffectFlag_Transparent", 0x10},
                 {"SetEffectFlag_TransparentWithShadow", 0x100},
                 {"SetEffectFlag_NoShadowMap", 0x80},
                 {"SetEffectFlag_NoFog", 0x40},
                 {"SetEffectFlag_Water", 0x280}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        lua("CreateShapeMesh(0, 0, 0, 2, 2)");
        // None of the calls sets bit 0x1, so it survives only if a call adds its bits instead of
        // assigning them. For Water the result is 0x281.
        mesh()->effectFlags_ = 0x1;
        lua(std::string(c.call) + "()");
        EXPECT_EQ(mesh()->effectFlags_, 0x1 | c.bits);
    }
}

// SetMeshTexture takes only a stage and works on material 0, while SetMeshMaterialTexture takes
// the material first and then the stage.
TEST_F(MeshesTest, TexturesGoToTheirMaterialAndStage) {
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\nSetMeshTexture('stone.dds', 2)\n"
        "SetMeshMaterialTexture('sky.dds', 1, 3)");
    EXPECT_EQ(mesh()->getMaterialTexture(0, 2), texture(kStone));
    EXPECT_EQ(mesh()->getMaterialTexture(1, 3), texture(kSky));
    // The highest stage is kept per material: the texture on stage 3 of material 1 does not raise
    // the 2 of material 0.
    EXPECT_EQ(mesh()->highestStage(0), 2);
}

// Indexes outside 0 to 3 and names without a texture change nothing.
TEST_F(MeshesTest, BadMaterialStageAndTextureNamesAreIgnored) {
    // Stone sits on material 0, stage 0 from the start, so a bad call that was accepted there, or
    // clamped to 0, would replace it with something else.
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\nSetMeshTexture('stone.dds', 0)");
    // Each call has one bad argument: an index just past either end, an index at the limits of a
    // 32-bit integer, a name no texture has, or a value that is not a text.
    const char* calls[] = {
        "SetMeshTexture('sky.dds', 4)",          "SetMeshTexture('sky.dds', -1)",
        "SetMeshMaterialTexture('sky.dds', 4, 0)", "SetMeshMaterialTexture('sky.dds', -2147483648, 0)",
        "SetMeshMaterialTexture('sky.dds', 0, 2147483647)", "SetMeshTexture('none.dds', 0)",
        "SetMeshTexture(nil, 0)",                "SetMeshTexture({}, 0)",
        "SetMeshDiffuse(4, 255, 255, 0, 0)",     "SetMeshAmbient(-1, 255, 255, 0, 0)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        lua(call);
        EXPECT_EQ(mesh()->getMaterialTexture(0, 0), texture(kStone));
        EXPECT_EQ(mesh()->highestStage(0), 0);
    }
    // The colours set from Lua are read from material() after update(), as in the test of the
    // colour kinds. Without this step an accepted colour might not be visible yet.
    mesh()->update();
    EXPECT_EQ(mesh()->material(0).diffuse, (platform::gfx::ColorValue{1.0f, 1.0f, 1.0f, 1.0f}));
}

// Colour values are truncated to whole numbers of 255ths.
TEST_F(MeshesTest, MaterialColoursOfEachKind) {
    using platform::gfx::ColorValue;
    struct Case {
        const char* call;
        // A pointer to member lets one loop read a different colour field of the material for each
        // function.
        ColorValue platform::gfx::Material::*colour;
    } cases[] = {{"SetMeshAmbient", &platform::gfx::Material::ambient},
                 {"SetMeshDiffuse", &platform::gfx::Material::diffuse},
                 {"SetMeshEmissive", &platform::gfx::Material::emissive},
                 {"SetMeshSpecular", &platform::gfx::Material::specular}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The arguments after the material are alpha, red, green and blue. Red 51.9 is cut to 51,
        // and 51 / 255 = 0.2; blue is 102 / 255 = 0.4.
        lua("CreateShapeMesh(0, 0, 0, 2, 2)\n" + std::string(c.call) + "(0, 255, 51.9, 0, 102)");
        mesh()->update();
        const ColorValue got = mesh()->material(0).*c.colour;
        EXPECT_FLOAT_EQ(got.a, 1.0f);
        EXPECT_FLOAT_EQ(got.r, 0.2f);
        EXPECT_FLOAT_EQ(got.g, 0.0f);
        EXPECT_FLOAT_EQ(got.b, 0.4f);
    }
}

// ---- draw states ---------------------------------------------------------------------------

TEST_F(MeshesTest, DrawStateTables) {
    struct Case {
        const char* call;
        // The expected state depends on the table as well as the kind: 13 gives 23 for the whole
        // mesh but 1 for a material. Kinds outside a table fall back to a fixed state, as -5 does
        // to 3 and 2147483647 to 1.
        int32_t state;
    } cases[] = {
        {"SetMeshDrawState(17, 0)", 3},  {"SetMeshDrawState(0, 0)", 3},
        {"SetMeshDrawState(1, 0)", 4},   {"SetMeshDrawState(7, 0)", 1},
        {"SetMeshDrawState(13, 0)", 23}, {"SetMeshDrawState(16, 0)", 21},
        {"SetMeshDrawState(18, 0)", 25}, {"SetMeshDrawState(-5, 1e30)", 3},
        {"SetMeshMaterialDrawState(0, 13, 0)", 1}, {"SetMeshMaterialDrawState(3, 8, 0)", 18},
        {"SetMeshMaterialDrawState(0, 16, 0)", 21}, {"SetMeshMaterialDrawState(9, 2147483647, 0)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A new mesh for each case keeps the state of the case before from passing for this one.
        lua("CreateShapeMesh(0, 0, 0, 2, 2)\n" + std::string(c.call));
        EXPECT_EQ(mesh()->drawState_, c.state);
    }
}

// The first use in a run makes "_bumptexture4"; later kinds that name it
// take it as it is, size and bump mode included.
TEST_F(MeshesTest, TheFirstBumpKindDecidesTheSharedTexture) {
    // The bump mode is cut to a whole number: 2.6 gives 2, where rounding would give 3.
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\nSetMeshDrawState(4, 2.6)");
    EXPECT_EQ(mesh()->drawState_, 11);
    const std::shared_ptr<Texture> bump = texture("_bumptexture4");
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(mesh()->getMaterialTexture(0, 0), bump);
    EXPECT_EQ(bump->imageInfo().width, 256u);
    EXPECT_EQ(bump->imageInfo().height, 256u);
    EXPECT_EQ(bump->bumpMode_, 2);
    // Taken once the shared texture exists, so any later kind that generated another texture would
    // raise it.
    const size_t count = textures_.count();
    // These calls pass 1 or 0 as their last argument, and the mode must stay at the 2 of the first
    // call.
    for (const char* call : {"SetMeshDrawState(8, 1)", "SetMeshDrawState(9, 0)",
                             "SetMeshDrawState(28, 1)", "SetMeshMaterialDrawState(0, 4, 1)"}) {
        SCOPED_TRACE(call);
        lua("CreateShapeMesh(0, 0, 0, 2, 2)\n" + std::string(call));
        EXPECT_EQ(mesh()->getMaterialTexture(0, 0), bump);
        EXPECT_EQ(bump->imageInfo().width, 256u);
        EXPECT_EQ(bump->bumpMode_, 2);
        EXPECT_EQ(textures_.count(), count);
    }
}

TEST_F(MeshesTest, KindTenMakesTwoBumpTexturesOnStagesZeroAndTwo) {
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\nSetMeshDrawState(10, 1)");
    EXPECT_EQ(mesh()->drawState_, 17);
    // The number at the end of each texture name is the stage the texture goes to. Both get the
    // width 128 and the mode 1 passed in the call.
    for (const auto& [name, stage] : {std::pair{"_bumptexture10_0", 0}, std::pair{"_bumptexture10_2", 2}}) {
        SCOPED_TRACE(name);
        const std::shared_ptr<Texture> bump = texture(name);
        ASSERT_NE(bump, nullptr);
        EXPECT_EQ(mesh()->getMaterialTexture(0, stage), bump);
        EXPECT_EQ(bump->imageInfo().width, 128u);
        EXPECT_EQ(bump->bumpMode_, 1);
    }
}

// The material table sets its fixed bump mode on a texture it finds as well.
TEST_F(MeshesTest, MaterialBumpKindsSetTheirModeEveryTime) {
    // The last argument is 7 but the texture ends with mode 1, so this kind does not take its mode
    // from the script.
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\nSetMeshMaterialDrawState(0, 9, 7)");
    const std::shared_ptr<Texture> bump = texture("_bumptexture9");
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump->imageInfo().width, 32u);
    EXPECT_EQ(bump->bumpMode_, 1);
    // The mode is spoiled by hand so that the second call has to write it again. The kinds that
    // share "_bumptexture4" behave differently and leave a texture they find as it is.
    bump->bumpMode_ = 0;
    lua("SetMeshMaterialDrawState(0, 9, 7)");
    EXPECT_EQ(bump->bumpMode_, 1);
}

// The reflection kinds set M with the fourth column (0, 0, 0, 1); others
// leave the matrix alone.
TEST_F(MeshesTest, ReflectionKindsSetTheTextureMatrix) {
    const platform::gfx::Matrix m{{1, 0, 0, 0, 0, 1, 0, 0, 1, -1, 1, 0, 0, 0, 0, 1}};
    // The function is checked against the written-out matrix first, so the loop below compares
    // with known numbers. The third row, (1, -1, 1, 0), is the only one that differs from the
    // identity.
    EXPECT_EQ(reflectionTextureMatrix(), m);
    struct Case {
        const char* call;
        // The two tables disagree on kind 12, which sets the matrix for the whole mesh but not for
        // a material. Kind 11 sets it in both.
        bool sets;
    } cases[] = {{"SetMeshDrawState(5, 0)", true},          {"SetMeshDrawState(11, 0)", true},
                 {"SetMeshDrawState(12, 0)", true},         {"SetMeshDrawState(14, 0)", true},
                 {"SetMeshDrawState(15, 0)", true},         {"SetMeshDrawState(13, 0)", false},
                 {"SetMeshMaterialDrawState(0, 11, 0)", true}, {"SetMeshMaterialDrawState(0, 12, 0)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Filled with a value that m does not contain, so that a matrix left by an earlier case
        // cannot count as set by this one.
        d3d_->textureMatrix_.m.fill(-7.0f);
        lua("CreateShapeMesh(0, 0, 0, 2, 2)\n" + std::string(c.call));
        EXPECT_EQ(d3d_->textureMatrix_ == m, c.sets);
    }
}

// ---- without a mesh ------------------------------------------------------------------------

// Every mesh function on an object without a mesh, and with no current
// object at all, does nothing and answers 0.
TEST_F(MeshesTest, WithoutAMeshNothingHappens) {
    const char* calls =
        "gx = GetMeshX()\ngy = GetMeshY()\ngz = GetMeshZ()\n"
        "SetMeshX(1)\nSetMeshY(1)\nSetMeshZ(1)\nSetMeshSpeed(1, 1, 1)\n"
        "SetMaxPosition(1, 1, 1)\nSetMinPosition(1, 1, 1)\nSetRotateMesh(1, 1, 1)\n"
        "SetRotateSpeedMesh(1, 1, 1)\nSetShader('glow.fx')\nSetRandomVertexColor()\n"
        "SetRandomVertexColorRepeat(0, -1, 7)\nSetEffectFlag_Transparent()\n"
        "SetEffectFlag_TransparentWithShadow()\nSetEffectFlag_NoShadowMap()\n"
        "SetEffectFlag_NoFog()\nSetEffectFlag_Water()\nSetEffectFlag_Shadow(1, 1, 1)\n"
        "SetMeshTexture('stone.dds', 0)\nSetMeshMaterialTexture('stone.dds', 0, 0)\n"
        "SetMeshAmbient(0, 1, 1, 1, 1)\nSetMeshDiffuse(0, 1, 1, 1, 1)\n"
        "SetMeshEmissive(0, 1, 1, 1, 1)\nSetMeshSpecular(0, 1, 1, 1, 1)\n"
        "SetMeshDrawState(4, 1)\nSetMeshMaterialDrawState(0, 9, 0)\nSetSyncMesh(2)";
    // The cast gives both list entries the same type. With a bare nullptr the element type of the
    // list could not be deduced.
    for (BulletObject* current : {object_, static_cast<BulletObject*>(nullptr)}) {
        SCOPED_TRACE(current != nullptr ? "object without a mesh" : "no current object");
        const uint32_t count = meshes_->meshCount();
        manager().current_ = current;
        lua(calls);
        EXPECT_EQ(number("gx"), 0.0);
        EXPECT_EQ(number("gy"), 0.0);
        EXPECT_EQ(number("gz"), 0.0);
        EXPECT_EQ(meshes_->meshCount(), count);
        // SetMeshDrawState(4, 1) is among the calls, so the missing texture shows that the mesh is
        // checked before any bump texture is generated.
        EXPECT_EQ(texture("_bumptexture4"), nullptr);
        // object_ is checked in the second round too, where it is not current: the calls must not
        // reach it then either.
        EXPECT_EQ(object_->coldView().mesh_, nullptr);
        EXPECT_EQ(object_->coldView().mesh2_, nullptr);
    }
}

// A shader that does not load leaves the mesh without one.
TEST_F(MeshesTest, AMissingShaderLeavesTheMeshAsItWas) {
    lua("CreateShapeMesh(0, 0, 0, 2, 2)\nSetShader('glow.fx')");
    EXPECT_EQ(mesh()->shaderOn_, 0);
    // A failed load must not leave the name behind, or the mesh would seem to have a shader while
    // shaderOn_ is 0.
    EXPECT_EQ(mesh()->shaderName_, NameId());
}

// Sizes and counts far outside the useful range make an empty or small
// mesh, never a crash.
TEST_F(MeshesTest, HugeAndNegativeShapesAreSafe) {
    // The products need care: 100000 * 100000 is 10^10, beyond a 32-bit integer. In Lua 0/0 is not
    // a number and 1/0 is infinite. The last call acts on the mesh left by the one before it, so
    // it has to stay at the end.
    const char* calls[] = {
        "CreateMultiShapeMesh(0, 0, 0, 64, 32, 100000, 100000, 0)",
        "CreateMultiShapeMesh(0, 0, 0, 64, 32, 2147483647, 2147483647, -1)",
        "CreateMultiShapeMesh(0, 0, 0, -64, -32, -5, -5, 0)",
        "CreateMultiShapeMesh(0/0, 1/0, -1/0, 0/0, 1e300, 1, 1, 256)",
        "SetRandomVertexColorRepeat(-2147483648, 0, 2147483647)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        lua(call);
        ASSERT_NE(mesh(), nullptr);
        EXPECT_LE(mesh()->indices().size(), static_cast<size_t>(Mesh::kMaxIndices));
    }
}

// Every function of the family with extreme numbers and with names of
// nothing, on an object with and without a mesh: at most one log line per
// call, never a crash.
TEST_F(MeshesTest, ExtremeArgumentsLogAtMostOncePerCall) {
    // Limits of the 32-bit integer, values far beyond it and a number that is not a number, each
    // passed to the functions as their numeric argument.
    const char* numbers[] = {"-1e30", "-2147483648", "-1", "0", "2147483647", "1e30", "0/0"};
    const char* values[] = {"'stone.dds'", "'nowhere.x'", "nil", "{}", "GetThis()"};
    for (const bool withMesh : {false, true}) {
        for (const char* n : numbers) {
            for (const char* v : values) {
                SCOPED_TRACE(std::string(withMesh ? "mesh, " : "no mesh, ") + n + ", " + v);
                std::string code = withMesh ? "CreateShapeMesh(0, 0, 0, 2, 2)\n" : "";
                int calls = 0;
                // The calls are built from the registered function list, so a function added to
                // the "meshes" family is covered without a change here.
                for (const script::ScriptFunctionInfo& info : script::scriptFunctionList()) {
                    const std::string name = info.name;
                    // Those that make meshes come first: the rest act on what they made.
                    if (std::string(info.family) == "meshes" && name.find("Create") == std::string::npos) {
                        code += callWithEvery(info, n, v);
                        ++calls;
                    }
                }
                // The capture starts after the code text is built and ends with this round, so
                // each combination is counted on its own.
                LogCapture log;
                lua(code);
                const std::string text = log.text();
                // The bound covers the whole chunk: one line for every call plus one spare.
                EXPECT_LE(std::count(text.begin(), text.end(), '\n'), calls + 1) << text;
            }
        }
    }
    // The creating functions run apart from the others, with the name of the cached model as their
    // text, so that a lookup can succeed and the extreme numbers reach the creation itself.
    for (const char* n : numbers) {
        SCOPED_TRACE(n);
        std::string code;
        for (const script::ScriptFunctionInfo& info : script::scriptFunctionList()) {
            if (std::string(info.family) == "meshes" && std::string(info.name).find("Create") != std::string::npos) {
                code += callWithEvery(info, n, "'rock.x'");
            }
        }
        LogCapture log;
        lua(code);
        const std::string text = log.text();
        EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 5) << text;
    }
}

// ---- water ---------------------------------------------------------------------------------

TEST_F(MeshesTest, WaterSurfacesAndTheirSettings) {
    lua("CreateWaterMesh(0, 1, 2, 3, 40, 50, 6)\nCreateWaterMesh(1, 0, 0, 0, 10, 10, 0)");
    ASSERT_EQ(water_->count(), 2u);
    // The colour values are cut to whole 255ths: 255.9 becomes 255 and gives 1.0, and 51 gives
    // 0.2. The fourth value is the power and is stored undivided.
    lua("SetWaterLightDirection(0, 0, 1)\nSetWaterMaterial(255.9, 0, 51, 8)\n"
        "SetWaterPointLight(1, 2, 3, 40)");
    EXPECT_EQ(water_->lightDirection(), (platform::gfx::Vector3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(water_->material().specular.r, 1.0f);
    EXPECT_EQ(water_->material().specular.g, 0.0f);
    EXPECT_EQ(water_->material().specular.b, 0.2f);
    EXPECT_EQ(water_->material().power, 8.0f);
    EXPECT_EQ(water_->pointLight().position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(water_->pointLight().range, 40.0f);
    // One call without arguments removes both surfaces.
    lua("DestroyWaterMesh()");
    EXPECT_EQ(water_->count(), 0u);
}

// The manager holds the textures of slots 0 to 3; other slots and names
// without a texture leave the slots as they were.
TEST_F(MeshesTest, WaterTexturesFillOnlyTheirFourSlots) {
    const std::shared_ptr<Texture> stone = texture(kStone);
    // The baseline includes the pointer held by this test, so only what the water manager adds is
    // measured.
    const long held = stone.use_count();
    struct Case {
        const char* call;
        // Counted from the baseline, not from the case before: the last case expects 2 because
        // slot 0 still holds the texture when slot 3 takes it too. The order of the cases
        // therefore matters.
        long added;
    } cases[] = {
        {"SetWaterTexture(4, 'stone.dds')", 0},          {"SetWaterTexture(-1, 'stone.dds')", 0},
        {"SetEnvMapTexture(2147483647, 'stone.dds')", 0}, {"SetWaterTexture(0, 'none.dds')", 0},
        {"SetEnvMapTexture(0, {})", 0},                  {"SetWaterTexture(0, 'stone.dds')", 1},
        {"SetWaterTexture(3, 'stone.dds')", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        lua(c.call);
        EXPECT_EQ(stone.use_count(), held + c.added);
    }
    // No surface was made in this test, yet the call must still empty the slots and bring the
    // count back to the baseline.
    lua("DestroyWaterMesh()");
    EXPECT_EQ(stone.use_count(), held);
}

}  // namespace
