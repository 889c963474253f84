// Setting, animating and testing the collision and click shapes.

#include "Src/objects/game_object.h"

#include "shared/system_info.h"

namespace {

// The names are interned once, at start-up, so that rebuildCollisionView only picks an id.
// Rectangles and sync shapes share rectImage; the sync edge has its own.
const NameId circleImage = NameId::intern("circle.bmp");
const NameId rectImage = NameId::intern("rectwhite.bmp");
const NameId syncEdgeImage = NameId::intern("halfrect.dds");

// The collision-display setting; read only where a shape is set or changes
// size, never on the motion step.
bool collisionDisplayOn() { return systemInfo != nullptr && systemInfo->collisionDisplay_ != 0; }

}  // namespace

// Sets the first shape and gives the second the same id, but leaves the numbers in collision2_
// alone. Call setCollisionOffset after this, not before, or its id is overwritten here. The row
// must become general because a plain row's class holds a copy of this shape, which the collision
// scans read.
void GameObject::setCollision(int32_t id, float a, float b, float c, float d) {
    markGeneral();
    collisionShapeId_ = id;
    collision2ShapeId_ = id;
    assignShape(collision_, id, a, b, c, d);
    if (collisionDisplayOn()) {
        rebuildCollisionView(cold().collisionView_, id, collision_, true);
    }
}

// Needs no markGeneral: a row's class holds only the first shape.
void GameObject::setCollisionOffset(int32_t id, float a, float b, float c, float d) {
    collision2ShapeId_ = id;
    assignShape(cold().collision2_, id, a, b, c, d);
    // The angle is taken once, after assignShape has filled the shape. Without a sprite it stays
    // as assignShape left it.
    if (id == kShapeSyncEdge && sprite_ != nullptr) {
        cold().collision2_.angle = sprite_->angle();
    }
    if (collisionDisplayOn()) {
        rebuildCollisionView(cold().collision2View_, id, cold().collision2_, false);
    }
}

void GameObject::setMCollision(int32_t id, float a, float b, float c, float d) {
    cold().mcollisionShapeId_ = id;
    assignShape(cold().mcollision_, id, a, b, c, d);
    if (collisionDisplayOn()) {
        rebuildCollisionView(cold().mcollisionView_, id, cold().mcollision_, false);
    }
}

// Starts a linear change from the shape as it now stands, so a call during a running change
// replaces the rest of it without a jump. For a circle, a, b and c are the offsets and the radius,
// and d has no effect. A radius going from 4 to 10 in 3 frames has a step of 2 and passes through
// 6 and 8 before it is set to 10.
void GameObject::changeCollision(float a, float b, float c, float d, int32_t frames) {
    markGeneral();
    CollisionAnim& anim = cold().collisionAnim_;
    anim.target[0] = a;
    anim.target[1] = b;
    anim.target[2] = c;
    anim.target[3] = d;
    anim.frames = frames;
    anim.active = 1;
    extras_ |= object_extras::kCollisionAnim;
    // A count of 0 gives infinite steps, which are never applied: the first
    // step takes the count below 0 and nothing changes from then on.
    const auto f = static_cast<float>(frames);
    // stepCollisionAnim picks its fields by the shape id again in each frame, so the id has to
    // stay the same until the change ends.
    if (collisionShapeId_ == kShapeCircle) {
        anim.step[0] = (a - collision_.offsetX) / f;
        anim.step[1] = (b - collision_.offsetY) / f;
        anim.step[2] = (c - collision_.radius) / f;
        anim.step[3] = 0.0f;
    } else {
        anim.step[0] = (a - collision_.left) / f;
        anim.step[1] = (b - collision_.top) / f;
        anim.step[2] = (c - collision_.right) / f;
        anim.step[3] = (d - collision_.bottom) / f;
    }
}

void GameObject::stepCollisionAnim() {
    CollisionAnim& anim = cold().collisionAnim_;
    if (anim.active == 0) {
        return;
    }
    // Counted down before the test, so a change over n frames adds its step n - 1 times and sets
    // the target in the last frame.
    --anim.frames;
    const bool circle = collisionShapeId_ == kShapeCircle;
    float* params[4] = {&collision_.left, &collision_.top, &collision_.right, &collision_.bottom};
    if (circle) {
        params[0] = &collision_.offsetX;
        params[1] = &collision_.offsetY;
        params[2] = &collision_.radius;
        // A circle has three numbers; the null keeps the loops off a fourth field.
        params[3] = nullptr;
    }
    if (anim.frames > 0) {
        for (int i = 0; i < 4; ++i) {
            if (params[i] != nullptr) {
                *params[i] += anim.step[i];
            }
        }
    } else if (anim.frames == 0) {
        // Setting the target instead of adding a last step removes the rounding error that the
        // additions built up.
        for (int i = 0; i < 4; ++i) {
            if (params[i] != nullptr) {
                *params[i] = anim.target[i];
            }
        }
        anim.active = 0;
        extras_ &= static_cast<uint8_t>(~object_extras::kCollisionAnim);
    }
    refreshDerived(collision_, collisionShapeId_);
    // The size may have changed, and placeViewsX and placeViewsY only move a display, so it is
    // built anew.
    if (collisionDisplayOn()) {
        rebuildCollisionView(cold().collisionView_, collisionShapeId_, collision_, true);
    }
}

// Replaces one display. The view parameter refers to the object's own pointer, so every early
// return leaves that pointer null, with the old image already told to vanish.
void GameObject::rebuildCollisionView(ObjectImage*& view, int32_t id, const CollisionShape& shape,
                                      bool first) {
    float oldAngle = 0.0f;
    if (view != nullptr) {
        oldAngle = view->angle();
        view->setVanish(1);
        view = nullptr;
    }
    float width = shape.right - shape.left;
    float height = shape.bottom - shape.top;
    float right = 1.0f;
    float bottom = 1.0f;
    NameId image = rectImage;
    switch (id) {
    case kShapeCircle:
        // A circle without a radius hits nothing: it gets no display.
        if (!(shape.radius > 0.0f)) {
            refreshImageExtra();
            return;
        }
        // One pixel is added to the radius: a radius of 4 gives an image 10 wide and high.
        width = (shape.radius + 1.0f) * 2.0f;
        height = width;
        image = circleImage;
        right = first ? 64.0f : 1.0f;
        bottom = right;
        break;
    case kShapeRect:
    case kShapeSync:
        break;
    case kShapeSyncEdge:
        image = syncEdgeImage;
        right = first ? 32.0f : 1.0f;
        bottom = first ? 64.0f : 1.0f;
        break;
    // An id without a display still had its old one removed above, so refreshImageExtra has to run
    // here too.
    default:
        refreshImageExtra();
        return;
    }
    view = objectHost().createCollisionView(width, height, 0.0f, 0.0f, right, bottom, image);
    refreshImageExtra();
    if (view == nullptr) {
        return;
    }
    // The old display's angle is carried over, or a turned shape would jump back whenever its size
    // changes.
    if (id == kShapeSync || id == kShapeSyncEdge) {
        view->setGeometry(kShapeSync);
        view->setAngle(view->angle() + oldAngle);
    }
    view->setScreenX(viewX(id, shape) * objectHost().screenScaleX);
    view->setScreenY(viewY(id, shape) * objectHost().screenScaleY);
}

// An area includes its minimum edges and excludes its maximum ones. With x from 0 to 384 and a
// radius of 4, a centre at -4 still touches and one at 388 does not. A circle without radius or a
// rectangle without width touches nothing.
bool GameObject::touchesMovableArea() const {
    const auto minX = static_cast<double>(movableArea_[0]);
    const auto maxX = static_cast<double>(movableArea_[1]);
    const auto minY = static_cast<double>(movableArea_[2]);
    const auto maxY = static_cast<double>(movableArea_[3]);
    const double px = cx();
    const double py = cy();
    switch (collisionShapeId_) {
    // Sync shapes are not compared with the area: one with any width counts as touching.
    case kShapeSync:
    case kShapeSyncEdge:
        return collision_.right != collision_.left;
    case kShapeCircle: {
        if (collision_.radius == 0.0f) {
            return false;
        }
        const double r = collision_.radius;
        return !(minX > px + r || maxX <= px - r || minY > py + r || maxY <= py - r);
    }
    case kShapeRect:
        if (collision_.left == collision_.right) {
            return false;
        }
        return !(minX > px + collision_.right || maxX <= px + collision_.left ||
                 minY > py + collision_.bottom || maxY <= py + collision_.top);
    default:
        return isCentreInMovableArea();
    }
}

// The click numbers are relative to the centre: left, top, right and bottom for a rectangle, and
// offsets and radius for every other id. Borders count as inside.
bool GameObject::isPointInClickShape(float px, float py) const {
    if (coldView().clickShapeId_ == kShapeRect) {
        return cx() + coldView().click_[0] <= px && px <= cx() + coldView().click_[2] &&
               cy() + coldView().click_[1] <= py && py <= cy() + coldView().click_[3];
    }
    const float dx = cx() + coldView().click_[0] - px;
    const float dy = cy() + coldView().click_[1] - py;
    // Comparing squares saves the root. A point 3 and 4 away from the circle's centre gives 25,
    // which a radius of 5 just reaches.
    return dx * dx + dy * dy <= coldView().click_[2] * coldView().click_[2];
}
