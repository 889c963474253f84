// GLSL programs of the fixed-function emulation, generated from a ProgramKey
// and cached for the device's life.

#include <string>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {
namespace {

std::string argSource(uint32_t source) {
    switch (source) {
    case 0:
        return "vColor";  // diffuse
    case 2:
        return "texel";
    case 3:
        return "uTextureFactor";
    default:
        return "vColor";  // current: the diffuse colour on stage 0
    }
}

std::string combine(uint32_t op, const std::string& a1, const std::string& a2) {
    switch (op) {
    case 2:
        return a1;
    case 3:
        return a2;
    case 4:
        return "(" + a1 + " * " + a2 + ")";
    default:
        return "vColor";  // disabled stage 0 passes the diffuse colour
    }
}

const char* comparison(uint32_t func) {
    switch (func) {
    case 1:
        return "false";
    case 2:
        return "a < r";
    case 3:
        return "a == r";
    case 4:
        return "a <= r";
    case 5:
        return "a > r";
    case 6:
        return "a != r";
    case 7:
        return "a >= r";
    default:
        return "true";
    }
}

std::string vertexSource(ProgramKey key) {
    const bool pretransformed = (key & 3u) == 0;
    const bool diffuse = (key & 4u) != 0;
    const bool tex = (key & 8u) != 0;
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPosition;\n";
    s += "layout(location = 2) in vec4 aColor;\n";
    s += "layout(location = 3) in vec2 aTex0;\n";
    s += "uniform vec4 uScreen;\nuniform mat4 uMatrix;\n";
    s += "out vec4 vColor;\nout vec2 vTex0;\n";
    s += "void main() {\n";
    if (pretransformed) {
        // Pixel centres sit on integer coordinates; row 0 is the first row
        // of the target's memory.
        s += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n";
        s += "  vec2 p = (aPosition.xy + 0.5 - uScreen.xy) / uScreen.zw * 2.0 - 1.0;\n";
        s += "  gl_Position = vec4(p * w, (aPosition.z * 2.0 - 1.0) * w, w);\n";
    } else {
        s += "  vec4 c = uMatrix * vec4(aPosition.xyz, 1.0);\n";
        s += "  gl_Position = vec4(c.x, -c.y, c.z * 2.0 - c.w, c.w);\n";
    }
    s += diffuse ? "  vColor = aColor.bgra;\n" : "  vColor = vec4(1.0);\n";
    s += tex ? "  vTex0 = aTex0;\n" : "  vTex0 = vec2(0.0);\n";
    s += "}\n";
    return s;
}

std::string fragmentSource(ProgramKey key) {
    const bool bound = (key & 16u) != 0;
    const uint32_t colorOp = (key >> 5) & 7u;
    const uint32_t colorArg1 = (key >> 8) & 3u;
    const uint32_t colorArg2 = (key >> 10) & 3u;
    const uint32_t alphaOp = (key >> 12) & 7u;
    const uint32_t alphaArg1 = (key >> 15) & 3u;
    const uint32_t alphaArg2 = (key >> 17) & 3u;
    const bool alphaTest = (key & (1u << 19)) != 0;
    const uint32_t alphaFunc = (key >> 20) & 15u;
    const bool noAlpha = (key & (1u << 24)) != 0;
    std::string s = "#version 330 core\n";
    s += "in vec4 vColor;\nin vec2 vTex0;\n";
    s += "uniform sampler2D uTexture0;\nuniform vec4 uTextureFactor;\nuniform float uAlphaRef;\n";
    s += "out vec4 fragColor;\n";
    s += "void main() {\n";
    s += bound ? "  vec4 texel = texture(uTexture0, vTex0);\n" : "  vec4 texel = vec4(1.0);\n";
    if (noAlpha) {
        s += "  texel.a = 1.0;\n";
    }
    s += "  vec3 rgb = " + combine(colorOp, argSource(colorArg1), argSource(colorArg2)) + ".rgb;\n";
    s += "  float alpha = " + combine(alphaOp, argSource(alphaArg1), argSource(alphaArg2)) +
         ".a;\n";
    if (alphaTest) {
        s += "  float a = floor(alpha * 255.0 + 0.5);\n  float r = uAlphaRef;\n";
        s += std::string("  if (!(") + comparison(alphaFunc) + ")) discard;\n";
    }
    s += "  fragColor = vec4(rgb, alpha);\n";
    s += "}\n";
    return s;
}

GLuint compile(GLenum type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

const Program* DeviceImpl::program(ProgramKey key, uint32_t& built) {
    const auto found = programs.find(key);
    if (found != programs.end()) {
        return found->second.name != 0 ? &found->second : nullptr;
    }
    Program p;
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource(key));
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource(key));
    if (vs != 0 && fs != 0) {
        p.name = glCreateProgram();
        glAttachShader(p.name, vs);
        glAttachShader(p.name, fs);
        glLinkProgram(p.name);
        GLint ok = 0;
        glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
        if (ok == 0) {
            glDeleteProgram(p.name);
            p.name = 0;
        }
    }
    if (vs != 0) {
        glDeleteShader(vs);
    }
    if (fs != 0) {
        glDeleteShader(fs);
    }
    if (p.name != 0) {
        p.screen = glGetUniformLocation(p.name, "uScreen");
        p.matrix = glGetUniformLocation(p.name, "uMatrix");
        p.textureFactor = glGetUniformLocation(p.name, "uTextureFactor");
        p.alphaRef = glGetUniformLocation(p.name, "uAlphaRef");
        p.sampler0 = glGetUniformLocation(p.name, "uTexture0");
        ++built;
    }
    const auto inserted = programs.emplace(key, p).first;
    return p.name != 0 ? &inserted->second : nullptr;
}

void DeviceImpl::destroy() {
    for (auto& [key, p] : programs) {
        if (p.name != 0) {
            glDeleteProgram(p.name);
        }
    }
    programs.clear();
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
    upBuffer = fbo = readFbo = vao = 0;
}

}  // namespace platform::gfx
