#pragma once
// A device fixture whose "texture" pack holds the demo images and
// "broken.dds", a DDS file whose header promises more than it holds; the
// global device object and texture manager point at the fixture's own while
// a test runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/texture.h"
#include "tests/core/archive_test_support.h"
#include "tests/render/render_test_support.h"
#include "tools/texture_gen.h"

namespace render_test {

class TexturePackFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        D3DObject& d3d = ready();
        d3d.setDefaultRenderState();
        previousObject_ = d3dObject;
        d3dObject = &d3d;
        const std::string source = folder_.path() + "/src/texture";
        std::filesystem::create_directories(source);
        std::string error;
        ASSERT_TRUE(texture_gen::writeDemoTextures(source, error)) << error;
        texture_gen::Bytes broken = texture_gen::ddsFile(
            {{texture_gen::bulletImage()}}, texture_gen::DdsFormat::Dxt5);
        broken.resize(broken.size() / 2);
        archive_test::writeBytes(source + "/broken.dds", broken);
        archive::packFolder(source, folder_.path() + "/Contents/texture",
                            archive::PackMode::Compressed);
        createArchiveManager();
        textureManager = &textures_;
    }
    // Derived fixtures drop what holds textures or device buffers first.
    void TearDown() override {
        textures_.clear();
        textureManager = nullptr;
        destroyArchiveManager();
        d3dObject = previousObject_;
        DeviceFixture::TearDown();
    }

    archive_test::ArchiveFolder folder_;
    D3DObject* previousObject_ = nullptr;
    TextureManager textures_;
};

}  // namespace render_test
