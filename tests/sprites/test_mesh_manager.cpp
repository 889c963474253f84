// The mesh manager: the model cache, grouping by stage-0 texture, the shared
// buffers and the two mesh passes, on a recording device.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/texture.h"
#include "Src/sprites/mesh_manager.h"
#include "tests/core/archive_test_support.h"
#include "tests/sprites/mesh_test_support.h"
#include "tests/sprites/sprite_test_support.h"
#include "tools/x_file_writer.h"

namespace {

using mesh_test::Draw;
using mesh_test::RecordingMeshDevice;

// The texture gets a name and no image. The name is what matters here, because the manager's
// groups are looked up by the texture's name id, so two different names give two groups.
std::shared_ptr<Texture> namedTexture(const char* name) {
    auto texture = std::make_shared<Texture>();
    texture->setName(name);
    return texture;
}

// Fixture that runs a MeshManager on a recording device. The manager owns the device, and the
// tests read the recorded draws, locks and buffers through a plain pointer, which stays valid as
// long as manager_ lives.
class MeshManagerTest : public ::testing::Test {
protected:
    MeshManagerTest() {
        auto device = std::make_unique<RecordingMeshDevice>();
        // Taken before the move below, which leaves the local unique_ptr empty.
        device_ = device.get();
        manager_ = std::make_unique<MeshManager>(std::move(device));
    }
    // This body runs before the members are destroyed, so the meshes go while the manager and its
    // device still exist.
    ~MeshManagerTest() override { manager_->destroyAllMeshes(); }

    // Adds a flat grid, 2 units wide and centred on its position, to the manager. It has (columns
    // + 1) × (rows + 1) vertices and two triangles per cell, so 2 × 1 cells give 6 vertices and 4
    // triangles. A null texture puts it in the untextured group. The manager owns the returned
    // mesh.
    Mesh* shape(int columns, int rows, const std::shared_ptr<Texture>& texture) {
        Mesh* mesh = manager_->newMesh(NameId());
        mesh->createShape(2.0f, 2.0f, columns, rows, 0);
        mesh->setMaterialTexture(0, 0, texture);
        return mesh;
    }
    // The groups and shared buffers must be worked out before the two mesh passes draw from them.
    // Movement and removal are not part of this, so a test that needs them calls updateMeshes()
    // first.
    void frame() {
        manager_->calcGroups();
        manager_->drawGroups();
        manager_->drawGroups2();
    }
    // A frame with the shadow passes between the mesh passes.
    void shadowFrame() {
        manager_->calcGroups();
        manager_->drawGroups();
        manager_->createShadowMap();
        manager_->drawShadowMap();
        manager_->drawGroups2();
    }
    // Picks the draws of one shadow pass out of the full record, which also holds the mesh passes.
    // The record grows from frame to frame until a test clears it.
    std::vector<Draw> shadowDraws(ShadowPass pass) const {
        std::vector<Draw> out;
        for (const Draw& d : device_->draws) {
            if (d.shadow == pass) {
                out.push_back(d);
            }
        }
        return out;
    }

    RecordingMeshDevice* device_ = nullptr;
    std::unique_ptr<MeshManager> manager_;
};

TEST_F(MeshManagerTest, ASecondCreationCopiesUntilAnInstanceVanishes) {
    archive_test::ArchiveFolder folder;
    vellis_tools::XFileWriter w;
    // Three vertices, then one face with the three indices 0, 1, 2. There is no material list, yet
    // the loaded model is expected to have one material.
    w.open("Mesh").ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2}).close();
    archive_test::writeBytes(folder.path() + "/src/mesh/tri.x", w.binary());
    archive::packFolder(folder.path() + "/src/mesh", folder.path() + "/Contents/mesh",
                        archive::PackMode::Plain);
    createArchiveManager();

    EXPECT_EQ(manager_->createMesh("missing.x"), nullptr);
    Mesh* model = manager_->createMesh("tri.x");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->materialCount(), 1u);
    Mesh* copy = manager_->createMesh("tri.x");
    EXPECT_EQ(model->getUseCount(), 1);  // copied from the cached model
    // Neither mesh has been moved, so the copy's world vertices still equal the model's own
    // vertices.
    EXPECT_EQ(copy->worldVertices(), model->modelVertices());

    copy->setVanish(1);
    // The vanished copy is removed here, which also ends the caching of its model. The model
    // itself stays, so one mesh is left.
    manager_->updateMeshes();
    EXPECT_EQ(manager_->meshCount(), 1u);
    Mesh* reread = manager_->createMesh("tri.x");
    Mesh* fromReread = manager_->createMesh("tri.x");
    // Had the old model still been the cache, these two creations would have raised its count. The
    // 1 is left from the first copy and does not drop when that copy is removed.
    EXPECT_EQ(model->getUseCount(), 1);  // the old model is no longer the cache
    // The file was read again for this mesh, which became the new cache, and fromReread was copied
    // from it.
    EXPECT_EQ(reread->getUseCount(), 1);
    EXPECT_EQ(fromReread->materialCount(), 1u);
    destroyArchiveManager();
}

TEST_F(MeshManagerTest, ASharedTextureSharesAGroupWithTheFirstMaterial) {
    const auto sky = namedTexture("sky.bmp");
    Mesh* hidden = shape(1, 1, sky);
    // An invisible mesh adds no vertices to its group, but as the first mesh with this texture it
    // still supplies the group's draw state and material.
    hidden->setVisible(0);
    hidden->drawState_ = 5;
    hidden->material(0).diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    Mesh* shown = shape(2, 1, sky);
    shown->drawState_ = 9;
    Mesh* plain = shape(1, 1, nullptr);
    plain->setVisible(0);  // the untextured group is all invisible
    manager_->updateMeshes();
    frame();

    // One group for sky.bmp and one for no texture. The second is kept in the map even though
    // nothing in it is visible.
    ASSERT_EQ(manager_->groups().size(), 2u);
    const MeshGroup& group = *manager_->groups().at(sky->getNameId());
    EXPECT_EQ(group.drawState_, 5);  // the invisible mesh came first
    EXPECT_EQ(group.material_.diffuse, (platform::gfx::ColorValue{0.5f, 0.5f, 0.5f, 1.0f}));
    // The visible 2 × 1 grid alone: 3 × 2 = 6 vertices. The hidden mesh's 4 would have made it 10.
    EXPECT_EQ(group.vertexCount(), 6u);
    ASSERT_EQ(device_->draws.size(), 1u);  // the empty group is skipped
    EXPECT_EQ(device_->draws[0].vertexCount, 6u);
    EXPECT_EQ(device_->draws[0].primitives, 4u);
    EXPECT_EQ(device_->draws[0].drawState, 5);
}

TEST_F(MeshManagerTest, MovedMeshesWaitForARebuild) {
    Mesh* mesh = shape(1, 1, nullptr);
    manager_->updateMeshes();
    frame();
    ASSERT_EQ(device_->locks, 1);
    EXPECT_EQ(device_->vertexBuffer[0].x, -1.0f);

    // Each updateMeshes() call adds the velocity to the position, so the mesh moves 10 units along
    // x per update.
    mesh->velocity_[0] = 10.0f;
    manager_->updateMeshes();
    frame();
    EXPECT_EQ(device_->locks, 1);  // drawn where it was built
    EXPECT_EQ(device_->vertexBuffer[0].x, -1.0f);

    device_->everyFrame = 1;  // "everytimerebuildvertex"
    manager_->updateMeshes();
    frame();
    EXPECT_EQ(device_->locks, 2);
    // Two updates have moved the mesh by 20, so the left edge goes from -1 to 19. The first move
    // was held back from the buffer, not lost.
    EXPECT_EQ(device_->vertexBuffer[0].x, 19.0f);
}

TEST_F(MeshManagerTest, PassesByEffectFlags) {
    struct Case {
        uint32_t flags;
        bool drawn;
        bool second;
        bool transparentStates;
        bool fog;
    };
    // Plain transparency moves a mesh to the second pass, while the variant with shadow stays in
    // the first pass but uses the transparent states. Fog is on unless kNoFog is set. Water is
    // drawn by neither mesh pass, so its last three columns are not compared.
    const Case cases[] = {
        {0, true, false, false, true},
        {mesh_flags::kTransparent, true, true, true, true},
        {mesh_flags::kTransparentWithShadow, true, false, true, true},
        {mesh_flags::kNoFog, true, false, false, false},
        {mesh_flags::kWater | mesh_flags::kNoShadowMap, false, false, false, true},
    };
    for (const Case& c : cases) {
        manager_->destroyAllMeshes();
        device_->draws.clear();
        Mesh* mesh = shape(1, 1, nullptr);
        mesh->effectFlags_ = c.flags;
        frame();
        ASSERT_EQ(device_->draws.size(), c.drawn ? 1u : 0u) << c.flags;
        if (c.drawn) {
            EXPECT_EQ(device_->draws[0].second, c.second) << c.flags;
            EXPECT_EQ(device_->draws[0].transparentStates, c.transparentStates) << c.flags;
            EXPECT_EQ(device_->draws[0].fog, c.fog) << c.flags;
        }
    }
}

TEST_F(MeshManagerTest, OpaqueNearFirstThenTransparentFarFirst) {
    struct Placement {
        const char* texture;
        float z;
        uint32_t flags;
    };
    // Listed out of drawing order on purpose, so that creation order cannot pass for the sorted
    // one. A smaller z is nearer here.
    const Placement placements[] = {{"far.bmp", 30.0f, 0},
                                    {"near.bmp", -30.0f, 0},
                                    {"glass_near.bmp", -10.0f, mesh_flags::kTransparentWithShadow},
                                    {"glass_far.bmp", 10.0f, mesh_flags::kTransparentWithShadow}};
    std::vector<std::shared_ptr<Texture>> textures;
    for (const Placement& p : placements) {
        // A separate name per placement keeps the four meshes in four groups, which are then
        // sorted one by one.
        textures.push_back(namedTexture(p.texture));
        Mesh* mesh = shape(1, 1, textures.back());
        mesh->position_[2] = p.z;
        mesh->updateTransform();
        mesh->effectFlags_ = p.flags;
    }
    manager_->updateMeshes();
    frame();
    std::vector<float> order;
    for (const MeshManager::Placed& placed : manager_->drawOrder()) {
        order.push_back(placed.group->boundsMin_[2]);
    }
    // The grid reaches 1 unit to either side of its centre, so the lower bounds are z - 1. Opaque
    // groups come first with z rising (-30, 30), then the transparent ones with z falling (10,
    // -10).
    EXPECT_EQ(order, (std::vector<float>{-31.0f, 29.0f, 9.0f, -11.0f}));
}

TEST_F(MeshManagerTest, GroupsPastTheBufferAreNotDrawn) {
    // 100 × 100 cells: 10,201 vertices and 60,000 indices each.
    const auto a = namedTexture("a.bmp");
    const auto b = namedTexture("b.bmp");
    Mesh* first = shape(100, 100, a);
    Mesh* second = shape(100, 100, b);
    // The nearer group comes first in the order and takes the buffer space. The farther one would
    // bring the total to 120,000 indices and no longer fits.
    first->position_[2] = -5.0f;
    second->position_[2] = 5.0f;
    first->updateTransform();
    second->updateTransform();
    manager_->updateMeshes();
    frame();
    ASSERT_EQ(device_->draws.size(), 1u);
    EXPECT_EQ(device_->draws[0].vertexCount, 10201u);
    // The lock and the totals below cover just the group that fitted, not the 20,402 vertices of
    // both.
    EXPECT_EQ(device_->lockedVertices, 10201u);
    EXPECT_EQ(manager_->drawOrder().size(), 1u);
    EXPECT_EQ(manager_->vertexTotal(), 10201u);

    // Both together in one group: more than the index buffer; nothing drawn.
    manager_->destroyAllMeshes();
    manager_->clearGroups();
    device_->draws.clear();
    // Sharing a texture merges the two grids into one group of 120,000 indices. A group is taken
    // whole or left out, so not even the first grid is drawn.
    shape(100, 100, a);
    shape(100, 100, a);
    frame();
    EXPECT_TRUE(device_->draws.empty());
}

TEST_F(MeshManagerTest, AFailedLockDrawsNothingAndKeepsTheRebuild) {
    shape(1, 1, nullptr);
    device_->failLock = true;
    frame();
    EXPECT_TRUE(device_->draws.empty());
    EXPECT_TRUE(manager_->rebuildNeeded());
    device_->failLock = false;
    // Nothing about the mesh has changed since the failed frame. It is drawn now because the
    // rebuild stayed pending.
    frame();
    EXPECT_EQ(device_->draws.size(), 1u);
    EXPECT_FALSE(manager_->rebuildNeeded());
}

TEST_F(MeshManagerTest, NothingToDrawEndsTheRebuild) {
    // With no mesh (or all gone) a frame settles: no lock, no draw, and no
    // rebuild left pending to force the 3-D layer's redraw every frame.
    frame();
    EXPECT_FALSE(manager_->rebuildNeeded());
    Mesh* mesh = shape(1, 1, nullptr);
    frame();
    EXPECT_EQ(device_->draws.size(), 1u);
    mesh->setVanish(1);
    manager_->updateMeshes();
    frame();
    // Both counts come from the middle frame, the one that had a mesh. The empty frames before and
    // after it added nothing.
    EXPECT_EQ(device_->locks, 1);
    EXPECT_EQ(device_->draws.size(), 1u);
    EXPECT_FALSE(manager_->rebuildNeeded());
}

TEST_F(MeshManagerTest, ShadowPassesDrawTheCastersOnly) {
    struct Case {
        uint32_t flags;
        bool casts;
    };
    // Shadows follow their own flags, not the mesh pass: kTransparent and kNoShadowMap each rule a
    // mesh out, while kTransparentWithShadow and kNoFog leave it a caster.
    const Case cases[] = {
        {0, true},
        {mesh_flags::kNoShadowMap, false},
        {mesh_flags::kTransparent, false},
        {mesh_flags::kTransparentWithShadow, true},
        {mesh_flags::kWater | mesh_flags::kNoShadowMap, false},
        {mesh_flags::kNoFog, true},
    };
    for (const Case& c : cases) {
        manager_->destroyAllMeshes();
        device_->draws.clear();
        shape(1, 1, nullptr)->effectFlags_ = c.flags;
        shadowFrame();
        for (const ShadowPass pass : {ShadowPass::kCreate, ShadowPass::kDraw}) {
            // The two shadow passes must agree on the casters. The mesh passes' own draws are
            // filtered out by shadowDraws().
            EXPECT_EQ(shadowDraws(pass).size(), c.casts ? 1u : 0u) << c.flags;
        }
    }
}

TEST_F(MeshManagerTest, ShadowDrawsUseTheRangesOfTheSharedBuffers) {
    // A near group without shadows (2 × 2 cells: 9 vertices, 24 indices)
    // takes the first range; the caster's draw starts after it.
    Mesh* plain = shape(2, 2, namedTexture("near.bmp"));
    plain->position_[2] = -10.0f;
    plain->updateTransform();
    plain->effectFlags_ = mesh_flags::kNoShadowMap;
    shape(1, 1, namedTexture("far.bmp"));
    manager_->updateMeshes();
    shadowFrame();
    for (const ShadowPass pass : {ShadowPass::kCreate, ShadowPass::kDraw}) {
        const std::vector<Draw> draws = shadowDraws(pass);
        ASSERT_EQ(draws.size(), 1u);
        // The near group fills vertices 0 to 8 and indices 0 to 23, so the caster starts at 9 and
        // 24. Leaving a group out of the shadow passes does not shift the ranges of those behind
        // it.
        EXPECT_EQ(draws[0].minIndex, 9u);
        EXPECT_EQ(draws[0].startIndex, 24u);
        EXPECT_EQ(draws[0].vertexCount, 4u);
        EXPECT_EQ(draws[0].primitives, 2u);
    }
    // Each pass is begun once per frame, creation before drawing.
    EXPECT_EQ(device_->shadowBegun,
              (std::vector<ShadowPass>{ShadowPass::kCreate, ShadowPass::kDraw}));
}

TEST_F(MeshManagerTest, AReplaySkipFrameHasNoSecondShadowPass) {
    sprite_test::ClockScope clock;
    shape(1, 1, nullptr);
    // With these values the frame counts as a skipped one: the shadow map is still created, but
    // not drawn onto the scene.
    clock.playBack(2, 1);
    shadowFrame();
    EXPECT_EQ(shadowDraws(ShadowPass::kCreate).size(), 1u);
    EXPECT_TRUE(shadowDraws(ShadowPass::kDraw).empty());
    clock.playBack(2, 2);
    shadowFrame();
    // The record was not cleared, so this one draw belongs to the second frame; the first frame
    // left none.
    EXPECT_EQ(shadowDraws(ShadowPass::kDraw).size(), 1u);
}

TEST_F(MeshManagerTest, ShadowPassesThatCannotBeginDrawNothing) {
    // Without geometry neither pass begins.
    shadowFrame();
    EXPECT_TRUE(device_->shadowBegun.empty());
    // A pass whose effect is missing draws nothing and ends nothing (the
    // recording device checks that only a begun pass ends).
    shape(1, 1, nullptr);
    device_->shadowEffectMissing = true;
    shadowFrame();
    // The record counts attempts to begin, so both passes appear in it although neither could
    // start.
    EXPECT_EQ(device_->shadowBegun.size(), 2u);
    EXPECT_TRUE(shadowDraws(ShadowPass::kCreate).empty());
    EXPECT_TRUE(shadowDraws(ShadowPass::kDraw).empty());
    EXPECT_EQ(device_->draws.size(), 1u);  // the mesh pass's own
}

}  // namespace
