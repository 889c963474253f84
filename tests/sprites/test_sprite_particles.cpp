// Sprite particles: lives and fading, velocities by speed and direction,
// surplus emissions, repeated set-ups, their place in the layers and the
// image commands that make them.

#include <gtest/gtest.h>

#include <vector>

#include "Src/render/texture.h"
#include "Src/sprites/image_command_link.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite_particle.h"
#include "Src/sprites/stage_sprite_layers.h"
#include "tests/bulletml/log_capture.h"
#include "tests/sprites/recording_quad_stream.h"
#include "tests/sprites/sprite_test_support.h"

namespace {

using sprite_test::Call;

// The alpha each update draws, until the particle is retired (-1).
std::vector<int> alphasOf(int32_t life) {
    SpriteParticleGroup group;
    group.setup(1, 4);
    group.emit(0, 0, 0, 0, life);
    std::vector<int> alphas;
    for (int update = 0; update < 8 && group.hasParticles(); ++update) {
        group.update();
        alphas.push_back(group.packedCount() == 1
                             ? static_cast<int>(group.packed()[0].diffuse >> 24)
                             : -1);
    }
    return alphas;
}

TEST(SpriteParticles, LivesFadeInEqualStepsAndRetireAfterTheLast) {
    EXPECT_EQ(alphasOf(0), (std::vector<int>{0, -1}));
    EXPECT_EQ(alphasOf(1), (std::vector<int>{0, -1}));
    EXPECT_EQ(alphasOf(4), (std::vector<int>{191, 127, 63, 0, -1}));
}

TEST(SpriteParticles, SpeedAndDirectionMoveUpAndRight) {
    struct Case {
        float direction;
        float dx, dy;
    };
    for (const Case& c : {Case{90.0f, 2.0f, 0.0f}, Case{0.0f, 0.0f, -2.0f}}) {
        SpriteParticleGroup group;
        group.setup(0, 1);
        group.setTexture(8, 8, nullptr);
        group.emit(100, 100, 2.0f, c.direction, 10);
        group.update();
        EXPECT_NEAR(group.packed()[0].x, 99.5f + c.dx, 1e-4f) << c.direction;
        EXPECT_NEAR(group.packed()[0].y, 99.5f + c.dy, 1e-4f) << c.direction;
        EXPECT_NEAR(group.packed()[3].x, 107.5f + c.dx, 1e-4f) << "quad size 8";
    }
}

TEST(SpriteParticles, SurplusEmissionsAndUnsetGroupsAreIgnored) {
    SpriteParticleGroup never;
    never.emit(0, 0, 0, 0, 5);
    EXPECT_FALSE(never.hasParticles());

    SpriteParticleGroup group;
    group.setup(1, 3);
    for (int i = 0; i < 5; ++i) {
        group.emit(static_cast<float>(i), 0, 0, 0, 5);
    }
    group.update();
    EXPECT_EQ(group.packedCount(), 3);
}

// A second set-up after particles were freed (the scene switch) still holds
// exactly its capacity; a capacity past 16,384 is held there with a line.
TEST(SpriteParticles, RepeatedSetUpKeepsExactlyTheCapacity) {
    LogCapture log;
    SpriteParticleGroup group;
    group.setup(1, 4);
    group.emit(0, 0, 0, 0, 9);
    group.clear();
    group.setup(1, 4);
    for (int i = 0; i < 10; ++i) {
        group.emit(0, 0, 0, 0, 9);
    }
    group.update();
    EXPECT_EQ(group.packedCount(), 4);
    group.setup(1, 20000);
    EXPECT_EQ(group.capacity(), SpriteParticleGroup::kMaxCapacity);
    EXPECT_NE(log.text().find("sprite particles: capacity 20000 held at 16384"),
              std::string::npos);
}

// The globals the sprite pass and the image commands read, set for one test.
class ParticleLayers : public ::testing::Test {
protected:
    ParticleLayers() {
        spriteParticleManager = &particles_;
        spriteCircleManagerManager = &circles_;
        spriteRingManagerManager = &rings_;
    }
    ~ParticleLayers() override {
        spriteParticleManager = nullptr;
        spriteCircleManagerManager = nullptr;
        spriteRingManagerManager = nullptr;
    }

    std::vector<Call> calls_;
    sprite_test::RecordingQuadStream stream_{&calls_};
    SpriteParticleManager particles_;
    SpriteCircleManagerManager circles_;
    SpriteRingManagerManager rings_;
    std::shared_ptr<Texture> texture_ = sprite_test::sizedTexture(16, 16);
};

// Particles of a layer are drawn before its circles (or rings) and again
// after them; a layer of particles alone draws them once.
TEST_F(ParticleLayers, DrawnAgainAfterTheCirclesAndRingsOfTheirLayer) {
    circles_.defaultBatch()->setTexture(texture_);
    rings_.defaultBatch()->setTexture(texture_);
    SpriteCircle* circle = circles_.defaultBatch()->createShape(4, 10.0f, 0.f, 0.f, 1.f, 1.f);
    circle->setVisible(1);
    circle->setLayer(24);
    SpriteRing* ring = rings_.defaultBatch()->createShape(3, 10.0f, 5.0f, 0.f, 0.f, 1.f, 1.f);
    ring->setVisible(1);
    ring->setLayer(25);
    for (const int32_t layer : {24, 25, 26}) {
        SpriteParticleGroup& group = particles_.getGroup(layer);
        group.setup(0, 8);
        group.setTexture(4, 4, texture_);
        group.layer_ = layer;
        group.emit(10, 10, 1, 0, 5);
    }
    particles_.update();

    StageSpriteLayers layers(stream_);
    layers.update();
    struct Case {
        int layer;
        std::vector<uint32_t> quadsPerDraw;
    };
    for (const Case& c : {Case{24, {1, 4, 1}}, Case{25, {1, 3, 1}}, Case{26, {1}}}) {
        calls_.clear();
        EXPECT_FALSE(layers.drawBetween(c.layer));
        std::vector<uint32_t> quads;
        for (const Call& draw : sprite_test::only(calls_, Call::Draw)) {
            quads.push_back(draw.b);
        }
        EXPECT_EQ(quads, c.quadsPerDraw) << "layer " << c.layer;
        const std::vector<Call> states = sprite_test::only(calls_, Call::State);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front().b, 4u) << "particles are additive";
    }
}

// The set-up command's group takes the texture of the file name, the size,
// the capacity and the layer; the emission command fills that group.
TEST_F(ParticleLayers, TheImageCommandsSetUpAndEmit) {
    class OneTexture final : public TextureManager {
    public:
        explicit OneTexture(Ptr texture) : texture_(std::move(texture)) {}
        Ptr getTextureDefault(const std::string& name) override {
            return name == "spark.dds" ? texture_ : nullptr;
        }

    private:
        Ptr texture_;
    };
    OneTexture textures(texture_);
    textureManager = &textures;
    SpriteImageCommands link;
    link.setupParticles(7, 1, 2, 30, 6.0f, 6.0f, NameId::intern("spark.dds"));
    for (int i = 0; i < 3; ++i) {
        link.emitParticle(7, 100.0f, 50.0f, 1.0f, -1.0f, 10);
    }
    textureManager = nullptr;
    particles_.update();

    const SpriteParticleGroup& group = particles_.getGroup(7);
    EXPECT_EQ(group.layer_, 30);
    EXPECT_EQ(group.packedCount(), 2) << "capacity 2";
    EXPECT_NEAR(group.packed()[3].x, 100.0f + 6.0f - 0.5f + 1.0f, 1e-4f);
    EXPECT_NEAR(group.packed()[3].y, 50.0f + 6.0f - 0.5f - 1.0f, 1e-4f);
    EXPECT_TRUE(particles_.hasLayer(30));
    EXPECT_FALSE(particles_.hasLayer(24));
    particles_.drawLayer(30, stream_);
    EXPECT_EQ(sprite_test::only(calls_, Call::Draw).size(), 1u);
}

}  // namespace
