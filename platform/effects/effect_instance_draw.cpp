// Drawing an effect instance: each emitter's live particles become screen
// quads (or model vertices) in a sequential vertex buffer, drawn with the
// states the emitter asks for.

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include <emmintrin.h>

#include "platform/effects/effect_runtime.h"
#include "platform/effects/sine_lanes.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gfx_math.h"

#include "platform/effects/emitter_state.h"

namespace platform::effects {

namespace {

constexpr float kStretchPerSpeed = 3.0f;  // extra length per unit of speed per frame

// An emitter's colour over life, for four particles at once (one a lane):
// the colour at `t` (0..1) of the way from `from` to `to`, each channel
// scaled by a tint (x256, so 256 keeps it). Integer steps: a channel moves
// by (change × weight) >> 8 with the weight t × 256 cut to an integer.
class ColourRamp {
public:
    ColourRamp(uint32_t from, uint32_t to, const uint32_t* tint) {
        for (int c = 0; c < 4; ++c) {
            const auto start = static_cast<int32_t>((from >> (8 * c)) & 0xFFu);
            const int32_t change = static_cast<int32_t>((to >> (8 * c)) & 0xFFu) - start;
            start_[c] = _mm_set1_epi32(start);
            // 16-bit halves for the multiply-add: the change in the low one,
            // 0 in the high one, so a lane's sum is change × weight.
            change_[c] = _mm_set1_epi32(change & 0xFFFF);
            tint_[c] = _mm_set1_epi32(static_cast<int32_t>(tint[c]));
            // A blend of two bytes never passes 255, and 256 keeps it.
            tinted_ = tinted_ || tint[c] != 256;
        }
    }
    // The four colours (ARGB) at the lanes of `t`.
    __m128i at(__m128 t) const {
        const __m128 clamped = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        // 0..256: fits the low half of each lane, the high half stays 0.
        const __m128i weight = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(256.0f)));
        __m128i out = _mm_setzero_si128();
        for (int c = 0; c < 4; ++c) {
            __m128i v =
                _mm_add_epi32(start_[c], _mm_srai_epi32(_mm_madd_epi16(change_[c], weight), 8));
            if (tinted_) {
                // A byte times at most 1024 fits the low halves too.
                v = _mm_min_epi16(_mm_srli_epi32(_mm_madd_epi16(v, tint_[c]), 8),
                                  _mm_set1_epi32(255));
            }
            out = _mm_or_si128(out, _mm_sll_epi32(v, _mm_cvtsi32_si128(8 * c)));
        }
        return out;
    }

private:
    __m128i start_[4];
    __m128i change_[4];
    __m128i tint_[4];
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

// The quads of four particles at once, one particle a lane. Each lane does
// the scalar operations of `Projector` in the same order (a quad's corners
// are its centre's transform plus or minus those of its two half axes), so
// the vertices are the same bits.
class QuadBatch {
public:
    explicit QuadBatch(const Projector& projector)
        : halfWidth_(_mm_set1_ps(projector.halfWidth)),
          halfHeight_(_mm_set1_ps(projector.halfHeight)) {
        for (int i = 0; i < 16; ++i) {
            m_[i] = _mm_set1_ps(projector.viewProjection.m[i]);
        }
        for (int i = 0; i < 4; ++i) {
            tail_[i] = _mm_setr_epi32(0, std::bit_cast<int32_t>(static_cast<float>(i & 1)),
                                      std::bit_cast<int32_t>(static_cast<float>(i >> 1)), 0);
        }
    }

    // Screen x, y, z and rhw of each lane's corners (left-top, right-top,
    // left-bottom, right-bottom), and which lanes have a corner behind the
    // near side of the camera.
    struct Corners {
        __m128 vertex[4][4];  // [lane][corner]
        int hidden;           // bit per lane
    };

    // The quads at `centre` with the half axes `a` and `b` (x, y, z vectors).
    void project(const __m128* centre, const __m128* a, const __m128* b, Corners& out) const {
        __m128 clip[4][4];  // [corner][x y z w]
        for (int j = 0; j < 4; ++j) {
            auto transform = [this, j](const __m128* p) {
                return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0], m_[j]), _mm_mul_ps(p[1], m_[4 + j])),
                                  _mm_mul_ps(p[2], m_[8 + j]));
            };
            const __m128 c = _mm_add_ps(transform(centre), m_[12 + j]);
            const __m128 da = transform(a);
            const __m128 db = transform(b);
            const __m128 minus = _mm_sub_ps(c, da), plus = _mm_add_ps(c, da);
            clip[0][j] = _mm_add_ps(minus, db);
            clip[1][j] = _mm_add_ps(plus, db);
            clip[2][j] = _mm_sub_ps(minus, db);
            clip[3][j] = _mm_sub_ps(plus, db);
        }
        const __m128 near = _mm_set1_ps(1e-4f);
        out.hidden = _mm_movemask_ps(
            _mm_or_ps(_mm_or_ps(_mm_cmple_ps(clip[0][3], near), _mm_cmple_ps(clip[1][3], near)),
                      _mm_or_ps(_mm_cmple_ps(clip[2][3], near), _mm_cmple_ps(clip[3][3], near))));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f);
        for (int i = 0; i < 4; ++i) {
            __m128 rhw = _mm_div_ps(one, clip[i][3]);
            __m128 sx = _mm_sub_ps(
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(clip[i][0], rhw), one), halfWidth_), half);
            __m128 sy = _mm_sub_ps(
                _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(clip[i][1], rhw)), halfHeight_), half);
            __m128 sz = _mm_mul_ps(clip[i][2], rhw);
            _MM_TRANSPOSE4_PS(sx, sy, sz, rhw);
            out.vertex[0][i] = sx;
            out.vertex[1][i] = sy;
            out.vertex[2][i] = sz;
            out.vertex[3][i] = rhw;
        }
    }

    // Writes lane `lane`'s quad as six vertices (two triangles: corners 0,
    // 1, 2, 2, 1, 3) at `v`. Each vertex's colour, u and v go out as one
    // 16-byte store whose last lane the next vertex's position overwrites;
    // the last vertex's tail is stored in its own 12 bytes.
    void write(const Corners& corners, uint32_t lane, uint32_t colour, ScreenVertex* v) const {
        const __m128i base = _mm_cvtsi32_si128(static_cast<int32_t>(colour));
        const __m128* corner = corners.vertex[lane];
        constexpr int kOrder[5] = {0, 1, 2, 2, 1};
        for (int k = 0; k < 5; ++k) {
            _mm_storeu_ps(&v[k].x, corner[kOrder[k]]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&v[k].diffuse),
                             _mm_or_si128(base, tail_[kOrder[k]]));
        }
        _mm_storeu_ps(&v[5].x, corner[3]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[5].diffuse), _mm_or_si128(base, tail_[3]));
        v[5].v = 1.0f;
    }

private:
    __m128 m_[16];  // the view-projection, each element in every lane
    __m128 halfWidth_, halfHeight_;
    __m128i tail_[4];  // 0, u, v, 0 of each corner
};

}  // namespace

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
    auto scale256 = [](float v) {
        return static_cast<uint32_t>(std::clamp(v, 0.0f, 4.0f) * 256.0f);
    };
    const uint32_t tint[4] = {scale256(c0.b), scale256(c0.g), scale256(c0.r), scale256(c0.a)};
    const ColourRamp ramp(d.colourStart, d.colourEnd, tint);
    const bool billboard = (d.flags & emitter_flag::kBillboard) != 0;
    const bool stretch = (d.flags & emitter_flag::kStretch) != 0;
    // The quad's axes: the camera's right and up for billboards, else the
    // world's X and Y.
    const auto& iv = info.inverseView.m;
    const float right[3] = {billboard ? iv[0] : 1.0f, billboard ? iv[1] : 0.0f,
                            billboard ? iv[2] : 0.0f};
    const float up[3] = {billboard ? iv[4] : 0.0f, billboard ? iv[5] : 1.0f,
                         billboard ? iv[6] : 0.0f};
    const float outX = billboard ? iv[8] : 0.0f, outY = billboard ? iv[9] : 0.0f,
                outZ = billboard ? iv[10] : 1.0f;
    const __m128 rightLanes[3] = {_mm_set1_ps(right[0]), _mm_set1_ps(right[1]),
                                  _mm_set1_ps(right[2])};
    const __m128 upLanes[3] = {_mm_set1_ps(up[0]), _mm_set1_ps(up[1]), _mm_set1_ps(up[2])};
    const __m128 sizeStart = _mm_set1_ps(d.sizeStart);
    const __m128 sizeChange = _mm_set1_ps(d.sizeEnd - d.sizeStart);
    const float* position[3] = {e.field(kX), e.field(kY), e.field(kZ)};
    const float* age = e.field(kAge);
    const float* life = e.field(kLife);
    const uint32_t per = verticesPerParticle(e);
    const QuadBatch quads(projector);
    uint32_t written = 0;
    const float* velocity[3] = {e.field(kVx), e.field(kVy), e.field(kVz)};
    const float* angle = e.field(kAngle);
    const __m128 one = _mm_set1_ps(1.0f);
    // Four particles a step (the lanes past the last one build quads nobody
    // writes): size, colour, the turn, the rotated axes scaled to the
    // particle, then the quads.
    for (uint32_t p = 0; p < e.live; p += 4) {
        const uint32_t lanes = std::min(4u, e.live - p);
        const __m128 t = _mm_div_ps(_mm_loadu_ps(age + p), _mm_loadu_ps(life + p));
        const __m128 half =
            _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(sizeStart, _mm_mul_ps(sizeChange, t)));
        alignas(16) uint32_t colours[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(colours), ramp.at(t));
        // The turn: cosine and sine of the long axis, and its length scale.
        __m128 c = _mm_setzero_ps(), s = _mm_setzero_ps(), lengthScale = one;
        __m128 moving = _mm_setzero_ps();
        if (stretch) {
            // Along the velocity as it shows in the quad's plane.
            const __m128 vx = _mm_loadu_ps(velocity[0] + p), vy = _mm_loadu_ps(velocity[1] + p),
                         vz = _mm_loadu_ps(velocity[2] + p);
            const __m128 vr = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(vx, rightLanes[0]), _mm_mul_ps(vy, rightLanes[1])),
                _mm_mul_ps(vz, rightLanes[2]));
            const __m128 vu =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, upLanes[0]), _mm_mul_ps(vy, upLanes[1])),
                           _mm_mul_ps(vz, upLanes[2]));
            const __m128 speed = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vr, vr), _mm_mul_ps(vu, vu)));
            moving = _mm_cmpgt_ps(speed, _mm_set1_ps(1e-6f));
            c = _mm_and_ps(moving, _mm_div_ps(vr, speed));
            s = _mm_and_ps(moving, _mm_div_ps(vu, speed));
            lengthScale = _mm_or_ps(
                _mm_and_ps(moving,
                           _mm_add_ps(one, _mm_mul_ps(speed, _mm_set1_ps(kStretchPerSpeed)))),
                _mm_andnot_ps(moving, one));
        }
        if (_mm_movemask_ps(moving) != 0xF) {
            // The others turn by their angle.
            const SineCosine turn = sineCosine(_mm_loadu_ps(angle + p));
            c = _mm_or_ps(c, _mm_andnot_ps(moving, turn.cosine));
            s = _mm_or_ps(s, _mm_andnot_ps(moving, turn.sine));
        }
        __m128 centre[3], a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            centre[k] = _mm_loadu_ps(position[k] + p);
            a[k] = _mm_mul_ps(
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(rightLanes[k], c), _mm_mul_ps(upLanes[k], s)),
                           half),
                lengthScale);
            b[k] = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(upLanes[k], c), _mm_mul_ps(rightLanes[k], s)),
                              half);
        }
        if (e.model == nullptr) {
            QuadBatch::Corners corners;
            quads.project(centre, a, b, corners);
            for (uint32_t k = 0; k < lanes; ++k) {
                if (written + per > capacity) {
                    return written;
                }
                // A quad with a corner behind the camera is left for the
                // next one to overwrite.
                if ((corners.hidden & (1 << k)) == 0) {
                    quads.write(corners, k, colours[k], out + written);
                    written += per;
                }
            }
            continue;
        }
        alignas(16) float halves[4], axisA[3][4], axisB[3][4];
        _mm_store_ps(halves, half);
        for (int k = 0; k < 3; ++k) {
            _mm_store_ps(axisA[k], a[k]);
            _mm_store_ps(axisB[k], b[k]);
        }
        for (uint32_t k = 0; k < lanes; ++k) {
            if (written + per > capacity) {
                return written;
            }
            const float px = position[0][p + k], py = position[1][p + k],
                        pz = position[2][p + k];
            const float ax = axisA[0][k], ay = axisA[1][k], az = axisA[2][k];
            const float bx = axisB[0][k], by = axisB[1][k], bz = axisB[2][k];
            ScreenVertex* v = out + written;
            bool visible = true;
            for (uint32_t m = 0; m < per && visible; ++m) {
                const ModelVertex& corner = e.model[m];
                const float mz = corner.z * halves[k];
                visible = projector.project(px + ax * corner.x + bx * corner.y + outX * mz,
                                            py + ay * corner.x + by * corner.y + outY * mz,
                                            pz + az * corner.x + bz * corner.y + outZ * mz,
                                            corner.u, corner.v, colours[k], v[m]);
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
