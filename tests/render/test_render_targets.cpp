// Render targets on framebuffer textures and the full-screen quads: corner
// placement, depth surfaces, preview sprites, release and device reset,
// lookups by index.

#include <cmath>

#include "platform/gfx/device.h"
#include "tests/render/pipeline_test_support.h"

namespace render_test {
namespace {

using namespace platform::gfx;

// Placement fills two corner sets from one rectangle: pixel corners for the flat quad and unit
// corners for the 3-D one. The comparisons are exact because halves and small whole numbers have
// exact float values.
TEST(RenderSpriteTest, SetRectPlacesBothCornerSetsAndResetsScales) {
    RenderSprite sprite(256.0f, 256.0f);
    // The size given to the constructor stands in the scale until setRect replaces it with 1.
    EXPECT_EQ(sprite.scaleX_, 256.0f);
    // The arguments fill the packed colour from the top byte down. 0x1AB and 0x356 are too wide on
    // purpose: they keep 0xAB and 0x56, which gives 0xAB123456.
    sprite.setColor(0x1AB, 0x12, 0x34, 0x356);
    sprite.setRect(0.0f, 0.0f, 1024.0f, 1024.0f);
    EXPECT_EQ(sprite.scaleX_, 1.0f);
    EXPECT_EQ(sprite.scaleY_, 1.0f);
    struct Expect {
        float x, y, u, v;
    };
    // Each edge moves by half a pixel, 0 to -0.5 and 1024 to 1023.5, because Direct3D 9 puts pixel
    // centres on whole coordinates; without the shift the texels would fall between pixels. The
    // order is row by row from the top left.
    const Expect screen[4] = {{-0.5f, -0.5f, 0, 0},
                              {1023.5f, -0.5f, 1, 0},
                              {-0.5f, 1023.5f, 0, 1},
                              {1023.5f, 1023.5f, 1, 1}};
    // These corners go round the rectangle instead of row by row, so index i is a different corner
    // here than in the screen set. y points up while v points down: y = -1 goes with v = 1.
    const Expect spatial[4] = {{1, -1, 1, 1}, {-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SpriteVertex& s = sprite.screenCorners_[i];
        EXPECT_EQ(s.x, screen[i].x);
        EXPECT_EQ(s.y, screen[i].y);
        EXPECT_EQ(s.u, screen[i].u);
        EXPECT_EQ(s.v, screen[i].v);
        EXPECT_EQ(s.z, 0.0f);
        EXPECT_EQ(s.rhw, 1.0f);
        // The colour survives the placement: low 8 bits of each channel.
        EXPECT_EQ(s.diffuse, 0xAB123456u);
        const RenderSpriteVertex& c = sprite.corners3D_[i];
        EXPECT_EQ(c.x, spatial[i].x);
        EXPECT_EQ(c.y, spatial[i].y);
        EXPECT_EQ(c.z, 0.1f);
        EXPECT_EQ(c.u0, spatial[i].u);
        EXPECT_EQ(c.v0, spatial[i].v);
        EXPECT_EQ(c.ny, 1.0f);
        // Defined where nothing else writes them: white, the first pair again.
        EXPECT_EQ(c.diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(c.u1, c.u0);
        EXPECT_EQ(c.v1, c.v0);
    }
}

TEST_F(PipelineFixture, EffectTargetsGetADepthSurfaceOnlyWhenWanted) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(2, 1024, 1024, 1), S_OK);
    ASSERT_EQ(effectTarget(3, 1024, 1024, 0), S_OK);
    ASSERT_EQ(d3d.createRenderTarget(5, 64, 32, kRenderTargetFull, Format::A8R8G8B8, Format::D16,
                                     0),
              S_OK);
    EXPECT_NE(d3d.getRenderTarget(2)->depthSurface(), nullptr);
    EXPECT_EQ(d3d.getRenderTarget(3)->depthSurface(), nullptr);
    // A full target takes depth whatever it was asked.
    EXPECT_NE(d3d.getRenderTarget(5)->depthSurface(), nullptr);
    EXPECT_EQ(d3d.getRenderTarget(5)->getTexture()->imageInfo().width, 64u);
    EXPECT_EQ(d3d.getRenderTarget(5)->kind_, kRenderTargetFull);
    ASSERT_NE(d3d.getRenderTarget(2)->getTexture(), nullptr);
    EXPECT_TRUE(d3d.getRenderTarget(2)->getTexture()->hasName("RenderTarget_Effect"));
}

// The switch is cleared before the targets are created, and it outranks the request: the back
// buffer target passes 1 for depth and still gets none.
TEST_F(PipelineFixture, DeviceWithoutDepthKeepsNullDepthAndSwitchesDepthOff) {
    D3DObject& d3d = device();
    d3d.depthBufferOn_ = 0;
    ASSERT_EQ(d3d.createRenderTarget(0, 0, 0, kRenderTargetBackBuffer, Format::A8R8G8B8,
                                     Format::D16, 1),
              S_OK);
    ASSERT_EQ(effectTarget(2, 256, 256), S_OK);
    EXPECT_EQ(d3d.getRenderTarget(0)->depthSurface(), nullptr);
    EXPECT_EQ(d3d.getRenderTarget(2)->depthSurface(), nullptr);
    EXPECT_EQ(d3d.setRenderTarget(0), S_OK);
    // No depth buffer is current.
    Surface* depth = nullptr;
    // Direct3D 9 answers D3DERR_NOTFOUND when no depth surface is set, so this shows that
    // setRenderTarget left none bound.
    EXPECT_EQ(d3d.device()->getDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    EXPECT_EQ(d3d.currentRenderTarget_, 0);
}

TEST_F(PipelineFixture, DrawsIntoTheTargetTextureAndSamplesIt) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(6, 256, 256), S_OK);
    ASSERT_EQ(d3d.setRenderTarget(6), S_OK);
    // Three different channel values, so a swapped pair would show in the pixel read back: 0x20,
    // 0x40, 0x60 become 0x204060.
    d3d.bgRed_ = 0x20;
    d3d.bgGreen_ = 0x40;
    d3d.bgBlue_ = 0x60;
    d3d.device()->beginScene();
    d3d.clearToBackground();
    d3d.device()->endScene();
    std::vector<uint32_t> argb;
    ASSERT_EQ(d3d.device()->readPixels(d3d.getRenderTarget(6)->colourSurface(), argb), S_OK);
    ASSERT_EQ(argb.size(), 256u * 256u);
    // The mask drops alpha, which this test leaves open.
    EXPECT_EQ(argb[0] & 0xFFFFFFu, 0x204060u);
}

TEST_F(PipelineFixture, ReleaseTwiceFindsNothingTheSecondTime) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(2, 128, 128), S_OK);
    RenderTarget& t = *d3d.getRenderTarget(2);
    // Taken before the release, since previewSprite() returns null afterwards. The sprite itself
    // can still be read then: it is marked vanished.
    Sprite* preview = t.previewSprite();
    ASSERT_NE(preview, nullptr);
    const uint32_t live = d3d.device()->liveDefaultPoolResources();
    t.release();
    EXPECT_LT(d3d.device()->liveDefaultPoolResources(), live);
    EXPECT_EQ(t.colourSurface(), nullptr);
    EXPECT_EQ(t.depthSurface(), nullptr);
    EXPECT_EQ(t.getTexture(), nullptr);
    EXPECT_EQ(t.previewSprite(), nullptr);
    EXPECT_TRUE(preview->vanished);
    // A second removal of the same sprite would make this list longer.
    const size_t removed = sprites_.removedIds.size();
    t.release();
    EXPECT_EQ(sprites_.removedIds.size(), removed);
}

TEST_F(PipelineFixture, TwoEffectTargetsShareOneBatchThatSamplesTheLast) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(2, 128, 128), S_OK);
    ASSERT_EQ(effectTarget(3, 128, 128), S_OK);
    RenderTarget& a = *d3d.getRenderTarget(2);
    RenderTarget& b = *d3d.getRenderTarget(3);
    ASSERT_NE(a.previewBatch(), nullptr);
    EXPECT_EQ(a.previewBatch(), b.previewBatch());
    // The batch holds one texture for both sprites, and the target created later sets it.
    EXPECT_EQ(a.previewBatch()->texture, b.getTexture());
    EXPECT_EQ(a.previewBatch()->sprites, 2);
    // Each sprite sits on its target's index as layer, at 150 across.
    EXPECT_EQ(a.previewSprite()->layer, 2);
    EXPECT_EQ(b.previewSprite()->layer, 3);
    EXPECT_EQ(a.previewSprite()->x, 150.0f);
    EXPECT_EQ(a.previewSprite()->imgState, 1);
    EXPECT_EQ(a.previewSprite()->colour, 0xFFFFFFFFu);
}

// The preview's size grows with the square of the ratio to 1024 x 576: at 2048 x 1152 the ratio is
// 2, so the width is 1024 * 2 * 2 = 4096 and the height 576 * 2 * 2 = 2304. The source rectangle
// stays 1024 x 576.
TEST_F(PipelineFixture, FullDrawPreviewScalesBySquaredBackBufferRatio) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(1, 128, 128), S_OK);
    RenderTarget& t = *d3d.getRenderTarget(1);
    Sprite& s = *t.previewSprite();
    struct Case {
        int32_t width, height;
        float w, h;
    };
    for (const Case c : {Case{1024, 576, 1024, 576}, Case{2048, 1152, 4096, 2304}}) {
        d3d.backBufferWidth_ = c.width;
        d3d.backBufferHeight_ = c.height;
        // The size is worked out inside this call, so it has to follow each change of the back
        // buffer fields.
        t.setPreview(1);
        EXPECT_EQ(s.w, c.w);
        EXPECT_EQ(s.h, c.h);
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_EQ(s.u1, 1024.0f);
        EXPECT_EQ(s.v1, 576.0f);
    }
    // The back buffer fields still say 2048 x 1152 here: the width is 500 * 2 * 2 = 2000, while x
    // is 300, just twice the 150 seen in the test before.
    t.setPreview(0);
    EXPECT_EQ(s.w, 500.0f * 4);
    EXPECT_EQ(s.x, 300.0f);
    EXPECT_EQ(s.u0, 150.0f);
    EXPECT_EQ(t.fullDrawMode_, 0);
    d3d.backBufferWidth_ = 1024;
    d3d.backBufferHeight_ = 576;
    // Back buffer and full targets only record the mode.
    ASSERT_EQ(d3d.createRenderTarget(0, 0, 0, kRenderTargetBackBuffer, Format::A8R8G8B8,
                                     Format::D16, 1),
              S_OK);
    d3d.getRenderTarget(0)->setPreview(1);
    EXPECT_EQ(d3d.getRenderTarget(0)->fullDrawMode_, 1);
    // This target has no preview sprite, so setPreview has to work without one.
    EXPECT_EQ(d3d.getRenderTarget(0)->previewSprite(), nullptr);
}

// A lookup that inserted an empty entry, as operator[] of a std::map does, would raise the count
// above 1 and put an entry without a target in the way of the reset.
TEST_F(PipelineFixture, LookupsOfAbsentIndicesAddNothing) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(2, 64, 64), S_OK);
    EXPECT_EQ(d3d.getRenderTarget(7), nullptr);
    EXPECT_EQ(d3d.getRenderSprite(7), nullptr);
    EXPECT_EQ(d3d.setRenderTarget(7), E_FAIL);
    EXPECT_EQ(d3d.setRenderTargetEnabled(7, 1), E_FAIL);
    EXPECT_EQ(d3d.renderTargets().size(), 1u);
    // A reset walks only the targets that exist.
    d3d.onLostDevice();
    d3d.onResetDevice();
    EXPECT_NE(d3d.getRenderTarget(2)->colourSurface(), nullptr);
    EXPECT_EQ(d3d.renderTargets().size(), 1u);
}

TEST_F(PipelineFixture, DeviceResetRebuildsTargetsAndKeepsTheirSettings) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(1, 256, 128), S_OK);
    d3d.createRenderSprite(2, 1024, 1024);
    // The reference is used again after the reset: the RenderTarget object stays, and its surfaces
    // and preview are built anew inside it.
    RenderTarget& t = *d3d.getRenderTarget(1);
    t.setPreview(1);
    d3d.getRenderSprite(2)->setTexture(t.getTexture());
    ASSERT_EQ(d3d.reset(false), S_OK);
    // The sprite held the texture from before the reset, so its pointer is cleared; whoever draws
    // with it has to set the texture again.
    EXPECT_EQ(d3d.getRenderSprite(2)->texture_, nullptr);
    ASSERT_NE(t.colourSurface(), nullptr);
    EXPECT_EQ(t.colourSurface()->width(), 256u);
    EXPECT_EQ(t.colourSurface()->height(), 128u);
    EXPECT_EQ(t.fullDrawMode_, 1);
    ASSERT_NE(t.previewSprite(), nullptr);
    // The full size, not the 500 of mode 0, shows that the kept mode was applied to the preview
    // after the reset.
    EXPECT_EQ(t.previewSprite()->w, 1024.0f);
    EXPECT_EQ(t.previewSprite()->layer, 1);
}

TEST_F(PipelineFixture, HidingATargetHidesItsPreview) {
    D3DObject& d3d = device();
    ASSERT_EQ(effectTarget(4, 64, 64), S_OK);
    EXPECT_EQ(d3d.setRenderTargetEnabled(4, 0), S_OK);
    EXPECT_FALSE(d3d.getRenderTarget(4)->isVisible());
    // The preview is hidden but still there, so the pointer can be followed.
    EXPECT_EQ(d3d.getRenderTarget(4)->previewSprite()->visible, 0);
}

}  // namespace
}  // namespace render_test
