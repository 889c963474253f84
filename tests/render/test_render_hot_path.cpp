// The per-frame render-state calls allocate nothing once the first frame
// has run: draw-state presets, the camera step, the timed lights and fog,
// and a draw with a cached program; nor does a whole pipeline frame with
// bloom, star and both blurs. A process of its own (it counts every
// operator new of the executable).

#include <gtest/gtest.h>

#include "Src/runtime/game_info.h"
#include "tests/render/pipeline_scene.h"
#include "tests/render/render_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/temp_dir.h"

namespace render_test {
namespace {

class RenderHotPath : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        previousInfo_ = gameInfo;
        gameInfo = &game_;
    }
    void TearDown() override {
        gameInfo = previousInfo_;
        DeviceFixture::TearDown();
    }
    GameInfo game_;
    GameInfo* previousInfo_ = nullptr;
};

TEST_F(RenderHotPath, SteadyFrameOfRenderStateAllocatesNothing) {
    D3DObject& d3d = ready();
    d3d.setDefaultRenderState();
    d3d.warmPrograms();
    const float triangle[3][11] = {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                                   {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
                                   {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0}};
    auto frame = [&d3d, &triangle] {
        d3d.changeEye(30, 1, 12, -9);
        d3d.changeFog(0xFF204060u, 20, 90, 30);
        d3d.changeAmbientLight(30, 0, 10, 20, 30, 0);
        d3d.changeDirectionalLight(255, 10, 20, 30, 0, 0, 0, 30);
        d3d.setPointLight(255, 255, 255, 255, 1, 2, 3, 20);
        d3d.update();
        d3d.updateAmbient();
        d3d.updateAmbient2();
        d3d.updateLightColor();
        d3d.updateBumpVector();
        d3d.updateFog();
        d3d.applyPointLightShift(d3d.appliedEye_.x);
        d3d.setVertexMode(kVertexModeLit3D);
        for (int32_t state = 0; state <= 26; ++state) {
            d3d.setDrawState(state);
        }
        d3d.setDrawState(1);
        d3d.device()->drawPrimitiveUP(platform::gfx::PrimitiveType::TriangleList, 1, triangle, 44);
    };
    frame();  // creates the global variables the presets read
    const long before = test_support::heapAllocationCount();
    frame();
    frame();
    EXPECT_EQ(test_support::heapAllocationCount(), before);
}

// The debug overlay is off, as in a normal run; the first frames load the
// effects and create the profiler sections and global variables.
TEST_F(RenderHotPath, SteadyPipelineFrameAllocatesNothing) {
    D3DObject& d3d = ready();
    d3d.warmPrograms();
    test_support::TempDir folder;
    PipelineScene scene(d3d, MAROVIN_EFFECT_SOURCES, folder.path() + "/game");
    scene.frame();
    scene.frame();
    const long before = test_support::heapAllocationCount();
    scene.frame();
    scene.frame();
    EXPECT_EQ(test_support::heapAllocationCount(), before);
    EXPECT_EQ(log_.text().find("  FAILED"), std::string::npos) << log_.text();
}

}  // namespace
}  // namespace render_test
