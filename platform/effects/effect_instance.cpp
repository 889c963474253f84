#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include <emmintrin.h>

#include "platform/effects/effect_runtime.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gfx_math.h"

namespace platform::effects {

// The hot state of one particle, 40 bytes, in its emitter's array (live
// particles first, in no particular order).
struct Particle {
    float x, y, z;
    float vx, vy, vz;
    float age, life;  // frames
    float angle, spin;  // radians, radians per frame
};
static_assert(sizeof(Particle) == 40);

struct EmitterState {
    EmitterDesc desc;
    TextureHandle* texture = nullptr;
    const ModelVertex* model = nullptr;
    uint32_t modelVertices = 0;
    EffectInstance* child = nullptr;
    Particle* particles = nullptr;
    uint32_t live = 0;
    uint32_t burstsFired = 0;
    float carry = 0.0f;  // fraction of a particle owed by the rate
    // The draw written by `draw` and issued by `finishDraw`.
    uint32_t drawBuffer = 0;
    uint32_t drawStart = 0;  // bytes
    uint32_t drawCount = 0;  // vertices
};

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr float kStretchPerSpeed = 3.0f;  // extra length per unit of speed per frame
constexpr size_t kAlign = 16;

size_t alignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// An emitter's colour over life: the colour at `t` (0..1) of the way from
// `from` to `to`, each channel scaled by a tint (x256, so 256 keeps it).
class ColourRamp {
public:
    ColourRamp(uint32_t from, uint32_t to, const uint32_t* tint) {
        for (int c = 0; c < 4; ++c) {
            start_[c] = static_cast<int32_t>((from >> (8 * c)) & 0xFFu);
            change_[c] = static_cast<int32_t>((to >> (8 * c)) & 0xFFu) - start_[c];
            tint_[c] = tint[c];
            // A blend of two bytes never passes 255, and 256 keeps it.
            tinted_ = tinted_ || tint[c] != 256;
        }
    }
    uint32_t at(float t) const {
        const auto weight = static_cast<int32_t>(std::clamp(t, 0.0f, 1.0f) * 256.0f);
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            uint32_t v = static_cast<uint32_t>(start_[c] + ((change_[c] * weight) >> 8));
            if (tinted_) {
                v = std::min(255u, (v * tint_[c]) >> 8);
            }
            out |= v << (8 * c);
        }
        return out;
    }

private:
    int32_t start_[4];
    int32_t change_[4];
    uint32_t tint_[4];
    bool tinted_ = false;
};

// Clip-space coordinates: what a point becomes under the view-projection.
struct Clip {
    float x, y, z, w;
};

struct Projector {
    gfx::Matrix viewProjection;
    float halfWidth, halfHeight;

    Clip point(float x, float y, float z) const {
        const auto& m = viewProjection.m;
        return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                x * m[2] + y * m[6] + z * m[10] + m[14], x * m[3] + y * m[7] + z * m[11] + m[15]};
    }
    // False behind the near side of the camera.
    bool screen(const Clip& c, float u, float v, uint32_t colour, ScreenVertex& out) const {
        if (c.w <= 1e-4f) {
            return false;
        }
        const float rhw = 1.0f / c.w;
        out = {(c.x * rhw + 1.0f) * halfWidth - 0.5f, (1.0f - c.y * rhw) * halfHeight - 0.5f,
               c.z * rhw, rhw, colour, u, v};
        return true;
    }
    bool project(float x, float y, float z, float u, float v, uint32_t colour,
                 ScreenVertex& out) const {
        return screen(point(x, y, z), u, v, colour, out);
    }
};

// A quad's four corners at once, one lane each: left-top, right-top,
// left-bottom, right-bottom. Each lane does the scalar operations of
// `Projector::screen` in the same order, so the vertices are the same bits.
class QuadCorners {
public:
    explicit QuadCorners(const Projector& projector)
        : row_{_mm_loadu_ps(&projector.viewProjection.m[0]),
               _mm_loadu_ps(&projector.viewProjection.m[4]),
               _mm_loadu_ps(&projector.viewProjection.m[8]),
               _mm_loadu_ps(&projector.viewProjection.m[12])},
          halfWidth_(_mm_set1_ps(projector.halfWidth)),
          halfHeight_(_mm_set1_ps(projector.halfHeight)) {}

    // Writes the six vertices (two triangles) of the quad at `centre` with
    // the half axes `a` and `b` at `v`; false when a corner lies behind the
    // near side of the camera (the vertices are then left for the next quad
    // to overwrite).
    bool write(const float* centre, const float* a, const float* b, uint32_t colour,
               ScreenVertex* v) const {
        // Clip space, x y z w in the lanes, summed as `Projector::point` sums
        // them: a quad's corners cost one transform of its centre and two of
        // its axes.
        auto direction = [this](const float* p) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), row_[0]),
                                         _mm_mul_ps(_mm_set1_ps(p[1]), row_[1])),
                              _mm_mul_ps(_mm_set1_ps(p[2]), row_[2]));
        };
        const __m128 c = _mm_add_ps(direction(centre), row_[3]);
        const __m128 da = direction(a);
        const __m128 db = direction(b);
        // centre ± a ± b, a corner a vector, then one coordinate a vector.
        __m128 x = _mm_add_ps(_mm_sub_ps(c, da), db);
        __m128 y = _mm_add_ps(_mm_add_ps(c, da), db);
        __m128 z = _mm_sub_ps(_mm_sub_ps(c, da), db);
        __m128 w = _mm_sub_ps(_mm_add_ps(c, da), db);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        if (_mm_movemask_ps(_mm_cmple_ps(w, _mm_set1_ps(1e-4f))) != 0) {
            return false;
        }
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f);
        __m128 rhw = _mm_div_ps(one, w);
        __m128 sx = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, rhw), one), halfWidth_), half);
        __m128 sy = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(y, rhw)), halfHeight_), half);
        __m128 sz = _mm_mul_ps(z, rhw);
        _MM_TRANSPOSE4_PS(sx, sy, sz, rhw);
        // Corners 0, 1, 2, 2, 1, 3 with their texture coordinates.
        const __m128 corner[4] = {sx, sy, sz, rhw};
        constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
        for (int k = 0; k < 6; ++k) {
            const int i = kOrder[k];
            _mm_storeu_ps(&v[k].x, corner[i]);
            v[k].diffuse = colour;
            v[k].u = static_cast<float>(i & 1);
            v[k].v = static_cast<float>(i >> 1);
        }
        return true;
    }

private:
    __m128 row_[4];
    __m128 halfWidth_, halfHeight_;
};

}  // namespace

float EffectInstance::random01() {
    // xorshift64*: the instance's own sequence.
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    const uint64_t r = random_ * 0x2545F4914F6CDD1DULL;
    return static_cast<float>(r >> 40) * (1.0f / 16777216.0f);
}

EffectInstance* EffectInstance::create(const uint8_t* effectData, const uint8_t* header,
                                       size_t size, uint32_t seed) {
    if (effectData != header + kHeaderSize) {
        return nullptr;
    }
    return createNested(header, size, seed, 0);
}

EffectInstance* EffectInstance::createNested(const uint8_t* header, size_t size, uint32_t seed,
                                             int depth) {
    MemoryAllocator* memory = allocator();
    HeaderView view;
    std::string error;
    if (memory == nullptr || !view.open(header, size, FileKind::Effect, error) ||
        !checkEffectBody(view, error)) {
        return nullptr;
    }
    EffectBodyHeader body;
    std::memcpy(&body, header + kHeaderSize, sizeof(body));
    const uint8_t* descs = header + kHeaderSize + sizeof(EffectBodyHeader);
    size_t particles = 0;
    for (uint32_t i = 0; i < body.emitterCount; ++i) {
        EmitterDesc d;
        std::memcpy(&d, descs + i * sizeof(EmitterDesc), sizeof(d));
        particles += d.capacity;
    }
    const size_t emittersAt = alignUp(sizeof(EffectInstance));
    const size_t particlesAt = emittersAt + alignUp(body.emitterCount * sizeof(EmitterState));
    const size_t total = particlesAt + particles * sizeof(Particle);
    if (total > memory->maxSize()) {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(memory->alloc(total, 0));
    if (block == nullptr) {
        return nullptr;
    }
    auto* instance = new (block) EffectInstance();
    instance->endFrame_ = body.endFrame;
    instance->drawFlags_ = body.drawFlags;
    instance->emitterCount_ = body.emitterCount;
    instance->seed_ = seed;
    instance->emitters_ = reinterpret_cast<EmitterState*>(block + emittersAt);
    auto* storage = reinterpret_cast<Particle*>(block + particlesAt);
    NameTable* textures = nameTable(TableKind::Textures);
    NameTable* models = nameTable(TableKind::Models);
    NameTable* files = nameTable(TableKind::EffectFiles);
    const uint32_t firstTextures = view.count(NameList::Textures);
    for (uint32_t i = 0; i < body.emitterCount; ++i) {
        auto* e = new (&instance->emitters_[i]) EmitterState();
        std::memcpy(&e->desc, descs + i * sizeof(EmitterDesc), sizeof(EmitterDesc));
        e->particles = storage;
        storage += e->desc.capacity;
        if (e->desc.texture != kNone && textures != nullptr) {
            const bool first = e->desc.texture < firstTextures;
            const std::wstring name =
                first ? view.name(NameList::Textures, e->desc.texture)
                      : view.name(NameList::Textures2, e->desc.texture - firstTextures);
            e->texture = static_cast<TextureHandle*>(textures->find(name));
        }
        if (e->desc.model != kNone && models != nullptr) {
            auto* model = static_cast<BytesHandle*>(
                models->find(view.name(NameList::Models, e->desc.model)));
            HeaderView modelView;
            // A model that is missing or not valid leaves the emitter drawing quads.
            if (model != nullptr && model->handle() != nullptr &&
                modelView.open(model->handle(), model->handleSize(), FileKind::Model, error) &&
                checkModelBody(modelView, error)) {
                e->modelVertices = readU32(model->handle() + kHeaderSize + 4);
                e->model = reinterpret_cast<const ModelVertex*>(model->handle() + kHeaderSize + 8);
            }
        }
        if (e->desc.child != kNone && files != nullptr && depth + 1 < kMaxChildDepth) {
            auto* child = static_cast<BytesHandle*>(
                files->find(view.name(NameList::Children, e->desc.child)));
            if (child != nullptr && child->handle() != nullptr) {
                e->child = createNested(child->handle(), child->handleSize(),
                                        seed * 31u + i + 1u, depth + 1);
            }
        }
    }
    instance->restart();
    return instance;
}

void EffectInstance::destroy(EffectInstance* instance, MemoryAllocator& memory) {
    if (instance == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < instance->emitterCount_; ++i) {
        destroy(instance->emitters_[i].child, memory);
        instance->emitters_[i].~EmitterState();
    }
    instance->~EffectInstance();
    memory.free(instance, 0);
}

void EffectInstance::restart() {
    time_ = 0;
    random_ = 0x9E3779B97F4A7C15ULL ^ (uint64_t{seed_} << 1 | 1u);
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        EmitterState& e = emitters_[i];
        e.live = 0;
        e.burstsFired = 0;
        e.carry = 0.0f;
        if (e.child != nullptr) {
            e.child->restart();
        }
    }
}

void EffectInstance::update(const UpdateInfo& info) {
    const auto advance = static_cast<int64_t>(static_cast<double>(info.value) *
                                              static_cast<double>(info.timeScale) *
                                              static_cast<double>(info.factor));
    if (advance <= 0) {
        return;
    }
    const float from = static_cast<float>(time_) / 65536.0f;
    time_ += advance;
    const float to = static_cast<float>(time_) / 65536.0f;
    const float dt = static_cast<float>(advance) / 65536.0f;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        advanceEmitter(emitters_[i], from, to, dt);
        if (emitters_[i].child != nullptr) {
            emitters_[i].child->update(info);
        }
    }
}

void EffectInstance::advanceEmitter(EmitterState& e, float from, float to, float dt) {
    const EmitterDesc& d = e.desc;
    // Move and age the living first, so that new particles start where they
    // are born.
    const float keep = std::max(0.0f, 1.0f - d.drag * dt);
    for (uint32_t p = 0; p < e.live;) {
        Particle& q = e.particles[p];
        q.age += dt;
        if (q.age >= q.life) {
            q = e.particles[--e.live];
            continue;
        }
        q.vx = (q.vx + d.acceleration[0] * dt) * keep;
        q.vy = (q.vy + d.acceleration[1] * dt) * keep;
        q.vz = (q.vz + d.acceleration[2] * dt) * keep;
        q.x += q.vx * dt;
        q.y += q.vy * dt;
        q.z += q.vz * dt;
        q.angle += q.spin * dt;
        ++p;
    }
    const float end = d.duration > 0.0f ? d.start + d.duration : INFINITY;
    // Bursts at start + k × interval inside the emission window.
    while (d.burstCount > 0 && (e.burstsFired == 0 || d.burstInterval > 0.0f)) {
        const float at = d.start + static_cast<float>(e.burstsFired) * d.burstInterval;
        if (at >= to || at >= end) {
            break;
        }
        for (uint32_t n = 0; n < d.burstCount; ++n) {
            spawn(e, at);
        }
        ++e.burstsFired;
    }
    const float overlap = std::min(to, end) - std::max(from, d.start);
    if (d.rate > 0.0f && overlap > 0.0f) {
        e.carry += d.rate * overlap;
        while (e.carry >= 1.0f) {
            e.carry -= 1.0f;
            spawn(e, to);
        }
    }
}

void EffectInstance::spawn(EmitterState& e, float frame) {
    const EmitterDesc& d = e.desc;
    // The random numbers are drawn whether or not there is room, so a full
    // emitter does not shift the sequence of the others.
    const float rLife = random01(), rSpeed = random01(), rSpread = random01(),
                rTurn = random01(), rRing = random01(), rAngle = random01(), rSpin = random01();
    if (e.live >= d.capacity) {
        return;
    }
    Particle& q = e.particles[e.live++];
    const float orbit = d.orbitSpeed * frame * kDegrees;
    float ox = d.position[0] + d.orbitRadius * std::cos(orbit);
    float oy = d.position[1] + d.orbitRadius * std::sin(orbit);
    float dx = d.direction[0], dy = d.direction[1], dz = d.direction[2];
    if (d.radius > 0.0f) {
        // On a circle, heading outwards.
        const float a = rRing * 6.2831853f;
        dx = std::cos(a);
        dy = std::sin(a);
        dz = 0.0f;
        ox += d.radius * dx;
        oy += d.radius * dy;
    }
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
        dz /= length;
    }
    const float spread = (rSpread * 2.0f - 1.0f) * d.spread * kDegrees;
    if ((d.flags & emitter_flag::kBillboard) != 0) {
        // A cone around the direction: tilt by the spread, turn about the axis.
        const float ax = std::fabs(dx) < 0.9f ? 1.0f : 0.0f;
        const float ay = 1.0f - ax;
        // side = normalize(direction × axis), other = direction × side
        float sx = dy * 0.0f - dz * ay, sy = dz * ax - dx * 0.0f, sz = dx * ay - dy * ax;
        const float sl = std::sqrt(sx * sx + sy * sy + sz * sz);
        sx /= sl;
        sy /= sl;
        sz /= sl;
        const float tx = dy * sz - dz * sy, ty = dz * sx - dx * sz, tz = dx * sy - dy * sx;
        const float turn = rTurn * 6.2831853f;
        const float c = std::cos(spread), s = std::sin(spread);
        const float ct = std::cos(turn), st = std::sin(turn);
        dx = dx * c + (sx * ct + tx * st) * s;
        dy = dy * c + (sy * ct + ty * st) * s;
        dz = dz * c + (sz * ct + tz * st) * s;
    } else {
        const float c = std::cos(spread), s = std::sin(spread);
        const float rx = dx * c - dy * s;
        dy = dx * s + dy * c;
        dx = rx;
    }
    const float speed = d.speedMin + (d.speedMax - d.speedMin) * rSpeed;
    q = {ox, oy, d.position[2], dx * speed, dy * speed, dz * speed, 0.0f,
         d.lifeMin + (d.lifeMax - d.lifeMin) * rLife,
         (d.rotationMin + (d.rotationMax - d.rotationMin) * rAngle) * kDegrees,
         (d.spinMin + (d.spinMax - d.spinMin) * rSpin) * kDegrees};
}

bool EffectInstance::isFinished() const {
    const float now = static_cast<float>(time_) / 65536.0f;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        const EmitterState& e = emitters_[i];
        const EmitterDesc& d = e.desc;
        const bool windowOver = d.duration > 0.0f && now >= d.start + d.duration;
        const bool burstsOnly = d.rate <= 0.0f && (d.burstInterval <= 0.0f || d.burstCount == 0);
        const bool burstsDone = d.burstCount == 0 || e.burstsFired > 0;
        const bool emitting = !windowOver && !(burstsOnly && burstsDone);
        if (emitting || e.live > 0 || (e.child != nullptr && !e.child->isFinished())) {
            return false;
        }
    }
    return true;
}

uint32_t EffectInstance::liveParticles() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        total += emitters_[i].live;
        if (emitters_[i].child != nullptr) {
            total += emitters_[i].child->liveParticles();
        }
    }
    return total;
}

uint64_t EffectInstance::stateHash() const {
    uint64_t hash = 0xCBF29CE484222325ULL;
    auto mix = [&hash](const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) {
            hash = (hash ^ p[i]) * 0x100000001B3ULL;
        }
    };
    mix(&time_, sizeof(time_));
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        const EmitterState& e = emitters_[i];
        mix(&e.live, sizeof(e.live));
        mix(e.particles, e.live * sizeof(Particle));
        if (e.child != nullptr) {
            const uint64_t child = e.child->stateHash();
            mix(&child, sizeof(child));
        }
    }
    return hash;
}

// ---- Drawing ----

namespace {

uint32_t verticesPerParticle(const EmitterState& e) {
    return e.model != nullptr ? e.modelVertices : 6;
}

}  // namespace

uint32_t EffectInstance::writeEmitter(const EmitterState& e, const DrawInfo& info,
                                      ScreenVertex* out, uint32_t capacity) const {
    const EmitterDesc& d = e.desc;
    const Projector projector{gfx::multiply(info.view, info.projection), info.viewportWidth * 0.5f,
                              info.viewportHeight * 0.5f};
    const Colour c0 = (info.flags & draw_flag::kGlobalColour0) != 0 ? info.colours[0] : Colour{};
    auto scale256 = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 4.0f) * 256.0f); };
    const uint32_t tint[4] = {scale256(c0.b), scale256(c0.g), scale256(c0.r), scale256(c0.a)};
    const ColourRamp ramp(d.colourStart, d.colourEnd, tint);
    const bool billboard = (d.flags & emitter_flag::kBillboard) != 0;
    const bool stretch = (d.flags & emitter_flag::kStretch) != 0;
    // The quad's axes: the camera's right and up for billboards, else the
    // world's X and Y.
    const auto& iv = info.inverseView.m;
    const float rightX = billboard ? iv[0] : 1.0f, rightY = billboard ? iv[1] : 0.0f,
                rightZ = billboard ? iv[2] : 0.0f;
    const float upX = billboard ? iv[4] : 0.0f, upY = billboard ? iv[5] : 1.0f,
                upZ = billboard ? iv[6] : 0.0f;
    const float outX = billboard ? iv[8] : 0.0f, outY = billboard ? iv[9] : 0.0f,
                outZ = billboard ? iv[10] : 1.0f;
    const uint32_t per = verticesPerParticle(e);
    const QuadCorners corners(projector);
    uint32_t written = 0;
    // Each particle's turn (cosine, sine and length scale) first, a run of
    // particles at a time, so that the quads are built without calls in
    // between; particles of the same angle share one sine and cosine.
    constexpr uint32_t kRun = 64;
    struct Turn {
        float c, s, lengthScale;
    } turns[kRun];
    uint32_t lastAngle = 0;
    float lastCos = 1.0f, lastSin = 0.0f;  // of the angle 0
    for (uint32_t first = 0; first < e.live; first += kRun) {
        const uint32_t run = std::min(kRun, e.live - first);
        for (uint32_t i = 0; i < run; ++i) {
            const Particle& q = e.particles[first + i];
            Turn& turn = turns[i];
            turn.lengthScale = 1.0f;
            if (stretch) {
                // Long axis along the velocity as it shows in the quad's plane.
                const float vr = q.vx * rightX + q.vy * rightY + q.vz * rightZ;
                const float vu = q.vx * upX + q.vy * upY + q.vz * upZ;
                const float speed = std::sqrt(vr * vr + vu * vu);
                if (speed > 1e-6f) {
                    turn = {vr / speed, vu / speed, 1.0f + speed * kStretchPerSpeed};
                    continue;
                }
            }
            const uint32_t angle = std::bit_cast<uint32_t>(q.angle);
            if (angle != lastAngle) {
                lastAngle = angle;
                lastCos = std::cos(q.angle);
                lastSin = std::sin(q.angle);
            }
            turn.c = lastCos;
            turn.s = lastSin;
        }
        for (uint32_t i = 0; i < run; ++i) {
            if (written + per > capacity) {
                return written;
            }
            const Particle& q = e.particles[first + i];
            const float t = q.age / q.life;
            const float half = 0.5f * (d.sizeStart + (d.sizeEnd - d.sizeStart) * t);
            const uint32_t colour = ramp.at(t);
            const float c = turns[i].c, s = turns[i].s, lengthScale = turns[i].lengthScale;
            // Rotated axes scaled to the particle.
            const float ax = (rightX * c + upX * s) * half * lengthScale;
            const float ay = (rightY * c + upY * s) * half * lengthScale;
            const float az = (rightZ * c + upZ * s) * half * lengthScale;
            const float bx = (upX * c - rightX * s) * half;
            const float by = (upY * c - rightY * s) * half;
            const float bz = (upZ * c - rightZ * s) * half;
            const float px = q.x, py = q.y, pz = q.z;
            ScreenVertex* v = out + written;
            bool visible = true;
            if (e.model != nullptr) {
                for (uint32_t k = 0; k < per && visible; ++k) {
                    const ModelVertex& m = e.model[k];
                    const float mz = m.z * half;
                    visible = projector.project(px + ax * m.x + bx * m.y + outX * mz,
                                                py + ay * m.x + by * m.y + outY * mz,
                                                pz + az * m.x + bz * m.y + outZ * mz, m.u, m.v,
                                                colour, v[k]);
                }
            } else {
                const float centre[3] = {px, py, pz}, a[3] = {ax, ay, az}, b[3] = {bx, by, bz};
                visible = corners.write(centre, a, b, colour, v);
            }
            if (visible) {
                written += per;
            }
        }
    }
    return written;
}

namespace {

// The view of a child effect: its origin moved to where its emitter stands.
DrawInfo childInfo(const DrawInfo& info, const EmitterDesc& d, float frame) {
    DrawInfo moved = info;
    const float angle = d.orbitSpeed * frame * kDegrees;
    const gfx::Matrix shift{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                             d.position[0] + d.orbitRadius * std::cos(angle),
                             d.position[1] + d.orbitRadius * std::sin(angle), d.position[2], 1}};
    moved.view = gfx::multiply(shift, info.view);
    return moved;
}

}  // namespace

uint32_t EffectInstance::writeVertices(const DrawInfo& info, ScreenVertex* out,
                                       uint32_t capacity) const {
    uint32_t written = 0;
    const float now = static_cast<float>(time_) / 65536.0f;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        const EmitterState& e = emitters_[i];
        if (e.child != nullptr) {
            written += e.child->writeVertices(childInfo(info, e.desc, now), out + written,
                                              capacity - written);
        }
        written += writeEmitter(e, info, out + written, capacity - written);
    }
    return written;
}

void EffectInstance::beginRenderer(const DrawInfo& /*info*/) { rendererOpen_ = true; }

void EffectInstance::endRenderer(const DrawInfo& /*info*/) {
    // The renderer's states apply to the draws `finishDraw` issues once the
    // buffers are unlocked; it closes the renderer then.
}

void EffectInstance::draw(const DrawInfo& info, VertexManager& vertices) {
    const float now = static_cast<float>(time_) / 65536.0f;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        EmitterState& e = emitters_[i];
        e.drawCount = 0;
        if (e.child != nullptr) {
            e.child->draw(childInfo(info, e.desc, now), vertices);
        }
        if (e.live == 0) {
            continue;
        }
        const uint32_t count = e.live * verticesPerParticle(e);
        auto* out = reinterpret_cast<ScreenVertex*>(
            vertices.reserve(count * static_cast<uint32_t>(sizeof(ScreenVertex)), &e.drawStart));
        if (out != nullptr) {
            e.drawBuffer = vertices.currentBuffer();
            e.drawCount = writeEmitter(e, info, out, count);
        }
    }
}

namespace {

// The device states the particle draws change, restored after them.
constexpr gfx::RS kRenderStates[] = {gfx::RS::AlphaBlendEnable, gfx::RS::SrcBlend,
                                     gfx::RS::DestBlend,        gfx::RS::CullMode,
                                     gfx::RS::ZWriteEnable,     gfx::RS::AlphaTestEnable};
constexpr gfx::TSS kStageStates[] = {gfx::TSS::ColorOp,  gfx::TSS::ColorArg1, gfx::TSS::ColorArg2,
                                     gfx::TSS::AlphaOp,  gfx::TSS::AlphaArg1, gfx::TSS::AlphaArg2};

struct SavedStates {
    uint32_t render[std::size(kRenderStates)];
    uint32_t stage[std::size(kStageStates)];
    uint32_t fvf;

    explicit SavedStates(const gfx::Device& device) : fvf(device.fvf()) {
        for (size_t i = 0; i < std::size(kRenderStates); ++i) {
            render[i] = device.renderState(kRenderStates[i]);
        }
        for (size_t i = 0; i < std::size(kStageStates); ++i) {
            stage[i] = device.textureStageState(0, kStageStates[i]);
        }
    }
    void restore(gfx::Device& device) const {
        for (size_t i = 0; i < std::size(kRenderStates); ++i) {
            device.setRenderState(kRenderStates[i], render[i]);
        }
        for (size_t i = 0; i < std::size(kStageStates); ++i) {
            device.setTextureStageState(0, kStageStates[i], stage[i]);
        }
        device.setFVF(fvf);
    }
};

}  // namespace

void EffectInstance::finishDraw(const DrawInfo& info, const VertexManager& vertices) {
    gfx::Device* device = info.device;
    const bool renderer = rendererOpen_;
    rendererOpen_ = false;
    if (device == nullptr) {
        return;
    }
    const SavedStates saved(*device);
    if (renderer) {
        device->setRenderState(gfx::RS::CullMode, gfx::value::kCullNone);
        device->setRenderState(gfx::RS::ZWriteEnable, 0);
        device->setRenderState(gfx::RS::AlphaTestEnable, 0);
    }
    drawWritten(*device, vertices);
    saved.restore(*device);
    device->setStreamSource(0, nullptr, 0, 0);
}

void EffectInstance::drawWritten(gfx::Device& device, const VertexManager& vertices) {
    using namespace gfx::value;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        EmitterState& e = emitters_[i];
        if (e.child != nullptr) {
            e.child->drawWritten(device, vertices);
        }
        if (e.drawCount == 0 || vertices.buffer(e.drawBuffer) == nullptr) {
            continue;
        }
        gfx::BaseTexture* texture = nullptr;
        if (e.texture != nullptr) {
            e.texture->setTexture(0);
            texture = textureSlot(0);
        }
        device.setTexture(0, texture);
        // Texture times vertex colour, or the vertex colour alone.
        const uint32_t op = texture != nullptr ? kTopModulate : kTopSelectArg2;
        device.setTextureStageState(0, gfx::TSS::ColorOp, op);
        device.setTextureStageState(0, gfx::TSS::ColorArg1, kTaTexture);
        device.setTextureStageState(0, gfx::TSS::ColorArg2, kTaDiffuse);
        device.setTextureStageState(0, gfx::TSS::AlphaOp, op);
        device.setTextureStageState(0, gfx::TSS::AlphaArg1, kTaTexture);
        device.setTextureStageState(0, gfx::TSS::AlphaArg2, kTaDiffuse);
        device.setRenderState(gfx::RS::AlphaBlendEnable, 1);
        device.setRenderState(gfx::RS::SrcBlend, kBlendSrcAlpha);
        device.setRenderState(gfx::RS::DestBlend, (e.desc.flags & emitter_flag::kAdditive) != 0
                                                      ? kBlendOne
                                                      : kBlendInvSrcAlpha);
        device.setFVF(gfx::fvf::kScreen2D);
        device.setStreamSource(0, vertices.buffer(e.drawBuffer), 0, sizeof(ScreenVertex));
        device.drawPrimitive(gfx::PrimitiveType::TriangleList,
                             e.drawStart / static_cast<uint32_t>(sizeof(ScreenVertex)),
                             e.drawCount / 3);
        e.drawCount = 0;
    }
}

}  // namespace platform::effects
