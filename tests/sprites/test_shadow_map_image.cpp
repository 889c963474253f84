// Shadow maps on the device: a lit cube over a floor, its shadow laid over
// the 3-D layer by the frame, compared with a reference image; the first
// pass gives the camera back as found; size variables that give no view
// volume, or a shadow effect that does not load, draw nothing of that pass.
//
// MAROVIN_WRITE_REFERENCES=1 writes the image instead of comparing (renew it
// only with a commit that says why).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/effect.h"
#include "Src/render/frame_passes.h"
#include "Src/render/render_target.h"
#include "Src/runtime/game_info.h"
#include "Src/sprites/mesh_manager.h"
#include "tests/core/archive_test_support.h"
#include "tests/render/texture_pack_fixture.h"
#include "tests/support/reference_image.h"
#include "tools/x_file_writer.h"
#include "tools/texture_gen.h"

namespace {

using platform::gfx::Format;
using platform::gfx::Vector3;

constexpr const char* kShadowEffects[] = {"CreateShadowMap.fxo", "DrawShadowMap.fxo"};

std::string shippedEffect(const std::string& name) {
    std::ifstream in(MAROVIN_REFERENCE_DIR "/../../../content/effect/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A cube of side 2 about the origin: four vertices and two triangles per
// face, each face with its own normal and the opaque middle of the texture, wound
// clockwise seen from outside.
std::vector<uint8_t> cubeModel() {
    struct Face {
        Vector3 normal, u, v;  // u × v points inwards for a clockwise quad
    };
    const Face faces[] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    std::vector<double> positions;
    std::vector<double> triangles{12};
    std::vector<double> normals;
    std::vector<double> normalFaces{12};
    std::vector<double> uv;
    for (int f = 0; f < 6; ++f) {
        const Face& face = faces[f];
        for (const auto& [a, b] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
            positions.insert(positions.end(), {face.normal.x + a * face.u.x + b * face.v.x,
                                               face.normal.y + a * face.u.y + b * face.v.y,
                                               face.normal.z + a * face.u.z + b * face.v.z});
        }
        uv.insert(uv.end(), {0.32, 0.6, 0.32, 0.3, 0.68, 0.3, 0.68, 0.6});
        const double o = 4.0 * f;
        triangles.insert(triangles.end(), {3, o, o + 1, o + 2, 3, o, o + 2, o + 3});
        normals.insert(normals.end(), {face.normal.x, face.normal.y, face.normal.z});
        normalFaces.insert(normalFaces.end(), {3, double(f), double(f), double(f), 3, double(f),
                                               double(f), double(f)});
    }
    vellis_tools::XFileWriter w;
    w.open("Mesh").ints({24}).floats(positions).ints(triangles);
    w.open("MeshNormals").ints({6}).floats(normals).ints(normalFaces).close();
    w.open("MeshTextureCoords").ints({24}).floats(uv).close();
    w.open("MeshMaterialList").ints({1, 12});
    w.ints(std::vector<double>(12, 0.0));
    w.open("Material").floats({1, 1, 1, 1}).floats({0}).floats({0, 0, 0});
    w.floats({0, 0, 0}).close().close().close();
    return w.text();
}

class ShadowMapImage : public render_test::TexturePackFixture {
protected:
    void SetUp() override {
        TexturePackFixture::SetUp();
        D3DObject& d3d = *object_;
        previousInfo_ = gameInfo;
        gameInfo = &game_;
        previousEffects_ = effectManager;
        effectManager = &effects_;
        packEffects();
        makeTargets();
        manager_ = std::make_unique<MeshManager>(makeDeviceMeshDevice());
        previousMeshes_ = framePasses.meshes;
        framePasses.meshes = manager_.get();
        info_.quality_ = 2;
        for (const auto& [name, value] :
             {std::pair{"shadowmap_w", 40.0}, {"shadowmap_h", 40.0}, {"shadowmap_zn", -50.0},
              {"shadowmap_zf", 50.0}, {"shadowmap_epsilon", 0.005}, {"shadowmap_alpha", 160.0}}) {
            game_.setGlobalVar(name, value);
        }
        d3d.setDirectionalLight(255.0f, 255.0f, 255.0f, 255.0f, 0.6f, -1.0f, 0.5f);
        buildScene();
    }
    void TearDown() override {
        framePasses.meshes = previousMeshes_;
        manager_->destroyAllMeshes();
        manager_.reset();
        effects_.clear();
        effectManager = previousEffects_;
        gameInfo = previousInfo_;
        object_->releaseRenderTargets();
        TexturePackFixture::TearDown();
    }

    // The "effect" pack with the shipped shadow effects beside the texture
    // pack, opened anew; `broken` names one that does not compile.
    void packEffects(const char* broken = nullptr) {
        effects_.clear();
        const std::string source = folder_.path() + "/src/effect";
        std::filesystem::remove_all(source);
        std::filesystem::create_directories(source);
        for (const char* name : kShadowEffects) {
            std::string text = shippedEffect(name);
            if (broken != nullptr && std::string(name) == broken) {
                text.replace(text.find("void main()"), 11, "void main(");
            }
            std::ofstream(source + "/" + name, std::ios::binary) << text;
        }
        destroyArchiveManager();
        archive::packFolder(source, folder_.path() + "/Contents/effect", archive::PackMode::Plain);
        createArchiveManager();
    }

    // The frame's targets: the back buffer, 2, 3 and 6, the shadow map (20)
    // and the shadows seen from the camera (21), render sprites 1 and 2.
    void makeTargets() {
        ASSERT_EQ(object_->createRenderTarget(0, 0, 0, kRenderTargetBackBuffer, Format::A8R8G8B8,
                                              Format::D16, 1),
                  S_OK);
        for (const auto& [index, w, h] : {std::tuple{2, 1024, 1024}, {3, 1024, 1024},
                                          {6, 1024, 1024}, {20, 1024, 1024}, {21, 1024, 512}}) {
            ASSERT_EQ(object_->createRenderTarget(index, w, h, kRenderTargetEffect,
                                                  Format::A8R8G8B8, Format::D16, 1),
                      S_OK);
        }
        for (const int32_t i : {1, 2}) {
            object_->createRenderSprite(i, 1024, 1024);
        }
    }

    // A plain floor under the start-up camera and a textured cube above it.
    void buildScene() {
        Mesh* floor = manager_->newMesh(NameId());
        floor->createShape(24.0f, 16.0f, 6, 4, 0);
        floor->position_ = {0.0f, -1.0f, 2.0f};
        floor->updateTransform();
        Mesh* cube = manager_->newMesh(NameId());
        const std::vector<uint8_t> model = cubeModel();
        ASSERT_EQ(cube->load(model.data(), static_cast<uint32_t>(model.size())), S_OK);
        cube->setMaterialTexture(0, 0, textures_.getTextureDefault("enemy.bmp"));
        cube->position_ = {-2.0f, 0.5f, -1.0f};
        manager_->updateMeshes();
    }

    uint32_t drawCalls() const { return object_->device()->frameStats().drawCalls; }

    // Grouping and the first mesh pass, then the shadow passes into the
    // back buffer; the draw calls of each shadow pass.
    std::array<uint32_t, 2> shadowPasses() {
        platform::gfx::Device& d = *object_->device();
        d.beginScene();
        manager_->calcGroups();
        manager_->drawGroups();
        const uint32_t before = drawCalls();
        manager_->createShadowMap();
        const uint32_t afterCreate = drawCalls();
        manager_->drawShadowMap();
        const uint32_t afterDraw = drawCalls();
        d.endScene();
        return {afterCreate - before, afterDraw - afterCreate};
    }

    GameInfo game_;
    EffectManager effects_;
    std::unique_ptr<MeshManager> manager_;

private:
    GameInfo* previousInfo_ = nullptr;
    EffectManager* previousEffects_ = nullptr;
    MeshPassView* previousMeshes_ = nullptr;
};

TEST_F(ShadowMapImage, ACubeShadowsTheFloor) {
    ASSERT_EQ(object_->render(), S_OK);
    std::vector<uint32_t> full;
    ASSERT_EQ(object_->device()->readPixels(object_->getRenderTarget(6)->colourSurface(), full),
              S_OK);
    ASSERT_EQ(full.size(), size_t{1024} * 1024);
    // Every fourth pixel of the layer's upper 1024 × 576.
    vellis_tools::Image image{256, 144, {}};
    for (size_t y = 0; y < 144; ++y) {
        for (size_t x = 0; x < 256; ++x) {
            image.argb.push_back(full[y * 4 * 1024 + x * 4]);
        }
    }
    test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/shadow_map.png",
                                       image);
}

// The second shadow pass samples the shadow map through its effect; the
// device must still reset after such a frame, and shadows are drawn again.
TEST_F(ShadowMapImage, ADeviceResetAfterAShadowFrameSucceeds) {
    D3DObject& d3d = *object_;
    const auto meshLost = static_cast<size_t>(ResetStep::MeshBuffersRelease);
    const auto meshBack = static_cast<size_t>(ResetStep::MeshBuffersCreate);
    d3d.resetHooks_[meshLost] = [this] { manager_->releaseBuffers(); };
    d3d.resetHooks_[meshBack] = [this] { (void)manager_->createBuffers(); };
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(shadowPasses(), (std::array<uint32_t, 2>{2, 2}));
        const auto draw = effects_.getEffect("DrawShadowMap.fx");
        if (draw == nullptr) {
            ADD_FAILURE() << "no shadow effect";
            break;
        }
        EXPECT_NE(draw->shaderEffect()->texture("g_MeshTexture"), nullptr);
        EXPECT_EQ(d3d.reset(false), S_OK);
    }
    d3d.resetHooks_[meshLost] = nullptr;
    d3d.resetHooks_[meshBack] = nullptr;
}

TEST_F(ShadowMapImage, TheFirstPassGivesTheCameraBackAsFound) {
    // A camera in the middle of a timed move.
    object_->changeEye(30, 4.0f, 12.0f, -8.0f);
    object_->update();
    const TransformManager before = *object_;
    EXPECT_EQ(shadowPasses(), (std::array<uint32_t, 2>{2, 2}));
    EXPECT_EQ(object_->appliedEye_, before.appliedEye_);
    EXPECT_EQ(object_->appliedLookAt_, before.appliedLookAt_);
    EXPECT_EQ(object_->appliedUp_, before.appliedUp_);
    EXPECT_EQ(object_->eye_.current, before.eye_.current);
    EXPECT_EQ(object_->eye_.target, before.eye_.target);
    EXPECT_EQ(object_->eye_.frames, before.eye_.frames);
    EXPECT_EQ(object_->view_, before.view_);
    // The depth pass looked from the light: its world-view is the light's.
    const float* lightView = effects_.getEffect("CreateShadowMap.fx")->shaderEffect()->floats(
        "g_mWorldView");
    ASSERT_NE(lightView, nullptr);
    const platform::gfx::Matrix expected =
        platform::gfx::lookAtLH({-0.6f, 1.0f, -0.5f}, {0, 0, 0}, {0, 1, 0});
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(lightView[i], expected.m[i]) << i;
    }
}

TEST_F(ShadowMapImage, SizesWithoutAViewVolumeDrawNoShadows) {
    struct Case {
        const char* what;
        double width, height, nearZ, farZ;
        std::array<uint32_t, 2> draws;
    };
    const Case cases[] = {
        {"unset", 0, 0, 0, 0, {0, 0}},
        {"no width", 0, 40, -50, 50, {0, 0}},
        {"no height", 40, 0, -50, 50, {0, 0}},
        {"no depth range", 40, 40, 5, 5, {0, 0}},
        {"a view volume", 40, 40, -50, 50, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_.setGlobalVar("shadowmap_w", c.width);
        game_.setGlobalVar("shadowmap_h", c.height);
        game_.setGlobalVar("shadowmap_zn", c.nearZ);
        game_.setGlobalVar("shadowmap_zf", c.farZ);
        const Vector3 eye = object_->appliedEye_;
        EXPECT_EQ(shadowPasses(), c.draws);
        EXPECT_EQ(object_->appliedEye_, eye);
        // Whatever reached the effects is finite.
        for (const char* effect : {"CreateShadowMap.fx", "DrawShadowMap.fx"}) {
            for (const char* param : {"g_mProjection", "g_mViewToLightProj"}) {
                const auto e = effects_.getEffect(effect);
                const float* values = e != nullptr ? e->shaderEffect()->floats(param) : nullptr;
                for (size_t i = 0; values != nullptr && i < 16; ++i) {
                    EXPECT_TRUE(std::isfinite(values[i])) << effect << " " << param << " " << i;
                }
            }
        }
    }
}

TEST_F(ShadowMapImage, APassWhoseEffectDoesNotLoadSkipsItsDraws) {
    for (const auto& [broken, draws] :
         {std::pair{kShadowEffects[0], std::array<uint32_t, 2>{0, 2}},
          {kShadowEffects[1], std::array<uint32_t, 2>{2, 0}}}) {
        SCOPED_TRACE(broken);
        packEffects(broken);
        const Vector3 eye = object_->appliedEye_;
        EXPECT_EQ(shadowPasses(), draws);
        EXPECT_EQ(object_->appliedEye_, eye);
    }
}

}  // namespace
