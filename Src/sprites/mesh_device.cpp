// The mesh passes' device calls over the global device and D3DObject.

#include "Src/core/name_id.h"
#include "Src/render/d3d_object.h"
#include "Src/render/post_effects.h"
#include "Src/render/texture.h"
#include "Src/sprites/device_buffers.h"
#include "Src/sprites/mesh_manager.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"

namespace {

using platform::gfx::RS;

constexpr uint32_t kVertexBytes = MeshManager::kBufferVertices * sizeof(MeshVertex);
constexpr uint32_t kIndexBytes = MeshManager::kBufferIndices * sizeof(uint16_t);
constexpr uint32_t kCmpGreater = 5;

const NameId kRebuildEveryFrame = NameId::intern("everytimerebuildvertex");

class DeviceMeshDevice final : public MeshDevice {
public:
    HRESULT createBuffers() override {
        const HRESULT hr = buffers_.create(kVertexBytes, platform::gfx::fvf::kLitMesh, kIndexBytes);
        bindBuffers();
        return hr;
    }

    void releaseBuffers() override { buffers_.release(); }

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
            buffers_.vertices()->unlock();
            return hr;
        }
        *vertexOut = static_cast<MeshVertex*>(v);
        *indexOut = static_cast<uint16_t*>(i);
        return S_OK;
    }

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
        d->setRenderState(RS::ZWriteEnable, transparent ? 0 : 1);
        d->setRenderState(RS::AlphaTestEnable, transparent ? 1 : 0);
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
            d3dObject->currentTexture_ = texture != nullptr ? texture->getId() : 0;
        }
    }

    HRESULT drawIndexed(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                        uint32_t primitives) override {
        if (d3dDevice == nullptr) {
            return D3DERR_INVALIDCALL;
        }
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
        return static_cast<int32_t>(renderGlobal(kRebuildEveryFrame));
    }

    void applyBumpMatrix(Texture& texture) override {
        if (texture.bumpMode_ == 1 || texture.bumpMode_ == 2) {
            texture.applyBumpMatrix();
        }
    }

private:
    void bindBuffers() {
        if (d3dObject != nullptr) {
            d3dObject->setVertexMode(kVertexModeLit3D);
        }
        buffers_.bind(sizeof(MeshVertex));
    }

    DeviceBufferPair buffers_;
};

}  // namespace

std::unique_ptr<MeshDevice> makeDeviceMeshDevice() {
    return std::make_unique<DeviceMeshDevice>();
}
