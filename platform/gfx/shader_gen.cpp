// GLSL programs of the fixed-function emulation, generated from a ProgramKey
// and cached for the device's life.
//
// What the generated code computes, per the fixed-function rules:
//  - transformed positions go through world × view (camera space) and the
//    projection; the y axis is flipped so that row 0 of every target is the
//    top row; pre-transformed positions map pixel centres to integers;
//  - lighting in camera space with a local viewer: emissive + material
//    ambient × global ambient + per light (attenuation × (material ambient ×
//    light ambient + max(N·L, 0) × material diffuse × light diffuse)), the
//    specular term with the half vector, both clamped to 0..1; a point light
//    beyond its range adds nothing;
//  - up to four texture stages; a bump-environment stage perturbs the next
//    stage's coordinates by its 2 × 2 matrix and scales that stage's texel by
//    its luminance;
//  - the specular colour is added after the stages, then fog (vertex fog per
//    vertex, table fog per pixel from the camera-space depth), then the
//    alpha test.

#include <algorithm>
#include <string>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {
namespace {

// One texture stage unpacked from its 32-bit key. A colorOp of 0 marks a stage that is not used;
// `count` is 0 when the coordinates skip the texture matrix.
struct StageKey {
    uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    bool cube;
    uint32_t set, generator, count;
    bool projected;
};

// Fields lie from the lowest bit up in the order of the struct, so whoever packs the key must use
// the same shifts. For example 0x08000044 gives colorOp 4 (bits 0-4), colorArg1 2 (bits 5-7) and
// count 2 (bits 26-28), with the rest 0.
StageKey decode(uint32_t s) {
    return {s & 31u,
            (s >> 5) & 7u,
            (s >> 8) & 7u,
            (s >> 11) & 31u,
            (s >> 16) & 7u,
            (s >> 19) & 7u,
            ((s >> 22) & 1u) != 0,
            (s >> 23) & 1u,
            (s >> 24) & 3u,
            (s >> 26) & 7u,
            ((s >> 29) & 1u) != 0};
}

// Names a variable that fragmentSource() declares, so the two must change together. An argument
// value without a case of its own reads the diffuse colour.
std::string argSource(uint32_t source) {
    switch (source) {
    case value::kTaCurrent:
        return "current";
    case value::kTaTexture:
        return "texel";
    case value::kTaTFactor:
        return "uTextureFactor";
    case value::kTaSpecular:
        return "vSpecular";
    default:
        return "vDiffuse";
    }
}

// The result of `op` over the two arguments as a vec4 expression; empty for
// DISABLE and the bump operations, which leave `current` as it is.
std::string combine(uint32_t op, const std::string& a1, const std::string& a2) {
    // Each result is a plain name, a bracketed product or a function call, so the caller can
    // append ".a" to it directly. The clamped cases can leave 0..1: 0.8 * 0.9 * 2 is 1.44 and
    // becomes 1. For the dot product, two arguments of (1.0, 0.5, 0.5) give 4 * 0.25 = 1.
    switch (op) {
    case value::kTopSelectArg1:
        return a1;
    case value::kTopSelectArg2:
        return a2;
    case value::kTopModulate:
        return "(" + a1 + " * " + a2 + ")";
    case value::kTopModulate2x:
        return "clamp(" + a1 + " * " + a2 + " * 2.0, 0.0, 1.0)";
    case value::kTopAdd:
        return "clamp(" + a1 + " + " + a2 + ", 0.0, 1.0)";
    case value::kTopBlendCurrentAlpha:
        return "mix(" + a2 + ", " + a1 + ", current.a)";
    case value::kTopDotProduct3:
        return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0))";
    default:
        return {};
    }
}

// The texts use `a`, the pixel's alpha, and `r`, the reference, which fragmentSource() declares
// just before the test. A function without a case lets the pixel pass.
const char* comparison(uint32_t func) {
    switch (func) {
    case value::kCmpNever:
        return "false";
    case value::kCmpLess:
        return "a < r";
    case value::kCmpEqual:
        return "a == r";
    case value::kCmpLessEqual:
        return "a <= r";
    case value::kCmpGreater:
        return "a > r";
    case value::kCmpNotEqual:
        return "a != r";
    case value::kCmpGreaterEqual:
        return "a >= r";
    default:
        return "true";
    }
}

// The array size of 2 has to agree with the light loop in vertexSource(), which tests w < 0 for
// off and w > 0.5 for a point light.
const char* kLightingUniforms =
    "uniform vec4 uMatDiffuse;\nuniform vec4 uMatAmbient;\nuniform vec4 uMatSpecular;\n"
    "uniform vec4 uMatEmissive;\nuniform float uMatPower;\nuniform vec4 uAmbient;\n"
    "uniform float uSpecularOn;\n"
    "uniform vec4 uLightDiffuse[2];\nuniform vec4 uLightSpecular[2];\n"
    "uniform vec4 uLightAmbient[2];\n"
    "// xyz camera-space position; w 1 point light, 0 directional, -1 off\n"
    "uniform vec4 uLightPosition[2];\n"
    "// camera-space direction towards a directional light\n"
    "uniform vec3 uLightDirection[2];\n"
    "// range, attenuation 0, 1, 2\n"
    "uniform vec4 uLightRange[2];\n";

// Builds the vertex stage from the low seven bits of key.global and the coordinate fields of the
// stages. A global of 43 (32 + 8 + 2 + 1) means transformed, with normals, one texture coordinate
// set, and lit. Keys that differ only in fragment settings, such as the alpha test, yield the same
// text here and so share one compiled shader.
std::string vertexSource(const ProgramKey& key) {
    const bool transformed = (key.global & 1u) != 0;
    const bool normal = (key.global & 2u) != 0;
    const bool diffuse = (key.global & 4u) != 0;
    const uint32_t sets = (key.global >> 3) & 3u;
    // Lighting needs a camera-space position, which pre-transformed vertices do not have, so their
    // lighting bit is ignored.
    const bool lighting = transformed && (key.global & 32u) != 0;
    const bool diffuseFromVertex = (key.global & 64u) != 0;
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPosition;\n";
    s += "layout(location = 1) in vec3 aNormal;\n";
    s += "layout(location = 2) in vec4 aColor;\n";
    s += "layout(location = 3) in vec2 aTex0;\n";
    s += "layout(location = 4) in vec2 aTex1;\n";
    s += "uniform vec4 uScreen;\nuniform mat4 uWorldView;\nuniform mat4 uProjection;\n";
    s += "uniform mat3 uNormalMatrix;\nuniform mat4 uTexMatrix[4];\n";
    s += "// start, end, kind (0 off, 1 vertex, 2 vertex range, 3 table)\nuniform vec4 uFog;\n";
    if (lighting) {
        s += kLightingUniforms;
    }
    // These outputs are declared whatever the key says, and they must match the inputs in
    // fragmentSource() by name and type, since the stages are compiled separately and paired at
    // link time.
    s += "out vec4 vDiffuse;\nout vec4 vSpecular;\nout float vFogFactor;\nout float vEyeZ;\n";
    s += "out vec4 vCoord[4];\n";
    s += "void main() {\n";
    // The swizzle exchanges the first and third components, so a colour stored as B, G, R, A bytes
    // comes out as r, g, b, a. Attributes the vertex lacks are replaced by constants: white, a
    // zero normal, zero coordinates.
    s += diffuse ? "  vec4 color = aColor.bgra;\n" : "  vec4 color = vec4(1.0);\n";
    s += normal ? "  vec3 normalIn = aNormal;\n" : "  vec3 normalIn = vec3(0.0);\n";
    s += "  vec2 set0 = " + std::string(sets >= 1 ? "aTex0" : "vec2(0.0)") + ";\n";
    s += "  vec2 set1 = " + std::string(sets >= 2 ? "aTex1" : "vec2(0.0)") + ";\n";
    if (transformed) {
        s += "  vec3 P = (uWorldView * vec4(aPosition.xyz, 1.0)).xyz;\n";
        s += "  vec3 N = uNormalMatrix * normalIn;\n";
        s += "  vec4 c = uProjection * vec4(P, 1.0);\n";
        // The depth term takes a projection whose depth runs from 0 to w into OpenGL's -w to w:
        // with w = 5, a c.z of 0 becomes -5 and a c.z of 5 stays 5.
        s += "  gl_Position = vec4(c.x, -c.y, c.z * 2.0 - c.w, c.w);\n";
        s += "  vEyeZ = P.z;\n";
        s += "  float fogDistance = uFog.z == 2.0 ? length(P) : abs(P.z);\n";
        // Fog from 10 to 50 at distance 20 gives (50 - 20) / 40 = 0.75, where 1 means no fog.
        // Equal start and end would divide by zero, so they give 1.
        s += "  vFogFactor = uFog.y != uFog.x ? clamp((uFog.y - fogDistance) / (uFog.y - uFog.x), "
             "0.0, 1.0) : 1.0;\n";
    } else {
        // Pixel centres sit on integer coordinates; row 0 is the first row
        // of the target's memory.
        s += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n";
        // With a target 640 wide and origin 0, x = 0 maps to 0.5 / 640 * 2 - 1, the centre of the
        // first pixel. uScreen holds the origin in xy and the size in zw.
        s += "  vec2 p = (aPosition.xy + 0.5 - uScreen.xy) / uScreen.zw * 2.0 - 1.0;\n";
        // Multiplying by w here is undone by the hardware's division, so the position stays put
        // while the varyings are still interpolated with perspective.
        s += "  gl_Position = vec4(p * w, (aPosition.z * 2.0 - 1.0) * w, w);\n";
        s += "  vec3 P = vec3(0.0);\n  vec3 N = normalIn;\n";
        s += "  vEyeZ = 0.0;\n  vFogFactor = 1.0;\n";
    }
    if (lighting) {
        // The chosen diffuse colour feeds both the light sum and the final alpha; light never
        // changes the alpha.
        s += diffuseFromVertex ? "  vec4 matDiffuse = color;\n" : "  vec4 matDiffuse = uMatDiffuse;\n";
        s += "  vec3 lit = uMatEmissive.rgb + uMatAmbient.rgb * uAmbient.rgb;\n";
        s += "  vec3 spec = vec3(0.0);\n";
        s += "  for (int i = 0; i < 2; ++i) {\n";
        s += "    if (uLightPosition[i].w < 0.0) continue;\n";
        s += "    vec3 L = uLightDirection[i];\n    float att = 1.0;\n";
        s += "    if (uLightPosition[i].w > 0.5) {\n";
        s += "      vec3 d = uLightPosition[i].xyz - P;\n      float dist = length(d);\n";
        // Leaving the loop pass here drops the ambient part of an out-of-range light as well as
        // its diffuse and specular parts.
        s += "      if (dist > uLightRange[i].x) continue;\n";
        s += "      L = dist > 0.0 ? d / dist : vec3(0.0);\n";
        // Coefficients 1, 0 and 0.01 at distance 10 give q = 2 and an attenuation of 0.5. A q of
        // zero or less falls back to 1 instead of dividing.
        s += "      float q = uLightRange[i].y + uLightRange[i].z * dist + uLightRange[i].w * dist * "
             "dist;\n";
        s += "      att = q > 0.0 ? 1.0 / q : 1.0;\n    }\n";
        s += "    float nl = dot(N, L);\n";
        s += "    lit += att * (uMatAmbient.rgb * uLightAmbient[i].rgb + max(nl, 0.0) * "
             "matDiffuse.rgb * uLightDiffuse[i].rgb);\n";
        s += "    if (uSpecularOn > 0.5 && nl > 0.0) {\n";
        // The camera sits at the origin of this space, so -P points from the vertex to the viewer.
        s += "      vec3 H = normalize(normalize(-P) + L);\n";
        s += "      float nh = max(dot(N, H), 0.0);\n";
        // A power of 0 gives a full highlight without calling pow, because GLSL leaves pow(0, 0)
        // undefined.
        s += "      float f = uMatPower > 0.0 ? (nh > 0.0 ? pow(nh, uMatPower) : 0.0) : 1.0;\n";
        s += "      spec += att * f * uMatSpecular.rgb * uLightSpecular[i].rgb;\n    }\n";
        s += "  }\n";
        s += "  vDiffuse = vec4(clamp(lit, 0.0, 1.0), matDiffuse.a);\n";
        s += "  vSpecular = vec4(clamp(spec, 0.0, 1.0), 0.0);\n";
    } else {
        s += "  vDiffuse = color;\n  vSpecular = vec4(0.0);\n";
    }
    // Texture coordinates of each stage, before the stage's projection.
    for (uint32_t i = 0; i < kProgramStages; ++i) {
        const StageKey st = decode(key.stage[i]);
        const std::string n = std::to_string(i);
        // An unused stage still gets a value, so that no element of the output array is left
        // undefined.
        if (st.colorOp == 0) {
            s += "  vCoord[" + n + "] = vec4(0.0);\n";
            continue;
        }
        std::string src;
        switch (st.generator) {
        case 1:
            src = "vec4(N, 1.0)";
            break;
        case 2:
            src = "vec4(P, 1.0)";
            break;
        case 3:
            // The camera is at the origin, so normalize(P) is the viewing ray that hits the
            // surface, and its reflection serves as the lookup direction.
            src = "vec4(reflect(normalize(P), N), 1.0)";
            break;
        default:
            // Two coordinates go through a texture transform as (u, v, 1, 0).
            src = st.count != 0 ? "vec4(set" + std::to_string(st.set) + ", 1.0, 0.0)"
                                : "vec4(set" + std::to_string(st.set) + ", 0.0, 1.0)";
            break;
        }
        // The 1 in the third place makes the matrix's third column act as the translation: the
        // product is u * column 0 + v * column 1 + column 2.
        if (st.count != 0) {
            src = "(uTexMatrix[" + n + "] * " + src + ")";
        }
        s += "  vCoord[" + n + "] = " + src + ";\n";
    }
    s += "}\n";
    return s;
}

// Builds the fragment stage: the texture stages in order, then specular, fog and alpha test.
// `current` carries the colour from stage to stage, while `bump` and `luminance` pass from a bump
// stage to the one after it. The in-shader arrays hold four elements, so kProgramStages may not
// grow past 4 without resizing them here and in vertexSource().
std::string fragmentSource(const ProgramKey& key) {
    const bool transformed = (key.global & 1u) != 0;
    const bool lighting = transformed && (key.global & 32u) != 0;
    const bool alphaTest = (key.global & 128u) != 0;
    const uint32_t alphaFunc = (key.global >> 8) & 15u;
    // Pre-transformed vertices carry no camera-space depth, so their fog bits are ignored.
    const uint32_t fog = transformed ? (key.global >> 12) & 3u : 0u;
    // Without lighting the vertex stage writes a zero vSpecular, so the addition would change
    // nothing.
    const bool specular = lighting && (key.global & (1u << 14)) != 0;
    std::string s = "#version 330 core\n";
    s += "in vec4 vDiffuse;\nin vec4 vSpecular;\nin float vFogFactor;\nin float vEyeZ;\n";
    s += "in vec4 vCoord[4];\n";
    s += "uniform vec4 uTextureFactor;\nuniform float uAlphaRef;\n";
    s += "uniform vec4 uFog;\nuniform vec3 uFogColor;\n";
    s += "// m00, m01, m10, m11 of each stage's bump matrix; luminance scale, offset\n";
    s += "uniform vec4 uBumpMatrix[4];\nuniform vec2 uBumpLuminance[4];\n";
    for (uint32_t i = 0; i < kProgramStages; ++i) {
        const StageKey st = decode(key.stage[i]);
        if (st.colorOp != 0) {
            s += std::string("uniform ") + (st.cube ? "samplerCube" : "sampler2D") + " uTex" +
                 std::to_string(i) + ";\n";
        }
    }
    s += "out vec4 fragColor;\n";
    s += "void main() {\n";
    // Starting from the diffuse colour makes `current` mean diffuse on stage 0, and leaves plain
    // diffuse as the result when no stage is used.
    s += "  vec4 current = vDiffuse;\n  vec4 texel = vec4(1.0);\n";
    s += "  vec2 bump = vec2(0.0);\n  float luminance = 1.0;\n";
    bool bumpBefore = false;
    for (uint32_t i = 0; i < kProgramStages; ++i) {
        const StageKey st = decode(key.stage[i]);
        // The first unused stage ends the chain, even if later ones have an operation set.
        if (st.colorOp == 0) {
            break;
        }
        const std::string n = std::to_string(i);
        // Each stage gets its own block because `c` and `a` are declared anew in each.
        s += "  {\n    vec4 c = vCoord[" + n + "];\n";
        // The last transformed coordinate is the divisor: count 3 turns (2, 4, 2) into (1, 2, 1).
        // A zero divisor leaves the coordinates as they are.
        if (st.projected && st.count >= 2) {
            const char* divisor = st.count == 2 ? "c.y" : st.count == 3 ? "c.z" : "c.w";
            s += std::string("    c.xyz = ") + divisor + " != 0.0 ? c.xyz / " + divisor +
                 " : c.xyz;\n";
        }
        // The offset is added after the projection's division, so it is not itself divided.
        if (bumpBefore) {
            s += "    c.xy += bump;\n";
        }
        s += st.cube ? "    texel = texture(uTex" + n + ", c.xyz);\n"
                     : "    texel = texture(uTex" + n + ", c.xy);\n";
        if (bumpBefore) {
            s += "    texel.rgb *= luminance;\n";
        }
        const bool bumpStage = st.colorOp == value::kTopBumpEnvMapLuminance;
        if (bumpStage) {
            // The offset is (m00 * r + m10 * g, m01 * r + m11 * g). With r = 0.5, g = 0, m00 = 0.1
            // and m01 = 0.2 it is (0.05, 0.1).
            s += "    bump = vec2(uBumpMatrix[" + n + "].x * texel.r + uBumpMatrix[" + n +
                 "].z * texel.g, uBumpMatrix[" + n + "].y * texel.r + uBumpMatrix[" + n +
                 "].w * texel.g);\n";
            s += "    luminance = clamp(texel.b * uBumpLuminance[" + n + "].x + uBumpLuminance[" +
                 n + "].y, 0.0, 1.0);\n";
        }
        const std::string colour =
            combine(st.colorOp, argSource(st.colorArg1), argSource(st.colorArg2));
        // A disabled alpha op passes the alpha on (the diffuse alpha on stage 0,
        // which `current` holds there).
        const std::string alpha =
            combine(st.alphaOp, argSource(st.alphaArg1), argSource(st.alphaArg2));
        // Computed before `current` is overwritten, since the alpha expression may read the
        // incoming value.
        s += "    float a = " + (alpha.empty() ? std::string("current.a") : alpha + ".a") + ";\n";
        if (st.colorOp == value::kTopDotProduct3) {
            // The dot product goes to every channel, alpha included.
            s += "    current = " + colour + ";\n";
        } else if (!colour.empty()) {
            s += "    current = vec4((" + colour + ").rgb, a);\n";
        } else {
            // Here the colour operation produced no expression, so the colour passes through and
            // only the alpha may change.
            s += "    current.a = a;\n";
        }
        s += "  }\n";
        // Holds for the next stage only; a stage after that is perturbed only if its own
        // predecessor is a bump stage.
        bumpBefore = bumpStage;
    }
    if (specular) {
        s += "  current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    }
    // Kind 3 computes the factor per pixel from the interpolated depth, with the same formula and
    // the same guard against equal start and end as the vertex stage.
    if (fog == 3) {
        s += "  float fogFactor = uFog.y != uFog.x ? clamp((uFog.y - vEyeZ) / (uFog.y - uFog.x), "
             "0.0, 1.0) : 1.0;\n";
    } else if (fog != 0) {
        s += "  float fogFactor = vFogFactor;\n";
    }
    if (fog != 0) {
        // A factor of 1 keeps the pixel and 0 gives pure fog colour. Alpha is left out, so fog
        // cannot influence the alpha test.
        s += "  current.rgb = mix(uFogColor, current.rgb, fogFactor);\n";
    }
    if (alphaTest) {
        // Alpha is rounded to a whole number in 0..255, so that equality tests work: 0.5 becomes
        // floor(128.0) = 128. uAlphaRef must be given on that same scale.
        s += "  float a = floor(current.a * 255.0 + 0.5);\n  float r = uAlphaRef;\n";
        s += std::string("  if (!(") + comparison(alphaFunc) + ")) discard;\n";
    }
    s += "  fragColor = current;\n";
    s += "}\n";
    return s;
}

}  // namespace

// Returns a shader the caller must delete, or 0 when compilation fails. On failure the driver's
// message is appended to `log` if one is given, after what it already holds.
GLuint compileShaderStage(GLenum type, const std::string& source, std::string* log) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        if (log != nullptr) {
            GLint length = 0;
            glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            // At least one character is reserved even if the driver reports no log. Appending
            // through c_str() stops at the terminator, so no padding zeros reach the caller's
            // text.
            std::string info(static_cast<size_t>(std::max(length, 1)), '\0');
            glGetShaderInfoLog(shader, length, nullptr, info.data());
            *log += info.c_str();
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The full source text is the cache key, so different program keys that generate the same text
// share a shader. A failure is stored as 0 and is not compiled again. The cache owns the names
// until destroy().
GLuint DeviceImpl::shader(std::unordered_map<std::string, GLuint>& cache, GLenum type,
                          std::string source) {
    const auto found = cache.find(source);
    if (found != cache.end()) {
        return found->second;
    }
    const GLuint name = compileShaderStage(type, source);
    cache.emplace(std::move(source), name);
    return name;
}

// Finds or builds the program for a key; null means it could not be built. A failed build is
// stored with name 0, so later calls return null at once instead of compiling on each draw. The
// pointer refers to the entry in `programs` and dies when destroy() clears it. `built` goes up
// only for a new program that linked.
Program* DeviceImpl::program(const ProgramKey& key, uint32_t& built) {
    const auto found = programs.find(key);
    if (found != programs.end()) {
        return found->second.name != 0 ? &found->second : nullptr;
    }
    Program p;
    const GLuint vs = shader(vertexShaders, GL_VERTEX_SHADER, vertexSource(key));
    const GLuint fs = shader(fragmentShaders, GL_FRAGMENT_SHADER, fragmentSource(key));
    if (vs != 0 && fs != 0) {
        p.name = glCreateProgram();
        glAttachShader(p.name, vs);
        glAttachShader(p.name, fs);
        glLinkProgram(p.name);
        // The program keeps what it linked; the stages stay for the next.
        glDetachShader(p.name, vs);
        glDetachShader(p.name, fs);
        GLint ok = 0;
        glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
        if (ok == 0) {
            glDeleteProgram(p.name);
            p.name = 0;
        }
    }
    if (p.name != 0) {
        // Locations are looked up once here; draws use the stored numbers.
        auto at = [&p](const char* name) { return glGetUniformLocation(p.name, name); };
        // A uniform this variant does not use has location -1, which the glUniform calls silently
        // ignore, so draws need not know which variant they have.
        p.screen = at("uScreen");
        p.worldView = at("uWorldView");
        p.projection = at("uProjection");
        p.normalMatrix = at("uNormalMatrix");
        p.textureFactor = at("uTextureFactor");
        p.alphaRef = at("uAlphaRef");
        p.matDiffuse = at("uMatDiffuse");
        p.matAmbient = at("uMatAmbient");
        p.matSpecular = at("uMatSpecular");
        p.matEmissive = at("uMatEmissive");
        p.matPower = at("uMatPower");
        p.ambient = at("uAmbient");
        p.specularOn = at("uSpecularOn");
        p.lightDiffuse = at("uLightDiffuse");
        p.lightSpecular = at("uLightSpecular");
        p.lightAmbient = at("uLightAmbient");
        p.lightPosition = at("uLightPosition");
        p.lightDirection = at("uLightDirection");
        p.lightRange = at("uLightRange");
        p.fog = at("uFog");
        p.fogColor = at("uFogColor");
        p.texMatrix = at("uTexMatrix");
        p.bumpMatrix = at("uBumpMatrix");
        p.bumpLuminance = at("uBumpLuminance");
        // glUniform1i acts on the current program, so this one must be bound first, and it stays
        // bound on return. Sampler uTex2 is tied to texture unit 2 for good; a negative location
        // means the stage has no sampler.
        glUseProgram(p.name);
        for (uint32_t i = 0; i < kProgramStages; ++i) {
            const std::string sampler = "uTex" + std::to_string(i);
            const GLint where = glGetUniformLocation(p.name, sampler.c_str());
            if (where >= 0) {
                glUniform1i(where, static_cast<GLint>(i));
            }
        }
        ++built;
    }
    const auto inserted = programs.emplace(key, p).first;
    return p.name != 0 ? &inserted->second : nullptr;
}

// Deletes the GL objects held here and zeroes their names, so a second call finds nothing to
// delete. The GL context that owns them must be current.
void DeviceImpl::destroy() {
    for (auto& [key, p] : programs) {
        if (p.name != 0) {
            glDeleteProgram(p.name);
        }
    }
    programs.clear();
    for (auto* cache : {&vertexShaders, &fragmentShaders}) {
        for (const auto& [source, name] : *cache) {
            if (name != 0) {
                glDeleteShader(name);
            }
        }
        cache->clear();
    }
    if (upBuffer != 0) {
        glDeleteBuffers(1, &upBuffer);
    }
    if (fbo != 0) {
        glDeleteFramebuffers(1, &fbo);
    }
    if (readFbo != 0) {
        glDeleteFramebuffers(1, &readFbo);
    }
    if (vao != 0) {
        glDeleteVertexArrays(1, &vao);
    }
    if (white != 0) {
        glDeleteTextures(1, &white);
    }
    // The first name stands for the whole array, which is deleted in one call.
    if (samplers[0] != 0) {
        glDeleteSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
    }
    samplers = {};
    upBuffer = fbo = readFbo = vao = white = 0;
}

}  // namespace platform::gfx
