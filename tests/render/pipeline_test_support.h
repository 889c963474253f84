/*
 * Stands in for the sprite side of the frame pipeline, so tests can read what the render code
 * asked for. The fake pass logs frame-wide calls by name in the order they came, and keeps the
 * outcome of batch and sprite calls in plain fields. The fixture puts that pass into the global
 * framePasses at set-up; a test then calls device() to build the D3DObject, and effectTarget()
 * works only after that. SpriteManager and Sprite are complete global classes here, so a program
 * using this header must not hold another definition of either.
 */
#pragma once
// Fakes of the views the frame pipeline draws through, and a device fixture
// that installs them with the D3DObject as the process-wide one.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/render/frame_passes.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"
#include "tests/render/render_test_support.h"

// The fakes' sprite batch and sprite.
class SpriteManager {
public:
    int32_t id = 0;
    NameId image;
    // Shares ownership of the texture, which is why the batches have to be dropped before the
    // device is destroyed.
    std::shared_ptr<::Texture> texture;
    int32_t sprites = 0;
};
class Sprite {
public:
    // Not owned. It points at a batch kept alive by the fake pass's lists and must not be followed
    // once those are cleared.
    SpriteManager* batch = nullptr;
    int32_t layer = -1;
    float x = 0, y = 0, w = 0, h = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int32_t visible = 1;
    uint32_t colour = 0;
    uint8_t imgState = 0;
    bool vanished = false;
};

namespace render_test {

// Records what the pipeline asks of the sprite pass; batches by image name.
class FakeSpritePass final : public SpritePassView {
public:
    std::vector<std::string> calls;
    std::map<NameId, std::shared_ptr<SpriteManager>> registered;
    // Held by pointer so that a Sprite handed out by createSprite keeps its address when the
    // vector grows.
    std::vector<std::unique_ptr<Sprite>> sprites;
    std::vector<int32_t> removedIds;
    // Holds each batch made by createUnnamedBatch, named later or not. It also lets setBatchImage
    // get from a plain reference back to the shared owner.
    std::vector<std::shared_ptr<SpriteManager>> created;
    int32_t nextId = 1;
    // What drawQuad returns; a test sets it to true to take the path where the pass says it has
    // drawn the quad.
    bool quadWriter = false;

    void resetWriteOffsets() override { calls.push_back("resetWriteOffsets"); }
    void bindBuffers() override { calls.push_back("bindBuffers"); }
    bool drawQuad(const SpriteVertex*) override {
        calls.push_back("drawQuad");
        return quadWriter;
    }
    void resetCircleRingOffsets() override { calls.push_back("resetCircleRingOffsets"); }
    void update() override { calls.push_back("update"); }
    void refreshTextImages(bool alt) override {
        calls.push_back(alt ? "refreshTextImagesAlt" : "refreshTextImages");
    }
    void topUpAllocators() override { calls.push_back("topUp"); }
    void drawLayersLow() override { calls.push_back("drawLayersLow"); }
    void drawLayersHigh() override { calls.push_back("drawLayersHigh"); }

    std::shared_ptr<SpriteManager> findBatch(NameId image) override {
        const auto it = registered.find(image);
        return it != registered.end() ? it->second : nullptr;
    }
    std::shared_ptr<SpriteManager> createUnnamedBatch() override {
        auto batch = std::make_shared<SpriteManager>();
        batch->id = nextId++;
        created.push_back(batch);
        return batch;
    }
    void setBatchImage(SpriteManager& batch, NameId image,
                       const std::shared_ptr<::Texture>& texture) override {
        batch.image = image;
        batch.texture = texture;
        // Named batches are found again by their image name.
        for (const auto& b : created) {
            if (b.get() == &batch) {
                // emplace keeps the first batch registered under a name, so a second batch given
                // the same image is not the one findBatch returns.
                registered.emplace(image, b);
            }
        }
    }
    Sprite* createSprite(SpriteManager& batch, float w, float h) override {
        sprites.push_back(std::make_unique<Sprite>());
        Sprite& s = *sprites.back();
        s.batch = &batch;
        s.w = w;
        s.h = h;
        ++batch.sprites;
        return &s;
    }
    // Notes the id and nothing more: the batch stays in both lists, so findBatch still returns it
    // after its removal.
    void removeBatchById(SpriteManager& batch) override { removedIds.push_back(batch.id); }
    void setSpriteLayer(Sprite& s, int32_t layer) override { s.layer = layer; }
    void setSpritePosition(Sprite& s, float x, float y) override {
        s.x = x;
        s.y = y;
    }
    void setSpriteSize(Sprite& s, float w, float h) override {
        s.w = w;
        s.h = h;
    }
    void setSpriteUV(Sprite& s, float u0, float v0, float u1, float v1) override {
        s.u0 = u0;
        s.v0 = v0;
        s.u1 = u1;
        s.v1 = v1;
    }
    void setSpriteVisible(Sprite& s, int32_t visible) override { s.visible = visible; }
    void setSpriteColor(Sprite& s, int32_t a, int32_t r, int32_t g, int32_t b) override {
        // Packs the parts as alpha, red, green, blue from the top byte down, so 255, 16, 32, 48
        // gives 0xFF102030. The masks keep the low eight bits, so 256 becomes 0 and does not spill
        // into its neighbour.
        s.colour = (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) |
                   (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
    }
    void setSpriteImgState(Sprite& s, uint8_t state) override { s.imgState = state; }
    void vanishSprite(Sprite& s) override { s.vanished = true; }
};

// A device on the hidden window whose D3DObject is the process-wide one,
// with the fake sprite pass installed.
class PipelineFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        previousObject_ = d3dObject;
        previousPasses_ = framePasses;
        // Starts from a fresh set, so a view installed by an earlier test is not drawn through
        // here.
        framePasses = FramePasses{};
        framePasses.sprites = &sprites_;
    }
    void TearDown() override {
        // Null when the test never called device().
        if (object_ != nullptr) {
            object_->releaseRenderTargets();
        }
        // The fake batches hold textures: they go before the device.
        sprites_.registered.clear();
        sprites_.created.clear();
        framePasses = previousPasses_;
        DeviceFixture::TearDown();
        d3dObject = previousObject_;
    }
    // Builds a new object on each call, and the one before is destroyed as object_ is replaced.
    // Call it once per test and keep the reference.
    D3DObject& device() {
        D3DObject& d3d = ready();
        d3dObject = &d3d;
        return d3d;
    }
    HRESULT effectTarget(int32_t index, int32_t w, int32_t h, int32_t depthWanted = 1) {
        return object_->createRenderTarget(index, w, h, kRenderTargetEffect,
                                           platform::gfx::Format::A8R8G8B8,
                                           platform::gfx::Format::D16, depthWanted);
    }

    FakeSpritePass sprites_;

private:
    D3DObject* previousObject_ = nullptr;
    FramePasses previousPasses_;
};

}  // namespace render_test
