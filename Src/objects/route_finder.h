#pragma once
// The move-to-point target of one BulletObject (scripts "SetTargetPosition",
// "ResetTargetPosition"). Owned by its object; created on first use.

#include <cstdint>

struct RouteFinder {
    virtual ~RouteFinder() = default;
    double targetX = 0.0;
    double targetY = 0.0;
    int32_t active = 0;
};
