// Reference images of the draw states: a small lit, vertex-coloured,
// textured grid mesh drawn with every preset (and the default) under four
// lighting and fog set-ups, read back and compared with PNGs kept beside
// the tests; plus pixels whose value the pipeline's rules fix exactly.
//
// MAROVIN_WRITE_REFERENCES=1 writes the images instead of comparing (renew
// them only with a commit that says why).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Src/runtime/game_info.h"
#include "platform/gfx/png_file.h"
#include "tests/platform/gfx_test_support.h"
#include "tests/render/render_test_support.h"

namespace render_test {
namespace {

using namespace platform::gfx;

// Layout 0x252: position, normal, diffuse, two coordinate sets.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    // Packed with alpha in the top byte, then red, green and blue, as gridMesh() builds it.
    uint32_t diffuse;
    float u0, v0, u1, v1;
};
// Eleven four-byte members make 44 bytes. The size is also the stride given to drawPrimitiveUP, so
// padding or a new member would make the device read the wrong fields.
static_assert(sizeof(MeshVertex) == 44);

// Seven columns and four rows of 96 pixels give a 672 × 384 image with 28 cells. The stored PNGs
// have this size and order, so a change here needs new ones.
constexpr uint32_t kCell = 96;
constexpr uint32_t kColumns = 7;
constexpr uint32_t kRows = 4;
constexpr uint32_t kImageWidth = kCell * kColumns;
constexpr uint32_t kImageHeight = kCell * kRows;
// The last cell, so that in the cells before it the cell number is the state number.
constexpr uint32_t kCubeCell = 27;  // state 14 with a cube map through reflection vectors

// A 4 × 4-quad patch in the plane y = 0 in front of the start-up camera,
// normals leaning outwards, colours running from warm to cool.
std::vector<MeshVertex> gridMesh() {
    constexpr int kN = 4;
    auto vertex = [](int i, int j) {
        // fx and fz run from 0 to 1 over five vertices a side, which puts x in -2 to 2 and z in -3
        // to 1.
        const float fx = static_cast<float>(i) / kN;
        const float fz = static_cast<float>(j) / kN;
        const float x = -2.0f + 4.0f * fx;
        const float z = -3.0f + 4.0f * fz;
        // Length of the unscaled normal (0.3x, 1, 0.3(z + 1)); 0.09 is 0.3 squared. The lean is
        // measured from the patch's centre at z = -1. At x = 2, z = 1 the length is √1.72 ≈ 1.31,
        // so the normal's x is about 0.46.
        const float len = std::sqrt(0.09f * x * x + 1.0f + 0.09f * (z + 1) * (z + 1));
        const auto r = static_cast<uint32_t>(255 - 120 * fx);
        const auto b = static_cast<uint32_t>(80 + 170 * fz);
        // The edge at i = 0 is about half transparent, so alpha changes across the first row of
        // quads and blending states show a gradient.
        const uint32_t alpha = i == 0 ? 0x80u : 0xE0u;
        return MeshVertex{x,
                          0.0f,
                          z,
                          0.3f * x / len,
                          1.0f / len,
                          0.3f * (z + 1) / len,
                          (alpha << 24) | (r << 16) | (200u << 8) | b,
                          2.0f * fx,
                          2.0f * fz,
                          fx,
                          fz};
    };
    std::vector<MeshVertex> out;
    for (int i = 0; i < kN; ++i) {
        for (int j = 0; j < kN; ++j) {
            const MeshVertex a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i, j + 1),
                             d = vertex(i + 1, j + 1);
            // Two triangles with the same winding share the edge from b to c. Sixteen quads give
            // 96 vertices, or 32 triangles.
            out.insert(out.end(), {a, c, b, b, c, d});
        }
    }
    return out;
}

class DrawStateImage : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        previousInfo_ = gameInfo;
        gameInfo = &game_;
        D3DObject& d3d = ready();
        d3d.setDefaultRenderState();
        Device& d = dev();
        // A checkerboard of 4 × 4 texel squares. One colour is opaque and the other has alpha
        // 0xC0, so states that use the texture's alpha differ from those that do not.
        base_ = makeTexture(Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
            const bool odd = ((x / 4) + (y / 4)) % 2 != 0;
            return odd ? 0xFFF0A040u : 0xC03060D0u;
        });
        environment_ = makeTexture(Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
            // The largest index, 15, gives 240, so neither gradient spills into the next channel.
            return 0xFF0000C8u | (x * 16) << 16 | (y * 16) << 8;
        });
        // A failed ASSERT leaves SetUp at once with some textures still null, which is why
        // TearDown tests them before releasing.
        ASSERT_EQ(d.createTexture(16, 16, 1, 0, Format::V8U8, Pool::Managed, &bump_), S_OK);
        LockedRect locked;
        ASSERT_EQ(bump_->lockRect(0, locked, 0), S_OK);
        for (uint32_t y = 0; y < 16; ++y) {
            // Rows are stepped by the locked pitch, since a driver may pad them beyond the texel
            // data.
            auto* row = static_cast<int8_t*>(locked.bits) + y * static_cast<uint32_t>(locked.pitch);
            for (uint32_t x = 0; x < 16; ++x) {
                // x % 4 gives -3, -1, 1, 3 and so -90, -30, 30, 90, inside the signed byte range.
                // The cast to int comes before the subtraction because unsigned arithmetic would
                // wrap below zero.
                row[x * 2] = static_cast<int8_t>((static_cast<int>(x % 4) * 2 - 3) * 30);
                row[x * 2 + 1] = static_cast<int8_t>((static_cast<int>(y % 4) * 2 - 3) * 30);
            }
        }
        bump_->unlockRect(0);
        ASSERT_EQ(d.createCubeTexture(8, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube_), S_OK);
        // One flat colour a face, so the colour in the cube-map cell tells which face a reflection
        // vector hit.
        const uint32_t faces[6] = {0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu,
                                   0xFFFFFF40u, 0xFF40FFFFu, 0xFFFF40FFu};
        for (uint32_t f = 0; f < 6; ++f) {
            ASSERT_EQ(cube_->lockRect(f, 0, locked, 0), S_OK);
            for (uint32_t y = 0; y < 8; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                        y * static_cast<uint32_t>(locked.pitch));
                std::fill(row, row + 8, faces[f]);
            }
            cube_->unlockRect(f, 0);
        }
        Material material;
        material.diffuse = {1, 1, 1, 1};
        material.ambient = {0.25f, 0.25f, 0.3f, 1};
        material.specular = {1, 1, 1, 1};
        material.power = 12.0f;
        d.setMaterial(material);
        d3d.setAmbientLight(0, 90, 90, 90, 0);
        // The vector is the way the light travels. Its length is √4.25 ≈ 2.06, so an upward normal
        // gets N·L = 1 / 2.06 ≈ 0.49.
        d3d.setDirectionalLight(255, 255, 235, 200, 1, -1, 1.5f);
        // Bump and environment parameters the bump states read.
        d3d.bumpVector_ = normalize({0.3f, 0.8f, -0.5f});
        d3d.bumpEnvMatrix_ = Matrix{};
        d3d.bumpEnvMatrix_.m[0] = d3d.bumpEnvMatrix_.m[5] = 0.06f;
        d3d.bumpEnvMatrix_.m[1] = 0.02f;
        // Takes -1 to 1 into 0 to 1 with the second axis flipped, when the third coordinate is 1:
        // (-1, 1) goes to (0, 0) and (1, -1) to (1, 1).
        d3d.textureMatrix_ = Matrix{{0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1, 0, 0, 0, 0, 1}};
        // Set on the fixture's own GameInfo, so values left by another test cannot change the
        // images.
        game_.setGlobalVar("bump_scale", 1.0);
        game_.setGlobalVar("bump_offset", 0.0);
        game_.setGlobalVar("bumpwave_scale", 0.8);
        game_.setGlobalVar("bumpwave_offset", 0.1);
        game_.setGlobalVar("envmapscrollspeed", 0.0);
    }
    void TearDown() override {
        if (object_ != nullptr && object_->device() != nullptr) {
            // The stages are emptied before the textures are released, so the device no longer
            // refers to them.
            for (uint32_t s = 0; s < 4; ++s) {
                dev().setTexture(s, nullptr);
            }
        }
        for (BaseTexture* t : {static_cast<BaseTexture*>(base_),
                               static_cast<BaseTexture*>(environment_),
                               static_cast<BaseTexture*>(bump_), static_cast<BaseTexture*>(cube_)}) {
            if (t != nullptr) {
                t->release();
            }
        }
        gameInfo = previousInfo_;
        DeviceFixture::TearDown();
    }

    Device& dev() { return *object_->device(); }
    uint32_t rs(RS s) { return dev().renderState(s); }

    // Fills a 16 × 16 texture from texel(x, y). It writes four bytes a texel, so the format must
    // be a 32-bit one; the two-byte bump map is therefore filled by hand in SetUp. The caller owns
    // the returned reference and must release it.
    template <typename Texel>
    Texture* makeTexture(Format format, Texel texel) {
        Texture* t = nullptr;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return one.
        EXPECT_EQ(dev().createTexture(16, 16, 1, 0, format, Pool::Managed, &t), S_OK);
        LockedRect locked;
        EXPECT_EQ(t->lockRect(0, locked, 0), S_OK);
        for (uint32_t y = 0; y < 16; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                    y * static_cast<uint32_t>(locked.pitch));
            for (uint32_t x = 0; x < 16; ++x) {
                row[x] = texel(x, y);
            }
        }
        t->unlockRect(0);
        return t;
    }

    // The textures of stages 0 to 2 for a state: bump maps go where the
    // preset's bump stage is.
    void bindTextures(int32_t state) {
        BaseTexture* stages[3] = {base_, environment_, environment_};
        switch (state) {
        case 11:
        case 12:
        case 17:
        case 22:
        case 26:
            stages[0] = bump_;
            // State 12 has the environment directly after the bump map; the other states of this
            // group have the base texture there.
            stages[1] = state == 12 ? environment_ : base_;
            stages[2] = environment_;
            break;
        case 13:
        case 20:
        case 21:
            stages[1] = bump_;
            break;
        default:
            break;
        }
        for (uint32_t s = 0; s < 3; ++s) {
            dev().setTexture(s, stages[s]);
        }
    }

    // Every state in its cell of the image; the image as read back.
    std::vector<uint32_t> drawAllStates() {
        D3DObject& d3d = *object_;
        Device& d = dev();
        const std::vector<MeshVertex> mesh = gridMesh();
        // A clear is limited to the viewport, so the viewport first spans the whole image. The
        // cells do not overlap, so this one clear of colour and depth serves them all.
        d.setViewport({0, 0, kImageWidth, kImageHeight, 0.0f, 1.0f});
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF404858u, 1.0f, 0);
        for (uint32_t cell = 0; cell < kColumns * kRows; ++cell) {
            const int32_t state = cell == kCubeCell ? 14 : static_cast<int32_t>(cell);
            d3d.setVertexMode(kVertexModeLit3D);
            // Cell 16, for example, is column 2, row 2, and starts at (192, 192).
            d.setViewport({(cell % kColumns) * kCell, (cell / kColumns) * kCell, kCell, kCell, 0.0f,
                           1.0f});
            d3d.setDrawState(state);
            bindTextures(state);
            if (cell == kCubeCell) {
                // Overrides what the preset and bindTextures() put in stage 1, so it has to follow
                // both. No later cell is drawn with these settings.
                d.setTexture(1, cube_);
                d.setTextureStageState(1, TSS::TexCoordIndex,
                                       1 | value::kTciCameraSpaceReflectionVector);
            }
            // Set after the preset so that the patch is drawn whichever way it faces.
            d.setRenderState(RS::CullMode, value::kCullNone);
            EXPECT_EQ(d.drawPrimitiveUP(PrimitiveType::TriangleList,
                                        static_cast<uint32_t>(mesh.size() / 3), mesh.data(),
                                        sizeof(MeshVertex)),
                      S_OK)
                << "state " << state;
        }
        std::vector<uint32_t> full;
        EXPECT_EQ(d.readBackBuffer(full), S_OK);
        const uint32_t width = d.presentParameters().backBufferWidth;
        std::vector<uint32_t> image;
        // The back buffer can be wider than the image, so the first 672 pixels are taken from each
        // of the first 384 rows.
        for (uint32_t y = 0; y < kImageHeight; ++y) {
            image.insert(image.end(), full.begin() + y * width,
                         full.begin() + y * width + kImageWidth);
        }
        return image;
    }

    void compareWithReference(const std::string& name, const std::vector<uint32_t>& image) {
        const std::string path = std::string(MAROVIN_REFERENCE_DIR) + "/draw_states_" + name + ".png";
        std::string error;
        const char* write = std::getenv("MAROVIN_WRITE_REFERENCES");
        // Just the exact value "1" writes. The run then returns without comparing anything.
        if (write != nullptr && std::string(write) == "1") {
            ASSERT_TRUE(writePng(path, kImageWidth, kImageHeight, image, true, error)) << error;
            return;
        }
        uint32_t w = 0;
        uint32_t h = 0;
        std::vector<uint32_t> reference;
        ASSERT_TRUE(readPng(path, w, h, reference, error)) << path << ": " << error;
        // The sizes are checked before the loop, which indexes both images with the reference's
        // indices.
        ASSERT_EQ(w, kImageWidth);
        ASSERT_EQ(h, kImageHeight);
        // Rasterisers may differ on a few edge pixels; colours within 3.
        size_t bad = 0;
        size_t first = reference.size();
        for (size_t i = 0; i < reference.size(); ++i) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int a = static_cast<int>((image[i] >> shift) & 0xFF);
                const int b = static_cast<int>((reference[i] >> shift) & 0xFF);
                if (std::abs(a - b) > 3) {
                    first = std::min(first, i);
                    ++bad;
                    // Leaves the channel loop, so a pixel wrong in several channels counts once.
                    break;
                }
            }
        }
        // The limit is 258048 / 500 = 516 pixels, against 9216 in one cell. The message turns the
        // first bad pixel into its cell: (100, 200) lies in column 1, row 2, which is cell 15.
        EXPECT_LE(bad, reference.size() / 500)
            << name << ": first difference at cell " << (first % kImageWidth) / kCell +
                                                            (first / kImageWidth) / kCell * kColumns
            << " (x " << first % kImageWidth << ", y " << first / kImageWidth << ")";
        // EXPECT does not end the test, so the drawn image can still be written to the temporary
        // folder for a look beside the reference.
        if (bad > reference.size() / 500) {
            writePng(std::string(::testing::TempDir()) + "draw_states_" + name + ".png",
                     kImageWidth, kImageHeight, image, true, error);
        }
    }

    GameInfo game_;
    GameInfo* previousInfo_ = nullptr;
    Texture* base_ = nullptr;
    Texture* environment_ = nullptr;
    Texture* bump_ = nullptr;
    CubeTexture* cube_ = nullptr;
};

TEST_F(DrawStateImage, LightZeroWithoutFog) {
    object_->setFogEnabled(0);
    compareWithReference("light0", drawAllStates());
}

TEST_F(DrawStateImage, LinearTableFog) {
    // Fog runs from 11 to 17, so at depth 14 the factor is (17 - 14) / 6 = 0.5.
    object_->fog_.set(0xFF8898A8u, 11.0f, 17.0f);
    compareWithReference("linear_fog", drawAllStates());
}

TEST_F(DrawStateImage, RangeVertexFog) {
    object_->fog_.set(0xFF8898A8u, 11.0f, 17.0f);
    // Same colour and distances as the table fog test; turning the table mode off leaves the fog
    // to be worked out at the vertices.
    dev().setRenderState(RS::FogTableMode, value::kFogNone);
    compareWithReference("range_fog", drawAllStates());
}

TEST_F(DrawStateImage, BothLightsWithSpecular) {
    object_->setFogEnabled(0);
    object_->setPointLight(255, 120, 160, 255, 0.5f, 1.5f, -1.5f, 6.0f);
    // Brings in the specular colour and power that SetUp gave the material.
    dev().setRenderState(RS::SpecularEnable, 1);
    compareWithReference("two_lights", drawAllStates());
}

// ---- Pixels the rules fix ----

uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

TEST_F(DrawStateImage, DotProductOfATexelAndTheFactor) {
    D3DObject& d3d = *object_;
    Device& d = dev();
    Texture* solid = makeTexture(Format::A8R8G8B8, [](uint32_t, uint32_t) { return 0xFFFF8080u; });
    d3d.setVertexMode(kVertexMode2D);
    d3d.bumpVector_ = {0.5f, 0.0f, 0.0f};  // factor (191, 128, 128)
    d3d.setDrawState(10);
    // Checks the factor first, so a wrong conversion of the vector is told apart from a wrong dot
    // product.
    ASSERT_EQ(rs(RS::TextureFactor), 0x00BF8080u);
    d.setTexture(0, solid);
    d.setTexture(1, nullptr);
    // Direct3D 9 has pixel centres at whole coordinates, so the half-pixel shift makes the quad
    // cover pixels 0 to 7 exactly. Pixel (3, 3) is well inside.
    const auto v = gfx_test::quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFFu);
    ASSERT_EQ(d.drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(v[0])), S_OK);
    std::vector<uint32_t> px;
    d.readBackBuffer(px);
    // 4 × ((255/255 − 0.5)(191/255 − 0.5) + 2 (128/255 − 0.5)²) = 0.4981 → 127.
    for (const int shift : {16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>(channel(px[3 * 1024 + 3], shift)), 127, 1) << shift;
    }
    d.setTexture(0, nullptr);
    solid->release();
}

TEST_F(DrawStateImage, SubtractiveBlendTakesTheSourceFromTheTarget) {
    D3DObject& d3d = *object_;
    Device& d = dev();
    d3d.setVertexMode(kVertexMode2D);
    d3d.setDrawState(9);
    // Without a texture the source is the vertex colour alone.
    d.setTexture(0, nullptr);
    d.clear(nullptr, clear::kTarget, 0xFFC89664u, 1.0f, 0);  // (200, 150, 100)
    const auto v = gfx_test::quad(-0.5f, -0.5f, 7.5f, 7.5f, 0x80643214u);  // (100, 50, 20) α 128
    ASSERT_EQ(d.drawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data(), sizeof(v[0])), S_OK);
    std::vector<uint32_t> px;
    d.readBackBuffer(px);
    // target − source × 128/255
    EXPECT_NEAR(static_cast<int>(channel(px[3 * 1024 + 3], 16)), 150, 1);
    EXPECT_NEAR(static_cast<int>(channel(px[3 * 1024 + 3], 8)), 125, 1);
    EXPECT_NEAR(static_cast<int>(channel(px[3 * 1024 + 3], 0)), 90, 1);
}

TEST_F(DrawStateImage, LinearFogFactorAtAKnownDepth) {
    D3DObject& d3d = *object_;
    Device& d = dev();
    d3d.setVertexMode(kVertexModeUnlit3D);
    d3d.setDrawState(16);  // the vertex colour as it is
    d.setRenderState(RS::AlphaBlendEnable, 0);
    d.setRenderState(RS::CullMode, value::kCullNone);
    d3d.fog_.set(0xFF000000u, 30.0f, 80.0f);
    // Identity world and view matrices make a vertex's z its camera depth.
    d.setTransform(TransformState::World, Matrix{});
    d.setTransform(TransformState::View, Matrix{});
    // A wall across the view at camera depth 55: fog factor (80 − 55) / 50.
    const MeshVertex wall[4] = {
        {-100, -100, 55, 0, 0, -1, 0xFFFFFFFFu, 0, 0, 0, 0},
        {100, -100, 55, 0, 0, -1, 0xFFFFFFFFu, 0, 0, 0, 0},
        {-100, 100, 55, 0, 0, -1, 0xFFFFFFFFu, 0, 0, 0, 0},
        {100, 100, 55, 0, 0, -1, 0xFFFFFFFFu, 0, 0, 0, 0},
    };
    ASSERT_EQ(d.drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, wall, sizeof(MeshVertex)), S_OK);
    std::vector<uint32_t> px;
    d.readBackBuffer(px);
    // The middle of a 1024 × 576 back buffer. White fading to black fog at factor 0.5 gives 127.5.
    const uint32_t centre = px[288 * 1024 + 512];
    for (const int shift : {16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>(channel(centre, shift)), 128, 1) << shift;
    }
}

TEST_F(DrawStateImage, DirectionalLightAtSixtyDegreesUnderTheStartUpCamera) {
    D3DObject& d3d = *object_;
    Device& d = dev();
    d3d.setFogEnabled(0);
    d3d.setVertexMode(kVertexModeLit3D);
    d3d.setDrawState(16);  // the lit vertex colour as it is
    d.setRenderState(RS::AlphaBlendEnable, 0);
    d.setRenderState(RS::CullMode, value::kCullNone);
    // No ambient light and a fresh material in place of the one from SetUp leave the directional
    // light to decide the result.
    d3d.setAmbientLight(0, 0, 0, 0, 0);
    d.setMaterial(Material{});
    // Towards the light (0, 1/2, √3/2): N·L = 1/2 on the floor y = 0.
    d3d.setDirectionalLight(255, 255, 255, 255, 0.0f, -0.5f, -0.8660254f);
    const MeshVertex floor[4] = {
        {-50, 0, -50, 0, 1, 0, 0xFFFFFFFFu, 0, 0, 0, 0},
        {50, 0, -50, 0, 1, 0, 0xFFFFFFFFu, 0, 0, 0, 0},
        {-50, 0, 50, 0, 1, 0, 0xFFFFFFFFu, 0, 0, 0, 0},
        {50, 0, 50, 0, 1, 0, 0xFFFFFFFFu, 0, 0, 0, 0},
    };
    ASSERT_EQ(d.drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, floor, sizeof(MeshVertex)), S_OK);
    std::vector<uint32_t> px;
    d.readBackBuffer(px);
    // The start-up camera is kept here, and the floor is wide enough to lie under the centre
    // pixel. Half of 255 is 127.5, hence 128 within 1.
    const uint32_t centre = px[288 * 1024 + 512];
    for (const int shift : {16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>(channel(centre, shift)), 128, 1) << shift;
    }
}

}  // namespace
}  // namespace render_test
