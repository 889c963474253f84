/*
 * The setters only store the latest state, and drawIndexed copies it into a Draw beside the index
 * range, so draws shows what was in force at each call. lock hands out the start of two fixed
 * arrays that stay readable afterwards. Nothing here resets the counters or lists, so they add up
 * over the device's lifetime.
 */
#pragma once
// A mesh device that records the passes' draws and hands out buffers in
// memory, for the mesh manager's tests.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Src/sprites/mesh_manager.h"

namespace mesh_test {

struct Draw {
    uint32_t minIndex;
    uint32_t vertexCount;
    uint32_t startIndex;
    uint32_t primitives;
    bool transparentStates;
    bool fog;
    int32_t drawState;
    // True when the count of begun passes is even: the first beginPass makes it 1 and this false,
    // the next makes it 2 and this true.
    bool second;
    // The shadow pass begun, or none.
    std::optional<ShadowPass> shadow;
};

class RecordingMeshDevice final : public MeshDevice {
public:
    HRESULT createBuffers() override { return S_OK; }
    void releaseBuffers() override {}
    HRESULT lock(uint32_t vertices, uint32_t /*indices*/, MeshVertex** v, uint16_t** i) override {
        // Counted before the result is chosen, so locks includes the attempts that failLock turns
        // into E_FAIL.
        ++locks;
        lockedVertices = vertices;
        *v = vertexBuffer.data();
        *i = indexBuffer.data();
        return failLock ? E_FAIL : S_OK;
    }
    void unlock() override {}
    void beginPass() override { ++passes; }
    void setDepthStates(bool transparent) override { transparentStates = transparent; }
    void setFogEnabled(bool on) override { fog = on; }
    void setGroupState(const MeshGroup& group) override { drawState = group.drawState_; }
    HRESULT drawIndexed(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                        uint32_t primitives) override {
        draws.push_back({minIndex, vertexCount, startIndex, primitives, transparentStates, fog,
                         drawState, passes % 2 == 0, shadow});
        return S_OK;
    }
    void endPass() override {}
    bool sceneFog() const override { return sceneFogOn; }
    int32_t rebuildEveryFrame() const override { return everyFrame; }
    void applyBumpMatrix(Texture&) override {}
    bool beginShadowPass(ShadowPass pass) override {
        // Noted before the missing-effect check, so shadowBegun also lists refused passes, while
        // shadow changes only on success.
        shadowBegun.push_back(pass);
        if (shadowEffectMissing) {
            return false;
        }
        shadow = pass;
        return true;
    }
    void endShadowPass(ShadowPass pass) override {
        // An empty optional equals no pass, so an end without a successful begin fails the test,
        // as does ending a different pass.
        EXPECT_EQ(shadow, pass);
        shadow.reset();
    }

    std::vector<MeshVertex> vertexBuffer = std::vector<MeshVertex>(65535);
    std::vector<uint16_t> indexBuffer = std::vector<uint16_t>(65535);
    std::vector<Draw> draws;
    int locks = 0;
    int passes = 0;
    uint32_t lockedVertices = 0;
    bool failLock = false;
    bool sceneFogOn = true;
    int32_t everyFrame = 0;
    std::vector<ShadowPass> shadowBegun;
    bool shadowEffectMissing = false;

private:
    bool transparentStates = false;
    bool fog = false;
    int32_t drawState = 0;
    std::optional<ShadowPass> shadow;
};

}  // namespace mesh_test
