#pragma once
// The frame of the running motion changes (accel, changespeed,
// changedirection), shared by a bullet's own motion step
// (BulletObject::moveStep) and the list kernel's frame of an asleep row
// (hot_row.h), which must agree bit for bit. The order of every expression
// is part of the replay format (see bullet_object_motion.cpp).

#include "Src/objects/bullet_object.h"
#include "Src/objects/object_motion.h"

namespace motion_step {

// The accel change's frame and the velocity's gain by the acceleration.
inline void stepAcceleration(BulletObject& o) {
    bool accelEnds = false;
    if (o.accelAnimActive_ != 0) {
        ObjectMotion& m = o.motion();
        --m.accelFrames_;
        if (m.accelFrames_ >= 0) {
            o.ax_ = m.accelX_;
            o.ay_ = m.accelY_;
            if (m.accelFrames_ == 0) {
                o.accelAnimActive_ = 0;
                accelEnds = true;
            }
        } else {
            o.ax_ = 0.0f;
            o.ay_ = 0.0f;
        }
    }
    o.setVx(o.vx() + o.ax_);
    o.setVy(o.vy() + o.ay_);
    if (accelEnds) {
        // The term's last frame has been applied: the velocity keeps the
        // whole change and gains nothing more.
        o.ax_ = 0.0f;
        o.ay_ = 0.0f;
    }
}

// The speed change's frame.
inline void stepSpeedChange(BulletObject& o) {
    if (o.speedAnimActive_ != 0) {
        ObjectMotion& m = o.motion();
        --m.speedAnimFrames_;
        if (m.speedAnimFrames_ >= 0) {
            if ((o.bounceFlags_ & 16) != 0) {
                o.bounceFlags_ = 0;
            } else if (m.speedAnimFrames_ == 0) {
                o.setSpeed(m.speedTarget_);
                o.speedAnimActive_ = 0;
            } else {
                o.setSpeed(static_cast<float>(double(o.speed_) + m.speedStep_));
            }
        }
    }
}

// The direction change's frame.
inline void stepDirectionChange(BulletObject& o) {
    if (o.directionAnimActive_ != 0) {
        ObjectMotion& m = o.motion();
        if (m.directionAnimFrames_ > 0) {
            --m.directionAnimFrames_;
        }
        if (m.directionAnimFrames_ == 0) {
            o.setDirection(m.directionTarget_);
            o.directionAnimActive_ = 0;
        } else {
            o.setDirection(static_cast<float>(double(o.direction_) + m.directionStep_));
        }
    }
}

// An asleep row's frame up to its move, for an object that
// BulletObject::asleepFramesNow admits: what moveStep does before the move
// (its snapping, damage, external speed, bounce, image and homing steps
// find nothing to do, and the bounce state is already 0). The program only
// counts the frame, which BulletObject::foldAsleepFrames adds later. The
// row then moves as a plain one, or by moveStepPosition at an edge.
inline void stepAsleepMotion(BulletObject& o) {
    o.prevCx_ = o.cx();
    o.prevCy_ = o.cy();
    stepAcceleration(o);
    stepSpeedChange(o);
    stepDirectionChange(o);
}

}  // namespace motion_step
