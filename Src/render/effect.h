#pragma once
// Effect: one shader effect of the "effect" pack, with the parameters its
// users set now (typed setters) or keep pending (tables that survive a
// device reset and are committed again); EffectManager: the cache of them
// by name.
//
// The cache keeps only effects that loaded: a name whose file does not
// parse or compile leaves no entry, logs its failure once, and answers
// empty until the next scene switch (`clear`), so the passes that use it
// skip their draws and the frame goes on. Effects are found by interned
// name on the hot path; a steady frame allocates nothing here.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/core/resource_manager.h"
#include "Src/core/resource_object.h"
#include "base/hresult.h"
#include "platform/gfx/effect_file.h"

class Texture;

class Effect : public ResourceObject {
public:
    using Matrix = platform::gfx::Matrix;

    Effect() = default;
    ~Effect() override = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Reads the entry of the "effect" pack (a missing one is fatal there),
    // creates the effect, looks up the technique and commits the pending
    // values. The creation result; on failure no effect is held.
    HRESULT load(const std::string& fileName);
    bool usable() const { return effect_ != nullptr; }

    void setTechnique();
    void begin(uint32_t& passes);
    // Only for pass < the pass count of the last begin.
    void beginPass(uint32_t pass);
    void endPass();
    void end();

    // World × view × projection, the three matrices, the frame number, the
    // light direction, ambient and diffuse colours and the eye.
    void setStandardParams();
    // An orthographic projection width × height (near 1, far 1000).
    void setScreenMatrix(float width, float height);
    // Weights of eight tap pairs, the map size and the tap offsets.
    void setGaussParams(int32_t textureWidth, int32_t textureHeight, int32_t mapWidth,
                        int32_t mapHeight);
    void setBright(float bright, float bright2);
    // Unbinds stage 0 first; an empty pointer sets no texture.
    void setMeshTexture(const std::shared_ptr<Texture>& texture);

    // Pending values, applied by commitParams; a later value replaces one of
    // the same name.
    void setFloatParam(NameId name, float value);
    void setFloatArrayParam(NameId name, const float* values, size_t count);
    void setMatrixParam(NameId name, const Matrix& value);
    void commitParams();

    // Around a device reset: loss lets go of the render-target textures set
    // as parameters (their users set them again before their next pass);
    // reset looks the technique up and commits the pending values again.
    void onLostDevice();
    void onResetDevice();

    platform::gfx::ShaderEffect* shaderEffect() const { return effect_.get(); }
    // The distance around its centre beyond which the effect copies its
    // source as it is (texture coordinates); 0 when it declares none.
    float reach() const { return effect_ != nullptr ? effect_->desc().reach : 0.0f; }
    uint32_t passCount() const { return passCount_; }

    // The eight normalised weights: exp(-0.5 (2i + 1)^2 0.01) over twice
    // their sum, so the sixteen taps add up to 1.
    static std::array<float, 8> gaussWeights();

private:
    std::unique_ptr<platform::gfx::ShaderEffect> effect_;
    platform::gfx::ShaderEffect::Handle technique_ = platform::gfx::ShaderEffect::kNone;
    uint32_t passCount_ = 0;
    std::string techniqueName_ = "RenderScene";
    std::unordered_map<NameId, float> pendingFloats_;
    std::unordered_map<NameId, std::vector<float>> pendingArrays_;
    std::unordered_map<NameId, Matrix> pendingMatrices_;
};

class EffectManager : public ResourceManager<Effect> {
public:
    using Ptr = std::shared_ptr<Effect>;
    ~EffectManager() override = default;

    // The cached effect, or one loaded from name + "o"; empty when it does
    // not load (then, and until clear, the name answers empty at once).
    Ptr load(const std::string& name);
    Ptr getEffect(const std::string& name);
    // Hot path: the cached effect of an interned name, else load.
    Ptr getEffect(NameId name);
    void onLostDevice();
    void onResetDevice();
    // Drops every effect and every remembered failure; ids start again.
    void clear() override;

private:
    std::unordered_set<NameId> failed_;
};

// The one manager, created at start-up after the particle manager.
extern EffectManager* effectManager;
