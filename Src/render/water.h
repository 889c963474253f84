#pragma once
// The water surfaces: animated height fields of 32 × 32 vertices, each
// drawn as one triangle strip whose water texture (stage 0) blends into an
// environment cube texture (stage 1) by a view-dependent vertex alpha.
//
// CWater is one surface: a centre (its y is the water level), an extent in
// x and z, and 1,024 cells of height and velocity that keep their waves
// across frames. A raindrop pushes a cell and its eight neighbours down; a
// step spreads the velocities to the neighbours (rows and columns wrap),
// damps them, and rebuilds the vertices with the mean height held at the
// water level. Raindrops draw their cell from the game's one generator, so
// replays see the same waves.
//
// WaterManager keeps the surfaces (by id) with four water and four
// environment textures (texture sets 0 to 3), the material and the light
// direction used while water is drawn. It is the frame pipeline's water
// view: every redraw of the 3-D layer starts with its update (a raindrop on
// every surface every 120 frames, then one step each) and its draw (only
// while water texture 0 and environment texture 0 are both set).
//
// One manager (`waterManager`), made at start-up; the scene switch removes
// the surfaces; the device reset releases every surface's buffers and makes
// them again (with one raindrop each). Main thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "Src/core/resource_manager.h"
#include "Src/core/resource_object.h"
#include "Src/render/frame_passes.h"
#include "base/hresult.h"
#include "platform/gfx/gfx_math.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {
class VertexBuffer;
class IndexBuffer;
}  // namespace platform::gfx

class Texture;

// Layout XYZ | NORMAL | DIFFUSE | TEX1.
struct WaterVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    uint32_t diffuse = 0;  // ARGB; only alpha is used
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(WaterVertex) == 36);

class CWater : public ResourceObject {
public:
    static constexpr int32_t kSide = 32;
    static constexpr uint32_t kVertices = kSide * kSide;
    static constexpr uint32_t kIndices = 2048;

    struct Cell {
        float height = 0.0f;
        float velocity = 0.0f;
    };

    CWater() = default;
    ~CWater() override;
    CWater(const CWater&) = delete;
    CWater& operator=(const CWater&) = delete;

    // The base's init(int) stays callable beside the one below.
    using ResourceObject::init;
    // Stores the placement (`sixth` is kept, unused) and makes the cells flat
    // when there are none yet.
    void init(int32_t textureSet, float x, float y, float z, float width, float depth,
              float sixth);
    // Creates whichever buffer is missing and fills the index strip; the
    // first failure is returned (not logged).
    HRESULT createBuffers();
    void releaseBuffers();
    // One raindrop at a cell drawn from the game generator (two draws:
    // column, then row).
    void drop();
    // A raindrop at (row, column), wrapping: −0.05 on the cell's velocity,
    // −0.025 on its four sides, −0.0125 on its four corners.
    void dropAt(int32_t row, int32_t column);
    // One step seen from `eye`: the velocity pass, then the vertices written
    // into the locked vertex buffer. A failed lock is returned and leaves the
    // heights (and the vertices) as they were.
    HRESULT update(const platform::gfx::Vector3& eye);
    // The strip over the whole surface.
    HRESULT draw();

    // The two halves of a step, for update and for tests: the velocities
    // from the neighbours' heights, then the new heights and the vertices.
    void stepVelocities();
    void buildVertices(const platform::gfx::Vector3& eye, WaterVertex* out);

    // The strip: a spiral of index pairs from the border inwards, starting
    // 0, 32, 1, 33, ….
    static void fillStrip(uint16_t* out);
    // The vertex colour for the cosine between view and normal: alpha
    // floor((255 − i)³ / 65536) for i = truncate(255 × cosine), 0 below 0.
    static uint32_t diffuseFor(float cosine);

    const Cell& cell(int32_t row, int32_t column) const {
        return cells_[static_cast<size_t>(row * kSide + column)];
    }
    bool hasBuffers() const { return vertices_ != nullptr && indices_ != nullptr; }

    int32_t textureSet_ = 0;
    platform::gfx::Vector3 position_;
    float width_ = 0.0f, depth_ = 0.0f;
    float sixth_ = 0.0f;

private:
    float height(int32_t row, int32_t column) const;

    float invWidth_ = 0.0f, invDepth_ = 0.0f;
    float mean_ = 0.0f;
    std::unique_ptr<Cell[]> cells_;
    platform::gfx::VertexBuffer* vertices_ = nullptr;
    platform::gfx::IndexBuffer* indices_ = nullptr;
};

class WaterManager final : public ResourceManager<CWater>, public WaterPassView {
public:
    // The eye point the surfaces are shaded for.
    static constexpr platform::gfx::Vector3 kEye{1.3352206f, 6.2386379f, 8.534956f};
    // Frames between raindrops.
    static constexpr uint32_t kDropInterval = 120;

    WaterManager();
    ~WaterManager() override = default;

    // A new surface with its buffers and one raindrop.
    Ptr createWater(int32_t textureSet, float x, float y, float z, float width, float depth,
                    float sixth);
    // Every surface goes and the eight texture slots are emptied.
    void destroyWaterMesh();
    // Slots 0 to 3; any other index is ignored.
    void setWaterTexture(int32_t index, std::shared_ptr<Texture> texture);
    void setEnvMapTexture(int32_t index, std::shared_ptr<Texture> texture);
    // Specular red, green and blue 0..255, and the specular power.
    void setWaterMaterial(int32_t red, int32_t green, int32_t blue, float power);
    void setLightDirection(float x, float y, float z) { lightDirection_ = {x, y, z}; }
    void setPointLight(float x, float y, float z, float range);

    // ---- The water pass ----
    void update() override;
    void draw() override;

    // ---- Device reset ----
    void onLostDevice();
    // Buffers again, then one raindrop on every surface.
    void onResetDevice();

    const platform::gfx::Material& material() const { return material_; }
    const platform::gfx::Light& pointLight() const { return pointLight_; }
    const platform::gfx::Vector3& lightDirection() const { return lightDirection_; }

private:
    platform::gfx::Material material_;
    std::array<std::shared_ptr<Texture>, 4> waterTextures_;
    std::array<std::shared_ptr<Texture>, 4> envTextures_;
    // Straight down until a script sets one.
    platform::gfx::Vector3 lightDirection_{0.0f, -1.0f, 0.0f};
    platform::gfx::Light pointLight_;
};

// Made at start-up; null before and after.
extern WaterManager* waterManager;
