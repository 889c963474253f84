// The mesh passes' device calls over the global device and D3DObject.

#include <cmath>
#include <optional>

#include "Src/core/name_id.h"
#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/post_effects.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"
#include "Src/runtime/game_var_names.h"
#include "Src/sprites/device_buffers.h"
#include "Src/sprites/mesh_manager.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"

namespace {

using platform::gfx::Matrix;
using platform::gfx::RS;
using platform::gfx::Vector3;

// Both sizes are in bytes and come from MeshManager's capacities, so changing a capacity there
// also resizes the buffers that createBuffers makes.
constexpr uint32_t kVertexBytes = MeshManager::kBufferVertices * sizeof(MeshVertex);
constexpr uint32_t kIndexBytes = MeshManager::kBufferIndices * sizeof(uint16_t);
constexpr uint32_t kCmpGreater = 5;

namespace shadow {
// These names are interned once during static initialisation, so the passes do no string work per
// call; NameId::intern must therefore be usable before main starts.
const NameId createEffect = NameId::intern("CreateShadowMap.fx");
const NameId drawEffect = NameId::intern("DrawShadowMap.fx");
// The light's orthographic view volume and the depth bias.
const NameId width = NameId::intern("shadowmap_w");
const NameId height = NameId::intern("shadowmap_h");
const NameId nearZ = NameId::intern("shadowmap_zn");
const NameId farZ = NameId::intern("shadowmap_zf");
const NameId epsilon = NameId::intern("shadowmap_epsilon");
const NameId projection = NameId::intern("g_mProjection");
const NameId worldView = NameId::intern("g_mWorldView");
const NameId worldViewProjection = NameId::intern("g_mWorldViewProjection");
const NameId viewToLightProjection = NameId::intern("g_mViewToLightProj");
const NameId depthBias = NameId::intern("g_epsilon");
constexpr int32_t kMapTarget = 20;
constexpr uint32_t kStages = 4;
const Vector3 kOrigin{0.0f, 0.0f, 0.0f};
const Vector3 kUp{0.0f, 1.0f, 0.0f};

// Reads the global on each call, so a changed shadow setting takes effect at the next shadow pass.
float variable(NameId name) { return static_cast<float>(renderGlobal(name)); }

// Catches infinities and NaN in the light's projection. A width of 0 makes the scale 2 / 0, and
// near and far both 0 make the depth offset 0 / 0; either one fails the test.
bool finite(const Matrix& m) {
    for (const float v : m.m) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}
}  // namespace shadow

// Puts the mesh passes onto the global device with one shared vertex and index buffer pair. The
// buffers are created, then filled between lock and unlock; a pass is opened by beginPass or
// beginShadowPass, which bind the pair, and closed by its matching end call. Groups set their
// state before each drawIndexed. Only the shadow passes carry state from begin to end, in
// shadowEffect_ and camera_.
class DeviceMeshDevice final : public MeshDevice {
public:
    HRESULT createBuffers() override {
        const HRESULT hr = buffers_.create(kVertexBytes, platform::gfx::fvf::kLitMesh, kIndexBytes);
        bindBuffers();
        return hr;
    }

    void releaseBuffers() override { buffers_.release(); }

    // The arguments are counts, not bytes. The lock discards the old contents, so the caller must
    // write everything it will draw. The out pointers are set only on success.
    HRESULT lock(uint32_t vertices, uint32_t indices, MeshVertex** vertexOut,
                 uint16_t** indexOut) override {
        if (!buffers_.ready()) {
            return D3DERR_INVALIDCALL;
        }
        void* v = nullptr;
        HRESULT hr = buffers_.vertices()->lock(0, vertices * static_cast<uint32_t>(sizeof(MeshVertex)), &v,
                                     platform::gfx::lock::kDiscard);
        if (FAILED(hr)) {
            return hr;
        }
        void* i = nullptr;
        hr = buffers_.indices()->lock(0, indices * static_cast<uint32_t>(sizeof(uint16_t)), &i,
                            platform::gfx::lock::kDiscard);
        if (FAILED(hr)) {
            // Gives back the vertex lock already taken, so a failed call leaves neither buffer
            // locked and needs no unlock.
            buffers_.vertices()->unlock();
            return hr;
        }
        *vertexOut = static_cast<MeshVertex*>(v);
        *indexOut = static_cast<uint16_t*>(i);
        return S_OK;
    }

    // Valid only after a lock that succeeded; the buffers are not checked here.
    void unlock() override {
        buffers_.vertices()->unlock();
        buffers_.indices()->unlock();
    }

    void beginPass() override {
        bindBuffers();
        if (d3dObject != nullptr) {
            d3dObject->resetWorld();
        }
    }

    void setDepthStates(bool transparent) override {
        platform::gfx::Device* d = d3dDevice;
        if (d == nullptr) {
            return;
        }
        d->setRenderState(RS::ZEnable, 1);
        // Transparent meshes are still tested against the depth buffer but do not write to it, so
        // they cannot hide what is drawn behind them later.
        d->setRenderState(RS::ZWriteEnable, transparent ? 0 : 1);
        d->setRenderState(RS::AlphaTestEnable, transparent ? 1 : 0);
        // With reference 0 and "greater", a pixel of alpha 0 is dropped and one of alpha 1 is
        // kept. The opaque case leaves both values alone because its alpha test is off.
        if (transparent) {
            d->setRenderState(RS::AlphaRef, 0);
            d->setRenderState(RS::AlphaFunc, kCmpGreater);
        }
    }

    void setFogEnabled(bool on) override {
        if (d3dObject != nullptr) {
            d3dObject->setFogEnabled(on ? 1 : 0);
        }
    }

    void setGroupState(const MeshGroup& group) override {
        if (d3dObject == nullptr || d3dDevice == nullptr) {
            return;
        }
        d3dObject->setDrawState(group.drawState_);
        d3dDevice->setMaterial(group.material_);
        for (int s = 0; s < group.stageCount(); ++s) {
            const Texture* texture = group.texture(s).get();
            d3dDevice->setTexture(static_cast<uint32_t>(s),
                                  texture != nullptr ? texture->d3dTexture() : nullptr);
            // Ends up as the id of the last stage set, not the first: a group of two stages with a
            // texture only in stage 0 leaves 0 here.
            d3dObject->currentTexture_ = texture != nullptr ? texture->getId() : 0;
        }
    }

    HRESULT drawIndexed(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                        uint32_t primitives) override {
        if (d3dDevice == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        // The base vertex is 0, so indices count from the start of the shared buffer. A call with
        // minIndex 10 and vertexCount 8 may use vertices 10 to 17, and 12 primitives read 36
        // indices from startIndex.
        return d3dDevice->drawIndexedPrimitive(platform::gfx::PrimitiveType::TriangleList, 0,
                                               minIndex, vertexCount, startIndex, primitives);
    }

    void endPass() override {
        if (d3dDevice != nullptr) {
            d3dDevice->setRenderState(RS::ZEnable, 1);
            d3dDevice->setRenderState(RS::ZWriteEnable, 1);
            d3dDevice->setRenderState(RS::AlphaTestEnable, 0);
        }
    }

    bool sceneFog() const override { return d3dObject != nullptr && d3dObject->fogSwitch_ != 0; }

    int32_t rebuildEveryFrame() const override {
        return static_cast<int32_t>(renderGlobal(game_var::everyTimeRebuildVertex));
    }

    void applyBumpMatrix(Texture& texture) override {
        if (texture.bumpMode_ == 1 || texture.bumpMode_ == 2) {
            texture.applyBumpMatrix();
        }
    }

    // Every test that can return false comes before the first state change, so a refused pass
    // leaves nothing to undo and must not be followed by endShadowPass.
    bool beginShadowPass(ShadowPass pass) override {
        if (d3dObject == nullptr || d3dDevice == nullptr || effectManager == nullptr) {
            return false;
        }
        D3DObject& d3d = *d3dObject;
        // An unset or zero size or depth range gives no view volume: its
        // projection would carry infinities into the effects.
        const Matrix projection =
            platform::gfx::orthoLH(shadow::variable(shadow::width), shadow::variable(shadow::height),
                                   shadow::variable(shadow::nearZ), shadow::variable(shadow::farZ));
        if (!shadow::finite(projection)) {
            return false;
        }
        const bool create = pass == ShadowPass::kCreate;
        Effect* effect = effectManager->getEffect(create ? shadow::createEffect : shadow::drawEffect).get();
        if (effect == nullptr || !effect->usable()) {
            return false;
        }
        bindBuffers();
        d3d.resetWorld();
        setDepthStates(false);
        const Vector3& d = d3d.lightDirection_;
        // The eye is the light direction reversed, looking at the origin: direction (1, -2, 0)
        // puts it at (-1, 2, 0). Its distance from the origin is the direction's length, which
        // shifts depths against the near and far settings.
        const Vector3 lightEye{-d.x, -d.y, -d.z};
        const Matrix lightView = platform::gfx::lookAtLH(lightEye, shadow::kOrigin, shadow::kUp);
        uint32_t passes = 0;
        // The technique is chosen before begin, and the parameters are set and committed before
        // beginPass.
        effect->setTechnique();
        effect->begin(passes);
        effect->setMatrixParam(shadow::projection, projection);
        if (create) {
            for (uint32_t stage = 0; stage < shadow::kStages; ++stage) {
                d3dDevice->setTexture(stage, nullptr);
            }
            d3d.currentTexture_ = 0;
            d3d.setDrawState(3);
            effect->setMatrixParam(shadow::worldView, lightView);
            camera_.emplace(d3d);
            camera_->lookFrom(lightEye, shadow::kOrigin, shadow::kUp);
            // Faces of either winding are drawn in the create pass; endShadowPass sets the culling
            // back.
            d3dDevice->setRenderState(RS::CullMode, platform::gfx::value::kCullNone);
        } else {
            RenderTarget* map = d3d.getRenderTarget(shadow::kMapTarget);
            effect->setMeshTexture(map != nullptr ? map->getTexture() : nullptr);
            effect->setFloatParam(shadow::depthBias, shadow::variable(shadow::epsilon));
            const Matrix worldView = multiply(d3d.world_, d3d.view_);
            effect->setMatrixParam(shadow::worldView, worldView);
            // Replaces the light's projection set above: this pass draws from the camera, and the
            // light's projection enters only through the view-to-light matrix.
            effect->setMatrixParam(shadow::projection, d3d.projection_);
            effect->setMatrixParam(shadow::worldViewProjection, multiply(worldView, d3d.projection_));
            Matrix viewInverse = platform::gfx::identityMatrix();
            platform::gfx::inverse(d3d.view_, viewInverse);
            // Products apply left to right: a camera-space point goes back to world space, then
            // into the light's view, then through its projection, which gives its place in the
            // shadow map.
            effect->setMatrixParam(shadow::viewToLightProjection,
                                   multiply(multiply(viewInverse, lightView), projection));
        }
        effect->commitParams();
        effect->beginPass(0);
        shadowEffect_ = effect;
        return true;
    }

    // Needs a beginShadowPass that returned true, and the same pass kind; with another kind the
    // culling and camera_ would not be handled as the begin left them.
    void endShadowPass(ShadowPass pass) override {
        shadowEffect_->endPass();
        shadowEffect_->end();
        shadowEffect_ = nullptr;
        if (pass == ShadowPass::kCreate) {
            d3dDevice->setRenderState(RS::CullMode, platform::gfx::value::kCullCcw);
            camera_.reset();
        }
    }

private:
    // Sets the vertex mode along with the buffers, since the stride given here is that of the lit
    // mesh vertex.
    void bindBuffers() {
        if (d3dObject != nullptr) {
            d3dObject->setVertexMode(kVertexModeLit3D);
        }
        buffers_.bind(sizeof(MeshVertex));
    }

    DeviceBufferPair buffers_;
    // The effect of the shadow pass begun, and the camera the first pass
    // turned towards the light.
    Effect* shadowEffect_ = nullptr;
    std::optional<SavedCamera> camera_;
};

}  // namespace

// The caller owns the result, which has no device buffers until createBuffers is called.
std::unique_ptr<MeshDevice> makeDeviceMeshDevice() {
    return std::make_unique<DeviceMeshDevice>();
}
