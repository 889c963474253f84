#pragma once
// Shader effect files: our text format and the effect object that runs
// them on the device.
//
// Format (UTF-8 text, one statement per line; '#' starts a comment line):
//
//   param float NAME            one float
//   param float[N] NAME         N floats (1 <= N <= 64)
//   param float2|float3|float4 NAME   a vector (set as 4 floats, the first
//                                     2, 3 or 4 read)
//   param float4x4 NAME         a matrix, row-major with row vectors
//                               (v' = v × M): in GLSL `NAME * v`
//   param texture NAME          a texture the caller sets
//   sampler NAME texture PARAM  a sampler2D sampling the texture parameter
//   sampler NAME stage N        a sampler2D sampling device stage N (0..3)
//                               with that stage's sampler states
//   vertex NAME ... end         a GLSL 3.30 vertex shader body (from the
//   fragment NAME ... end       next line to a line "end"); the fragment
//                               shader writes `out vec4 vellis_Color`
//   technique NAME              the first technique is the default
//   pass NAME VERTEX FRAGMENT   a pass of the last technique
//   state RS VALUE              a render state the last pass sets (ZEnable,
//                               ZWriteEnable, AlphaBlendEnable, SrcBlend,
//                               DestBlend, BlendOp, CullMode,
//                               AlphaTestEnable; VALUE decimal)
//   reach R                     a screen blur's promise (0 < R, in texture
//                               coordinates): every pass leaves each pixel
//                               farther than R from (g_cx, g_cy) as the
//                               source texel under it, so its caller may
//                               copy those and draw only the rest
//
// Every shader is compiled with "#version 330 core", the parameters and
// samplers as uniforms, and these declarations:
//   vertex:   aPosition (location 0, vec4: x, y, z, rhw or 1), aNormal (1),
//             aColor (2, the vertex colour as RGBA), aTex0 (3), aTex1 (4);
//             `vec4 vellisFromClip(vec4 c)` turns a clip position of the
//             renderer's convention (depth 0..1, y up) into gl_Position;
//             `vec4 vellisFromScreen(vec4 p)` turns a pre-transformed pixel
//             position of the current viewport into gl_Position;
//             `uniform vec4 vellis_Viewport` (x, y, width, height).
//   fragment: `out vec4 vellis_Color`.
//   both, where the file declares a reach: `const float vellis_Reach`.
// Vertex colours arrive as stored words (B, G, R, A bytes) swizzled to RGBA.
//
// `begin` saves the render states any pass of the technique sets and `end`
// puts them back.  Main thread only, with the device's GL context current.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/hresult.h"
#include "platform/gfx/gfx_math.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

class BaseTexture;
class Device;

struct EffectParam {
    enum Type : uint32_t { kFloat, kVector, kMatrix, kTexture };
    std::string name;
    Type type = kFloat;
    uint32_t floats = 1;  // floats held (vector 4, matrix 16, texture 0)
    uint32_t columns = 1;  // float2/3/4: 2, 3, 4; else 1
};

struct EffectSampler {
    std::string name;
    std::string texture;  // parameter name, or empty for a stage
    int32_t stage = -1;
};

struct EffectShader {
    std::string name;
    bool fragment = false;
    std::string source;
    int32_t line = 0;  // file line of the first source line
};

struct EffectPassDesc {
    std::string name;
    std::string vertex;
    std::string fragment;
    std::vector<std::pair<RS, uint32_t>> states;
};

struct EffectTechniqueDesc {
    std::string name;
    std::vector<EffectPassDesc> passes;
};

struct EffectDesc {
    std::vector<EffectParam> params;
    std::vector<EffectSampler> samplers;
    std::vector<EffectShader> shaders;
    std::vector<EffectTechniqueDesc> techniques;
    float reach = 0.0f;  // 0: the passes may change every pixel
};

// Reads the text; false with "line N: what" in `error`.
bool parseEffect(std::string_view text, EffectDesc& out, std::string& error);

// The full GLSL source the pass's shader is compiled from.
std::string effectShaderSource(const EffectDesc& desc, const EffectShader& shader);

class ShaderEffect {
public:
    using Handle = int32_t;  // -1: none
    static constexpr Handle kNone = -1;

    // Parses and compiles every pass. D3DERR_INVALIDCALL with the reasons in
    // `errors` (when given) for text that does not parse or compile.
    static HRESULT create(Device& device, std::string_view text,
                          std::unique_ptr<ShaderEffect>& out, std::string* errors = nullptr);
    ~ShaderEffect();
    ShaderEffect(const ShaderEffect&) = delete;
    ShaderEffect& operator=(const ShaderEffect&) = delete;

    const EffectDesc& desc() const { return desc_; }
    Handle techniqueByName(std::string_view name) const;
    Handle parameterByName(std::string_view name) const;

    HRESULT setTechnique(Handle technique);
    Handle technique() const { return technique_; }
    // Saves the states the passes set; `passes` gets the pass count.
    HRESULT begin(uint32_t* passes, uint32_t flags);
    // The pass's program and states are used by the draws until endPass.
    HRESULT beginPass(uint32_t pass);
    HRESULT endPass();
    HRESULT end();

    // Setters by name or handle; D3DERR_INVALIDCALL for an unknown name or a
    // parameter of another type. Values reach the program at its next draw.
    HRESULT setFloat(std::string_view name, float value);
    HRESULT setFloatArray(std::string_view name, const float* values, uint32_t count);
    HRESULT setFloatArray(Handle param, const float* values, uint32_t count);
    HRESULT setVector(std::string_view name, const Vector4& value);
    HRESULT setMatrix(std::string_view name, const Matrix& value);
    // Raw floats (`bytes` / 4 of them) into a float, vector or array.
    HRESULT setValue(std::string_view name, const void* data, uint32_t bytes);
    HRESULT setTexture(std::string_view name, BaseTexture* texture);
    // The values as stored (tests).
    const float* floats(std::string_view name) const;
    BaseTexture* texture(std::string_view name) const;

    // Around a device reset. The programs survive it; textures of the
    // default pool set as parameters (render targets) would keep the device
    // from resetting, so loss lets go of them and their parameters read no
    // texture until the users set them again. Managed textures stay set.
    void onLostDevice();
    void onResetDevice() {}

    struct Pass;

private:
    explicit ShaderEffect(Device& device);
    HRESULT setFloats(Handle param, const float* values, uint32_t count);
    Device& device_;
    EffectDesc desc_;
    std::vector<std::vector<float>> values_;     // per parameter
    std::vector<BaseTexture*> textures_;         // per parameter (referenced)
    std::vector<std::vector<Pass>> passes_;      // per technique
    Handle technique_ = 0;
    bool begun_ = false;
    int32_t activePass_ = -1;
    std::vector<std::pair<RS, uint32_t>> saved_;  // states begin saved
    uint64_t version_ = 1;                        // moves with every set
};

}  // namespace platform::gfx
