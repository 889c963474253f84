/*
 * Loads shader effects from the archive, feeds them parameters, runs their passes and caches them
 * by name. A request goes through EffectManager to Effect::load, which ends in the same steps as a
 * device reset: find the technique, then commit the pending values. To draw, a caller selects the
 * technique, calls begin, brackets each pass with beginPass and endPass, and finishes with end;
 * the pass count stored by begin limits beginPass. Most setters do nothing while no effect is
 * held, so callers need not test for one.
 */
#include "Src/render/effect.h"

#include <cmath>

#include "Src/core/archive_manager.h"
#include "Src/core/frame_counter.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "shared/debug_info.h"

EffectManager* effectManager = nullptr;

using platform::gfx::Matrix;
using platform::gfx::ShaderEffect;
using platform::gfx::Vector4;

namespace {

constexpr const char* kEffectPack = "effect";

// A failure is logged and execution carries on, so one rejected parameter does not stop the frame.
void check(HRESULT hr, int line) {
    if (FAILED(hr)) {
        logFailed(__FILE__, line, hr);
    }
}
// A macro, so that __LINE__ is the line of the failing call and not a line inside check.
#define EFFECT_CHECK(expr) check((expr), __LINE__)

}  // namespace

// ---- Effect ----

HRESULT Effect::load(const std::string& fileName) {
    setName(fileName);
    // The old effect goes first, so a reload that fails does not leave the previous shader in use.
    effect_.reset();
    const std::vector<uint8_t> bytes = loadArchiveEntry(kEffectPack, fileName);
    std::string errors;
    // A missing device yields D3DERR_INVALIDCALL and so takes the same failure path as a shader
    // that does not compile.
    const HRESULT hr =
        d3dDevice != nullptr
            ? ShaderEffect::create(*d3dDevice,
                                   std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                    bytes.size()),
                                   effect_, &errors)
            : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        if (!errors.empty()) {
            writeDebugLine(fileName + ": " + errors);
        }
        return hr;
    }
    // Values set before the load are already in the pending tables, and this call sends them to
    // the new effect.
    onResetDevice();
    return hr;
}

void Effect::setTechnique() {
    if (effect_ != nullptr && technique_ != ShaderEffect::kNone) {
        EFFECT_CHECK(effect_->setTechnique(technique_));
    }
}

void Effect::begin(uint32_t& passes) {
    // Zeroed first, so a caller looping up to passes draws nothing when no effect is held.
    passes = 0;
    if (effect_ != nullptr) {
        EFFECT_CHECK(effect_->begin(&passes, 0));
    }
    passCount_ = passes;
}

void Effect::beginPass(uint32_t pass) {
    // With a count of 2, passes 0 and 1 go through and 2 returns here, before any device call or
    // trace event.
    if (effect_ == nullptr || pass >= passCount_) {
        return;
    }
    const HRESULT hr = effect_->beginPass(pass);
    if (FAILED(hr)) {
        writeDebugLine(getNameId().text());
        VELLIS_LOG_FAILED(hr);
    }
    // The event is traced even when beginPass failed above.
    if (d3dObject != nullptr) {
        FrameEvent event;
        event.kind = FrameEvent::kEffectPass;
        event.index = static_cast<int32_t>(pass);
        event.name = getNameId().text().c_str();
        d3dObject->traceEvent(event);
    }
}

void Effect::endPass() {
    if (effect_ != nullptr) {
        EFFECT_CHECK(effect_->endPass());
    }
}

void Effect::end() {
    if (effect_ != nullptr) {
        EFFECT_CHECK(effect_->end());
    }
}

void Effect::setStandardParams() {
    if (effect_ == nullptr || d3dObject == nullptr) {
        return;
    }
    const D3DObject& d3d = *d3dObject;
    ShaderEffect& e = *effect_;
    // Matrix products depend on order: world comes first, then view, then projection, as in
    // setScreenMatrix.
    const Matrix wvp = multiply(multiply(d3d.world_, d3d.view_), d3d.projection_);
    EFFECT_CHECK(e.setMatrix("g_mWorldViewProjection", wvp));
    EFFECT_CHECK(e.setMatrix("g_mProjection", d3d.projection_));
    EFFECT_CHECK(e.setMatrix("g_mView", d3d.view_));
    EFFECT_CHECK(e.setMatrix("g_mWorld", d3d.world_));
    const float frame = frameCounter != nullptr ? static_cast<float>(frameCounter->frameNumber) : 0.0f;
    // The time is counted in frames, not seconds.
    EFFECT_CHECK(e.setFloat("g_fTime", frame));
    EFFECT_CHECK(e.setValue("g_LightDir", &d3d.lightDirection_, 12));
    const auto& a = d3d.ambient_;
    // ambient_ holds alpha first and runs from 0 to 255, while the shader gets red, green, blue,
    // alpha from 0 to 1. A component of 51 becomes 0.2. The diffuse colour below is passed on
    // unscaled.
    EFFECT_CHECK(e.setVector("g_LightAmbient",
                             Vector4{a[1] / 255.0f, a[2] / 255.0f, a[3] / 255.0f, a[0] / 255.0f}));
    const auto& d = d3d.dirLight_.diffuse;
    EFFECT_CHECK(e.setVector("g_LightDiffuse", Vector4{d.r, d.g, d.b, d.a}));
    EFFECT_CHECK(e.setValue("g_EyePos", &d3d.appliedEye_, 12));
}

void Effect::setScreenMatrix(float width, float height) {
    if (effect_ == nullptr || d3dObject == nullptr) {
        return;
    }
    const D3DObject& d3d = *d3dObject;
    const Matrix projection = platform::gfx::orthoLH(width, height, 1.0f, 1000.0f);
    // Overwrites the product written by setStandardParams, so call this after it. g_mView and
    // g_mProjection keep their earlier values.
    EFFECT_CHECK(effect_->setMatrix("g_mWorldViewProjection",
                                    multiply(multiply(d3d.world_, d3d.view_), projection)));
    EFFECT_CHECK(effect_->setMatrix("g_mWorld", d3d.world_));
}

std::array<float, 8> Effect::gaussWeights() {
    std::array<float, 8> w{};
    float total = 0.0f;
    for (size_t i = 0; i < w.size(); ++i) {
        const auto k = static_cast<float>(2 * i + 1);
        // k runs over the odd numbers 1 to 15, so the raw weight falls from exp(-0.005), about
        // 0.995, to exp(-1.125), about 0.325.
        w[i] = std::exp(-0.5f * k * k * 0.01f);
        // Counted twice because each weight serves a pair of taps. The total is about 11.17, which
        // makes the first weight about 0.089 and the last about 0.029.
        total += 2.0f * w[i];
    }
    for (float& v : w) {
        v /= total;
    }
    return w;
}

void Effect::setGaussParams(int32_t textureWidth, int32_t textureHeight, int32_t mapWidth,
                            int32_t mapHeight) {
    if (effect_ == nullptr) {
        return;
    }
    ShaderEffect& e = *effect_;
    const ShaderEffect::Handle weight = e.parameterByName("g_weight");
    EFFECT_CHECK(e.setFloat("g_mapWidth", static_cast<float>(mapWidth)));
    EFFECT_CHECK(e.setFloat("g_mapHeight", static_cast<float>(mapHeight)));
    // A shift of 16 texels in texture coordinates: 0.0625 for a width of 256. The sizes are
    // divisors and must not be zero.
    EFFECT_CHECK(e.setVector("g_offsetX", Vector4{16.0f / static_cast<float>(textureWidth), 0, 0, 0}));
    EFFECT_CHECK(e.setVector("g_offsetY", Vector4{0, 16.0f / static_cast<float>(textureHeight), 0, 0}));
    const std::array<float, 8> w = gaussWeights();
    EFFECT_CHECK(e.setFloatArray(weight, w.data(), static_cast<uint32_t>(w.size())));
}

void Effect::setBright(float bright, float bright2) {
    setTechnique();
    if (effect_ == nullptr) {
        return;
    }
    EFFECT_CHECK(effect_->setFloat("g_bright", bright));
    EFFECT_CHECK(effect_->setFloat("g_bright2", bright2));
}

void Effect::setMeshTexture(const std::shared_ptr<Texture>& texture) {
    if (d3dDevice != nullptr) {
        d3dDevice->setTexture(0, nullptr);
    }
    if (d3dObject != nullptr) {
        // Cleared together with stage 0, so the recorded texture does not outlast the unbinding.
        d3dObject->currentTexture_ = 0;
    }
    if (effect_ != nullptr) {
        EFFECT_CHECK(effect_->setTexture("g_MeshTexture",
                                         texture != nullptr ? texture->d3dTexture() : nullptr));
    }
}

// Only stores the value; the effect sees it at the next commitParams or device reset.
void Effect::setFloatParam(NameId name, float value) { pendingFloats_[name] = value; }

void Effect::setFloatArrayParam(NameId name, const float* values, size_t count) {
    // Assigning into the kept vector reuses its storage from the second
    // frame on.
    pendingArrays_[name].assign(values, values + count);
}

void Effect::setMatrixParam(NameId name, const Matrix& value) { pendingMatrices_[name] = value; }

// The tables are not emptied, so each call sends every pending value again, which is what lets a
// reset restore them. Results are dropped, so a rejected name logs nothing.
void Effect::commitParams() {
    if (effect_ == nullptr) {
        return;
    }
    for (const auto& [name, value] : pendingFloats_) {
        (void)effect_->setFloat(name.text(), value);
    }
    for (const auto& [name, values] : pendingArrays_) {
        (void)effect_->setFloatArray(name.text(), values.data(),
                                     static_cast<uint32_t>(values.size()));
    }
    for (const auto& [name, value] : pendingMatrices_) {
        (void)effect_->setMatrix(name.text(), value);
    }
}

void Effect::onLostDevice() {
    if (effect_ != nullptr) {
        effect_->onLostDevice();
    }
}

void Effect::onResetDevice() {
    if (effect_ == nullptr) {
        return;
    }
    effect_->onResetDevice();
    // Looked up again after the effect's own reset and before the commit, replacing the handle
    // held until now.
    technique_ = effect_->techniqueByName(techniqueName_);
    commitParams();
}

// ---- EffectManager ----

EffectManager::Ptr EffectManager::load(const std::string& name) {
    const NameId id = NameId::intern(name);
    if (Ptr hit = findByNameId(id)) {
        return hit;
    }
    if (failed_.count(id) != 0) {
        return nullptr;
    }
    // create enters the effect in the tables before it has loaded, which is why the failure branch
    // must erase it from both.
    Ptr effect = create(id);
    // The cache key stays the plain name: "blur.fx" is read from "blur.fxo" but found again as
    // "blur.fx".
    const HRESULT hr = effect->load(name + "o");
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        // No entry without a usable effect: later requests and the reset
        // walks never reach it.
        byId_.erase(effect->getId());
        byName_.erase(id);
        // Later requests stop at the failed_ test and do not read or compile the file again.
        failed_.insert(id);
        writeDebugLine("Effect " + name + " unusable: the passes that use it are skipped");
        return nullptr;
    }
    return effect;
}

EffectManager::Ptr EffectManager::getEffect(const std::string& name) {
    return getEffect(NameId::intern(name));
}

EffectManager::Ptr EffectManager::getEffect(NameId name) {
    if (Ptr hit = findByNameId(name)) {
        return hit;
    }
    if (failed_.count(name) != 0) {
        return nullptr;
    }
    return load(name.text());
}

void EffectManager::onLostDevice() {
    for (const auto& [id, effect] : byId_) {
        effect->onLostDevice();
    }
}

void EffectManager::onResetDevice() {
    for (const auto& [id, effect] : byId_) {
        effect->onResetDevice();
    }
}

void EffectManager::clear() {
    ResourceManager<Effect>::clear();
    failed_.clear();
    // Ids restart only after the table is empty; otherwise a new effect could receive an id still
    // in use.
    resetIdCounter();
}
