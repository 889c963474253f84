#pragma once
// ObjectMotion: the motion changes in progress of an object (a speed,
// direction, external speed or acceleration change spread over frames) and
// its bounce rule, kept out of the object because most bullets never set
// any: a plain bullet carries only the pointer.
//
// Made on the object's first write to any of it (GameObject::motion()),
// from its own pool; owned by the object and deleted with it. Reads go
// through GameObject::motionView(), which answers the defaults while the
// block does not exist, so reading never makes one. The activity flags of
// the changes (speedAnimActive_ ...) stay in the object's hot group: the
// step reads the block only while one of them is set.

#include <cstdint>

#include "Src/core/object_pool.h"

struct ObjectMotion {
    VELLIS_POOLED_CLASS(ObjectMotion)

public:
    float directionTarget_ = 0.0f, directionStep_ = 0.0f;
    float extDirection_ = 0.0f;
    float speedTarget_ = 0.0f, speedStep_ = 0.0f;
    float extSpeed_ = 0.0f, extSpeedTarget_ = 0.0f, extSpeedStep_ = 0.0f;
    float accelTotalX_ = 0.0f, accelTotalY_ = 0.0f;
    float accelX_ = 0.0f, accelY_ = 0.0f;
    int32_t speedAnimFrames_ = 0;
    int32_t extSpeedAnimFrames_ = 0;
    int32_t directionAnimFrames_ = 0;
    int32_t accelFrames_ = 0;
    // The bounce rule: bounces left (negative: unlimited) and the reflect
    // mask of `setreflect` (its low byte).
    int32_t bounceCount_ = -1;
    int32_t fireState_ = 0;

    // The values of an object that never made its block.
    static const ObjectMotion kDefaults;
};

VELLIS_POOL_TRAITS(ObjectMotion, "ObjectMotionAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)
