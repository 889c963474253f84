// Water surfaces: the index strip, the alpha of the view angle, raindrops
// from the game generator, the step that keeps the mean at the water level,
// and the water pass on the device (what it draws with which textures, the
// light it borrows, the buffers around a device reset, a reference image
// of water over the demo's cube map).
//
// MAROVIN_WRITE_REFERENCES=1 writes the image instead of comparing (renew it
// only with a commit that says why).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/frame_counter.h"
#include "Src/core/game_random.h"
#include "Src/render/texture.h"
#include "Src/render/water.h"
#include "tests/core/archive_test_support.h"
#include "tests/render/render_test_support.h"
#include "tests/render/texture_pack_fixture.h"
#include "tests/support/reference_image.h"
#include "tools/texture_gen.h"

namespace {

using namespace platform::gfx;

TEST(WaterStrip, SpiralsOverEveryVertexInTwoThousandAndFortyEightIndices) {
    std::array<uint16_t, CWater::kIndices + 1> strip{};
    strip.back() = 0xBEEF;  // nothing is written past the strip
    CWater::fillStrip(strip.data());
    EXPECT_EQ(strip.back(), 0xBEEF);
    EXPECT_EQ((std::vector<uint16_t>(strip.begin(), strip.begin() + 6)),
              (std::vector<uint16_t>{0, 32, 1, 33, 2, 34}));
    std::vector<bool> seen(CWater::kVertices, false);
    for (uint32_t i = 0; i < CWater::kIndices; ++i) {
        ASSERT_LT(strip[i], CWater::kVertices) << i;
        seen[strip[i]] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1024);
    // Every step of the strip joins neighbouring vertices of the grid.
    for (uint32_t i = 1; i < CWater::kIndices; ++i) {
        const int dr = std::abs(strip[i] / 32 - strip[i - 1] / 32);
        const int dc = std::abs(strip[i] % 32 - strip[i - 1] % 32);
        EXPECT_LE(std::max(dr, dc), 1) << i;
    }
}

TEST(WaterAlpha, FollowsTheCubeOfTheViewAngle) {
    struct Case {
        float cosine;
        uint32_t diffuse;
    };
    const Case cases[] = {
        {1.0f, 0x00000000u},   // along the normal: the water texture
        {0.0f, 0xFD000000u},   // grazing: 253, the environment
        {-0.5f, 0xFD000000u},  // facing away reads entry 0
        {0.5f, 0x20000000u},   // entry 127: 128³ / 65536 = 32
        {0.999f, 0x00000000u},
        {2.0f, 0x00000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CWater::diffuseFor(c.cosine), c.diffuse) << c.cosine;
    }
}

class WaterSurface : public ::testing::Test {
protected:
    void SetUp() override { water_.init(0, 1.0f, 2.5f, -3.0f, 31.0f, 62.0f, 7.0f); }
    float velocity(int32_t row, int32_t column) const { return water_.cell(row, column).velocity; }
    CWater water_;
};

TEST_F(WaterSurface, ARaindropAtTheCornerWrapsItsRing) {
    water_.dropAt(0, 31);
    EXPECT_FLOAT_EQ(velocity(0, 31), -0.05f);
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 30}, {31, 31}, {1, 31}}) {
        EXPECT_FLOAT_EQ(velocity(r, c), -0.025f) << r << "," << c;
    }
    for (const auto& [r, c] : {std::pair{31, 0}, {31, 30}, {1, 0}, {1, 30}}) {
        EXPECT_FLOAT_EQ(velocity(r, c), -0.0125f) << r << "," << c;
    }
    EXPECT_EQ(velocity(2, 31), 0.0f);
    EXPECT_EQ(velocity(0, 29), 0.0f);
}

TEST_F(WaterSurface, ARaindropTakesColumnThenRowFromTheGameGenerator) {
    const GameRandom saved = gameRandom;
    gameRandom.seed(0);
    GameRandom expected;
    expected.seed(0);
    const int32_t column = expected.next() % 32;
    const int32_t row = expected.next() % 32;
    water_.drop();
    EXPECT_EQ(gameRandom.state(), expected.state());
    gameRandom = saved;
    EXPECT_FLOAT_EQ(velocity(row, column), -0.05f);
    EXPECT_FLOAT_EQ(velocity(row, (column + 1) % 32), -0.025f);
}

TEST_F(WaterSurface, AStepKeepsTheMeanAtTheLevelAndSpansTheExtent) {
    water_.dropAt(10, 20);
    std::vector<WaterVertex> vertices(CWater::kVertices);
    for (int step = 0; step < 3; ++step) {
        water_.stepVelocities();
        water_.buildVertices(WaterManager::kEye, vertices.data());
    }
    double sum = 0.0;
    for (const WaterVertex& v : vertices) {
        sum += v.y;
    }
    EXPECT_NEAR(sum / 1024.0, 2.5, 1e-4);  // float sums of 1,024 cells
    EXPECT_LT(water_.cell(10, 20).height, 2.5f);  // the drop still shows
    const WaterVertex& first = vertices.front();
    const WaterVertex& last = vertices.back();
    EXPECT_FLOAT_EQ(first.x, 1.0f - 15.5f);
    EXPECT_FLOAT_EQ(first.z, -3.0f - 31.0f);
    EXPECT_NEAR(last.x, 1.0f + 15.5f, 1e-4);
    EXPECT_NEAR(last.z, -3.0f + 31.0f, 1e-4);
    EXPECT_FLOAT_EQ(first.u, 0.0f);
    EXPECT_FLOAT_EQ(first.v, 0.0f);
    EXPECT_NEAR(last.u, 1.0f, 1e-5);
    EXPECT_NEAR(last.v, 1.0f, 1e-5);
}

TEST_F(WaterSurface, AStillSurfaceFacesUpAndItsAlphaFollowsTheEye) {
    std::vector<WaterVertex> vertices(CWater::kVertices);
    // The first step lifts the cells to the level one by one; the second
    // finds them level.
    for (int step = 0; step < 2; ++step) {
        water_.stepVelocities();
        water_.buildVertices({1.0f, 100.0f, -3.0f}, vertices.data());
    }
    const WaterVertex& centre = vertices[16 * 32 + 16];
    EXPECT_EQ(centre.nx, 0.0f);
    EXPECT_EQ(centre.ny, 1.0f);
    EXPECT_EQ(centre.nz, 0.0f);
    EXPECT_EQ(centre.y, 2.5f);
    // Seen from almost straight above: the water texture shows.
    EXPECT_LT(centre.diffuse >> 24, 2u);
    water_.buildVertices({1000.0f, 2.5f, -3.0f}, vertices.data());
    EXPECT_EQ(vertices[16 * 32 + 16].diffuse, 0xFD000000u);
}

// The water pass on the device.
class WaterPass : public render_test::TexturePackFixture {
protected:
    void SetUp() override {
        TexturePackFixture::SetUp();
        previousCounter_ = frameCounter;
        frameCounter = &frames_;
        water_ = std::make_unique<WaterManager>();
    }
    void TearDown() override {
        water_.reset();
        frameCounter = previousCounter_;
        TexturePackFixture::TearDown();
    }

    std::shared_ptr<::Texture> image(const char* name) { return textures_.getTextureDefault(name); }
    std::shared_ptr<::Texture> cube() { return textures_.getCubeTexture("sky.dds"); }

    // Draw calls of one water pass in the 3-D vertex mode.
    uint32_t passDraws() {
        Device& d = *object_->device();
        const uint32_t before = d.frameStats().drawCalls;
        d.beginScene();
        object_->setFullViewport();
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF000000u, 1.0f, 0);
        object_->setVertexMode(kVertexModeLit3D);
        d.setRenderState(RS::ZEnable, 1);
        d.setRenderState(RS::ZWriteEnable, 1);
        d.setRenderState(RS::AlphaTestEnable, 0);
        water_->update();
        water_->draw();
        d.endScene();
        return d.frameStats().drawCalls - before;
    }

    FrameCounter frames_;
    FrameCounter* previousCounter_ = nullptr;
    std::unique_ptr<WaterManager> water_;
};

TEST_F(WaterPass, DrawsEachSurfaceWithItsTextureSetOnlyWhenPairZeroIsComplete) {
    water_->createWater(0, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
    water_->createWater(2, 0.0f, 1.0f, 0.0f, 10.0f, 10.0f, 0.0f);
    water_->createWater(5, 0.0f, 2.0f, 0.0f, 10.0f, 10.0f, 0.0f);  // no such set: never drawn
    water_->setWaterTexture(0, image("rectwhite.bmp"));
    EXPECT_EQ(passDraws(), 0u);  // water texture 0 alone
    // Slots outside 0..3 are ignored.
    water_->setEnvMapTexture(-1, cube());
    water_->setEnvMapTexture(4, cube());
    EXPECT_EQ(passDraws(), 0u);
    water_->setEnvMapTexture(0, cube());
    EXPECT_EQ(passDraws(), 2u);
    water_->setWaterTexture(2, image("enemy.bmp"));
    const std::shared_ptr<::Texture> enemy = image("enemy.bmp");
    passDraws();
    EXPECT_EQ(object_->currentTexture_, enemy->getId());  // set 2 drew last, with its own
    water_->destroyWaterMesh();
    water_->createWater(0, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
    EXPECT_EQ(passDraws(), 0u);  // the textures went with the surfaces
}

TEST_F(WaterPass, LendsItsLightDirectionForTheDrawOnly) {
    EXPECT_EQ(water_->lightDirection(), (Vector3{0.0f, -1.0f, 0.0f}));
    object_->setDirectionalLightDirection(1.0f, 0.0f, 0.0f);
    const Vector3 scene = object_->lightDirection_;
    water_->createWater(0, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
    water_->setWaterTexture(0, image("rectwhite.bmp"));
    water_->setEnvMapTexture(0, cube());
    water_->setLightDirection(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(passDraws(), 1u);
    EXPECT_EQ(object_->lightDirection_, scene);
    EXPECT_EQ(object_->device()->material().power, 1.5f);
    water_->setWaterMaterial(255, 0, 51, 8.0f);
    passDraws();
    const Material& m = object_->device()->material();
    EXPECT_EQ(m.specular, (ColorValue{1.0f, 0.0f, 0.2f, 1.0f}));
    EXPECT_EQ(m.power, 8.0f);
}

TEST_F(WaterPass, RaindropsEveryHundredAndTwentyFramesAndAfterADeviceReset) {
    const GameRandom saved = gameRandom;
    gameRandom.seed(0);
    water_->createWater(0, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
    GameRandom twoDraws;
    twoDraws.seed(0);
    twoDraws.next();
    twoDraws.next();
    EXPECT_EQ(gameRandom.state(), twoDraws.state());  // the raindrop at creation
    const uint32_t afterCreate = gameRandom.state();
    frames_.frameNumber = 121;
    water_->update();
    EXPECT_EQ(gameRandom.state(), afterCreate);
    frames_.frameNumber = 240;
    water_->update();
    EXPECT_NE(gameRandom.state(), afterCreate);
    const uint32_t afterRain = gameRandom.state();

    Device& d = *object_->device();
    const uint32_t live = d.liveDefaultPoolResources();
    water_->onLostDevice();
    EXPECT_EQ(d.liveDefaultPoolResources(), live - 2);
    water_->onResetDevice();
    EXPECT_EQ(d.liveDefaultPoolResources(), live);
    EXPECT_NE(gameRandom.state(), afterRain);
    gameRandom = saved;
}

TEST_F(WaterPass, WaterOverTheCubeMap) {
    // The raindrop at creation lands where the game's generator says: start
    // it as the scene switch does, whatever ran before in this process.
    const GameRandom saved = gameRandom;
    gameRandom.seed(0);
    // The start-up camera looks down onto the surface from above and behind.
    water_->createWater(0, 0.0f, -1.0f, 10.0f, 60.0f, 40.0f, 0.0f);
    water_->setWaterTexture(0, image("enemy.bmp"));
    water_->setEnvMapTexture(0, cube());
    object_->setDirectionalLight(255.0f, 255.0f, 255.0f, 255.0f, 0.0f, -1.0f, 0.0f);
    for (int frame = 0; frame < 40; ++frame) {
        frames_.frameNumber = static_cast<uint32_t>(frame);
        passDraws();
    }
    // A quarter of the screen's width and half its height.
    std::vector<uint32_t> full;
    ASSERT_EQ(object_->device()->readBackBuffer(full), S_OK);
    const uint32_t width = object_->device()->presentParameters().backBufferWidth;
    std::vector<uint32_t> picture;
    for (uint32_t y = 0; y < 576; y += 2) {
        for (uint32_t x = 0; x < 1024; x += 4) {
            picture.push_back(full[y * width + x]);
        }
    }
    gameRandom = saved;
    test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/water_cube_map.png",
                                       vellis_tools::Image{256, 288, picture});
}

}  // namespace
