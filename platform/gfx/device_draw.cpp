// Streams, index buffers and draw calls: each draw picks the program of the
// current fixed-function key, sends the uniform groups and GL states that
// changed since the last draw and describes the vertex layout of the
// current FVF.

#include <algorithm>
#include <bit>
#include <optional>

#include "platform/gfx/device.h"
#include "platform/gfx/device_impl.h"
#include "platform/gfx/gfx_math.h"

namespace platform::gfx {
namespace {

// A triangle list shares the default branch with any value the switch does not name, here and in
// vertexCount, so the GL mode and the vertex count agree for such a value too.
GLenum primitiveMode(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::PointList:
        return GL_POINTS;
    case PrimitiveType::LineList:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Lists use up their vertices per primitive, while strips and fans reuse the ones before: 4
// primitives take 12 vertices as a triangle list, 6 as a triangle strip or fan, 8 as a line list
// and 5 as a line strip. The draw calls turn away a count of zero first, since a strip would still
// ask for two vertices here.
uint32_t vertexCount(PrimitiveType type, uint32_t primitives) {
    switch (type) {
    case PrimitiveType::PointList:
        return primitives;
    case PrimitiveType::LineList:
        return primitives * 2;
    case PrimitiveType::LineStrip:
        return primitives + 1;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return primitives + 2;
    default:
        return primitives * 3;
    }
}

// The mapping is total: whatever is not named falls to GL_ALWAYS, so an unset or unknown value
// lets fragments pass instead of raising a GL error.
GLenum compareFunc(uint32_t v) {
    switch (v) {
    case value::kCmpNever:
        return GL_NEVER;
    case value::kCmpLess:
        return GL_LESS;
    case value::kCmpEqual:
        return GL_EQUAL;
    case value::kCmpLessEqual:
        return GL_LEQUAL;
    case value::kCmpGreater:
        return GL_GREATER;
    case value::kCmpNotEqual:
        return GL_NOTEQUAL;
    case value::kCmpGreaterEqual:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// Factors not named here, the plain factor of one among them, become GL_ONE.
GLenum blendFactor(uint32_t v) {
    switch (v) {
    case value::kBlendZero:
        return GL_ZERO;
    case value::kBlendSrcColor:
        return GL_SRC_COLOR;
    case value::kBlendInvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case value::kBlendSrcAlpha:
        return GL_SRC_ALPHA;
    case value::kBlendInvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case value::kBlendDestAlpha:
        return GL_DST_ALPHA;
    case value::kBlendInvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case value::kBlendDestColor:
        return GL_DST_COLOR;
    case value::kBlendInvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

// Both APIs subtract the destination from the source in the plain form and the source from the
// destination in the reverse form, so the names map straight across. GL's minimum and maximum
// ignore the blend factors. Any other value adds.
GLenum blendEquation(uint32_t v) {
    switch (v) {
    case value::kBlendOpSubtract:
        return GL_FUNC_SUBTRACT;
    case value::kBlendOpRevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case value::kBlendOpMin:
        return GL_MIN;
    case value::kBlendOpMax:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// GL_CLAMP_TO_BORDER reads the border colour that bindStages sets on the same sampler object. It
// is also why sourceAlphaIsOne distrusts an opaque texture with a border mode: the border may
// carry any alpha.
GLint addressMode(uint32_t v) {
    switch (v) {
    case value::kAddressMirror:
        return GL_MIRRORED_REPEAT;
    case value::kAddressClamp:
        return GL_CLAMP_TO_EDGE;
    case value::kAddressBorder:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// Colour ops the programs know; others count as DISABLE.
uint32_t keyOp(uint32_t op) {
    // The op's own number is returned, so it can go straight into the program key and be compared
    // with the same constants later. Zero means different things to the callers: as a colour op it
    // ends the stage cascade in stageKey, as an alpha op it leaves the alpha of the stage before
    // untouched.
    switch (op) {
    case value::kTopSelectArg1:
    case value::kTopSelectArg2:
    case value::kTopModulate:
    case value::kTopModulate2x:
    case value::kTopAdd:
    case value::kTopBlendCurrentAlpha:
    case value::kTopBumpEnvMapLuminance:
    case value::kTopDotProduct3:
        return op;
    default:
        return 0;
    }
}

// GL ignores a uniform call at location -1, so this can be called for a uniform the program does
// not have, such as the material's diffuse colour when the vertices supply it.
void setColor(GLint location, const ColorValue& c) {
    glUniform4f(location, c.r, c.g, c.b, c.a);
}

// The word holds alpha in its top byte, then red, green and blue: 0x80FF0000 is sent as (1, 0, 0,
// 0.502).
void setArgb(GLint location, uint32_t argb) {
    glUniform4f(location, static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
}

}  // namespace

HRESULT Device::setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                uint32_t stride) {
    // There is a single vertex stream; another index is refused before anything changes.
    if (stream != 0) {
        return D3DERR_INVALIDCALL;
    }
    if (buffer != stream_) {
        // The device holds its own reference to the bound buffer, so the caller may release its
        // reference while the buffer is still in use for draws. A null buffer just unbinds, after
        // which the buffer draws return D3DERR_INVALIDCALL.
        if (buffer != nullptr) {
            buffer->addRef();
        }
        if (stream_ != nullptr) {
            stream_->release();
        }
        stream_ = buffer;
        countState();
    }
    // Offset and stride are taken over even when the buffer is the same, without counting as a
    // state change. They need no dirty bit, because each draw describes its vertex layout afresh.
    // A stride of 0 makes the buffer draws use the packed size of the current FVF.
    streamOffset_ = offset;
    streamStride_ = stride;
    return S_OK;
}

HRESULT Device::setIndices(IndexBuffer* buffer) {
    if (buffer != indices_) {
        if (buffer != nullptr) {
            buffer->addRef();
        }
        if (indices_ != nullptr) {
            indices_->release();
        }
        indices_ = buffer;
        countState();
    }
    return S_OK;
}

// Walks the FVF's fields in their fixed memory order and moves `at` past each one present.
// Position, normal, diffuse and one texture set lie at 0, 12, 24 and 28 from `byteOffset`, so with
// an offset of 72 they are read from 72, 84, 96 and 100. The pointers are recorded in the vertex
// array that prepareDraw bound, and glVertexAttribPointer captures the buffer bound at that
// moment, so the buffer has to be bound first.
void Device::bindVertexLayout(unsigned int buffer, uintptr_t byteOffset, uint32_t stride) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    uintptr_t at = byteOffset;
    const auto s = static_cast<GLsizei>(stride);
    // Attributes 0 to 4 are position, normal, diffuse and two texture sets. One left enabled from
    // an earlier layout would go on reading through its old pointer, so all are switched off
    // before the present ones are switched on.
    for (GLuint i = 0; i < 5; ++i) {
        glDisableVertexAttribArray(i);
    }
    const bool rhw = (fvf_ & fvf::kPositionMask) == fvf::kXyzRhw;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(at));
    at += rhw ? 16 : 12;
    if ((fvf_ & fvf::kNormal) != 0) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(at));
        at += 12;
    }
    if ((fvf_ & fvf::kDiffuse) != 0) {
        // A D3DCOLOR word is the bytes B, G, R, A; the shader swizzles.
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, s, reinterpret_cast<void*>(at));
        at += 4;
    }
    // The specular colour gets no attribute, but its four bytes must still be stepped over or the
    // texture coordinates after it would be read too early.
    if ((fvf_ & fvf::kSpecular) != 0) {
        at += 4;
    }
    const uint32_t sets = (fvf_ & fvf::kTexCountMask) >> fvf::kTexCountShift;
    // Two sets at most are bound, matching the limit of 2 in programKeyGlobal. Each set is taken
    // as two floats, hence the step of 8 bytes.
    for (uint32_t t = 0; t < sets && t < 2; ++t) {
        glEnableVertexAttribArray(3 + t);
        glVertexAttribPointer(3 + t, 2, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(at));
        at += 8;
    }
}

// The result is used twice: programKeyGlobal packs it into two bits of the key and sendUniforms
// sends it beside the fog range. It therefore has to stay within 0 to 3: no fog, vertex fog,
// range-based vertex fog, table fog.
uint32_t Device::fogKind() const {
    auto state = [this](RS s) { return renderStates_[static_cast<size_t>(s)]; };
    // Table fog wins over vertex fog; range fog only serves vertex fog.
    if (state(RS::FogEnable) == 0) {
        return 0;
    }
    if (state(RS::FogTableMode) == value::kFogLinear) {
        return 3;
    }
    if (state(RS::FogVertexMode) == value::kFogLinear) {
        return state(RS::RangeFogEnable) != 0 ? 2 : 1;
    }
    return 0;
}

// Packs the states that are not tied to a stage into bit fields that must not overlap: vertex
// format in bits 0 to 4, lighting in 5, vertex colour as material diffuse in 6, alpha test in 7
// with its function in 8 to 11, fog in 12 and 13, specular in 14. A lit, unfogged vertex with
// position, normal and one texture set gives 1 + 2 + 8 + 32 = 43. prepareDraw rebuilds the key
// only when it is marked dirty, so a change to a state read here must set kDirtyKey.
uint32_t Device::programKeyGlobal() const {
    auto state = [this](RS s) { return renderStates_[static_cast<size_t>(s)]; };
    uint32_t g = 0;
    const bool transformed = (fvf_ & fvf::kPositionMask) != fvf::kXyzRhw;
    if (transformed) {
        g |= 1u;
    }
    if ((fvf_ & fvf::kNormal) != 0) {
        g |= 2u;
    }
    const bool diffuse = (fvf_ & fvf::kDiffuse) != 0;
    if (diffuse) {
        g |= 4u;
    }
    g |= std::min(2u, (fvf_ & fvf::kTexCountMask) >> fvf::kTexCountShift) << 3;
    if (transformed && state(RS::Lighting) != 0) {
        g |= 32u;
        if (state(RS::SpecularEnable) != 0) {
            g |= 1u << 14;
        }
    }
    // Pre-transformed vertices bypass lighting and fog, so those states are kept out of their key.
    // Otherwise two equal programs would be built under different keys.
    if (transformed) {
        g |= fogKind() << 12;
    }
    if (diffuse && state(RS::ColorVertex) != 0 &&
        state(RS::DiffuseMaterialSource) == value::kMcsColor1) {
        g |= 64u;
    }
    if (state(RS::AlphaTestEnable) != 0) {
        g |= 128u;
        g |= (state(RS::AlphaFunc) & 15u) << 8;
    }
    return g;
}

// Packs one stage into a word, with zero meaning that the cascade stops here. From the low end:
// colour op (5 bits), its two arguments (3 each), alpha op (5), its two arguments (3 each), the
// cube bit, the coordinate set (1), the coordinate generation mode (2), the transform count (3)
// and the projected bit. The argument masks keep just the source selector and drop any modifier
// bits above it.
uint32_t Device::stageKey(uint32_t stage, bool bound, bool cube) const {
    const auto& ts = stageStates_[stage];
    auto get = [&ts](TSS s) { return ts[static_cast<size_t>(s)]; };
    const uint32_t colorOp = keyOp(get(TSS::ColorOp));
    // Stage 0 without a texture reads white; a later stage without one ends
    // the cascade like a disabled stage.
    if (colorOp == 0 || (stage > 0 && !bound)) {
        return 0;
    }
    uint32_t k = colorOp;
    k |= (get(TSS::ColorArg1) & 7u) << 5;
    k |= (get(TSS::ColorArg2) & 7u) << 8;
    k |= keyOp(get(TSS::AlphaOp)) << 11;
    k |= (get(TSS::AlphaArg1) & 7u) << 16;
    k |= (get(TSS::AlphaArg2) & 7u) << 19;
    if (cube) {
        k |= 1u << 22;
    }
    // The low half of the word picks the coordinate set and the high half the generation mode.
    // 0x20001 gives set 1 in bit 23 and mode 2 in bits 24 and 25. A set number above 1 is taken as
    // 1, since no more than two sets are bound.
    const uint32_t tci = get(TSS::TexCoordIndex);
    k |= std::min(1u, tci & 0xFFFFu) << 23;
    k |= ((tci >> 16) & 3u) << 24;
    const uint32_t ttf = get(TSS::TextureTransformFlags);
    k |= std::min(4u, ttf & 0xFFu) << 26;
    if ((ttf & value::kTtffProjected) != 0) {
        k |= 1u << 29;
    }
    return k;
}

// Follows the alpha through the stages as a yes-or-no value, in the order the stages run. Whatever
// it cannot prove counts as not one, which merely leaves the blend on. With an opaque texture
// modulated by a vertex colour whose alpha is 255 in every drawn vertex, both arguments hold and
// the answer is true.
bool Device::sourceAlphaIsOne(const DrawnVertices& drawn) const {
    auto state = [this](RS s) { return renderStates_[static_cast<size_t>(s)]; };
    const uint32_t global = programKeyGlobal();
    const bool transformed = (global & 1u) != 0;
    const bool vertexColour = (global & 4u) != 0;
    const bool lighting = transformed && (global & 32u) != 0;
    const bool diffuseFromVertex = (global & 64u) != 0;
    // The diffuse alpha: the material's under lighting unless the vertex
    // supplies it, else the vertex colour's or 1. The drawn vertices are
    // read only where the answer depends on them.
    const auto verticesOne = [&]() {
        // The colour follows the position and the optional normal, the same order bindVertexLayout
        // uses: byte 12 after a plain position, 24 with a normal, 16 after a pre-transformed
        // position. The two places must change together.
        const uint32_t colourOffset = ((fvf_ & fvf::kPositionMask) == fvf::kXyzRhw ? 16u : 12u) +
                                      ((fvf_ & fvf::kNormal) != 0 ? 12u : 0u);
        return drawnAlphaOne(drawn, colourOffset);
    };
    const bool fromVertex = lighting ? diffuseFromVertex : vertexColour;
    std::optional<bool> diffuse;
    // Evaluated on first request and remembered, because several stages may ask for the diffuse
    // alpha and the answer may need a scan of the drawn vertices. Without lighting and without a
    // vertex colour the diffuse alpha is 1.
    const auto diffuseOne = [&]() {
        if (!diffuse) {
            diffuse = fromVertex ? verticesOne() : !lighting || material_.diffuse.a == 1.0f;
        }
        return *diffuse;
    };
    // Stage 0 starts from the diffuse colour.
    std::optional<bool> current;
    // While `current` is empty no stage has written alpha yet, so the running value is still the
    // diffuse one. That keeps the vertex scan from happening when a stage replaces the alpha
    // without reading it.
    const auto currentOne = [&]() { return current ? *current : diffuseOne(); };
    for (uint32_t i = 0; i < kProgramStages; ++i) {
        const bool bound = textures_[i] != nullptr;
        // The cube bit never decides whether a key is zero, so `cubeStages_` may still be that of
        // the previous draw here; bindStages refreshes it later in prepareDraw.
        if (stageKey(i, bound, (cubeStages_ >> i & 1u) != 0) == 0) {
            break;
        }
        const auto& ts = stageStates_[i];
        auto get = [&ts](TSS s) { return ts[static_cast<size_t>(s)]; };
        if (keyOp(get(TSS::ColorOp)) == value::kTopDotProduct3) {
            return false;  // the dot product goes to alpha too
        }
        const auto& sampler = samplerStates_[i];
        const bool border = sampler[static_cast<size_t>(SAMP::AddressU)] == value::kAddressBorder ||
                            sampler[static_cast<size_t>(SAMP::AddressV)] == value::kAddressBorder ||
                            sampler[static_cast<size_t>(SAMP::AddressW)] == value::kAddressBorder;
        // Stage 0 without a texture reads white.
        const bool texelOne = !bound || (textures_[i]->opaque() && !border);
        auto argOne = [&](uint32_t arg) {
            switch (arg & 7u) {
            case value::kTaCurrent:
                return currentOne();
            case value::kTaTexture:
                return texelOne;
            case value::kTaTFactor:
                return (state(RS::TextureFactor) >> 24) == 0xFFu;
            case value::kTaSpecular:
                return false;
            default:
                return diffuseOne();
            }
        };
        // A product of values in 0 to 1 is 1 just when both are 1, so modulate needs both
        // arguments. For ops outside this list the search gives up at once, even if a later stage
        // would select an alpha of 1.
        switch (keyOp(get(TSS::AlphaOp))) {
        case value::kTopSelectArg1:
            current = argOne(get(TSS::AlphaArg1));
            break;
        case value::kTopSelectArg2:
            current = argOne(get(TSS::AlphaArg2));
            break;
        case value::kTopModulate:
            current = argOne(get(TSS::AlphaArg1)) && argOne(get(TSS::AlphaArg2));
            break;
        case 0:
        case value::kTopBumpEnvMapLuminance:
            break;  // the alpha passes on
        default:
            return false;
        }
    }
    return currentOne();
}

// Builds the key the way prepareDraw does, stopping at the first stage whose key is zero. Both
// loops have to stay alike, or the program would be cached under a key that no draw asks for. With
// `boundStages` 0x3 the third stage has no texture, so the cascade has two stages at most.
bool Device::warmProgram(uint32_t boundStages, uint32_t cubeStages) {
    ProgramKey key;
    key.global = programKeyGlobal();
    for (uint32_t i = 0; i < kProgramStages; ++i) {
        key.stage[i] = stageKey(i, (boundStages >> i & 1u) != 0, (cubeStages >> i & 1u) != 0);
        if (key.stage[i] == 0) {
            break;
        }
    }
    const bool ok = impl_->program(key, stats_.programsBuilt) != nullptr;
    // Building a program makes it current in GL.
    dirty_ |= kDirtyProgram;
    return ok;
}

// Brings the texture units and sampler objects up to date, each part just when its dirty bit is
// set. It leaves the bits set, since prepareDraw clears them once the program is settled.
void Device::bindStages() {
    DeviceImpl& gl = *impl_;
    if ((dirty_ & kDirtyTextures) != 0) {
        uint32_t cubes = 0;
        for (uint32_t i = 0; i < kProgramStages; ++i) {
            BaseTexture* tex = textures_[i];
            glActiveTexture(GL_TEXTURE0 + i);
            // Both targets of the unit are set on each pass, so a texture of the other kind from
            // an earlier draw does not stay bound. The white texture stands in on the 2-D target
            // when a stage has no texture or has a cube.
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            if (tex != nullptr && tex->isCube()) {
                glBindTexture(GL_TEXTURE_2D, gl.white);
                glBindTexture(GL_TEXTURE_CUBE_MAP, textureName(*tex));
                cubes |= 1u << i;
            } else {
                glBindTexture(GL_TEXTURE_2D, tex != nullptr ? textureName(*tex) : gl.white);
            }
            stats_.glStateCalls += 3;
        }
        // Whether a stage samples a cube is part of its key. The change is noticed here and not in
        // a setter, so this must run before prepareDraw looks at kDirtyKey.
        if (cubes != cubeStages_) {
            cubeStages_ = cubes;
            dirty_ |= kDirtyKey;
        }
    }
    if ((dirty_ & kDirtySamplers) != 0) {
        for (uint32_t i = 0; i < kProgramStages; ++i) {
            const auto& ss = samplerStates_[i];
            auto get = [&ss](SAMP s) { return ss[static_cast<size_t>(s)]; };
            const GLuint sampler = gl.samplers[i];
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, addressMode(get(SAMP::AddressU)));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, addressMode(get(SAMP::AddressV)));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, addressMode(get(SAMP::AddressW)));
            const uint32_t border = get(SAMP::BorderColor);
            const float borderColour[4] = {static_cast<float>((border >> 16) & 0xFF) / 255.0f,
                                           static_cast<float>((border >> 8) & 0xFF) / 255.0f,
                                           static_cast<float>(border & 0xFF) / 255.0f,
                                           static_cast<float>(border >> 24) / 255.0f};
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, borderColour);
            const bool linearMag = get(SAMP::MagFilter) >= value::kFilterLinear;
            const bool linearMin = get(SAMP::MinFilter) >= value::kFilterLinear;
            const uint32_t mip = get(SAMP::MipFilter);
            // GL folds the minification and mip filters into one value. Linear minification with
            // point mips gives GL_LINEAR_MIPMAP_NEAREST; with no mip filter it is plain GL_LINEAR,
            // which reads the base level alone. The anisotropic filter ranks above linear and so
            // counts as linear here, its extra samples being set below.
            GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
            if (mip != value::kFilterNone) {
                minFilter = mip >= value::kFilterLinear
                                ? (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                                : (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
            }
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
            if (gl.anisotropic) {
                // GL rejects a maximum anisotropy below 1, hence the lower bound. The value 1 is
                // also sent when neither filter is anisotropic, because the sampler object would
                // otherwise keep the higher value of an earlier state.
                const bool aniso = get(SAMP::MinFilter) == value::kFilterAnisotropic ||
                                   get(SAMP::MagFilter) == value::kFilterAnisotropic;
                glSamplerParameterf(
                    sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                    aniso ? static_cast<float>(std::max(1u, get(SAMP::MaxAnisotropy))) : 1.0f);
            }
            glBindSampler(i, sampler);
            stats_.glStateCalls += 9;
        }
    }
}

// Sends the uniform groups whose values moved since this program last received them. Uniform
// values belong to the program object, so each program remembers the versions it has seen. The
// program must already be in use, because glUniform calls write to the current one.
void Device::sendUniforms(Program& p) {
    auto stale = [this, &p](UniformGroup group) {
        // If a group stands at version 7 and this program saw 5, the group is sent and 7 recorded;
        // a program that already saw 7 skips it. Version 0 means the group was never touched. It
        // does not count as seen, so the initial values still reach the program. Calling this has
        // a side effect, so the callers test the uniform's location first.
        if (p.seen[group] == uniformVersions_[group] && p.seen[group] != 0) {
            return false;
        }
        p.seen[group] = uniformVersions_[group];
        ++stats_.glStateCalls;
        return true;
    };
    auto state = [this](RS s) { return renderStates_[static_cast<size_t>(s)]; };
    if (stale(kUniformScreen)) {
        glUniform4f(p.screen, static_cast<float>(viewport_.x), static_cast<float>(viewport_.y),
                    static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    }
    if (stale(kUniformTransform)) {
        // World comes first because vectors are rows here. The matrices go out without
        // transposing: a row-vector matrix stored by rows has the same memory layout as the
        // matching column-vector matrix stored by columns.
        const Matrix worldView = multiply(world_, view_);
        glUniformMatrix4fv(p.worldView, 1, GL_FALSE, worldView.m.data());
        glUniformMatrix4fv(p.projection, 1, GL_FALSE, projection_.m.data());
        if (p.normalMatrix >= 0) {
            // A row normal goes through the inverse transpose of world ×
            // view; as a GL column vector that is the inverse itself, sent
            // row by row.
            Matrix inv;
            // A world × view matrix without an inverse, for example one that scales an axis to
            // zero, falls back to the matrix itself so that the normals still get defined values.
            if (!inverse(worldView, inv)) {
                inv = worldView;
            }
            const float n[9] = {inv.m[0], inv.m[1], inv.m[2], inv.m[4], inv.m[5],
                                inv.m[6], inv.m[8], inv.m[9], inv.m[10]};
            glUniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, n);
        }
    }
    if (p.lightPosition >= 0 && stale(kUniformLights)) {
        // The arrays hold two lights, at four floats each or three for the direction, and the
        // upload calls below pass a count of 2. Raising kShadedLights means changing all of these
        // together.
        float diffuse[8], specular[8], ambient[8], position[8], direction[6], range[8];
        for (uint32_t i = 0; i < kShadedLights; ++i) {
            const Light& l = lights_[i];
            const ColorValue* colours[] = {&l.diffuse, &l.specular, &l.ambient};
            float* outs[] = {diffuse, specular, ambient};
            for (int c = 0; c < 3; ++c) {
                outs[c][i * 4 + 0] = colours[c]->r;
                outs[c][i * 4 + 1] = colours[c]->g;
                outs[c][i * 4 + 2] = colours[c]->b;
                outs[c][i * 4 + 3] = colours[c]->a;
            }
            // Lights are sent in view space, so these values depend on the view matrix as well as
            // on the lights: a changed view makes this group stale too.
            const Vector3 pos = transformCoord({l.position[0], l.position[1], l.position[2]}, view_);
            const Vector3 dir = normalize(
                transformNormal({l.direction[0], l.direction[1], l.direction[2]}, view_));
            position[i * 4 + 0] = pos.x;
            position[i * 4 + 1] = pos.y;
            position[i * 4 + 2] = pos.z;
            // The fourth component tells the shader the kind of light: -1 for one switched off, 0
            // for a directional one, 1 for the others.
            position[i * 4 + 3] = !lightOn_[i] ? -1.0f : l.type == LightType::Directional ? 0.0f : 1.0f;
            // The direction is turned round to point towards the light: one shining along (0, -1,
            // 0) in view space is sent as (0, 1, 0).
            direction[i * 3 + 0] = -dir.x;
            direction[i * 3 + 1] = -dir.y;
            direction[i * 3 + 2] = -dir.z;
            range[i * 4 + 0] = l.range;
            range[i * 4 + 1] = l.attenuation0;
            range[i * 4 + 2] = l.attenuation1;
            range[i * 4 + 3] = l.attenuation2;
        }
        glUniform4fv(p.lightDiffuse, 2, diffuse);
        glUniform4fv(p.lightSpecular, 2, specular);
        glUniform4fv(p.lightAmbient, 2, ambient);
        glUniform4fv(p.lightPosition, 2, position);
        glUniform3fv(p.lightDirection, 2, direction);
        glUniform4fv(p.lightRange, 2, range);
    }
    // A lit program always reads the material's ambient; its diffuse is
    // left out when the vertices carry the diffuse colour, while emissive,
    // ambient, specular and power still come from the material.
    if (p.matAmbient >= 0 && stale(kUniformMaterial)) {
        setColor(p.matDiffuse, material_.diffuse);
        setColor(p.matAmbient, material_.ambient);
        setColor(p.matSpecular, material_.specular);
        setColor(p.matEmissive, material_.emissive);
        glUniform1f(p.matPower, material_.power);
        setArgb(p.ambient, state(RS::Ambient));
        glUniform1f(p.specularOn, state(RS::SpecularEnable) != 0 ? 1.0f : 0.0f);
    } else if (p.specularOn >= 0 && stale(kUniformMaterial)) {
        glUniform1f(p.specularOn, state(RS::SpecularEnable) != 0 ? 1.0f : 0.0f);
    }
    if (p.fog >= 0 && stale(kUniformFog)) {
        // The fog distances are stored as the bits of a float inside the 32-bit state word, so
        // they are reinterpreted and not converted: 0x42C80000 is 100.0.
        glUniform4f(p.fog, std::bit_cast<float>(state(RS::FogStart)),
                    std::bit_cast<float>(state(RS::FogEnd)), static_cast<float>(fogKind()), 0.0f);
        const uint32_t c = state(RS::FogColor);
        glUniform3f(p.fogColor, static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                    static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(c & 0xFF) / 255.0f);
    }
    if (stale(kUniformStages)) {
        setArgb(p.textureFactor, state(RS::TextureFactor));
        // The reference keeps its 0 to 255 scale, unlike the colours: 0x80 is sent as 128.0.
        glUniform1f(p.alphaRef, static_cast<float>(state(RS::AlphaRef) & 0xFF));
        if (p.texMatrix >= 0) {
            float matrices[16 * kProgramStages];
            for (uint32_t i = 0; i < kProgramStages; ++i) {
                std::copy(textureMatrices_[i].m.begin(), textureMatrices_[i].m.end(),
                          matrices + i * 16);
            }
            glUniformMatrix4fv(p.texMatrix, kProgramStages, GL_FALSE, matrices);
        }
        // Each stage's 2 × 2 bump matrix travels as one four-component vector, and its luminance
        // scale and offset as a two-component one. The stage states hold them as float bits, like
        // the fog distances.
        if (p.bumpMatrix >= 0) {
            float bump[4 * kProgramStages];
            float luminance[2 * kProgramStages];
            for (uint32_t i = 0; i < kProgramStages; ++i) {
                const auto& ts = stageStates_[i];
                auto f = [&ts](TSS s) { return std::bit_cast<float>(ts[static_cast<size_t>(s)]); };
                bump[i * 4 + 0] = f(TSS::BumpEnvMat00);
                bump[i * 4 + 1] = f(TSS::BumpEnvMat01);
                bump[i * 4 + 2] = f(TSS::BumpEnvMat10);
                bump[i * 4 + 3] = f(TSS::BumpEnvMat11);
                luminance[i * 2 + 0] = f(TSS::BumpEnvLScale);
                luminance[i * 2 + 1] = f(TSS::BumpEnvLOffset);
            }
            glUniform4fv(p.bumpMatrix, kProgramStages, bump);
            glUniform2fv(p.bumpLuminance, kProgramStages, luminance);
        }
    }
}

// The device keeps a plain pointer and takes no ownership, so the pass has to stay alive until
// another pass or null is set.
void Device::setPassProgram(PassProgram* pass) {
    passProgram_ = pass;
    // Both ways the program changes and the pass's texture units moved.
    dirty_ |= kDirtyProgram | kDirtyTextures;
}

// Settles everything but the vertex layout and the draw call itself. The order matters: depth
// storage before the targets are bound, the skip decisions before the fixed states, the texture
// bindings before the program key, and the program in use before its uniforms. False means the
// caller must not draw.
bool Device::prepareDraw(const DrawnVertices& drawn) {
    DeviceImpl& gl = *impl_;
    if (vertexStride(fvf_) == 0) {
        return false;
    }
    auto state = [this](RS s) { return renderStates_[static_cast<size_t>(s)]; };
    if ((dirty_ & kDirtyProgram) != 0) {
        glBindVertexArray(gl.vao);
        ++stats_.glStateCalls;
    }
    if ((dirty_ & kDirtyViewport) != 0) {
        glViewport(static_cast<GLint>(viewport_.x), static_cast<GLint>(viewport_.y),
                   static_cast<GLsizei>(viewport_.width), static_cast<GLsizei>(viewport_.height));
        glDepthRange(static_cast<double>(viewport_.minZ), static_cast<double>(viewport_.maxZ));
        stats_.glStateCalls += 2;
    }
    const bool depthTest = depth_ != nullptr && state(RS::ZEnable) != 0;
    const bool depthWrite = depthTest && state(RS::ZWriteEnable) != 0;
    // Against a buffer that holds the far plane everywhere, a less-equal
    // test that writes nothing passes every fragment the depth range lets
    // through: the rasteriser need not read the buffer at all.
    const bool skipTest = depthTest && !depthWrite && depth_->depthUniform_ &&
                          depth_->uniformDepth_ >= 1.0f &&
                          state(RS::ZFunc) == value::kCmpLessEqual;
    // The depth surface takes its storage when this draw reads or writes it.
    if (depthTest && !skipTest && drawing_) {
        takeDepthStorage(*depth_);
    }
    bindTargets();
    // The skip depends on what the depth buffer holds as well as on states, so it can change
    // without a setter being called. Comparing it with what GL was last given catches that case;
    // the blend skip below is handled the same way.
    if (skipTest != depthTestSkipped_) {
        dirty_ |= kDirtyFixed;
    }
    // Cleared after `skipTest` has been worked out, as this draw is still tested against the old
    // content. With drawing off no depth is written and the buffer stays uniform.
    if (depthWrite && drawing_) {
        depth_->depthUniform_ = false;
    }
    // Alpha blending of a source whose alpha is 1 everywhere writes the
    // source as it is (colour and alpha): the blend is left out.
    const bool blendSkip =
        passProgram_ == nullptr && state(RS::AlphaBlendEnable) != 0 &&
        state(RS::BlendOp) == value::kBlendOpAdd && state(RS::SrcBlend) == value::kBlendSrcAlpha &&
        state(RS::DestBlend) == value::kBlendInvSrcAlpha && sourceAlphaIsOne(drawn);
    if (blendSkip != blendSkipped_) {
        dirty_ |= kDirtyFixed;
    }
    if ((dirty_ & kDirtyFixed) != 0) {
        const bool hasDepth = depth_ != nullptr;
        depthTestSkipped_ = skipTest;
        if (hasDepth && state(RS::ZEnable) != 0 && !skipTest) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(compareFunc(state(RS::ZFunc)));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(hasDepth && state(RS::ZWriteEnable) != 0 ? GL_TRUE : GL_FALSE);
        // Row 0 is the top of the image but the lowest row in GL's window coordinates, so a
        // triangle that looks clockwise in the image is counter-clockwise to GL. With GL_CCW as
        // the front, culling clockwise triangles means culling GL_FRONT, and the other mode
        // GL_BACK.
        switch (state(RS::CullMode)) {
        case value::kCullCw:
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(GL_FRONT);
            break;
        case value::kCullCcw:
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
            break;
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        blendSkipped_ = blendSkip;
        if (state(RS::AlphaBlendEnable) != 0 && !blendSkip) {
            glEnable(GL_BLEND);
            glBlendFunc(blendFactor(state(RS::SrcBlend)), blendFactor(state(RS::DestBlend)));
            glBlendEquation(blendEquation(state(RS::BlendOp)));
        } else {
            glDisable(GL_BLEND);
        }
        // Row 0 of every target is GL row 0: the rectangle carries over.
        if (scissorOn_) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(scissor_.left, scissor_.top, scissor_.right - scissor_.left,
                      scissor_.bottom - scissor_.top);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        stats_.glStateCalls += 8;
    }
    bindStages();
    if (passProgram_ != nullptr) {
        glUseProgram(passProgram_->glProgram());
        ++stats_.glStateCalls;
        // The generated program is bound again at the first draw after the
        // pass.
        currentProgram_ = nullptr;
        // Cleared before `apply`, so a mark raised while the pass binds its textures survives to
        // the next draw. The key bit is lost here too, but the null `currentProgram_` makes the
        // next generated draw build its key anew.
        dirty_ = 0;
        passProgram_->apply(viewport_, *this);
        return true;
    }
    if ((dirty_ & (kDirtyKey | kDirtyProgram)) != 0 || currentProgram_ == nullptr) {
        ProgramKey key;
        key.global = programKeyGlobal();
        for (uint32_t i = 0; i < kProgramStages; ++i) {
            key.stage[i] =
                stageKey(i, textures_[i] != nullptr, (cubeStages_ >> i & 1u) != 0);
            if (key.stage[i] == 0) {
                break;
            }
        }
        Program* program = gl.program(key, stats_.programsBuilt);
        // The dirty bits are left set on this path, so the next draw sends its states again and
        // looks for a program once more.
        if (program == nullptr) {
            currentProgram_ = nullptr;
            return false;
        }
        // A changed key may still lead back to the program in use, and then no switch is needed.
        // After a pass or a warm-up GL may have another program current, so kDirtyProgram forces
        // the call even for the same one.
        if (program != currentProgram_ || (dirty_ & kDirtyProgram) != 0) {
            glUseProgram(program->name);
            ++stats_.glStateCalls;
            currentProgram_ = program;
        }
    }
    dirty_ = 0;
    sendUniforms(*currentProgram_);
    return true;
}

HRESULT Device::drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (stream_ == nullptr || primitiveCount == 0) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t stride = streamStride_ != 0 ? streamStride_ : vertexStride(fvf_);
    // The vertices are described from the buffer's CPU copy, which lets the alpha check read them
    // without a read-back from GL. `startVertex` serves as the base, so the check sees the same
    // range that glDrawArrays draws.
    const DrawnVertices drawn{stream_->shadow_.data(),
                              stream_->shadow_.size(),
                              streamOffset_,
                              stride,
                              vertexCount(type, primitiveCount),
                              nullptr,
                              startVertex};
    if (!prepareDraw(drawn)) {
        return D3DERR_INVALIDCALL;
    }
    // Follows prepareDraw because the attribute pointers must land in the device's own vertex
    // array. The start vertex is left to the draw call, so the layout begins at the stream offset
    // alone.
    bindVertexLayout(stream_->glName(), streamOffset_, stride);
    if (drawing_) {
        glDrawArrays(primitiveMode(type), static_cast<GLint>(startVertex),
                     static_cast<GLsizei>(vertexCount(type, primitiveCount)));
    }
    ++stats_.drawCalls;
    stats_.primitives += primitiveCount;
    return S_OK;
}

HRESULT Device::drawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                     uint32_t numVertices, uint32_t startIndex,
                                     uint32_t primitiveCount) {
    (void)minIndex;
    (void)numVertices;
    if (stream_ == nullptr || indices_ == nullptr || primitiveCount == 0) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t stride = streamStride_ != 0 ? streamStride_ : vertexStride(fvf_);
    const uint32_t count = vertexCount(type, primitiveCount);
    DrawnVertices drawn{stream_->shadow_.data(), stream_->shadow_.size(), streamOffset_, stride};
    // Indices beyond the buffer leave the vertices unknown.
    if ((uint64_t{startIndex} + count) * 2 <= indices_->shadow_.size()) {
        drawn.count = count;
        drawn.indices = reinterpret_cast<const uint16_t*>(indices_->shadow_.data()) + startIndex;
        drawn.baseVertex = baseVertex;
    } else {
        // This affects just the description given to prepareDraw, whose count also stays 0. The
        // vertex layout below uses the local `stride`.
        drawn.stride = 0;
    }
    if (!prepareDraw(drawn)) {
        return D3DERR_INVALIDCALL;
    }
    bindVertexLayout(stream_->glName(), streamOffset_, stride);
    // The index buffer binding is part of the vertex array's state, so it too has to follow
    // prepareDraw.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->glName());
    if (drawing_) {
        // GL takes the start as a byte offset into the index buffer, so index 30 becomes 60. It
        // adds `baseVertex` to each index it fetches, which is why the vertex layout need not move
        // with it.
        glDrawElementsBaseVertex(primitiveMode(type),
                                 static_cast<GLsizei>(vertexCount(type, primitiveCount)),
                                 GL_UNSIGNED_SHORT,
                                 reinterpret_cast<void*>(uintptr_t{startIndex} * 2), baseVertex);
    }
    ++stats_.drawCalls;
    stats_.primitives += primitiveCount;
    return S_OK;
}

// The vertices are copied into a buffer of the device's own during the call, so the caller's
// memory need not outlive it. Unlike the buffer draws, a stride of 0 is refused and not derived
// from the FVF. A draw refused along the way returns early and leaves the stream source bound.
HRESULT Device::drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride) {
    if (vertices == nullptr || primitiveCount == 0 || stride == 0) {
        return D3DERR_INVALIDCALL;
    }
    const DrawnVertices drawn{static_cast<const uint8_t*>(vertices),
                              uint64_t{vertexCount(type, primitiveCount)} * stride,
                              0,
                              stride,
                              vertexCount(type, primitiveCount),
                              nullptr,
                              0};
    if (!prepareDraw(drawn)) {
        return D3DERR_INVALIDCALL;
    }
    DeviceImpl& gl = *impl_;
    const auto bytes = static_cast<GLsizeiptr>(uint64_t{vertexCount(type, primitiveCount)} * stride);
    glBindBuffer(GL_ARRAY_BUFFER, gl.upBuffer);
    // Fresh storage each time: the previous draw keeps reading its own.
    gl.upCapacity = std::max(gl.upCapacity, bytes);
    if (drawing_) {
        // The capacity grows and never shrinks: after a draw of 2000 bytes, one of 96 still asks
        // for 2000 and fills the first 96.
        glBufferData(GL_ARRAY_BUFFER, gl.upCapacity, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices);
    }
    // Counted with drawing off as well, so the statistics do not depend on whether pixels are
    // produced.
    stats_.bytesUploaded += static_cast<uint64_t>(bytes);
    bindVertexLayout(gl.upBuffer, 0, stride);
    if (drawing_) {
        glDrawArrays(primitiveMode(type), 0,
                     static_cast<GLsizei>(vertexCount(type, primitiveCount)));
    }
    ++stats_.drawCalls;
    stats_.primitives += primitiveCount;
    // The stream source is unset after a draw from user memory; callers
    // bind their buffer again before the next buffer draw.
    setStreamSource(0, nullptr, 0, 0);
    return S_OK;
}

}  // namespace platform::gfx
