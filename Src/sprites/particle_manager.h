#pragma once
// ParticleManager: the screen particles of the 3-D scene.
//
// Up to 10,000 flat textured quads share one texture, one size, one
// orientation, one drift and one box. An emission puts a quad with corner 0
// at the given point; every update moves every live quad by the drift,
// retires those whose corner 0 reached the box face they drift towards
// (with no drift at all: any face, or outside the box), and packs the
// survivors into one vertex array, which the mesh pass draws with one
// indexed call after the mesh groups and the 3-D effects.
//
// Storage: init makes the 10,000 quads, both index lists at full capacity
// and the packed array once; emission and retirement only move quad
// numbers between the two lists, so updates and emissions allocate
// nothing. The last retired quad is the next one emitted.
//
// One instance (`particleManager`), made at start-up after the mesh manager
// and installed as the frame pipeline's particle view and as the particle
// commands' target (textures from the texture cache); the scene switch
// clears its quads (the set-up stays); its device buffers leave and return
// around a device reset. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/render/frame_passes.h"
#include "Src/runtime/particle_commands.h"
#include "Src/sprites/quad_buffers.h"
#include "base/hresult.h"
#include "platform/gfx/gfx_math.h"
#include "platform/gfx/gfx_types.h"

class Texture;

// Position and texture coordinates (layout XYZ | TEX1).
struct ParticleVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(ParticleVertex) == 20);

// Corners 0 (u 0, v 0), 1 (1, 0), 2 (0, 1), 3 (1, 1); drawn as the
// triangles (0, 1, 2) and (2, 1, 3).
struct ParticleQuad {
    ParticleVertex corners[4];
};
static_assert(sizeof(ParticleQuad) == 80);

class ParticleManager final : public ParticlePassView, public ParticleCommandTarget {
public:
    static constexpr uint32_t kCapacity = 10000;  // quads

    ParticleManager() = default;
    ~ParticleManager() override = default;
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // Once, at start-up: 10,000 free quads, the packed array, a zero
    // material and the device buffers.
    void init();
    // The device buffers with the quad indices; a failure is logged and the
    // manager then neither writes nor draws until the next creation.
    HRESULT createBuffers();
    void releaseBuffers();

    // The texture of every quad and the size of newly emitted ones.
    void setTexture(float width, float height, std::shared_ptr<Texture> texture);
    // One quad with corner 0 at (x, y, z) in the current orientation and
    // size; nothing when all 10,000 are alive.
    void emit(float x, float y, float z);
    // Every live quad retires; the packed array keeps the last update's
    // content until the next update.
    void clear();

    // ---- The particle commands ----
    // The texture of the file from the texture cache (none when it cannot
    // be loaded) and the size, then box, orientation and drift.
    void setupParticles(const std::string& file, const ParticleSetup& setup) override;
    void emitParticle(float x, float y, float z) override { emit(x, y, z); }

    // ---- The mesh pass ----
    // Drift, retire and pack.
    void update() override;
    // The packed quads with the texture in one indexed call; nothing
    // without a texture or ready buffers.
    void draw() override;
    uint32_t particleCount() const override { return static_cast<uint32_t>(packedCount_); }

    // Corner 0 at (x, y, z); mode 0 spans y and z, mode 2 x and y, any
    // other x and z (the table of corners is in the source).
    static void initQuad(ParticleQuad& quad, int32_t mode, float x, float y, float z, float w,
                         float h);
    static void moveQuad(ParticleQuad& quad, float dx, float dy, float dz);

    // Quad numbers (0 … 9,999) of the live quads in emission order.
    const std::vector<uint16_t>& activeQuads() const { return active_; }
    int32_t packedCount() const { return packedCount_; }
    const ParticleQuad* packed() const { return packed_.data(); }
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    bool buffersReady() const { return buffers_.ready(); }

    // ---- Set-up (the particle command writes these) ----
    // Upper limits for positive drift and lower ones for negative drift,
    // per axis; with no drift the box's faces on every axis.
    platform::gfx::Vector3 boxMax_;
    platform::gfx::Vector3 boxMin_;
    // Added to every corner of every live quad once per update.
    platform::gfx::Vector3 drift_;
    float quadWidth_ = 0.0f, quadHeight_ = 0.0f;
    int32_t orientation_ = 1;

private:
    // The update for one combination of drift signs per axis (-1, 0, 1).
    template <int SX, int SY, int SZ>
    void updateWith();

    std::vector<ParticleQuad> quads_;
    std::vector<uint16_t> active_;  // quad numbers in emission order
    std::vector<uint16_t> free_;    // the back is emitted next
    std::vector<ParticleQuad> packed_;
    int32_t packedCount_ = 0;
    std::shared_ptr<Texture> texture_;
    platform::gfx::Material material_{};
    QuadBuffers buffers_;
};

// Made and initialised at start-up; null before and after.
extern ParticleManager* particleManager;
