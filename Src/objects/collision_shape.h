#pragma once
// Collision shapes of game objects and the pair routines that test them.
//
// A shape is stored relative to its object's centre (cx(), cy()). Its kind is
// not part of the shape: the object keeps one shape id per shape, and the id
// picks the routine. Every routine widens the stored 32-bit floats to double
// and evaluates in the order written here; replays depend on that order, so
// do not regroup the arithmetic.

#include <cstdint>

// Shape ids, shared with the image geometry modes.
enum ShapeId : int32_t {
    kShapeSync = 1541,      // rectangle turning with the image about its pivot
    kShapeCircle = 1547,    // the default
    kShapeRect = 1548,      // axis-aligned rectangle
    kShapeSyncEdge = 1567,  // turning rectangle whose top edge lies on the pivot line
};

// Nine floats, in this order. A circle uses the offsets (its centre relative
// to the object's centre), the radius and its square. The rectangle kinds use
// left/top/right/bottom relative to the centre (rect) or to the pivot (sync,
// syncedge), keep the offsets at the rectangle's centre and the radius at its
// full diagonal; `angle` is the turn of sync and syncedge shapes, in degrees.
struct CollisionShape {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float radius = 0.0f;
    float radiusSq = 0.0f;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float angle = 0.0f;
};

// A running size change of the first shape: four targets, four steps per
// frame, frames left and whether it runs.
struct CollisionAnim {
    float target[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float step[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t frames = 0;
    uint8_t active = 0;
};

// A shape placed in the world: its object's centre and the shape.
struct PlacedShape {
    float cx;
    float cy;
    const CollisionShape* shape;
};

// Which set of pair routines a test uses: the first shapes know the three
// syncedge routines against rect, sync and syncedge; the second and M shapes
// test syncedge as sync in every pair except against a circle.
enum class ShapeTable : uint8_t { First, SecondOrM };

// The dispatch of the hit tests by the two ids (this object first).
bool hitShapes(int32_t thisId, const PlacedShape& self, int32_t otherId, const PlacedShape& other,
               ShapeTable table);

// The pair routines, exposed for tests and benchmarks.
namespace shape_routines {
bool circleCircle(const PlacedShape& a, const PlacedShape& b);
bool rectCircle(const PlacedShape& rect, const PlacedShape& circle);
bool syncCircle(const PlacedShape& sync, const PlacedShape& circle, bool edge);
bool rectRect(const PlacedShape& a, const PlacedShape& b);
bool syncRect(const PlacedShape& sync, const PlacedShape& rect, bool edge);
bool syncSync(const PlacedShape& first, bool firstEdge, const PlacedShape& second,
              bool secondEdge);
}  // namespace shape_routines

// Sets one shape from the four setter values (circle: offset x, offset y,
// radius; other kinds: left, top, right, bottom with derived offsets and
// diagonal).
void assignShape(CollisionShape& shape, int32_t id, float a, float b, float c, float d);
// Recomputes the derived values after the size change moved the parameters.
void refreshDerived(CollisionShape& shape, int32_t id);
