#pragma once
// SpriteManager: the batch of one image (one texture) with its sprites, and
// SpriteManagerManager: every batch, the shared quad buffers and the sprite
// pass that draws them layer by layer.
//
// Each frame `update` sorts every batch's drawable sprites into buckets by
// layer (0..99) and blend kind (ImgState 0..7 and 9); the bucket vectors keep
// their capacity, so a steady frame allocates nothing. A non-empty bucket
// costs one texture bind, one draw-state call, one lock and one draw. Within
// a layer: batches in id order, kinds 7, 1, 2, 3, 4, 5, 6, 9 (kind 0 is
// never drawn; 9 is the subtractive state); after the sprites the layer's
// laser sprites, then the other layer users (SpriteLayerExtras).
//
// A sprite whose layer is above 99 or whose kind is 8 or above 9 is not
// bucketed (one log line per batch). Ownership: a batch owns its sprites; the
// manager holds the batches by shared pointer. Main thread only; the archive
// worker's image request reaches the batches through the main thread's task
// queue.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/core/resource_manager.h"
#include "Src/core/resource_object.h"
#include "Src/sprites/layered_buckets.h"
#include "Src/sprites/quad_stream.h"
#include "Src/sprites/sprite.h"

class Texture;
class TextTexture;
class SpriteManagerManager;
class LaserSpriteManagerManager;

// A bucketed sprite: its place in its batch's lists (which only the bucket
// pass changes) and the position its row held there; the draw places its
// look at that position (nothing moves a sprite between the bucket pass and
// the draw).
struct SpriteBucketEntry {
    uint32_t place;
    float x, y;
};

class SpriteManager : public ResourceObject {
public:
    static constexpr int kLayers = 100;
    // ImgState 0..7, 9 (subtractive); slot 8 stays empty.
    static constexpr int kKinds = 10;
    static constexpr int kSubtractive = 9;

    // Sprites a batch has room for from its creation (when its image is
    // loaded), in its lists and in each bucket it fills: a batch growing to
    // that many in play takes no heap.
    static constexpr size_t kStartSprites = 256;

    SpriteManager();
    // Deletes every sprite; a text-image batch vanishes its texture so that
    // the texture manager drops it.
    ~SpriteManager() override;
    SpriteManager(const SpriteManager&) = delete;
    SpriteManager& operator=(const SpriteManager&) = delete;

    // The bucket (layer, imgState): texture, draw state, one draw. 0 when
    // empty or without a texture.
    virtual HRESULT drawLayerState(int layer, int imgState);

    // A sprite of this batch with the cached texture size and the default
    // ImgState; null when the pool has no memory.
    Sprite* createSprite(float width, float height, float uLeft, float vTop, float uWidth,
                         float vHeight);
    // A default-constructed sprite with the cached texture size.
    Sprite* createSpriteDefault();
    void setTexture(std::shared_ptr<Texture> texture);
    // The batch of a text image: it shows this texture and is dropped once
    // it holds no sprite.
    void setTextTexture(const std::shared_ptr<TextTexture>& texture);
    std::shared_ptr<Texture> getTexture() const { return texture_; }
    // One typewriter step of the batch's text image when it is in text
    // mode `mode` (0 normal, 1 paused).
    void advanceText(uint8_t mode);
    // The duplicate refresh of the batch's text image in text mode `mode`.
    void refreshDuplicate(uint8_t mode);
    // Deletes the vanished sprites and buckets the visible, not fully
    // transparent ones.
    void buildBuckets();
    // Every kind of the layer, in draw order.
    HRESULT drawLayer(int layer);
    void hideAll();

    int32_t count(int layer, int imgState) const {
        return static_cast<int32_t>(buckets_.at(layer, imgState).size());
    }
    bool hasLayer(int layer) const { return buckets_.layerCount(layer) != 0; }
    const std::vector<Sprite*>& sprites() const { return sprites_; }

    int32_t defaultImgState_ = 1;
    int32_t enabled_ = 1;
    int32_t textImage_ = 0;
    float textureWidth_ = 0.0f;
    float textureHeight_ = 0.0f;
    // Set by the manager that made the batch; draws go through it.
    SpriteManagerManager* owner_ = nullptr;

private:
    // Appends the sprite and moves its row and look into rows_ and looks_.
    void adopt(Sprite* sprite);

    std::shared_ptr<Texture> texture_;
    TextTexture* text_ = nullptr;  // texture_ when it is a text image
    std::vector<Sprite*> sprites_;  // oldest first
    // rows_[i] and looks_[i] are the row and look of sprites_[i], bound to it.
    std::vector<SpriteRow> rows_;
    std::vector<SpriteLook> looks_;
    LayeredBuckets<Sprite, kLayers, kKinds, SpriteBucketEntry> buckets_;
    bool outOfTableLogged_ = false;
};

// What else a sprite layer holds: sprite particles, circles, rings and the
// 2-D effects join through this as they are built; the default has nothing.
class SpriteLayerExtras {
public:
    virtual ~SpriteLayerExtras() = default;
    // Once per drawn frame with the sprite batches' bucket pass.
    virtual void update() {}
    // Particles, circles and rings of the layer; true when it bound other
    // buffers (the sprite buffers are bound again after it).
    virtual bool drawBetween(int /*layer*/) { return false; }
    // The layer's 2-D effects, last; true when they bound other buffers.
    virtual bool drawEffects(int /*layer*/) { return false; }
};

// The layer of the collision displays.
inline constexpr int kCollisionDisplayLayer = 37;

class SpriteManagerManager : public ResourceManager<SpriteManager> {
public:
    // Logs the buffer line and creates the buffers on `stream` (the device's
    // when none is given).
    explicit SpriteManagerManager(std::unique_ptr<QuadStream> stream = nullptr);
    // "SpriteManagers" and the batch count; releases the buffers.
    ~SpriteManagerManager() override;

    Ptr create(NameId name) override;
    Ptr createUnnamed() override;
    void vanishAll() override;
    void clear() override;

    // A sprite of the image's batch (made when missing) with the texture
    // rectangle (sx, sy)-(ex, ey) in texture pixels.
    Sprite* createSprite(float width, float height, float sx, float sy, float ex, float ey,
                         NameId image);
    // A collision display of a game object: createSprite's sprite on layer
    // 37, tinted half-transparent red; null when none could be made.
    Sprite* createCollisionDisplay(float width, float height, float sx, float sy, float ex,
                                   float ey, NameId image);
    // The batch of the image name, made and given its texture when missing.
    Ptr getOrCreateManager(const std::string& image);
    void releaseBuffers();
    HRESULT createBuffers();

    void bindBuffers();
    // Buckets every batch; drops at most one emptied text-image batch; the
    // laser sprites' update.
    void update();
    // Once per frame after update: every visible, enabled batch's text image
    // of the refresh group (`paused`: the pause-time texts) takes its
    // typewriter step, then the duplicates among them follow their sources.
    void refreshTextImages(bool paused);
    // Layers 0..49 and 50..99 with the layer users interleaved.
    void drawLayersLow();
    void drawLayersHigh();
    HRESULT drawLayer(int layer);
    // Writes and draws `count` bucketed sprites of a batch whose looks are
    // `looks`; nothing on a replay-skip frame.
    HRESULT drawBatch(int count, const SpriteBucketEntry* sprites, const SpriteLook* looks);
    HRESULT drawQuad(const SpriteVertex* corners);
    Ptr findManagerByName(NameId name);
    int totalSpriteCount() const;

    // Quads written this frame; the frame pipeline sets it back to 0 after
    // BeginScene.
    void resetQuadOffset() { stream_->resetOffset(); }
    QuadStream& stream() { return *stream_; }

    // Not owned; null: no lasers, nothing else on the layers.
    LaserSpriteManagerManager* lasers_ = nullptr;
    SpriteLayerExtras* extras_ = nullptr;

private:
    void drawLayers(int first, int last);

    std::unordered_map<NameId, Ptr> imageMap_;
    std::unique_ptr<QuadStream> stream_;
};

// The one manager, created at start-up after the texture manager.
extern SpriteManagerManager* spriteManagerManager;

// What an image preload asks: the image's batch made (its texture loaded)
// and its sprites hidden. Main thread only: the archive worker posts it to
// the main thread's task queue. Nothing without the manager.
void prepareSpriteBatch(const std::string& image);
