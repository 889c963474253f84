/*
 * Simulates water as a grid of heights and velocities and draws each surface as one indexed strip
 * with a reflection blended in. A step first derives velocities and the coming mean from the
 * current heights, then moves the heights and writes positions, normals and alpha into the vertex
 * buffer. The manager's update runs that step for its surfaces, and its draw sets up the shared
 * device state and then draws them by texture set. The cells live apart from the device buffers,
 * so waves outlast a device reset. Raindrops come from gameRandom, so the number and order of
 * drops affect what later users of that generator get.
 */
#include "Src/render/water.h"

#include <cmath>
#include <utility>

#include "Src/core/frame_counter.h"
#include "Src/core/game_random.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"

using platform::gfx::RS;
using platform::gfx::TSS;
using platform::gfx::Vector3;
namespace value = platform::gfx::value;

WaterManager* waterManager = nullptr;

namespace {

constexpr int32_t kSide = CWater::kSide;
// Masking wraps an index only because kSide is a power of two: -1 & 31 is 31 and 32 & 31 is 0.
constexpr int32_t kMask = kSide - 1;

// Entry i: alpha floor((255 − i)³ / 65536), colour 0.
constexpr std::array<uint32_t, 256> kAlphaTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t k = 255 - i;
        // The division comes before the shift so that its fraction is dropped and the colour bits
        // stay 0. The largest cube, 255³ = 16581375, gives 253, which fits the alpha byte.
        table[i] = (k * k * k / 65536) << 24;
    }
    return table;
}();

}  // namespace

// ---------------------------------------------------------------- CWater

CWater::~CWater() { releaseBuffers(); }

// Width and depth must not be 0, since their reciprocals scale the texture coordinates.
void CWater::init(int32_t textureSet, float x, float y, float z, float width, float depth,
                  float sixth) {
    textureSet_ = textureSet;
    position_ = {x, y, z};
    width_ = width;
    depth_ = depth;
    sixth_ = sixth;
    invWidth_ = 1.0f / width;
    invDepth_ = 1.0f / depth;
    // Existing cells are kept, so placing a surface again does not reset its waves. New cells
    // start at height 0, not at the water level; the first buildVertices lifts them there.
    if (cells_ == nullptr) {
        cells_ = std::make_unique<Cell[]>(kVertices);
    }
}

HRESULT CWater::createBuffers() {
    platform::gfx::Device* device = d3dDevice;
    if (device == nullptr) {
        return E_FAIL;
    }
    const uint32_t usage = dynamicBufferUsage();
    if (indices_ == nullptr) {
        HRESULT hr = device->createIndexBuffer(kIndices * sizeof(uint16_t), usage,
                                               platform::gfx::Format::Index16,
                                               platform::gfx::Pool::Default, &indices_);
        if (FAILED(hr)) {
            // The pointer is cleared so that hasBuffers reports the truth and a later call tries
            // again.
            indices_ = nullptr;
            return hr;
        }
        void* data = nullptr;
        hr = indices_->lock(0, 0, &data, platform::gfx::lock::kDiscard);
        if (FAILED(hr)) {
            return hr;
        }
        fillStrip(static_cast<uint16_t*>(data));
        indices_->unlock();
    }
    // The vertex buffer is only created here. Its contents come from update, which has to succeed
    // once before there is a surface to draw.
    if (vertices_ == nullptr) {
        const HRESULT hr = device->createVertexBuffer(
            kVertices * sizeof(WaterVertex), usage, platform::gfx::fvf::kMeshTex1,
            platform::gfx::Pool::Default, &vertices_);
        if (FAILED(hr)) {
            vertices_ = nullptr;
            return hr;
        }
    }
    return S_OK;
}

// Clearing the pointers makes a second call harmless, as when the destructor follows onLostDevice,
// and lets createBuffers make new buffers. The cells are not touched.
void CWater::releaseBuffers() {
    if (indices_ != nullptr) {
        indices_->release();
        indices_ = nullptr;
    }
    if (vertices_ != nullptr) {
        vertices_->release();
        vertices_ = nullptr;
    }
}

void CWater::drop() {
    // Named locals fix the order of the two draws. Inside the call's argument list the order would
    // be up to the compiler, and row and column could swap between builds.
    const int32_t a = gameRandom.next();
    const int32_t b = gameRandom.next();
    dropAt(b % kSide, a % kSide);
}

void CWater::dropAt(int32_t row, int32_t column) {
    if (cells_ == nullptr) {
        return;
    }
    // Only velocities change here, so the push shows in the heights at the next step. The nine
    // amounts add up to 0.2, and subtracting the mean in buildVertices keeps that from lowering
    // the whole surface.
    auto push = [this, row, column](int32_t dr, int32_t dc, float amount) {
        cells_[static_cast<size_t>(((row + dr) & kMask) * kSide + ((column + dc) & kMask))]
            .velocity -= amount;
    };
    push(0, 0, 0.05f);
    push(0, -1, 0.025f);
    push(0, 1, 0.025f);
    push(-1, 0, 0.025f);
    push(1, 0, 0.025f);
    push(-1, -1, 0.0125f);
    push(-1, 1, 0.0125f);
    push(1, -1, 0.0125f);
    push(1, 1, 0.0125f);
}

float CWater::height(int32_t row, int32_t column) const {
    return cells_[static_cast<size_t>((row & kMask) * kSide + (column & kMask))].height;
}

// Reads heights and writes velocities only, so the order in which cells are visited does not
// affect the new velocities. The cells must already exist, because height does not check for them.
void CWater::stepVelocities() {
    float sum = 0.0f;
    for (int32_t r = 0; r < kSide; ++r) {
        for (int32_t c = 0; c < kSide; ++c) {
            Cell& cell = cells_[static_cast<size_t>(r * kSide + c)];
            const float diagonal = height(r - 1, c - 1) + height(r - 1, c + 1) +
                                   height(r + 1, c - 1) + height(r + 1, c + 1);
            const float orthogonal =
                height(r - 1, c) + height(r + 1, c) + height(r, c - 1) + height(r, c + 1);
            float v = cell.velocity;
            // Only faster motion is damped: 0.02 becomes 0.0198, while velocities up to 0.01 pass
            // unchanged and small ripples are not slowed here.
            if (std::fabs(v) > 0.01f) {
                v *= 0.99f;
            }
            // The eight weights add up to 1, so the bracket is the neighbours' weighted average
            // minus the cell's own height. A cell at 0 with all neighbours at 0.4 gains 0.1 of
            // velocity.
            v = (diagonal * 0.0833333f + orthogonal * 0.1666667f - cell.height) * 0.25f + v;
            cell.velocity = v;
            // This adds up the heights as they will be after the move, so mean_ is already the
            // mean that buildVertices has to take out.
            sum += v + cell.height;
        }
    }
    mean_ = sum / static_cast<float>(kVertices);
}

// Must follow stepVelocities, whose velocities and mean_ it uses. Each call moves the heights
// again, so it cannot be repeated just to refill a buffer.
void CWater::buildVertices(const Vector3& eye, WaterVertex* out) {
    // There are 31 gaps between 32 vertices: a width of 62 gives steps of 2, from -31 to 31 around
    // the centre.
    const float stepX = width_ / 31.0f;
    const float stepZ = depth_ / 31.0f;
    float zOffset = -depth_ / 2.0f;
    for (int32_t r = 0; r < kSide; ++r, zOffset += stepZ) {
        float xOffset = -width_ / 2.0f;
        for (int32_t c = 0; c < kSide; ++c, xOffset += stepX) {
            Cell& cell = cells_[static_cast<size_t>(r * kSide + c)];
            // The mean moves back to the water level.
            cell.height = cell.velocity + cell.height - mean_ + position_.y;
            const Vector3 p{position_.x + xOffset, cell.height, position_.z + zOffset};
            // Cells earlier in the walk already hold their new heights.
            const float a = height(r - 1, c - 1) - height(r + 1, c + 1);
            const float b = height(r - 1, c) - height(r + 1, c);
            const float d = height(r - 1, c + 1) - height(r + 1, c - 1);
            const float e = height(r, c - 1) - height(r, c + 1);
            // The sums reduce to the three heights on the lower-column side minus the three on the
            // higher-column side for x, and the same between the rows for z. The normal leans away
            // from higher water, and equal heights give (0, 1, 0).
            const Vector3 n = platform::gfx::normalize({a - d + e, 1.0f, a + b + d});
            const Vector3 view = platform::gfx::normalize({eye.x - p.x, eye.y - p.y, eye.z - p.z});
            WaterVertex& v = out[r * kSide + c];
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            v.nx = n.x;
            v.ny = n.y;
            v.nz = n.z;
            v.diffuse = diffuseFor(platform::gfx::dot(view, n));
            // The offsets run from minus half to plus half the extent, so the coordinates cover 0
            // to 1 across the surface.
            v.u = xOffset * invWidth_ + 0.5f;
            v.v = zOffset * invDepth_ + 0.5f;
        }
    }
}

HRESULT CWater::update(const Vector3& eye) {
    if (cells_ == nullptr) {
        return E_FAIL;
    }
    // The velocities and mean_ advance even when there is no vertex buffer or the lock fails; the
    // heights move only in buildVertices.
    stepVelocities();
    if (vertices_ == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    void* data = nullptr;
    // Discarding gives up the old contents, so buildVertices has to write every vertex on each
    // step.
    const HRESULT hr = vertices_->lock(0, 0, &data, platform::gfx::lock::kDiscard);
    if (FAILED(hr)) {
        return hr;
    }
    buildVertices(eye, static_cast<WaterVertex*>(data));
    vertices_->unlock();
    return S_OK;
}

HRESULT CWater::draw() {
    platform::gfx::Device* device = d3dDevice;
    if (device == nullptr || !hasBuffers()) {
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = device->setFVF(platform::gfx::fvf::kMeshTex1);
    if (SUCCEEDED(hr)) {
        hr = device->setStreamSource(0, vertices_, 0, sizeof(WaterVertex));
    }
    if (SUCCEEDED(hr)) {
        hr = device->setIndices(indices_);
    }
    if (SUCCEEDED(hr)) {
        // A strip of 2048 indices makes 2046 triangles. The grid needs only 31 × 31 × 2 = 1922;
        // the rest are degenerate ones where the spiral turns.
        hr = device->drawIndexedPrimitive(platform::gfx::PrimitiveType::TriangleStrip, 0, 0,
                                          kVertices, 0, kIndices - 2);
    }
    return hr;
}

// The output must hold kIndices entries. A ring of side n gives 4n - 4 pairs, and the sides 32,
// 30, … 2 together give 1024 pairs, exactly 2048 indices.
void CWater::fillStrip(uint16_t* out) {
    auto emit = [&out](int32_t first, int32_t second) {
        *out++ = static_cast<uint16_t>(first);
        *out++ = static_cast<uint16_t>(second);
    };
    // x is the column, y the row; each turn walks one ring of pairs: along
    // the top, down the right, back along the bottom, up the left.
    int32_t x = 0;
    int32_t y = 0;
    for (int32_t n = kSide; n > 0; n -= 2) {
        for (int32_t i = 0; i < n; ++i, ++x) {
            emit(y * kSide + x, y * kSide + x + kSide);
        }
        // The loop ends one column past the edge. Stepping back and going down a row starts the
        // right side below the corner already emitted.
        --x;
        ++y;
        if (n > 1) {
            for (int32_t i = 0; i < n - 1; ++i, ++y) {
                emit(y * kSide + x, y * kSide + x - 1);
            }
            --x;
            const int32_t row = y - 1;
            for (int32_t i = 0; i < n - 1; ++i, --x) {
                emit(row * kSide + x, row * kSide + x - kSide);
            }
            ++x;
            // The walk down left y one row past the bottom, so going back two starts the left side
            // just above the bottom row.
            y -= 2;
        }
        // The innermost ring has side 2 and no rows left between its top and bottom, so it has no
        // left side to walk.
        if (n > 2) {
            for (int32_t i = 0; i < n - 2; ++i, --y) {
                emit(y * kSide + x, y * kSide + x + 1);
            }
        }
        // The left side ends on this ring's top row, and one step down and right reaches the next
        // ring's corner: (0, 0), then (1, 1).
        ++y;
        ++x;
    }
}

uint32_t CWater::diffuseFor(float cosine) {
    // A cosine of 0.5 gives entry 127 and alpha 32. Looking along the normal gives 0 and a grazing
    // view 253. The clamp covers surfaces facing away and rounding slightly above 1, which would
    // otherwise index outside the table.
    const auto i = static_cast<int32_t>(255.0f * cosine);
    return kAlphaTable[static_cast<size_t>(i < 0 ? 0 : (i > 255 ? 255 : i))];
}

// ---------------------------------------------------------------- WaterManager

WaterManager::WaterManager() {
    material_.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material_.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material_.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    material_.power = 1.5f;
    pointLight_.type = platform::gfx::LightType::Point;
    pointLight_.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    pointLight_.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    pointLight_.range = 40.0f;
    pointLight_.attenuation1 = 1.0f;
}

WaterManager::Ptr WaterManager::createWater(int32_t textureSet, float x, float y, float z,
                                            float width, float depth, float sixth) {
    Ptr water = createUnnamed();
    // The cells must exist before the drop, which otherwise does nothing. The surface is returned
    // even when its buffers could not be made, and draw refuses it until both exist.
    water->init(textureSet, x, y, z, width, depth, sixth);
    water->createBuffers();
    // Equal heights with no velocity would stay flat, so this drop is what starts the waves.
    water->drop();
    return water;
}

// With slot 0 of both texture arrays empty, draw returns early until both are set again.
void WaterManager::destroyWaterMesh() {
    clear();
    waterTextures_ = {};
    envTextures_ = {};
}

void WaterManager::setWaterTexture(int32_t index, std::shared_ptr<Texture> texture) {
    if (index >= 0 && index < 4) {
        waterTextures_[static_cast<size_t>(index)] = std::move(texture);
    }
}

void WaterManager::setEnvMapTexture(int32_t index, std::shared_ptr<Texture> texture) {
    if (index >= 0 && index < 4) {
        envTextures_[static_cast<size_t>(index)] = std::move(texture);
    }
}

void WaterManager::setWaterMaterial(int32_t red, int32_t green, int32_t blue, float power) {
    // Only the specular colour changes, and values are scaled without clamping: 255 gives 1.0 and
    // 51 gives 0.2.
    material_.specular.r = static_cast<float>(red) / 255.0f;
    material_.specular.g = static_cast<float>(green) / 255.0f;
    material_.specular.b = static_cast<float>(blue) / 255.0f;
    material_.power = power;
}

void WaterManager::setPointLight(float x, float y, float z, float range) {
    pointLight_.position = {x, y, z};
    pointLight_.range = range;
}

void WaterManager::update() {
    // Without a frame counter no rain falls, but the waves still move. The test looks at the frame
    // number alone, so a second update within the same matching frame drops again.
    const bool rain = frameCounter != nullptr && frameCounter->frameNumber % kDropInterval == 0;
    for (const auto& [id, water] : resources()) {
        if (rain) {
            // The drop comes before the step so that its push already counts in this update.
            water->drop();
        }
        water->update(kEye);
    }
}

void WaterManager::draw() {
    // These checks come before any state is changed, so an early return leaves nothing to undo.
    if (waterTextures_[0] == nullptr || envTextures_[0] == nullptr || d3dObject == nullptr ||
        d3dDevice == nullptr) {
        return;
    }
    D3DObject& d3d = *d3dObject;
    platform::gfx::Device& device = *d3dDevice;
    d3d.applyWorld();
    // The scene's light direction is kept here and put back at the end. The render and stage
    // states set below are not restored, so later passes must set the ones they depend on.
    const Vector3 sceneLight = d3d.lightDirection_;
    d3d.setDirectionalLightDirection(lightDirection_.x, lightDirection_.y, lightDirection_.z);
    device.setMaterial(material_);
    device.setTransform(platform::gfx::TransformState::Texture1, platform::gfx::Matrix{});
    device.setRenderState(RS::Lighting, 1);
    device.setRenderState(RS::SpecularEnable, 1);
    // Frame buffer blending is off because the vertex alpha mixes the two textures and does not
    // make the water transparent.
    device.setRenderState(RS::AlphaBlendEnable, 0);
    // Stage 0: the water texture, alpha from the vertex; stage 1: the cube
    // texture by the reflection vector where that alpha is high.
    device.setTextureStageState(0, TSS::ColorOp, value::kTopSelectArg1);
    device.setTextureStageState(0, TSS::ColorArg1, value::kTaTexture);
    device.setTextureStageState(0, TSS::ColorArg2, value::kTaCurrent);
    device.setTextureStageState(0, TSS::AlphaOp, value::kTopSelectArg2);
    device.setTextureStageState(0, TSS::AlphaArg1, value::kTaTexture);
    device.setTextureStageState(0, TSS::AlphaArg2, value::kTaCurrent);
    device.setTextureStageState(0, TSS::TextureTransformFlags, value::kTtffCount2);
    device.setTextureStageState(0, TSS::TexCoordIndex, 0);
    // Blends as environment × alpha + water × (1 - alpha), so an alpha of 32 shows about 13
    // percent reflection.
    device.setTextureStageState(1, TSS::ColorOp, value::kTopBlendCurrentAlpha);
    device.setTextureStageState(1, TSS::ColorArg1, value::kTaTexture);
    device.setTextureStageState(1, TSS::ColorArg2, value::kTaCurrent);
    device.setTextureStageState(1, TSS::AlphaOp, value::kTopSelectArg1);
    device.setTextureStageState(1, TSS::AlphaArg1, value::kTaTexture);
    device.setTextureStageState(1, TSS::AlphaArg2, value::kTaCurrent);
    device.setTextureStageState(1, TSS::TextureTransformFlags, value::kTtffCount3);
    device.setTextureStageState(1, TSS::TexCoordIndex, value::kTciCameraSpaceReflectionVector);
    device.setTextureStageState(2, TSS::ColorOp, value::kTopDisable);
    device.setTextureStageState(2, TSS::AlphaOp, value::kTopDisable);
    device.setTextureStageState(2, TSS::TextureTransformFlags, value::kTtffDisable);
    for (int32_t set = 0; set < 4; ++set) {
        // An empty slot leaves the previous set's texture bound, so set 2 without its own texture
        // uses that of set 1 or 0. Slot 0 was checked above, so something is bound from the start.
        if (const Texture* water = waterTextures_[static_cast<size_t>(set)].get()) {
            device.setTexture(0, water->d3dTexture());
            d3d.currentTexture_ = water->getId();
        }
        if (const Texture* env = envTextures_[static_cast<size_t>(set)].get()) {
            device.setTexture(1, env->cubeTexture() != nullptr
                                     ? static_cast<platform::gfx::BaseTexture*>(env->cubeTexture())
                                     : env->d3dTexture());
            d3d.currentTexture_ = env->getId();
        }
        for (const auto& [id, water] : resources()) {
            // A surface whose set is outside 0 to 3 matches no turn of the loop and is not drawn.
            if (water->textureSet_ == set) {
                water->draw();
            }
        }
    }
    d3d.setDirectionalLightDirection(sceneLight.x, sceneLight.y, sceneLight.z);
}

// Buffers in the default pool must be released before a Direct3D device can be reset.
void WaterManager::onLostDevice() {
    for (const auto& [id, water] : resources()) {
        water->releaseBuffers();
    }
}

void WaterManager::onResetDevice() {
    for (const auto& [id, water] : resources()) {
        water->createBuffers();
    }
    for (const auto& [id, water] : resources()) {
        water->drop();
    }
}
