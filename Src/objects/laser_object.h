#pragma once
// LaserObject: a BulletObject that carries a laser sprite, a chain of quads
// trailing the object along its path and colliding through a row of hidden
// collision objects (see laser_sprite.h).
//
// Ownership and lifetime: lasers live in blocks of LaserObjectAllocator, a
// fixed pool of 1000 blocks reserved at game initialisation that never
// grows, and belong to exactly one IntLaserObjectManager list, which deletes
// them in its first pass after they were vanished. The sprite is owned by its
// laser sprite layer (LaserSpriteManager); the laser only points to it and
// vanishes it when the laser dies. A laser without a sprite (before the "laserimg" command gave
// it one) neither draws nor collides. Main thread only.

#include <cstdint>

#include "Src/core/object_pool.h"
#include "Src/objects/bullet_object.h"

class LaserSprite;

class LaserObject : public BulletObject {
    VELLIS_POOLED_CLASS(LaserObject)

public:
    LaserObject();
    // Vanishes the sprite (its layer deletes it), then the BulletObject part.
    ~LaserObject() override;

    // A laser keeps its state across reset requests.
    void reset() override {}
    int setVisible(int visible) override;
    uint8_t setVanish(uint8_t vanish) override { return BulletObject::setVanish(vanish); }
    // The sprite's level follows, never below 0.
    int setDrawLevel(int n) override;
    // Against another laser (by class: any object may carry the "laser"
    // shape id) segment against segment, otherwise the segments against
    // the object's first (second) shape.
    bool isHit(GameObject& other) override;
    bool isHit2(GameObject& other) override;
    // BulletObject's motion, then the sprite follows the head; a laser whose
    // body has left the screen vanishes itself.
    void move() override;

    // Collision rectangles of the sprite: width, and the number of segments
    // from the head that collide (at most the sprite's entry count - 3).
    void setWidth(float width, float length);
    void disableCollision();
    // Fades the sprite's alpha to 0 over `frames`, keeping its colour.
    void fadeOut(int32_t frames);

    // Segment hit tests: the first hit of this laser's collision objects
    // (first or second shapes) against the other object or laser.
    bool hitsObject(GameObject& other);
    bool hitsObject2(GameObject& other);
    bool hitsLaser(LaserObject& other);
    bool hitsLaser2(LaserObject& other);

    LaserSprite* laserSprite_ = nullptr;
    int32_t trailDelay_ = 1;
    int32_t segmentCount_ = 4;
};

VELLIS_POOL_TRAITS(LaserObject, "LaserObjectAllocator", PoolLocking::None, PoolWhenEmpty::Null)
using LaserObjectAllocator = ObjectAllocator<LaserObject>;
