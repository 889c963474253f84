// An effect instance's life: made from its effect data (nested effects
// inside it), its emitters' particles spawned and moved each update, and
// the state hash. Drawing is in effect_instance_draw.cpp.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "platform/effects/effect_runtime.h"

#include "platform/effects/emitter_state.h"

namespace platform::effects {

namespace {

constexpr size_t kAlign = 16;

// Rounds up to a multiple of kAlign, 17 to 32; the mask works only for a power of two.
size_t alignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
// Rounds up to whole groups of four, 5 to 8, so that the four-lane loop in moveParticles stays
// inside each field's row.
uint32_t paddedCapacity(uint32_t capacity) { return (capacity + 3u) & ~3u; }

}  // namespace

float EffectInstance::random01() {
    // xorshift64*: the instance's own sequence.
    random_ ^= random_ >> 12;
    // The state must not be 0, or the sequence would stay at 0. restart() ensures this, since the
    // seed reaches only the low 33 bits of its constant.
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    const uint64_t r = random_ * 0x2545F4914F6CDD1DULL;
    // The top 24 bits over 2^24 fit a float exactly, so the result runs from 0 up to but not
    // including 1.
    return static_cast<float>(r >> 40) * (1.0f / 16777216.0f);
}

// effectData must point just past the header of the same file; only header is used from there on.
// Depth 0 marks the outermost instance.
EffectInstance* EffectInstance::create(const uint8_t* effectData, const uint8_t* header,
                                       size_t size, uint32_t seed) {
    // No pointer arithmetic before the file is known to hold a header: a
    // null or short file is refused as it stands.
    if (header == nullptr || size < kHeaderSize || effectData != header + kHeaderSize) {
        return nullptr;
    }
    return createNested(header, size, seed, 0);
}

// Builds the instance, its emitter array and the particle floats in one block, in that order; each
// child gets a block of its own. Returns null when there is no allocator, when the file fails its
// checks, or when the block is too large or cannot be had.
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
    // Copied out and not read through a cast, so the file's bytes need no particular alignment.
    std::memcpy(&body, header + kHeaderSize, sizeof(body));
    const uint8_t* descs = header + kHeaderSize + sizeof(EffectBodyHeader);
    size_t particles = 0;
    for (uint32_t i = 0; i < body.emitterCount; ++i) {
        EmitterDesc d;
        std::memcpy(&d, descs + i * sizeof(EmitterDesc), sizeof(d));
        // Capacities 5 and 4 count as 8 + 4 = 12 particles. The storage is handed out below by the
        // same rounding; if the two differed, the last emitter would run past the block.
        particles += paddedCapacity(d.capacity);
    }
    const size_t emittersAt = alignUp(sizeof(EffectInstance));
    const size_t particlesAt = emittersAt + alignUp(body.emitterCount * sizeof(EmitterState));
    const size_t particleBytes = particles * kParticleFields * sizeof(float);
    const size_t total = particlesAt + particleBytes;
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
    // Zeroed, so that the lanes past the live particles hold numbers.
    std::memset(block + particlesAt, 0, particleBytes);
    auto* storage = reinterpret_cast<float*>(block + particlesAt);
    NameTable* textures = nameTable(TableKind::Textures);
    NameTable* models = nameTable(TableKind::Models);
    NameTable* files = nameTable(TableKind::EffectFiles);
    const uint32_t firstTextures = view.count(NameList::Textures);
    // The names looked up, in a buffer kept per thread: an instance made in
    // play allocates nothing of its own on the heap. Each lookup ends before
    // the next (and before a child is made).
    thread_local std::wstring name;
    for (uint32_t i = 0; i < body.emitterCount; ++i) {
        auto* e = new (&instance->emitters_[i]) EmitterState();
        std::memcpy(&e->desc, descs + i * sizeof(EmitterDesc), sizeof(EmitterDesc));
        e->stride = paddedCapacity(e->desc.capacity);
        e->fields = storage;
        storage += size_t{e->stride} * kParticleFields;
        if (e->desc.texture != kNone && textures != nullptr) {
            // One index covers two name lists end to end: with 3 names in the first, index 4 is
            // entry 1 of Textures2.
            const bool first = e->desc.texture < firstTextures;
            if (first) {
                view.nameInto(NameList::Textures, e->desc.texture, name);
            } else {
                view.nameInto(NameList::Textures2, e->desc.texture - firstTextures, name);
            }
            e->texture = static_cast<TextureHandle*>(textures->find(name));
        }
        if (e->desc.model != kNone && models != nullptr) {
            view.nameInto(NameList::Models, e->desc.model, name);
            auto* model = static_cast<BytesHandle*>(models->find(name));
            HeaderView modelView;
            // A model that is missing or not valid leaves the emitter drawing quads.
            if (model != nullptr && model->handle() != nullptr &&
                modelView.open(model->handle(), model->handleSize(), FileKind::Model, error) &&
                checkModelBody(modelView, error)) {
                // The vertices are not copied: e->model points into the handle's bytes, which must
                // stay in place for as long as the emitter uses them.
                e->modelVertices = readU32(model->handle() + kHeaderSize + 4);
                e->model = reinterpret_cast<const ModelVertex*>(model->handle() + kHeaderSize + 8);
            }
        }
        // The depth limit ends the recursion when an effect names itself, directly or through
        // others, as its child.
        if (e->desc.child != kNone && files != nullptr && depth + 1 < kMaxChildDepth) {
            view.nameInto(NameList::Children, e->desc.child, name);
            auto* child = static_cast<BytesHandle*>(files->find(name));
            if (child != nullptr && child->handle() != nullptr) {
                // Each emitter's child gets a different seed that repeats from run to run: parent
                // seed 7 and emitter 2 give 7 × 31 + 2 + 1 = 220. A child that cannot be made is
                // null, and the parent goes on without it.
                e->child = createNested(child->handle(), child->handleSize(),
                                        seed * 31u + i + 1u, depth + 1);
            }
        }
    }
    // Needed even for a new instance: it is what seeds random_.
    instance->restart();
    return instance;
}

// Children go first, as their pointers live in this instance's block. The emitters were built in
// place, so their destructors are called by hand and a single free returns everything. memory must
// be the allocator the blocks came from. Null is accepted, which covers emitters without a child.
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

// The same seed gives the same sequence again, so a restarted effect replays identically under the
// same updates. Old particle values may stay behind, because spawn() writes every field of a slot
// before it counts as used again.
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
    // time_ counts 65536ths of a frame, so a product of 32768 is half a frame. Zero and negative
    // steps are dropped, as is a step that truncates to 0; time does not run backwards.
    if (advance <= 0) {
        return;
    }
    // Both ends come from the integer clock, so this update's `to` is exactly the next one's
    // `from` and no emission time is skipped or counted twice.
    const float from = static_cast<float>(time_) / 65536.0f;
    time_ += advance;
    const float to = static_cast<float>(time_) / 65536.0f;
    const float dt = static_cast<float>(advance) / 65536.0f;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        advanceEmitter(emitters_[i], from, to, dt);
        if (emitters_[i].child != nullptr) {
            // The child keeps its own time_ and gets the same info; it does not wait for this
            // emitter's start.
            emitters_[i].child->update(info);
        }
    }
}

namespace {

// Lanes of a group of four that hold live particles when `left` are left.
int liveLanes(uint32_t left) { return left >= 4 ? 0xF : (1 << left) - 1; }

// Ages and moves an emitter's live particles four at a time (the lanes past
// the last one step numbers nobody reads), then drops those whose life is
// over: each is replaced by the last live particle, as a walk from the
// front that moved each particle as it came to it would do.
void moveParticles(EmitterState& e, float dt) {
    const EmitterDesc& d = e.desc;
    const __m128 step = _mm_set1_ps(dt);
    // Held at 0 so that strong drag stops a particle instead of reversing it: drag 0.5 over a dt
    // of 3 would give -0.5.
    const __m128 keep = _mm_set1_ps(std::max(0.0f, 1.0f - d.drag * dt));
    float* position[3] = {e.field(kX), e.field(kY), e.field(kZ)};
    float* velocity[3] = {e.field(kVx), e.field(kVy), e.field(kVz)};
    __m128 pull[3];
    for (int k = 0; k < 3; ++k) {
        pull[k] = _mm_set1_ps(d.acceleration[k] * dt);
    }
    float* age = e.field(kAge);
    const float* life = e.field(kLife);
    float* angle = e.field(kAngle);
    const float* spin = e.field(kSpin);
    int ended = 0;
    for (uint32_t i = 0; i < e.live; i += 4) {
        const __m128 older = _mm_add_ps(_mm_loadu_ps(age + i), step);
        _mm_storeu_ps(age + i, older);
        // The mask matters because spare lanes can compare as over: zeroed ones have life 0. With
        // two particles left, only the low two bits count.
        ended |=
            _mm_movemask_ps(_mm_cmpge_ps(older, _mm_loadu_ps(life + i))) & liveLanes(e.live - i);
        for (int k = 0; k < 3; ++k) {
            const __m128 v =
                _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(velocity[k] + i), pull[k]), keep);
            // Velocity is stored first and the position moves by the new value. Swapping the two
            // would change every path and with it stateHash().
            _mm_storeu_ps(velocity[k] + i, v);
            _mm_storeu_ps(position[k] + i,
                          _mm_add_ps(_mm_loadu_ps(position[k] + i), _mm_mul_ps(v, step)));
        }
        _mm_storeu_ps(angle + i, _mm_add_ps(_mm_loadu_ps(angle + i),
                                            _mm_mul_ps(_mm_loadu_ps(spin + i), step)));
    }
    // Most of the cost of removal is avoided here: the scalar walk below runs only when a live
    // lane has reached its life.
    if (ended == 0) {
        return;
    }
    for (uint32_t p = 0; p < e.live;) {
        if (age[p] >= life[p]) {
            --e.live;
            for (uint32_t f = 0; f < kParticleFields; ++f) {
                float* values = e.field(static_cast<ParticleField>(f));
                values[p] = values[e.live];
            }
            // p stays where it is, since the particle just moved in may be over too. With 3 live
            // and slot 0 over, slot 2 moves to slot 0 and is tested next.
            continue;
        }
        ++p;
    }
}

}  // namespace

void EffectInstance::advanceEmitter(EmitterState& e, float from, float to, float dt) {
    const EmitterDesc& d = e.desc;
    // Move and age the living first, so that new particles start where they
    // are born.
    moveParticles(e, dt);
    // A duration of 0 or less means that emission has no end.
    const float end = d.duration > 0.0f ? d.start + d.duration : INFINITY;
    // Bursts at start + k × interval inside the emission window.
    while (d.burstCount > 0 && (e.burstsFired == 0 || d.burstInterval > 0.0f)) {
        // burstsFired alone says which burst is due, so a long update catches up on several. With
        // start 10, interval 5 and one fired, an update to 21 fires those at 15 and 20. One due
        // exactly at `to` waits for the next update, and an interval of 0 allows a single burst.
        const float at = d.start + static_cast<float>(e.burstsFired) * d.burstInterval;
        if (at >= to || at >= end) {
            break;
        }
        for (uint32_t n = 0; n < d.burstCount; ++n) {
            spawn(e, at);
        }
        ++e.burstsFired;
    }
    // The part of this update inside the emission window: start 10, duration 5 and an update from
    // 14 to 18 give 15 - 14 = 1. It is negative when they do not meet.
    const float overlap = std::min(to, end) - std::max(from, d.start);
    if (d.rate > 0.0f && overlap > 0.0f) {
        // Fractions carry over between updates: at 0.4 a frame, three one-frame updates reach 1.2,
        // which spawns one particle and keeps 0.2.
        e.carry += d.rate * overlap;
        while (e.carry >= 1.0f) {
            e.carry -= 1.0f;
            spawn(e, to);
        }
    }
}

// frame sets only the place on the orbit. The particle starts at age 0 even when its burst fell in
// the middle of the update.
void EffectInstance::spawn(EmitterState& e, float frame) {
    const EmitterDesc& d = e.desc;
    // The random numbers are drawn whether or not there is room, so a full
    // emitter does not shift the sequence of the others.
    const float rLife = random01(), rSpeed = random01(), rSpread = random01(),
                rTurn = random01(), rRing = random01(), rAngle = random01(), rSpin = random01();
    // The limit is the file's capacity, not the padded stride, so the spare lanes are not filled.
    if (e.live >= d.capacity) {
        return;
    }
    const uint32_t at = e.live++;
    const float orbit = d.orbitSpeed * frame * kDegrees;
    float ox = d.position[0] + d.orbitRadius * std::cos(orbit);
    float oy = d.position[1] + d.orbitRadius * std::sin(orbit);
    float dx = d.direction[0], dy = d.direction[1], dz = d.direction[2];
    if (d.radius > 0.0f) {
        // On a circle, heading outwards.
        const float a = rRing * 6.2831853f;
        // With a radius, the outward direction replaces the one in the description, and the same
        // unit vector sets the offset from the centre.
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
    // Maps 0..1 to both sides of the direction: 0.75 gives half of d.spread, and 0 gives all of it
    // on the negative side.
    const float spread = (rSpread * 2.0f - 1.0f) * d.spread * kDegrees;
    if ((d.flags & emitter_flag::kBillboard) != 0) {
        // A cone around the direction: tilt by the spread, turn about the axis.
        const float ax = std::fabs(dx) < 0.9f ? 1.0f : 0.0f;
        // The helper axis is x, or y when the direction lies close to x, because the cross product
        // of nearly parallel vectors is too short to normalise well.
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
        // Cosine along the direction plus sine along a unit vector at right angles to it keeps a
        // unit length. Each line reads only its own component, so updating in place is fine.
        dx = dx * c + (sx * ct + tx * st) * s;
        dy = dy * c + (sy * ct + ty * st) * s;
        dz = dz * c + (sz * ct + tz * st) * s;
    } else {
        const float c = std::cos(spread), s = std::sin(spread);
        // Turns in the x-y plane only; dz stays and rTurn goes unused. rx holds the new x because
        // the next line still needs the old one.
        const float rx = dx * c - dy * s;
        dy = dx * s + dy * c;
        dx = rx;
    }
    const float speed = d.speedMin + (d.speedMax - d.speedMin) * rSpeed;
    // The order must match the ParticleField values, as the loop below uses the position in this
    // array as the field.
    const float state[kParticleFields] = {
        ox, oy, d.position[2], dx * speed, dy * speed, dz * speed, 0.0f,
        d.lifeMin + (d.lifeMax - d.lifeMin) * rLife,
        (d.rotationMin + (d.rotationMax - d.rotationMin) * rAngle) * kDegrees,
        (d.spinMin + (d.spinMax - d.spinMin) * rSpin) * kDegrees};
    for (uint32_t f = 0; f < kParticleFields; ++f) {
        e.field(static_cast<ParticleField>(f))[at] = state[f];
    }
}

// An emitter holds the effect open while it can still emit, has live particles or has an
// unfinished child. One with a positive rate and no duration therefore keeps it open for good.
bool EffectInstance::isFinished() const {
    const float now = static_cast<float>(time_) / 65536.0f;
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        const EmitterState& e = emitters_[i];
        const EmitterDesc& d = e.desc;
        const bool windowOver = d.duration > 0.0f && now >= d.start + d.duration;
        // True when no repeating source is left. With rate 0 and one burst of 10, the emitter
        // counts as emitting until that burst fires, including the wait before d.start; after that
        // only its live particles matter.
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

// An FNV-1a hash over the clock, each emitter's live count and live particles, and the children's
// hashes. Slot order counts, so a change in how moveParticles fills gaps changes the result.
// random_, carry and burstsFired are left out: equal hashes do not promise equal futures.
uint64_t EffectInstance::stateHash() const {
    uint64_t hash = 0xCBF29CE484222325ULL;
    auto mix = [&hash](const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) {
            // Floats go in as their bytes in memory, so the smallest rounding difference shows,
            // and the value depends on the host's byte order.
            hash = (hash ^ p[i]) * 0x100000001B3ULL;
        }
    };
    mix(&time_, sizeof(time_));
    for (uint32_t i = 0; i < emitterCount_; ++i) {
        const EmitterState& e = emitters_[i];
        mix(&e.live, sizeof(e.live));
        for (uint32_t p = 0; p < e.live; ++p) {
            for (uint32_t f = 0; f < kParticleFields; ++f) {
                mix(e.field(static_cast<ParticleField>(f)) + p, sizeof(float));
            }
        }
        if (e.child != nullptr) {
            const uint64_t child = e.child->stateHash();
            mix(&child, sizeof(child));
        }
    }
    return hash;
}

}  // namespace platform::effects
