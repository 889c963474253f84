// Coordinates, limits and the six edge rules.

#include "Src/objects/game_object.h"
#include "shared/debug_info.h"

// Stores the value first, then lets the edge rule of a reached side correct it; a value equal to a
// limit already counts as reaching it. The centre moves by the change that remains. From 380 to
// 390 with maxX_ at 384 and kEdgeClampHide, x ends at 384 and cx grows by 4, not 10.
void GameObject::setXSlow(float value) {
    const float old = x();
    setRawX(value);
    if (value >= maxX_) {
        applyEdge(kSideMaxX);
    } else if (value <= minX_) {
        applyEdge(kSideMinX);
    }
    if ((extras_ & object_extras::kImages) == 0) {
        setRawCx(cx() + (x() - old));
        return;
    }
    // The order matters: the circle and ring sprites take the centre from before this move, while
    // the collision displays read the new one through cx().
    placeImagesX(cx());
    setRawCx(cx() + (x() - old));
    placeViewsX();
}

// Works as setXSlow does, on the other axis: the centre follows the corrected y, so cy() - y() is
// the same before and after.
void GameObject::setYSlow(float value) {
    const float old = y();
    setRawY(value);
    if (value >= maxY_) {
        applyEdge(kSideMaxY);
    } else if (value <= minY_) {
        applyEdge(kSideMinY);
    }
    if ((extras_ & object_extras::kImages) == 0) {
        setRawCy(cy() + (y() - old));
        return;
    }
    placeImagesY(cy());
    setRawCy(cy() + (y() - old));
    placeViewsY();
}

// The edge rule of one side. X and Y differ only in the fields they touch:
// the position and velocity of the axis, its limits, the movable area's
// entries and the object's extent on it, and the side's bounce bit.
void GameObject::applyEdge(int side) {
    const bool horizontal = side == kSideMaxX || side == kSideMinX;
    const bool atMax = side == kSideMaxX || side == kSideMaxY;
    // The position and the limits are references because the rules write to them; the setters read
    // the corrected position back through x() or y().
    float& position = horizontal ? row().x : row().y;
    const float velocity = horizontal ? vx() : vy();
    float& minLimit = horizontal ? minX_ : minY_;
    float& maxLimit = horizontal ? maxX_ : maxY_;
    float& limit = atMax ? maxLimit : minLimit;
    // Rules that need only the coordinate are handled here, by the same function that the list's
    // batch kernel uses, so plain and general rows stop at an edge alike.
    if (placeByCoordinateRule(positionProperty_[side], atMax, minLimit, maxLimit, position)) {
        return;
    }
    // The rules that need the object.
    switch (positionProperty_[side]) {
    case kEdgeVanish:
        // With this flag set the object stays alive and keeps its position beyond the limit.
        if ((objectFlags_ & 0x10) == 0) {
            setVanish(1);
        }
        return;
    case kEdgeClampHide:
        position = limit;
        setVisible(0);
        return;
    case kEdgeBounce:
        // Only an outward move spends a bounce. An object standing still or already heading back
        // is just put on the limit.
        if (atMax ? velocity > 0.0f : velocity < 0.0f) {
            if (motionView().bounceCount_ == 0) {
                // Out of bounces: the side becomes a vanish side at the area edge.
                const int areaMin = horizontal ? 0 : 2;
                positionProperty_[side] = kEdgeVanish;
                // The new limit lets the object leave the area completely. With x from 0 to 384
                // and a width of 16, it is 384 on the maximum side and -16 on the minimum side.
                // The position is not pulled back, so the object flies on.
                limit = atMax ? static_cast<float>(movableArea_[areaMin + 1])
                              : static_cast<float>(movableArea_[areaMin]) -
                                    (horizontal ? width_ : height_);
                return;
            }
            // A negative count is never lowered, so such an object bounces without end.
            if (motionView().bounceCount_ > 0) {
                --motion().bounceCount_;
            }
            // Only the side is recorded here; the velocity is left unturned.
            bounceFlags_ |= static_cast<uint8_t>(1u << side);  // 1 max x, 2 min x, 4 max y, 8 min y
        }
        position = limit;
        return;
    }
}

// The main sprite is placed by the object's left edge, the circle and ring sprites by the centre
// passed in.
void GameObject::placeImagesX(float oldCx) {
    const float sx = objectHost().screenScaleX;
    if (sprite_ != nullptr) {
        sprite_->setScreenX(x() * sx);
    }
    if (cold_ == nullptr) {
        return;  // no other image
    }
    const ObjectCold& c = *cold_;
    if (c.sprite2_ != nullptr) {
        // Centres the second sprite on the object's width: at x 100, with widths of 32 and 48, it
        // starts at 16 + 100 - 24 = 92.
        c.sprite2_->setScreenX((width_ / 2.0f + x() - c.width2_ / 2.0f) * sx);
    }
    if (c.circleSprite_ != nullptr) {
        c.circleSprite_->setScreenX(oldCx * sx);
    }
    if (c.ringSprite_ != nullptr) {
        c.ringSprite_->setScreenX(oldCx * sx);
    }
}

void GameObject::placeImagesY(float oldCy) {
    const float sy = objectHost().screenScaleY;
    if (sprite_ != nullptr) {
        sprite_->setScreenY(y() * sy);
    }
    if (cold_ == nullptr) {
        return;  // no other image
    }
    const ObjectCold& c = *cold_;
    if (c.sprite2_ != nullptr) {
        c.sprite2_->setScreenY((height_ / 2.0f + y() - c.height2_ / 2.0f) * sy);
    }
    if (c.circleSprite_ != nullptr) {
        c.circleSprite_->setScreenY(oldCy * sy);
    }
    if (c.ringSprite_ != nullptr) {
        c.ringSprite_->setScreenY(oldCy * sy);
    }
}

// Gives the left edge of a display before screen scaling. A circle stores a centre offset and a
// radius, so with cx 100, offset 3 and radius 8 the edge is at 95.
float GameObject::viewX(int32_t id, const CollisionShape& shape) const {
    return id == kShapeCircle ? cx() + shape.offsetX - shape.radius : cx() + shape.left;
}

float GameObject::viewY(int32_t id, const CollisionShape& shape) const {
    return id == kShapeCircle ? cy() + shape.offsetY - shape.radius : cy() + shape.top;
}

// Has to run after the centre was updated, since viewX starts from cx().
void GameObject::placeViewsX() {
    if (cold_ == nullptr) {
        return;  // no display
    }
    const ObjectCold& c = *cold_;
    const float sx = objectHost().screenScaleX;
    if (c.collisionView_ != nullptr) {
        c.collisionView_->setScreenX(viewX(collisionShapeId_, collision_) * sx);
    }
    // The second shape has its own id and may be a circle while the first is a rectangle.
    if (c.collision2View_ != nullptr) {
        c.collision2View_->setScreenX(viewX(collision2ShapeId_, c.collision2_) * sx);
    }
}

void GameObject::placeViewsY() {
    if (cold_ == nullptr) {
        return;  // no display
    }
    const ObjectCold& c = *cold_;
    const float sy = objectHost().screenScaleY;
    if (c.collisionView_ != nullptr) {
        c.collisionView_->setScreenY(viewY(collisionShapeId_, collision_) * sy);
    }
    if (c.collision2View_ != nullptr) {
        c.collision2View_->setScreenY(viewY(collision2ShapeId_, c.collision2_) * sy);
    }
}

// The limits are stored results: run this again after the area, the object's size or limitMode_
// changes. The row becomes general because its class holds copies of the limits and edge rules.
void GameObject::updateLimits() {
    markGeneral();
    const auto minAreaX = static_cast<float>(movableArea_[0]);
    const auto maxAreaX = static_cast<float>(movableArea_[1]);
    const auto minAreaY = static_cast<float>(movableArea_[2]);
    const auto maxAreaY = static_cast<float>(movableArea_[3]);
    switch (limitMode_) {
    // An edge is reached once the object is just outside: for an area from 0 to 384 and a width of
    // 16, x runs from -16 to 384.
    case 0:
        maxX_ = maxAreaX;
        maxY_ = maxAreaY;
        minX_ = minAreaX - width_;
        minY_ = minAreaY - height_;
        return;
    // Keeps the whole object inside, here from 0 to 368, and overwrites all four edge rules,
    // including any set before through setPositionProperty.
    case 1:
        maxX_ = maxAreaX - width_;
        maxY_ = maxAreaY - height_;
        minX_ = minAreaX;
        minY_ = minAreaY;
        for (uint8_t& rule : positionProperty_) {
            rule = kEdgeClamp;
        }
        return;
    case 3:
    case 4:
        return;  // limits set directly
    // Leaves one more object size of room on the maximum sides: 400 in the same example.
    default:
        maxX_ = maxAreaX + width_;
        maxY_ = maxAreaY + height_;
        minX_ = minAreaX - width_;
        minY_ = minAreaY - height_;
        return;
    }
}

void GameObject::setPositionProperty(int maxOrMin, GameObject* obj, int axis, uint8_t value) {
    if (axis < 0) {
        VELLIS_LOG_FAILED(E_FAIL);
        return;
    }
    if (maxOrMin < 0) {
        VELLIS_LOG_FAILED(E_FAIL);
        return;
    }
    // The sides are ordered max x, min x, max y, min y, so axis 1 with maxOrMin 1 gives 3, the
    // minimum y side.
    const int index = axis * 2 + maxOrMin;
    if (obj == nullptr || index > 3) {
        return;  // never outside the four properties
    }
    obj->positionProperty_[index] = value;
    // A plain row would go on using the edge rules copied into its class.
    obj->markGeneral();
}

// Copies the area alone. The limits of dst still follow its old area until updateLimits runs on
// it.
void GameObject::copyMovableArea(const GameObject* src, GameObject* dst) {
    if (src == nullptr || dst == nullptr) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        dst->movableArea_[i] = src->movableArea_[i];
    }
}

// The minimum edges belong to the area and the maximum ones do not, so a centre on the border
// between two adjoining areas lies in just one.
bool GameObject::isCentreInMovableArea() const {
    return static_cast<float>(movableArea_[0]) <= cx() && cx() < static_cast<float>(movableArea_[1]) &&
           static_cast<float>(movableArea_[2]) <= cy() && cy() < static_cast<float>(movableArea_[3]);
}
