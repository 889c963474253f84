// Streams, index buffers and draw calls: each draw picks the program of the
// current fixed-function key, applies the states GL keeps apart from it and
// describes the vertex layout of the current FVF.

#include <algorithm>

#include "platform/gfx/device.h"
#include "platform/gfx/device_impl.h"

namespace platform::gfx {

void applyFixedStates(const std::array<uint32_t, static_cast<size_t>(RS::Count)>& rs,
                      bool hasDepth);

namespace {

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

// Our op numbering in the program key: 0 disable, 2 select 1, 3 select 2, 4 modulate.
uint32_t keyOp(uint32_t op) {
    return op == value::kTopSelectArg1 || op == value::kTopSelectArg2 || op == value::kTopModulate
               ? op
               : 0u;
}

void multiply(const Matrix& a, const Matrix& b, Matrix& out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[static_cast<size_t>(r * 4 + k)] * b.m[static_cast<size_t>(k * 4 + c)];
            }
            out.m[static_cast<size_t>(r * 4 + c)] = sum;
        }
    }
}

}  // namespace

HRESULT Device::setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                uint32_t stride) {
    if (stream != 0) {
        return D3DERR_INVALIDCALL;
    }
    if (buffer != stream_) {
        if (buffer != nullptr) {
            buffer->addRef();
        }
        if (stream_ != nullptr) {
            stream_->release();
        }
        stream_ = buffer;
        countState();
    }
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

void Device::bindVertexLayout(unsigned int buffer, uintptr_t byteOffset, uint32_t stride) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    uintptr_t at = byteOffset;
    const auto s = static_cast<GLsizei>(stride);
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
    if ((fvf_ & fvf::kSpecular) != 0) {
        at += 4;
    }
    const uint32_t sets = (fvf_ & fvf::kTexCountMask) >> fvf::kTexCountShift;
    for (uint32_t t = 0; t < sets && t < 2; ++t) {
        glEnableVertexAttribArray(3 + t);
        glVertexAttribPointer(3 + t, 2, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(at));
        at += 8;
    }
}

bool Device::prepareDraw() {
    DeviceImpl& gl = *impl_;
    if (vertexStride(fvf_) == 0) {
        return false;
    }
    bindTargets();
    glBindVertexArray(gl.vao);
    glViewport(static_cast<GLint>(viewport_.x), static_cast<GLint>(viewport_.y),
               static_cast<GLsizei>(viewport_.width), static_cast<GLsizei>(viewport_.height));
    glDepthRange(static_cast<double>(viewport_.minZ), static_cast<double>(viewport_.maxZ));
    applyFixedStates(renderStates_, depth_ != nullptr);
    auto state = [this](RS s) { return renderStates_[static_cast<size_t>(s)]; };
    if (state(RS::AlphaBlendEnable) != 0) {
        glEnable(GL_BLEND);
        glBlendFunc(blendFactor(state(RS::SrcBlend)), blendFactor(state(RS::DestBlend)));
        glBlendEquation(blendEquation(state(RS::BlendOp)));
    } else {
        glDisable(GL_BLEND);
    }

    // Stage 0 texture and sampler.
    BaseTexture* tex = textures_[0];
    const auto& ts = stageStates_[0];
    const auto& ss = samplerStates_[0];
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    if (tex != nullptr) {
        const GLenum target = tex->isCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        glBindTexture(target, tex->glName());
        glTexParameteri(target, GL_TEXTURE_WRAP_S,
                        addressMode(ss[static_cast<size_t>(SAMP::AddressU)]));
        glTexParameteri(target, GL_TEXTURE_WRAP_T,
                        addressMode(ss[static_cast<size_t>(SAMP::AddressV)]));
        const bool linearMag = ss[static_cast<size_t>(SAMP::MagFilter)] >= value::kFilterLinear;
        const bool linearMin = ss[static_cast<size_t>(SAMP::MinFilter)] >= value::kFilterLinear;
        const uint32_t mip = ss[static_cast<size_t>(SAMP::MipFilter)];
        GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (tex->levelCount() > 1 && mip != value::kFilterNone) {
            minFilter = mip >= value::kFilterLinear
                            ? (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                            : (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        }
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
        if (impl_->anisotropic) {
            const bool aniso = ss[static_cast<size_t>(SAMP::MinFilter)] ==
                               value::kFilterAnisotropic;
            glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            aniso ? static_cast<float>(std::max(
                                        1u, ss[static_cast<size_t>(SAMP::MaxAnisotropy)]))
                                  : 1.0f);
        }
    }

    ProgramKey key = 0;
    if ((fvf_ & fvf::kPositionMask) != fvf::kXyzRhw) {
        key |= 1u;
    }
    if ((fvf_ & fvf::kDiffuse) != 0) {
        key |= 4u;
    }
    if ((fvf_ & fvf::kTexCountMask) != 0) {
        key |= 8u;
    }
    if (tex != nullptr && !tex->isCube()) {
        key |= 16u;
    }
    key |= keyOp(ts[static_cast<size_t>(TSS::ColorOp)]) << 5;
    key |= (ts[static_cast<size_t>(TSS::ColorArg1)] & 3u) << 8;
    key |= (ts[static_cast<size_t>(TSS::ColorArg2)] & 3u) << 10;
    key |= keyOp(ts[static_cast<size_t>(TSS::AlphaOp)]) << 12;
    key |= (ts[static_cast<size_t>(TSS::AlphaArg1)] & 3u) << 15;
    key |= (ts[static_cast<size_t>(TSS::AlphaArg2)] & 3u) << 17;
    if (state(RS::AlphaTestEnable) != 0) {
        key |= 1u << 19;
        key |= (state(RS::AlphaFunc) & 15u) << 20;
    }
    const Program* program = gl.program(key, stats_.programsBuilt);
    if (program == nullptr) {
        return false;
    }
    glUseProgram(program->name);
    glUniform4f(program->screen, static_cast<float>(viewport_.x), static_cast<float>(viewport_.y),
                static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    if (program->matrix >= 0) {
        Matrix worldView;
        Matrix all;
        multiply(world_, view_, worldView);
        multiply(worldView, projection_, all);
        glUniformMatrix4fv(program->matrix, 1, GL_FALSE, all.m.data());
    }
    const uint32_t factor = state(RS::TextureFactor);
    glUniform4f(program->textureFactor, static_cast<float>((factor >> 16) & 0xFF) / 255.0f,
                static_cast<float>((factor >> 8) & 0xFF) / 255.0f,
                static_cast<float>(factor & 0xFF) / 255.0f,
                static_cast<float>(factor >> 24) / 255.0f);
    glUniform1f(program->alphaRef, static_cast<float>(state(RS::AlphaRef) & 0xFF));
    glUniform1i(program->sampler0, 0);
    return true;
}

HRESULT Device::drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (stream_ == nullptr || primitiveCount == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (!prepareDraw()) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t stride = streamStride_ != 0 ? streamStride_ : vertexStride(fvf_);
    bindVertexLayout(stream_->glName(), streamOffset_, stride);
    glDrawArrays(primitiveMode(type), static_cast<GLint>(startVertex),
                 static_cast<GLsizei>(vertexCount(type, primitiveCount)));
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
    if (!prepareDraw()) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t stride = streamStride_ != 0 ? streamStride_ : vertexStride(fvf_);
    bindVertexLayout(stream_->glName(), streamOffset_, stride);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->glName());
    glDrawElementsBaseVertex(primitiveMode(type),
                             static_cast<GLsizei>(vertexCount(type, primitiveCount)),
                             GL_UNSIGNED_SHORT,
                             reinterpret_cast<void*>(uintptr_t{startIndex} * 2), baseVertex);
    ++stats_.drawCalls;
    stats_.primitives += primitiveCount;
    return S_OK;
}

HRESULT Device::drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride) {
    if (vertices == nullptr || primitiveCount == 0 || stride == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (!prepareDraw()) {
        return D3DERR_INVALIDCALL;
    }
    DeviceImpl& gl = *impl_;
    const auto bytes = static_cast<GLsizeiptr>(uint64_t{vertexCount(type, primitiveCount)} * stride);
    glBindBuffer(GL_ARRAY_BUFFER, gl.upBuffer);
    // Fresh storage each time: the previous draw keeps reading its own.
    gl.upCapacity = std::max(gl.upCapacity, bytes);
    glBufferData(GL_ARRAY_BUFFER, gl.upCapacity, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices);
    stats_.bytesUploaded += static_cast<uint64_t>(bytes);
    bindVertexLayout(gl.upBuffer, 0, stride);
    glDrawArrays(primitiveMode(type), 0, static_cast<GLsizei>(vertexCount(type, primitiveCount)));
    ++stats_.drawCalls;
    stats_.primitives += primitiveCount;
    // The stream source is unset after a draw from user memory; callers
    // bind their buffer again before the next buffer draw.
    setStreamSource(0, nullptr, 0, 0);
    return S_OK;
}

}  // namespace platform::gfx
