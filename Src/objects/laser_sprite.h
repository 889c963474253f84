#pragma once
// LaserSprite: the visible body of a laser, a chain of entries that trails
// the laser's head along the path it has flown.
//
// Entry 0 is the head (never drawn); entries 1 .. n-1 each carry the quad
// between their predecessor and themselves, so a drawn laser is n - 1 quads
// with the texture stretched over its visible length. Entry i starts
// following i - 1 steps after the sprite was built, and then sits where its
// predecessor was trailDelay - 1 steps earlier. One hidden collision object
// per segment (n - 3 of them) lies on the segments from the head back, so
// lasers collide along their body.
//
// Ownership: a sprite lives in a pool block of LaserSpriteAllocator and is
// owned by its laser sprite layer (LaserSpriteManager), which deletes it
// once it is vanished. The sprite owns its entries (LaserSpriteEntryAllocator blocks) and its
// collision objects (BulletObject pool blocks; they are in no object list).
// All storage is sized by init(); the per-frame steps only write into it.
// A destroyed sprite leaves its entries (with their histories) and its
// vectors to the next sprite that init() builds, so lasers made and ended
// all through a stage take nothing from the heap once the first ones were.
// Main thread only.

#include <cstdint>
#include <vector>

#include "Src/core/object_pool.h"
#include "Src/core/resource_object.h"
#include "Src/objects/controlled_color.h"
#include "Src/objects/sprite_vertex.h"

class BulletObject;

class LaserSpriteEntry {
    VELLIS_POOLED_CLASS(LaserSpriteEntry)

public:
    LaserSpriteEntry();
    virtual ~LaserSpriteEntry() = default;

    // Places the entry and its quad. Index 0 (the head) gets a quad baseWidth
    // tall below its position; any other index starts flat.
    void initEntry(int32_t trailDelay, float x, float y, float width, float baseWidth, float u,
                   float v, float uw, float vh, int32_t index);
    // The current position becomes the newest history entry (the oldest one
    // drops out), then the entry moves to (x, y).
    void moveTo(float x, float y);
    void setTexRect(float u, float v, float uw, float vh);

    // The position trailDelay - 1 moves ago, or the current position when
    // the entry keeps no history (trail delay 1 or less).
    float oldestX() const { return historyLength_ > 0 ? history_[oldestSlot()].x : posX_; }
    float oldestY() const { return historyLength_ > 0 ? history_[oldestSlot()].y : posY_; }
    int32_t historyLength() const { return historyLength_; }
    // Room for that many positions before initEntry sizes the ring.
    size_t historyCapacity() const { return history_.capacity(); }
    void reserveHistory(size_t positions) { history_.reserve(positions); }

    // Corners 0 and 1: the edge at the previous entry; 2 and 3: the edge at
    // this entry.
    SpriteVertex vertices_[4];
    float posX_ = 0.0f, posY_ = 0.0f;
    float quadWidth_ = 0.0f;
    float baseWidth_ = 0.0f;
    float texU_ = 0.0f, texV_ = 0.0f, texW_ = 0.0f, texH_ = 0.0f;
    float angleIn_ = 0.0f, angleOut_ = 0.0f;
    int32_t trailDelay_ = 0;
    int32_t startDelay_ = 0;

private:
    struct Point {
        float x;
        float y;
    };
    size_t oldestSlot() const {
        return (newest_ + static_cast<size_t>(historyLength_) - 1) %
               static_cast<size_t>(historyLength_);
    }

    // The last positions as a ring, newest at `newest_`; sized by initEntry.
    std::vector<Point> history_;
    size_t newest_ = 0;
    int32_t historyLength_ = 0;
};

VELLIS_POOL_TRAITS(LaserSpriteEntry, "LaserSpriteEntryAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)
using LaserSpriteEntryAllocator = ObjectAllocator<LaserSpriteEntry>;

class LaserSprite : public ResourceObject {
    VELLIS_POOLED_CLASS(LaserSprite)

public:
    LaserSprite() = default;
    // Destroys the entries and the collision objects (back to their pools).
    ~LaserSprite() override;
    LaserSprite(const LaserSprite&) = delete;
    LaserSprite& operator=(const LaserSprite&) = delete;

    // The base's init(int) stays callable beside the one below.
    using ResourceObject::init;
    // Builds the chain: segments + 2 entries at (x, y), segments - 1
    // collision objects. The texture rectangle is normalised (0..1). A
    // segment count below 1 is raised to 1 (and logged): the texture step
    // divides by it.
    void init(int32_t trailDelay, float x, float y, float headWidth, float width, float u, float v,
              float uw, float vh, int32_t segments);
    // Writes the packed colour of the arguments' low eight bits into every
    // vertex; stops a running change and sets the current colour to the
    // arguments clamped to 0..255 (targets unchanged).
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b);
    // One frame of a running colour change, written into every vertex.
    void stepColor();
    // One step of the chain: entries, quads, texture, collision objects,
    // start delays.
    void stepGeometry();
    // False once every collision object has its centre outside its own
    // movable area: a laser stays while any part of its body is on screen.
    // A sprite without collision objects (one segment) is always on screen;
    // its laser's own edge rules end it.
    bool isOnScreen() const;
    std::vector<BulletObject*> getCollisionObjects() const { return collisionObjects_; }
    const std::vector<BulletObject*>& collisionObjects() const { return collisionObjects_; }

    std::vector<LaserSpriteEntry*> entries_;
    std::vector<BulletObject*> collisionObjects_;
    std::vector<float> segmentLengths_;
    int32_t entryCount_ = 0;
    int32_t trailDelay_ = 0;
    int32_t drawLevel_ = 0;
    float headX_ = 0.0f, headY_ = 0.0f;
    float headWidth_ = 0.0f, segmentWidth_ = 0.0f;
    float texU_ = 0.0f, texV_ = 0.0f, texW_ = 0.0f, texH_ = 0.0f;
    ControlledColor color_;
    float headAngle_ = 0.0f;
    uint8_t imgState_ = 0;
    float collisionWidth_ = 0.0f;
    float collisionLength_ = 0.0f;

private:
    void writeColor(uint32_t packed);
    // Gives the collision objects back to their pool and keeps the
    // entries and the vectors' storage for the next init.
    void releaseCollisionObjects();
};

VELLIS_POOL_TRAITS(LaserSprite, "LaserSpriteAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
using LaserSpriteAllocator = ObjectAllocator<LaserSprite>;
