#pragma once
// The batches of circle and ring sprites: RoundSpriteManager<Shape> holds the
// circles (or rings) of one image, bucketed once per frame by layer (0..99)
// and ImgState (0..7); RoundSpriteManagerManager<Shape> holds every batch by
// id and image name, with a default batch named "imgsprite_mgr_sptr" kept
// out of the indexes. SpriteCircleManager(Manager) and
// SpriteRingManager(Manager) are the two instances.
//
// They draw through the sprite pass's quad stream (each segment one quad), so
// a frame's circles and rings share its buffer and its restart rule; ImgState
// 1 to 6 are drawn, in that order, per visible and enabled batch. A shape of
// layer 100 or more or ImgState 8 or more is not bucketed (one log line per
// batch). Buckets keep their capacity: a steady frame allocates nothing.
//
// Ownership: a batch owns its shapes (pool blocks) and deletes the vanished
// ones at its next bucket pass; the manager holds the batches by shared
// pointer. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"
#include "Src/core/resource_manager.h"
#include "Src/core/resource_object.h"
#include "Src/sprites/layered_buckets.h"
#include "Src/sprites/sprite_circle.h"
#include "Src/sprites/sprite_ring.h"
#include "base/hresult.h"

class QuadStream;
class Texture;

template <class Shape>
class RoundSpriteManager : public ResourceObject {
public:
    static constexpr int kLayers = 100;
    static constexpr int kKinds = 8;

    RoundSpriteManager() = default;
    ~RoundSpriteManager() override;
    RoundSpriteManager(const RoundSpriteManager&) = delete;
    RoundSpriteManager& operator=(const RoundSpriteManager&) = delete;

    // A shape from the pool, initialised with the arguments and the batch's
    // texture size, given the batch's default ImgState; null without memory.
    template <class... Args>
    Shape* createShape(Args... args) {
        Shape* shape = ObjectAllocator<Shape>::instance().acquire();
        if (shape == nullptr) {
            return nullptr;
        }
        shape->init(args..., textureWidth_, textureHeight_);
        shape->imgState_ = static_cast<uint8_t>(defaultImgState_);
        shapes_.push_back(shape);
        return shape;
    }
    void setTexture(std::shared_ptr<Texture> texture);
    std::shared_ptr<Texture> getTexture() const { return texture_; }
    // Nothing while the list is empty; else deletes the vanished shapes and
    // buckets the visible ones.
    void buildBuckets();
    // The bucket's shapes, written and drawn (geometry built first) through
    // `stream`; nothing without a texture or on a replay-skip frame.
    HRESULT drawLayerState(int layer, int imgState, QuadStream& stream);
    bool hasLayer(int layer) const { return buckets_.layerCount(layer) != 0; }
    int32_t count(int layer, int imgState) const {
        return static_cast<int32_t>(buckets_.at(layer, imgState).size());
    }
    const std::vector<Shape*>& shapes() const { return shapes_; }

    int32_t defaultImgState_ = 1;
    int32_t enabled_ = 1;
    float textureWidth_ = 0.0f;
    float textureHeight_ = 0.0f;

private:
    std::shared_ptr<Texture> texture_;
    std::vector<Shape*> shapes_;
    LayeredBuckets<Shape, kLayers, kKinds> buckets_;
    bool outOfTableLogged_ = false;
};

template <class Shape>
class RoundSpriteManagerManager : public ResourceManager<RoundSpriteManager<Shape>> {
public:
    using Batch = RoundSpriteManager<Shape>;
    using Ptr = std::shared_ptr<Batch>;

    // `kind` names the collection in its shutdown line ("<kind> <count>").
    explicit RoundSpriteManagerManager(const char* kind);
    ~RoundSpriteManagerManager() override;

    void vanishAll() override;
    void clear() override;

    // The batch of the image, made (texture filter 2, one level) when missing.
    Ptr getOrCreateManager(const std::string& image);
    // The batch of the image name (image map, name index, or made).
    Ptr batchOf(NameId image);
    // Buckets every batch.
    void update();
    bool hasLayer(int layer) const;
    // ImgState 1..6 of every visible, enabled batch with shapes.
    void drawLayer(int layer, QuadStream& stream);
    const Ptr& defaultBatch() const { return defaultBatch_; }

protected:
    // A shape of `segments` in the image's batch, its texture rectangle
    // (sx, sy)-(ex, ey) in texels; `sizes` lead the shape's init.
    template <class... Sizes>
    Shape* createInBatch(NameId image, float sx, float sy, float ex, float ey, int32_t segments,
                         Sizes... sizes) {
        const Ptr batch = batchOf(image);
        const float tw = batch->textureWidth_;
        const float th = batch->textureHeight_;
        return batch->createShape(segments, sizes..., sx / tw, sy / th, (ex - sx) / tw,
                                  (ey - sy) / th);
    }

private:
    const char* kind_;
    std::unordered_map<NameId, Ptr> imageMap_;
    Ptr defaultBatch_;
};

using SpriteCircleManager = RoundSpriteManager<SpriteCircle>;
using SpriteRingManager = RoundSpriteManager<SpriteRing>;

class SpriteCircleManagerManager final : public RoundSpriteManagerManager<SpriteCircle> {
public:
    SpriteCircleManagerManager() : RoundSpriteManagerManager("SpriteCircleManagers") {}
    // A circle of radius sqrt(w² + h²) in the image's batch; the texture
    // rectangle (sx, sy)-(ex, ey) in texels.
    SpriteCircle* createCircle(float w, float h, float sx, float sy, float ex, float ey,
                               NameId image, int32_t segments);
};

class SpriteRingManagerManager final : public RoundSpriteManagerManager<SpriteRing> {
public:
    SpriteRingManagerManager() : RoundSpriteManagerManager("SpriteRingManagers") {}
    // A ring between the two radii in the image's batch.
    SpriteRing* createRing(float outer, float inner, float sx, float sy, float ex, float ey,
                           NameId image, int32_t segments);
};

// The collections, created at start-up right after the sprite batches. The
// scene switch clears the circles; ring batches survive it.
extern SpriteCircleManagerManager* spriteCircleManagerManager;
extern SpriteRingManagerManager* spriteRingManagerManager;
