#pragma once
// The sprite side of the image commands for tests and benchmarks: a texture
// cache, the sprite batches over a recording quad stream, the circle
// collections and their image-command target, installed as the globals for
// the scope's lifetime; textures are made at a given size instead of loaded.
// Objects showing their images must be gone before the scope ends.

#include <cstdint>
#include <memory>
#include <vector>

#include "Src/render/texture.h"
#include "Src/runtime/image_commands.h"
#include "Src/sprites/image_command_link.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "tests/sprites/recording_quad_stream.h"

namespace sprite_test {

class SpriteServicesScope {
public:
    SpriteServicesScope() {
        textureManager = new TextureManager();
        spriteManagerManager =
            new SpriteManagerManager(std::make_unique<RecordingQuadStream>(&calls_, false));
        spriteCircleManagerManager = new SpriteCircleManagerManager();
        setImageCommandTarget(&link);
    }
    ~SpriteServicesScope() {
        setImageCommandTarget(nullptr);
        delete spriteCircleManagerManager;
        spriteCircleManagerManager = nullptr;
        delete spriteManagerManager;
        spriteManagerManager = nullptr;
        delete textureManager;
        textureManager = nullptr;
    }
    SpriteServicesScope(const SpriteServicesScope&) = delete;
    SpriteServicesScope& operator=(const SpriteServicesScope&) = delete;

    // A cached texture of side × side texels under the image's name, and a
    // sprite batch and circle collection showing it, as if loaded.
    static void addTexture(const char* image, uint32_t side) {
        const NameId name = NameId::intern(image);
        std::shared_ptr<Texture> texture = textureManager->create(name);
        texture->create(side, side, platform::gfx::Format::A8R8G8B8);
        spriteManagerManager->create(name)->setTexture(texture);
        spriteCircleManagerManager->create(name)->setTexture(texture);
    }

    SpriteImageCommands link;

private:
    std::vector<Call> calls_;
};

}  // namespace sprite_test
