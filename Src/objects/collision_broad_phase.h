#pragma once
// The candidate filter of the collision passes.
//
// A pass scans an inner list for every object of an outer list, in list
// order, and results and replays depend on that order. The filter keeps the
// order and only skips objects that cannot hit: it holds, in list order, a
// conservative bounding box of every object's first collision shape (struct
// of arrays, 16 bytes an object) and the pass visits the objects whose box
// touches the box of the outer object. The boxes are exact for the circle and
// rectangle routines (every hit of those routines lies inside both boxes,
// rounded outward); turning shapes, unknown shape ids and non-finite values
// get a box that touches everything. So the filtered scan gives exactly the
// hits of the full scan, in the same order.
//
// Why boxes in list order rather than a uniform grid: the passes are
// dominated by one object against many (the player, a bomb or a party member
// against every bullet), where a grid costs more to build than it saves, and
// the first hit in list order would need the grid's candidates sorted again.
// The index is built lazily, on the second scan of a list in a logic step,
// and is dropped whenever a script ran (a damage function may move objects).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/objects/game_object.h"

class BulletObject;

struct ShapeBox {
    float minX;
    float minY;
    float maxX;
    float maxY;
    bool everywhere;  // touches every box
};

// The box of the object's first collision shape.
ShapeBox firstShapeBox(const GameObject& o);

// Objects live in separate pool blocks, so a walk over a long list waits on
// memory for every object; asking for the lines a scan reads a few objects
// ahead keeps the loads in flight. The centre, the first shape and the
// eligibility fields share the object's second cache line (see
// game_object.h), which is all a filtered scan reads of an object it
// rejects; an unfiltered scan also reads the vanish and visible flags of the
// first line.
inline constexpr size_t kPrefetchAhead = 8;
inline void prefetchCollisionLine(const void* object) {
    __builtin_prefetch(static_cast<const char*>(object) + 64);
}
inline void prefetchCollisionLines(const void* object) {
    __builtin_prefetch(object);
    __builtin_prefetch(static_cast<const char*>(object) + 64);
}

// The same test without building the object's box: false only when the
// object's first shape cannot reach the box. Circles are tested inline (the
// common bullet); other shapes go through firstShapeBox. NaN never rejects.
inline bool shapeMayTouch(const GameObject& o, const ShapeBox& q) {
    if (o.collisionShapeId_ != kShapeCircle) {
        const ShapeBox b = firstShapeBox(o);
        return b.minX <= q.maxX && b.maxX >= q.minX && b.minY <= q.maxY && b.maxY >= q.minY;
    }
    const CollisionShape& s = o.collision_;
    double r = std::fabs(double(s.radius));
    if (double(s.radiusSq) > r * r) {
        r = std::sqrt(double(s.radiusSq));
    }
    const double x = double(o.cx_) + double(s.offsetX);
    const double y = double(o.cy_) + double(s.offsetY);
    const double pad = (std::fabs(x) + std::fabs(y) + r) * 1e-6 + 1e-6;
    const double reach = r + pad;
    return !(x + reach < q.minX || x - reach > q.maxX || y + reach < q.minY || y - reach > q.maxY);
}

class ShapeBoxIndex {
public:
    void build(const std::vector<BulletObject*>& objects);
    // Room for `n` boxes, so that building up to that many allocates nothing.
    void reserve(size_t n) {
        minX_.reserve(n);
        minY_.reserve(n);
        maxX_.reserve(n);
        maxY_.reserve(n);
    }
    size_t size() const { return minX_.size(); }
    bool mayTouch(size_t i, const ShapeBox& q) const {
        return minX_[i] <= q.maxX && maxX_[i] >= q.minX && minY_[i] <= q.maxY && maxY_[i] >= q.minY;
    }

private:
    std::vector<float> minX_, minY_, maxX_, maxY_;
};
