/*
 * Builds meshes from model data or as flat grids, then moves, turns and colours them once per
 * frame. A mesh works in one of two ways. Normally model_ holds the unmoved vertices and update
 * rewrites the positions in world_ from them; a buffer-kept mesh puts its geometry into device
 * buffers at loading, and its update changes only placement and material colours. copyTo serves
 * the first way and copyToBuffers the second. Loading must set the material count and ranges
 * before the index scan, which reads them.
 */
#include "Src/sprites/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Src/core/game_random.h"
#include "Src/objects/game_object.h"
#include "Src/objects/sine_table.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gfx_math.h"
#include "shared/debug_info.h"

namespace {

using platform::gfx::Matrix;
using platform::gfx::Vector3;

constexpr float kDegToRad = 0.017453292f;
constexpr float kColorScale = 0.003921569f;  // 1 / 255
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The viewport of the object-mesh projections: the virtual screen, depth 0..1.
constexpr platform::gfx::Viewport kScreenViewport{0, 0, 1024, 576, 0.0f, 1.0f};

// Grey of a weighted coordinate sum: remainder (sign of the dividend) times
// 0x010101 minus 0x01000000, with 32-bit wrap-around.
uint32_t greyOf(int32_t value) {
    // A value of 5 gives 0x050505 - 0x01000000 = 0xFF050505, an opaque grey. A negative remainder
    // borrows from the upper bytes: -1 gives 0xFEFEFEFF.
    return static_cast<uint32_t>(value % 255) * 0x010101u - 0x01000000u;
}

// Toward zero; a value outside the 32-bit range gives INT32_MIN, as the
// processor's conversion does.
int32_t truncateToInt(double value) {
    // The lower bound is one below INT32_MIN because -2147483648.5 still truncates into range. The
    // test is written negated so that NaN, which fails both comparisons, also gives INT32_MIN.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Any kind other than the three named ones falls to specular, so callers check the kind with
// validSlot or loop over 0 to 3.
platform::gfx::ColorValue& colorOfKind(platform::gfx::Material& m, int kind) {
    switch (kind) {
    case Mesh::kAmbient:
        return m.ambient;
    case Mesh::kDiffuse:
        return m.diffuse;
    case Mesh::kEmissive:
        return m.emissive;
    default:
        return m.specular;
    }
}

bool validSlot(int material, int kind) {
    return material >= 0 && material < Mesh::kMaterials && kind >= 0 && kind < 4;
}

}  // namespace

template <class T>
void Mesh::ReleaseDeviceObject::operator()(T* object) const {
    // Device buffers are given back through their own release and must not be deleted.
    object->release();
}

Mesh::Mesh() = default;

Mesh::~Mesh() {
    // The owner holds a pointer to this mesh and has to drop it now. owner_ is a plain pointer, so
    // an owner that goes first must have cleared it through setOwner.
    if (owner_ != nullptr) {
        owner_->forgetMesh(this);
    }
    releaseKeptBuffers();
}

// Also switches update back to the vertex path through buffersKept_. The functions that build new
// buffers therefore set that flag after calling this, not before.
void Mesh::releaseKeptBuffers() {
    keptVertices_.reset();
    keptIndices_.reset();
    keptIndexCount_ = 0;
    buffersKept_ = 0;
}

uint8_t Mesh::setVanish(uint8_t vanish) {
    ResourceObject::setVanish(vanish);
    // Vanishing hides the mesh at once, before its holder gets to delete it. Clearing the flag
    // again does not make it visible.
    if (vanish != 0) {
        setVisible(0);
    }
    return vanish;
}

void Mesh::setOwner(GameObject* owner, int32_t slot, uint8_t syncMode) {
    owner_ = owner;
    ownerSlot_ = slot;
    syncMode_ = syncMode;
}

// A countdown of 0 means no change is running: update decrements before it tests, so 0 turns to -1
// and matches neither branch. The velocity reached so far is kept.
void Mesh::clearVelocityChange() {
    changeTarget_ = {};
    changeStep_ = {};
    changeFrames_ = {};
    changing_ = {};
}

void Mesh::clearGeometry() {
    world_.clear();
    model_.clear();
    indices_.clear();
    materialCount_ = 0;
}

// Parses into the caller's model and touches nothing of the mesh, so the caller decides whether
// old geometry survives a failure. reportRejection adds the failure log for a parser rejection; a
// model over the size limits is logged in either case.
HRESULT Mesh::readModel(const void* data, uint32_t size, platform::gfx::XModel& model,
                        bool reportRejection) const {
    std::string reason;
    const HRESULT hr = platform::gfx::loadXModel(data, size, model, &reason);
    if (FAILED(hr)) {
        const NameId name = getNameId();
        writeDebugLine(std::string(kMeshRejected) + (name.empty() ? std::string("(unnamed)") : name.text()) +
                       ": " + reason);
        if (reportRejection) {
            VELLIS_LOG_FAILED(hr);
        }
        return hr;
    }
    if (model.indices.size() > kMaxIndices || model.vertices.size() > kMaxVertices) {
        writeDebugLine("mesh " + std::to_string(model.indices.size() / 3) + " faces, " +
                       std::to_string(model.vertices.size()) +
                       " vertices: more than 16-bit indices address");
        VELLIS_LOG_FAILED(D3DXERR_INVALIDDATA);
        return D3DXERR_INVALIDDATA;
    }
    return S_OK;
}

void Mesh::noteDroppedMaterials(const platform::gfx::XModel& model) {
    if (model.ranges.size() > kMaterials) {
        writeDebugLine("mesh with " + std::to_string(model.ranges.size()) +
                       " materials: the first four are kept");
    }
}

// The old geometry is cleared before parsing, so a failed load leaves the mesh empty;
// loadKeepingBuffers parses first and keeps the old geometry when the data is rejected.
HRESULT Mesh::load(const void* data, uint32_t size) {
    clearVelocityChange();
    clearGeometry();
    platform::gfx::XModel model;
    if (const HRESULT hr = readModel(data, size, model, false); FAILED(hr)) {
        return hr;
    }
    noteDroppedMaterials(model);
    model_ = std::move(model.vertices);
    for (MeshVertex& v : model_) {
        // Vertex colours start as white, and the second texture coordinates repeat the first.
        v.diffuse = kWhite;
        v.u1 = v.u0;
        v.v1 = v.v0;
    }
    world_ = model_;
    indices_.assign(model.indices.begin(), model.indices.end());
    takeMaterials(model);
    // world_ is still an unmoved copy of the model here, so these bounds are in model space.
    computeBounds();
    scanIndexRanges();
    return S_OK;
}

// The model's first kMaterials ranges with their materials, each material's
// ambient its diffuse colour, and its texture from the "texture" pack.
void Mesh::takeMaterials(const platform::gfx::XModel& model) {
    // Ranges past the last slot are dropped here, and their faces with them, since the later steps
    // go by materialCount_.
    materialCount_ = static_cast<uint32_t>(std::min<size_t>(model.ranges.size(), kMaterials));
    for (uint32_t i = 0; i < materialCount_; ++i) {
        ranges_[i] = model.ranges[i];
        // The range names its material by attribId, which need not equal the range's own position
        // i.
        const platform::gfx::XMaterial& source = model.materials[ranges_[i].attribId];
        std::shared_ptr<Texture> texture;
        if (!source.textureFilename.empty() && textureManager != nullptr) {
            texture = textureManager->getTexture(source.textureFilename,
                                                 platform::gfx::image_filter::kDefault, 0);
        }
        // Set even when null, so that a texture left from an earlier model does not stay in the
        // slot.
        setMaterialTexture(static_cast<int>(i), 0, std::move(texture));
        materials_[i] = source.material;
        materials_[i].ambient = source.material.diffuse;
    }
}

void Mesh::computeBounds() {
    if (world_.empty()) {
        return;
    }
    // Starts from the first vertex rather than from zero, which would wrongly take in the origin
    // for a mesh lying away from it.
    boundsMax_ = {world_[0].x, world_[0].y, world_[0].z};
    boundsMin_ = boundsMax_;
    for (const MeshVertex& v : world_) {
        const Vec3 p{v.x, v.y, v.z};
        for (int a = 0; a < 3; ++a) {
            boundsMax_[a] = std::max(boundsMax_[a], p[a]);
            boundsMin_[a] = std::min(boundsMin_[a], p[a]);
        }
    }
}

// Finds the lowest and highest vertex each material uses. Faces are counted in triangles:
// faceStart 2 with faceCount 3 covers indices 6 to 14. A range without indices ends with low
// 0xFFFF above high 0.
void Mesh::scanIndexRanges() {
    for (uint32_t i = 0; i < materialCount_; ++i) {
        uint16_t low = 0xFFFF;
        uint16_t high = 0;
        const size_t first = static_cast<size_t>(ranges_[i].faceStart) * 3;
        const size_t end = first + static_cast<size_t>(ranges_[i].faceCount) * 3;
        for (size_t k = first; k < end && k < indices_.size(); ++k) {
            low = std::min(low, indices_[k]);
            high = std::max(high, indices_[k]);
        }
        lowestIndex_[i] = low;
        highestIndex_[i] = high;
    }
}

namespace {

// New managed-pool buffers for `vertices` vertices of the lit-mesh format
// and `indices` 16-bit indices, filled from the two sources (null: left
// zeroed). The failure report names the step that failed.
HRESULT makeKeptBuffers(uint32_t vertices, uint32_t indices, const MeshVertex* vertexData,
                        const uint16_t* indexData, platform::gfx::VertexBuffer** vertexBuffer,
                        platform::gfx::IndexBuffer** indexBuffer) {
    using namespace platform::gfx;
    if (d3dDevice == nullptr) {
        VELLIS_LOG_FAILED(D3DERR_INVALIDCALL);
        return D3DERR_INVALIDCALL;
    }
    const uint32_t usage = managedBufferUsage();
    // A buffer of no bytes is refused by the device: one element at least.
    const uint32_t vertexBytes = std::max<uint32_t>(vertices, 1) * sizeof(MeshVertex);
    const uint32_t indexBytes = std::max<uint32_t>(indices, 1) * sizeof(uint16_t);
    HRESULT hr = d3dDevice->createVertexBuffer(vertexBytes, usage, fvf::kLitMesh, Pool::Managed,
                                               vertexBuffer);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    // If this fails, the vertex buffer already made stays in the caller's pointer; the caller has
    // to take over both pointers before it looks at the result.
    hr = d3dDevice->createIndexBuffer(indexBytes, usage, Format::Index16, Pool::Managed,
                                      indexBuffer);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    void* bytes = nullptr;
    hr = (*vertexBuffer)->lock(0, 0, &bytes, 0);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    if (vertexData != nullptr && vertices != 0) {
        std::memcpy(bytes, vertexData, static_cast<size_t>(vertices) * sizeof(MeshVertex));
    }
    (*vertexBuffer)->unlock();
    hr = (*indexBuffer)->lock(0, 0, &bytes, 0);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    if (indexData != nullptr && indices != 0) {
        std::memcpy(bytes, indexData, static_cast<size_t>(indices) * sizeof(uint16_t));
    }
    return (*indexBuffer)->unlock();
}

}  // namespace

HRESULT Mesh::loadKeepingBuffers(const void* data, uint32_t size) {
    changeFrames_ = {};
    changing_ = {};
    platform::gfx::XModel model;
    HRESULT hr = readModel(data, size, model, true);
    if (FAILED(hr)) {
        return hr;
    }
    // The old geometry goes: a failure below leaves no geometry, which the
    // groups and the shadow passes pass over.
    clearGeometry();
    releaseKeptBuffers();
    std::vector<uint16_t> indices(model.indices.begin(), model.indices.end());
    platform::gfx::VertexBuffer* vertexBuffer = nullptr;
    platform::gfx::IndexBuffer* indexBuffer = nullptr;
    hr = makeKeptBuffers(static_cast<uint32_t>(model.vertices.size()),
                         static_cast<uint32_t>(indices.size()), model.vertices.data(),
                         indices.data(), &vertexBuffer, &indexBuffer);
    // Taken over before the result is tested, so that a vertex buffer made before a later failure
    // is released too.
    keptVertices_.reset(vertexBuffer);
    keptIndices_.reset(indexBuffer);
    if (FAILED(hr)) {
        releaseKeptBuffers();
        return hr;
    }
    // indices_ stays empty for a buffer-kept mesh: the indices live in the buffer, and only their
    // number is remembered here.
    keptIndexCount_ = static_cast<uint32_t>(indices.size());
    model_ = std::move(model.vertices);
    world_ = model_;
    noteDroppedMaterials(model);
    buffersKept_ = 1;
    takeMaterials(model);
    computeBounds();
    return S_OK;
}

// Copies the buffers of this mesh into new ones for the target. The target must be another mesh,
// because its own buffers are released before this mesh's are locked.
HRESULT Mesh::copyToBuffers(Mesh& target) const {
    if (keptVertices_ == nullptr || keptIndices_ == nullptr) {
        // Nothing to lock: not a buffer-kept mesh, or its load failed.
        VELLIS_LOG_FAILED(D3DERR_INVALIDCALL);
        return D3DERR_INVALIDCALL;
    }
    target.clearVelocityChange();
    target.clearGeometry();
    target.releaseKeptBuffers();
    target.buffersKept_ = 1;
    target.materialCount_ = materialCount_;
    // Counted from the buffer size. A mesh without vertices still has a buffer of one element, so
    // the count is then 1.
    const uint32_t vertices = keptVertices_->size() / sizeof(MeshVertex);
    void* sourceVertices = nullptr;
    void* sourceIndices = nullptr;
    HRESULT hr = keptVertices_->lock(0, 0, &sourceVertices, platform::gfx::lock::kReadOnly);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    hr = keptIndices_->lock(0, 0, &sourceIndices, platform::gfx::lock::kReadOnly);
    if (FAILED(hr)) {
        keptVertices_->unlock();
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    platform::gfx::VertexBuffer* vertexBuffer = nullptr;
    platform::gfx::IndexBuffer* indexBuffer = nullptr;
    hr = makeKeptBuffers(vertices, keptIndexCount_, static_cast<const MeshVertex*>(sourceVertices),
                         static_cast<const uint16_t*>(sourceIndices), &vertexBuffer, &indexBuffer);
    // Unlocked only now, as makeKeptBuffers reads straight from the locked memory.
    keptIndices_->unlock();
    keptVertices_->unlock();
    target.keptVertices_.reset(vertexBuffer);
    target.keptIndices_.reset(indexBuffer);
    if (FAILED(hr)) {
        return hr;
    }
    target.keptIndexCount_ = keptIndexCount_;
    copyLooksTo(target);
    return hr;
}

// The copy starts from the unmoved model, not from this mesh's current world_, and takes neither
// position nor rotation; its first update places it by its own values.
int Mesh::copyTo(Mesh& target) const {
    target.clearVelocityChange();
    target.materialCount_ = materialCount_;
    copyLooksTo(target);
    target.model_ = model_;
    target.world_ = model_;
    target.indices_ = indices_;
    target.boundsMax_ = boundsMax_;
    target.boundsMin_ = boundsMin_;
    target.lowestIndex_ = lowestIndex_;
    target.highestIndex_ = highestIndex_;
    target.shape_ = shape_;
    return 0;
}

void Mesh::copyLooksTo(Mesh& target) const {
    target.wideName_ = wideName_;
    for (int i = 0; i < kMaterials; ++i) {
        target.highestStage_[i] = highestStage_[i];
        // Stages above the highest one used are not copied, so highestStage_ must cover every
        // stage that holds a texture.
        for (int s = 0; s <= highestStage_[i]; ++s) {
            target.textures_[i][s] = textures_[i][s];
        }
        // Only the colour shown now: a change still running on this mesh
        // stays with it.
        for (int kind = 0; kind < 4; ++kind) {
            const ControlledColor* color = colors_[i][kind].get();
            target.colors_[i][kind] =
                color != nullptr
                    ? std::make_unique<ControlledColor>(color->a_, color->r_, color->g_, color->b_)
                    : nullptr;
        }
    }
    target.ranges_ = ranges_;
    target.materials_ = materials_;
}

// Makes a flat grid in the xz plane, centred on the origin with its normals toward +y. Counts
// below 1 are raised to 1. A grid with too many indices also returns 0 but leaves the mesh without
// geometry, so the result does not tell the two apart.
int Mesh::createShape(float width, float height, int columns, int rows, uint8_t shapeFlags) {
    clearVelocityChange();
    clearGeometry();
    shape_ = 1;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    // Widened before multiplying, since two large int counts would overflow an int and could slip
    // past the limit.
    const uint64_t indexCount = static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) * 6;
    if (indexCount > kMaxIndices) {
        writeDebugLine("shape mesh of " + std::to_string(columns) + " x " + std::to_string(rows) +
                       " cells: more than 16-bit indices address");
        return 0;
    }
    const uint32_t across = static_cast<uint32_t>(columns) + 1;
    world_.resize(static_cast<size_t>(across) * (rows + 1));
    for (int j = 0; j <= rows; ++j) {
        for (int k = 0; k <= columns; ++k) {
            MeshVertex& v = world_[static_cast<size_t>(j) * across + k];
            // Steps from one edge to the other: width 4 with 2 columns puts the vertices at -2, 0
            // and 2.
            v.x = -width / 2 + width / static_cast<float>(columns) * static_cast<float>(k);
            v.y = 0.0f;
            v.z = -height / 2 + height / static_cast<float>(rows) * static_cast<float>(j);
            v.nx = 0.0f;
            v.ny = 1.0f;
            v.nz = 0.0f;
            v.diffuse = kWhite;
            if ((shapeFlags & (shape_flags::kRandomGrey | shape_flags::kRandomGreyWhiteBorder)) !=
                0) {
                // Drawn for border vertices as well, though white may replace it just below: each
                // vertex uses up one random number under either flag, and skipping some would
                // shift the numbers that come after.
                v.diffuse = static_cast<uint32_t>(gameRandom.next() % 255) * 0x010101u - 0x01000000u;
                const bool border = j == 0 || j == rows || k == 0 || k == columns;
                if ((shapeFlags & shape_flags::kRandomGreyWhiteBorder) != 0 && border) {
                    v.diffuse = kWhite;
                }
            }
            if ((shapeFlags & shape_flags::kRepeatTexture) != 0) {
                // One whole texture per cell, against one texture stretched over the grid in the
                // other branch. In both, v falls as z grows.
                v.u0 = static_cast<float>(k);
                v.v0 = static_cast<float>(rows - j);
            } else {
                v.u0 = static_cast<float>(k) / static_cast<float>(columns);
                v.v0 = 1.0f - static_cast<float>(j) / static_cast<float>(rows);
            }
            v.u1 = v.u0;
            v.v1 = v.v0;
        }
    }
    model_ = world_;
    indices_.reserve(static_cast<size_t>(indexCount));
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < columns; ++k) {
            const uint32_t o = across * static_cast<uint32_t>(j) + static_cast<uint32_t>(k);
            // Two triangles share the diagonal from o to o + across + 1. With 2 columns across is
            // 3, so the first cell gives 0, 4, 1 and 0, 3, 4. Their order fixes which side faces
            // front.
            for (uint32_t index : {o, o + across + 1, o + 1, o, o + across, o + across + 1}) {
                indices_.push_back(static_cast<uint16_t>(index));
            }
        }
    }
    computeBounds();
    const auto vertexCount = static_cast<uint32_t>(world_.size());
    materialCount_ = 1;
    // A single range covers the grid: 2 x 1 cells make 4 faces and 6 vertices, with 5 as the
    // highest index.
    ranges_[0] = {0, 0, static_cast<uint32_t>(columns * rows * 2), 0, vertexCount};
    highestIndex_[0] = static_cast<uint16_t>(vertexCount - 1);
    lowestIndex_[0] = 0;
    platform::gfx::Material& m = materials_[0];
    m.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m.specular = {};
    m.emissive = {};
    m.power = 1.0f;
    return 0;
}

int Mesh::update() {
    if (buffersKept_ != 0) {
        return updateKeepingBuffers();
    }
    // Places the vertices at the position before this frame's step. move then adds the velocity to
    // position_ and world_ alike, so both agree at the end without a second transform.
    transformVertices();
    applyAcceleration();
    for (int a = 0; a < 3; ++a) {
        --changeFrames_[a];
        changing_[a] = 0;
        // Lands on the exact target in the last frame instead of adding a step, which removes
        // rounding error. From 0 to 8 in 4 frames the velocity runs 2, 4, 6, then 8.
        if (changeFrames_[a] == 0) {
            velocity_[a] = changeTarget_[a];
        } else if (changeFrames_[a] > 0) {
            velocity_[a] += changeStep_[a];
        }
    }
    applyPush();
    move();
    updateMaterialColors();
    return 0;
}

int Mesh::updateKeepingBuffers() {
    applyAcceleration();
    applyPush();
    // Only position_ moves. The vertices in world_ stay as loaded, so whoever draws the buffers
    // has to apply position and rotation.
    stepPosition(false);
    updateMaterialColors();
    for (int a = 0; a < 3; ++a) {
        rotation_[a] += rotationSpeed_[a];
    }
    return 0;
}

namespace {

// Rz · Ry · Rx · T(position): rotated about z, then y, then x, then placed.
Matrix placement(const Mesh::Vec3& rotation, const Mesh::Vec3& position) {
    using namespace platform::gfx;
    Matrix m = multiply(rotationZ(rotation[2] * kDegToRad), rotationY(rotation[1] * kDegToRad));
    m = multiply(m, rotationX(rotation[0] * kDegToRad));
    // The translation comes last, so the mesh turns about its own origin and not about the
    // world's.
    return multiply(m, translation(position[0], position[1], position[2]));
}

}  // namespace

void Mesh::transformVertices() {
    for (int a = 0; a < 3; ++a) {
        rotation_[a] += rotationSpeed_[a];
    }
    const Matrix m = placement(rotation_, position_);
    const auto& r = m.m;
    // The shorter list sets the count, so a difference in size cannot run past either one.
    const size_t n = std::min(world_.size(), model_.size());
    for (size_t i = 0; i < n; ++i) {
        const MeshVertex& in = model_[i];
        MeshVertex& out = world_[i];
        // The point (x, y, z, 1) × m divided by w, as transformCoord does,
        // written out: this loop runs for every vertex of every mesh.
        const float x = in.x * r[0] + in.y * r[4] + in.z * r[8] + r[12];
        const float y = in.x * r[1] + in.y * r[5] + in.z * r[9] + r[13];
        const float z = in.x * r[2] + in.y * r[6] + in.z * r[10] + r[14];
        const float w = in.x * r[3] + in.y * r[7] + in.z * r[11] + r[15];
        const float inv = w != 0.0f ? 1.0f / w : 1.0f;
        // Only the positions are rewritten: normals, colours and texture coordinates in world_
        // keep their values, and the bounds are not recomputed here.
        out.x = x * inv;
        out.y = y * inv;
        out.z = z * inv;
    }
}

void Mesh::applyAcceleration() {
    for (int a = 0; a < 3; ++a) {
        const float v = velocity_[a];
        const float acc = acceleration_[a];
        // Braking that would carry the velocity through zero stops the axis instead: velocity 1
        // with acceleration -1.5 sets both to 0, so the mesh does not start backwards.
        if ((v > 0.0f && acc < 0.0f && v + acc < 0.0f) ||
            (v < 0.0f && acc > 0.0f && v + acc > 0.0f)) {
            velocity_[a] = 0.0f;
            acceleration_[a] = 0.0f;
        }
        velocity_[a] += acceleration_[a];
    }
}

// Turns speed and heading into a change of velocity on the xz plane; heading 0 pushes toward -z
// and 90 toward +x. The push is added to the velocity, and the call steps both controllers, so a
// further call is a further push and not a repeat.
void Mesh::applyPush() {
    speed_.update();
    direction_.update();
    const auto speed = static_cast<double>(speed_.current_);
    const double dir = direction_.current_;
    velocity_[0] += static_cast<float>(sine_table::lookup(dir) * speed);
    velocity_[2] -= static_cast<float>(sine_table::lookup(dir + 90.0) * speed);
}

void Mesh::move() {
    applyPush();
    stepPosition(true);
}

void Mesh::stepPosition(bool moveVertices) {
    bool leaves = false;
    for (int a = 0; a < 3; ++a) {
        position_[a] += velocity_[a];
        // Counts as leaving only while moving outward on that axis, so a mesh placed beyond a
        // limit can come in from outside without vanishing.
        leaves = leaves || (velocity_[a] > 0.0f && position_[a] > positionMax_[a]) ||
                 (velocity_[a] < 0.0f && position_[a] < positionMin_[a]);
    }
    // The whole vertex loop is saved for a mesh at rest.
    if (moveVertices && !world_.empty() && velocity_ != Vec3{}) {
        translate(velocity_[0], velocity_[1], velocity_[2]);
    }
    if (leaves) {
        // In this mode the owner vanishes in place of the mesh, and nothing happens if there is no
        // owner.
        if (syncMode_ == 2) {
            if (owner_ != nullptr) {
                owner_->setVanish(1);
            }
        } else {
            setVanish(1);
        }
    }
}

void Mesh::translate(float dx, float dy, float dz) {
    if (world_.empty()) {
        return;
    }
    const Vec3 d{dx, dy, dz};
    for (MeshVertex& v : world_) {
        v.x += dx;
        v.y += dy;
        v.z += dz;
    }
    // The bounds shift along with the vertices, which saves a new scan; originOffset_ sums up the
    // shifts made this way.
    for (int a = 0; a < 3; ++a) {
        originOffset_[a] += d[a];
        boundsMax_[a] += d[a];
        boundsMin_[a] += d[a];
    }
}

// Recomputes the bounds of a shape mesh from its rotated and placed model, and leaves world_ as it
// is. Translation alone cannot do this, because turning a mesh changes the extent of its box.
void Mesh::updateTransform() {
    if (shape_ == 0 || model_.empty()) {
        return;
    }
    const Matrix m = placement(rotation_, position_);
    bool first = true;
    for (const MeshVertex& v : model_) {
        const Vector3 p = platform::gfx::transformCoord({v.x, v.y, v.z}, m);
        const Vec3 q{p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            // The first vertex replaces the old bounds; merging with them would let the box only
            // grow from call to call.
            boundsMax_[a] = first ? q[a] : std::max(boundsMax_[a], q[a]);
            boundsMin_[a] = first ? q[a] : std::min(boundsMin_[a], q[a]);
        }
        first = false;
    }
}

void Mesh::updateMaterialColors() {
    for (uint32_t i = 0; i < materialCount_; ++i) {
        for (int kind = 0; kind < 4; ++kind) {
            ControlledColor* c = colors_[i][kind].get();
            if (c == nullptr) {
                continue;
            }
            c->update();
            // The material colour wants r, g, b, a, while the controllers are set in the order a,
            // r, g, b. A slot without a controller keeps the colour it was loaded with.
            colorOfKind(materials_[i], kind) = {c->r_, c->g_, c->b_, c->a_};
        }
    }
}

void Mesh::setMaterialTexture(int material, int stage, std::shared_ptr<Texture> texture) {
    if (material < 0 || material >= kMaterials || stage < 0 || stage >= kStages) {
        return;
    }
    textures_[material][stage] = std::move(texture);
    // Only ever raised, even by a null texture, because copyLooksTo copies the stages up to this
    // one.
    highestStage_[material] = std::max(highestStage_[material], stage);
}

const std::shared_ptr<Texture>& Mesh::getMaterialTexture(int material, int stage) const {
    // Gives the returned reference something lasting to point to when the slot is out of range;
    // callers then see a null texture.
    static const std::shared_ptr<Texture> kNone;
    if (material < 0 || material >= kMaterials || stage < 0 || stage >= kStages) {
        return kNone;
    }
    return textures_[material][stage];
}

// Made on first use, so untouched slots cost no controller. The indices are not checked here:
// callers run validSlot first.
ControlledColor& Mesh::colorController(int kind, int material) {
    auto& slot = colors_[material][kind];
    if (!slot) {
        slot = std::make_unique<ControlledColor>();
    }
    return *slot;
}

// Channels run from 0 to 255 and are stored as 0 to 1, so 128 becomes about 0.502. The colour
// reaches the material at the next updateMaterialColors, not at once.
void Mesh::setMaterialColor(int kind, int material, int a, int r, int g, int b) {
    if (!validSlot(material, kind)) {
        return;
    }
    colorController(kind, material)
        .set(static_cast<float>(a) * kColorScale, static_cast<float>(r) * kColorScale,
             static_cast<float>(g) * kColorScale, static_cast<float>(b) * kColorScale);
}

void Mesh::changeMaterialColor(int kind, int material, int a, int r, int g, int b, int frames) {
    if (!validSlot(material, kind)) {
        return;
    }
    colorController(kind, material)
        .change(static_cast<float>(a) * kColorScale, static_cast<float>(r) * kColorScale,
                static_cast<float>(g) * kColorScale, static_cast<float>(b) * kColorScale, frames);
}

// Writes materials_[0] directly and leaves the controller alone, so a slot that has one takes the
// controller's colour again at the next update.
void Mesh::clearMaterialColor(int kind) {
    if (validSlot(0, kind)) {
        colorOfKind(materials_[0], kind) = {};
    }
}

void Mesh::randomizeVertexColors() {
    for (size_t i = 0; i < world_.size(); ++i) {
        MeshVertex& v = world_[i];
        // The colour depends only on where the vertex lies, so vertices at the same place get the
        // same grey and seams do not show. With the mesh at the origin, (0.001, 0, 0) gives
        // 123.456, cut to 123, and so 0xFF7B7B7B.
        const double s = (static_cast<double>(v.x) + position_[0]) * 123456.0 +
                         (static_cast<double>(v.y) + position_[1]) * 234567.0 +
                         (static_cast<double>(v.z) + position_[2]) * 345678.0;
        v.diffuse = greyOf(truncateToInt(s));
        if (i < model_.size()) {
            // The model is coloured too, since copyTo builds the copy's vertices from it.
            model_[i].diffuse = v.diffuse;
        }
    }
}

// Like randomizeVertexColors, but the pattern repeats after the given period on each axis, so
// meshes set side by side a period apart meet in the same greys. A period of 0 or less leaves that
// axis without repeat.
void Mesh::setRandomVertexColorRepeat(int periodX, int periodY, int periodZ) {
    const int periods[3] = {periodX, periodY, periodZ};
    for (size_t i = 0; i < world_.size(); ++i) {
        MeshVertex& v = world_[i];
        const float sums[3] = {v.x + position_[0], v.y + position_[1], v.z + position_[2]};
        uint32_t c[3];
        for (int a = 0; a < 3; ++a) {
            int32_t value = truncateToInt(sums[a]);
            if (periods[a] > 0) {
                // The remainder takes the sign of the dividend and is lifted into 0 to period - 1:
                // with period 10, both 23 and -7 become 3.
                value %= periods[a];
                while (value < 0) {
                    value += periods[a];
                }
            }
            c[a] = static_cast<uint32_t>(value);
        }
        // Unsigned, so that large sums wrap round instead of overflowing. Values 3, 0, 0 give
        // 370368, whose remainder by 255 is 108, and so 0xFF6C6C6C.
        const uint32_t weighted = c[0] * 123456u + c[1] * 234567u + c[2] * 345678u;
        v.diffuse = greyOf(static_cast<int32_t>(weighted));
        if (i < model_.size()) {
            model_[i].diffuse = v.diffuse;
        }
    }
}

void Mesh::changeVelocity(float vx, float vy, float vz, int32_t frames) {
    // 0 frames counts as 1, which avoids dividing by zero and makes the next update set the target
    // outright.
    const int32_t n = frames == 0 ? 1 : frames;
    const Vec3 target{vx, vy, vz};
    for (int a = 0; a < 3; ++a) {
        changeTarget_[a] = target[a];
        changeFrames_[a] = n;
        changing_[a] = 1;
        changeStep_[a] = (target[a] - velocity_[a]) / static_cast<float>(n);
    }
}

void Mesh::placeAtScreen(float cx, float cy, float z) {
    if (d3dObject == nullptr) {
        return;
    }
    // The world matrix is the identity, so the result is a world position. z is the depth within
    // the viewport's 0 to 1, not a distance. The vertices follow at the next update.
    const Vector3 p = platform::gfx::unproject({cx, cy, z}, kScreenViewport, d3dObject->projection_,
                                               d3dObject->view_, platform::gfx::identityMatrix());
    position_ = {p.x, p.y, p.z};
}

// Gives the screen point of the mesh's position, not of its vertices, and drops the depth. Without
// a device object x and y keep what the caller put in them.
void Mesh::projectToScreen(float& x, float& y) const {
    if (d3dObject == nullptr) {
        return;
    }
    const Vector3 p = platform::gfx::project({position_[0], position_[1], position_[2]},
                                             kScreenViewport, d3dObject->projection_,
                                             d3dObject->view_, platform::gfx::identityMatrix());
    x = p.x;
    y = p.y;
}
