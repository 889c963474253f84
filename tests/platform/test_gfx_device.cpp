/*
 * Drives the graphics device through its Direct3D 9 style interface and judges it by what it
 * answers, what it counts and which pixels it leaves. A typical test clears, sets states, draws a
 * quad in pixel coordinates and reads the back buffer as ARGB words, top row first, 1024 to a row,
 * so pixel (x, y) is at y * 1024 + x. States stay set from one draw to the next, which makes the
 * order of calls matter within a test. Objects got from the device are released before the end,
 * because a live default pool resource makes a reset fail.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <SDL.h>
#include <epoxy/gl.h>

#include <string_view>

#include "platform/gfx/dxt_decode.h"
#include "tests/platform/gfx_test_support.h"

namespace gfx_test {
namespace {

TEST_F(DeviceTest, BackBufferIsTheWindowSizeAndTargetZero) {
    EXPECT_EQ(width(), 1024u);
    EXPECT_EQ(device->presentParameters().backBufferHeight, 576u);
    Surface* target = nullptr;
    Surface* back = nullptr;
    ASSERT_EQ(device->getRenderTarget(0, &target), S_OK);
    ASSERT_EQ(device->getBackBuffer(&back), S_OK);
    EXPECT_EQ(target, back);
    // Both getters hand out a reference of their own, so the surface is released twice although
    // the two pointers are equal.
    target->release();
    back->release();
}

TEST_F(DeviceTest, OneRectangleClearIsExactAndKeepsAlpha) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF102030u, 1.0f, 0);
    const Rect32 area{0, 100, 300, 200};
    // The colour has alpha 0 and must land in the target just so, without being made opaque or
    // blended with what is there.
    device->clear(&area, clear::kTarget | clear::kZBuffer, 0x00FF0000u, 1.0f, 0);
    const auto px = backBuffer();
    // Right and bottom edges are exclusive: 0, 100 to 300, 200 covers columns 0 to 299 and rows
    // 100 to 199. Rows 99 and 200 and column 300 therefore keep the first colour.
    EXPECT_EQ(px[100 * 1024 + 0], 0x00FF0000u);
    EXPECT_EQ(px[199 * 1024 + 299], 0x00FF0000u);
    EXPECT_EQ(px[99 * 1024 + 0], 0xFF102030u);
    EXPECT_EQ(px[200 * 1024 + 0], 0xFF102030u);
    EXPECT_EQ(px[100 * 1024 + 300], 0xFF102030u);
}

TEST_F(DeviceTest, ClearIsClippedToTheViewport) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    // The viewport is given as position and size, so 10, 10, 20, 20 ends at pixel 29. Read as two
    // corners it would end at 19, and the check at (29, 29) would fail.
    device->setViewport({10, 10, 20, 20, 0.0f, 1.0f});
    device->clear(nullptr, clear::kTarget, 0xFFFFFFFFu, 1.0f, 0);
    const auto px = backBuffer();
    EXPECT_EQ(px[10 * 1024 + 10], 0xFFFFFFFFu);
    EXPECT_EQ(px[29 * 1024 + 29], 0xFFFFFFFFu);
    EXPECT_EQ(px[9 * 1024 + 10], 0xFF000000u);
    EXPECT_EQ(px[30 * 1024 + 29], 0xFF000000u);
}

TEST_F(DeviceTest, PreTransformedQuadFollowsPixelCentres) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    // Pixel centres lie on whole coordinates, as in Direct3D 9. A quad from -0.5 to 31.5 thus
    // covers columns 0 to 31, and -0.5 to 15.5 covers rows 0 to 15. The other quads in pixel
    // coordinates use the same half-pixel offset to hit whole pixels.
    const auto v = quad(-0.5f, -0.5f, 31.5f, 15.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    const auto px = backBuffer();
    // The scan goes 8 columns and 4 rows beyond the quad, so that a spill over its right or bottom
    // edge is caught too.
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            const bool inside = x < 32 && y < 16;
            ASSERT_EQ(px[y * 1024 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
}

TEST_F(DeviceTest, NoOverwriteWriteKeepsWhatEarlierDrawsRead) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->createVertexBuffer(12 * sizeof(ScreenVertex),
                                         usage::kDynamic | usage::kWriteOnly, fvf::kScreen2D,
                                         Pool::Default, &vb),
              S_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->lock(0, 6 * sizeof(ScreenVertex), &data, lock::kDiscard), S_OK);
    auto red = quad(-0.5f, -0.5f, 9.5f, 9.5f, 0xFFFF0000u);
    std::memcpy(data, red.data(), 6 * sizeof(ScreenVertex));
    vb->unlock();
    device->setStreamSource(0, vb, 0, sizeof(ScreenVertex));
    ASSERT_EQ(device->drawPrimitive(PrimitiveType::TriangleList, 0, 2), S_OK);
    // The first draw may still be reading vertices 0 to 5. A no-overwrite lock is the caller's
    // promise to leave them alone, so the second quad goes behind them, into vertices 6 to 11.
    ASSERT_EQ(vb->lock(6 * sizeof(ScreenVertex), 6 * sizeof(ScreenVertex), &data,
                       lock::kNoOverwrite),
              S_OK);
    auto green = quad(19.5f, -0.5f, 29.5f, 9.5f, 0xFF00FF00u);
    std::memcpy(data, green.data(), 6 * sizeof(ScreenVertex));
    vb->unlock();
    ASSERT_EQ(device->drawPrimitive(PrimitiveType::TriangleList, 6, 2), S_OK);
    const auto px = backBuffer();
    EXPECT_EQ(px[5 * 1024 + 5], 0xFFFF0000u);
    EXPECT_EQ(px[5 * 1024 + 25], 0xFF00FF00u);
    EXPECT_EQ(device->frameStats().locksDiscard, 1u);
    EXPECT_EQ(device->frameStats().locksNoOverwrite, 1u);
    EXPECT_EQ(device->frameStats().drawCalls, 2u);
    // Two locks of 6 vertices make 12. Sending the whole buffer after each lock would count 24.
    EXPECT_EQ(device->frameStats().bytesUploaded, 12 * sizeof(ScreenVertex));
    // The stream is unbound before the buffer is released, so that no later draw can refer to it.
    device->setStreamSource(0, nullptr, 0, 0);
    vb->release();
}

// A fresh buffer reads as zero, whether it is locked, drawn before any
// write (its zero vertices draw nothing) or written in part first: a
// buffer's storage is taken when it is first used, never left missing.
TEST_F(DeviceTest, FreshBufferReadsZeroAndDrawsWhatIsWrittenOfIt) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    constexpr uint32_t kBytes = 12 * sizeof(ScreenVertex);
    VertexBuffer* drawnFirst = nullptr;
    VertexBuffer* writtenInPart = nullptr;
    IndexBuffer* indices = nullptr;
    ASSERT_EQ(device->createVertexBuffer(kBytes, 0, fvf::kScreen2D, Pool::Managed, &drawnFirst),
              S_OK);
    ASSERT_EQ(device->createVertexBuffer(kBytes, usage::kDynamic, fvf::kScreen2D, Pool::Default,
                                         &writtenInPart),
              S_OK);
    // Six 16-bit indices of 2 bytes each, left unwritten on purpose.
    ASSERT_EQ(device->createIndexBuffer(6 * 2, 0, Format::Index16, Pool::Managed, &indices), S_OK);

    device->setStreamSource(0, drawnFirst, 0, sizeof(ScreenVertex));
    device->setIndices(indices);
    // Four triangles use up the 12 vertices. They collapse to a single point, so the call has to
    // succeed without covering a pixel.
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TriangleList, 0, 4), S_OK);
    // The indices read as zero too, so both triangles name vertex 0 three times.
    EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 12, 0, 2), S_OK);
    void* data = nullptr;
    // A size of 0 locks the whole buffer, which the check over kBytes relies on.
    ASSERT_EQ(drawnFirst->lock(0, 0, &data, lock::kReadOnly), S_OK);
    const auto* bytes = static_cast<const uint8_t*>(data);
    EXPECT_TRUE(std::all_of(bytes, bytes + kBytes, [](uint8_t b) { return b == 0; }));
    drawnFirst->unlock();

    // Vertices 0 to 5 stay unwritten, yet the draw below takes all 12. Its first two triangles
    // come from the zero half and must leave (5, 5) black, while the last two give the green quad.
    ASSERT_EQ(writtenInPart->lock(6 * sizeof(ScreenVertex), 6 * sizeof(ScreenVertex), &data,
                                  lock::kNoOverwrite),
              S_OK);
    const auto green = quad(19.5f, -0.5f, 29.5f, 9.5f, 0xFF00FF00u);
    std::memcpy(data, green.data(), 6 * sizeof(ScreenVertex));
    writtenInPart->unlock();
    device->setStreamSource(0, writtenInPart, 0, sizeof(ScreenVertex));
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TriangleList, 0, 4), S_OK);
    const auto px = backBuffer();
    EXPECT_EQ(px[5 * 1024 + 5], 0xFF000000u);
    EXPECT_EQ(px[5 * 1024 + 25], 0xFF00FF00u);
    // The green quad ends at row 9, so row 15 shows that nothing was stretched below it.
    EXPECT_EQ(px[15 * 1024 + 25], 0xFF000000u);
    device->setStreamSource(0, nullptr, 0, 0);
    device->setIndices(nullptr);
    drawnFirst->release();
    writtenInPart->release();
    indices->release();
}

TEST_F(DeviceTest, IndexedStripUsesBaseVertexAndStartIndex) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    // Vertices 0..3 a quad that must not be drawn, 4..7 the one that must.
    ASSERT_NO_FATAL_FAILURE(setQuadPairBuffers(quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFF0000u),
                                               quad(39.5f, 19.5f, 47.5f, 27.5f, 0xFF0000FFu),
                                               {9, 9, 0, 1, 2, 3, 9, 9}, vb, ib));
    // Start index 2 skips the two 9s and reads 0, 1, 2, 3; base vertex 4 turns these into vertices
    // 4 to 7, the blue quad. Without the base the red quad would appear, and from index 0 the
    // strip would reach for vertex 9 + 4 = 13 in a buffer of 8. Four indices are enough for the
    // two triangles of a strip.
    ASSERT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleStrip, 4, 0, 4, 2, 2), S_OK);
    const auto px = backBuffer();
    EXPECT_EQ(px[3 * 1024 + 3], 0xFF000000u);
    EXPECT_EQ(px[20 * 1024 + 40], 0xFF0000FFu);
    EXPECT_EQ(px[27 * 1024 + 47], 0xFF0000FFu);
    // The blue quad covers columns 40 to 47 and rows 20 to 27, so row 28 is the first one below
    // it.
    EXPECT_EQ(px[28 * 1024 + 47], 0xFF000000u);
    device->setStreamSource(0, nullptr, 0, 0);
    device->setIndices(nullptr);
    vb->release();
    ib->release();
}

TEST_F(DeviceTest, RenderTargetDrawnThroughAQuadIsNotFlipped) {
    Texture* rt = nullptr;
    Surface* surface = nullptr;
    Surface* back = nullptr;
    // A failed ASSERT in a helper leaves just the helper; this macro makes it end the test as
    // well. The helper leaves the new 64 x 64 target bound and hands back the former one, which
    // the test must set again.
    ASSERT_NO_FATAL_FAILURE(drawIntoNewTarget(rt, surface, back));
    const Rect32 top{0, 0, 64, 32};
    const Rect32 bottom{0, 32, 64, 64};
    device->clear(&top, clear::kTarget, 0xFFFF0000u, 1.0f, 0);
    device->clear(&bottom, clear::kTarget, 0xFF0000FFu, 1.0f, 0);
    std::vector<uint32_t> rtPixels;
    // OpenGL counts rows from the bottom, while the device promises the top row first. The
    // read-back here and the sampling further down are checked apart, so an error in one cannot be
    // hidden by the same error in the other.
    ASSERT_EQ(device->readPixels(surface, rtPixels), S_OK);
    EXPECT_EQ(rtPixels[0], 0xFFFF0000u);
    EXPECT_EQ(rtPixels[63 * 64], 0xFF0000FFu);

    device->setRenderTarget(0, back);
    showTextureOnStage0(rt);
    // The quad is 64 x 64 pixels at (100, 100), the size of the target, so texels and pixels match
    // one to one and row 163 shows the target's last row.
    const auto v = quad(99.5f, 99.5f, 163.5f, 163.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    const auto px = backBuffer();
    EXPECT_EQ(px[100 * 1024 + 130], 0xFFFF0000u);
    EXPECT_EQ(px[163 * 1024 + 130], 0xFF0000FFu);
    device->setTexture(0, nullptr);
    surface->release();
    back->release();
    rt->release();
    // With the texture, its surface and the back buffer given up, the target must no longer count;
    // a reference kept by the device would show here.
    EXPECT_EQ(device->liveDefaultPoolResources(), 0u);
}

// A render target takes its driver storage at its first drawn use. One
// that is a target, a texture and a copy's source only while drawing is off
// (bound without storage) works as any other once drawing is back: cleared
// in two bands, drawn through a quad and copied, it shows both bands.
TEST_F(DeviceTest, ARenderTargetUsedFirstWhileDrawingIsOffDrawsOnceDrawingIsBack) {
    Texture* rt = nullptr;
    Surface* surface = nullptr;
    Surface* back = nullptr;
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    device->setDrawing(false);
    ASSERT_NO_FATAL_FAILURE(drawIntoNewTarget(rt, surface, back));
    const Rect32 top{0, 0, 64, 32};
    const Rect32 bottom{0, 32, 64, 64};
    // Runs the whole life of the target once: bound and cleared in two bands, then sampled by a
    // quad, then copied. It is called with drawing off and on again, so both passes make the same
    // calls. Its ASSERTs leave just the lambda, hence the wrapper at the calls.
    const auto useTarget = [&](uint32_t topColour, uint32_t bottomColour) {
        ASSERT_EQ(device->setRenderTarget(0, surface), S_OK);
        ASSERT_EQ(device->clear(&top, clear::kTarget | clear::kZBuffer, topColour, 1.0f, 0), S_OK);
        ASSERT_EQ(device->clear(&bottom, clear::kTarget, bottomColour, 1.0f, 0), S_OK);
        ASSERT_EQ(device->setRenderTarget(0, back), S_OK);
        showTextureOnStage0(rt);
        const auto v = quad(99.5f, 99.5f, 163.5f, 163.5f, 0xFFFFFFFFu);
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(),
                                          sizeof(ScreenVertex)),
                  S_OK);
        device->setTexture(0, nullptr);
        // The copy goes to columns 300 to 363, clear of the quad at 100 to 163, so that sampling
        // and copying are judged separately.
        const Rect32 to{300, 100, 364, 164};
        ASSERT_EQ(device->stretchRect(surface, nullptr, back, &to, false), S_OK);
    };
    // Green and yellow belong to the pass with drawing off. Red and blue follow later, so work
    // carried out late would be told from the right result by its colour.
    ASSERT_NO_FATAL_FAILURE(useTarget(0xFF00FF00u, 0xFFFFFF00u));
    EXPECT_EQ(backBuffer()[100 * 1024 + 130], 0xFF000000u);

    device->setDrawing(true);
    ASSERT_NO_FATAL_FAILURE(useTarget(0xFFFF0000u, 0xFF0000FFu));
    const auto px = backBuffer();
    EXPECT_EQ(px[100 * 1024 + 130], 0xFFFF0000u);
    EXPECT_EQ(px[163 * 1024 + 130], 0xFF0000FFu);
    EXPECT_EQ(px[100 * 1024 + 330], 0xFFFF0000u);
    EXPECT_EQ(px[163 * 1024 + 330], 0xFF0000FFu);
    surface->release();
    back->release();
    rt->release();
    EXPECT_EQ(device->liveDefaultPoolResources(), 0u);
}

// A render target sampled while drawing is off and never drawn to samples
// as transparent black once drawing is back, as it did when its storage was
// taken at creation, though nothing set the texture again.
TEST_F(DeviceTest, ARenderTargetSampledWhileDrawingIsOffSamplesEmptyOnceDrawingIsBack) {
    Texture* rt = nullptr;
    ASSERT_EQ(device->createTexture(64, 64, 1, usage::kRenderTarget, Format::A8R8G8B8,
                                    Pool::Default, &rt),
              S_OK);
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFFFFFFFFu, 1.0f, 0);
    // Blending makes the texture's alpha visible: a transparent black texel leaves the white
    // background as it is, while an opaque black one would turn it black.
    device->setRenderState(RS::AlphaBlendEnable, 1);
    device->setRenderState(RS::SrcBlend, value::kBlendSrcAlpha);
    device->setRenderState(RS::DestBlend, value::kBlendInvSrcAlpha);
    showTextureOnStage0(rt);
    const auto v = quad(99.5f, 99.5f, 163.5f, 163.5f, 0xFFFFFFFFu);
    // This draw is the first use of the texture, and it comes while drawing is off. The second one
    // uses the binding it left, so the device itself has to see that the target still lacks
    // storage.
    device->setDrawing(false);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    device->setDrawing(true);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    EXPECT_EQ(backBuffer()[130 * 1024 + 130], 0xFFFFFFFFu);
    device->setTexture(0, nullptr);
    device->setRenderState(RS::AlphaBlendEnable, 0);
    rt->release();
}

// With drawing off the clears, draws and copies answer and count as with
// it on but leave every pixel as it was; on again, the device draws.
TEST_F(DeviceTest, DrawingOffKeepsThePixelsAndTheAnswers) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF102030u, 1.0f, 0);
    Texture* rt = nullptr;
    Surface* surface = nullptr;
    Surface* back = nullptr;
    ASSERT_NO_FATAL_FAILURE(drawIntoNewTarget(rt, surface, back));
    device->clear(nullptr, clear::kTarget, 0xFFFF0000u, 1.0f, 0);
    device->setRenderTarget(0, back);

    device->setDrawing(false);
    EXPECT_FALSE(device->drawing());
    // White would overwrite the whole back buffer if the clear were carried out, so the probes
    // below cover the clear as well as the draw and the copy.
    EXPECT_EQ(device->clear(&all, clear::kTarget | clear::kZBuffer, 0xFFFFFFFFu, 1.0f, 0), S_OK);
    const auto v = quad(-0.5f, -0.5f, 31.5f, 15.5f, 0xFF00FF00u);
    EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    const Rect32 to{100, 200, 164, 264};
    EXPECT_EQ(device->stretchRect(surface, nullptr, back, &to, false), S_OK);
    // Arguments are still checked with drawing off: a copy from a surface to itself is refused, as
    // it is with drawing on.
    EXPECT_EQ(device->stretchRect(surface, nullptr, surface, nullptr, false), D3DERR_INVALIDCALL);
    // One draw of two triangles is counted; clears and copies do not add to it.
    EXPECT_EQ(device->frameStats().drawCalls, 1u);
    EXPECT_EQ(device->frameStats().primitives, 2u);
    // The first two places lie in the quad, the third, (120, 220), in the rectangle of the copy.
    // All must keep the colour of the clear made before the switch.
    for (const size_t at : {size_t{0}, size_t{10 * 1024 + 10}, size_t{220 * 1024 + 120}}) {
        EXPECT_EQ(backBuffer()[at], 0xFF102030u) << at;
    }
    EXPECT_EQ(device->present(), S_OK);
    EXPECT_EQ(device->presentCount(), 1u);

    device->setDrawing(true);
    // The target was cleared to red before drawing went off and has to have kept that; the copy
    // now brings it to the back buffer.
    ASSERT_EQ(device->stretchRect(surface, nullptr, back, &to, false), S_OK);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    const auto px = backBuffer();
    EXPECT_EQ(px[220 * 1024 + 120], 0xFFFF0000u);
    EXPECT_EQ(px[10 * 1024 + 10], 0xFF00FF00u);
    surface->release();
    back->release();
    rt->release();
}

// While drawing is off nothing is sent to the driver, not even buffer
// writes; on again, a buffer draws what was last written to it, whether it
// had been drawn before the switch (red, then blue) or never (green).
TEST_F(DeviceTest, BuffersWrittenWhileDrawingIsOffDrawTheirLastWrite) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    constexpr uint32_t kBytes = 6 * sizeof(ScreenVertex);
    VertexBuffer* drawnBefore = nullptr;
    VertexBuffer* neverDrawn = nullptr;
    ASSERT_EQ(device->createVertexBuffer(kBytes, usage::kDynamic, fvf::kScreen2D, Pool::Default,
                                         &drawnBefore),
              S_OK);
    ASSERT_EQ(device->createVertexBuffer(kBytes, 0, fvf::kScreen2D, Pool::Managed, &neverDrawn),
              S_OK);
    // Replaces the whole buffer: a lock size of 0 covers it, and kBytes is the size of the six
    // vertices that quad() returns.
    const auto write = [](VertexBuffer* buffer, const auto& vertices) {
        void* data = nullptr;
        ASSERT_EQ(buffer->lock(0, 0, &data, lock::kDiscard), S_OK);
        std::memcpy(data, vertices.data(), kBytes);
        buffer->unlock();
    };
    write(drawnBefore, quad(-0.5f, -0.5f, 9.5f, 9.5f, 0xFFFF0000u));
    device->setStreamSource(0, drawnBefore, 0, sizeof(ScreenVertex));
    ASSERT_EQ(device->drawPrimitive(PrimitiveType::TriangleList, 0, 2), S_OK);
    EXPECT_EQ(backBuffer()[5 * 1024 + 5], 0xFFFF0000u);

    device->setDrawing(false);
    // The count so far is kept because the first draw has uploaded already; the two writes that
    // follow must not raise it.
    const uint64_t uploaded = device->frameStats().bytesUploaded;
    write(drawnBefore, quad(-0.5f, -0.5f, 9.5f, 9.5f, 0xFF0000FFu));
    write(neverDrawn, quad(19.5f, -0.5f, 29.5f, 9.5f, 0xFF00FF00u));
    EXPECT_EQ(device->frameStats().bytesUploaded, uploaded);

    device->setDrawing(true);
    // Stream 0 is still bound to drawnBefore and is not set again, so the device has to notice by
    // itself that the contents changed. Old contents would show as red instead of blue.
    ASSERT_EQ(device->drawPrimitive(PrimitiveType::TriangleList, 0, 2), S_OK);
    device->setStreamSource(0, neverDrawn, 0, sizeof(ScreenVertex));
    ASSERT_EQ(device->drawPrimitive(PrimitiveType::TriangleList, 0, 2), S_OK);
    const auto px = backBuffer();
    EXPECT_EQ(px[5 * 1024 + 5], 0xFF0000FFu);
    EXPECT_EQ(px[5 * 1024 + 25], 0xFF00FF00u);
    // Column 15 lies between the two quads, which cover columns 0 to 9 and 20 to 29.
    EXPECT_EQ(px[5 * 1024 + 15], 0xFF000000u);
    device->setStreamSource(0, nullptr, 0, 0);
    drawnBefore->release();
    neverDrawn->release();
}

TEST_F(DeviceTest, StretchRectCopiesPixelsAsTheyAreAndRefusesBadRectangles) {
    Texture* rt = nullptr;
    Surface* surface = nullptr;
    Surface* back = nullptr;
    // A target of three bands, half-transparent in the middle one.
    ASSERT_NO_FATAL_FAILURE(drawIntoNewTarget(rt, surface, back));
    const Rect32 bands[] = {{0, 0, 64, 16}, {0, 16, 64, 40}, {0, 40, 64, 64}};
    const uint32_t colours[] = {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu};
    for (int i = 0; i < 3; ++i) {
        device->clear(&bands[i], clear::kTarget, colours[i], 1.0f, 0);
    }
    device->setRenderTarget(0, back);
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF101010u, 1.0f, 0);

    // Rows 8 to 47 land at (100, 200) the right way up, alpha and all;
    // nothing else changes.
    const Rect32 from{0, 8, 64, 48};
    // Source and destination are both 64 x 40, so nothing is scaled. Source row 8 lands on row
    // 200, so the bands that begin at source rows 16 and 40 begin at 208 and 232 here.
    const Rect32 to{100, 200, 164, 240};
    ASSERT_EQ(device->stretchRect(surface, &from, back, &to, false), S_OK);
    const auto px = backBuffer();
    EXPECT_EQ(px[200 * 1024 + 100], 0xFFFF0000u);
    EXPECT_EQ(px[207 * 1024 + 163], 0xFFFF0000u);
    // The 0x80 alpha arrives as it was: the copy replaces pixels and does not blend them with the
    // grey below.
    EXPECT_EQ(px[208 * 1024 + 130], 0x8000FF00u);
    EXPECT_EQ(px[231 * 1024 + 130], 0x8000FF00u);
    EXPECT_EQ(px[232 * 1024 + 130], 0xFF0000FFu);
    EXPECT_EQ(px[239 * 1024 + 130], 0xFF0000FFu);
    // These four probes lie one pixel beyond the bottom, top, left and right edge of the
    // destination.
    EXPECT_EQ(px[240 * 1024 + 130], 0xFF101010u);
    EXPECT_EQ(px[199 * 1024 + 130], 0xFF101010u);
    EXPECT_EQ(px[220 * 1024 + 99], 0xFF101010u);
    EXPECT_EQ(px[220 * 1024 + 164], 0xFF101010u);
    // The draws that follow still reach the back buffer and its depth.
    const auto v = quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    EXPECT_EQ(backBuffer()[0], 0xFFFFFFFFu);

    Surface* depth = nullptr;
    ASSERT_EQ(device->getDepthStencilSurface(&depth), S_OK);
    // One column wider than the 64 x 64 source.
    const Rect32 outside{0, 0, 65, 64};
    // Left equals right, which gives a width of zero.
    const Rect32 empty{10, 10, 10, 20};
    EXPECT_EQ(device->stretchRect(surface, &outside, back, nullptr, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->stretchRect(surface, &empty, back, &to, false), D3DERR_INVALIDCALL);
    // Copying a surface to itself, taking a depth surface as the source and passing a null source
    // are refused through the return value as well.
    EXPECT_EQ(device->stretchRect(surface, nullptr, surface, nullptr, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->stretchRect(depth, nullptr, back, &to, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->stretchRect(nullptr, nullptr, back, &to, false), D3DERR_INVALIDCALL);
    depth->release();
    surface->release();
    back->release();
    rt->release();
}

TEST_F(DeviceTest, TexturedQuadModulatesAndBlends) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF0000FFu, 1.0f, 0);
    Texture* tex = nullptr;
    ASSERT_EQ(device->createTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), S_OK);
    LockedRect locked;
    ASSERT_EQ(tex->lockRect(0, locked, 0), S_OK);
    // Two texels of 4 bytes each.
    EXPECT_EQ(locked.pitch, 8);
    for (int y = 0; y < 2; ++y) {
        // The pitch is in bytes, so the row address is computed on a byte pointer before the cast.
        // Stepping by the width instead would break wherever rows are padded.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
        row[0] = row[1] = 0x80FFFFFFu;  // white, half alpha
    }
    tex->unlockRect(0);
    device->setTexture(0, tex);
    // Texture times vertex colour: white with alpha 0x80 times opaque red gives red with alpha
    // 128, which the blend then lays over the blue.
    modulateStage0ByDiffuse();
    device->setRenderState(RS::AlphaBlendEnable, 1);
    device->setRenderState(RS::SrcBlend, value::kBlendSrcAlpha);
    device->setRenderState(RS::DestBlend, value::kBlendInvSrcAlpha);
    const auto v = quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFF0000u);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex)),
              S_OK);
    const uint32_t p = backBuffer()[8 * 1024 + 8];
    // red × 128/255 over blue × 127/255, within one step of rounding
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 1);
    EXPECT_EQ((p >> 8) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 1);
    device->setTexture(0, nullptr);
    tex->release();
}

TEST_F(DeviceTest, ResetWithALiveDefaultPoolResourceFails) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->createVertexBuffer(64, usage::kDynamic, 0, Pool::Default, &vb), S_OK);
    VertexBuffer* managed = nullptr;
    // This managed buffer stays alive through both resets. The second one succeeds nonetheless, so
    // it is the default pool alone that stands in the way.
    ASSERT_EQ(device->createVertexBuffer(64, 0, 0, Pool::Managed, &managed), S_OK);
    // A refused reset must leave the device usable, since the same device is reset again once the
    // buffer is gone.
    EXPECT_EQ(device->reset(windowParams()), D3DERR_INVALIDCALL);
    vb->release();
    EXPECT_EQ(device->reset(windowParams()), S_OK);
    managed->release();
}

// The automatic depth buffer is the device's own: replacing it at a reset
// never counts against the resources of the default pool, so reset after
// reset succeeds.
TEST_F(DeviceTest, ResetAfterResetSucceedsWithTheAutomaticDepthBuffer) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(device->reset(windowParams()), S_OK);
        EXPECT_EQ(device->liveDefaultPoolResources(), 0u);
    }
    Surface* depth = nullptr;
    // A depth surface created by the caller does count, unlike the automatic one, and blocks the
    // reset until it is released.
    ASSERT_EQ(device->createDepthStencilSurface(16, 16, Format::D16, &depth), S_OK);
    EXPECT_EQ(device->liveDefaultPoolResources(), 1u);
    EXPECT_EQ(device->reset(windowParams()), D3DERR_INVALIDCALL);
    depth->release();
    EXPECT_EQ(device->liveDefaultPoolResources(), 0u);
    EXPECT_EQ(device->reset(windowParams()), S_OK);
}

TEST_F(DeviceTest, TextureMemoryIsTheBudgetLessWhatIsHeld) {
    const uint64_t before = device->availableTextureMem();
    Texture* tex = nullptr;
    ASSERT_EQ(device->createTexture(256, 256, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), S_OK);
    // One level of 4 bytes per texel: 256 x 256 x 4 = 262144 bytes. The texture has been neither
    // locked nor drawn, so its size is charged at creation.
    EXPECT_EQ(before - device->availableTextureMem(), 256u * 256u * 4u);
    tex->release();
    EXPECT_EQ(device->availableTextureMem(), before);
}

TEST_F(DeviceTest, PresentRollsTheFrameStatistics) {
    const auto v = quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
    // A fan of two triangles reads four of the six vertices. Just the draw count is looked at, so
    // the shape it makes does not matter.
    device->drawPrimitiveUP(PrimitiveType::TriangleFan, 2, v.data(), sizeof(ScreenVertex));
    ASSERT_EQ(device->present(), S_OK);
    // Present closes the frame: its counts move to lastFrameStats() and the running ones start
    // again from zero, while presentCount() keeps adding up.
    EXPECT_EQ(device->lastFrameStats().drawCalls, 1u);
    EXPECT_EQ(device->frameStats().drawCalls, 0u);
    EXPECT_EQ(device->presentCount(), 1u);
}

// The window after a present holds the back buffer upright: its row 0 at
// the top, colours as they are. Read back where the window is one buffer
// that the swap leaves as it is (the offscreen video driver).
TEST_F(DeviceTest, PresentShowsTheBackBufferUprightInTheWindow) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string_view(driver) != "offscreen") {
        GTEST_SKIP() << "the window's pixels are read back on the offscreen driver only";
    }
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    const auto red = quad(-0.5f, -0.5f, 7.5f, 3.5f, 0xFFFF0000u);
    // Red fills 8 x 4 pixels in the top left corner, blue the same in the bottom right, columns
    // 1016 to 1023 and rows 572 to 575. Different colours in opposite corners tell a flipped
    // picture from one with red and blue exchanged.
    const auto blue = quad(1015.5f, 571.5f, 1023.5f, 575.5f, 0xFF0000FFu);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, red.data(), sizeof(ScreenVertex));
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, blue.data(), sizeof(ScreenVertex));
    ASSERT_EQ(device->present(), S_OK);

    std::vector<uint32_t> window(1024 * 576, 0);
    // Framebuffer 0 is the window itself, read here with plain GL calls past the device, whose own
    // read-back would return its back buffer instead.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // This format and type pack a pixel into one word as 0xAARRGGBB, the same layout as the
    // device's colours.
    glReadPixels(0, 0, 1024, 576, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, window.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // GL row 0 is the window's bottom row.
    const auto at = [&window](uint32_t x, uint32_t y) {
        // For y = 0 this reads GL row 575, the top one. Alpha is masked off, so the checks compare
        // colour alone.
        return window[(575 - y) * 1024 + x] & 0xFFFFFFu;
    };
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(7, 3), 0xFF0000u);
    EXPECT_EQ(at(8, 0), 0x000000u);
    EXPECT_EQ(at(0, 4), 0x000000u);
    EXPECT_EQ(at(1023, 575), 0x0000FFu);
    EXPECT_EQ(at(1016, 572), 0x0000FFu);
    EXPECT_EQ(at(1015, 575), 0x000000u);
    EXPECT_EQ(at(0, 575), 0x000000u);
}

// A texture's colours under the vertex's alpha, drawn by a fresh device
// after another device drew an untextured quad: red stays red and blue
// stays blue whatever the driver drew before (the software rasteriser's
// linear path for BGRA targets exchanged them).
TEST_F(DeviceTest, ATexturedQuadAfterAPlainOneKeepsItsColours) {
    const Rect32 all{0, 0, 1024, 576};
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    const auto plain = quad(-0.5f, -0.5f, 31.5f, 15.5f, 0xFFFFFFFFu);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, plain.data(), sizeof(ScreenVertex));
    ASSERT_EQ(backBuffer()[0], 0xFFFFFFFFu);
    // Ends the first device and starts a second in the middle of the test. Nothing got from the
    // first may be used after this, which is why the texture is created later.
    TearDown();
    SetUp();
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    Texture* tex = nullptr;
    ASSERT_NO_FATAL_FAILURE(showRedBlueTextureOnStage0(tex));
    // Eight pixels across a texture of two texels: column 0 falls in the red half, column 7 in the
    // blue one, and column 8 is the first beyond the quad.
    const auto textured = quad(-0.5f, -0.5f, 7.5f, 1.5f, 0xFFFFFFFFu);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, textured.data(), sizeof(ScreenVertex));
    const auto px = backBuffer();
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[7], 0xFF0000FFu);
    EXPECT_EQ(px[8], 0xFF000000u);
    device->setTexture(0, nullptr);
    tex->release();
}

// Alpha blending (source alpha, inverse source alpha) of a 2 x 1 texture,
// red left and blue right, modulated by the vertex colour over green. Where
// the source alpha is 1 the texel replaces the green; where a texel or a
// drawn vertex is translucent the green shows through, whatever the
// texture or the buffers held before.
struct BlendCase {
    const char* name;
    uint32_t rightAlpha;     // the blue texel's alpha
    uint32_t vertexAlpha;    // alpha of the drawn vertices
    bool indexed;            // from buffers; the vertices not drawn have alpha 0
    bool madeTranslucent;    // the texture was opaque at an earlier draw
    uint32_t left, right;    // expected ARGB
};

// Joins the device fixture with a case table; googletest sets the fixture up anew for each case,
// so states set by one do not reach the next.
class AlphaBlending : public DeviceTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(AlphaBlending, TranslucentSourcesBlendAndOpaqueOnesReplace) {
    const BlendCase& c = GetParam();
    Texture* tex = nullptr;
    ASSERT_EQ(device->createTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), S_OK);
    // Rewrites both texels of the same texture object. The left one is opaque red each time; the
    // right one is blue with the given alpha, so 0x80 gives 0x800000FF.
    const auto fill = [tex](uint32_t rightAlpha) {
        LockedRect locked;
        ASSERT_EQ(tex->lockRect(0, locked, 0), S_OK);
        static_cast<uint32_t*>(locked.bits)[0] = 0xFFFF0000u;
        static_cast<uint32_t*>(locked.bits)[1] = (rightAlpha << 24) | 0x0000FFu;
        tex->unlockRect(0);
    };
    device->setTexture(0, tex);
    // Column 0 samples near u = 1/16. With wrapping and a linear filter, such a sample would mix
    // in blue from the far edge; clamping keeps it red.
    device->setSamplerState(0, SAMP::AddressU, value::kAddressClamp);
    modulateStage0ByDiffuse();
    device->setRenderState(RS::AlphaBlendEnable, 1);
    device->setRenderState(RS::BlendOp, value::kBlendOpAdd);
    device->setRenderState(RS::SrcBlend, value::kBlendSrcAlpha);
    device->setRenderState(RS::DestBlend, value::kBlendInvSrcAlpha);
    const Rect32 all{0, 0, 1024, 576};
    const auto drawn = quad(-0.5f, -0.5f, 7.5f, 1.5f, (c.vertexAlpha << 24) | 0xFFFFFFu);
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    if (c.indexed) {
        // Vertices 0..3 lie elsewhere with alpha 0; 4..7 are drawn.
        ASSERT_NO_FATAL_FAILURE(setQuadPairBuffers(quad(99.5f, 99.5f, 107.5f, 107.5f, 0x00FFFFFFu),
                                                   drawn, {0, 1, 2, 2, 1, 3}, vb, ib));
    }
    // Clears to opaque green first, so a second draw blends over the background and not over the
    // result of the first. Base vertex 4 makes the indexed draw use vertices 4 to 7, the same quad
    // that the other branch passes directly.
    const auto draw = [&] {
        device->clear(&all, clear::kTarget, 0xFF00FF00u, 1.0f, 0);
        if (c.indexed) {
            ASSERT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2),
                      S_OK);
        } else {
            ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, drawn.data(),
                                              sizeof(ScreenVertex)),
                      S_OK);
        }
    };
    // Draws once with both texels opaque, so that whatever the device may remember of the
    // texture's alpha is out of date when the next fill lowers it. Treating the texture as opaque
    // still would lose the green behind the blue texel.
    if (c.madeTranslucent) {
        fill(0xFF);
        draw();
    }
    fill(c.rightAlpha);
    draw();
    const auto px = backBuffer();
    // The channels are compared one by one, alpha first, with a margin of 2 for rounding in the
    // texture, the modulation and the blend. Column 0 shows the left texel and column 7 the right
    // one.
    for (const int shift : {24, 16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>((px[0] >> shift) & 0xFF),
                    static_cast<int>((c.left >> shift) & 0xFF), 2)
            << c.name << " left, shift " << shift;
        EXPECT_NEAR(static_cast<int>((px[7] >> shift) & 0xFF),
                    static_cast<int>((c.right >> shift) & 0xFF), 2)
            << c.name << " right, shift " << shift;
    }
    device->setStreamSource(0, nullptr, 0, 0);
    device->setIndices(nullptr);
    device->setTexture(0, nullptr);
    tex->release();
    // The helper sets both buffers together, so one test covers the two; they stay null in the
    // cases that are not indexed.
    if (vb != nullptr) {
        vb->release();
        ib->release();
    }
}

// Half alpha (0x80) over opaque green: colour 128 of the source and 127 of
// the green, alpha 0.5 x 0.5 + 1 x 0.5.
INSTANTIATE_TEST_SUITE_P(
    Sources, AlphaBlending,
    ::testing::Values(
        BlendCase{"opaque", 0xFF, 0xFF, false, false, 0xFFFF0000u, 0xFF0000FFu},
        BlendCase{"translucent_texel", 0x80, 0xFF, false, false, 0xFFFF0000u, 0xBF007F80u},
        BlendCase{"translucent_vertices", 0xFF, 0x80, false, false, 0xBF807F00u, 0xBF007F80u},
        BlendCase{"texel_made_translucent", 0x80, 0xFF, false, true, 0xFFFF0000u, 0xBF007F80u},
        BlendCase{"indexed_opaque", 0xFF, 0xFF, true, false, 0xFFFF0000u, 0xFF0000FFu},
        BlendCase{"indexed_translucent_vertices", 0xFF, 0x80, true, false, 0xBF807F00u,
                  0xBF007F80u}),
    [](const ::testing::TestParamInfo<BlendCase>& p) { return std::string(p.param.name); });

// One DXT1 block: colour 0 pure red (0xF800), colour 1 pure blue (0x001F),
// every texel index 0 in the top row and 1 below.
constexpr std::array<uint8_t, 8> kRedBlueBlock{0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0x55, 0x55};

TEST(DxtDecode, Dxt1BlockDecodesToItsTwoEndColours) {
    const auto pixels = decodeDxt(Format::DXT1, 4, 4, kRedBlueBlock.data());
    // 4 x 4 texels of 4 bytes, stored in the order blue, green, red, alpha.
    ASSERT_EQ(pixels.size(), 64u);
    EXPECT_EQ(pixels[0], 0);      // B
    EXPECT_EQ(pixels[2], 255);    // R
    EXPECT_EQ(pixels[3], 255);    // A
    // Row 1 begins at byte 4 * 4 = 16.
    EXPECT_EQ(pixels[4 * 4 + 0], 255);  // row 1: blue
    EXPECT_EQ(pixels[4 * 4 + 2], 0);
}

TEST(DxtDecode, Dxt5AlphaPaletteInterpolatesEightSteps) {
    std::array<uint8_t, 16> block{};
    // The first alpha being larger than the second selects the palette with six steps in between.
    // In the other order DXT5 interpolates four and adds fixed 0 and 255, so the expected value
    // for index 2 would be wrong.
    block[0] = 255;  // alpha 0
    block[1] = 0;    // alpha 1
    // texel 0 index 1 (alpha 0), texel 1 index 2 (6/7 × 255 + ...)
    block[2] = 0x01 | (0x02 << 3);
    // Alpha indices are 3 bits wide, packed from the lowest bit up, which is why texel 1 is
    // shifted by 3. The texels not mentioned keep index 0 and so take the first alpha, 255.
    const auto pixels = decodeDxt(Format::DXT5, 4, 4, block.data());
    EXPECT_EQ(pixels[3], 0);
    // Index 2 is six parts of 255 and one part of 0, over 7: 1530 / 7 = 218 in whole numbers.
    EXPECT_EQ(pixels[4 + 3], (6 * 255) / 7);
    EXPECT_EQ(pixels[8 + 3], 255);  // index 0
}

TEST_F(DeviceTest, CompressedTexturesDrawOnBothPaths) {
    for (bool cpu : {true, false}) {
        // Set before the texture is created and filled, so that the whole way from the lock to the
        // draw runs under the chosen setting. Both settings must give the same pixels.
        Device::forceCpuTextureDecode(cpu);
        Texture* tex = nullptr;
        ASSERT_EQ(device->createTexture(4, 4, 1, 0, Format::DXT1, Pool::Managed, &tex), S_OK);
        LockedRect locked;
        ASSERT_EQ(tex->lockRect(0, locked, 0), S_OK);
        // For a compressed format the pitch is that of a row of blocks: one DXT1 block of 8 bytes
        // spans the 4 texels.
        EXPECT_EQ(locked.pitch, 8);
        std::memcpy(locked.bits, kRedBlueBlock.data(), kRedBlueBlock.size());
        tex->unlockRect(0);
        device->setTexture(0, tex);
        // The colour comes from the texture alone, so the expected values are the block's own two
        // colours.
        device->setTextureStageState(0, TSS::ColorOp, value::kTopSelectArg1);
        device->setTextureStageState(0, TSS::ColorArg1, value::kTaTexture);
        const auto v = quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
        device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
        const auto px = backBuffer();
        EXPECT_EQ(px[0] & 0xFFFFFFu, 0xFF0000u) << "cpu " << cpu;
        EXPECT_EQ(px[2 * 1024] & 0xFFFFFFu, 0x0000FFu) << "cpu " << cpu;
        device->setTexture(0, nullptr);
        tex->release();
    }
    // The switch belongs to the class and not to this device, so left on it would carry over into
    // later tests.
    Device::forceCpuTextureDecode(false);
}

TEST_F(DeviceTest, ProgramsAreCachedPerStateKey) {
    const auto v = quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    // The second draw has the same states and so finds the program of the first; building one per
    // draw would give 2.
    EXPECT_EQ(device->frameStats().programsBuilt, 1u);
    // The alpha test is part of the key, so the next draw needs a program of its own. The first
    // stays cached beside it, which makes two.
    device->setRenderState(RS::AlphaTestEnable, 1);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    EXPECT_EQ(device->frameStats().programsBuilt, 2u);
    EXPECT_EQ(device->cachedPrograms(), 2u);
}

// A clip-space quad of transformed vertices over the whole target, facing
// the viewer (normal towards -z), without a vertex colour (white when
// unlit).
struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
};

void drawNormalQuad(Device& device) {
    const NormalVertex a{-1, -1, 0.5f, 0, 0, -1};
    const NormalVertex b{1, -1, 0.5f, 0, 0, -1};
    const NormalVertex c{-1, 1, 0.5f, 0, 0, -1};
    const NormalVertex d{1, 1, 0.5f, 0, 0, -1};
    // The triangles a, b, c and c, b, d share the edge from b to c and together fill the target,
    // so a probe anywhere in it hits the quad.
    const std::array<NormalVertex, 6> v{a, b, c, c, b, d};
    // The format must match NormalVertex: a position, then a normal, 24 bytes in all and no
    // colour. The caller's states for fog, lights and material stay as they are.
    device.setFVF(fvf::kXyz | fvf::kNormal);
    EXPECT_EQ(device.drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(NormalVertex)),
              S_OK);
}

// Fog and the specular switch each pick their own program: switching one
// of them between two draws changes the next draw and nothing else.
TEST_F(DeviceTest, FogAndSpecularSwitchedBetweenDrawsTakeEffect) {
    // Table fog that is complete at the quad's depth (0.5 lies beyond the
    // end): the fog colour replaces the quad's.
    device->setRenderState(RS::FogColor, 0xFFFF0000u);
    device->setRenderState(RS::FogTableMode, value::kFogLinear);
    // Render states are 32-bit words, so a float goes in as its bit pattern; an ordinary
    // conversion to an integer would hand over a different number.
    device->setRenderState(RS::FogStart, std::bit_cast<uint32_t>(-2.0f));
    // Linear fog leaves (end - depth) / (end - start) of the quad's colour: (-1 - 0.5) / (-1 + 2)
    // = -1.5, which is clamped to 0.
    device->setRenderState(RS::FogEnd, std::bit_cast<uint32_t>(-1.0f));
    // On, off and on again: the third draw shows that going back to an earlier program works as
    // well as leaving it.
    for (const uint32_t fog : {1u, 0u, 1u}) {
        device->setRenderState(RS::FogEnable, fog);
        drawNormalQuad(*device);
        EXPECT_EQ(backBuffer()[10 * 1024 + 10] & 0xFFFFFFu, fog != 0 ? 0xFF0000u : 0xFFFFFFu)
            << "fog " << fog;
    }
    // Fog off again, or its red would cover the specular result.
    device->setRenderState(RS::FogEnable, 0);

    // An unlit black material under a white light: only the specular term
    // (power 0 gives its full colour) brightens it.
    Light light;
    light.specular = {1, 1, 1, 1};
    ASSERT_EQ(device->setLight(0, light), S_OK);
    ASSERT_EQ(device->lightEnable(0, true), S_OK);
    Material material;
    material.specular = {1, 1, 1, 1};
    device->setMaterial(material);
    device->setRenderState(RS::Lighting, 1);
    for (const uint32_t specular : {1u, 0u, 1u}) {
        device->setRenderState(RS::SpecularEnable, specular);
        drawNormalQuad(*device);
        EXPECT_EQ(backBuffer()[10 * 1024 + 10] & 0xFFFFFFu, specular != 0 ? 0xFFFFFFu : 0u)
            << "specular " << specular;
    }
    // Two programs from the fog draws and two from the lit ones, with and without specular. The
    // third draw of either loop repeats a state already seen and adds none.
    EXPECT_EQ(device->cachedPrograms(), 4u);
}

// Lit vertices that carry a colour take only the diffuse colour from it:
// emissive, ambient (with the global ambient) and specular still come from
// the material.
struct VertexColourLightingCase {
    const char* name;
    Material material;
    uint32_t globalAmbient;
    bool lightOn;
    bool specular;
    uint32_t expected;  // RGB
    // googletest prints a failed case through this function; without it the message would show the
    // raw bytes of the struct.
    friend void PrintTo(const VertexColourLightingCase& c, std::ostream* os) { *os << c.name; }
};

// Same pairing of device fixture and case table as in the blending tests.
class VertexColourLighting : public DeviceTest,
                             public ::testing::WithParamInterface<VertexColourLightingCase> {};

TEST_P(VertexColourLighting, MaterialSuppliesAllButTheDiffuseColour) {
    const VertexColourLightingCase& c = GetParam();
    struct ColourNormalVertex {
        float x, y, z;
        float nx, ny, nz;
        uint32_t colour;
    };
    // Under a white light the diffuse term equals this vertex colour, 0x204060, so it can be
    // recognised in the sums that are expected.
    const uint32_t colour = 0xFF204060u;
    const ColourNormalVertex a{-1, -1, 0.5f, 0, 0, -1, colour};
    const ColourNormalVertex b{1, -1, 0.5f, 0, 0, -1, colour};
    const ColourNormalVertex cc{-1, 1, 0.5f, 0, 0, -1, colour};
    const ColourNormalVertex d{1, 1, 0.5f, 0, 0, -1, colour};
    const std::array<ColourNormalVertex, 6> v{a, b, cc, cc, b, d};
    Light light;
    light.diffuse = {1, 1, 1, 1};
    light.specular = {1, 1, 1, 1};
    ASSERT_EQ(device->setLight(0, light), S_OK);
    // With the light off but lighting on, just the emissive and ambient terms are left, and the
    // vertex colour must not appear.
    ASSERT_EQ(device->lightEnable(0, c.lightOn), S_OK);
    device->setMaterial(c.material);
    device->setRenderState(RS::Ambient, c.globalAmbient);
    device->setRenderState(RS::SpecularEnable, c.specular ? 1u : 0u);
    device->setRenderState(RS::Lighting, 1);
    // Position, normal, colour: the order of the fields in ColourNormalVertex, which the device
    // reads by this format and the given stride.
    device->setFVF(fvf::kXyz | fvf::kNormal | fvf::kDiffuse);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(),
                                      sizeof(ColourNormalVertex)),
              S_OK);
    EXPECT_EQ(backBuffer()[10 * 1024 + 10] & 0xFFFFFFu, c.expected);
}

// Turns an 8-bit level into the range 0 to 1, so k(0x33) = 51 / 255 = 0.2 comes back as 0x33 in
// the pixel.
constexpr float k(uint32_t level) {
    return static_cast<float>(level) / 255.0f;
}

// Sets the emissive term and leaves the rest at the defaults of Material.
Material emissive(float r, float g, float b) {
    Material m;
    m.emissive = {r, g, b, 1};
    return m;
}

// Grey levels for both terms. An ambient of 1 lets the global ambient through unchanged, and a
// specular of 1 passes on the light's white.
Material ambientAndSpecular(float ambient, float specular) {
    Material m;
    m.ambient = {ambient, ambient, ambient, 1};
    m.specular = {specular, specular, specular, 1};
    return m;
}

// The terms add up per channel: emissive 0x101010 and the lit vertex colour 0x204060 give
// 0x305070. With white specular on top the sum passes 1 and is cut off at 0xFFFFFF. The names
// become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Device, VertexColourLighting,
    ::testing::Values(
        VertexColourLightingCase{"EmissiveWithoutLights", emissive(k(0x33), k(0x66), k(0x99)), 0,
                                 false, false, 0x336699u},
        VertexColourLightingCase{"GlobalAmbientTimesMaterialAmbient", ambientAndSpecular(1, 0),
                                 0xFF112233u, false, false, 0x112233u},
        VertexColourLightingCase{"DiffuseFromTheVertexUnderALight", ambientAndSpecular(0, 0), 0,
                                 true, false, 0x204060u},
        VertexColourLightingCase{"EmissivePlusLitVertexColour", emissive(k(0x10), k(0x10), k(0x10)),
                                 0, true, false, 0x305070u},
        VertexColourLightingCase{"SpecularFromTheMaterial", ambientAndSpecular(0, 1), 0, true, true,
                                 0xFFFFFFu}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DeviceTest, RedundantDrawSendsNoGlStateAndAChangeSendsOnlyItsGroup) {
    const auto v = quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    // Taken after the first draw, which has to send the starting state. No present follows, so the
    // counter keeps running and the differences below are those of single draws.
    const uint32_t before = device->frameStats().glStateCalls;
    // The same values again: dropped by the setters, nothing for GL.
    device->setRenderState(RS::CullMode, value::kCullNone);
    device->setTextureStageState(0, TSS::ColorOp, value::kTopSelectArg2);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    EXPECT_EQ(device->frameStats().glStateCalls, before);
    device->setRenderState(RS::TextureFactor, 0xFF102030u);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    // One changed value costs one GL call; sending the other groups again would raise the count
    // further.
    EXPECT_EQ(device->frameStats().glStateCalls, before + 1);
}

// Stage 0 selects the diffuse colour (alpha 0x40); stage 1 combines its
// texture with it.
struct StageOpCase {
    const char* name;
    uint32_t op;
    uint32_t expected;  // RGB
};

// Pairs the device fixture with the table of colour operations.
class StageOps : public DeviceTest, public ::testing::WithParamInterface<StageOpCase> {};

TEST_P(StageOps, SecondStageCombinesTextureAndCurrent) {
    Texture* tex = nullptr;
    ASSERT_EQ(device->createTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), S_OK);
    LockedRect locked;
    ASSERT_EQ(tex->lockRect(0, locked, 0), S_OK);
    *static_cast<uint32_t*>(locked.bits) = 0xFF8080FFu;
    tex->unlockRect(0);
    device->setTextureStageState(0, TSS::ColorOp, value::kTopSelectArg1);
    device->setTextureStageState(0, TSS::ColorArg1, value::kTaDiffuse);
    device->setTextureStageState(0, TSS::AlphaOp, value::kTopSelectArg1);
    device->setTextureStageState(0, TSS::AlphaArg1, value::kTaDiffuse);
    // Stage 1 gets the texture while stage 0 has none and passes on the vertex colour and its
    // alpha.
    device->setTexture(1, tex);
    device->setTextureStageState(1, TSS::ColorOp, GetParam().op);
    device->setTextureStageState(1, TSS::ColorArg1, value::kTaTexture);
    device->setTextureStageState(1, TSS::ColorArg2, value::kTaCurrent);
    // Stage 1 uses the first coordinate set. The texture is a single texel, so its colour is the
    // same wherever it is sampled.
    device->setTextureStageState(1, TSS::TexCoordIndex, 0);
    const auto v = quad(-0.5f, -0.5f, 3.5f, 3.5f, 0x40804020u);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    const uint32_t px = backBuffer()[1024 + 1];
    for (const int shift : {16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>((px >> shift) & 0xFF),
                    static_cast<int>((GetParam().expected >> shift) & 0xFF), 2)
            << GetParam().name << " shift " << shift;
    }
    // Stage 1 is given a colour operation but no alpha operation, so the 0x40 that stage 0 took
    // from the vertex has to reach the pixel.
    EXPECT_EQ(px >> 24, 0x40u) << "alpha passes through stage 1";
    device->setTexture(1, nullptr);
    tex->release();
}

// Texture 0x8080FF and current colour 0x804020 give the values. Modulate, red: 128 x 128 / 255 =
// 64, 0x40. Add, red: 128 + 128 is cut off at 0xFF. Blending by the current alpha, 64 / 255 or
// about a quarter, takes green as 128 x 0.25 + 64 x 0.75 = 80, 0x50, and blue as 255 x 0.25 + 32 x
// 0.75 = 88, 0x58.
INSTANTIATE_TEST_SUITE_P(
    Ops, StageOps,
    ::testing::Values(StageOpCase{"modulate", value::kTopModulate, 0x402020u},
                      StageOpCase{"modulate2x", value::kTopModulate2x, 0x814040u},
                      StageOpCase{"add", value::kTopAdd, 0xFFC0FFu},
                      StageOpCase{"selectarg2", value::kTopSelectArg2, 0x804020u},
                      StageOpCase{"blendcurrentalpha", value::kTopBlendCurrentAlpha, 0x805058u}),
    [](const ::testing::TestParamInfo<StageOpCase>& p) { return std::string(p.param.name); });

// A 2 × 1 texture, red left and blue right, sampled through a texture
// transform; two coordinates go through the matrix as (u, v, 1, 0).
struct TransformCase {
    const char* name;
    uint32_t flags;
    Matrix matrix;
    uint32_t leftQuarter;   // RGB at u = 1/8
    uint32_t rightQuarter;  // RGB at u = 7/8
};

// Pairs the device fixture with the table of transform flags and matrices.
class TextureTransforms : public DeviceTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(TextureTransforms, CoordinatesGoThroughTheStageMatrix) {
    Texture* tex = nullptr;
    ASSERT_NO_FATAL_FAILURE(showRedBlueTextureOnStage0(tex));
    device->setTextureStageState(0, TSS::TextureTransformFlags, GetParam().flags);
    device->setTransform(TransformState::Texture0, GetParam().matrix);
    // The same 8 x 2 pixel quad for each case, so the two probes differ between cases just through
    // the matrix and its flags.
    const auto v = quad(-0.5f, -0.5f, 7.5f, 1.5f, 0xFFFFFFFFu);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    const auto px = backBuffer();
    EXPECT_EQ(px[0] & 0xFFFFFFu, GetParam().leftQuarter) << GetParam().name;
    EXPECT_EQ(px[7] & 0xFFFFFFu, GetParam().rightQuarter) << GetParam().name;
    device->setTexture(0, nullptr);
    tex->release();
}

// Starts from a default Matrix and replaces single elements by their flat index, counted row by
// row: 8 is the first element of the third row and 10 the third.
Matrix withElements(std::initializer_list<std::pair<size_t, float>> elements) {
    Matrix m;
    for (const auto& [index, value] : elements) {
        m.m[index] = value;
    }
    return m;
}

// Traced with u = 1/16 at the left probe and 15/16 at the right. The shift of 0.5 moves the left
// one to 9/16, in the blue half, and the right one past the edge, where it stays blue. Dividing by
// 2 brings the right one to 15/32, still in the red half.
INSTANTIATE_TEST_SUITE_P(
    Flags, TextureTransforms,
    ::testing::Values(
        // A disabled transform ignores the matrix.
        TransformCase{"disabled", value::kTtffDisable, withElements({{8, 0.5f}}), 0xFF0000u,
                      0x0000FFu},
        // The third row moves two-coordinate sets.
        TransformCase{"count2", value::kTtffCount2, withElements({{8, 0.5f}}), 0x0000FFu,
                      0x0000FFu},
        // Projected: u divided by the third coordinate (2).
        TransformCase{"count3_projected", value::kTtffCount3 | value::kTtffProjected,
                      withElements({{10, 2.0f}}), 0xFF0000u, 0xFF0000u}),
    [](const ::testing::TestParamInfo<TransformCase>& p) { return std::string(p.param.name); });

TEST_F(DeviceTest, StageWithoutATextureEndsTheCascade) {
    // Stage 1 asks for a texture it does not have: stage 0's result stands.
    device->setTextureStageState(1, TSS::ColorOp, value::kTopSelectArg1);
    device->setTextureStageState(1, TSS::ColorArg1, value::kTaTexture);
    const auto v = quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFF336699u);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(ScreenVertex));
    // The vertex colour comes through unchanged, alpha included. Stage 1 selects its texture
    // alone, so a value made up for the missing texture would have replaced it.
    EXPECT_EQ(backBuffer()[1024 + 1], 0xFF336699u);
}

TEST_F(DeviceTest, LightsAndMaterialAreStoredPerIndex) {
    Light light;
    light.type = LightType::Point;
    light.range = 7.0f;
    EXPECT_EQ(device->setLight(1, light), S_OK);
    // kLights is the number of slots, so as an index it is one past the last and must be refused.
    EXPECT_EQ(device->setLight(Device::kLights, light), D3DERR_INVALIDCALL);
    Light back;
    ASSERT_EQ(device->getLight(1, back), S_OK);
    EXPECT_EQ(back, light);
    // Storing a light does not switch it on; that takes a call of its own.
    EXPECT_FALSE(device->lightEnabled(1));
    EXPECT_EQ(device->lightEnable(1, true), S_OK);
    EXPECT_TRUE(device->lightEnabled(1));
    Material material;
    material.power = 8.0f;
    device->setMaterial(material);
    EXPECT_EQ(device->material(), material);
}


// What the depth buffer holds decides each draw, though the device skips a
// clear to what the buffer already holds everywhere and a test against the
// far plane everywhere that writes nothing: a written buffer is cleared
// again, a part cleared nearer still hides, and each depth surface answers
// for itself.
TEST_F(DeviceTest, ScissorRectLimitsDrawsButNotClears) {
    const Rect32 all{0, 0, 1024, 576};
    // Covers the whole target, so that the scissor rectangle alone decides which pixels change.
    auto fill = [&](uint32_t colour) {
        const auto v = quad(-0.5f, -0.5f, 1023.5f, 575.5f, colour);
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(),
                                          sizeof(ScreenVertex)),
                  S_OK);
    };
    device->clear(&all, clear::kTarget, 0xFF000000u, 1.0f, 0);
    // Left, top, right and bottom, the last two exclusive: columns 10 to 49 and rows 20 to 39.
    const Rect32 kept{10, 20, 50, 40};
    ASSERT_EQ(device->setScissorRect(&kept), S_OK);
    fill(0xFFFFFFFFu);
    auto px = backBuffer();
    struct Probe {
        uint32_t x, y;
        bool inside;
    };
    // The first two are opposite corner pixels inside the rectangle; the other four lie one pixel
    // beyond its left, top, right and bottom edge.
    const Probe probes[] = {{10, 20, true},  {49, 39, true},  {9, 20, false},
                            {10, 19, false}, {50, 39, false}, {49, 40, false}};
    for (const Probe& p : probes) {
        EXPECT_EQ(px[p.y * 1024 + p.x], p.inside ? 0xFFFFFFFFu : 0xFF000000u) << p.x << "," << p.y;
    }
    // A clear keeps its own rectangle; the next draw is limited again.
    device->clear(&all, clear::kTarget, 0xFF0000FFu, 1.0f, 0);
    fill(0xFF00FF00u);
    px = backBuffer();
    // Both corners of the target are blue, so the clear went past the rectangle, and they are not
    // green, so the draw after it did not.
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[575 * 1024 + 1023], 0xFF0000FFu);
    EXPECT_EQ(px[30 * 1024 + 30], 0xFF00FF00u);
    // Without the rectangle the draw reaches the whole target.
    ASSERT_EQ(device->setScissorRect(nullptr), S_OK);
    fill(0xFFFF0000u);
    px = backBuffer();
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[575 * 1024 + 1023], 0xFFFF0000u);
    // Left lies beyond right. The rectangle after it has a negative edge, and both are refused.
    const Rect32 inverted{50, 20, 10, 40};
    const Rect32 negative{-1, 0, 10, 10};
    EXPECT_EQ(device->setScissorRect(&inverted), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->setScissorRect(&negative), D3DERR_INVALIDCALL);
    fill(0xFF00FFFFu);
    EXPECT_EQ(backBuffer()[0], 0xFF00FFFFu);  // a refused rectangle limits nothing
}

// The blocks share one device and start with a whole clear of colour and depth to 1, so they do
// not depend on each other's pixels. A wrongly skipped clear or test shows as the colour of the
// wrong draw.
TEST_F(DeviceTest, DepthClearsAndTestsFollowWhatTheBufferHolds) {
    const Rect32 all{0, 0, 1024, 576};
    // Draws rows 0 to 9 from column 0 up to, but not including, x1, with its corners at depth z.
    // The write flag decides whether the draw leaves its depth behind for later ones.
    auto drawAt = [&](float z, uint32_t colour, float x1, bool write) {
        device->setRenderState(RS::ZWriteEnable, write ? 1 : 0);
        auto v = quad(-0.5f, -0.5f, x1 - 0.5f, 9.5f, colour);
        for (ScreenVertex& corner : v) {
            corner.z = z;
        }
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(),
                                          sizeof(ScreenVertex)),
                  S_OK);
    };
    device->setRenderState(RS::ZEnable, 1);
    // A pixel passes when its depth is not farther than the stored one, with 0 nearest and 1
    // farthest.
    device->setRenderState(RS::ZFunc, value::kCmpLessEqual);
    Surface* autoDepth = nullptr;
    ASSERT_EQ(device->getDepthStencilSurface(&autoDepth), S_OK);
    Surface* other = nullptr;
    ASSERT_EQ(device->createDepthStencilSurface(1024, 576, Format::D16, &other), S_OK);

    {
        SCOPED_TRACE("a written buffer cleared again");
        device->clear(&all, clear::kTarget | clear::kZBuffer, 0xFF000000u, 1.0f, 0);
        drawAt(0.5f, 0xFFFF0000u, 10, true);
        // The red draw left 0.5 in the buffer, so this clear has to be carried out. If it were
        // skipped as a repeat of the first, green at 0.7 would fail against 0.5 and red would
        // stay.
        device->clear(&all, clear::kZBuffer, 0, 1.0f, 0);
        drawAt(0.7f, 0xFF00FF00u, 10, false);
        EXPECT_EQ(backBuffer()[5 * 1024 + 5], 0xFF00FF00u);
    }
    {
        SCOPED_TRACE("a part cleared nearer");
        device->clear(&all, clear::kTarget | clear::kZBuffer, 0xFF000000u, 1.0f, 0);
        const Rect32 corner{0, 0, 20, 20};
        device->clear(&corner, clear::kZBuffer, 0, 0.0f, 0);
        // In the corner 0.5 is tested against 0 and fails; beyond column 19 it is tested against 1
        // and passes. Taking the buffer for farthest throughout would paint the corner blue.
        drawAt(0.5f, 0xFF0000FFu, 40, false);
        const auto px = backBuffer();
        EXPECT_EQ(px[5 * 1024 + 5], 0xFF000000u);
        EXPECT_EQ(px[5 * 1024 + 30], 0xFF0000FFu);
    }
    {
        SCOPED_TRACE("each depth surface for itself");
        device->clear(&all, clear::kTarget | clear::kZBuffer, 0xFF000000u, 1.0f, 0);
        drawAt(0.2f, 0xFFFF0000u, 10, true);
        ASSERT_EQ(device->setDepthStencilSurface(other), S_OK);
        // Clears the second surface alone. The automatic one still holds 0.2 under the red quad,
        // and what the device knows of it must not change here.
        device->clear(&all, clear::kZBuffer, 0, 1.0f, 0);
        drawAt(0.5f, 0xFF00FF00u, 10, false);
        EXPECT_EQ(backBuffer()[5 * 1024 + 5], 0xFF00FF00u);
        ASSERT_EQ(device->setDepthStencilSurface(autoDepth), S_OK);
        // Back on the automatic surface, 0.5 fails against the 0.2 kept there, so green stays.
        // White would mean that the clear of the other surface had been credited to this one.
        drawAt(0.5f, 0xFFFFFFFFu, 10, false);
        EXPECT_EQ(backBuffer()[5 * 1024 + 5], 0xFF00FF00u);
    }
    device->setRenderState(RS::ZEnable, 0);
    device->setRenderState(RS::ZWriteEnable, 1);
    autoDepth->release();
    other->release();
}

// A depth surface takes its storage only when a draw tests or writes it or
// a clear reaches part of it; until then it answers as the storage would
// have: zero when new, the value of a whole clear after one, and a part
// cleared after that on top of it. A surface smaller than the target still
// ends the draws where it ends.
TEST_F(DeviceTest, ADepthSurfaceWithoutStorageAnswersAsItsStorageWould) {
    const Rect32 all{0, 0, 1024, 576};
    struct Case {
        const char* name;
        float wholeClear;  // below zero: none
        bool cornerClear;  // rows and columns 0-19 cleared to 0 after it
        float drawZ;
        uint32_t expectedInCorner;
        uint32_t expectedBeside;
    };
    const uint32_t black = 0xFF000000u;
    const uint32_t red = 0xFFFF0000u;
    // A draw passes when drawZ is at most the stored depth: 0.5 fails against a new surface's 0,
    // while 0 passes, being equal. It passes against 0.6 and fails against 0.4. In the last case
    // the corner holds 0 and hides the draw, and the rest holds 1 and lets it through.
    const Case cases[] = {
        {"new: zero everywhere", -1.0f, false, 0.5f, black, black},
        {"new: zero passes zero", -1.0f, false, 0.0f, red, red},
        {"a whole clear farther", 0.6f, false, 0.5f, red, red},
        {"a whole clear nearer", 0.4f, false, 0.5f, black, black},
        {"a part cleared after a whole one", 1.0f, true, 0.5f, black, red},
    };
    device->setRenderState(RS::ZEnable, 1);
    // With depth writes off, what a surface holds comes from its clears alone.
    device->setRenderState(RS::ZWriteEnable, 0);
    device->setRenderState(RS::ZFunc, value::kCmpLessEqual);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* depth = nullptr;
        // A new surface for each case, since the state before its first use is what is tested.
        ASSERT_EQ(device->createDepthStencilSurface(1024, 576, Format::D24S8, &depth), S_OK);
        ASSERT_EQ(device->setDepthStencilSurface(depth), S_OK);
        // Clears the colour alone; the depth flag is left out so that the new surface stays
        // untouched in the cases without a depth clear.
        device->clear(&all, clear::kTarget, black, 1.0f, 0);
        if (c.wholeClear >= 0.0f) {
            device->clear(&all, clear::kZBuffer, 0, c.wholeClear, 0);
        }
        if (c.cornerClear) {
            const Rect32 corner{0, 0, 20, 20};
            device->clear(&corner, clear::kZBuffer, 0, 0.0f, 0);
        }
        // Covers columns 0 to 39, so it lies partly over the cleared corner, probed at column 5,
        // and partly beside it, probed at column 30.
        auto v = quad(-0.5f, -0.5f, 39.5f, 9.5f, red);
        for (ScreenVertex& vertex : v) {
            vertex.z = c.drawZ;
        }
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(),
                                          sizeof(ScreenVertex)),
                  S_OK);
        const auto px = backBuffer();
        EXPECT_EQ(px[5 * 1024 + 5], c.expectedInCorner);
        EXPECT_EQ(px[5 * 1024 + 30], c.expectedBeside);
        // Unbound before the release, so that the device does not go on using the surface of the
        // finished case.
        ASSERT_EQ(device->setDepthStencilSurface(nullptr), S_OK);
        depth->release();
    }
    {
        SCOPED_TRACE("a smaller surface ends the draws");
        // The depth test is off here, and the size of the bound surface must limit the draw all
        // the same.
        device->setRenderState(RS::ZEnable, 0);
        Surface* small = nullptr;
        ASSERT_EQ(device->createDepthStencilSurface(512, 288, Format::D24S8, &small), S_OK);
        ASSERT_EQ(device->setDepthStencilSurface(small), S_OK);
        device->clear(&all, clear::kTarget, black, 1.0f, 0);
        const auto v = quad(-0.5f, -0.5f, 1023.5f, 575.5f, red);
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(),
                                          sizeof(ScreenVertex)),
                  S_OK);
        const auto px = backBuffer();
        // Column 511 and row 287 are the last ones of the 512 x 288 surface. One step right or
        // down lies outside it and stays black, though the quad covers the whole target.
        EXPECT_EQ(px[287 * 1024 + 511], red);
        EXPECT_EQ(px[287 * 1024 + 512], black);
        EXPECT_EQ(px[288 * 1024 + 511], black);
        ASSERT_EQ(device->setDepthStencilSurface(nullptr), S_OK);
        small->release();
    }
    device->setRenderState(RS::ZWriteEnable, 1);
}

}  // namespace
}  // namespace gfx_test
