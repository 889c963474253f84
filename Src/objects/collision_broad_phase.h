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

#include <cstddef>
#include <cstdint>
#include <vector>

class BulletObject;
class GameObject;

struct ShapeBox {
    float minX;
    float minY;
    float maxX;
    float maxY;
    bool everywhere;  // touches every box
};

// The box of the object's first collision shape.
ShapeBox firstShapeBox(const GameObject& o);

class ShapeBoxIndex {
public:
    void build(const std::vector<BulletObject*>& objects);
    size_t size() const { return minX_.size(); }
    bool mayTouch(size_t i, const ShapeBox& q) const {
        return minX_[i] <= q.maxX && maxX_[i] >= q.minX && minY_[i] <= q.maxY &&
               maxY_[i] >= q.minY;
    }

private:
    std::vector<float> minX_, minY_, maxX_, maxY_;
};
