/*
 * Simulates and draws a pool of textured quads that are addressed by number. A quad's number sits
 * either in free_ or in active_: emit takes one from free_ and writes its corners, and update
 * hands it back once the quad has left the box. Size and orientation are read at emission, while
 * drift and box are read at each update and so also steer quads already alive. draw uses only
 * packed_ and packedCount_, which update rebuilds, so a new quad first shows after the next
 * update, already moved by one drift.
 */
#include "Src/sprites/particle_manager.h"

#include <array>
#include <cstring>
#include <utility>

#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"

ParticleManager* particleManager = nullptr;

namespace {

constexpr int32_t kParticleDrawState = 4;

}  // namespace

void ParticleManager::init() {
    active_.clear();
    active_.reserve(kCapacity);
    quads_.assign(kCapacity, ParticleQuad{});
    free_.clear();
    free_.reserve(kCapacity);
    for (uint32_t n = 0; n < kCapacity; ++n) {
        // Ascending order with the back taken first: the first emission after init uses quad
        // 9,999, the next 9,998.
        free_.push_back(static_cast<uint16_t>(n));
    }
    packed_.assign(kCapacity, ParticleQuad{});
    material_ = {};
    createBuffers();
    packedCount_ = 0;
}

HRESULT ParticleManager::createBuffers() {
    const HRESULT hr = buffers_.create(kCapacity, sizeof(ParticleQuad), platform::gfx::fvf::kPointTex);
    // Runs whatever create returned, since bind does nothing unless both buffers exist.
    buffers_.bind(sizeof(ParticleVertex));
    return hr;
}

void ParticleManager::releaseBuffers() { buffers_.release(); }

void ParticleManager::setTexture(float width, float height, std::shared_ptr<Texture> texture) {
    // Live quads show the new texture from the next draw but keep the size they were emitted with.
    texture_ = std::move(texture);
    quadWidth_ = width;
    quadHeight_ = height;
}

void ParticleManager::setupParticles(const std::string& file, const ParticleSetup& setup) {
    // Without a texture manager the texture is null: quads still move and retire, but draw returns
    // early.
    setTexture(setup.width, setup.height,
               textureManager != nullptr ? textureManager->getTextureDefault(file) : nullptr);
    boxMax_ = {setup.boxMax[0], setup.boxMax[1], setup.boxMax[2]};
    orientation_ = setup.orientation;
    boxMin_ = {setup.boxMin[0], setup.boxMin[1], setup.boxMin[2]};
    drift_ = {setup.drift[0], setup.drift[1], setup.drift[2]};
}

void ParticleManager::emit(float x, float y, float z) {
    if (free_.empty()) {
        return;
    }
    const uint16_t n = free_.back();
    free_.pop_back();
    initQuad(quads_[n], orientation_, x, y, z, quadWidth_, quadHeight_);
    active_.push_back(n);
}

void ParticleManager::clear() {
    while (!active_.empty()) {
        free_.push_back(active_.back());
        active_.pop_back();
    }
}

void ParticleManager::initQuad(ParticleQuad& quad, int32_t mode, float x, float y, float z,
                               float w, float h) {
    // Corner 0 is the point; 1 is one width along the first spanned axis,
    // 2 one height along the second (downwards), 3 both.
    //   mode 0: y and z    mode 2: x and y    other: x and z
    ParticleVertex* c = quad.corners;
    // Example for mode 2 with w 10 and h 4 at (5, 20, 0): the corners are (5, 20), (15, 20), (5,
    // 16) and (15, 16), all at z 0.
    c[0] = {x, y, z, 0.0f, 0.0f};
    switch (mode) {
    case 0:
        c[1] = {x, y + w, z, 1.0f, 0.0f};
        c[2] = {x, y, z - h, 0.0f, 1.0f};
        c[3] = {x, y + w, z - h, 1.0f, 1.0f};
        break;
    case 2:
        c[1] = {x + w, y, z, 1.0f, 0.0f};
        c[2] = {x, y - h, z, 0.0f, 1.0f};
        c[3] = {x + w, y - h, z, 1.0f, 1.0f};
        break;
    default:
        c[1] = {x + w, y, z, 1.0f, 0.0f};
        c[2] = {x, y, z - h, 0.0f, 1.0f};
        c[3] = {x + w, y, z - h, 1.0f, 1.0f};
        break;
    }
}

void ParticleManager::moveQuad(ParticleQuad& quad, float dx, float dy, float dz) {
    for (ParticleVertex& c : quad.corners) {
        c.x += dx;
        c.y += dy;
        c.z += dz;
    }
}

// One loop per combination of drift signs, so each quad costs its move and
// only the comparisons its drift makes necessary: a moving axis tests
// corner 0 against the face it moves towards; with no drift at all only
// quads strictly inside the box stay.
template <int SX, int SY, int SZ>
void ParticleManager::updateWith() {
    // Local copies, because the loop writes floats through references and the compiler might
    // otherwise have to reload the members after each write.
    const platform::gfx::Vector3 d = drift_;
    const platform::gfx::Vector3 lo = boxMin_;
    const platform::gfx::Vector3 hi = boxMax_;
    ParticleQuad* out = packed_.data();
    int32_t packed = 0;
    size_t kept = 0;
    // Survivors are compacted in place: kept never passes the read position, so no unread number
    // is overwritten and emission order holds. active_ must not change size until the loop ends.
    for (const uint16_t n : active_) {
        ParticleQuad& quad = quads_[n];
        moveQuad(quad, d.x, d.y, d.z);
        const ParticleVertex& c = quad.corners[0];
        bool retire = false;
        if constexpr (SX == 0 && SY == 0 && SZ == 0) {
            // The negated form also retires a quad whose position is NaN, as every comparison with
            // NaN is false.
            retire = !(c.x > lo.x && c.x < hi.x && c.y > lo.y && c.y < hi.y && c.z > lo.z &&
                       c.z < hi.z);
        } else {
            // With drift x 2 and upper face 10, a corner at 7 moves to 9 and stays, while one at 8
            // reaches 10 and retires. An axis without drift is not tested here, so a quad outside
            // the box on that axis lives on.
            retire = (SX > 0 && c.x >= hi.x) || (SX < 0 && c.x <= lo.x) ||
                     (SY > 0 && c.y >= hi.y) || (SY < 0 && c.y <= lo.y) ||
                     (SZ > 0 && c.z >= hi.z) || (SZ < 0 && c.z <= lo.z);
        }
        if (retire) {
            free_.push_back(n);
        } else {
            active_[kept++] = n;
            out[packed++] = quad;
        }
    }
    active_.resize(kept);
    packedCount_ = packed;
}

void ParticleManager::update() {
    using Step = void (ParticleManager::*)();
    // Indexed by (sign x + 1) × 9 + (sign y + 1) × 3 + (sign z + 1).
    static constexpr std::array<Step, 27> kSteps = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<Step, 27>{
            &ParticleManager::updateWith<static_cast<int>(I / 9) - 1,
                                         static_cast<int>(I / 3 % 3) - 1,
                                         static_cast<int>(I % 3) - 1>...};
    }(std::make_index_sequence<27>{});
    // Gives the sign plus one. Drift (1, 0, -2) yields 2, 1, 0 and so index 21, which the table
    // expands to updateWith<1, 0, -1>.
    auto sign = [](float v) { return v > 0.0f ? 2 : (v < 0.0f ? 0 : 1); };
    (this->*kSteps[static_cast<size_t>(sign(drift_.x) * 9 + sign(drift_.y) * 3 + sign(drift_.z))])();
}

void ParticleManager::draw() {
    if (texture_ == nullptr || !buffers_.ready() || d3dObject == nullptr || d3dDevice == nullptr) {
        return;
    }
    D3DObject& d3d = *d3dObject;
    platform::gfx::Device& device = *d3dDevice;
    d3d.setVertexMode(kVertexModePoints3D);
    device.setMaterial(material_);
    // Bound again for each draw, because the sprite stream binds its own buffers on the same
    // device.
    buffers_.bind(sizeof(ParticleVertex));
    device.setTexture(0, texture_->d3dTexture());
    d3d.currentTexture_ = texture_->getId();
    d3d.setDrawState(kParticleDrawState);
    // The quads hold world positions; the world keeps its rotation.
    d3d.worldPosition_ = {};
    d3d.applyWorld();
    // The states above are set even with nothing to draw; a zero count never reaches the lock or
    // the draw call.
    if (packedCount_ == 0) {
        return;
    }
    const auto count = static_cast<uint32_t>(packedCount_);
    void* data = nullptr;
    // The whole used range is rewritten, so the old content can be discarded instead of waiting
    // for the device to finish with it. Three quads lock 240 bytes and draw 12 vertices as 6
    // triangles.
    HRESULT hr = buffers_.vertices()->lock(0, count * sizeof(ParticleQuad), &data,
                                           platform::gfx::lock::kDiscard);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return;
    }
    std::memcpy(data, packed_.data(), count * sizeof(ParticleQuad));
    buffers_.vertices()->unlock();
    hr = device.drawIndexedPrimitive(platform::gfx::PrimitiveType::TriangleList, 0, 0, count * 4,
                                     0, count * 2);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
    }
}
