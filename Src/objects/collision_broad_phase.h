#pragma once
// The candidate filter of the collision passes.
//
// A pass scans an inner list for every object of an outer list, in list
// order, and results and replays depend on that order. The filter keeps the
// order and only skips objects that cannot hit: an object is visited when a
// conservative bounding box of its first collision shape touches the box of
// the outer object. The boxes are exact for the circle and rectangle
// routines (every hit of those routines lies inside both boxes, rounded
// outward); turning shapes, unknown shape ids and non-finite values get a
// box that touches everything. So the filtered scan gives exactly the hits
// of the full scan, in the same order.
//
// The scans read the list's hot rows (hot_row.h): a plain row's box comes
// from the row's centre and its class's shape, so a scan over a long list of
// plain bullets touches the rows only, never the objects it rejects. (A
// per-step index of boxes was tried before: building it cost more than the
// scans it saved.)

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/objects/game_object.h"

struct ShapeBox {
    float minX;
    float minY;
    float maxX;
    float maxY;
    bool everywhere;  // touches every box
};

// The box of a first collision shape placed at a centre.
ShapeBox shapeBoxAt(double cx, double cy, int32_t shapeId, const CollisionShape& s);
// The box of the object's first collision shape.
inline ShapeBox firstShapeBox(const GameObject& o) {
    return shapeBoxAt(o.cx(), o.cy(), o.collisionShapeId_, o.collision_);
}

// A first shape prepared for many centres: circles are tested inline (the
// common bullet); other shapes go through shapeBoxAt.
struct ShapeReach {
    bool circle;
    double offsetX;
    double offsetY;
    double radius;  // the larger of |radius| and the root of radiusSq
    int32_t shapeId;
    CollisionShape shape;
};

inline ShapeReach shapeReach(int32_t shapeId, const CollisionShape& s) {
    ShapeReach r{};
    r.circle = shapeId == kShapeCircle;
    r.offsetX = s.offsetX;
    r.offsetY = s.offsetY;
    r.radius = std::fabs(double(s.radius));
    if (double(s.radiusSq) > r.radius * r.radius) {
        r.radius = std::sqrt(double(s.radiusSq));
    }
    r.shapeId = shapeId;
    r.shape = s;
    return r;
}

// False only when the shape placed at (cx, cy) cannot reach the box. NaN
// never rejects.
inline bool reachMayTouch(const ShapeReach& s, float cx, float cy, const ShapeBox& q) {
    if (!s.circle) {
        const ShapeBox b = shapeBoxAt(cx, cy, s.shapeId, s.shape);
        return b.minX <= q.maxX && b.maxX >= q.minX && b.minY <= q.maxY && b.maxY >= q.minY;
    }
    const double x = double(cx) + s.offsetX;
    const double y = double(cy) + s.offsetY;
    const double pad = (std::fabs(x) + std::fabs(y) + s.radius) * 1e-6 + 1e-6;
    const double reach = s.radius + pad;
    return !(x + reach < q.minX || x - reach > q.maxX || y + reach < q.minY || y - reach > q.maxY);
}

// The centres at which a shape may reach the box: a row whose centre lies
// outside this window cannot hit anything inside the box, so a scan rejects
// it with four float compares. The window widens the box by the shape's
// reach and a margin far above the rounding of the hit routines, and its
// bounds are rounded outward; a NaN centre is never outside. Shapes other
// than circles get an unbounded window (`exact` asks for reachMayTouch).
struct CentreWindow {
    float minX, maxX, minY, maxY;
    bool exact;
};
CentreWindow centreWindow(const ShapeReach& s, const ShapeBox& q);
inline bool outsideWindow(const CentreWindow& w, float cx, float cy) {
    return cx < w.minX || cx > w.maxX || cy < w.minY || cy > w.maxY;
}

// The same test for an object, without building its box.
inline bool shapeMayTouch(const GameObject& o, const ShapeBox& q) {
    return reachMayTouch(shapeReach(o.collisionShapeId_, o.collision_), o.cx(), o.cy(), q);
}
