/*
 * Runs fading particles by passing indices between a free and an active list over a fixed array.
 * `emit` takes an index from `free_`, `update` moves the particles, returns expired indices and
 * copies the survivors' corners to `packed_`, and `draw` reads only that copy. A new particle
 * therefore first appears after the next update, already moved one step. `setup` must come before
 * emissions, since a new group has no free index, and `setTexture` too, since the quad size is
 * read at emission.
 */
#include "Src/sprites/sprite_particle.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Src/objects/sine_table.h"
#include "Src/render/texture.h"
#include "Src/sprites/quad_stream.h"
#include "shared/debug_info.h"

SpriteParticleManager* spriteParticleManager = nullptr;

namespace {

constexpr int32_t kAdditive = 4;

}  // namespace

void SpriteParticleGroup::setup(int32_t velocityMode, int32_t capacity) {
    velocityMode_ = velocityMode;
    if (capacity > kMaxCapacity) {
        writeDebugLine("sprite particles: capacity " + std::to_string(capacity) + " held at " +
                       std::to_string(kMaxCapacity));
        capacity = kMaxCapacity;
    }
    // Fresh arrays of exactly `capacity`: the particles alive now and the
    // earlier arrays go, whatever the earlier capacity was.
    const auto n = static_cast<size_t>(std::max(capacity, 0));
    particles_ = std::vector<SpriteParticleQuad>(n);
    packed_ = std::vector<SpriteVertex>(n * 4);
    active_ = std::vector<uint32_t>();
    // An index is in one list at a time, so neither list can outgrow `n` and later pushes never
    // reallocate.
    active_.reserve(n);
    free_ = std::vector<uint32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        // The back is taken first: with capacity 4, the first emission uses index 3, the next
        // index 2.
        free_[i] = static_cast<uint32_t>(i);
    }
    packedCount_ = 0;
}

void SpriteParticleGroup::setTexture(float width, float height, std::shared_ptr<Texture> texture) {
    // Quads already in flight keep their size, while the new texture applies to the whole group at
    // its next draw.
    quadWidth_ = width;
    quadHeight_ = height;
    texture_ = std::move(texture);
}

void SpriteParticleGroup::initQuad(SpriteParticleQuad& quad, int32_t life, float x, float y,
                                   float w, float h) {
    // Keeps the division below from dividing by zero.
    life = std::max(life, 1);
    quad.framesLeft = life;
    quad.alpha = 255.0f;
    quad.alphaStep = 255.0f / static_cast<float>(life);
    // x and y are the top-left corner, not the centre. The half-pixel shift lines texels up with
    // pixel centres, as Direct3D 9 and earlier need for pre-transformed (rhw) vertices.
    const float left = x - 0.5f;
    const float top = y - 0.5f;
    // Bit 0 of `k` picks the right side and `k >= 2` the bottom: top-left, top-right, bottom-left,
    // bottom-right.
    for (int k = 0; k < 4; ++k) {
        SpriteVertex& v = quad.corners[k];
        v.x = (k & 1) != 0 ? left + w : left;
        v.y = k >= 2 ? top + h : top;
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.diffuse = 0xFFFFFFFFu;
        v.u = (k & 1) != 0 ? 1.0f : 0.0f;
        v.v = k >= 2 ? 1.0f : 0.0f;
    }
}

void SpriteParticleGroup::emit(float x, float y, float a, float b, int32_t life) {
    if (free_.empty()) {
        return;
    }
    const uint32_t index = free_.back();
    free_.pop_back();
    SpriteParticleQuad& quad = particles_[index];
    initQuad(quad, life, x, y, quadWidth_, quadHeight_);
    if (velocityMode_ != 0) {
        quad.vx = a;
        quad.vy = b;
    } else {
        // The sine of b + 90 is the cosine of b, negated because screen y grows downwards. Speed 2
        // at 30 degrees gives vx 1 and vy about -1.73.
        quad.vx = static_cast<float>(sine_table::lookup(b) * a);
        quad.vy = static_cast<float>(-sine_table::lookup(b + 90.0f) * a);
    }
    active_.push_back(index);
}

void SpriteParticleGroup::update() {
    packedCount_ = 0;
    size_t kept = 0;
    // The list is compacted while being read; `kept` never passes the read position, so no unread
    // index is overwritten.
    for (const uint32_t index : active_) {
        SpriteParticleQuad& quad = particles_[index];
        // With life 3 the alpha step is 85: three updates leave alpha 170, 85 and 0, and the
        // fourth brings framesLeft to -1 and retires the particle.
        quad.framesLeft -= 1;
        quad.alpha -= quad.alphaStep;
        // Removes rounding residue and keeps a negative alpha out of the cast and shift below.
        if (quad.framesLeft <= 0) {
            quad.alpha = 0.0f;
        }
        const uint32_t diffuse = (static_cast<uint32_t>(static_cast<int32_t>(quad.alpha)) << 24) |
                                 0x00FFFFFFu;
        for (SpriteVertex& v : quad.corners) {
            v.x += quad.vx;
            v.y += quad.vy;
            v.diffuse = diffuse;
        }
        if (quad.framesLeft < 0) {
            free_.push_back(index);
            continue;
        }
        std::memcpy(&packed_[static_cast<size_t>(packedCount_) * 4], quad.corners,
                    sizeof(quad.corners));
        ++packedCount_;
        active_[kept++] = index;
    }
    active_.resize(kept);
}

HRESULT SpriteParticleGroup::draw(QuadStream& stream) {
    if (texture_ == nullptr || packedCount_ == 0) {
        return S_OK;
    }
    stream.setTextureAndState(*texture_, texture_->getId(), kAdditive);
    // Advanced by the writer, so the quads may be taken in more than one portion.
    const SpriteVertex* next = packed_.data();
    return stream.writeAndDraw(static_cast<uint32_t>(packedCount_),
                               [&next](SpriteVertex* out, uint32_t n) {
                                   std::memcpy(out, next, n * QuadStream::kQuadBytes);
                                   next += static_cast<size_t>(n) * 4;
                               });
}

void SpriteParticleGroup::clear() {
    while (!active_.empty()) {
        free_.push_back(active_.back());
        active_.pop_back();
    }
    // Without this, draw would still show the old packed quads until the next update.
    packedCount_ = 0;
}

// ---- SpriteParticleManager ----

SpriteParticleGroup& SpriteParticleManager::getGroup(int32_t number) {
    // operator[] inserts a null pointer for a new number; it is filled at once because the loops
    // below use the groups without a null check.
    std::unique_ptr<SpriteParticleGroup>& group = groups_[number];
    if (group == nullptr) {
        group = std::make_unique<SpriteParticleGroup>();
    }
    return *group;
}

void SpriteParticleManager::update() {
    for (const auto& [number, group] : groups_) {
        group->update();
    }
}

void SpriteParticleManager::clear() {
    for (const auto& [number, group] : groups_) {
        group->clear();
    }
}

bool SpriteParticleManager::hasLayer(int32_t layer) const {
    return std::any_of(groups_.begin(), groups_.end(), [layer](const auto& entry) {
        // Looks at active particles, not packed ones, so it can be true for a fresh emission that
        // drawLayer does not show yet.
        return entry.second->layer_ == layer && entry.second->hasParticles();
    });
}

void SpriteParticleManager::drawLayer(int32_t layer, QuadStream& stream) {
    for (const auto& [number, group] : groups_) {
        if (group->layer_ == layer) {
            // A failed draw does not stop the groups after it.
            group->draw(stream);
        }
    }
}
