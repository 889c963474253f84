#pragma once
// Private to platform_gfx: the GL objects a device owns besides its
// resources, and the program cache of the fixed-function emulation.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace platform::gfx {

// The decoded image budget's count (image_texture.cpp): textures made from
// image files charge their bytes and give them back when destroyed.
void chargeImageBytes(uint64_t bytes);
void giveBackImageBytes(uint64_t bytes);

// Compiles one shader stage (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) of
// GLSL source: the shader's name, or 0 when it does not compile, with the
// compiler's message appended to `log` when one is given.
GLuint compileShaderStage(GLenum type, const std::string& source, std::string* log = nullptr);

// The internal format of every 32-bit colour texture and of the back
// buffer, uploaded and read as GL_BGRA / GL_UNSIGNED_INT_8_8_8_8_REV. Left
// unsized, it lets the driver store the texels in that byte order, the
// window's own: a copy between two such surfaces, or of the back buffer into
// the window, is then a plain copy of memory where the software rasteriser
// would otherwise run a shader over every pixel. The driver keeps 8 bits a
// channel for 8-bit data, so the pixels are the same.
inline constexpr GLint kColourInternalFormat = GL_RGBA;

struct DrawnVertices;

// Whether the diffuse colour (a D3DCOLOR at `colourOffset` within the
// vertex) of every vertex `drawn` reads has alpha 255; false where a vertex
// lies outside the memory.
bool drawnAlphaOne(const DrawnVertices& drawn, uint32_t colourOffset);

// Texture stages the generated programs combine.
inline constexpr uint32_t kProgramStages = 4;
// Lights the generated programs shade (device lights 0 and 1).
inline constexpr uint32_t kShadedLights = 2;

// The states a generated program depends on. Everything else (lights, fog
// colour and range, material, matrices, factors) reaches the program as
// uniforms. The fog kind and the specular switch are part of the key, so
// that a pixel pays only for the fog and specular terms it uses.
//
// `global`:
//   bit  0    transformed positions (XYZ) rather than pre-transformed (XYZRHW)
//   bit  1    vertex normal         bit 2  vertex diffuse colour
//   bits 3-4  texture-coordinate sets in the vertex (0..2)
//   bit  5    lighting (transformed positions only)
//   bit  6    the material's diffuse colour comes from the vertex colour
//   bit  7    alpha test, bits 8-11 its comparison
//   bits 12-13 fog (transformed positions only): 0 off, 1 vertex, 2 vertex
//             range, 3 table
//   bit  14   specular added (lighting only)
// `stage[i]`, zero for every stage from the first disabled one on:
//   bits 0-4   colour op        bits 5-7  colour arg 1   bits 8-10  colour arg 2
//   bits 11-15 alpha op         bits 16-18 alpha arg 1   bits 19-21 alpha arg 2
//   bit  22    a cube texture is bound
//   bit  23    vertex coordinate set (0 or 1)
//   bits 24-25 coordinate generator (0 none, 1 camera-space normal,
//              2 camera-space position, 3 reflection vector)
//   bits 26-28 texture-transform count (0 off, 1..4)   bit 29 projected
struct ProgramKey {
    uint32_t global = 0;
    std::array<uint32_t, kProgramStages> stage{};
    friend bool operator==(const ProgramKey&, const ProgramKey&) = default;
};

struct ProgramKeyHash {
    size_t operator()(const ProgramKey& k) const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint32_t v) {
            h ^= v;
            h *= 1099511628211ull;
        };
        mix(k.global);
        for (const uint32_t s : k.stage) {
            mix(s);
        }
        return static_cast<size_t>(h);
    }
};

// Groups of uniforms, each sent again only when the device's version of it
// has moved since the program last saw it.
enum UniformGroup : uint32_t {
    kUniformScreen,     // viewport
    kUniformTransform,  // world × view, projection, normal matrix
    kUniformLights,     // both lights in camera space
    kUniformMaterial,   // material, global ambient, specular switch
    kUniformFog,        // fog colour, range and kind
    kUniformStages,     // texture factor, alpha reference, texture and bump matrices
    kUniformGroups
};

struct Program {
    GLuint name = 0;
    GLint screen = -1;
    GLint worldView = -1;
    GLint projection = -1;
    GLint normalMatrix = -1;
    GLint textureFactor = -1;
    GLint alphaRef = -1;
    GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1;
    GLint ambient = -1;
    GLint specularOn = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1;
    GLint lightPosition = -1, lightDirection = -1, lightRange = -1;
    GLint fog = -1, fogColor = -1;
    GLint texMatrix = -1;
    GLint bumpMatrix = -1;
    GLint bumpLuminance = -1;
    // Versions of the uniform groups this program holds (0: never sent).
    std::array<uint64_t, kUniformGroups> seen{};
};

struct DeviceImpl {
    GLuint vao = 0;
    GLuint fbo = 0;           // the current render target and depth
    GLuint readFbo = 0;       // read-back and present
    GLuint upBuffer = 0;      // vertices drawn from user memory
    GLsizeiptr upCapacity = 0;
    GLuint white = 0;         // 1 × 1 opaque white, sampled by stages without a texture
    std::array<GLuint, kProgramStages> samplers{};
    std::unordered_map<ProgramKey, Program, ProgramKeyHash> programs;
    // Compiled stages of the generated programs by their source: keys that
    // differ only in what one stage reads share the other stage's shader.
    // Kept while the device lives; 0 for a source that does not compile.
    std::unordered_map<std::string, GLuint> vertexShaders;
    std::unordered_map<std::string, GLuint> fragmentShaders;
    bool s3tc = false;
    bool anisotropic = false;

    // The cached program of `key`, built on first use (`built` counts it);
    // null when it does not compile.
    Program* program(const ProgramKey& key, uint32_t& built);
    // The compiled stage of `source` from `cache`, compiled at its first use.
    static GLuint shader(std::unordered_map<std::string, GLuint>& cache, GLenum type,
                         std::string source);
    void destroy();
};

}  // namespace platform::gfx
