#pragma once
// MeshManager: owns every Mesh, keeps one loaded model per name from which
// further meshes of that name are copied, advances the meshes once per logic
// step and draws them through mesh groups.
//
// Drawing goes by group, not by mesh: each frame the materials of all meshes
// are sorted into one MeshGroup per stage-0 texture name (the empty name
// collects untextured materials); a rebuild copies the groups into one shared
// vertex buffer of 65,535 vertices and one 16-bit index buffer of 65,535
// indices, and each group is drawn with one indexed call. Opaque groups go
// first, nearest (smallest minimum z) first; transparent ones after them,
// farthest first. Groups that do not fit whole into the shared buffers are
// not written and not drawn that frame.
//
// Invariants: the model cache only names meshes in the list; `placed_`
// holds the groups the last build wrote, in drawing order, with the counts
// they were written with, and the passes walk exactly those. Group arrays keep their storage between frames, and
// the buffers are written only when a rebuild is pending, so a steady frame
// allocates nothing.
//
// The device calls go through MeshDevice (the global device in the game, a
// recording one in tests). Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/render/frame_passes.h"
#include "Src/sprites/mesh.h"
#include "base/hresult.h"
#include "platform/gfx/gfx_types.h"

// The vertices and indices of the materials that share one stage-0 texture.
class MeshGroup {
public:
    static constexpr uint32_t kInitialCapacity = 1024;

    MeshGroup();

    // Empties the arrays (keeping their storage) and the per-frame state.
    void reset();
    // Appends n vertices and m indices; each index is stored as index -
    // lowestIndex + the group's vertex count before the append.
    void append(const MeshVertex* vertices, uint32_t n, const uint16_t* indices, uint32_t m,
                uint16_t lowestIndex);
    // Sets the texture of a stage and raises the stage count to stage + 1.
    void setTexture(int stage, std::shared_ptr<Texture> texture);

    uint32_t vertexCount() const { return static_cast<uint32_t>(vertices_.size()); }
    uint32_t indexCount() const { return static_cast<uint32_t>(indices_.size()); }
    const std::vector<MeshVertex>& vertices() const { return vertices_; }
    const std::vector<uint16_t>& indices() const { return indices_; }
    const std::shared_ptr<Texture>& texture(int stage) const { return textures_[stage]; }
    int32_t stageCount() const { return stageCount_; }

    uint32_t effectFlags_ = 0;
    int32_t drawState_ = 1;
    int32_t materialSet_ = 0;
    platform::gfx::Material material_{};
    std::array<float, 3> boundsMax_{};
    std::array<float, 3> boundsMin_{};

private:
    std::vector<MeshVertex> vertices_;
    std::vector<uint16_t> indices_;
    std::array<std::shared_ptr<Texture>, Mesh::kStages> textures_;
    int32_t stageCount_ = 0;
};

// The two shadow passes: the depth of the casters seen from the
// directional light into the current target (20), then the shadows seen
// from the camera into the current target (21), reading target 20.
enum class ShadowPass { kCreate, kDraw };

// What the mesh passes ask of the device.
class MeshDevice {
public:
    virtual ~MeshDevice() = default;
    // The shared dynamic buffers (65,535 vertices, 65,535 indices); each
    // failure is logged; returns the last result.
    virtual HRESULT createBuffers() = 0;
    virtual void releaseBuffers() = 0;
    // Discarding locks of the first `vertices` vertices and `indices`
    // indices; on failure nothing stays locked.
    virtual HRESULT lock(uint32_t vertices, uint32_t indices, MeshVertex** vertexOut,
                         uint16_t** indexOut) = 0;
    virtual void unlock() = 0;
    // Binds both buffers, world = identity, the lit 3-D vertex mode.
    virtual void beginPass() = 0;
    // Depth test on; opaque: depth writes on and no alpha test; transparent:
    // no depth writes and an alpha test passing values above 0.
    virtual void setDepthStates(bool transparent) = 0;
    virtual void setFogEnabled(bool on) = 0;
    // Draw state, material and the stage textures of the group.
    virtual void setGroupState(const MeshGroup& group) = 0;
    virtual HRESULT drawIndexed(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                uint32_t primitives) = 0;
    // Depth test and writes on, alpha test off.
    virtual void endPass() = 0;
    // The renderer's scene fog switch ("enablefog" / "disablefog").
    virtual bool sceneFog() const = 0;
    // The game variable "everytimerebuildvertex".
    virtual int32_t rebuildEveryFrame() const = 0;
    // Texture::applyBumpMatrix of the stage textures in bump modes 1 and 2.
    virtual void applyBumpMatrix(Texture& texture) = 0;
    // Binds both buffers as beginPass does, depth test and writes on, alpha
    // test off, and begins pass 0 of the pass's effect with its parameters
    // from the game variables "shadowmap_*", the directional light and the
    // camera; kCreate also looks from the light and turns culling off.
    // False when the pass can draw nothing: its effect is missing, or the
    // variables give no view volume (a zero size or depth range); then
    // nothing is begun or changed.
    virtual bool beginShadowPass(ShadowPass pass) = 0;
    // Ends what beginShadowPass began; kCreate gets back culling and the
    // camera as it found them.
    virtual void endShadowPass(ShadowPass pass) = 0;
};

// The device implementation over the global device and D3DObject.
std::unique_ptr<MeshDevice> makeDeviceMeshDevice();

class MeshManager final : public MeshPassView {
public:
    static constexpr uint32_t kBufferVertices = 65535;
    static constexpr uint32_t kBufferIndices = 65535;

    explicit MeshManager(std::unique_ptr<MeshDevice> device);
    ~MeshManager() override;
    MeshManager(const MeshManager&) = delete;
    MeshManager& operator=(const MeshManager&) = delete;

    // A new mesh of the model `name` of the pack "mesh": a copy of the
    // cached model when there is one, else read and loaded (the load's
    // failure leaves an empty mesh). Null when the pack has no such entry.
    Mesh* createMesh(const std::string& name);
    // createMesh made invisible and given the wide name, so the model stays
    // cached for later creations; null as createMesh.
    Mesh* createHiddenMesh(const std::string& name, WNameId wideName);
    // A new empty mesh with the name, appended to the list.
    Mesh* newMesh(NameId name);
    // The same, recorded as the cached model of the name.
    Mesh* newCachedMesh(NameId name);

    // The per-step updates: vanished meshes go first; then ordinary meshes,
    // or (updateMeshes2) the shadow copies.
    int updateMeshes();
    int updateMeshes2();
    void removeVisibleMeshes();
    int destroyAllMeshes();
    int clearGroups();
    void setAccelAll(float x, float y, float z);
    void setSpeedAll(float x, float y, float z);

    // Groups the materials of every mesh (profiler "calcMeshGroup1").
    void calcGroups() override;
    // Writes the groups into the shared buffers; the vertices written.
    uint32_t buildVertexBuffer();
    // The first and second mesh pass.
    void drawGroups() override;
    void drawGroups2() override;
    // The shadow passes over the groups the last build wrote that cast
    // shadows (neither no-shadow-map nor transparent); the second draws
    // nothing on a replay skip frame.
    void createShadowMap() override;
    void drawShadowMap() override;
    HRESULT createBuffers();
    void releaseBuffers();

    bool rebuildNeeded() const override { return rebuild_ != 0; }
    uint32_t vertexTotal() const override { return vertexTotal_; }
    uint32_t indexTotal() const override { return indexTotal_; }
    uint32_t meshCount() const override { return static_cast<uint32_t>(meshes_.size()); }
    void setRebuild() { rebuild_ = 1; }

    const std::vector<Mesh*>& meshes() const { return meshes_; }
    const std::map<NameId, std::unique_ptr<MeshGroup>>& groups() const { return groups_; }
    // A group as the last build wrote it into the shared buffers.
    struct Placed {
        MeshGroup* group = nullptr;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
    };
    // The groups the last build wrote, in drawing order.
    const std::vector<Placed>& drawOrder() const { return placed_; }
    MeshDevice& device() { return *device_; }

private:
    // Destroys and unlinks the vanished meshes; true when one went.
    bool removeVanished();
    int updateWhere(bool shadowCopies);
    // Draws the placed groups; `second` the transparent ones only.
    HRESULT drawPass(bool second);
    void shadowPass(ShadowPass pass);

    std::unique_ptr<MeshDevice> device_;
    std::vector<Mesh*> meshes_;
    std::map<NameId, Mesh*> models_;
    std::map<NameId, std::unique_ptr<MeshGroup>> groups_;
    std::vector<MeshGroup*> sorted_;
    // The prefix of sorted_ the last build wrote (the rest did not fit).
    std::vector<Placed> placed_;
    uint32_t vertexTotal_ = 0;
    uint32_t indexTotal_ = 0;
    int32_t rebuild_ = 1;
};

// The one manager; null until start-up makes it and after shutdown.
extern MeshManager* meshManager;
