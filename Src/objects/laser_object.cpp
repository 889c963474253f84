/*
 * Treats a laser as a moving head whose body, colour and hit segments belong to a separate sprite.
 * Moving steps the head first and then hands its position and direction to the sprite, and the hit
 * tests go through the sprite's segments. A laser may have no sprite: it then still moves, but it
 * hits nothing and the width, collision and fade calls do nothing.
 */
#include "Src/objects/laser_object.h"

#include "Src/objects/laser_sprite.h"

LaserObject::LaserObject() {
    objectClass_ = ObjectClass::Laser;
}

LaserObject::~LaserObject() {
    if (laserSprite_ != nullptr) {
        // The sprite is marked as vanished, not deleted here.
        laserSprite_->setVanish(1);
        laserSprite_ = nullptr;
    }
}

int LaserObject::setVisible(int visible) {
    GameObject::setVisible(visible);
    if (laserSprite_ != nullptr) {
        laserSprite_->setVisible(visible);
    }
    return visible;
}

int LaserObject::setDrawLevel(int n) {
    GameObject::setDrawLevel(n);
    if (laserSprite_ != nullptr) {
        // A negative level reaches the sprite as 0, so -3 becomes 0. The return value is the level
        // the object itself holds.
        laserSprite_->drawLevel_ = n < 0 ? 0 : n;
    }
    return drawLevel_;
}

bool LaserObject::isHit(GameObject& other) {
    if (other.collisionShapeId_ == kShapeLaser) {
        // The cast relies on only LaserObjects carrying kShapeLaser.
        return hitsLaser(static_cast<LaserObject&>(other));
    }
    return hitsObject(other);
}

bool LaserObject::isHit2(GameObject& other) {
    if (other.collision2ShapeId_ == kShapeLaser) {
        return hitsLaser2(static_cast<LaserObject&>(other));
    }
    return hitsObject2(other);
}

bool LaserObject::hitsObject(GameObject& other) {
    if (laserSprite_ == nullptr) {
        return false;
    }
    for (BulletObject* segment : laserSprite_->collisionObjects()) {
        // The qualified call runs GameObject's own test, bypassing any override in the segment's
        // class.
        if (segment->GameObject::isHit(other)) {
            return true;
        }
    }
    return false;
}

bool LaserObject::hitsObject2(GameObject& other) {
    if (laserSprite_ == nullptr) {
        return false;
    }
    for (BulletObject* segment : laserSprite_->collisionObjects()) {
        if (segment->GameObject::isHit2(other)) {
            return true;
        }
    }
    return false;
}

bool LaserObject::hitsLaser(LaserObject& other) {
    if (laserSprite_ == nullptr || other.laserSprite_ == nullptr) {
        return false;
    }
    // Tests pairs of segments until one hits: 10 against 12 means at most 120 tests. An empty side
    // gives false.
    for (BulletObject* mine : laserSprite_->collisionObjects()) {
        for (BulletObject* theirs : other.laserSprite_->collisionObjects()) {
            if (mine->GameObject::isHit(*theirs)) {
                return true;
            }
        }
    }
    return false;
}

bool LaserObject::hitsLaser2(LaserObject& other) {
    if (laserSprite_ == nullptr || other.laserSprite_ == nullptr) {
        return false;
    }
    for (BulletObject* mine : laserSprite_->collisionObjects()) {
        for (BulletObject* theirs : other.laserSprite_->collisionObjects()) {
            if (mine->GameObject::isHit2(*theirs)) {
                return true;
            }
        }
    }
    return false;
}

void LaserObject::move() {
    BulletObject::moveStep();
    LaserSprite* sprite = laserSprite_;
    if (sprite == nullptr) {
        return;
    }
    sprite->stepColor();
    // The head must be set before stepGeometry, or the sprite would work from the previous frame's
    // position.
    sprite->headX_ = x();
    sprite->headY_ = y();
    sprite->headAngle_ = direction_;
    sprite->stepGeometry();
    if (!sprite->isOnScreen()) {
        // Since execLasers checks for vanished lasers right after move, this one is destroyed in
        // the same turn.
        setVanish(1);
    }
}

void LaserObject::setWidth(float width, float length) {
    if (laserSprite_ == nullptr) {
        return;
    }
    const auto most = static_cast<float>(laserSprite_->entryCount_ - 3);
    laserSprite_->collisionWidth_ = width;
    // The length is capped at three less than the entry count: with 20 entries, 25 becomes 17 and
    // 10 stays 10.
    laserSprite_->collisionLength_ = length > most ? most : length;
}

void LaserObject::disableCollision() {
    if (laserSprite_ == nullptr) {
        return;
    }
    const int32_t most = laserSprite_->entryCount_ - 3;
    laserSprite_->collisionWidth_ = 0.0f;
    // Matches setWidth(0, 0), cap included: 20 entries give length 0, while 2 entries give -1.
    laserSprite_->collisionLength_ = most < 0 ? static_cast<float>(most) : 0.0f;
}

void LaserObject::fadeOut(int32_t frames) {
    if (laserSprite_ == nullptr) {
        return;
    }
    ControlledColor& color = laserSprite_->color_;
    // The current r_, g_ and b_ are passed as their own targets, so only the first component heads
    // for 0.
    color.change(0.0f, color.r_, color.g_, color.b_, frames);
}
