// Speed and direction, the running changes and the ordered motion step.
//
// Arithmetic: the stored values are 32-bit floats; intermediate results are
// evaluated in double (the precision the engine's floating-point unit runs
// at) and rounded to float when stored. The order of every expression below
// is part of the replay format: do not regroup it.

#include <algorithm>
#include <bit>
#include <cmath>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/motion_change_step.h"
#include "Src/objects/sine_table.h"

using sine_table::lookup;

// Brings an angle into [-360, 360] and keeps its sign: 725 becomes 5, -725 becomes -5, and -90
// stays as it is.
float foldDirection(float d) {
    // Repeated subtraction of 360 is exact while the value is below 2^27, so
    // the remainder gives the same result in one step; above that the loop
    // would never end and the remainder still gives a value in range.
    if (d > 360.0f) {
        float r = static_cast<float>(std::fmod(static_cast<double>(d), 360.0));
        // Subtracting while the value is above 360 would stop at 360 itself, whereas the remainder
        // of an exact multiple is 0. So 720 must give 360 here, and -720 gives -360 below.
        return r == 0.0f ? 360.0f : r;
    }
    if (d < -360.0f) {
        float r = static_cast<float>(std::fmod(static_cast<double>(d), 360.0));
        return r == 0.0f ? -360.0f : r;
    }
    return d;
}

// Derives the velocity from speed and direction: vx is speed times sine, vy is minus speed times
// cosine. At speed 2, direction 0 gives about (0, -2) and direction 90 about (2, 0). The folded
// direction is what gets stored, and the table is read with it.
void BulletObject::setDirection(float d) {
    direction_ = foldDirection(d);
    const double s = speed_;
    setVx(static_cast<float>(s * lookup(direction_)));
    setVy(static_cast<float>(-s * lookup(double(direction_) + 90.0)));
}

// Uses the stored direction as it stands, without folding it, and renews both velocity components.
// Writing speed_ alone would leave vx and vy at the old speed.
void BulletObject::setSpeed(float s) {
    speed_ = s;
    const double sd = s;
    setVx(static_cast<float>(sd * lookup(direction_)));
    setVy(static_cast<float>(-sd * lookup(double(direction_) + 90.0)));
}

void BulletObject::setDirectionAndSpeed(float d, float s) {
    // The direction has to be stored before setSpeed, which reads it to form the velocity; that
    // way the velocity is computed only once.
    direction_ = foldDirection(d);
    setSpeed(s);
}

// Sets the heading of a second velocity, which moveStepPosition adds after vx and vy. The row is
// marked general because movesByRowAlone refuses an object with a non-zero ext velocity.
void BulletObject::setExtDirection(float d) {
    markGeneral();
    ObjectMotion& m = motion();
    m.extDirection_ = foldDirection(d);
    const double s = m.extSpeed_;
    extVx_ = static_cast<float>(s * lookup(m.extDirection_));
    extVy_ = static_cast<float>(-s * lookup(double(m.extDirection_) + 90.0));
}

void BulletObject::setExtSpeed(float s) {
    markGeneral();
    ObjectMotion& m = motion();
    m.extSpeed_ = s;
    const double sd = s;
    extVx_ = static_cast<float>(sd * lookup(m.extDirection_));
    extVy_ = static_cast<float>(-sd * lookup(double(m.extDirection_) + 90.0));
}

namespace {

// Guards the divisions in the change functions: a change over 0 frames becomes one that lands in a
// single step.
inline int32_t atLeastOne(int32_t frames) { return frames == 0 ? 1 : frames; }

}  // namespace

// Starts a turn to an absolute direction, going the shorter way. From 350 to 10 the difference is
// -340, so the target becomes 370 and ten frames take 2 degrees each; from 10 to 350 it becomes
// -10 and the step is -2. A difference of exactly 180 is left as it is.
void BulletObject::changeDirection(int32_t frames, float target) {
    markGeneral();
    ObjectMotion& m = motion();
    frames = atLeastOne(frames);
    // Folded first, so that the difference is measured from an angle within one turn of 0; the
    // tests below move the target by a single turn, not by several.
    direction_ = foldDirection(direction_);
    if (double(target) - direction_ > 180.0) {
        target -= 360.0f;
    }
    if (double(target) - direction_ < -180.0) {
        target += 360.0f;
    }
    m.directionTarget_ = target;
    m.directionStep_ = static_cast<float>((double(target) - direction_) / frames);
    directionAnimActive_ = 1;
    m.directionAnimFrames_ = frames;
}

// Turns by an amount, with no search for the shorter way: a delta of 720 over 60 frames asks for
// two full turns at 12 degrees a frame.
void BulletObject::changeDirectionRel(int32_t frames, float delta) {
    markGeneral();
    ObjectMotion& m = motion();
    frames = atLeastOne(frames);
    m.directionTarget_ = static_cast<float>(double(direction_) + delta);
    m.directionStep_ = static_cast<float>(double(delta) / frames);
    directionAnimActive_ = 1;
    m.directionAnimFrames_ = frames;
}

// Here the caller gives the turn per frame, and the end direction follows from it: from 10, 30
// frames of 3 degrees aim at 100.
void BulletObject::changeDirectionSeq(int32_t frames, float step) {
    markGeneral();
    ObjectMotion& m = motion();
    frames = atLeastOne(frames);
    m.directionTarget_ = static_cast<float>(double(direction_) + double(frames) * step);
    m.directionStep_ = step;
    directionAnimActive_ = 1;
    m.directionAnimFrames_ = frames;
}

// The step is fixed from the speed at the time of the call: from 2 to 5 in 6 frames is 0.5 a
// frame. The speed itself does not change here; the motion step does that. A second call replaces
// a change still running.
void BulletObject::changeSpeed(int32_t frames, float target) {
    markGeneral();
    ObjectMotion& m = motion();
    frames = atLeastOne(frames);
    m.speedTarget_ = target;
    m.speedStep_ = static_cast<float>((double(target) - speed_) / frames);
    m.speedAnimFrames_ = frames;
    speedAnimActive_ = 1;
}

void BulletObject::changeExtSpeed(int32_t frames, float target) {
    markGeneral();
    ObjectMotion& m = motion();
    frames = atLeastOne(frames);
    m.extSpeedTarget_ = target;
    m.extSpeedStep_ = static_cast<float>((double(target) - m.extSpeed_) / frames);
    m.extSpeedAnimFrames_ = frames;
    extSpeedAnimActive_ = 1;
}

// The two values are the totals to gain over all the frames, not the gain per frame: (6, 0) over 3
// frames gives steps of (2, 0).
void BulletObject::accel(float ax, float ay, int32_t frames) {
    markGeneral();
    ObjectMotion& m = motion();
    frames = atLeastOne(frames);
    m.accelTotalX_ = ax;
    m.accelTotalY_ = ay;
    m.accelFrames_ = frames;
    m.accelX_ = static_cast<float>(double(ax) / frames);
    m.accelY_ = static_cast<float>(double(ay) / frames);
    accelAnimActive_ = 1;
}

// --- children ------------------------------------------------------------------

void BulletObject::shiftChildrenX(float dx) {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        BulletObject* child = coldView().children_[i];
        // A child without the flag ends the descent: its own children get nothing from here, even
        // if they follow it.
        if ((child->flags_ & object_flags::kFollowParentX) != 0) {
            // Moves the child through its centre, where addChildrenX goes through x, and then
            // hands the same distance on to the children that follow this child.
            child->setCx(child->cx() + dx);
            child->shiftChildrenX(dx);
        }
    }
}

void BulletObject::shiftChildrenY(float dy) {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        BulletObject* child = coldView().children_[i];
        if ((child->flags_ & object_flags::kFollowParentY) != 0) {
            child->setCy(child->cy() + dy);
            child->shiftChildrenY(dy);
        }
    }
}

void BulletObject::addChildrenX(float dx) {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        BulletObject* child = coldView().children_[i];
        if ((child->flags_ & object_flags::kFollowParentX) != 0) {
            // The counterpart of shiftChildrenX that works on x instead of the centre; which
            // children are reached is decided in the same way.
            child->setX(child->x() + dx);
            child->addChildrenX(dx);
        }
    }
}

void BulletObject::addChildrenY(float dy) {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        BulletObject* child = coldView().children_[i];
        if ((child->flags_ & object_flags::kFollowParentY) != 0) {
            child->setY(child->y() + dy);
            child->addChildrenY(dy);
        }
    }
}

// --- route target ----------------------------------------------------------------

void BulletObject::setTargetPosition(double x, double y) {
    markGeneral();
    if (!coldView().routeFinder_) {
        cold().routeFinder_ = std::make_unique<RouteFinder>();
    }
    coldView().routeFinder_->targetX = x;
    coldView().routeFinder_->targetY = y;
    coldView().routeFinder_->active = 1;
    // moveStep goes through routeFinder_ without a null test once this bit is set, so the bit may
    // only be raised while a finder exists.
    extras_ |= object_extras::kRoute;
}

void BulletObject::resetTargetPosition() {
    markGeneral();
    if (!coldView().routeFinder_) {
        cold().routeFinder_ = std::make_unique<RouteFinder>();
    }
    // Ends the steering but keeps both the finder and its bit; moveStep then sees active at 0 and
    // leaves direction and speed alone. The finder is made if absent because the bit is set below.
    coldView().routeFinder_->active = 0;
    extras_ |= object_extras::kRoute;
}

void BulletObject::releaseRouteFinder() {
    // The finder and its bit go together, or moveStep would follow a null pointer. An object may
    // have no cold block at all, hence the test.
    if (cold_ != nullptr) {
        cold_->routeFinder_.reset();
    }
    extras_ &= static_cast<uint8_t>(~object_extras::kRoute);
}

void BulletObject::setImgDirMode(int32_t mode) {
    markGeneral();
    cold().imgDirMode_ = mode;
    // Mode 1536 is the one that needs no work per step: with the bit down, moveStep does not call
    // applyImageDirection.
    if (mode != 1536) {
        extras_ |= object_extras::kImageDir;
    } else {
        extras_ &= static_cast<uint8_t>(~object_extras::kImageDir);
    }
}

// --- plain rows ------------------------------------------------------------------------

bool BulletObject::isPlainOnceShown() const { return movesByRowAlone(false); }

// Tells whether a step would do no more to this object than add its velocity, so that its row can
// be moved without running its own step. Many tests mirror a branch of moveStep or
// moveStepPosition, so a new effect added there needs a test here as well. With underChange set, a
// main program and running speed, direction or acceleration changes no longer rule the object out.
bool BulletObject::movesByRowAlone(bool underChange) const {
    constexpr uint32_t kOwnMotionFlags =
        object_flags::kRevenge | object_flags::kStunned | object_flags::kSnapToPlayer |
        object_flags::kSnapToParent | object_flags::kFollowPlayerX | object_flags::kFollowPlayerY |
        object_flags::kFollowParentX | object_flags::kFollowParentY;
    const auto zeroBits = [](float v) { return std::bit_cast<uint32_t>(v) == 0; };
    // Among these are the counters that moveStepPosition runs down, vanishDelay_ and
    // invincibleFrames_, and the bounce flags, which would turn the object. extras_ gates the
    // damage, image, route and collision animation work of moveStep, so one test covers all of
    // them.
    if (objectClass_ != ObjectClass::Bullet || vanish_ != 0 || extras_ != 0 ||
        moveState_ != 0 || (flags_ & kOwnMotionFlags) != 0 || commandTimer_ != 0 ||
        invincibleFrames_ > 0 || vanishDelay_ != 0 || bounceFlags_ != 0) {
        return false;
    }
    if ((runtime_ != nullptr && !underChange) || presentRuntime_ != nullptr ||
        revengeRuntime_ != nullptr ||
        damageRuntime_ != nullptr ||
        (cold_ != nullptr && (cold_->givesFrameWork() || !cold_->children_.empty() ||
                              cold_->charaInfo_ != nullptr || cold_->routeFinder_))) {
        return false;
    }
    if (((accelAnimActive_ != 0 || speedAnimActive_ != 0 || directionAnimActive_ != 0) &&
         !underChange) ||
        extSpeedAnimActive_ != 0 || coldView().imgRotating_ != 0) {
        return false;
    }
    // Zero terms that the step adds must be positive zeros: a negative zero
    // would leave other values unchanged where the kernel does not. (Under a
    // change the object's own code adds the acceleration.)
    if ((!underChange && (!zeroBits(ax_) || !zeroBits(ay_))) || !zeroBits(extVx_) ||
        !zeroBits(extVy_) ||
        !zeroBits(vz_) || !zeroBits(allAddX_) || !zeroBits(allAddY_)) {
        return false;
    }
    // The step clamps z into [0, 1], so a value outside would change there. Written as a negated
    // range so that a NaN is refused too; -0.0 passes the range, which is why the sign is tested
    // separately.
    if (!(z_ >= 0.0f && z_ <= 1.0f) || std::signbit(z_)) {
        return false;
    }
    if (objectKind_ == 4 && coldView().targetId_ != 0) {
        return false;  // homing
    }
    for (uint8_t rule : positionProperty_) {
        if (rule == kEdgeBounce) {
            return false;
        }
    }
    return true;
}

namespace {

// The frames slept that an asleep row runs at most before its object takes
// a step of its own (a wait for ever sleeps this long, and again). The
// fold below caps the same way, so that the frames left it computes match.
constexpr int32_t kMaxAsleepFrames = 1 << 24;
inline int32_t cappedFramesAsleep(const ObjectRuntime& runtime) {
    return std::min(runtime.framesAsleep(), kMaxAsleepFrames);
}

}  // namespace

// The number of coming frames for which the row may move without its object's own step while the
// program sleeps. 0 means that the object has to take its step itself.
int32_t BulletObject::asleepFramesNow() const {
    if (runtime_ == nullptr || emptyProgramPending_ != 0) {
        return 0;
    }
    // The program first: most programs that run do not sleep past the next
    // frame, and it tells that cheaply.
    const int32_t frames = cappedFramesAsleep(*runtime_);
    return frames > 0 && movesByRowAlone(true) ? frames : 0;
}

void BulletObject::foldAsleepFrames() {
    HotRow& r = row();
    if ((r.bits & row_bits::kAsleep) == 0) {
        return;
    }
    // Done before the early return below, so the row stops being asleep and becomes general even
    // when there is no program to account to.
    r.bits = static_cast<uint8_t>((r.bits & ~row_bits::kAsleep) | row_bits::kGeneral);
    if (runtime_ == nullptr) {
        return;
    }
    // The program, untouched since the row fell asleep, still sleeps the
    // frames it slept then: the frames run are those less the ones left to
    // the wake. A program restarted or replaced meanwhile sleeps none, and
    // is given none.
    const int32_t asleep = cappedFramesAsleep(*runtime_);
    // With 100 frames of sleep, plainFrom at 150 and frameCount_ at 80, 70 frames are left, so 30
    // have run. The subtraction is done in 64 bits so that it cannot overflow.
    const int64_t ran = int64_t{asleep} - (int64_t{r.plainFrom} - frameCount_);
    // A program replaced in the meantime sleeps 0 frames, and the same numbers give -70, so
    // nothing is counted. The cap in the next line matters when frameCount_ has already passed
    // plainFrom.
    if (ran > 0) {
        runtime_->countAsleepFrames(static_cast<int32_t>(std::min<int64_t>(ran, asleep)));
    }
}

int32_t BulletObject::frameCount() const {
    // The list answers for an object it holds; the plain field is used only for an object outside
    // any list.
    return list_ != nullptr ? list_->frameCountOf(*this) : frameCount_;
}

// --- the motion step ------------------------------------------------------------------

void BulletObject::move() { moveStep(); }

namespace {

// Folds an image angle into [-360, 360] for the turning shapes.
inline float foldAngle(float a) { return foldDirection(a); }

}  // namespace

void BulletObject::applyImageDirection() {
    // Only called with a direction mode set, which lives in the block.
    ObjectCold& c = cold();
    const float turned = static_cast<float>(double(c.imgAngle_) + direction_);
    switch (c.imgDirMode_) {
    // In this mode the image keeps its own angle whatever the direction; the angle is simply
    // written again each step.
    case 1538:
        if (sprite_ != nullptr) {
            sprite_->setGeometry(1538);
            sprite_->setAngle(c.imgAngle_);
        }
        if (c.sprite2_ != nullptr) {
            c.sprite2_->setGeometry(1538);
            c.sprite2_->setAngle(c.imgAngle_);
        }
        if (c.circleSprite_ != nullptr) {
            c.circleSprite_->setAngle(c.imgAngle_);
        }
        return;
    // The images turn with the direction. A collision shape turns along only if its id equals the
    // mode: under 1541 a shape with id 1567 keeps its angle.
    case 1541:
    case 1567: {
        const int32_t geometry = c.imgDirMode_;
        if (sprite_ != nullptr) {
            sprite_->setGeometry(geometry);
            sprite_->setAngle(turned);
        }
        if (c.sprite2_ != nullptr) {
            c.sprite2_->setGeometry(geometry);
            c.sprite2_->setAngle(turned);
        }
        if (c.circleSprite_ != nullptr) {
            c.circleSprite_->setAngle(turned);
        }
        // The images take the plain sum, while the shapes and their views take it folded: an image
        // angle of 90 with direction 300 gives 390 for the image and 30 for the shape.
        const float folded = foldAngle(turned);
        if (collisionShapeId_ == geometry) {
            collision_.angle = folded;
            if (c.collisionView_ != nullptr) {
                c.collisionView_->setGeometry(1541);
                c.collisionView_->setAngle(folded);
            }
        }
        if (collision2ShapeId_ == geometry) {
            c.collision2_.angle = folded;
            if (c.collision2View_ != nullptr) {
                c.collision2View_->setGeometry(1541);
                c.collision2View_->setAngle(folded);
            }
        }
        return;
    }
    // A spin that ignores the direction: each step adds imgRotateSpeed_ to the angles the images
    // already have. The starting angles therefore have to be in place beforehand, which rotateImg
    // sees to.
    case 1560:
    case 1568: {
        if (c.imgRotating_ == 0) {
            return;
        }
        const int32_t geometry = c.imgDirMode_;
        ObjectImage* images[] = {sprite_, c.sprite2_};
        for (ObjectImage* image : images) {
            if (image != nullptr) {
                image->setGeometry(geometry);
                image->setAngle(image->angle() + c.imgRotateSpeed_);
            }
        }
        if (c.circleSprite_ != nullptr) {
            c.circleSprite_->setAngle(c.circleSprite_->angle() + c.imgRotateSpeed_);
        }
        // A shape spins by the same amount as the images, but only when its id is one of the two
        // sync ids; any other shape keeps its angle.
        auto turnShape = [&c](CollisionShape& shape, int32_t id, ObjectImage* view) {
            if (id == kShapeSync || id == kShapeSyncEdge) {
                shape.angle += c.imgRotateSpeed_;
                if (view != nullptr) {
                    view->setGeometry(1541);
                    view->setAngle(view->angle() + c.imgRotateSpeed_);
                }
            }
        };
        turnShape(collision_, collisionShapeId_, c.collisionView_);
        turnShape(c.collision2_, collision2ShapeId_, c.collision2View_);
        // A count of 3 turns on three steps and then stops. A count that is not above zero is
        // never run down here, so the spin goes on until something else clears imgRotating_.
        if (c.imgRotateFrames_ > 0) {
            --c.imgRotateFrames_;
            if (c.imgRotateFrames_ == 0) {
                c.imgRotating_ = 0;
            }
        }
        return;
    }
    default:
        return;
    }
}

void BulletObject::stepImages() {
    const ObjectCold& c = coldView();
    // All four results are taken before any size is copied, so each image present advances once
    // per call. The copying order then decides who sets the object's size: the circle overrides
    // the main image, and the ring overrides both.
    const bool mainChanged = sprite_ != nullptr && sprite_->stepSize();
    const bool circleChanged = c.circleSprite_ != nullptr && c.circleSprite_->stepSize();
    const bool secondChanged = c.sprite2_ != nullptr && c.sprite2_->stepSize();
    const bool ringChanged = c.ringSprite_ != nullptr && c.ringSprite_->stepSize();
    if (mainChanged) {
        syncSizeToSprite();
        width_ = sprite_->width();
        height_ = sprite_->height();
    }
    if (circleChanged) {
        // The circle gives the object a square box whose side is in fixed proportion to the
        // radius.
        width_ = c.circleSprite_->radius() * kCircleInscribedSide;
        height_ = width_;
    }
    if (secondChanged) {
        cold_->width2_ = c.sprite2_->width();  // a second image: the block exists
        cold_->height2_ = c.sprite2_->height();
    }
    if (ringChanged) {
        width_ = c.ringSprite_->width();
        height_ = c.ringSprite_->height();
    }
    if (mainChanged || circleChanged) {
        if (c.imgDirMode_ == 1541 || c.imgDirMode_ == 1567 || collisionShapeId_ == kShapeSync ||
            collisionShapeId_ == kShapeSyncEdge) {
            // A box that turns, or whose shape follows the image, takes the longer side both ways:
            // 32 by 48 becomes 48 by 48. This comes before updateLimits, so that the limits are
            // renewed with the final size.
            const float side = width_ > height_ ? width_ : height_;
            width_ = side;
            height_ = side;
        }
        updateLimits();
    }
    ObjectImage* images[] = {sprite_, c.sprite2_, c.circleSprite_, c.ringSprite_};
    for (ObjectImage* image : images) {
        if (image != nullptr) {
            image->updateColor();
        }
    }
    if (c.effect_ != nullptr && !c.effect_->isFinished()) {
        c.effect_->update();
    }
}

// Settles the velocity first and leaves applying it to moveStepPosition. Of several steerings in
// one step the last wins: homing overrides a running direction change, and a route target
// overrides both. A moveState_ other than 0 skips the motion, but snapping, image updates, the
// all-add offset and the frame counters still run.
void BulletObject::moveStep() {
    // 1. Damage over time.
    if ((extras_ & object_extras::kCharacter) != 0) {
        applyDamageOverTime();
    }
    // 2.
    prevCx_ = cx();
    prevCy_ = cy();
    BulletObjectManager* manager = bulletObjectManager;
    // 3. Snapping (no edge rules).
    if ((flags_ & (object_flags::kSnapToPlayer | object_flags::kSnapToParent)) != 0) {
        const BulletObject* player = manager != nullptr ? manager->player_ : nullptr;
        if ((flags_ & object_flags::kSnapToPlayer) != 0 && player != nullptr) {
            setRawCx(player->cx());
            setRawCy(player->cy());
            // x is the left edge, so half the width comes off the centre: a centre of 100 and a
            // width of 32 give 84. With both snap flags set, the parent is handled second and its
            // position stays.
            setRawX(static_cast<float>(double(cx()) - 0.5 * width_));
            setRawY(static_cast<float>(double(cy()) - 0.5 * height_));
        }
        if ((flags_ & object_flags::kSnapToParent) != 0 && coldView().parent_ != nullptr) {
            setRawCx(coldView().parent_->cx());
            setRawCy(coldView().parent_->cy());
            setRawX(static_cast<float>(double(cx()) - 0.5 * width_));
            setRawY(static_cast<float>(double(cy()) - 0.5 * height_));
        }
    }
    // 4.
    if (moveState_ == 0) {
        motion_step::stepAcceleration(*this);
        motion_step::stepSpeedChange(*this);
        if (extSpeedAnimActive_ != 0) {
            ObjectMotion& m = motion();
            // Counted down before use: of 3 frames, two add the step and the third stores the
            // target itself, so that rounding in the steps leaves no error at the end.
            --m.extSpeedAnimFrames_;
            if (m.extSpeedAnimFrames_ >= 0) {
                if (m.extSpeedAnimFrames_ == 0) {
                    setExtSpeed(m.extSpeedTarget_);
                    extSpeedAnimActive_ = 0;
                } else {
                    setExtSpeed(static_cast<float>(double(m.extSpeed_) + m.extSpeedStep_));
                }
            }
        }
        // 4.5 Bounce reflection, image direction, turn.
        if ((bounceFlags_ & 15) != 0) {
            // A collected object of kinds 10 to 17 drops the pending bounce and keeps its
            // direction.
            if ((flags_ & object_flags::kCollect) != 0 && objectKind_ >= 10 && objectKind_ <= 17) {
                bounceFlags_ = 0;
            } else {
                bool reflected = false;
                if ((bounceFlags_ & 3) != 0) {
                    // 360 minus the direction reverses the x movement (30 becomes 330), and 180
                    // minus it reverses the y movement (30 becomes 150). When both apply, 30 goes
                    // to 330 and then to -150, the exact opposite heading.
                    setDirection(static_cast<float>(360.0 - direction_));
                    reflected = true;
                }
                if ((bounceFlags_ & 12) != 0) {
                    setDirection(static_cast<float>(180.0 - direction_));
                    reflected = true;
                }
                // 16 lies outside the mask tested above, so it marks the bounce for one step, and
                // the next step's else branch clears it. While it stands, movesByRowAlone also
                // refuses the object.
                bounceFlags_ = reflected ? 16 : 0;
            }
        } else {
            bounceFlags_ = 0;
        }
        // Placed after the reflection, so the image takes the new heading at once, but before the
        // direction change, homing and route steps, whose turns reach the image one step later.
        if ((extras_ & object_extras::kImageDir) != 0) {
            applyImageDirection();
        }
        motion_step::stepDirectionChange(*this);
        // 4.6 Homing shot.
        if (objectKind_ == 4 && coldView().targetId_ != 0 && manager != nullptr) {
            const BulletObject* target = manager->enemymgr_->findLockedTarget(coldView().targetId_);
            // If the target is gone, has vanished or is in revenge, the direction is left alone
            // and the shot flies on as it was heading.
            if (target != nullptr && target->coldView().targetId_ != 0 &&
                target->isVanished() == 0 && !target->isInRevenge()) {
                const double angle =
                    std::atan2(double(target->cy()) - cy(), double(target->cx()) - cx());
                // atan2 gives 0 for a target to the right, while direction 90 means right here,
                // hence the added 90: a target straight below gives 180. The factor differs
                // slightly from the one in the route step; making them equal would alter replays.
                setDirection(static_cast<float>(angle * double(57.2957763671875f) + 90.0));
            }
        }
        // 4.7 Route target.
        if ((extras_ & object_extras::kRoute) != 0 && coldView().routeFinder_->active != 0) {
            const double dy = coldView().routeFinder_->targetY - cy();
            const double dx = coldView().routeFinder_->targetX - cx();
            setDirection(static_cast<float>(std::atan2(dy, dx) * 57.29577791868205 + 90.0));
            const double distance = std::sqrt(dx * dx + dy * dy);
            // Counts as arrival when the target is less than two steps away: at speed 3, anything
            // under 6. The object stops where it is and is not placed on the target. At speed 0
            // the test cannot hold, so the target stays active.
            if (2.0 * speed_ > distance) {
                setSpeed(0.0f);
                coldView().routeFinder_->active = 0;
            }
        }
        // 4.8
        if ((extras_ & object_extras::kCollisionAnim) != 0) {
            stepCollisionAnim();
        }
    }
    // 5, 6. Images: size steps, limits, colour and effect updates.
    if ((extras_ & object_extras::kImages) != 0) {
        stepImages();
    }
    moveStepPosition();
}

void BulletObject::moveStepPosition() {
    BulletObjectManager* manager = bulletObjectManager;
    // 7. All-add. A sum of two floats rounds the same whether it is formed
    // in float or in double, so these additions are written in float.
    shiftX(allAddX_);
    shiftY(allAddY_);
    // The offset is used up by one step, also when moveState_ stops the motion. movesByRowAlone
    // needs a positive zero here before the row can move alone again.
    allAddX_ = 0.0f;
    allAddY_ = 0.0f;
    // 8.
    if (moveState_ == 0) {
        // Kinds 3 and 6 are scaled by the shared speed factor at the moment they move; their
        // stored vx and vy stay unscaled, so a new factor takes effect on the next step.
        if (objectKind_ == 3 || objectKind_ == 6) {
            const double f = *objectHost().bulletSpeedFactor;
            if (f == 1.0) {
                // x + 1.0 * vx rounds to the float sum.
                setX(x() + vx());
                setY(y() + vy());
            } else {
                setX(static_cast<float>(double(x()) + f * vx()));
                // y rounds the factor to float first and x does not. Recorded replays depend on
                // that difference, so the two lines must not be made alike.
                setY(static_cast<float>(double(y()) + double(static_cast<float>(f)) * vy()));
            }
        } else {
            setX(x() + vx());
            setY(y() + vy());
        }
        z_ += vz_;
        z_ = z_ < 0.0f ? 0.0f : (z_ > 1.0f ? 1.0f : z_);
        shiftX(extVx_);
        shiftY(extVy_);
        if ((flags_ & (object_flags::kFollowPlayerX | object_flags::kFollowPlayerY |
                       object_flags::kFollowParentX | object_flags::kFollowParentY)) != 0) {
            const BulletObject* player = manager != nullptr ? manager->player_ : nullptr;
            // The object moves by as much as the player has moved since recordPlayerStepStart, so
            // the gap between them is kept: a player going from 100 to 103 adds 3. A non-null
            // player implies a manager, so manager needs no test of its own.
            if ((flags_ & object_flags::kFollowPlayerX) != 0 && player != nullptr) {
                setX(static_cast<float>(double(x()) +
                                        (double(player->cx()) - manager->playerStepStartCx_)));
            }
            if ((flags_ & object_flags::kFollowPlayerY) != 0 && player != nullptr) {
                setY(static_cast<float>(double(y()) +
                                        (double(player->cy()) - manager->playerStepStartCy_)));
            }
            if ((flags_ & object_flags::kFollowParentX) != 0) {
                if (coldView().parent_ != nullptr) {
                    double d = double(coldView().parent_->cx()) - coldView().parent_->prevCx_;
                    // On the object's first frame the parent's velocity is added to the parent's
                    // movement: a parent that went from 10 to 12 with vx 2 moves the object by 4
                    // on that frame and by 2 on a later one.
                    if (frameCount_ == 0) {
                        d += coldView().parent_->vx();
                    }
                    setX(static_cast<float>(double(x()) + d));
                    // Remembered so that the object goes on at the parent's last pace once parent_
                    // is null.
                    cold().parentDx_ = static_cast<float>(d);
                } else {
                    setX(static_cast<float>(double(x()) + coldView().parentDx_));
                }
            }
            if ((flags_ & object_flags::kFollowParentY) != 0) {
                if (coldView().parent_ != nullptr) {
                    double d = double(coldView().parent_->cy()) - coldView().parent_->prevCy_;
                    if (frameCount_ == 0) {
                        d += coldView().parent_->vy();
                    }
                    setY(static_cast<float>(double(y()) + d));
                    cold().parentDy_ = static_cast<float>(d);
                } else {
                    setY(static_cast<float>(double(y()) + coldView().parentDy_));
                }
            }
        }
    }
    // 9.
    ++frameCount_;
    if (vanishDelay_ != 0) {
        --vanishDelay_;
    }
    if (invincibleFrames_ > 0) {
        --invincibleFrames_;
    }
}

// --- image turning, fading and the stop of a hit -----------------------------------

void BulletObject::rotateImg(int32_t frames, float speed) {
    markGeneral();
    cold().imgRotateSpeed_ = speed;
    cold().imgRotating_ = 1;
    cold().imgRotateFrames_ = atLeastOne(frames);
    // The spin starts from the image's own angle plus the direction.
    const float turned = foldAngle(static_cast<float>(double(coldView().imgAngle_) + direction_));
    auto turnShape = [&](CollisionShape& shape, int32_t id, ObjectImage* view, int32_t fromId,
                         int32_t geometry) {
        if (id == fromId) {
            shape.angle = turned;
            if (view != nullptr) {
                view->setGeometry(geometry);
            }
        }
    };
    turnShape(collision_, collisionShapeId_, coldView().collisionView_, kShapeSync, 1567);
    turnShape(cold().collision2_, collision2ShapeId_, cold().collision2View_, kShapeSync, 1567);
    // Reads the old mode to choose the new one: 1567 goes on as 1568, any other mode as 1560. Both
    // are spun by applyImageDirection, and the geometry set below is the mode stored here.
    setImgDirMode(coldView().imgDirMode_ == 1567 ? 1568 : 1560);
    if (sprite_ != nullptr) {
        sprite_->setGeometry(coldView().imgDirMode_);
        sprite_->setAngle(static_cast<float>(double(coldView().imgAngle_) + direction_));
    }
    if (coldView().circleSprite_ != nullptr) {
        coldView().circleSprite_->setAngle(
            static_cast<float>(double(coldView().imgAngle_) + direction_));
    }
    turnShape(collision_, collisionShapeId_, coldView().collisionView_, kShapeSyncEdge, 1568);
    turnShape(cold().collision2_, collision2ShapeId_, cold().collision2View_, kShapeSyncEdge, 1568);
}

void BulletObject::fadeOutImages(int32_t frames) {
    for (ObjectImage* image :
         {sprite_, coldView().sprite2_, coldView().ringSprite_, coldView().circleSprite_}) {
        if (image != nullptr) {
            image->fadeOut(frames);
        }
    }
}

void BulletObject::dropSprite2() {
    if (coldView().sprite2_ != nullptr) {
        // The image is marked before the pointer is dropped, since this object cannot reach it
        // afterwards.
        coldView().sprite2_->setVanish(1);
        cold().sprite2_ = nullptr;
        refreshImageExtra();
    }
}

// Stops the object at once and puts a one-frame change to 0 in place of any running speed change,
// so that an earlier changeSpeed cannot bring the speed back. The direction, the ext speed and a
// running acceleration are not touched.
void BulletObject::stopMotion() {
    markGeneral();
    ObjectMotion& m = motion();
    setSpeed(0.0f);
    m.speedTarget_ = 0.0f;
    m.speedStep_ = -speed_;
    speedAnimActive_ = 1;
    m.speedAnimFrames_ = 1;
}
