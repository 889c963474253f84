/*
 * Renders chosen frames of one sprite effect and returns them as pixel arrays. play enters the
 * game folder, creates a device and the managers, sets the globals that point to them, steps the
 * effect with update and copies the back buffer at each requested frame. Afterwards it takes
 * everything down and returns to the earlier folder. Globals and working directory belong to the
 * whole process, so two calls must not overlap.
 */
#include "tools/effect_viewer.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "Src/core/archive_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/sprites/bm_effect.h"
#include "platform/gfx/device.h"
#include "platform/ui/window.h"
#include "shared/string_conv.h"

namespace effect_viewer {

namespace {

namespace gfx = platform::gfx;

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 576;
constexpr uint32_t kBackground = 0xFF101828u;

bool makeDevice(std::unique_ptr<gfx::Device>& device) {
    // The static creates the window once per process. A failed first attempt is remembered too, so
    // later calls also return false.
    static const bool window =
        platform::ui::createMainWindow("vellis_fxview", {0, 0, kWidth, kHeight}, false);
    if (!window) {
        return false;
    }
    gfx::PresentParameters params;
    params.windowed = true;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    params.backBufferFormat = gfx::Format::A8R8G8B8;
    params.presentationInterval = gfx::present_interval::kImmediate;
    return SUCCEEDED(gfx::Device::create(gfx::systemAdapter(), params, 0x40, device));
}

// What the game's sprite pass sets before its layers.
void spritePassStates(gfx::Device& device) {
    device.setViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    device.setRenderState(gfx::RS::ZEnable, 0);
    device.setRenderState(gfx::RS::ZWriteEnable, 0);
    device.setRenderState(gfx::RS::Lighting, 0);
}

Frame capture(gfx::Device& device, int frame) {
    Frame out{frame, kWidth, kHeight, {}};
    std::vector<uint32_t> full;
    device.readBackBuffer(full);
    const uint32_t pitch = device.presentParameters().backBufferWidth;
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Rows are copied one by one because the buffer's width comes from the device: at 1280
        // pixels, row 2 starts at 2560 and only its first 1024 pixels are kept.
        out.argb.insert(out.argb.end(), full.begin() + y * pitch,
                        full.begin() + y * pitch + kWidth);
    }
    return out;
}

}  // namespace

std::string frameFileName(const std::string& effect, int frame) {
    // Sixteen bytes just hold the underscore, ten digits, ".png" and the terminator. Frame 42 of
    // "spark" gives "spark_000042.png".
    char digits[16];
    std::snprintf(digits, sizeof(digits), "_%06d.png", frame);
    return effect + digits;
}

bool play(const Options& options, std::vector<Frame>& frames, std::string& error) {
    std::error_code ec;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(options.gameDir, ec);
    if (ec) {
        error = options.gameDir + ": " + ec.message();
        return false;
    }
    std::unique_ptr<gfx::Device> device;
    if (!makeDevice(device)) {
        std::filesystem::current_path(previous, ec);
        error = "no graphics device";
        return false;
    }
    createArchiveManager();
    TextureManager textures;
    // The global device is put back at the end; textureManager and bmManager are left null
    // whatever they held before.
    gfx::Device* previousDevice = d3dDevice;
    d3dDevice = device.get();
    textureManager = &textures;
    bmManager = new BMManager(device.get());
    BMEffect* effect = bmManager->createEffect(toWideString(options.effect));
    if (effect == nullptr) {
        error = "no effect " + options.effect + " in " + options.gameDir + "/Contents/bm";
    } else {
        effect->threeD_ = options.threeD ? 1 : 0;
        effect->setLayer(options.layer);
        int played = 0;
        for (const int frame : options.frames) {
            // played carries over between requests, so the frames must ascend. For 0, 10, 10 the
            // effect is drawn before any update, after ten, and again without another step.
            for (; played < frame; ++played) {
                effect->update();
            }
            device->beginScene();
            spritePassStates(*device);
            device->clear(nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, kBackground, 1.0f, 0);
            bmManager->resetWriteOffset();
            if (options.threeD) {
                bmManager->draw3DEffects();
            } else {
                bmManager->drawLayer(options.layer);
            }
            device->endScene();
            frames.push_back(capture(*device, frame));
        }
    }
    // The device goes last because the manager was built on its raw pointer. textures is a local,
    // so its global pointer must be cleared before returning.
    std::exchange(bmManager, nullptr)->release();
    textures.clear();
    textureManager = nullptr;
    d3dDevice = previousDevice;
    destroyArchiveManager();
    device.reset();
    std::filesystem::current_path(previous, ec);
    // After the release this pointer is only compared with null, not followed.
    return effect != nullptr;
}

}  // namespace effect_viewer
