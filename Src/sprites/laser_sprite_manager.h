#pragma once
// LaserSpriteManager: the laser sprites of one texture, bucketed by draw
// level (0..99) and blend kind (0..7) once per frame; and
// LaserSpriteManagerManager: every such layer, the laser quad buffers and
// the per-level drawing the sprite pass calls after each layer's sprites.
//
// A laser sprite is drawn as its entries' quads (every entry but the head).
// Kinds 1, 2, 4, 3, 5 are drawn, in that order; 0, 6 and 7 are bucketed but
// never drawn; a sprite of level 100 or more or kind 8 or more is not
// bucketed. Buckets keep their capacity, so a steady frame allocates
// nothing. Ownership: a layer owns its sprites (pool blocks); the manager
// holds the layers. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/resource_manager.h"
#include "Src/core/resource_object.h"
#include "Src/objects/laser_sprite.h"
#include "Src/sprites/layered_buckets.h"
#include "Src/sprites/quad_stream.h"

class Texture;
class LaserSpriteManagerManager;

class LaserSpriteManager : public ResourceObject {
public:
    static constexpr int kLevels = 100;
    static constexpr int kKinds = 8;

    LaserSpriteManager() = default;
    ~LaserSpriteManager() override;
    LaserSpriteManager(const LaserSpriteManager&) = delete;
    LaserSpriteManager& operator=(const LaserSpriteManager&) = delete;

    // The bucket (level, kind): texture, draw state, one draw run; 0 when
    // empty or without a texture.
    virtual int draw(int level, int imgState);

    // A new sprite from the laser sprite pool, appended; the caller
    // initialises it.
    LaserSprite* createSprite();
    void setTexture(std::shared_ptr<Texture> texture);
    std::shared_ptr<Texture> getTexture() const { return texture_; }
    // Deletes the vanished sprites, buckets the visible ones.
    void update();
    int32_t count(int level, int imgState) const {
        return static_cast<int32_t>(buckets_.at(level, imgState).size());
    }
    int32_t levelCount(int level) const { return buckets_.layerCount(level); }
    const std::vector<LaserSprite*>& sprites() const { return sprites_; }

    float texWidth_ = 0.0f;
    float texHeight_ = 0.0f;
    LaserSpriteManagerManager* owner_ = nullptr;

private:
    std::shared_ptr<Texture> texture_;
    static constexpr size_t kFirstCapacity = 16;
    std::vector<LaserSprite*> sprites_;
    LayeredBuckets<LaserSprite, kLevels, kKinds> buckets_;
    bool outOfTableLogged_ = false;
};

class LaserSpriteManagerManager : public ResourceManager<LaserSpriteManager> {
public:
    explicit LaserSpriteManagerManager(std::unique_ptr<QuadStream> stream = nullptr);
    // "LaserSpriteManagers" and the layer count; releases the buffers.
    ~LaserSpriteManagerManager() override;

    Ptr create(NameId name) override;
    Ptr createUnnamed() override;

    // A sprite of the texture's layer; the texture rectangle in pixels.
    LaserSprite* createLaserSprite(const std::string& textureName, float x, float y,
                                   float headWidth, float width, float left, float top,
                                   float texWidth, float texHeight, int trailDelay, int segments);
    Ptr getOrCreateManager(const std::string& textureName);
    void releaseBuffers();
    HRESULT createBuffers();

    // Once per frame: every layer's update.
    void update();
    bool hasEntriesAtLevel(int level) const;
    // Binds the laser buffers and draws the level's kinds 1, 2, 4, 3, 5.
    void render(int level);
    // Writes and draws the quads of the sprites; nothing on a replay-skip
    // frame.
    int drawSprites(const std::vector<LaserSprite*>& sprites);

    void resetQuadOffset() { stream_->resetOffset(); }
    QuadStream& stream() { return *stream_; }

private:
    std::unique_ptr<QuadStream> stream_;
};

// The one manager, created by the game initialisation.
extern LaserSpriteManagerManager* laserSpriteManagerManager;
