// Shader effects from the "effect" pack and their cache: weights, pending
// values, pass limits, device reset, failed loads.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numeric>
#include <tuple>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/effect.h"
#include "Src/render/post_effects.h"
#include "Src/runtime/game_info.h"
#include "platform/gfx/device.h"
#include "tests/render/pipeline_test_support.h"
#include "tests/support/reference_image.h"

namespace render_test {
namespace {

using namespace platform::gfx;

const char* const kBright =
    "param texture g_MeshTexture\nparam float g_bright\nparam float g_bright2\n"
    "param float[8] g_weight\nparam float4x4 g_mWorld\n"
    "sampler s texture g_MeshTexture\n"
    "vertex V\nvoid main() { gl_Position = vellisFromScreen(aPosition); }\nend\n"
    "fragment F\nvoid main() { vellis_Color = texture(s, vec2(0.5)) * g_bright * g_weight[1] * "
    "g_mWorld[0][0]; }\nend\n"
    "technique RenderScene\npass P0 V F\n";

// A game folder whose "effect" pack holds the given files, the archive
// manager over it, a device and the effect manager as the global ones.
class EffectFixture : public PipelineFixture {
protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        previousManager_ = effectManager;
        effectManager = &manager_;
        device();
    }
    void TearDown() override {
        manager_.clear();
        effectManager = previousManager_;
        if (archiveManager != nullptr) {
            destroyArchiveManager();
        }
        std::filesystem::current_path(previousFolder_);
        PipelineFixture::TearDown();
    }
    // Packs the files (name, text) as the "effect" pack and opens it anew.
    void pack(const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string source = folder_.path() + "/src/effect";
        std::filesystem::remove_all(source);
        std::filesystem::create_directories(source);
        for (const auto& [name, text] : files) {
            std::ofstream(source + "/" + name, std::ios::binary) << text;
        }
        if (archiveManager != nullptr) {
            destroyArchiveManager();
        }
        archive::packFolder(source, folder_.path() + "/Contents/effect", archive::PackMode::Plain);
        createArchiveManager();
    }
    int count(const std::string& needle) const {
        const std::string text = log_.text();
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos;
             at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

    test_support::TempDir folder_;
    EffectManager manager_;

private:
    std::filesystem::path previousFolder_;
    EffectManager* previousManager_ = nullptr;
};

TEST(EffectWeightsTest, EightNormalisedWeightsOfSixteenTaps) {
    const std::array<float, 8> w = Effect::gaussWeights();
    const float expected[8] = {0.0891f, 0.0856f, 0.0790f, 0.0701f,
                               0.0597f, 0.0489f, 0.0385f, 0.0291f};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(w[i], expected[i], 0.00005f) << i;
    }
    EXPECT_NEAR(2.0f * std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-6f);
}

TEST_F(EffectFixture, OneReadPerSceneAndAnotherAfterTheSwitch) {
    pack({{"ExtractBrightness.fxo", kBright}});
    const auto first = manager_.getEffect("ExtractBrightness.fx");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->usable());
    EXPECT_TRUE(first->hasName("ExtractBrightness.fxo"));
    // The pack now holds a broken file: a cached effect reads nothing.
    pack({{"ExtractBrightness.fxo", "broken\n"}});
    EXPECT_EQ(manager_.getEffect("ExtractBrightness.fx"), first);
    EXPECT_EQ(manager_.getEffect(NameId::intern("ExtractBrightness.fx")), first);
    EXPECT_EQ(count("unknown statement 'broken'"), 0);
    // After the scene switch the entry is read again.
    manager_.clear();
    EXPECT_EQ(manager_.getEffect("ExtractBrightness.fx"), nullptr);
    EXPECT_EQ(count("unknown statement 'broken'"), 1);
}

TEST_F(EffectFixture, FailedLoadKeepsNoEntryLogsOnceAndRetriesAfterTheSwitch) {
    pack({{"Bad.fxo", "technique T\n"}, {"Good.fxo", kBright}});
    EXPECT_EQ(manager_.load("Bad.fx"), nullptr);
    EXPECT_EQ(manager_.count(), 0u);
    EXPECT_EQ(manager_.findCachedByName("Bad.fx"), nullptr);
    // The failure lines of the effect and of the manager, and one line
    // naming the effect whose passes are skipped.
    EXPECT_EQ(count("effect.cpp:"), 2);
    EXPECT_EQ(count("  FAILED\nD3DERR_INVALIDCALL\n"), 2);
    EXPECT_EQ(count("Bad.fxo: line 2: technique 'T' has no pass"), 1);
    EXPECT_EQ(count("Effect Bad.fx unusable"), 1);
    // Later requests answer empty at once; a reset walks only usable ones.
    EXPECT_EQ(manager_.getEffect("Bad.fx"), nullptr);
    EXPECT_NE(manager_.getEffect("Good.fx"), nullptr);
    manager_.onLostDevice();
    manager_.onResetDevice();
    EXPECT_EQ(count("Effect Bad.fx unusable"), 1);
    EXPECT_EQ(manager_.count(), 1u);
    manager_.clear();
    EXPECT_EQ(manager_.getEffect("Bad.fx"), nullptr);
    EXPECT_EQ(count("Effect Bad.fx unusable"), 2);
}

TEST_F(EffectFixture, BeginPassAtOrAboveThePassCountDoesNothing) {
    pack({{"E.fxo", kBright}});
    const auto e = manager_.getEffect("E.fx");
    ASSERT_NE(e, nullptr);
    e->setTechnique();
    uint32_t passes = 0;
    e->begin(passes);
    EXPECT_EQ(passes, 1u);
    for (const uint32_t pass : {1u, 2u, 100u}) {
        e->beginPass(pass);
        EXPECT_EQ(object_->device()->passProgram(), nullptr) << pass;
    }
    e->beginPass(0);
    EXPECT_NE(object_->device()->passProgram(), nullptr);
    e->endPass();
    e->end();
    EXPECT_EQ(object_->device()->passProgram(), nullptr);
    EXPECT_EQ(count("FAILED"), 0);
}

TEST_F(EffectFixture, PendingValuesLastOneWinsAndSurviveADeviceReset) {
    pack({{"E.fxo", kBright}});
    const auto e = manager_.getEffect("E.fx");
    ASSERT_NE(e, nullptr);
    const NameId weight = NameId::intern("g_weight");
    const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float b[3] = {9, 10, 11};
    e->setFloatArrayParam(weight, a, 8);
    e->setFloatArrayParam(weight, b, 3);
    e->setFloatParam(NameId::intern("g_bright"), 0.25f);
    platform::gfx::Matrix m;
    m.m[0] = 3.0f;
    e->setMatrixParam(NameId::intern("g_mWorld"), m);
    e->commitParams();
    ShaderEffect& shader = *e->shaderEffect();
    EXPECT_EQ(std::vector<float>(shader.floats("g_weight"), shader.floats("g_weight") + 4),
              (std::vector<float>{9, 10, 11, 0}));
    // Values set on the effect directly are overwritten by the pending ones
    // when the device comes back, without any call by the effect's users.
    ASSERT_EQ(shader.setFloat("g_bright", 0.0f), S_OK);
    ASSERT_EQ(shader.setFloatArray("g_weight", a, 8), S_OK);
    ASSERT_EQ(object_->reset(false), S_OK);
    EXPECT_EQ(shader.floats("g_bright")[0], 0.25f);
    EXPECT_EQ(shader.floats("g_weight")[0], 9.0f);
    EXPECT_EQ(shader.floats("g_weight")[3], 4.0f);
    EXPECT_EQ(shader.floats("g_mWorld")[0], 3.0f);
}

// A texture of the default pool set on an effect is let go when the device
// is lost (else the reset fails); a managed one stays set across the reset.
TEST_F(EffectFixture, LostDeviceLetsGoOfDefaultPoolTexturesOnly) {
    pack({{"E.fxo", kBright}});
    const auto e = manager_.getEffect("E.fx");
    ASSERT_NE(e, nullptr);
    for (const auto& [pool, kept] : {std::pair{Pool::Default, false}, {Pool::Managed, true}}) {
        SCOPED_TRACE(static_cast<int>(pool));
        platform::gfx::Texture* texture = nullptr;
        ASSERT_EQ(object_->device()->createTexture(
                      8, 8, 1, pool == Pool::Default ? usage::kRenderTarget : 0u,
                      Format::A8R8G8B8, pool, &texture),
                  S_OK);
        ASSERT_EQ(e->shaderEffect()->setTexture("g_MeshTexture", texture), S_OK);
        texture->release();  // the effect holds the only reference now
        EXPECT_EQ(object_->reset(false), S_OK);
        EXPECT_EQ(e->shaderEffect()->texture("g_MeshTexture") != nullptr, kept);
    }
    ASSERT_EQ(e->shaderEffect()->setTexture("g_MeshTexture", nullptr), S_OK);
}

TEST_F(EffectFixture, MeshTextureUnbindsStageZeroEvenWhenEmpty) {
    pack({{"E.fxo", kBright}});
    const auto e = manager_.getEffect("E.fx");
    ASSERT_EQ(effectTarget(6, 64, 64), S_OK);
    const std::shared_ptr<::Texture> source = object_->getRenderTarget(6)->getTexture();
    e->setMeshTexture(source);
    EXPECT_EQ(e->shaderEffect()->texture("g_MeshTexture"), source->d3dTexture());
    Device& d = *object_->device();
    d.setTexture(0, source->d3dTexture());
    object_->currentTexture_ = 7;
    e->setMeshTexture(nullptr);
    EXPECT_EQ(d.texture(0), nullptr);
    EXPECT_EQ(object_->currentTexture_, 0);
    EXPECT_EQ(e->shaderEffect()->texture("g_MeshTexture"), nullptr);
}

TEST_F(EffectFixture, BrightnessSetsTheTechniqueAndBothValues) {
    pack({{"E.fxo", kBright}});
    const auto e = manager_.getEffect("E.fx");
    e->setBright(0.5f, 2.0f);
    EXPECT_EQ(e->shaderEffect()->floats("g_bright")[0], 0.5f);
    EXPECT_EQ(e->shaderEffect()->floats("g_bright2")[0], 2.0f);
    EXPECT_EQ(e->shaderEffect()->technique(), 0);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

std::string contentEffect(const std::string& name) {
    std::ifstream in(MAROVIN_REFERENCE_DIR "/../../../content/effect/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frame's targets and quads over the shipped blur effects, with every
// step of a frame recorded.
class FrameFixture : public EffectFixture {
protected:
    void SetUp() override {
        EffectFixture::SetUp();
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* name : {"ExplodeBlur.fxo", "PressureBlur.fxo", "ExtractBrightness.fxo",
                                 "GauseFilter2.fxo", "NoFilter.fxo", "AddTextures.fxo",
                                 "AddTextures2.fxo", "MultipleTextures.fxo"}) {
            files.emplace_back(name, contentEffect(name));
        }
        pack(files);
        previousInfo_ = gameInfo;
        gameInfo = &game_;
        object_->setDefaultRenderState();
        object_->frameTrace_ = [this](const FrameEvent& e) { events_.push_back(e); };
    }
    void TearDown() override {
        object_->frameTrace_ = nullptr;
        gameInfo = previousInfo_;
        EffectFixture::TearDown();
    }
    void makeTargets(std::initializer_list<int32_t> indices) {
        ASSERT_EQ(object_->createRenderTarget(0, 0, 0, kRenderTargetBackBuffer, Format::A8R8G8B8,
                                              Format::D16, 1),
                  S_OK);
        for (const int32_t i : indices) {
            ASSERT_EQ(effectTarget(i, 1024, 1024), S_OK);
        }
        for (const int32_t i : {1, 2, 8}) {
            object_->createRenderSprite(i, 1024, 1024);
        }
    }
    // Targets 2 to 13 and 20, 21 at their start-up sizes, render sprites
    // 1 to 8: everything the post effects and the shadow map draw with.
    void makeAllTargets() {
        makeTargets({2, 3, 6, 4, 20});
        for (const auto& [index, size] : {std::pair{5, 512}, {8, 256}, {9, 256}, {10, 128},
                                          {11, 128}, {12, 64}, {13, 64}}) {
            ASSERT_EQ(effectTarget(index, size, size), S_OK);
        }
        ASSERT_EQ(effectTarget(21, 1024, 512), S_OK);
        for (const int32_t i : {3, 4, 5, 6, 7}) {
            object_->createRenderSprite(i, 1024, 1024);
        }
    }
    int quads() const {
        int n = 0;
        for (const FrameEvent& e : events_) {
            n += e.kind == FrameEvent::kQuad || e.kind == FrameEvent::kQuad3D ? 1 : 0;
        }
        return n;
    }
    const float* param(const char* effect, const char* name) {
        const auto e = manager_.getEffect(effect);
        return e != nullptr ? e->shaderEffect()->floats(name) : nullptr;
    }
    const void* textureOf(int32_t target) {
        return object_->getRenderTarget(target)->getTexture().get();
    }
    // The effect passes of the frame as "name<-target".
    std::vector<std::string> blurs() {
        std::vector<std::string> out;
        for (size_t i = 0; i < events_.size(); ++i) {
            if (events_[i].kind == FrameEvent::kQuad3D) {
                for (const int32_t t : {2, 3}) {
                    if (events_[i].texture == textureOf(t)) {
                        out.push_back(std::string(events_[i - 1].name) + "<-" + std::to_string(t));
                    }
                }
            }
        }
        return out;
    }
    // The last screen quad of render sprite `index`.
    const FrameEvent* lastQuad(int32_t index) {
        const FrameEvent* found = nullptr;
        for (const FrameEvent& e : events_) {
            if (e.kind == FrameEvent::kQuad && e.index == index) {
                found = &e;
            }
        }
        return found;
    }
    int targetsMade(int32_t index) {
        int n = 0;
        for (const FrameEvent& e : events_) {
            n += e.kind == FrameEvent::kTarget && e.index == index ? 1 : 0;
        }
        return n;
    }

    GameInfo game_;
    std::vector<FrameEvent> events_;

private:
    GameInfo* previousInfo_ = nullptr;
};

TEST_F(FrameFixture, BlursPingPongAndTheCompositionReadsTheLastWritten) {
    makeTargets({2, 3, 6});
    struct Case {
        double half, power, pressure;
        int32_t blurOn;
        std::vector<std::string> blurs;
        int32_t composed;
    };
    const Case cases[] = {
        {1, 2, 1, 1, {"ExplodeBlur.fxo<-2", "PressureBlur.fxo<-3"}, 2},
        {0, 2, 0, 1, {"ExplodeBlur.fxo<-2"}, 3},
        {0, 2, 1, 1, {"ExplodeBlur.fxo<-2", "PressureBlur.fxo<-3"}, 2},
        {0, 0, 0, 1, {}, 2},
        {1, 2, 1, 0, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.half << " " << c.power << " " << c.pressure << " "
                                        << c.blurOn);
        game_.setGlobalVar("blurhalf", c.half);
        game_.setGlobalVar("blurpower", c.power);
        game_.setGlobalVar("pressureblurpower", c.pressure);
        info_.blurEnabled_ = c.blurOn;
        events_.clear();
        ASSERT_EQ(object_->render(), S_OK);
        EXPECT_EQ(blurs(), c.blurs);
        const FrameEvent* composed = lastQuad(2);
        ASSERT_NE(composed, nullptr);
        EXPECT_EQ(composed->texture, textureOf(c.composed));
    }
    EXPECT_EQ(count("FAILED"), 0) << log_.text().substr(log_.text().size() - 600);
}

TEST_F(FrameFixture, BlurCentreAndTexelReachTheEffect) {
    makeTargets({2, 3});
    explodeBlur(2, 3, 512.0f, 288.0f, 0.0f);
    const auto e = manager_.getEffect("ExplodeBlur.fx");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->shaderEffect()->floats("g_cx")[0], 0.5f);
    EXPECT_EQ(e->shaderEffect()->floats("g_cy")[0], 0.28125f);
    EXPECT_EQ(e->shaderEffect()->floats("g_TU")[0], 0.0009765625f);
    EXPECT_EQ(e->shaderEffect()->floats("g_BlurPower")[0], 0.0f);
}

TEST_F(FrameFixture, ScreenBrightnessOverlayAlpha) {
    makeTargets({2, 3, 6});
    // A value that is not a number or whose product lies beyond the int
    // range truncates to INT32_MIN, whose low eight bits are 0.
    for (const auto& [value, alpha] : {std::pair{0.5, 100}, {1.5, 44}, {0.0, -1},
                                       {std::nan(""), 0}, {1e300, 0}, {-1e300, 0}}) {
        SCOPED_TRACE(value);
        game_.setGlobalVar("screenbrightness", value);
        events_.clear();
        object_->render();
        const FrameEvent* overlay = lastQuad(8);
        if (alpha < 0) {
            EXPECT_EQ(overlay, nullptr);
        } else {
            ASSERT_NE(overlay, nullptr);
            EXPECT_EQ(overlay->colour, static_cast<uint32_t>(alpha) << 24);
        }
    }
}

TEST_F(FrameFixture, RedrawRequestRedrawsTheLayerOnceAndAStillSceneKeepsIt) {
    makeTargets({2, 3, 6});
    object_->stopCameraMotion();
    object_->render();
    events_.clear();
    object_->render();
    EXPECT_EQ(targetsMade(6), 0);
    game_.setGlobalVar("resetredrawneeded", 1);
    object_->render();
    EXPECT_EQ(targetsMade(6), 1);
    EXPECT_EQ(game_.getGlobalVar("resetredrawneeded"), 0.0);
    events_.clear();
    object_->render();
    EXPECT_EQ(targetsMade(6), 0);
}

TEST_F(FrameFixture, AFrameWithoutItsTargetsIsStillDrawn) {
    makeTargets({});
    game_.setGlobalVar("blurpower", 2);
    game_.setGlobalVar("resetredrawneeded", 1);
    EXPECT_EQ(object_->render(), S_OK);
    EXPECT_EQ(object_->renderTargets().size(), 1u);
    EXPECT_EQ(blurs(), std::vector<std::string>{});
}

TEST_F(FrameFixture, PostEffectQuadsAndSkips) {
    makeAllTargets();
    struct Case {
        const char* what;
        int32_t (*pass)();
        const char* variable;
        double value;
        int quads;
    };
    const Case cases[] = {
        {"bloom", renderBloom, "hdr_bloom", 0.5, 8},
        {"bloom at 0", renderBloom, "hdr_bloom", 0.0, 0},
        {"bloom at 1", renderBloom, "hdr_bloom", 1.0, 0},
        {"half bloom at 0 still draws", renderBloomHalf, "hdr_bloom", 0.0, 4},
        {"star", renderStar, "hdr_star", 0.5, 15},
        {"star at 0", renderStar, "hdr_star", 0.0, 0},
        {"star at 1", renderStar, "hdr_star", 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_.setGlobalVar(c.variable, c.value);
        events_.clear();
        EXPECT_EQ(c.pass(), 0);
        EXPECT_EQ(quads(), c.quads);
    }
    EXPECT_EQ(count("FAILED"), 0) << log_.text().substr(log_.text().size() - 600);
}

TEST_F(FrameFixture, CompositeColourBytesAndParameters) {
    makeAllTargets();
    const float lowest = static_cast<float>(INT32_MIN);
    struct Case {
        const char* what;
        std::array<double, 4> argb;  // hdr_alpha, hdr_red, hdr_green, hdr_blue
        uint32_t colour;
        std::array<float, 4> params;  // times 1/255
    };
    const Case cases[] = {
        // Low eight bits of each: alpha 256 -> 0, red -1 -> 255.
        {"in the int range", {256, -1, 7, 0}, 0x00FF0700u, {256.0f, -1.0f, 7.0f, 0.0f}},
        // Not a number or beyond the int range: INT32_MIN, whose low eight
        // bits are 0.
        {"beyond it", {std::nan(""), 1e300, -1e300, 4294967296.0}, 0u,
         {lowest, lowest, lowest, lowest}},
    };
    const char* const variables[] = {"hdr_alpha", "hdr_red", "hdr_green", "hdr_blue"};
    const char* const params[] = {"g_alpha", "g_red", "g_green", "g_blue"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < 4; ++i) {
            game_.setGlobalVar(variables[i], c.argb[i]);
        }
        events_.clear();
        addTextures({4, 9, 11, 13});
        const FrameEvent* quad = lastQuad(2);
        ASSERT_NE(quad, nullptr);
        EXPECT_EQ(quad->colour, c.colour);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(param("AddTextures.fx", params[i])[0], c.params[i] * (1.0f / 255.0f))
                << params[i];
        }
    }
}

TEST_F(FrameFixture, HalfBloomDoublesTheSecondBrightnessAndBlursAt256) {
    makeAllTargets();
    game_.setGlobalVar("hdr_bloom", 0.5);
    game_.setGlobalVar("hdr_bloom2", 0.3);
    renderBloomHalf();
    EXPECT_EQ(param("ExtractBrightness.fx", "g_bright")[0], 0.5f);
    EXPECT_EQ(param("ExtractBrightness.fx", "g_bright2")[0], 2.0f * 0.3f);
    const float* width = param("GauseFilter2.fx", "g_mapWidthDiv");
    const float* height = param("GauseFilter2.fx", "g_mapHeightDiv");
    ASSERT_NE(width, nullptr);
    ASSERT_NE(height, nullptr);
    for (int i = 0; i < 8; ++i) {
        const float expected = static_cast<float>(7 - 2 * i) / 256.0f;  // 0.02734375 down
        EXPECT_EQ(width[i], expected) << i;
        EXPECT_EQ(height[i], -expected) << i;
    }
    EXPECT_EQ(width[0], 0.02734375f);
}

TEST_F(FrameFixture, EachBlurClearsItsDestinationBeforeDrawing) {
    makeTargets({2, 3, 6});
    game_.setGlobalVar("blurpower", 2);
    game_.setGlobalVar("pressureblurpower", 1);
    object_->render();
    // After each blur's target switch, a colour and depth clear comes before
    // its quad.
    std::vector<int32_t> cleared;
    int32_t target = -1;
    bool clearedSinceSwitch = false;
    for (const FrameEvent& e : events_) {
        if (e.kind == FrameEvent::kTarget) {
            target = e.index;
            clearedSinceSwitch = false;
        } else if (e.kind == FrameEvent::kClear && (e.flags & clear::kTarget) != 0) {
            clearedSinceSwitch = true;
        } else if (e.kind == FrameEvent::kQuad3D && clearedSinceSwitch) {
            cleared.push_back(target);
        }
    }
    EXPECT_EQ(cleared, (std::vector<int32_t>{3, 2}));
}

// A mesh pass with geometry that records the shadow map's two passes.
class MeshesWithGeometry final : public MeshPassView {
public:
    uint32_t vertexTotal() const override { return 4; }
    uint32_t indexTotal() const override { return 6; }
    void createShadowMap() override { ++shadowMaps; }
    int shadowMaps = 0;
};

TEST_F(FrameFixture, ShadowMapFromQualityTwoAndBloomAtThree) {
    makeAllTargets();
    MeshesWithGeometry meshes;
    framePasses.meshes = &meshes;
    game_.setGlobalVar("hdr_bloom", 0.5);
    game_.setGlobalVar("hdr_mode", 1);
    for (const auto& [quality, shadow, bloom] :
         {std::tuple{1, false, false}, {2, true, false}, {3, true, true}}) {
        SCOPED_TRACE(quality);
        info_.quality_ = quality;
        game_.setGlobalVar("resetredrawneeded", 1);
        meshes.shadowMaps = 0;
        events_.clear();
        object_->render();
        EXPECT_EQ(meshes.shadowMaps, shadow ? 1 : 0);
        EXPECT_EQ(targetsMade(20), shadow ? 1 : 0);
        EXPECT_EQ(targetsMade(4), bloom ? 1 : 0);
    }
    framePasses.meshes = nullptr;
}

// The bloom passes leave their sources set on the effects; the device must
// still reset after such a frame, and the next frame blooms again.
TEST_F(FrameFixture, ADeviceResetAfterABloomFrameSucceedsAndBloomGoesOn) {
    makeAllTargets();
    MeshesWithGeometry meshes;
    framePasses.meshes = &meshes;
    game_.setGlobalVar("hdr_bloom", 0.5);
    game_.setGlobalVar("hdr_mode", 1);
    info_.quality_ = 3;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        game_.setGlobalVar("resetredrawneeded", 1);
        events_.clear();
        EXPECT_EQ(object_->render(), S_OK);
        EXPECT_EQ(targetsMade(4), 1);
        const auto extract = manager_.getEffect("ExtractBrightness.fx");
        if (extract == nullptr) {
            ADD_FAILURE() << "no brightness effect";
            break;
        }
        EXPECT_NE(extract->shaderEffect()->texture("g_MeshTexture"), nullptr);
        EXPECT_EQ(object_->reset(false), S_OK);
        EXPECT_EQ(extract->shaderEffect()->texture("g_MeshTexture"), nullptr)
            << "a render-target texture is let go with the device";
    }
    EXPECT_EQ(count("Reset 呼び出し失敗"), 0);
    framePasses.meshes = nullptr;
}

TEST_F(FrameFixture, CompositionQuadAndClearsByMode) {
    makeTargets({2, 3, 6});
    struct Case {
        const char* what;
        int32_t windowed;
        int32_t wideScreen;
        int32_t width, height;
        int32_t blurPosX;
        platform::gfx::Rect32 quad;  // setRect's x, y, w, h
        std::vector<platform::gfx::Rect32> clears;  // the black or red ones, in order
    };
    const Case cases[] = {
        {"window shifted", 1, 1, 1024, 576, 10, {10, 0, 1024, 1024}, {}},
        {"full screen with the black frame", 0, 0, 1920, 1080, 0, {0, 48, 1920, 1728},
         {{0, 0, 1920, 96}, {0, 1019, 1920, 1080}}},
        {"black frame shifted", 0, 0, 1920, 1080, 10, {18, 48, 1920, 1728},
         {{0, 0, 1920, 96}, {0, 1019, 1920, 1080}}},
        // The offset scaled to the screen without overflowing the product.
        {"black frame shifted far", 0, 0, 1920, 1080, 3000000, {5625000, 48, 1920, 1728},
         {{0, 0, 1920, 96}, {0, 1019, 1920, 1080}}},
        {"full screen without it", 0, 1, 1920, 1080, 0, {0, 0, 1920, 1920},
         {{0, 0, 1920, 1080}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        object_->windowed_ = c.windowed;
        info_.wideScreen_ = c.wideScreen;
        info_.clientWidth_ = c.width;
        info_.clientHeight_ = c.height;
        game_.setGlobalVar("blurposx", c.blurPosX);
        events_.clear();
        object_->render();
        const FrameEvent* quad = lastQuad(2);
        ASSERT_NE(quad, nullptr);
        const auto& corners = quad->sprite->screenCorners_;
        EXPECT_EQ(corners[0].x, static_cast<float>(c.quad.left) - 0.5f);
        EXPECT_EQ(corners[0].y, static_cast<float>(c.quad.top) - 0.5f);
        EXPECT_EQ(corners[3].x, static_cast<float>(c.quad.left + c.quad.right) - 0.5f);
        EXPECT_EQ(corners[3].y, static_cast<float>(c.quad.top + c.quad.bottom) - 0.5f);
        // The clears on the back buffer after its background clear and the
        // blur-slot clear: only the frame's own.
        std::vector<platform::gfx::Rect32> clears;
        bool backBuffer = false;
        int skipped = 0;
        for (const FrameEvent& e : events_) {
            if (e.kind == FrameEvent::kTarget) {
                backBuffer = e.index == 0;
            } else if (backBuffer && e.kind == FrameEvent::kClear && skipped++ >= 2) {
                clears.push_back(e.rect);
            }
        }
        ASSERT_EQ(clears.size(), c.clears.size());
        for (size_t i = 0; i < clears.size(); ++i) {
            EXPECT_EQ(clears[i].left, c.clears[i].left) << i;
            EXPECT_EQ(clears[i].top, c.clears[i].top) << i;
            EXPECT_EQ(clears[i].right, c.clears[i].right) << i;
            EXPECT_EQ(clears[i].bottom, c.clears[i].bottom) << i;
        }
    }
}

// Reference images of the post effects and the blurs over a fixed test
// picture, read back from the target each one writes (every fourth pixel of
// its upper 1024 × 576).
class PostEffectImage : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        makeAllTargets();
        for (const auto& [name, value] :
             {std::pair{"hdr_bloom", 0.6}, {"hdr_bloom2", 0.4}, {"hdr_alpha", 200.0},
              {"hdr_red", 255.0}, {"hdr_green", 255.0}, {"hdr_blue", 255.0}, {"hdr_star", 0.7},
              {"hdr_star2", 0.5}}) {
            game_.setGlobalVar(name, value);
        }
    }
    // A dark ground with a white square, a yellow bar and a small red square.
    void paint(int32_t target) {
        ASSERT_EQ(object_->setRenderTarget(target), S_OK);
        Device& d = *object_->device();
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF101828u, 1.0f, 0);
        const std::pair<Rect32, uint32_t> spots[] = {{{200, 150, 260, 210}, 0xFFFFFFFFu},
                                                     {{500, 300, 700, 320}, 0xFFFFE040u},
                                                     {{800, 100, 840, 140}, 0xFFFF3030u}};
        for (const auto& [rect, colour] : spots) {
            d.clear(&rect, clear::kTarget, colour, 1.0f, 0);
        }
    }
    // Every pixel of the target's colour surface.
    std::vector<uint32_t> targetPixels(int32_t target) {
        std::vector<uint32_t> full;
        EXPECT_EQ(object_->device()->readPixels(object_->getRenderTarget(target)->colourSurface(),
                                                full),
                  S_OK);
        return full;
    }
    vellis_tools::Image sample(int32_t target) {
        const std::vector<uint32_t> full = targetPixels(target);
        vellis_tools::Image image{256, 144, {}};
        for (size_t y = 0; y < 144 && full.size() >= 1024 * 576; ++y) {
            for (size_t x = 0; x < 256; ++x) {
                image.argb.push_back(full[y * 4 * 1024 + x * 4]);
            }
        }
        return image;
    }
};

TEST_F(PostEffectImage, BloomStarAndBothBlursOverTheTestPicture) {
    struct Case {
        const char* name;
        int32_t source;
        int32_t written;
        std::function<void()> pass;
    };
    const Case cases[] = {
        {"bloom", 6, 6, [] { renderBloom(); }},
        {"bloom_half", 6, 6, [] { renderBloomHalf(); }},
        {"star", 6, 6, [] { renderStar(); }},
        {"explode_blur", 2, 3, [] { explodeBlur(2, 3, 512.0f, 288.0f, 2.0f); }},
        {"pressure_blur", 2, 3, [] { pressureBlur(2, 3, 300.0f, 200.0f, 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint(c.source);
        c.pass();
        test_support::expectReferenceImage(
            std::string(MAROVIN_REFERENCE_DIR) + "/post_effect_" + c.name + ".png",
            sample(c.written));
    }
    EXPECT_EQ(count("FAILED"), 0) << log_.text();
}

// Windowed and unshifted, the frame's picture is copied over the whole back
// buffer: the back buffer's clears are of depth alone, and every pixel is
// the picture's. Shifted, the part left uncovered is cleared black.
TEST_F(PostEffectImage, APictureCopiedOverTheWholeBackBufferNeedsNoColourClear) {
    object_->windowed_ = 1;
    struct Case {
        const char* what;
        int32_t shift;
        bool colourCleared;
    };
    const Case cases[] = {{"unshifted", 0, false}, {"shifted", 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_.setGlobalVar("blurposx", c.shift);
        game_.setGlobalVar("resetredrawneeded", 1);
        ASSERT_EQ(object_->render(), S_OK);  // redraws (and clears) the 3-D layer
        paint(6);
        std::vector<uint32_t> picture;
        ASSERT_EQ(object_->device()->readPixels(object_->getRenderTarget(6)->colourSurface(),
                                                picture),
                  S_OK);
        events_.clear();
        ASSERT_EQ(object_->render(), S_OK);  // a still scene: the painted layer is shown
        bool backBuffer = false;
        bool colourCleared = false;
        for (const FrameEvent& e : events_) {
            if (e.kind == FrameEvent::kTarget) {
                backBuffer = e.index == 0;
            } else if (backBuffer && e.kind == FrameEvent::kClear) {
                colourCleared = colourCleared || (e.flags & clear::kTarget) != 0;
            }
        }
        EXPECT_EQ(colourCleared, c.colourCleared);
        const std::vector<uint32_t> shown = pixels();
        ASSERT_EQ(shown.size(), size_t{1024} * 576);
        ASSERT_EQ(picture.size(), size_t{1024} * 1024);
        size_t differing = 0;
        for (size_t y = 0; y < 576; ++y) {
            for (size_t x = static_cast<size_t>(c.shift); x < 1024; ++x) {
                differing += shown[y * 1024 + x] != picture[y * 1024 + x - c.shift] ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0u);
        if (c.shift > 0) {
            EXPECT_EQ(shown[100 * 1024 + 5] & 0xFFFFFFu, 0u);
        }
    }
}

// The 3-D layer reaches target 2 over the picture's rows first; a blur
// that reads below them still sees the whole layer: the screen is the blur
// of the layer copied whole.
TEST_F(PostEffectImage, ABlurReadingBelowThePictureRowsSeesTheWholeLayer) {
    object_->windowed_ = 1;
    game_.setGlobalVar("resetredrawneeded", 1);
    ASSERT_EQ(object_->render(), S_OK);  // redraws (and clears) the 3-D layer
    paint(6);
    Device& d = *object_->device();
    const Rect32 band{0, 700, 1024, 800};  // below the picture's rows, pulled up by the blur
    d.clear(&band, clear::kTarget, 0xFFFFFFFFu, 1.0f, 0);
    game_.setGlobalVar("blurx", 512);
    game_.setGlobalVar("blury", 1000);
    game_.setGlobalVar("blurpower", 40);
    ASSERT_EQ(object_->render(), S_OK);  // a still scene: the painted layer, blurred
    const std::vector<uint32_t> shown = pixels();

    Surface* layer = object_->getRenderTarget(6)->colourSurface();
    ASSERT_EQ(d.stretchRect(layer, nullptr, object_->getRenderTarget(2)->colourSurface(), nullptr,
                            false),
              S_OK);
    explodeBlur(2, 3, 512.0f, 1000.0f, 40.0f);
    std::vector<uint32_t> blurred;
    ASSERT_EQ(d.readPixels(object_->getRenderTarget(3)->colourSurface(), blurred), S_OK);
    ASSERT_EQ(shown.size(), size_t{1024} * 576);
    ASSERT_EQ(blurred.size(), size_t{1024} * 1024);
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        differing += shown[i] != blurred[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
}

// The half bloom of a picture in the upper 576 rows over black, added only
// as far below them as it reaches, gives every pixel the colour of the
// bloom added over the whole target.
TEST_F(PostEffectImage, HalfBloomKeptToTheRowsItReachesKeepsEveryColour) {
    auto bloomOfPicture = [&](int32_t pictureRows) {
        EXPECT_EQ(object_->setRenderTarget(6), S_OK);
        Device& d = *object_->device();
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0, 1.0f, 0);
        const std::pair<Rect32, uint32_t> spots[] = {{{200, 150, 260, 210}, 0xFFFFFFFFu},
                                                     {{480, 540, 560, 576}, 0xFFFFFFFFu},
                                                     {{900, 0, 1024, 40}, 0xFFFFE040u}};
        for (const auto& [rect, colour] : spots) {
            d.clear(&rect, clear::kTarget, colour, 1.0f, 0);
        }
        renderBloomHalf(pictureRows);
        std::vector<uint32_t> out;
        EXPECT_EQ(d.readPixels(object_->getRenderTarget(6)->colourSurface(), out), S_OK);
        return out;
    };
    const std::vector<uint32_t> whole = bloomOfPicture(1024);
    const std::vector<uint32_t> kept = bloomOfPicture(576);
    ASSERT_EQ(whole.size(), size_t{1024} * 1024);
    ASSERT_EQ(kept.size(), whole.size());
    // The glow of the spot on the picture's last rows reaches below them.
    EXPECT_NE(whole[590 * 1024 + 520] & 0xFFFFFFu, 0u);
    size_t colours = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        colours += (whole[i] & 0xFFFFFFu) != (kept[i] & 0xFFFFFFu) ? 1 : 0;
    }
    EXPECT_EQ(colours, 0u);
    EXPECT_EQ(count("FAILED"), 0) << log_.text();
}

// A blur drawn over its upper rows alone reads no row past its reach:
// with every row below the reach overwritten, those upper rows keep the
// colours of the blur drawn whole, and the rows below the picture's (which
// the blur's clear leaves alone) keep what they held.
TEST_F(PostEffectImage, ABlurKeptToItsUpperRowsReadsNoRowPastItsReach) {
    struct Case {
        const char* what;
        bool pressure;
        float x, y, power;
        int32_t rows;
        int32_t reach;  // the rows it reads
    };
    const Case cases[] = {
        {"explode, centre inside", false, 512.0f, 480.0f, 40.0f, 576, 578},
        {"explode, centre below", false, 512.0f, 1000.0f, 40.0f, 576, 843},
        {"explode past its centre", false, 300.0f, 560.0f, 80.0f, 576, 702},
        {"explode outwards", false, 512.0f, 100.0f, -32.0f, 576, 816},
        {"pressure, centre inside", true, 512.0f, 480.0f, 48.0f, 576, 626},
        {"pressure, centre below the rows", true, 512.0f, 560.0f, 30.0f, 400, 592},
        {"pressure outwards", true, 512.0f, 300.0f, -20.0f, 576, 598},
        {"explode, every row", false, 512.0f, 900.0f, 40.0f, 1024, 1024},
    };
    Device& d = *object_->device();
    // Bands of 8 rows in changing colours down the whole target.
    auto paintBands = [&](int32_t target) {
        ASSERT_EQ(object_->setRenderTarget(target), S_OK);
        for (int32_t top = 0; top < 1024; top += 8) {
            const Rect32 band{0, top, 1024, top + 8};
            const auto shade = static_cast<uint32_t>(top * 37 % 256);
            d.clear(&band, clear::kTarget, 0xFF000000u | shade << 16 | (255 - shade) << 8 | 0x40u,
                    1.0f, 0);
        }
    };
    auto blurInto3 = [&](const Case& c, int32_t rows) {
        EXPECT_EQ(object_->setRenderTarget(3), S_OK);
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF000000u, 1.0f, 0);
        c.pressure ? pressureBlur(2, 3, c.x, c.y, c.power, rows)
                   : explodeBlur(2, 3, c.x, c.y, c.power, rows);
        return targetPixels(3);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t reach = c.pressure ? pressureBlurReach(c.y, c.power, c.rows)
                                         : explodeBlurReach(c.y, c.power, c.rows);
        EXPECT_EQ(reach, c.reach);
        paintBands(2);
        const std::vector<uint32_t> whole = blurInto3(c, 1024);
        paintBands(2);
        if (reach < 1024) {
            ASSERT_EQ(object_->setRenderTarget(2), S_OK);
            const Rect32 below{0, reach, 1024, 1024};
            d.clear(&below, clear::kTarget, 0xFFFF00FFu, 1.0f, 0);
        }
        const std::vector<uint32_t> kept = blurInto3(c, c.rows);
        ASSERT_EQ(whole.size(), size_t{1024} * 1024);
        ASSERT_EQ(kept.size(), whole.size());
        const size_t split = static_cast<size_t>(c.rows) * 1024;
        const size_t picture = size_t{576} * 1024;
        size_t differing = 0;
        size_t drawnBelow = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i < split) {
                differing += kept[i] != whole[i] ? 1 : 0;
            } else if (i >= picture) {
                drawnBelow += kept[i] != 0xFF000000u ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(drawnBelow, 0u);
    }
    EXPECT_EQ(count("FAILED"), 0) << log_.text();
}

// The screen blurs drawn once at a scene's start, as a frame draws them:
// each held effect is loaded and drawn (so the driver builds its shader
// then, not in the first frame that blurs), the current target stays
// current and the picture in target 2 is as it was. With blur off nothing
// is loaded; an archive without a blur's file loads the other alone (a
// missing file ends the game where a frame needs it, not at a scene's
// start that only prepares it).
TEST_F(PostEffectImage, WarmedBlursAreLoadedAndDrawnBeforeAFrameNeedsThem) {
    struct Case {
        const char* what;
        bool blurOn;
        bool pressureFileHeld;
        bool explodeLoaded;
        bool pressureLoaded;
    };
    const Case cases[] = {
        {"both files held", true, true, true, true},
        {"blur off", false, true, false, false},
        {"no pressure blur file", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.pressureFileHeld) {
            pack({{"ExplodeBlur.fxo", contentEffect("ExplodeBlur.fxo")}});
        }
        manager_.clear();
        info_.blurEnabled_ = c.blurOn ? 1 : 0;
        paint(2);
        const std::vector<uint32_t> before = targetPixels(2);
        ASSERT_EQ(object_->setRenderTarget(6), S_OK);
        events_.clear();
        object_->warmBlurs();
        EXPECT_EQ(object_->currentRenderTarget_, 6);
        EXPECT_EQ(manager_.findCachedByName("ExplodeBlur.fx") != nullptr, c.explodeLoaded);
        EXPECT_EQ(manager_.findCachedByName("PressureBlur.fx") != nullptr, c.pressureLoaded);
        EXPECT_EQ(quads(), (c.explodeLoaded ? 1 : 0) + (c.pressureLoaded ? 1 : 0));
        EXPECT_TRUE(targetPixels(2) == before);
    }
    EXPECT_EQ(count("FAILED"), 0) << log_.text();
}

// Asked to warm the blurs after the next present (the launch's first scene,
// whose first picture does not wait for them), the render manager loads and
// draws them at the end of that present, once, and leaves the current
// target current.
TEST_F(PostEffectImage, BlursWarmedAfterThePresentAreLoadedByItsEnd) {
    manager_.clear();
    info_.blurEnabled_ = 1;
    ASSERT_EQ(object_->setRenderTarget(6), S_OK);
    object_->warmBlursAfterPresent();
    EXPECT_EQ(manager_.findCachedByName("PressureBlur.fx"), nullptr);
    events_.clear();
    object_->present();
    EXPECT_EQ(object_->currentRenderTarget_, 6);
    EXPECT_NE(manager_.findCachedByName("ExplodeBlur.fx"), nullptr);
    EXPECT_NE(manager_.findCachedByName("PressureBlur.fx"), nullptr);
    EXPECT_EQ(quads(), 2);
    events_.clear();
    object_->present();
    EXPECT_EQ(quads(), 0) << "warmed once";
    EXPECT_EQ(count("FAILED"), 0) << log_.text();
}

// A blur into a target whose whole depth its caller clears afterwards
// leaves its background clear out where it draws every pixel the clear
// would reach, and draws without the depth test there: the picture is the
// one drawn after the clear, whatever depth the target held before. Where
// the clear and the drawn rows differ, the clear stays.
TEST_F(PostEffectImage, ABlurWhoseDepthIsClearedAfterNeedsNoClearOfItsOwn) {
    struct Case {
        const char* what;
        bool pressure;
        int32_t rows;
        bool clearLeftOut;
    };
    const Case cases[] = {
        {"pressure over the picture's rows", true, 576, true},
        {"explode over the picture's rows", false, 576, true},
        {"pressure past the picture's rows", true, 700, false},
        {"explode over fewer rows", false, 400, false},
    };
    Device& d = *object_->device();
    auto blurInto3 = [&](const Case& c, bool depthClearedAfter, size_t& clears) {
        paint(2);
        EXPECT_EQ(object_->setRenderTarget(3), S_OK);
        object_->setViewportSize(1024, 1024);
        // A depth no fragment of the blur passes unless it is cleared.
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF00FF00u, 0.0f, 0);
        object_->setViewportSize(1024, 576);
        events_.clear();
        c.pressure ? pressureBlur(2, 3, 400.0f, 250.0f, 24.0f, c.rows, depthClearedAfter)
                   : explodeBlur(2, 3, 512.0f, 288.0f, 30.0f, c.rows, depthClearedAfter);
        clears = static_cast<size_t>(
            std::count_if(events_.begin(), events_.end(),
                          [](const FrameEvent& e) { return e.kind == FrameEvent::kClear; }));
        return targetPixels(3);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t clearsBefore = 0;
        size_t clearsAfter = 0;
        const std::vector<uint32_t> cleared = blurInto3(c, false, clearsBefore);
        const std::vector<uint32_t> kept = blurInto3(c, true, clearsAfter);
        EXPECT_EQ(clearsBefore, 1u);
        EXPECT_EQ(clearsAfter, c.clearLeftOut ? 0u : 1u);
        ASSERT_EQ(cleared.size(), size_t{1024} * 1024);
        ASSERT_EQ(kept.size(), cleared.size());
        size_t differing = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            differing += kept[i] != cleared[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u);
        // The blur itself drew the picture's first row.
        EXPECT_NE(kept[0], 0xFF00FF00u);
    }
    EXPECT_EQ(count("FAILED"), 0) << log_.text();
}

// A blur whose effect declares how far around its centre it reaches draws
// only the square around the centre that holds that reach, once its clear
// is left out, and copies the rest of the source as it is. The fixture
// effect paints every pixel it draws one colour (breaking its promise on
// purpose), so the painted pixels show where it drew: all of the disc of its
// reach, nothing past the square or the rows, the rest the source's. Where
// the blur must draw everything (its depth not cleared after it, or a
// centre that is not a number), it does.
TEST_F(PostEffectImage, ABlurThatDeclaresItsReachDrawsOnlyAroundItsCentre) {
    const std::string flat =
        "reach 0.1\n"
        "param texture g_MeshTexture\n"
        "param float4x4 g_mWorldViewProjection\n"
        "param float4x4 g_mWorld\n"
        "param float g_cx\n"
        "param float g_cy\n"
        "param float g_BlurPower\n"
        "param float g_TU\n"
        "param float g_TV\n"
        "sampler sSource texture g_MeshTexture\n"
        "vertex QuadVS\n"
        "out vec2 vTex;\n"
        "void main() {\n"
        "    gl_Position = vellisFromClip(vec4(aPosition.xy, 0.5, 1.0));\n"
        "    vTex = aTex0;\n"
        "}\n"
        "end\n"
        "fragment FlatPS\n"
        "void main() { vellis_Color = vec4(1.0, 0.0, 1.0, 1.0); }\n"
        "end\n"
        "technique RenderScene\n"
        "pass P0 QuadVS FlatPS\n";
    pack({{"PressureBlur.fxo", flat}});
    manager_.clear();
    constexpr uint32_t kPainted = 0xFFFF00FFu;
    constexpr double kReach = 0.1 * 1024.0;
    struct Case {
        const char* what;
        float x, y;
        int32_t rows;
        bool depthClearedAfter;
        bool everywhere;  // every pixel of the rows painted
    };
    const Case cases[] = {
        {"centre inside", 400.0f, 250.0f, 576, true, false},
        {"centre at the corner", 0.0f, 0.0f, 576, true, false},
        {"centre near the last row", 700.0f, 560.0f, 576, true, false},
        {"centre below the rows", 512.0f, 800.0f, 576, true, false},
        {"centre not a number", std::nanf(""), 250.0f, 576, true, true},
        {"depth kept", 400.0f, 250.0f, 576, false, true},
    };
    Device& d = *object_->device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        paint(2);
        const std::vector<uint32_t> source = targetPixels(2);
        ASSERT_EQ(object_->setRenderTarget(3), S_OK);
        object_->setViewportSize(1024, 1024);
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF000000u, 1.0f, 0);
        object_->setViewportSize(1024, 576);
        pressureBlur(2, 3, c.x, c.y, 1.0f, c.rows, c.depthClearedAfter);
        const std::vector<uint32_t> drawn = targetPixels(3);
        ASSERT_EQ(drawn.size(), source.size());
        size_t paintedOutside = 0;
        size_t discMissed = 0;
        size_t sourceMissed = 0;
        size_t belowTouched = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const double x = static_cast<double>(i % 1024) + 0.5;
            const double y = static_cast<double>(i / 1024) + 0.5;
            if (y > c.rows) {
                belowTouched += drawn[i] != 0xFF000000u ? 1 : 0;
                continue;
            }
            if (c.everywhere) {
                discMissed += drawn[i] != kPainted ? 1 : 0;
                continue;
            }
            const bool inSquare =
                std::fabs(x - c.x) <= kReach + 3.0 && std::fabs(y - c.y) <= kReach + 3.0;
            if (drawn[i] == kPainted) {
                paintedOutside += inSquare ? 0 : 1;
            } else {
                discMissed += std::hypot(x - c.x, y - c.y) < kReach ? 1 : 0;
                sourceMissed += drawn[i] != source[i] ? 1 : 0;
            }
        }
        EXPECT_EQ(paintedOutside, 0u);
        EXPECT_EQ(discMissed, 0u);
        EXPECT_EQ(sourceMissed, 0u);
        EXPECT_EQ(belowTouched, 0u);
    }
    EXPECT_EQ(count("FAILED"), 0) << log_.text();
}

// The same over a 1920 × 1080 back buffer.
class PostEffectImageFullHd : public PostEffectImage {
protected:
    PostEffectImageFullHd() {
        backBufferWidth_ = 1920;
        backBufferHeight_ = 1080;
    }
};

// The frame composed full screen at 1920 × 1080 with the black frame, from
// the test picture in the 3-D layer's target (copied into target 2 as the
// frame does): read back from the back buffer, every fourth pixel.
TEST_F(PostEffectImageFullHd, CompositionWithTheBlackFrame) {
    object_->windowed_ = 0;
    info_.wideScreen_ = 0;
    info_.clientWidth_ = 1920;
    info_.clientHeight_ = 1080;
    // The first frame redraws (and clears) the 3-D layer; the second, of a
    // still scene, shows what is painted there.
    ASSERT_EQ(object_->render(), S_OK);
    paint(6);
    ASSERT_EQ(object_->render(), S_OK);
    const std::vector<uint32_t> full = pixels();
    ASSERT_EQ(full.size(), size_t{1920} * 1080);
    vellis_tools::Image image{480, 270, {}};
    for (size_t y = 0; y < 270; ++y) {
        for (size_t x = 0; x < 480; ++x) {
            image.argb.push_back(full[y * 4 * 1920 + x * 4]);
        }
    }
    test_support::expectReferenceImage(
        std::string(MAROVIN_REFERENCE_DIR) + "/post_effect_black_frame_1920x1080.png", image);
    // The frame's bands stay black, the picture's ground shows between them.
    EXPECT_EQ(full[10 * 1920 + 960] & 0xFFFFFFu, 0u);
    EXPECT_EQ(full[1070 * 1920 + 960] & 0xFFFFFFu, 0u);
    EXPECT_EQ(full[540 * 1920 + 100] & 0xFFFFFFu, 0x101828u);
}

// An effect file that does not compile: its load fails with the failure
// lines, the passes that use it are skipped, and the frame is still drawn
// and composed.
TEST_F(PostEffectImage, BrokenEffectFailsItsLoadAndTheFrameIsStillDrawn) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"GauseFilter2.fxo", "NoFilter.fxo", "AddTextures.fxo",
                             "AddTextures2.fxo", "MultipleTextures.fxo"}) {
        files.emplace_back(name, contentEffect(name));
    }
    std::string broken = contentEffect("ExtractBrightness.fxo");
    broken.replace(broken.find("void main()"), 11, "void main(");
    files.emplace_back("ExtractBrightness.fxo", broken);
    pack(files);
    MeshesWithGeometry meshes;
    framePasses.meshes = &meshes;
    game_.setGlobalVar("hdr_mode", 1);
    game_.setGlobalVar("resetredrawneeded", 1);
    events_.clear();
    EXPECT_EQ(object_->render(), S_OK);
    framePasses.meshes = nullptr;
    EXPECT_EQ(count("  FAILED\nD3DERR_INVALIDCALL\n"), 2);
    EXPECT_EQ(count("Effect ExtractBrightness.fx unusable"), 1);
    int skipped = 0;
    for (const FrameEvent& e : events_) {
        skipped += e.kind == FrameEvent::kSkipped && std::string(e.name) == "ExtractBrightness.fx";
    }
    EXPECT_EQ(skipped, 2);  // the extractions of bloom and star
    EXPECT_NE(lastQuad(2), nullptr);  // the composition onto the back buffer
    EXPECT_GT(quads(), 2);            // the blurs and composite of the bloom still ran
}

}  // namespace
}  // namespace render_test
