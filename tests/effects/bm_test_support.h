#pragma once
// A device, a game folder with the "bm" and "texture" packs made from the
// demo sources in content/bm (plus the test's own effect files), a texture
// manager and a BMManager on the device installed as `bmManager`.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/texture.h"
#include "Src/sprites/bm_effect.h"
#include "tests/core/archive_test_support.h"
#include "tests/effects/effect_test_support.h"
#include "tests/render/render_test_support.h"

namespace effect_test {

class BMFixture : public render_test::DeviceFixture {
protected:
    // Extra "bm" entries: name -> bytes.
    virtual std::map<std::string, m3r_tool::Bytes> extraEffects() { return {}; }

    void SetUp() override {
        DeviceFixture::SetUp();
        D3DObject& d3d = ready();
        d3d.setDefaultRenderState();
        previousObject_ = d3dObject;
        d3dObject = &d3d;
        const std::string bm = folder_.path() + "/src/bm";
        const std::string texture = folder_.path() + "/src/texture";
        std::string error;
        ASSERT_TRUE(m3r_tool::compileEffects(MAROVIN_EFFECT_SOURCES, bm, error)) << error;
        ASSERT_TRUE(m3r_tool::compileAssets(MAROVIN_EFFECT_SOURCES, texture, error)) << error;
        for (const auto& [name, bytes] : extraEffects()) {
            archive_test::writeBytes(bm + "/" + name, bytes);
        }
        // An image the texture manager cannot decode.
        archive_test::writeBytes(texture + "/broken.dds", archive_test::bytesOf("DDS nonsense"));
        archive::packFolder(bm, folder_.path() + "/Contents/bm", archive::PackMode::Plain);
        archive::packFolder(texture, folder_.path() + "/Contents/texture",
                            archive::PackMode::Compressed);
        createArchiveManager();
        textureManager = &textures_;
        manager_ = new BMManager(d3d.device());
        bmManager = manager_;
    }
    void TearDown() override {
        bmManager = nullptr;
        if (manager_ != nullptr) {
            manager_->release();
        }
        textures_.clear();
        textureManager = nullptr;
        destroyArchiveManager();
        d3dObject = previousObject_;
        DeviceFixture::TearDown();
    }

    static void step(BMEffect& effect, int updates) {
        for (int i = 0; i < updates; ++i) {
            effect.update();
        }
    }

    archive_test::ArchiveFolder folder_;
    TextureManager textures_;
    BMManager* manager_ = nullptr;
    D3DObject* previousObject_ = nullptr;
};

}  // namespace effect_test
