// Shader effect files: the parser, the GLSL each pass compiles from, and the
// effect object that binds a pass's program to the device's draws.

#include "platform/gfx/effect_file.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/gfx/device.h"
#include "platform/gfx/device_impl.h"
#include "platform/os/text_words.h"

namespace platform::gfx {

namespace {

// The longest float array a parameter may declare. setValue sizes its buffer by it, so it must not
// fall below the 16 floats of a matrix.
constexpr uint32_t kMaxArray = 64;
constexpr uint32_t kFirstParamUnit = 4;  // units 0..3 hold the device's stages
// Samplers fed by texture parameters thus use units 4 to 7. A message in parseEffect spells out
// the 4 and must follow this value.
constexpr uint32_t kMaxParamTextures = 4;

// A render state as an effect file spells it; the comparison is case-sensitive.
struct StateName {
    std::string_view name;
    RS state;
};
constexpr StateName kStates[] = {
    {"ZEnable", RS::ZEnable},           {"ZWriteEnable", RS::ZWriteEnable},
    {"AlphaBlendEnable", RS::AlphaBlendEnable}, {"SrcBlend", RS::SrcBlend},
    {"DestBlend", RS::DestBlend},       {"BlendOp", RS::BlendOp},
    {"CullMode", RS::CullMode},         {"AlphaTestEnable", RS::AlphaTestEnable},
};

// The whole text must be one decimal number: a sign, a space, trailing letters or an overflow
// fails. With "12x" out is already written when the call fails, so callers must go by the result.
bool parseUnsigned(std::string_view text, uint32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The same whole-text rule. from_chars also accepts inf and nan, which the caller has to rule out.
bool parseFloat(std::string_view text, float& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Names are pasted into the GLSL unchanged, so they must have the form of identifiers there.
bool validName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9');
    });
}

bool parseParamType(std::string_view type, EffectParam& p) {
    // A plain float keeps the defaults of p.
    if (type == "float") {
        return true;
    }
    if (type == "float2" || type == "float3" || type == "float4") {
        p.type = EffectParam::kVector;
        // Four floats are stored whatever the size, and columns says how many the shader gets.
        // type[5] is the digit, so float3 gives 3.
        p.floats = 4;
        p.columns = static_cast<uint32_t>(type[5] - '0');
        return true;
    }
    if (type == "float4x4") {
        p.type = EffectParam::kMatrix;
        p.floats = 16;
        return true;
    }
    if (type == "texture") {
        p.type = EffectParam::kTexture;
        p.floats = 0;
        return true;
    }
    if (type.starts_with("float[") && type.ends_with("]")) {
        uint32_t n = 0;
        // For float[16] this cuts out 16: of 9 characters, 6 stand before the number and 1 after.
        // Empty brackets fail in parseUnsigned.
        if (!parseUnsigned(type.substr(6, type.size() - 7), n) || n == 0 || n > kMaxArray) {
            return false;
        }
        p.floats = n;
        return true;
    }
    return false;
}

// The result points into desc.params, so it is good until params grows. Its distance from the
// start is the parameter's index, which serves as its Handle and as its place in values_ and
// textures_.
const EffectParam* findParam(const EffectDesc& desc, std::string_view name) {
    for (const EffectParam& p : desc.params) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

std::string uniformDeclaration(const EffectParam& p) {
    switch (p.type) {
    case EffectParam::kVector:
        return "uniform vec" + std::to_string(p.columns) + " " + p.name + ";\n";
    case EffectParam::kMatrix:
        return "uniform mat4 " + p.name + ";\n";
    // The shader reaches a texture through a sampler, which effectShaderSource declares under the
    // sampler's own name.
    case EffectParam::kTexture:
        return "";
    case EffectParam::kFloat:
        break;
    }
    return p.floats == 1 ? "uniform float " + p.name + ";\n"
                         : "uniform float " + p.name + "[" + std::to_string(p.floats) + "];\n";
}

}  // namespace

// Reads one statement per line, except in a shader body, whose lines are copied until a lone end.
// Parameters and shaders must be defined above the line that refers to them, and a state belongs
// to the last pass read. On failure error names the line and out stays partly filled.
bool parseEffect(std::string_view text, EffectDesc& out, std::string& error) {
    out = EffectDesc{};
    int32_t lineNo = 0;
    EffectShader* open = nullptr;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    // Parameters and samplers share one set of names, since both turn into names in the same GLSL
    // source.
    auto nameTaken = [&out](std::string_view name) {
        return findParam(out, name) != nullptr ||
               std::any_of(out.samplers.begin(), out.samplers.end(),
                           [name](const EffectSampler& s) { return s.name == name; });
    };
    size_t at = 0;
    // Without a further newline end is the text size and at becomes one more, which ends the loop.
    // An empty text still gives one empty line and then fails for want of a technique.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        const std::vector<std::string_view> w = platform::os::splitWords(line);
        // Nothing in a body is parsed, not even lines starting with #, so GLSL directives arrive
        // intact.
        if (open != nullptr) {
            if (w.size() == 1 && w[0] == "end") {
                open = nullptr;
            } else {
                open->source.append(line);
                open->source.push_back('\n');
            }
            continue;
        }
        if (w.empty() || w[0].starts_with("#")) {
            continue;
        }
        const std::string_view keyword = w[0];
        if (keyword == "param") {
            EffectParam p;
            if (w.size() != 3 || !parseParamType(w[1], p)) {
                return fail("param <float|float[N]|float2|float3|float4|float4x4|texture> <name>");
            }
            if (!validName(w[2]) || nameTaken(w[2])) {
                return fail("bad or repeated name '" + std::string(w[2]) + "'");
            }
            p.name = std::string(w[2]);
            out.params.push_back(std::move(p));
        } else if (keyword == "sampler") {
            EffectSampler s;
            if (w.size() != 4 || !validName(w[1]) || nameTaken(w[1])) {
                return fail("sampler <name> texture <param> | sampler <name> stage <0..3>");
            }
            s.name = std::string(w[1]);
            if (w[2] == "texture") {
                const EffectParam* p = findParam(out, w[3]);
                if (p == nullptr || p->type != EffectParam::kTexture) {
                    return fail("'" + std::string(w[3]) + "' is no texture parameter");
                }
                // Stage samplers read units 0 to 3 and do not count here; those of texture
                // parameters each take a unit of their own.
                const auto bound = std::count_if(out.samplers.begin(), out.samplers.end(),
                                                 [](const EffectSampler& e) {
                                                     return !e.texture.empty();
                                                 });
                if (static_cast<uint32_t>(bound) >= kMaxParamTextures) {
                    return fail("more than 4 samplers of texture parameters");
                }
                s.texture = std::string(w[3]);
            } else if (w[2] == "stage") {
                uint32_t stage = 0;
                if (!parseUnsigned(w[3], stage) || stage > 3) {
                    return fail("stage must be 0 to 3");
                }
                s.stage = static_cast<int32_t>(stage);
            } else {
                return fail("sampler <name> texture <param> | sampler <name> stage <0..3>");
            }
            out.samplers.push_back(std::move(s));
        } else if (keyword == "vertex" || keyword == "fragment") {
            if (w.size() != 2 || !validName(w[1])) {
                return fail(std::string(keyword) + " <name>");
            }
            const bool fragment = keyword == "fragment";
            // A vertex and a fragment shader may share a name, so both name and kind are compared.
            for (const EffectShader& s : out.shaders) {
                if (s.name == w[1] && s.fragment == fragment) {
                    return fail("shader '" + std::string(w[1]) + "' defined twice");
                }
            }
            out.shaders.push_back({std::string(w[1]), fragment, {}, lineNo + 1});
            // The pointer into the vector stays valid because no shader is added until end closes
            // this one.
            open = &out.shaders.back();
        } else if (keyword == "technique") {
            if (w.size() != 2 || !validName(w[1])) {
                return fail("technique <name>");
            }
            out.techniques.push_back({std::string(w[1]), {}});
        } else if (keyword == "pass") {
            if (out.techniques.empty()) {
                return fail("pass outside a technique");
            }
            if (w.size() != 4) {
                return fail("pass <name> <vertex shader> <fragment shader>");
            }
            auto defined = [&out](std::string_view name, bool fragment) {
                return std::any_of(out.shaders.begin(), out.shaders.end(),
                                   [&](const EffectShader& s) {
                                       return s.name == name && s.fragment == fragment;
                                   });
            };
            if (!defined(w[2], false)) {
                return fail("no vertex shader '" + std::string(w[2]) + "'");
            }
            if (!defined(w[3], true)) {
                return fail("no fragment shader '" + std::string(w[3]) + "'");
            }
            out.techniques.back().passes.push_back(
                {std::string(w[1]), std::string(w[2]), std::string(w[3]), {}});
        } else if (keyword == "state") {
            if (out.techniques.empty() || out.techniques.back().passes.empty()) {
                return fail("state outside a pass");
            }
            uint32_t value = 0;
            // The word count is tested inside the search, so a wrong count matches no state and
            // w[1] is not read.
            const auto it = std::find_if(std::begin(kStates), std::end(kStates),
                                         [&](const StateName& s) { return w.size() == 3 && s.name == w[1]; });
            if (it == std::end(kStates) || !parseUnsigned(w[2], value)) {
                return fail("state <render state> <decimal value>");
            }
            out.techniques.back().passes.back().states.emplace_back(it->state, value);
        } else if (keyword == "reach") {
            float reach = 0.0f;
            // Written as a negated comparison so that nan fails as well; isfinite then rejects
            // inf.
            if (w.size() != 2 || !parseFloat(w[1], reach) || !(reach > 0.0f) ||
                !std::isfinite(reach)) {
                return fail("reach <distance above 0, in texture coordinates>");
            }
            out.reach = reach;
        } else {
            return fail("unknown statement '" + std::string(keyword) + "'");
        }
    }
    if (open != nullptr) {
        return fail("shader '" + open->name + "' has no end");
    }
    if (out.techniques.empty()) {
        return fail("no technique");
    }
    // ShaderEffect looks for its shared sampler in the first pass of the first technique, and
    // begin expects passes to run, so an empty technique is an error.
    for (const EffectTechniqueDesc& t : out.techniques) {
        if (t.passes.empty()) {
            return fail("technique '" + t.name + "' has no pass");
        }
    }
    return true;
}

// Joins the prelude, the uniforms and the body in that order, so that the body can use what stands
// before it. Each shader gets the declarations of all parameters and samplers; the ones a program
// does not use have no location when create asks for them.
std::string effectShaderSource(const EffectDesc& desc, const EffectShader& shader) {
    std::string s = "#version 330 core\n";
    if (!shader.fragment) {
        // vellisFromClip flips y and turns depth 0..w into -w..w, so z = 0 gives -w.
        // vellisFromScreen does the like for pixel positions, whose y already runs down: in a
        // viewport at 0 that is 800 wide, x = 399.5 gives 0. Stored colours are the bytes B, G, R,
        // A, hence the swizzle.
        s += "layout(location = 0) in vec4 aPosition;\n"
             "layout(location = 1) in vec3 aNormal;\n"
             "layout(location = 2) in vec4 vellis_StoredColor;\n"
             "layout(location = 3) in vec2 aTex0;\n"
             "layout(location = 4) in vec2 aTex1;\n"
             "uniform vec4 vellis_Viewport;\n"
             "#define aColor (vellis_StoredColor.bgra)\n"
             "vec4 vellisFromClip(vec4 c) { return vec4(c.x, -c.y, c.z * 2.0 - c.w, c.w); }\n"
             "vec4 vellisFromScreen(vec4 p) {\n"
             "  float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n"
             "  vec2 q = (p.xy + 0.5 - vellis_Viewport.xy) / vellis_Viewport.zw * 2.0 - 1.0;\n"
             "  return vec4(q * w, (p.z * 2.0 - 1.0) * w, w);\n"
             "}\n";
    } else {
        s += "out vec4 vellis_Color;\n";
    }
    for (const EffectParam& p : desc.params) {
        s += uniformDeclaration(p);
    }
    for (const EffectSampler& sampler : desc.samplers) {
        s += "uniform sampler2D " + sampler.name + ";\n";
    }
    if (desc.reach > 0.0f) {
        // The shortest text that reads back as the same float (at most 15
        // characters), made a GLSL float literal.
        char text[32];
        std::string literal(text, std::to_chars(text, text + sizeof text, desc.reach).ptr);
        // to_chars writes 2.0 as 2, which GLSL reads as an int, so .0 is added. 0.5 and 1e-05 are
        // float literals as they stand.
        if (literal.find_first_of(".e") == std::string::npos) {
            literal += ".0";
        }
        s += "const float vellis_Reach = " + literal + ";\n";
    }
    // In GLSL 3.30 the line after #line has the number given, so compile messages use the
    // numbering of the effect file, however long the prelude is.
    s += "#line " + std::to_string(shader.line) + "\n";
    s += shader.source;
    return s;
}

// ---- ShaderEffect ----

struct ShaderEffect::Pass final : PassProgram {
    // A parameter that this program uses; param indexes desc_.params and values_ of the effect.
    struct Uniform {
        GLint location = -1;
        uint32_t param = 0;
    };
    GLuint program = 0;
    GLint viewport = -1;
    std::vector<Uniform> uniforms;
    std::vector<std::pair<uint32_t, uint32_t>> textureUnits;  // param, unit
    std::vector<std::pair<RS, uint32_t>> states;
    // Not owned. The effect holds its passes and is on the heap before the first is made, so the
    // address stays good.
    ShaderEffect* effect = nullptr;
    // The effect's version_ at the last upload; 0 means that nothing has been sent.
    uint64_t sentVersion = 0;
    Viewport sentViewport;
    GLuint sampler = 0;  // linear, clamped: the pass's own textures

    unsigned int glProgram() const override { return program; }
    // glUniform calls write to the program in use, so glProgram() must be current before this
    // runs. A program keeps its uniforms between draws, so they are sent only after a change.
    // Texture units are shared with the rest of the context and are bound each time.
    void apply(const Viewport& vp, const Device& device) override {
        // The test for 0 makes a new pass send its viewport even when it equals the default in
        // sentViewport.
        if (vp != sentViewport || sentVersion == 0) {
            glUniform4f(viewport, static_cast<float>(vp.x), static_cast<float>(vp.y),
                        static_cast<float>(vp.width), static_cast<float>(vp.height));
            sentViewport = vp;
        }
        if (sentVersion != effect->version_) {
            for (const Uniform& u : uniforms) {
                const EffectParam& p = effect->desc_.params[u.param];
                const float* v = effect->values_[u.param].data();
                switch (p.type) {
                case EffectParam::kMatrix:
                    // GL_FALSE passes the 16 floats in stored order, which GL reads as columns.
                    glUniformMatrix4fv(u.location, 1, GL_FALSE, v);
                    break;
                case EffectParam::kVector:
                    if (p.columns == 2) {
                        glUniform2fv(u.location, 1, v);
                    } else if (p.columns == 3) {
                        glUniform3fv(u.location, 1, v);
                    } else {
                        glUniform4fv(u.location, 1, v);
                    }
                    break;
                case EffectParam::kFloat:
                    glUniform1fv(u.location, static_cast<GLsizei>(p.floats), v);
                    break;
                case EffectParam::kTexture:
                    break;
                }
            }
            // One version covers all parameters, so a change to one resends every uniform of the
            // pass.
            sentVersion = effect->version_;
        }
        for (const auto& [param, unit] : textureUnits) {
            BaseTexture* t = effect->textures_[param];
            glActiveTexture(GL_TEXTURE0 + unit);
            // The shaders declare sampler2D, so a cube texture is treated like an empty slot and
            // the unit gets texture 0.
            glBindTexture(GL_TEXTURE_2D,
                          t != nullptr && !t->isCube() ? device.textureName(*t) : 0);
            // A sampler object overrides the filter and wrap settings of the texture on its unit.
            glBindSampler(unit, sampler);
        }
    }
};


ShaderEffect::ShaderEffect(Device& device) : device_(device) {}

ShaderEffect::~ShaderEffect() {
    // The device may still point at one of these passes and must let go of it before they are
    // destroyed. A pass of another effect is left in place.
    if (device_.passProgram() != nullptr) {
        for (auto& technique : passes_) {
            for (Pass& pass : technique) {
                if (device_.passProgram() == &pass) {
                    device_.setPassProgram(nullptr);
                }
            }
        }
    }
    for (auto& technique : passes_) {
        for (Pass& pass : technique) {
            glDeleteProgram(pass.program);
        }
    }
    // The passes all carry the same sampler name, so it is deleted once, through the first.
    if (!passes_.empty() && !passes_[0].empty() && passes_[0][0].sampler != 0) {
        glDeleteSamplers(1, &passes_[0][0].sampler);
    }
    // Gives back the references that setTexture took.
    for (BaseTexture* t : textures_) {
        if (t != nullptr) {
            t->release();
        }
    }
}

HRESULT ShaderEffect::create(Device& device, std::string_view text,
                             std::unique_ptr<ShaderEffect>& out, std::string* errors) {
    // A previous effect in out is destroyed first, and out stays empty unless parsing, compiling
    // and linking all succeed. On failure the local effect is destroyed on return, and its
    // destructor deletes the programs made so far.
    out.reset();
    std::unique_ptr<ShaderEffect> effect(new ShaderEffect(device));
    std::string error;
    if (!parseEffect(text, effect->desc_, error)) {
        if (errors != nullptr) {
            *errors = error;
        }
        return D3DERR_INVALIDCALL;
    }
    const EffectDesc& desc = effect->desc_;
    effect->values_.resize(desc.params.size());
    effect->textures_.assign(desc.params.size(), nullptr);
    for (size_t i = 0; i < desc.params.size(); ++i) {
        effect->values_[i].assign(desc.params[i].floats, 0.0f);
    }
    // Each shader compiles once, whatever number of passes use it.
    std::map<std::pair<std::string, bool>, GLuint> compiled;
    std::string log;
    for (const EffectShader& shader : desc.shaders) {
        std::string shaderLog;
        const GLuint name = compileShaderStage(shader.fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER,
                                               effectShaderSource(desc, shader), &shaderLog);
        // The loop goes on after a failure, so errors lists each shader that does not compile. The
        // added text is never empty, even if the compiler log is, and a non-empty log keeps the
        // linking below from starting.
        if (name == 0) {
            log += (shader.fragment ? "fragment " : "vertex ") + shader.name + ": " + shaderLog;
        }
        compiled[{shader.name, shader.fragment}] = name;
    }
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    effect->passes_.resize(desc.techniques.size());
    // log is tested between techniques, so after a link failure the remaining passes of that
    // technique still add their own messages.
    for (size_t t = 0; t < desc.techniques.size() && log.empty(); ++t) {
        for (const EffectPassDesc& passDesc : desc.techniques[t].passes) {
            Pass pass;
            pass.effect = effect.get();
            pass.sampler = sampler;
            pass.states = passDesc.states;
            pass.program = glCreateProgram();
            glAttachShader(pass.program, compiled[{passDesc.vertex, false}]);
            glAttachShader(pass.program, compiled[{passDesc.fragment, true}]);
            // GL applies this binding at link time, so it has to come before glLinkProgram.
            glBindFragDataLocation(pass.program, 0, "vellis_Color");
            glLinkProgram(pass.program);
            GLint ok = 0;
            glGetProgramiv(pass.program, GL_LINK_STATUS, &ok);
            if (ok == 0) {
                GLint length = 0;
                glGetProgramiv(pass.program, GL_INFO_LOG_LENGTH, &length);
                // At least one character, for a driver that reports length 0. c_str() below drops
                // the terminator that GL writes into the text.
                std::string info(static_cast<size_t>(std::max(length, 1)), '\0');
                glGetProgramInfoLog(pass.program, length, nullptr, info.data());
                log += "pass " + passDesc.name + ": " + info.c_str();
            }
            // The glUniform1i calls below write to the current program.
            glUseProgram(pass.program);
            pass.viewport = glGetUniformLocation(pass.program, "vellis_Viewport");
            for (uint32_t i = 0; i < desc.params.size(); ++i) {
                const GLint at = glGetUniformLocation(pass.program, desc.params[i].name.c_str());
                // Location -1 means that the program does not use the parameter, so apply need not
                // send it.
                if (at >= 0 && desc.params[i].type != EffectParam::kTexture) {
                    pass.uniforms.push_back({at, i});
                }
            }
            uint32_t unit = kFirstParamUnit;
            for (const EffectSampler& s : desc.samplers) {
                const GLint at = glGetUniformLocation(pass.program, s.name.c_str());
                // Stages are fixed units that the device fills. An unused sampler has location -1,
                // which glUniform1i ignores; one of a texture parameter still takes its unit, so
                // the numbering is the same in each pass.
                if (s.stage >= 0) {
                    glUniform1i(at, s.stage);
                    continue;
                }
                // findParam cannot return null here, since parseEffect found this parameter when
                // it accepted the sampler.
                const auto param = static_cast<uint32_t>(findParam(desc, s.texture) - desc.params.data());
                glUniform1i(at, static_cast<GLint>(unit));
                pass.textureUnits.emplace_back(param, unit);
                ++unit;
            }
            glUseProgram(0);
            effect->passes_[t].push_back(std::move(pass));
        }
    }
    for (const auto& [key, name] : compiled) {
        if (name != 0) {
            // GL keeps a deleted shader alive while a program has it attached, so the linked
            // programs are not affected.
            glDeleteShader(name);
        }
    }
    // The device binds its own program again at its next draw.
    device.setPassProgram(nullptr);
    // With a pass in the first technique the destructor deletes the sampler; without one, this is
    // the last place that knows its name.
    if (effect->passes_.empty() || effect->passes_[0].empty()) {
        glDeleteSamplers(1, &sampler);
    }
    if (!log.empty()) {
        if (errors != nullptr) {
            *errors = log;
        }
        return D3DERR_INVALIDCALL;
    }
    out = std::move(effect);
    return S_OK;
}

ShaderEffect::Handle ShaderEffect::techniqueByName(std::string_view name) const {
    for (size_t i = 0; i < desc_.techniques.size(); ++i) {
        // Of several techniques with one name, the first is found.
        if (desc_.techniques[i].name == name) {
            return static_cast<Handle>(i);
        }
    }
    return kNone;
}

ShaderEffect::Handle ShaderEffect::parameterByName(std::string_view name) const {
    const EffectParam* p = findParam(desc_, name);
    return p != nullptr ? static_cast<Handle>(p - desc_.params.data()) : kNone;
}

HRESULT ShaderEffect::setTechnique(Handle technique) {
    // Refused between begin and end, because the states saved by begin and the index of the active
    // pass belong to the current technique.
    if (technique < 0 || static_cast<size_t>(technique) >= passes_.size() || begun_) {
        return D3DERR_INVALIDCALL;
    }
    technique_ = technique;
    return S_OK;
}

// Calls go begin, then beginPass and endPass for each pass, then end. Before any pass runs, this
// saves the present value of each render state that the technique's passes set, once per state, so
// that end can put it back. The flags are ignored.
HRESULT ShaderEffect::begin(uint32_t* passes, uint32_t /*flags*/) {
    if (begun_) {
        return D3DERR_INVALIDCALL;
    }
    begun_ = true;
    saved_.clear();
    for (const Pass& pass : passes_[static_cast<size_t>(technique_)]) {
        for (const auto& [state, value] : pass.states) {
            if (std::none_of(saved_.begin(), saved_.end(),
                             [state = state](const auto& s) { return s.first == state; })) {
                saved_.emplace_back(state, device_.renderState(state));
            }
        }
    }
    if (passes != nullptr) {
        *passes = static_cast<uint32_t>(passes_[static_cast<size_t>(technique_)].size());
    }
    return S_OK;
}

// Sets the states of the pass and makes its program the device's. endPass does not undo states, so
// those of an earlier pass stay in force unless this one sets them again.
HRESULT ShaderEffect::beginPass(uint32_t pass) {
    auto& list = passes_[static_cast<size_t>(technique_)];
    if (!begun_ || activePass_ >= 0 || pass >= list.size()) {
        return D3DERR_INVALIDCALL;
    }
    Pass& p = list[pass];
    for (const auto& [state, value] : p.states) {
        device_.setRenderState(state, value);
    }
    activePass_ = static_cast<int32_t>(pass);
    // The device is given the address of the pass, so passes_ must not be resized once create is
    // done.
    device_.setPassProgram(&p);
    return S_OK;
}

HRESULT ShaderEffect::endPass() {
    if (activePass_ < 0) {
        return D3DERR_INVALIDCALL;
    }
    activePass_ = -1;
    device_.setPassProgram(nullptr);
    return S_OK;
}

HRESULT ShaderEffect::end() {
    if (!begun_) {
        return D3DERR_INVALIDCALL;
    }
    // A pass left open is closed first, so that the device does not go on drawing with its
    // program.
    if (activePass_ >= 0) {
        endPass();
    }
    for (const auto& [state, value] : saved_) {
        device_.setRenderState(state, value);
    }
    begun_ = false;
    return S_OK;
}

// All setters of numbers end here. A negative Handle, as for an unknown name, is refused, which is
// why the setters by name pass it on. Any other Handle must be an index that parameterByName gave
// for this effect.
HRESULT ShaderEffect::setFloats(Handle param, const float* values, uint32_t count) {
    if (param < 0 || desc_.params[static_cast<size_t>(param)].type == EffectParam::kTexture) {
        return D3DERR_INVALIDCALL;
    }
    std::vector<float>& stored = values_[static_cast<size_t>(param)];
    // Surplus values are dropped and missing ones keep what was stored: for a float[4], 6 values
    // store 4, and 2 values change the first two.
    const uint32_t n = std::min(count, static_cast<uint32_t>(stored.size()));
    std::copy(values, values + n, stored.begin());
    // Makes each pass send its uniforms again at its next apply.
    ++version_;
    return S_OK;
}

HRESULT ShaderEffect::setFloat(std::string_view name, float value) {
    return setFloats(parameterByName(name), &value, 1);
}

HRESULT ShaderEffect::setFloatArray(std::string_view name, const float* values, uint32_t count) {
    return setFloats(parameterByName(name), values, count);
}

HRESULT ShaderEffect::setFloatArray(Handle param, const float* values, uint32_t count) {
    return setFloats(param, values, count);
}

HRESULT ShaderEffect::setVector(std::string_view name, const Vector4& value) {
    const Handle param = parameterByName(name);
    // An unknown name goes on to setFloats, which rejects it; a known one must be a vector. The
    // shader gets just its declared columns of the four values.
    if (param >= 0 && desc_.params[static_cast<size_t>(param)].type != EffectParam::kVector) {
        return D3DERR_INVALIDCALL;
    }
    const float v[4] = {value.x, value.y, value.z, value.w};
    return setFloats(param, v, 4);
}

HRESULT ShaderEffect::setMatrix(std::string_view name, const Matrix& value) {
    const Handle param = parameterByName(name);
    if (param >= 0 && desc_.params[static_cast<size_t>(param)].type != EffectParam::kMatrix) {
        return D3DERR_INVALIDCALL;
    }
    return setFloats(param, value.m.data(), 16);
}

HRESULT ShaderEffect::setValue(std::string_view name, const void* data, uint32_t bytes) {
    float v[kMaxArray] = {};
    // Counts whole floats, so 10 bytes give 2. What lies beyond 64 floats is left out, as no
    // parameter holds more.
    const uint32_t n = std::min<uint32_t>(bytes / 4, kMaxArray);
    std::memcpy(v, data, size_t{n} * 4);
    return setFloats(parameterByName(name), v, n);
}

HRESULT ShaderEffect::setTexture(std::string_view name, BaseTexture* texture) {
    const Handle param = parameterByName(name);
    if (param < 0 || desc_.params[static_cast<size_t>(param)].type != EffectParam::kTexture) {
        return D3DERR_INVALIDCALL;
    }
    BaseTexture*& slot = textures_[static_cast<size_t>(param)];
    // addRef comes before release, so that setting the texture a slot already holds cannot drop
    // its last reference in between. version_ stays as it is, because apply binds textures each
    // time.
    if (texture != nullptr) {
        texture->addRef();
    }
    if (slot != nullptr) {
        slot->release();
    }
    slot = texture;
    return S_OK;
}

void ShaderEffect::onLostDevice() {
    for (BaseTexture*& slot : textures_) {
        // Direct3D 9 requires default-pool resources to be released before a device reset. The
        // slot is cleared so that the destructor does not release it again; textures of other
        // pools stay set.
        if (slot != nullptr && slot->pool() == Pool::Default) {
            slot->release();
            slot = nullptr;
        }
    }
}

const float* ShaderEffect::floats(std::string_view name) const {
    const Handle param = parameterByName(name);
    // Points at the stored values, which later setters change in place. An unknown name gives
    // null.
    return param >= 0 ? values_[static_cast<size_t>(param)].data() : nullptr;
}

BaseTexture* ShaderEffect::texture(std::string_view name) const {
    const Handle param = parameterByName(name);
    // No reference is added, so a caller that keeps the texture must add its own. Null also stands
    // for an empty slot or a parameter that is no texture.
    return param >= 0 ? textures_[static_cast<size_t>(param)] : nullptr;
}

}  // namespace platform::gfx
