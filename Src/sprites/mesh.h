#pragma once
// Mesh: one model of the 3-D layer, an X-file model read from the pack
// "mesh" or a generated grid, with its own motion (velocity, acceleration, a
// scalar push along a direction, a timed velocity change, a box outside
// which it vanishes), rotation, up to four materials with timed colour
// changes and four texture stages each, a draw state and effect flags.
//
// The CPU keeps the vertices: the model array (as loaded or generated) and
// the world array, the model array rotated and placed once per logic step.
// The mesh groups copy the world array, so a mesh has no device buffer,
// except in the buffer-kept variant (loadKeepingBuffers, copyToBuffers):
// its vertices and indices are also held in a vertex and an index buffer of
// the device's managed pool (which survive a device reset), it has no index
// array, its per-step update moves and colours it without touching the
// vertex arrays, and the mesh groups pass it over. The mesh holds one
// reference of each kept buffer and releases them when it is destroyed.
//
// Ownership: every mesh is made, updated and destroyed by the MeshManager
// (its list owns it); its block comes from the Mesh pool (200 prefilled).
// A game object may hold it in one of its two mesh slots and is then its
// owner: the object clears the link when it drops or replaces the mesh, and
// a mesh destroyed while linked clears the object's slot. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/core/object_pool.h"
#include "Src/core/resource_object.h"
#include "Src/core/name_id.h"
#include "Src/objects/controlled_color.h"
#include "Src/objects/controlled_value.h"
#include "Src/objects/object_services.h"

namespace platform::gfx {
struct XModel;
}
#include "platform/gfx/x_file.h"

class GameObject;
class Texture;
namespace platform::gfx {
class VertexBuffer;
class IndexBuffer;
}  // namespace platform::gfx

using platform::gfx::MeshVertex;

namespace mesh_flags {
inline constexpr uint32_t kTransparent = 0x10;  // second mesh pass, no depth writes
inline constexpr uint32_t kShadowCopy = 0x20;   // neither grouped nor drawn; moves last
inline constexpr uint32_t kNoFog = 0x40;
inline constexpr uint32_t kNoShadowMap = 0x80;
inline constexpr uint32_t kTransparentWithShadow = 0x100;  // first pass, transparent states
inline constexpr uint32_t kWater = 0x200;                  // drawn by neither mesh pass
}  // namespace mesh_flags

// Generated-shape flags.
namespace shape_flags {
inline constexpr uint8_t kRepeatTexture = 0x01;  // one texture repeat per cell
inline constexpr uint8_t kRandomGrey = 0x02;
inline constexpr uint8_t kRandomGreyWhiteBorder = 0x04;
}  // namespace shape_flags

// The log line of an X file the mesh loader rejected: this, the mesh's
// name, ": " and the reason.
inline constexpr const char* kMeshRejected = "X file rejected: ";

class Mesh final : public ResourceObject, public ObjectMesh {
    VELLIS_POOLED_CLASS(Mesh)

public:
    static constexpr int kMaterials = 4;
    static constexpr int kStages = 4;
    // 16-bit indices: at most 21,845 faces and 65,536 vertices.
    static constexpr uint32_t kMaxIndices = 65535;
    static constexpr uint32_t kMaxVertices = 65536;

    // Colour kinds of the material operations.
    enum ColorKind : int { kAmbient = 0, kDiffuse = 1, kEmissive = 2, kSpecular = 3 };

    Mesh();
    ~Mesh() override;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    void reset() override {}
    int setVisible(int visible) override { return ResourceObject::setVisible(visible); }
    // Vanishing also hides.
    uint8_t setVanish(uint8_t vanish) override;
    uint8_t isVanished() const override { return ResourceObject::isVanished(); }

    // Builds the mesh from an X file in memory; 0 on success. A file that
    // cannot be read (one line: kMeshRejected, the mesh's name and the
    // reason), or holds more faces or vertices than 16-bit indices address,
    // is logged and leaves the mesh without geometry (material count 0).
    // Materials past the fourth are dropped with one log line.
    HRESULT load(const void* data, uint32_t size);
    // Makes `target` a copy of this model; the target keeps its position,
    // velocity, rotation, flags and draw state. Always 0.
    int copyTo(Mesh& target) const;

    // ---- The buffer-kept variant ----
    // Loads an X file as load() does, except: only the velocity change's
    // frame counters and flags are cleared, the vertices are kept as the
    // file gives them (no white diffuse, no second texture coordinates),
    // the vertices and indices go into new managed-pool buffers kept by the
    // mesh (replacing any it kept) instead of an index array, and the
    // buffer-kept flag is set. A failure (the file, the 16-bit limits, no
    // device, a buffer that cannot be made or locked) writes the failure
    // report and returns its result at once; what was done stays done.
    HRESULT loadKeepingBuffers(const void* data, uint32_t size);
    // Makes `target` a buffer-kept copy of this buffer-kept mesh: new
    // managed-pool buffers of the same sizes (software-processing usage when
    // the hardware-vertex-buffer setting is off) filled from this mesh's,
    // then controllers, name, textures, ranges and materials as copyTo
    // does. A source without kept buffers, or a buffer that cannot be made
    // or locked, writes the failure report and returns its result; the last
    // device result otherwise.
    HRESULT copyToBuffers(Mesh& target) const;
    // The per-step update of a buffer-kept mesh (update() hands over to it):
    // acceleration, speed and direction with their push, the position step
    // and the box test, the material colours, then the rotation. The vertex
    // arrays are not touched. Always 0.
    int updateKeepingBuffers();
    bool buffersKept() const { return buffersKept_ != 0; }
    platform::gfx::VertexBuffer* keptVertexBuffer() const { return keptVertices_.get(); }
    platform::gfx::IndexBuffer* keptIndexBuffer() const { return keptIndices_.get(); }
    uint32_t keptIndexCount() const { return keptIndexCount_; }
    // Replaces the geometry by a grid of columns × rows cells (each at
    // least 1) of width × height on the x-z plane; a grid of more than
    // 65,535 indices is logged and leaves the mesh without geometry.
    int createShape(float width, float height, int columns, int rows, uint8_t shapeFlags);

    // The per-step update (the manager calls it once per logic step).
    int update();
    // Moves the world vertices, the origin offset and the bounds.
    void translate(float dx, float dy, float dz);
    // Shapes only: the bounds of the vertices under the current transform.
    void updateTransform();

    void setMaterialTexture(int material, int stage, std::shared_ptr<Texture> texture);
    const std::shared_ptr<Texture>& getMaterialTexture(int material, int stage = 0) const;
    // Colours 0..255 (scaled to 0..1); reach the material at the next update.
    void setMaterialColor(int kind, int material, int a, int r, int g, int b);
    void changeMaterialColor(int kind, int material, int a, int r, int g, int b, int frames);
    // Zeroes one colour kind of the first material at once.
    void clearMaterialColor(int kind);
    void randomizeVertexColors();
    void setRandomVertexColorRepeat(int periodX, int periodY, int periodZ);

    // ---- ObjectMesh ----
    void placeAtScreen(float cx, float cy, float z) override;
    void projectToScreen(float& x, float& y) const override;
    float position(int axis) const override { return position_[axis]; }
    void setPosition(int axis, float value) override { position_[axis] = value; }
    float velocity(int axis) const override { return velocity_[axis]; }
    void setVelocity(float vx, float vy, float vz) override { velocity_ = {vx, vy, vz}; }
    void changeVelocity(float vx, float vy, float vz, int32_t frames) override;
    void setOwner(GameObject* owner, int32_t slot, uint8_t syncMode) override;

    // ---- Read by the groups and the shadow passes ----
    uint32_t materialCount() const { return materialCount_; }
    const platform::gfx::AttributeRange& range(int material) const { return ranges_[material]; }
    const platform::gfx::Material& material(int material) const { return materials_[material]; }
    platform::gfx::Material& material(int material) { return materials_[material]; }
    int32_t highestStage(int material) const { return highestStage_[material]; }
    uint16_t lowestIndex(int material) const { return lowestIndex_[material]; }
    const std::vector<MeshVertex>& worldVertices() const { return world_; }
    const std::vector<MeshVertex>& modelVertices() const { return model_; }
    const std::vector<uint16_t>& indices() const { return indices_; }
    GameObject* owner() const { return owner_; }

    using Vec3 = std::array<float, 3>;
    Vec3 originOffset_{};
    Vec3 position_{};
    Vec3 velocity_{};
    Vec3 acceleration_{};
    Vec3 positionMax_{1000.0f, 1000.0f, 1000.0f};
    Vec3 positionMin_{-1000.0f, -1000.0f, -1000.0f};
    Vec3 rotation_{};       // degrees about x, y, z
    Vec3 rotationSpeed_{};  // degrees per update
    Vec3 changeTarget_{};
    Vec3 changeStep_{};
    std::array<int32_t, 3> changeFrames_{};
    std::array<uint8_t, 3> changing_{};
    Vec3 boundsMax_{-1000.0f, -1000.0f, -1000.0f};
    Vec3 boundsMin_{1000.0f, 1000.0f, 1000.0f};
    ControlledValue speed_;
    ControlledValue direction_;  // degrees about the vertical: 0 pushes to -z, 90 to +x
    uint8_t syncMode_ = 0;       // 2: the owner vanishes when the mesh leaves its box
    uint32_t effectFlags_ = 0;
    WNameId wideName_;
    int32_t drawState_ = 1;
    // A shadow copy's point, as the documents set it; the meshes do not
    // read it.
    Vec3 shadowPoint_{};
    // The effect a script chose for the mesh (loaded and cached by the
    // effect manager) and whether it is on; the mesh passes do not read it.
    NameId shaderName_;
    uint8_t shaderOn_ = 0;

private:
    void clearVelocityChange();
    // Back to no geometry: material count 0, no arrays.
    void clearGeometry();
    void transformVertices();
    void applyAcceleration();
    void applyPush();
    void move();
    // position += velocity and the box test; the world vertices and bounds
    // move along when `moveVertices` is set.
    void stepPosition(bool moveVertices);
    void updateMaterialColors();
    // Reads an X file into `model`: a file that cannot be read gets its
    // kMeshRejected line (and the failure report with `reportRejection`),
    // one past the 16-bit limits its line and the failure report
    // (D3DXERR_INVALIDDATA). Nothing of the mesh changes.
    HRESULT readModel(const void* data, uint32_t size, platform::gfx::XModel& model,
                      bool reportRejection) const;
    // The one line for materials past the fourth, which are dropped.
    static void noteDroppedMaterials(const platform::gfx::XModel& model);
    void takeMaterials(const platform::gfx::XModel& model);
    void computeBounds();
    void scanIndexRanges();
    ControlledColor& colorController(int kind, int material);
    // The part of copyTo that copyToBuffers shares: controllers (their
    // current colour), name, textures, ranges and material records.
    void copyLooksTo(Mesh& target) const;
    // Gives up the kept buffers and clears the buffer-kept flag.
    void releaseKeptBuffers();

    // Releases one reference of a device object (the kept buffers).
    struct ReleaseDeviceObject {
        template <class T>
        void operator()(T* object) const;
    };

    GameObject* owner_ = nullptr;
    int32_t ownerSlot_ = 0;
    std::array<std::array<std::shared_ptr<Texture>, kStages>, kMaterials> textures_;
    std::array<platform::gfx::Material, kMaterials> materials_{};
    std::array<int32_t, kMaterials> highestStage_{};
    std::vector<MeshVertex> world_;
    std::vector<MeshVertex> model_;
    std::vector<uint16_t> indices_;
    std::array<uint16_t, kMaterials> highestIndex_{};
    std::array<uint16_t, kMaterials> lowestIndex_{};
    std::array<platform::gfx::AttributeRange, kMaterials> ranges_{};
    uint32_t materialCount_ = 0;
    // Per material and colour kind, made on first use.
    std::array<std::array<std::unique_ptr<ControlledColor>, 4>, kMaterials> colors_;
    int32_t shape_ = 0;
    int32_t buffersKept_ = 0;
    uint32_t keptIndexCount_ = 0;
    std::unique_ptr<platform::gfx::VertexBuffer, ReleaseDeviceObject> keptVertices_;
    std::unique_ptr<platform::gfx::IndexBuffer, ReleaseDeviceObject> keptIndices_;
};

VELLIS_POOL_TRAITS(Mesh, "MeshAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
using MeshAllocator = ObjectAllocator<Mesh>;
