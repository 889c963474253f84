// Screen particles on the device: one indexed draw of the packed quads in
// the start-up camera, compared with a reference image; buffers that could
// not be made draw nothing, and a device reset brings them back.
//
// MAROVIN_WRITE_REFERENCES=1 writes the image instead of comparing (renew it
// only with a commit that says why).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/texture.h"
#include "Src/sprites/particle_manager.h"
#include "tests/core/archive_test_support.h"
#include "tests/render/render_test_support.h"
#include "tests/render/texture_pack_fixture.h"
#include "tests/support/reference_image.h"
#include "tools/texture_gen.h"

namespace {

using namespace platform::gfx;

// Side in pixels of the square that drawFrame cuts out of the back buffer. The reference image is
// compared at the same size, so another value needs a new image.
constexpr uint32_t kSize = 256;

// Base fixture for the drawing tests: object_ brings the device, and the particles are a fresh
// manager for each test. A test calls init itself, then snow, then drawFrame. init is left out of
// SetUp so that one test can make the buffer creation fail.
class ParticleImage : public render_test::TexturePackFixture {
protected:
    void SetUp() override {
        TexturePackFixture::SetUp();
    }
    void TearDown() override {
        particles_.reset();  // its texture and buffers go before the device
        TexturePackFixture::TearDown();
    }

    // A snowfall of `image` in the start-up camera's ground plane, drifting
    // towards the viewer; one update.
    void snow(const char* image = "bullet.dds") {
        ParticleSetup setup;
        // Each update moves a quad by -0.25 in z, so only the lower z face, at -3.2, can retire
        // one here. The other limits are wide enough to stay out of play.
        setup.drift[2] = -0.25f;
        setup.boxMin[0] = setup.boxMin[1] = -100.0f;
        setup.boxMin[2] = -3.2f;
        setup.boxMax[0] = setup.boxMax[1] = setup.boxMax[2] = 100.0f;
        setup.width = setup.height = 0.5f;
        setup.orientation = 1;
        // The settings go in before the first emission, because a quad's corners are computed when
        // it is emitted and later settings do not reach it.
        particles_->setupParticles(image, setup);
        for (int i = 0; i < 40; ++i) {
            // Steps of 0.7 radians around a circle of radius 1.6, while y sinks from 0 to -1.95
            // and z rises from -4 to 5.75.
            const float a = static_cast<float>(i) * 0.7f;
            particles_->emit(1.6f * std::cos(a), -0.05f * static_cast<float>(i),
                            -4.0f + 0.25f * static_cast<float>(i));
        }
        particles_->update();
    }

    std::vector<uint32_t> drawFrame() {
        Device& d = *object_->device();
        d.beginScene();
        object_->setFullViewport();
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF203040u, 1.0f, 0);
        particles_->draw();
        d.endScene();
        std::vector<uint32_t> full;
        EXPECT_EQ(d.readBackBuffer(full), S_OK);
        const uint32_t width = d.presentParameters().backBufferWidth;
        // Centres the cut horizontally: a width of 1024 gives x0 = (1024 - 256) / 2 = 384, so
        // columns 384 to 639 are kept.
        const uint32_t x0 = (width - kSize) / 2;
        std::vector<uint32_t> image;
        // Rows 100 to 355 are copied, so the back buffer must be at least 356 rows high.
        for (uint32_t y = 100; y < 100 + kSize; ++y) {
            image.insert(image.end(), full.begin() + y * width + x0,
                         full.begin() + y * width + x0 + kSize);
        }
        return image;
    }

    std::unique_ptr<ParticleManager> particles_ = std::make_unique<ParticleManager>();
};

TEST_F(ParticleImage, PackedQuadsInOneIndexedDraw) {
    particles_->init();
    snow();
    const int32_t packed = particles_->packedCount();
    // Wide bounds around the expected 35 of 40: some quads must have retired and most must be
    // left, or the image would show too little.
    ASSERT_GT(packed, 20);
    ASSERT_LT(packed, 40);
    // A copy, since the device's counters go on changing; `after` below may be a reference because
    // it is read when the frame is done.
    const FrameStats before = object_->device()->frameStats();
    const std::vector<uint32_t> image = drawFrame();
    const FrameStats& after = object_->device()->frameStats();
    EXPECT_EQ(after.drawCalls - before.drawCalls, 1u);
    // Two triangles for each packed quad: 35 quads make 70 primitives.
    EXPECT_EQ(after.primitives - before.primitives, static_cast<uint32_t>(packed) * 2);
    EXPECT_EQ(object_->currentTexture_, particles_->texture()->getId());
    EXPECT_EQ(object_->drawState_, 4);
    test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/screen_particles.png",
                                       vellis_tools::Image{kSize, kSize, image});
}

TEST_F(ParticleImage, FailedBuffersNeitherWriteNorDrawUntilMadeAgain) {
    Device* device = d3dDevice;
    // Only init sees the null global. The pointer is put back at once, so the missing draw below
    // comes from the missing buffers and not from a missing device.
    d3dDevice = nullptr;  // the creation fails
    particles_->init();
    d3dDevice = device;
    EXPECT_FALSE(particles_->buffersReady());
    snow();
    const FrameStats before = object_->device()->frameStats();
    drawFrame();
    EXPECT_EQ(object_->device()->frameStats().drawCalls, before.drawCalls);
    // An unchanged lock count shows that draw gave up before it tried to write vertices, not just
    // before the draw call.
    EXPECT_EQ(object_->device()->frameStats().locksDiscard, before.locksDiscard);

    // The device reset's steps make them again.
    ASSERT_EQ(particles_->createBuffers(), S_OK);
    // No emission or update lies between the two frames: the quads packed earlier outlive the
    // missing buffers and are drawn as soon as there are new ones.
    drawFrame();
    EXPECT_EQ(object_->device()->frameStats().drawCalls, before.drawCalls + 1);
    particles_->releaseBuffers();
    EXPECT_FALSE(particles_->buffersReady());
}

TEST_F(ParticleImage, ATextureThatCannotBeLoadedLeavesTheSettingsAndDrawsNothing) {
    particles_->init();
    snow("broken.dds");
    EXPECT_EQ(particles_->texture(), nullptr);
    EXPECT_EQ(particles_->drift_, (Vector3{0.0f, 0.0f, -0.25f}));
    EXPECT_EQ(particles_->quadWidth_, 0.5f);
    EXPECT_EQ(particles_->orientation_, 1);
    // Quad i stands at z = -4.25 + 0.25 i after its move. Quads 0 to 4 end at -3.25 or lower and
    // retire at the -3.2 face; quad 5 reaches -3.0 and stays, which leaves 35.
    EXPECT_EQ(particles_->packedCount(), 35);
    const FrameStats before = object_->device()->frameStats();
    drawFrame();
    EXPECT_EQ(object_->device()->frameStats().drawCalls, before.drawCalls);
}

}  // namespace
