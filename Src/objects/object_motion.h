#pragma once
// ObjectMotion: the motion changes in progress of a bullet (a speed,
// direction, external speed or acceleration change spread over frames),
// kept out of the object because most bullets never make one: a plain
// bullet carries only the pointer.
//
// Made on the object's first write to any of it (BulletObject::motion()),
// from its own pool; owned by the object and deleted with it. Reads go
// through BulletObject::motionView(), which answers the defaults while the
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

    // The values of an object that never made its block.
    static const ObjectMotion kDefaults;
};

VELLIS_POOL_TRAITS(ObjectMotion, "ObjectMotionAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)
