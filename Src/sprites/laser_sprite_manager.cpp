/*
 * Groups lasers by texture into layers and draws them level by level. createLaserSprite finds or
 * makes the layer of a texture and adds a sprite to it. Once per frame update drops the vanished
 * sprites and sorts the visible ones into buckets. render then walks the layers, and draw hands
 * one bucket at a time back to drawSprites, which writes the quads into the stream that the layers
 * share. update has to run before hasEntriesAtLevel and render, since both read the buckets it
 * filled.
 */
#include "Src/sprites/laser_sprite_manager.h"

#include <cstring>

#include "Src/core/frame_counter.h"
#include "Src/render/texture.h"
#include "shared/debug_info.h"

LaserSpriteManagerManager* laserSpriteManagerManager = nullptr;

namespace {

constexpr int kLaserDrawOrder[] = {1, 2, 4, 3, 5};

}  // namespace

// ---- LaserSpriteManager ----

LaserSpriteManager::~LaserSpriteManager() {
    // update has already deleted the vanished sprites and taken them off the list, so what is left
    // here is deleted exactly once.
    for (LaserSprite* sprite : sprites_) {
        delete sprite;
    }
}

// The layer owns the sprite from here on. The returned pointer stays valid until the first update
// after the sprite vanishes, or until the layer goes.
LaserSprite* LaserSpriteManager::createSprite() {
    if (sprites_.capacity() < kFirstCapacity) {
        // Several lasers at once later in play do not grow the list then.
        sprites_.reserve(kFirstCapacity);
    }
    auto* sprite = new LaserSprite();
    sprites_.push_back(sprite);
    return sprite;
}

void LaserSpriteManager::setTexture(std::shared_ptr<Texture> texture) {
    texture_ = std::move(texture);
    // A null texture keeps the former size; the size is what createLaserSprite divides pixel
    // positions by.
    if (texture_ != nullptr) {
        texWidth_ = static_cast<float>(texture_->imageInfo().width);
        texHeight_ = static_cast<float>(texture_->imageInfo().height);
    }
}

void LaserSpriteManager::update() {
    const bool outside =
        buckets_.rebuild(sprites_, [](const LaserSprite& s, int& level, int& kind) {
            // A hidden sprite is only passed over for this frame: it stays in the list and is
            // bucketed again once visible.
            if (!s.isVisible()) {
                return Placement::Skip;
            }
            level = s.drawLevel_;
            kind = s.imgState_;
            // The test keeps the bucket index inside the table: level 99 with kind 7 is slot 99 *
            // 8 + 7 = 799, the last one, while level 100 is reported as outside.
            return level >= 0 && level < kLevels && kind < kKinds ? Placement::Bucket
                                                                  : Placement::Outside;
        });
    // Logged once per layer, since a misplaced sprite would otherwise write the line every frame.
    if (outside && !outOfTableLogged_) {
        outOfTableLogged_ = true;
        writeDebugLine("LaserSpriteManager " + std::to_string(getId()) +
                       ": laser sprites outside levels 0-99 or blend kinds 0-7 are not drawn");
    }
}

int LaserSpriteManager::draw(int level, int imgState) {
    const std::vector<LaserSprite*>& bucket = buckets_.at(level, imgState);
    if (bucket.empty() || texture_ == nullptr || owner_ == nullptr) {
        return 0;
    }
    owner_->stream().setTextureAndState(*texture_, getId(), imgState);
    return owner_->drawSprites(bucket);
}

// ---- LaserSpriteManagerManager ----

LaserSpriteManagerManager::LaserSpriteManagerManager(std::unique_ptr<QuadStream> stream)
    : stream_(stream != nullptr ? std::move(stream) : makeDeviceQuadStream()) {
    createBuffers();
}

LaserSpriteManagerManager::~LaserSpriteManagerManager() {
    writeDebugLine("LaserSpriteManagers " + std::to_string(count()));
    releaseBuffers();
}

LaserSpriteManagerManager::Ptr LaserSpriteManagerManager::create(NameId name) {
    Ptr layer = ResourceManager::create(name);
    // draw reaches the shared stream through owner_ and draws nothing while it is null, so both
    // ways of creating a layer have to set it.
    layer->owner_ = this;
    return layer;
}

LaserSpriteManagerManager::Ptr LaserSpriteManagerManager::createUnnamed() {
    Ptr layer = ResourceManager::createUnnamed();
    layer->owner_ = this;
    return layer;
}

LaserSprite* LaserSpriteManagerManager::createLaserSprite(const std::string& textureName, float x,
                                                          float y, float headWidth, float width,
                                                          float left, float top, float texWidth,
                                                          float texHeight, int trailDelay,
                                                          int segments) {
    const Ptr layer = getOrCreateManager(textureName);
    LaserSprite* sprite = layer->createSprite();
    const float tw = layer->texWidth_;
    const float th = layer->texHeight_;
    // The texture rectangle comes in pixels and is passed on as fractions of the layer's texture:
    // left 64 in a texture 256 wide becomes 0.25.
    sprite->init(trailDelay, x, y, headWidth, width, left / tw, top / th, texWidth / tw,
                 texHeight / th, segments);
    return sprite;
}

LaserSpriteManagerManager::Ptr LaserSpriteManagerManager::getOrCreateManager(
    const std::string& textureName) {
    if (Ptr hit = findCachedByName(textureName)) {
        return hit;
    }
    Ptr layer = create(NameId::intern(textureName));
    if (textureManager != nullptr) {
        layer->setTexture(textureManager->getTexture(textureName, 2, 1));
    }
    return layer;
}

void LaserSpriteManagerManager::releaseBuffers() {
    stream_->release();
}

HRESULT LaserSpriteManagerManager::createBuffers() {
    return stream_->create();
}

void LaserSpriteManagerManager::update() {
    for (const auto& [id, layer] : byId_) {
        layer->update();
    }
}

bool LaserSpriteManagerManager::hasEntriesAtLevel(int level) const {
    // Checked here because levelCount indexes its array directly. A true answer means bucketed
    // sprites, which may still be hidden with their layer or be of a kind that render leaves out.
    if (level < 0 || level >= LaserSpriteManager::kLevels) {
        return false;
    }
    for (const auto& [id, layer] : byId_) {
        if (layer->levelCount(level) > 0) {
            return true;
        }
    }
    return false;
}

void LaserSpriteManagerManager::render(int level) {
    stream_->bind();
    for (const auto& [id, layer] : byId_) {
        if (!layer->isVisible() || layer->sprites().empty()) {
            continue;
        }
        for (const int kind : kLaserDrawOrder) {
            layer->draw(level, kind);
        }
    }
}

int LaserSpriteManagerManager::drawSprites(const std::vector<LaserSprite*>& sprites) {
    uint32_t quads = 0;
    for (const LaserSprite* sprite : sprites) {
        // The head entry has no quad, and the clamp keeps an empty sprite from counting as -1:
        // entry counts 4, 1 and 3 give 3 + 0 + 2 = 5 quads.
        quads += static_cast<uint32_t>(std::max(sprite->entryCount_ - 1, 0));
    }
    if (frameCounter != nullptr && frameCounter->isReplaySkipFrame()) {
        return 0;
    }
    if (quads == 0) {
        return 0;
    }
    stream_->setCulling(false);
    // The run may be split between two locks: the cursor carries on where the
    // last piece stopped.
    size_t spriteAt = 0;
    int32_t entryAt = 1;
    const HRESULT hr = stream_->writeAndDraw(quads, [&](SpriteVertex* out, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            // A loop rather than a single test, as several sprites in a row may have no quads.
            // With counts 4, 1 and 3 split into pieces of 2 and 3 quads, the second piece starts
            // at entry 3 of the first sprite, skips the second sprite and ends with entries 1 and
            // 2 of the third. The quad total bounds the walk, so spriteAt stays inside the list.
            while (entryAt >= sprites[spriteAt]->entryCount_) {
                ++spriteAt;
                entryAt = 1;
            }
            const LaserSpriteEntry* entry =
                sprites[spriteAt]->entries_[static_cast<size_t>(entryAt)];
            std::memcpy(out + 4 * i, entry->vertices_, QuadStream::kQuadBytes);
            ++entryAt;
        }
    });
    stream_->setCulling(true);
    return hr;
}
