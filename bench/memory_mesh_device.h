#pragma once
// A mesh device whose shared buffers are arrays in memory and whose passes
// draw nothing, for the benchmarks that run the mesh manager without a GPU.

#include <cstdint>
#include <vector>

#include "Src/sprites/mesh_manager.h"

// Buffers in memory in place of the device's.
class MemoryMeshDevice final : public MeshDevice {
public:
    HRESULT createBuffers() override { return S_OK; }
    void releaseBuffers() override {}
    HRESULT lock(uint32_t, uint32_t, MeshVertex** v, uint16_t** i) override {
        *v = vertices_.data();
        *i = indices_.data();
        return S_OK;
    }
    void unlock() override {}
    void beginPass() override {}
    void setDepthStates(bool) override {}
    void setFogEnabled(bool) override {}
    void setGroupState(const MeshGroup&) override {}
    HRESULT drawIndexed(uint32_t, uint32_t, uint32_t, uint32_t) override { return S_OK; }
    void endPass() override {}
    bool sceneFog() const override { return false; }
    int32_t rebuildEveryFrame() const override { return 1; }
    void applyBumpMatrix(Texture&) override {}
    bool beginShadowPass(ShadowPass) override { return true; }
    void endShadowPass(ShadowPass) override {}

private:
    std::vector<MeshVertex> vertices_ = std::vector<MeshVertex>(MeshManager::kBufferVertices);
    std::vector<uint16_t> indices_ = std::vector<uint16_t>(MeshManager::kBufferIndices);
};
