/*
 * Batches the materials of the meshes into groups and draws them from one shared pair of buffers.
 * calcGroups refills the groups from the meshes, buildVertexBuffer sorts them and writes those
 * that fit, and the mesh and shadow passes then walk the resulting list, placed_. The flag
 * rebuild_ links the steps: changes to the scene raise it, a finished build clears it, and
 * drawGroups builds only while it is set. The other passes never build, so they draw whatever the
 * last build left.
 */
#include "Src/sprites/mesh_manager.h"

#include <algorithm>

#include "Src/core/archive_manager.h"
#include "Src/render/texture.h"
#include "shared/debug_info.h"
#include "Src/core/frame_counter.h"

MeshManager* meshManager = nullptr;

namespace {

// Despite the name, these are the bits that make a group transparent; a group is opaque when
// neither is set.
constexpr uint32_t kOpaqueMask = mesh_flags::kTransparent | mesh_flags::kTransparentWithShadow;

bool isTransparent(const MeshGroup& group) {
    return (group.effectFlags_ & kOpaqueMask) != 0;
}

// Tests kTransparent alone, so a group with only kTransparentWithShadow sorts as transparent and
// still casts a shadow.
bool castsShadow(const MeshGroup& group) {
    return (group.effectFlags_ & (mesh_flags::kNoShadowMap | mesh_flags::kTransparent)) == 0;
}

// Calls draw(group, placed, minIndex, startIndex) for every placed group
// with geometry, with its range in the shared buffers; empty groups take
// no room there.
template <typename Draw>
void forEachPlaced(const std::vector<MeshManager::Placed>& placed, Draw&& draw) {
    // Repeats the layout the build wrote, from the recorded counts and not the groups' present
    // sizes, which calcGroups may have changed since. After a group of 4 vertices and 6 indices,
    // the next one gets minIndex 4 and startIndex 6.
    uint32_t startIndex = 0;
    uint32_t minIndex = 0;
    for (const MeshManager::Placed& p : placed) {
        if (p.vertexCount == 0 || p.indexCount == 0) {
            continue;
        }
        draw(*p.group, p, minIndex, startIndex);
        startIndex += p.indexCount;
        minIndex += p.vertexCount;
    }
}

// Whether `later`, met after `earlier` in name order, draws before it.
bool drawsBefore(const MeshGroup& later, const MeshGroup& earlier) {
    const bool transparent = isTransparent(later);
    if (transparent != isTransparent(earlier)) {
        return !transparent;
    }
    // The comparisons differ on ties: of two transparent groups with equal minimum z the later one
    // moves ahead, while equal opaque groups keep their map order.
    return transparent ? later.boundsMin_[2] >= earlier.boundsMin_[2]
                       : later.boundsMin_[2] < earlier.boundsMin_[2];
}

// One profiler section over a scope.
class ProfileSection {
public:
    // Keeps only a view of the name, so the text must outlive the section; the string literals
    // passed here do.
    explicit ProfileSection(std::string_view name) : name_(name) {
        if (frameCounter != nullptr) {
            frameCounter->profileBegin(name_);
        }
    }
    ~ProfileSection() {
        if (frameCounter != nullptr) {
            frameCounter->profileEnd(name_);
        }
    }
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

private:
    std::string_view name_;
};

}  // namespace

// ---- MeshGroup ----

MeshGroup::MeshGroup() {
    vertices_.reserve(kInitialCapacity);
    indices_.reserve(kInitialCapacity);
    reset();
}

// Textures, stage count, effect flags and draw state survive a reset. The bounds start inside out,
// so a group that receives no visible mesh keeps a minimum z of 10000 and is sorted by that.
void MeshGroup::reset() {
    vertices_.clear();
    indices_.clear();
    materialSet_ = 0;
    boundsMax_ = {-10000.0f, -10000.0f, -10000.0f};
    boundsMin_ = {10000.0f, 10000.0f, 10000.0f};
}

void MeshGroup::append(const MeshVertex* vertices, uint32_t n, const uint16_t* indices, uint32_t m,
                       uint16_t lowestIndex) {
    // Taken before the insert, which changes the count. With 10 vertices already held and a
    // lowestIndex of 100, an incoming index of 102 is stored as 12.
    const uint32_t base = vertexCount();
    // Growth at least doubles, so a steady scene stops allocating.
    if (vertices_.size() + n > vertices_.capacity()) {
        vertices_.reserve(2 * (vertices_.size() + n));
    }
    if (indices_.size() + m > indices_.capacity()) {
        indices_.reserve(2 * (indices_.size() + m));
    }
    vertices_.insert(vertices_.end(), vertices, vertices + n);
    for (uint32_t i = 0; i < m; ++i) {
        // Wraps past 65,535 vertices; the build never places such a group.
        indices_.push_back(static_cast<uint16_t>(indices[i] - lowestIndex + base));
    }
}

void MeshGroup::setTexture(int stage, std::shared_ptr<Texture> texture) {
    if (stage < 0 || stage >= Mesh::kStages) {
        return;
    }
    textures_[stage] = std::move(texture);
    // Setting a lower stage later does not shrink the count, and a null texture still raises it,
    // so readers must test each stage for null.
    stageCount_ = std::max(stageCount_, stage + 1);
}

// ---- MeshManager ----

MeshManager::MeshManager(std::unique_ptr<MeshDevice> device) : device_(std::move(device)) {
    createBuffers();
}

MeshManager::~MeshManager() {
    clearGroups();
    releaseBuffers();
    // The scene switch destroys the meshes; those still here go with the manager.
    for (Mesh* mesh : meshes_) {
        delete mesh;
    }
}

// The manager owns the mesh; the returned pointer dies when the mesh vanishes or all meshes are
// destroyed.
Mesh* MeshManager::newMesh(NameId name) {
    rebuild_ = 1;
    auto* mesh = new Mesh();
    mesh->setNameId(name);
    meshes_.push_back(mesh);
    return mesh;
}

Mesh* MeshManager::newCachedMesh(NameId name) {
    Mesh* mesh = newMesh(name);
    models_[name] = mesh;
    return mesh;
}

Mesh* MeshManager::createMesh(const std::string& name) {
    rebuild_ = 1;
    const NameId id = NameId::intern(name);
    // The iterator stays valid across newMesh, which appends to meshes_ and does not touch
    // models_.
    if (auto it = models_.find(id); it != models_.end()) {
        Mesh* mesh = newMesh(id);
        it->second->copyTo(*mesh);
        it->second->addUseCount();
        return mesh;
    }
    if (!archiveEntryExists("mesh", name)) {
        return nullptr;
    }
    const std::vector<uint8_t> bytes = loadArchiveEntry("mesh", name);
    // Cached before the load, so a model that fails to load is cached too: later creations of the
    // name copy the empty mesh until one of that name vanishes.
    Mesh* mesh = newCachedMesh(id);
    // A failed load is logged by the mesh and leaves it empty and harmless.
    (void)mesh->load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return mesh;
}

Mesh* MeshManager::createHiddenMesh(const std::string& name, WNameId wideName) {
    Mesh* mesh = createMesh(name);
    if (mesh != nullptr) {
        mesh->setVisible(0);
        mesh->wideName_ = wideName;
    }
    return mesh;
}

bool MeshManager::removeVanished() {
    bool removed = false;
    // Compacts in place: keep trails the reading position and the survivors slide down in their
    // old order.
    auto keep = meshes_.begin();
    for (Mesh* mesh : meshes_) {
        if (mesh->isVanished() == 0) {
            *keep++ = mesh;
            continue;
        }
        // Vanishing any instance makes the next creation of the name read
        // the model again.
        models_.erase(mesh->getNameId());
        // Must follow the erase, which reads the name from the mesh. The erase also keeps models_
        // from pointing at a deleted mesh.
        delete mesh;
        removed = true;
    }
    meshes_.erase(keep, meshes_.end());
    if (removed) {
        rebuild_ = 1;
    }
    return removed;
}

int MeshManager::updateWhere(bool shadowCopies) {
    removeVanished();
    // Indexing with a fresh size check each turn tolerates a list that grows during an update. A
    // negative result from update ends the step for the meshes after it.
    for (size_t i = 0; i < meshes_.size(); ++i) {
        Mesh* mesh = meshes_[i];
        if (((mesh->effectFlags_ & mesh_flags::kShadowCopy) != 0) == shadowCopies &&
            mesh->update() < 0) {
            break;
        }
    }
    return 0;
}

int MeshManager::updateMeshes() { return updateWhere(false); }
int MeshManager::updateMeshes2() { return updateWhere(true); }

// Only marks the meshes; they are deleted by removeVanished at the start of the next update.
// Hidden models are passed over and stay cached.
void MeshManager::removeVisibleMeshes() {
    rebuild_ = 1;
    for (Mesh* mesh : meshes_) {
        if (mesh->isVisible()) {
            mesh->setVanish(1);
        }
    }
}

// The cache must be emptied with the list, since it points to the same meshes. The groups hold
// their own copies of the vertices, so placed_ stays usable.
int MeshManager::destroyAllMeshes() {
    rebuild_ = 1;
    for (Mesh* mesh : meshes_) {
        delete mesh;
    }
    meshes_.clear();
    models_.clear();
    return 1;
}

int MeshManager::clearGroups() {
    rebuild_ = 1;
    // sorted_ and placed_ hold plain pointers to groups that groups_ owns, so they are emptied
    // first. The passes then draw nothing until the next build.
    sorted_.clear();
    placed_.clear();
    groups_.clear();
    return 1;
}

void MeshManager::setAccelAll(float x, float y, float z) {
    rebuild_ = 1;
    for (Mesh* mesh : meshes_) {
        if (mesh->isVisible()) {
            mesh->acceleration_ = {x, y, z};
        }
    }
}

void MeshManager::setSpeedAll(float x, float y, float z) {
    rebuild_ = 1;
    for (Mesh* mesh : meshes_) {
        if (mesh->isVisible()) {
            mesh->velocity_ = {x, y, z};
        }
    }
}

// Groups are reset, not removed, so one whose texture is no longer used stays in the map with no
// geometry. This does not raise rebuild_: the refilled groups reach the buffers only when
// something else has.
void MeshManager::calcGroups() {
    ProfileSection section("calcMeshGroup1");
    vertexTotal_ = 0;
    indexTotal_ = 0;
    for (auto& [name, group] : groups_) {
        group->reset();
    }
    for (Mesh* mesh : meshes_) {
        if ((mesh->effectFlags_ & mesh_flags::kShadowCopy) != 0) {
            continue;
        }
        for (uint32_t i = 0; i < mesh->materialCount(); ++i) {
            const int material = static_cast<int>(i);
            const std::shared_ptr<Texture>& stage0 = mesh->getMaterialTexture(material, 0);
            const NameId key = stage0 ? stage0->getNameId() : NameId();
            std::unique_ptr<MeshGroup>& slot = groups_[key];
            if (!slot) {
                slot = std::make_unique<MeshGroup>();
                // Only the material that opens the group supplies textures; later ones with the
                // same stage-0 name are drawn with its upper stages. highestStage is an index,
                // hence the <=.
                for (int s = 0; s <= mesh->highestStage(material); ++s) {
                    slot->setTexture(s, mesh->getMaterialTexture(material, s));
                }
            }
            MeshGroup& group = *slot;
            group.effectFlags_ |= mesh->effectFlags_ & (mesh_flags::kNoShadowMap | mesh_flags::kNoFog);
            // The first material to arrive decides the look of the whole group, even one of a
            // hidden mesh, because visibility is tested only afterwards.
            if (group.materialSet_ == 0) {
                group.material_ = mesh->material(material);
                group.drawState_ = mesh->drawState_;
                group.materialSet_ = 1;
            }
            if (!mesh->isVisible()) {
                continue;
            }
            group.boundsMax_ = mesh->boundsMax_;
            group.boundsMin_ = mesh->boundsMin_;
            const platform::gfx::AttributeRange& range = mesh->range(material);
            // Three indices per triangle: a range with faceStart 4 and faceCount 2 copies 6
            // indices from position 12, so the mesh needs at least 18.
            const uint32_t indexCount = range.faceCount * 3;
            // A buffer-kept mesh (or a copy of one) has no index array: its
            // ranges point past the arrays the groups copy from.
            if (static_cast<size_t>(range.faceStart) * 3 + indexCount > mesh->indices().size() ||
                static_cast<size_t>(range.vertexStart) + range.vertexCount >
                    mesh->worldVertices().size()) {
                continue;
            }
            group.append(mesh->worldVertices().data() + range.vertexStart, range.vertexCount,
                         mesh->indices().data() + static_cast<size_t>(range.faceStart) * 3,
                         indexCount, mesh->lowestIndex(material));
            vertexTotal_ += range.vertexCount;
            indexTotal_ += indexCount;
            // Replaces the flags, so whether the group is transparent comes from the mesh copied
            // in last.
            group.effectFlags_ = mesh->effectFlags_;
        }
    }
}

// Returns 0 both when there is nothing to write and when the lock fails; rebuild_ tells them
// apart, being cleared only in the first case.
uint32_t MeshManager::buildVertexBuffer() {
    ProfileSection section("buildVertexBuffer");
    // Drawing order: opaque groups by ascending minimum z, then the
    // transparent ones by descending minimum z (equal ones latest first).
    // An insertion sort: there are few groups, and it needs no buffer.
    sorted_.clear();
    for (auto& [name, group] : groups_) {
        sorted_.push_back(group.get());
    }
    // Each group moves left past those it draws before. Opaque 5, transparent 2, opaque 1,
    // transparent 7 (minimum z) end as opaque 1, opaque 5, transparent 7, transparent 2.
    for (size_t i = 1; i < sorted_.size(); ++i) {
        MeshGroup* group = sorted_[i];
        size_t j = i;
        while (j > 0 && drawsBefore(*group, *sorted_[j - 1])) {
            sorted_[j] = sorted_[j - 1];
            --j;
        }
        sorted_[j] = group;
    }

    // The groups that fit whole, in order; the first that does not ends the
    // frame's geometry. Each keeps the counts it was written with, which
    // the passes draw until the next build.
    uint32_t vertices = 0;
    uint32_t indices = 0;
    placed_.clear();
    for (MeshGroup* group : sorted_) {
        // With 60,000 vertices placed, a group of 6,000 stops the loop, and a small group after it
        // is left out too. The vertex limit also keeps each final index at 65,534 or below, within
        // 16 bits.
        if (vertices + group->vertexCount() > kBufferVertices ||
            indices + group->indexCount() > kBufferIndices) {
            break;
        }
        placed_.push_back({group, group->vertexCount(), group->indexCount()});
        vertices += group->vertexCount();
        indices += group->indexCount();
    }
    if (vertices == 0) {
        // Nothing to write is a finished build: the frame pipeline need not
        // redraw the 3-D layer again until something changes.
        placed_.clear();
        vertexTotal_ = 0;
        indexTotal_ = 0;
        rebuild_ = 0;
        return 0;
    }
    MeshVertex* vertexOut = nullptr;
    uint16_t* indexOut = nullptr;
    const HRESULT hr = device_->lock(vertices, indices, &vertexOut, &indexOut);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        // Keeps the passes from drawing ranges that were never written. rebuild_ stays set, so the
        // next drawGroups tries again.
        placed_.clear();
        return 0;
    }
    // Group indices count from the group's own first vertex; base moves them to its place in the
    // buffer. After a group of 4 vertices, index 3 of the next one is written as 7.
    uint32_t base = 0;
    for (const Placed& placed : placed_) {
        const MeshGroup& group = *placed.group;
        vertexOut = std::copy(group.vertices().begin(), group.vertices().end(), vertexOut);
        for (uint16_t index : group.indices()) {
            *indexOut++ = static_cast<uint16_t>(index + base);
        }
        base += placed.vertexCount;
        for (int s = 0; s < group.stageCount(); ++s) {
            if (Texture* texture = group.texture(s).get()) {
                device_->applyBumpMatrix(*texture);
            }
        }
    }
    device_->unlock();
    // Replaces the totals from calcGroups, which also counted groups that did not fit.
    vertexTotal_ = vertices;
    indexTotal_ = indices;
    rebuild_ = 0;
    return vertices;
}

HRESULT MeshManager::drawPass(bool second) {
    HRESULT result = S_OK;
    const bool fog = device_->sceneFog();
    device_->beginPass();
    device_->setFogEnabled(fog);
    forEachPlaced(placed_, [&](const MeshGroup& group, const Placed& placed, uint32_t minIndex,
                               uint32_t startIndex) {
        device_->setDepthStates(isTransparent(group));
        // Set anew for each group, since the choice made for the one before would otherwise carry
        // over.
        device_->setFogEnabled((group.effectFlags_ & mesh_flags::kNoFog) != 0 ? false : fog);
        device_->setGroupState(group);
        // Tests kTransparent alone: a group with only kTransparentWithShadow is drawn in the first
        // pass, yet after the opaque groups and with the transparent depth states. Water groups
        // are drawn in neither pass.
        const bool transparent = (group.effectFlags_ & mesh_flags::kTransparent) != 0;
        const bool water = (group.effectFlags_ & mesh_flags::kWater) != 0;
        if (!water && transparent == second) {
            result = device_->drawIndexed(minIndex, placed.vertexCount, startIndex,
                                          placed.indexCount / 3);
        }
    });
    device_->endPass();
    return result;
}

void MeshManager::drawGroups() {
    ProfileSection section("drawMeshGroup1");
    if (device_->rebuildEveryFrame() > 0) {
        rebuild_ = 1;
    }
    // With no rebuild pending the build is skipped and the ranges from the last one are drawn
    // again.
    if (rebuild_ != 0 && buildVertexBuffer() == 0) {
        return;
    }
    drawPass(false);
}

// Relies on drawGroups having run earlier in the frame to bring the buffers up to date.
void MeshManager::drawGroups2() {
    ProfileSection section("drawMeshGroup2");
    drawPass(true);
}

void MeshManager::createShadowMap() { shadowPass(ShadowPass::kCreate); }

void MeshManager::drawShadowMap() {
    if (frameCounter != nullptr && frameCounter->isReplaySkipFrame()) {
        return;
    }
    shadowPass(ShadowPass::kDraw);
}

void MeshManager::shadowPass(ShadowPass pass) {
    uint32_t vertices = 0;
    for (const Placed& placed : placed_) {
        vertices += placed.vertexCount;
    }
    // The count is tested first because a pass that has begun must also be ended; when
    // beginShadowPass returns false nothing was begun, so endShadowPass must not run.
    if (vertices == 0 || !device_->beginShadowPass(pass)) {
        return;
    }
    forEachPlaced(placed_, [&](const MeshGroup& group, const Placed& placed, uint32_t minIndex,
                               uint32_t startIndex) {
        // A group that casts no shadow is skipped here, but forEachPlaced still advances past its
        // range, so later offsets stay right.
        if (castsShadow(group)) {
            device_->drawIndexed(minIndex, placed.vertexCount, startIndex, placed.indexCount / 3);
        }
    });
    device_->endShadowPass(pass);
}

HRESULT MeshManager::createBuffers() {
    // Fresh buffers hold no geometry, so the next drawGroups has to write them again.
    rebuild_ = 1;
    return device_->createBuffers();
}

void MeshManager::releaseBuffers() {
    rebuild_ = 1;
    device_->releaseBuffers();
}
