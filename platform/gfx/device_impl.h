#pragma once
// Private to platform_gfx: the GL objects a device owns besides its
// resources, and the program cache of the fixed-function emulation.

#include <epoxy/gl.h>

#include <cstdint>
#include <unordered_map>

namespace platform::gfx {

// The states a generated program depends on, packed into one word:
//   bits 0-1  position kind (0 pre-transformed, 1 transformed)
//   bit  2    vertex has diffuse colour
//   bit  3    vertex has texture coordinates (set 0)
//   bit  4    a texture is bound on stage 0
//   bits 5-7  stage-0 colour op (disable, select 1, select 2, modulate)
//   bits 8-9  stage-0 colour arg 1 source, bits 10-11 arg 2
//   bits 12-14 stage-0 alpha op, bits 15-16 arg 1, bits 17-18 arg 2
//   bit  19   alpha test on, bits 20-23 its comparison
//   bit  24   the bound texture has no alpha (X8R8G8B8: reads 1)
using ProgramKey = uint32_t;

struct Program {
    GLuint name = 0;
    GLint screen = -1;      // vec4: viewport x, y, width, height
    GLint matrix = -1;      // mat4: world × view × projection (row vectors)
    GLint textureFactor = -1;
    GLint alphaRef = -1;
    GLint sampler0 = -1;
};

struct DeviceImpl {
    GLuint vao = 0;
    GLuint fbo = 0;           // the current render target and depth
    GLuint readFbo = 0;       // read-back and present
    GLuint upBuffer = 0;      // vertices drawn from user memory
    GLsizeiptr upCapacity = 0;
    std::unordered_map<ProgramKey, Program> programs;
    bool s3tc = false;
    bool anisotropic = false;

    const Program* program(ProgramKey key, uint32_t& built);
    void destroy();
};

}  // namespace platform::gfx
