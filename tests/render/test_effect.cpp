// Shader effects from the "effect" pack and their cache: weights, pending
// values, pass limits, device reset, failed loads.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/render/effect.h"
#include "platform/gfx/device.h"
#include "tests/render/pipeline_test_support.h"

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
