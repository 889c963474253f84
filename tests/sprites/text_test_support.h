#pragma once
// What the text-image tests share: the device on the hidden window as the
// global device with the game font registered, the sprite batches as the
// image commands' target, and a texture's pixels.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/runtime/image_commands.h"
#include "Src/sprites/image_command_link.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/text_texture.h"
#include "platform/gfx/device.h"
#include "tests/render/global_device_scope.h"
#include "tests/sprites/sprite_services_scope.h"

namespace text_test {

inline std::string fontFace() {
    std::ifstream in(MAROVIN_TEST_FONT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For its lifetime: the device as d3dDevice and the game font.
class DeviceScope : public render_test::GlobalDeviceScope {
public:
    DeviceScope() { registerTextFont(fontFace()); }
    ~DeviceScope() { registerTextFont(""); }
};

// For its lifetime: the texture manager, the sprite batches and the image
// commands' target over them as the globals.
using BatchesScope = sprite_test::SpriteServicesScope;

// Level 0 as rows of words.
inline std::vector<uint32_t> pixelsOf(const Texture& texture) {
    platform::gfx::Texture* t = texture.d3dTexture();
    std::vector<uint32_t> out(static_cast<size_t>(t->width(0)) * t->height(0));
    platform::gfx::LockedRect rect;
    EXPECT_EQ(t->lockRect(0, rect, platform::gfx::lock::kReadOnly), S_OK);
    for (uint32_t y = 0; y < t->height(0); ++y) {
        std::memcpy(out.data() + static_cast<size_t>(y) * t->width(0),
                    static_cast<uint8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch,
                    t->width(0) * 4u);
    }
    t->unlockRect(0);
    return out;
}

}  // namespace text_test
