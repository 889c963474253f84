// Textures from the "texture" pack and their cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "tests/core/archive_test_support.h"
#include "tests/platform/gfx_test_support.h"
#include "tests/platform/image_fixtures.h"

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
    void SetUp() override {
        ASSERT_TRUE(gfx_test::ensureWindow());
        ASSERT_EQ(platform::gfx::Device::create(platform::gfx::systemAdapter(),
                                                gfx_test::windowParams(), 0x40, device_),
                  S_OK);
        previousDevice_ = d3dDevice;
        d3dDevice = device_.get();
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
        d3dDevice = previousDevice_;
        device_.reset();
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
    std::unique_ptr<platform::gfx::Device> device_;
    platform::gfx::Device* previousDevice_ = nullptr;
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

}  // namespace
