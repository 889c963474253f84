// vellis_fx: checks shader effect files. Each file is parsed and every pass
// compiled and linked on an offscreen device; the techniques (with their
// passes), the parameters and a declared reach are listed.
//
//   vellis_fx FILE...     exit 0 when every file is usable, else 1 (the
//                         reasons of each failing file on stderr); 2 for
//                         a wrong command line
//
// Runs headless with SDL_VIDEODRIVER=offscreen.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <cstdint>

#include "platform/gfx/device.h"
#include "platform/gfx/effect_file.h"
#include "platform/os/file_system.h"
#include "platform/ui/window.h"
#include "tools/cli/command_line.h"

using namespace platform::gfx;

namespace {

// Vectors are named by their column count, and one that has neither 2 nor 3 columns prints as
// float4. A plain float leaves the switch and takes the final return, as would a type value that
// has no case here.
const char* typeName(const EffectParam& p) {
    switch (p.type) {
    case EffectParam::kVector:
        return p.columns == 2 ? "float2" : p.columns == 3 ? "float3" : "float4";
    case EffectParam::kMatrix:
        return "float4x4";
    case EffectParam::kTexture:
        return "texture";
    case EffectParam::kFloat:
        break;
    }
    return "float";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    cli::Reader reader("vellis_fx", std::string("usage: vellis_fx FILE...\n"
                                                "Parses each shader effect file, compiles and links every pass\n"
                                                "offscreen and lists its techniques, passes and parameters.\n") +
                                        cli::kExitStatusText);
    // At least one file is needed, and SIZE_MAX leaves the number of files open.
    reader.operands(files, 1, SIZE_MAX);
    if (const auto code = reader.read(std::vector<std::string>(argv + 1, argv + argc))) {
        return *code;
    }
    if (!platform::ui::createMainWindow("vellis_fx", {0, 0, 64, 64}, false)) {
        std::cerr << "vellis_fx: no GL window\n";
        return cli::kExitFailure;
    }
    PresentParameters params;
    params.windowed = true;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    params.backBufferFormat = Format::A8R8G8B8;
    std::unique_ptr<Device> device;
    if (FAILED(Device::create(systemAdapter(), params, 0x40, device))) {
        std::cerr << "vellis_fx: no device\n";
        return cli::kExitFailure;
    }
    // A failing file only sets this and the loop goes on, so one run reports on every file named.
    int status = 0;
    for (const std::string& path : files) {
        platform::os::FileError fileError;
        const auto bytes = platform::os::readFile(path, platform::os::kDefaultMaxFileBytes, &fileError);
        if (!bytes) {
            std::cerr << path << ": cannot be read: " << fileError.reason << "\n";
            status = 1;
            continue;
        }
        const std::string text(bytes->begin(), bytes->end());
        // Declared inside the loop, so each effect is gone before the next file is read and before
        // the device is released at the end.
        std::unique_ptr<ShaderEffect> effect;
        std::string errors;
        if (FAILED(ShaderEffect::create(*device, text, effect, &errors))) {
            std::cerr << path << ": " << errors << "\n";
            status = 1;
            continue;
        }
        std::cout << path << "\n";
        for (const EffectTechniqueDesc& t : effect->desc().techniques) {
            std::cout << "  technique " << t.name << ":";
            for (const EffectPassDesc& p : t.passes) {
                std::cout << " " << p.name;
            }
            std::cout << "\n";
        }
        for (const EffectParam& p : effect->desc().params) {
            std::cout << "  param " << typeName(p);
            // Only plain floats show an array length: four floats named k print as "param float[4]
            // k", a single one as "param float k".
            if (p.type == EffectParam::kFloat && p.floats > 1) {
                std::cout << "[" << p.floats << "]";
            }
            std::cout << " " << p.name << "\n";
        }
        // The line appears only for a reach above zero; nothing is printed otherwise.
        if (effect->desc().reach > 0.0f) {
            std::cout << "  reach " << effect->desc().reach << "\n";
        }
    }
    // Released by hand because the unique_ptr would otherwise free the device when main returns,
    // which is after the window has been destroyed. The early return for a failed create has no
    // device to release.
    device.reset();
    platform::ui::destroyMainWindow();
    return status;
}
