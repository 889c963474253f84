// Textures from the "texture" pack and their cache.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <optional>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/asset_requester.h"
#include "Src/core/frame_counter.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image_file.h"
#include "tests/core/archive_test_support.h"
#include "tests/platform/image_fixtures.h"
#include "shared/debug_info.h"
#include "tests/render/global_device_scope.h"

namespace {

using image_fixture::Bytes;
using platform::gfx::Format;

// A game folder whose "texture" pack holds the given files, the archive
// manager over it and a device on the hidden window as the global device.
class TextureFixture : public ::testing::Test {
protected:
    void add(const std::string& name, const Bytes& bytes) {
        archive_test::writeBytes(folder_.path() + "/src/texture/" + name, bytes);
    }
    void pack() {
        std::filesystem::create_directories(folder_.path() + "/src/texture");
        archive::packFolder(folder_.path() + "/src/texture", folder_.path() + "/Contents/texture",
                            archive::PackMode::Compressed);
        createArchiveManager();
    }
    void TearDown() override {
        manager_.clear();
        if (archiveManager != nullptr) {
            destroyArchiveManager();
        }
    }
    int countLines(const std::string& needle) const {
        const std::string log = folder_.log();
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }
    uint32_t texel(platform::gfx::Texture* t, uint32_t x, uint32_t y) {
        platform::gfx::LockedRect rect;
        EXPECT_EQ(t->lockRect(0, rect, platform::gfx::lock::kReadOnly), S_OK);
        uint32_t w = 0;
        std::memcpy(&w, static_cast<uint8_t*>(rect.bits) + y * rect.pitch + x * 4, 4);
        t->unlockRect(0);
        return w;
    }

    archive_test::ArchiveFolder folder_;
    render_test::GlobalDeviceScope device_;
    TextureManager manager_;
};

TEST_F(TextureFixture, CacheLoadKeyAndFailureRules) {
    add("a.png", image_fixture::png(2, 1, {0x00FF00FFu, 0xFFFF00FFu}, true));
    add("b.bmp", image_fixture::bmp(1, 1, 24, {0xFF, 0x00, 0xFF}));
    add("wide.bmp", image_fixture::bmp(100, 60, 24, Bytes(100 * 60 * 3, 0x40)));
    add("broken.dds", Bytes{'D', 'D', 'S', ' ', 1, 2, 3});
    pack();

    // One name twice: one object.
    const auto a = manager_.getTextureDefault("a.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(manager_.getTextureDefault("a.png"), a);
    EXPECT_EQ(manager_.count(), 1u);
    ASSERT_NE(a->d3dTexture(), nullptr);
    // Magenta with alpha 0 becomes transparent black; opaque magenta stays.
    EXPECT_EQ(texel(a->d3dTexture(), 0, 0), 0u);
    EXPECT_EQ(texel(a->d3dTexture(), 1, 0), 0xFFFF00FFu);
    // A 24-bit file reads opaque: its magenta stays.
    const auto b = manager_.getTextureDefault("b.bmp");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(texel(b->d3dTexture(), 0, 0), 0xFFFF00FFu);
    // Sizes round up; the image information keeps the file's.
    const auto wide = manager_.getTexture("wide.bmp", kTextureFilterLinear, 1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->d3dTexture()->width(), 128u);
    EXPECT_EQ(wide->d3dTexture()->height(), 64u);
    EXPECT_EQ(wide->imageInfo().width, 100u);
    EXPECT_EQ(wide->imageInfo().height, 60u);

    // A decode failure: empty both times, three lines each time, nothing cached.
    // The name, the decoded length and the stored size.
    const std::string sizes =
        "broken.dds 7 " + std::to_string(getArchiveEntrySize("texture", "broken.dds"));
    EXPECT_EQ(manager_.getTextureDefault("broken.dds"), nullptr);
    EXPECT_EQ(countLines(sizes), 1);
    EXPECT_EQ(countLines("Arg:broken.dds"), 1);
    EXPECT_EQ(manager_.getTextureDefault("broken.dds"), nullptr);
    EXPECT_EQ(countLines(sizes), 2);
    EXPECT_EQ(countLines("D3DXERR_INVALIDDATA"), 4);  // the texture's and the manager's, twice
    EXPECT_EQ(manager_.count(), 3u);
    EXPECT_EQ(manager_.findCachedByName("broken.dds"), nullptr);
}

// A missing or undecodable image fails its load without ending the game;
// one line names the file and whoever asked: the innermost script scope,
// else the running document.
TEST_F(TextureFixture, UnloadableImagesAreNamedWithTheirRequester) {
    add("broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    pack();
    static std::string document;
    AssetRequester::setDocumentSource([] { return document; });
    const std::string script = "stage.lua";
    const std::string function = "Pilot";
    struct Case {
        const char* name;
        int scopes;  // 0: the document, 1: the script, 2: a function inside it
        const char* document;
        const char* line;
    };
    const Case cases[] = {
        {"nothing.png", 0, "stage1.xml",
         "nothing.png: image not in the \"texture\" pack, asked for by document stage1.xml; drawn blank"},
        {"nothing.png", 1, "stage1.xml",
         "nothing.png: image not in the \"texture\" pack, asked for by script stage.lua; drawn blank"},
        {"nothing.png", 2, "",
         "nothing.png: image not in the \"texture\" pack, asked for by script function Pilot; drawn blank"},
        {"nothing.png", 0, "",
         "nothing.png: image not in the \"texture\" pack, asked for by no document or script; drawn blank"},
        {"broken.png", 2, "",
         "broken.png: image cannot be decoded, asked for by script function Pilot; drawn blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        document = c.document;
        const size_t before = folder_.log().size();
        {
            std::optional<AssetRequester> outer;
            std::optional<AssetRequester> inner;
            if (c.scopes >= 1) {
                outer.emplace(AssetRequester::Kind::Script, script);
            }
            if (c.scopes >= 2) {
                inner.emplace(AssetRequester::Kind::ScriptFunction, function);
            }
            testing::internal::CaptureStderr();
            EXPECT_EQ(manager_.getTextureDefault(c.name), nullptr);
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string added = folder_.log().substr(before);
        EXPECT_EQ(countLines(c.line), 1) << added;
        // The same line on standard error, where authors see it (an image
        // that cannot be decoded also has its failure lines there).
        EXPECT_NE(errors.find(std::string(c.line) + "\n"), std::string::npos) << errors;
        if (std::string(c.name) == "nothing.png") {
            EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
        }
    }
    EXPECT_EQ(manager_.count(), 0u);
    AssetRequester::setDocumentSource(nullptr);
}

TEST_F(TextureFixture, ImagesPastTheDecodedImageBudgetAreRefusedWithALine) {
    // Two images of 128 x 64 texels at four bytes each (32 KiB apiece)
    // against a budget that holds one.
    add("first.bmp", image_fixture::bmp(100, 60, 24, Bytes(100 * 60 * 3, 0x40)));
    add("second.bmp", image_fixture::bmp(100, 60, 24, Bytes(100 * 60 * 3, 0x80)));
    pack();
    const uint64_t before = platform::gfx::decodedImageBytes();
    platform::gfx::setDecodedImageBudget(before + 40000);
    {
        const auto first = manager_.getTexture("first.bmp", kTextureFilterLinear, 1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(platform::gfx::decodedImageBytes(), before + 128 * 64 * 4);
        EXPECT_EQ(manager_.getTexture("second.bmp", kTextureFilterLinear, 1), nullptr);
        EXPECT_EQ(platform::gfx::decodedImageBytes(), before + 128 * 64 * 4);
        EXPECT_EQ(countLines("second.bmp" + std::string(kImageBudgetLine)), 1) << folder_.log();
        // The refusal refuses that image only: the first stays cached, and
        // a request for it by name (a sprite that draws it) gets the same
        // texture with its pixels, not a reload that the budget refuses.
        EXPECT_EQ(manager_.count(), 1u);
        const auto again = manager_.getTexture("first.bmp", kTextureFilterLinear, 1);
        EXPECT_EQ(again, first);
        ASSERT_NE(again, nullptr);
        ASSERT_NE(again->d3dTexture(), nullptr);
        EXPECT_EQ(texel(again->d3dTexture(), 5, 5) & 0xFFFFFFu, 0x404040u);
        EXPECT_EQ(countLines("first.bmp" + std::string(kImageBudgetLine)), 0) << folder_.log();
    }
    // The bytes come back with the texture: the second one fits now.
    manager_.clear();
    EXPECT_EQ(platform::gfx::decodedImageBytes(), before);
    EXPECT_NE(manager_.getTexture("second.bmp", kTextureFilterLinear, 1), nullptr);
    platform::gfx::setDecodedImageBudget(platform::gfx::kDefaultDecodedImageBudget);
}

TEST_F(TextureFixture, CreateRecordsItsSizeEvenWhenRefused) {
    pack();
    Texture refused;
    EXPECT_TRUE(FAILED(refused.create(64, 32, Format::D24S8)));
    EXPECT_EQ(refused.d3dTexture(), nullptr);
    EXPECT_EQ(refused.imageInfo().width, 64u);
    EXPECT_EQ(refused.imageInfo().height, 32u);
    EXPECT_EQ(refused.imageInfo().format, Format::D24S8);
    EXPECT_EQ(countLines(" width: 64  height: 32  format: 75"), 1);

    Texture made;
    ASSERT_EQ(made.create(4, 2, Format::A8R8G8B8), S_OK);
    ASSERT_NE(made.d3dTexture(), nullptr);
    made.release();
    EXPECT_EQ(made.d3dTexture(), nullptr);
    EXPECT_EQ(made.imageInfo().width, 4u);
}

TEST_F(TextureFixture, LoadSurfaceCopiesRowByRowClippedToLevelAndData) {
    // 128 header bytes, then 3 rows of 2 texels: more than a 2 × 2 level holds.
    Bytes file = image_fixture::dds(2, 2, 0, image_fixture::argb32(), {});
    for (uint32_t i = 0; i < 6; ++i) {
        for (int k = 0; k < 4; ++k) {
            file.push_back(static_cast<uint8_t>(i + 1));
        }
    }
    add("pixels.dds", file);
    Bytes shortFile = image_fixture::dds(2, 2, 0, image_fixture::argb32(), Bytes(16, 9));
    add("short.dds", shortFile);
    pack();
    Texture t;
    ASSERT_EQ(t.create(2, 2, Format::A8R8G8B8), S_OK);
    ASSERT_EQ(t.loadSurface("pixels.dds"), S_OK);
    EXPECT_EQ(texel(t.d3dTexture(), 0, 0), 0x01010101u);
    EXPECT_EQ(texel(t.d3dTexture(), 1, 1), 0x04040404u);
    // The info says 2 × 2; the data is checked as a file first.
    EXPECT_EQ(t.imageInfo().width, 2u);
    ASSERT_EQ(t.clearSurface(), 0);
    EXPECT_EQ(texel(t.d3dTexture(), 1, 1), 0u);
    ASSERT_EQ(t.loadSurface("short.dds"), S_OK);
    EXPECT_EQ(texel(t.d3dTexture(), 1, 1), 0x09090909u);
}

TEST_F(TextureFixture, CubeTexturesComeFromCubeFilesOnly) {
    Bytes faces;
    for (uint32_t f = 0; f < 6; ++f) {
        for (int i = 0; i < 16; ++i) {
            faces.push_back(static_cast<uint8_t>(f));
        }
    }
    add("sky.dds", image_fixture::dds(2, 2, 1, image_fixture::argb32(), faces, 0xFE00));
    add("flat.bmp", image_fixture::bmp(2, 2, 24, Bytes(12, 1)));
    pack();
    const auto sky = manager_.getCubeTexture("sky.dds");
    ASSERT_NE(sky, nullptr);
    ASSERT_NE(sky->cubeTexture(), nullptr);
    EXPECT_EQ(sky->cubeTexture()->levelCount(), 2u);
    EXPECT_EQ(sky->imageInfo().resourceType, platform::gfx::ResourceType::CubeTexture);
    EXPECT_EQ(manager_.getCubeTexture("sky.dds"), sky);
    EXPECT_EQ(manager_.getCubeTexture("flat.bmp"), nullptr);
}

// The bump textures, with a Direct3D object to receive the matrices and a
// frame clock to turn them.
class BumpFixture : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        previousObject_ = d3dObject;
        d3dObject = &object_;
        previousClock_ = frameCounter;
        frameCounter = &clock_;
    }
    void TearDown() override {
        d3dObject = previousObject_;
        frameCounter = previousClock_;
        TextureFixture::TearDown();
    }
    // (du, dv) of one texel.
    static std::pair<int, int> offsets(Texture& t, uint32_t x, uint32_t y) {
        platform::gfx::LockedRect rect;
        EXPECT_EQ(t.d3dTexture()->lockRect(0, rect, platform::gfx::lock::kReadOnly), S_OK);
        const auto* row = static_cast<const int8_t*>(rect.bits) + y * rect.pitch;
        const std::pair<int, int> out{row[2 * x], row[2 * x + 1]};
        t.d3dTexture()->unlockRect(0);
        return out;
    }
    static std::vector<int8_t> texels(Texture& t) {
        std::vector<int8_t> out;
        for (uint32_t y = 0; y < t.imageInfo().height; ++y) {
            for (uint32_t x = 0; x < t.imageInfo().width; ++x) {
                const auto [du, dv] = offsets(t, x, y);
                out.push_back(static_cast<int8_t>(du));
                out.push_back(static_cast<int8_t>(dv));
            }
        }
        return out;
    }

    D3DObject object_;
    FrameCounter clock_;
    D3DObject* previousObject_ = nullptr;
    FrameCounter* previousClock_ = nullptr;
};

TEST_F(BumpFixture, WaveTexturesByKind) {
    struct Case {
        unsigned kind;
        std::vector<float> params;
    };
    const Case cases[] = {
        {0, {10.0f, 1.0f, 0.1f, 0.01f}}, {1, {10.0f, 0.1f, 0.02f, 0.05f}},
        {2, {100.0f, 1.0f, 0.1f, 0.05f}}, {3, {30.0f, 1.0f, 0.05f, 0.02f}},
        {7, {10.0f, 1.0f, 0.1f, 0.01f}},
    };
    std::vector<int8_t> kind0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto t = manager_.createWaveTexture(32, 32, c.kind);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->d3dTexture(), nullptr);
        EXPECT_EQ(t->d3dTexture()->format(), Format::V8U8);
        EXPECT_EQ(t->bumpParams(), c.params);
        EXPECT_EQ(manager_.findById(t->getId()), t);
        // The texture matrix: rows (1, 0, 0, 0), (0, 1, 0, 0), (1, -1, p1, 0),
        // (0, 0, 0, 1).
        platform::gfx::Matrix expected;
        expected.m[8] = 1.0f;
        expected.m[9] = -1.0f;
        expected.m[10] = c.params[1];
        EXPECT_EQ(object_.textureMatrix_, expected);
        // Every texel stays within the three terms' reach.
        for (const int8_t v : texels(*t)) {
            EXPECT_LE(std::abs(v), 112);
        }
        if (c.kind == 0) {
            // The centre of a ripple: 32 - (-64) - (-16), and 0.
            EXPECT_EQ(offsets(*t, 16, 16), std::make_pair(112, 0));
            kind0 = texels(*t);
        }
        if (c.kind == 7) {
            EXPECT_EQ(texels(*t), kind0);
        }
    }
    // A wave texel from its terms: x = 0, y = 16 (fx = -0.5, fy = 0), p0 = 10.
    const auto waves = manager_.createWaveTexture(32, 32, 1);
    const float a = 0.25f * 10.0f * (0.85f * -0.5f);
    const float b = 0.5f * 10.0f * -0.5f;
    const int du = static_cast<int>(16.0f * std::cos(a)) - static_cast<int>(-32.0f * std::cos(b)) -
                   static_cast<int>(-64.0f * std::cos(10.0f * -0.5f));
    const int dv = static_cast<int>(16.0f * std::sin(a)) - static_cast<int>(-32.0f * std::sin(b));
    EXPECT_EQ(offsets(*waves, 0, 16), std::make_pair(du, dv));
}

TEST_F(BumpFixture, BumpMatrixTurnsWithTheFrameCount) {
    clock_.frameNumber = 10;
    // Never filled: amplitude 0.1 and speed 0.1, so angle 1.
    Texture bare;
    bare.applyBumpMatrix();
    platform::gfx::Matrix expected;
    expected.m[0] = 0.1f * std::cos(1.0f);
    expected.m[1] = -0.1f * std::sin(1.0f);
    expected.m[4] = 0.1f * std::sin(1.0f);
    expected.m[5] = 0.1f * std::cos(1.0f);
    EXPECT_EQ(bare.bumpMatrix(), expected);
    EXPECT_EQ(object_.bumpEnvMatrix_, expected);

    // Kind 2: amplitude 0.1, speed 0.05.
    const auto t = manager_.createWaveTexture(32, 32, 2);
    t->applyBumpMatrix();
    EXPECT_FLOAT_EQ(object_.bumpEnvMatrix_.m[0], 0.1f * std::cos(0.5f));
    EXPECT_FLOAT_EQ(object_.bumpEnvMatrix_.m[4], 0.1f * std::sin(0.5f));
    EXPECT_EQ(object_.bumpEnvMatrix_.m[10], 1.0f);
    EXPECT_EQ(object_.bumpEnvMatrix_.m[15], 1.0f);

    // A fill in mode 1 applies the matrix itself.
    object_.bumpEnvMatrix_ = platform::gfx::Matrix{};
    t->bumpMode_ = 1;
    ASSERT_EQ(t->fillBumpRipple({10.0f, 1.0f, 0.2f, 0.1f}), S_OK);
    EXPECT_FLOAT_EQ(object_.bumpEnvMatrix_.m[0], 0.2f * std::cos(1.0f));
}

TEST_F(BumpFixture, ResetBumpTypeClearsOnlyTheManagersTextures) {
    const auto held = manager_.createWaveTexture(32, 32, 0);
    held->bumpMode_ = 2;
    Texture outside;
    outside.bumpMode_ = 1;
    manager_.clearBumpModes();
    EXPECT_EQ(held->bumpMode_, 0);
    EXPECT_EQ(outside.bumpMode_, 1);
}

// The frame's end sweeps vanished textures out of the global manager; a
// scene keeps what it handed out again.
TEST_F(BumpFixture, PresentSweepsVanishedTexturesAndTheScenePurgeKeepsClaimedOnes) {
    TextureManager* previous = textureManager;
    textureManager = &manager_;
    add("a.png", image_fixture::png(1, 1, {0xFF102030u}, true));
    add("b.png", image_fixture::png(1, 1, {0xFF405060u}, true));
    pack();
    const auto a = manager_.getTextureDefault("a.png");
    const auto b = manager_.getTextureDefault("b.png");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->setVanish(1);
    object_.present();
    EXPECT_EQ(manager_.findById(a->getId()), nullptr);
    EXPECT_EQ(manager_.findById(b->getId()), b);

    // The scene switch: counts back to 0, the new scene claims b again.
    manager_.resetUseCounts();
    EXPECT_EQ(manager_.getTextureDefault("b.png"), b);
    const auto wave = manager_.createWaveTexture(8, 8, 0);
    manager_.purgeUnused();
    EXPECT_EQ(manager_.findById(b->getId()), b);
    EXPECT_EQ(manager_.findById(wave->getId()), nullptr);
    textureManager = previous;
}

}  // namespace
