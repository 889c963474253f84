/*
 * Decides whether two placed collision shapes hit: circles, upright rectangles and rectangles
 * turned by an angle. hitShapes() picks the routine from the two shape ids and orders the
 * arguments as that routine expects. A circle against a rectangle is reduced to a circle at the
 * origin against an upright rectangle. A turned rectangle against another rectangle is first
 * judged by centre distance, and only undecided pairs go on to corners and edge crossings. The
 * routines read the stored radius, radiusSq and offsets, so assignShape() or refreshDerived() has
 * to bring these up to date when a shape changes.
 */
#include "Src/objects/collision_shape.h"

#include <cmath>

#include "Src/objects/sine_table.h"

namespace {

using sine_table::lookup;

inline double centreX(const PlacedShape& s) { return double(s.cx) + double(s.shape->offsetX); }
inline double centreY(const PlacedShape& s) { return double(s.cy) + double(s.shape->offsetY); }

// Circle against an axis-aligned rectangle, both given relative to the
// circle's centre: l, rr, t, bb are the rectangle's edges minus the centre.
bool rectCircleRelative(double l, double rr, double t, double bb, double r, double radiusSq) {
    // Rejects when the square around the circle misses the rectangle; the tests below rely on this
    // having passed.
    if (l - r > 0.0 || rr + r < 0.0 || t - r > 0.0 || bb + r < 0.0) {
        return false;
    }
    // The circle's centre is the origin here, so an edge pair with zero between them means that
    // the centre lies within the rectangle's extent on that axis.
    const bool spansX = l <= 0.0 && 0.0 <= rr;
    const bool spansY = t <= 0.0 && 0.0 <= bb;
    if (spansX && spansY) {
        return true;
    }
    if (spansX) {
        // The centre is level with the rectangle on x, so the distance to the nearer horizontal
        // edge decides. With t = 3, bb = 20 and r = 5 the top edge is within reach. An edge at
        // exactly r counts as a hit.
        if ((0.0 <= t && t <= r) || (-r <= bb && bb <= 0.0)) {
            return true;
        }
    } else if (spansY) {
        if ((0.0 <= l && l <= r) || (-r <= rr && rr <= 0.0)) {
            return true;
        }
    }
    // What is left is the distance to the four corners, compared strictly: a nearest corner at (3,
    // 4) with radiusSq 25 is no hit. This uses the stored square, not r * r, so a stale radiusSq
    // would change the result here alone.
    return l * l + t * t < radiusSq || rr * rr + t * t < radiusSq || l * l + bb * bb < radiusSq ||
           rr * rr + bb * bb < radiusSq;
}

inline bool within(double v, double a, double b) { return a <= v && v <= b; }
// Takes the bounds in either order, since the ends of a turned edge may run in either direction.
inline bool withinEither(double v, double a, double b) {
    return (a <= v && v <= b) || (b <= v && v <= a);
}

// Half the smaller side; a syncedge rectangle runs from its pivot line to
// its bottom.
double halfMinSide(const CollisionShape& s, bool edge) {
    const double w = double(s.right) - double(s.left);
    const double h = edge ? double(s.bottom) : double(s.bottom) - double(s.top);
    return (w < h ? w : h) * 0.5;
}

// Stages 1 and 2 shared by the turned-rectangle routines: 0 no hit, 1 hit,
// -1 undecided.
int distanceStages(const PlacedShape& turned, bool turnedEdge, const PlacedShape& other,
                   bool otherEdge) {
    const double dx = centreX(turned) - centreX(other);
    const double dy = centreY(turned) - centreY(other);
    const double d2 = dx * dx + dy * dy;
    // refreshDerived() stores the full diagonal as a rectangle's radius, for example 50 for sides
    // of 30 and 40, so this rejection is generous and leaves closer pairs to the later stages.
    const double reach = double(turned.shape->radius) + double(other.shape->radius);
    if (reach * reach < d2) {
        return 0;
    }
    // Half the smaller side serves as an inner radius, whatever the angle. Two rectangles of 20 by
    // 40 give 10 + 10, so centres less than 20 apart are a hit without looking at corners.
    const double inner = halfMinSide(*other.shape, otherEdge) + halfMinSide(*turned.shape, turnedEdge);
    if (d2 < inner * inner) {
        return 1;
    }
    return -1;
}

struct Corner {
    double x;
    double y;
};

// The rectangle the corner and crossing tests run against.
struct Box {
    double left, top, right, bottom;
};

// Edge crossings against the box's two vertical sides. Corners are in the
// order (left, top), (right, top), (right, bottom), (left, bottom); k1 is the
// slope of the top and bottom edges, k2 that of the two side edges.
bool edgeCrossings(const Corner c[4], double k1, double k2, const Box& box) {
    struct Edge {
        int from, to;
    };
    // The first two pairs are the top and bottom edges, which use k1, and the last two are the
    // sides, which use k2. The loop picks the slope by position, so this order has to match it.
    const Edge edges[4] = {{0, 1}, {3, 2}, {1, 2}, {0, 3}};
    for (int e = 0; e < 4; ++e) {
        const Corner& a = c[edges[e].from];
        const Corner& b = c[edges[e].to];
        const double k = e < 2 ? k1 : k2;
        const double sides[2] = {box.left, box.right};
        for (double x : sides) {
            if (!withinEither(x, a.x, b.x)) {
                continue;
            }
            // Follows the edge from its start to the box side: from (0, 0) with slope 0.5, the
            // side at x = 4 is met at y = 2. The point must lie on the box side and also within
            // the edge's own y range.
            const double y = a.y + k * (x - a.x);
            if (within(y, box.top, box.bottom) && withinEither(y, a.y, b.y)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace shape_routines {

bool circleCircle(const PlacedShape& a, const PlacedShape& b) {
    // Only the first circle's radius is tested here; hitShapes() tests the other before it calls.
    // Written as a negated comparison, the test also turns away a NaN radius.
    if (!(a.shape->radius > 0.0f)) {
        return false;
    }
    const double dx = centreX(a) - centreX(b);
    const double dy = centreY(a) - centreY(b);
    const double reach = double(a.shape->radius) + double(b.shape->radius);
    // Strict, so circles that just touch do not hit: radii 3 and 2 at distance 5 compare 25 < 25.
    return dx * dx + dy * dy < reach * reach;
}

bool rectCircle(const PlacedShape& rect, const PlacedShape& circle) {
    const double px = centreX(circle);
    const double py = centreY(circle);
    const CollisionShape& r = *rect.shape;
    // The edges are measured from the object's centre, so they are added to cx and cy without the
    // shape's offset. Only the circle's position includes its offset.
    const double l = (double(rect.cx) + double(r.left)) - px;
    const double rr = (double(rect.cx) + double(r.right)) - px;
    const double t = (double(rect.cy) + double(r.top)) - py;
    const double bb = (double(rect.cy) + double(r.bottom)) - py;
    return rectCircleRelative(l, rr, t, bb, double(circle.shape->radius),
                              double(circle.shape->radiusSq));
}

// Instead of turning the rectangle, this turns the circle's centre back by the rectangle's angle,
// so that the upright test can be reused.
bool syncCircle(const PlacedShape& sync, const PlacedShape& circle, bool edge) {
    const CollisionShape& s = *sync.shape;
    const double dx = centreX(circle) - centreX(sync);
    const double dy = centreY(circle) - centreY(sync);
    // The cosine comes from the sine table as sin(90 - angle) and is narrowed to float, while the
    // sine is not. Changing either precision may flip borderline hits.
    const double cosA = double(float(lookup(90.0 - double(s.angle))));
    const double negSin = lookup(-double(s.angle));
    // Turned by -angle: x' = dx cos + dy sin, y' = dy cos - dx sin.
    const double x = dx * cosA - dy * negSin;
    // At angle 90 the cosine is 0 and negSin is -1, so a circle centre at (0, 10) from the pivot
    // becomes (10, 0) in the rectangle's own frame.
    const double y = dy * cosA + dx * negSin;
    const double top = edge ? 0.0 : double(s.top);
    return rectCircleRelative(double(s.left) - x, double(s.right) - x, top - y,
                              double(s.bottom) - y, double(circle.shape->radius),
                              double(circle.shape->radiusSq));
}

bool rectRect(const PlacedShape& a, const PlacedShape& b) {
    const double al = double(a.cx) + double(a.shape->left);
    const double ar = double(a.cx) + double(a.shape->right);
    const double at = double(a.cy) + double(a.shape->top);
    const double ab = double(a.cy) + double(a.shape->bottom);
    const double bl = double(b.cx) + double(b.shape->left);
    const double br = double(b.cx) + double(b.shape->right);
    const double bt = double(b.cy) + double(b.shape->top);
    const double bb = double(b.cy) + double(b.shape->bottom);
    // Two ranges overlap when an end of one lies in the other. Ranges that share only an end still
    // count: for 0 to 10 and 10 to 20, the third comparison holds (10 <= 10 and 10 < 20).
    const bool xOverlap = (al <= br && br < ar) || (al <= bl && bl < ar) ||
                          (bl <= ar && ar < br) || (bl <= al && al < br);
    if (!xOverlap) {
        return false;
    }
    return (at <= bb && bb < ab) || (at <= bt && bt < ab) || (bt <= ab && ab < bb) ||
           (bt <= at && at < bb);
}

bool syncRect(const PlacedShape& sync, const PlacedShape& rect, bool edge) {
    // Zero or one settles the pair; only -1 goes on to the costlier corner work.
    const int staged = distanceStages(sync, edge, rect, false);
    if (staged >= 0) {
        return staged == 1;
    }
    const CollisionShape& s = *sync.shape;
    const double angle = double(s.angle);
    const double cosA = double(float(lookup(angle + 90.0)));
    const double sinA = lookup(angle);
    const double px = centreX(sync);
    const double py = centreY(sync);
    const double top = edge ? 0.0 : double(s.top);
    // u and v list the corners as left-top, right-top, right-bottom, left-bottom. edgeCrossings()
    // indexes them in that order, so the two arrays must stay in step.
    const double u[4] = {double(s.left), double(s.right), double(s.right), double(s.left)};
    const double v[4] = {top, top, double(s.bottom), double(s.bottom)};
    Corner c[4];
    for (int i = 0; i < 4; ++i) {
        // Turns the corner by the angle about the shape's centre: at 90 degrees, (10, 0) lands at
        // (px, py + 10).
        c[i].x = px + u[i] * cosA - v[i] * sinA;
        c[i].y = py + u[i] * sinA + v[i] * cosA;
    }
    const CollisionShape& r = *rect.shape;
    const Box box{double(rect.cx) + double(r.left), double(rect.cy) + double(r.top),
                  double(rect.cx) + double(r.right), double(rect.cy) + double(r.bottom)};
    for (const Corner& corner : c) {
        if (within(corner.x, box.left, box.right) && within(corner.y, box.top, box.bottom)) {
            return true;
        }
    }
    // With a zero sine or cosine the rectangle is parallel to the axes. The corners are tried
    // again with the box bounds accepted in either order, which the loop above does not do.
    if (cosA == 0.0 || sinA == 0.0) {
        for (const Corner& corner : c) {
            if (withinEither(corner.x, box.left, box.right) &&
                withinEither(corner.y, box.top, box.bottom)) {
                return true;
            }
        }
    }
    // The sides stand at right angles to the top and bottom, so their slope is cos / -sin, read
    // from the table as sin(angle + 90) / sin(angle + 180). At 45 degrees k1 is 1 and k2 is -1.
    const double k1 = sinA / cosA;
    const double k2 = lookup(angle + 90.0) / lookup(angle + 180.0);
    return edgeCrossings(c, k1, k2, box);
}

// Works in the second shape's frame: the first shape's corners are carried there, and the second
// becomes an upright box. The roles are therefore not symmetric, and swapping the arguments may
// change a borderline result.
bool syncSync(const PlacedShape& first, bool firstEdge, const PlacedShape& second,
              bool secondEdge) {
    const int staged = distanceStages(first, firstEdge, second, secondEdge);
    if (staged >= 0) {
        return staged == 1;
    }
    const CollisionShape& f = *first.shape;
    const CollisionShape& s = *second.shape;
    const double angle1 = double(f.angle);
    const double angle2 = double(s.angle);
    const double cos1 = double(float(lookup(angle1 + 90.0)));
    const double sin1 = lookup(angle1);
    const double px = centreX(first);
    const double py = centreY(first);
    const double cos2 = lookup(90.0 - angle2);
    const double negSin2 = lookup(-angle2);
    const double top1 = firstEdge ? 0.0 : double(f.top);
    const double u[4] = {double(f.left), double(f.right), double(f.right), double(f.left)};
    const double v[4] = {top1, top1, double(f.bottom), double(f.bottom)};
    Corner c[4];
    for (int i = 0; i < 4; ++i) {
        // World corner, then relative to the second's centre (without its
        // offset) and turned by minus the second's angle.
        const double wx = px + u[i] * cos1 - v[i] * sin1;
        const double wy = py + u[i] * sin1 + v[i] * cos1;
        const double dx = wx - double(second.cx);
        const double dy = wy - double(second.cy);
        c[i].x = dx * cos2 - dy * negSin2;
        c[i].y = dy * cos2 + dx * negSin2;
    }
    // The box is made of the second shape's own edges, without a position, because the corners are
    // already relative to its centre.
    const Box box{double(s.left), secondEdge ? 0.0 : double(s.top), double(s.right),
                  double(s.bottom)};
    // After the turn, the first shape's edges slope by the difference of the angles: 60 and 15
    // leave 45, so the slopes are 1 and -1.
    const double relative = angle1 - angle2;
    const double relCos = double(float(lookup(relative + 90.0)));
    const double relSin = lookup(relative);
    // The corner test runs only when the two shapes are parallel or at right angles; otherwise the
    // edge crossings decide.
    if (relCos == 0.0 || relSin == 0.0) {
        for (const Corner& corner : c) {
            if (withinEither(corner.x, box.left, box.right) &&
                withinEither(corner.y, box.top, box.bottom)) {
                return true;
            }
        }
    }
    const double k1 = relSin / relCos;
    const double k2 = lookup(relative + 90.0) / lookup(relative + 180.0);
    return edgeCrossings(c, k1, k2, box);
}

}  // namespace shape_routines

// Dispatches on the pair of ids. An id that matches no case is not refused: as thisId it is
// handled as a circle, and as otherId it takes the default of its row, which is a rectangle in the
// circle row and otherwise the same kind as self.
bool hitShapes(int32_t thisId, const PlacedShape& self, int32_t otherId, const PlacedShape& other,
               ShapeTable table) {
    using namespace shape_routines;
    if (table == ShapeTable::SecondOrM) {
        // No syncedge routine against rect, sync or syncedge here: such a
        // shape is tested as sync unless the pair involves a circle.
        const bool selfRowTurned = thisId == kShapeSync || thisId == kShapeRect || thisId == kShapeSyncEdge;
        // The effect is on the top edge: a syncedge against a rectangle then uses its stored top
        // instead of 0. Against a circle it keeps its id, and so does a syncedge tested by a
        // circle.
        if (thisId == kShapeSyncEdge && otherId != kShapeCircle) {
            thisId = kShapeSync;
        }
        if (otherId == kShapeSyncEdge && selfRowTurned) {
            otherId = kShapeSync;
        }
    }
    switch (thisId) {
    case kShapeSync:
        switch (otherId) {
        case kShapeCircle:
            return other.shape->radius > 0.0f && syncCircle(self, other, false);
        case kShapeRect:
            return syncRect(self, other, false);
        case kShapeSyncEdge:
            // A mixed pair passes the syncedge shape first, here and in the mirrored case below,
            // so both directions run the same computation.
            return syncSync(other, true, self, false);
        default:
            return syncSync(other, false, self, false);
        }
    case kShapeRect:
        switch (otherId) {
        case kShapeSync:
            return syncRect(other, self, false);
        case kShapeCircle:
            return other.shape->radius > 0.0f && rectCircle(self, other);
        case kShapeSyncEdge:
            return syncRect(other, self, true);
        default:
            return rectRect(self, other);
        }
    case kShapeSyncEdge:
        switch (otherId) {
        case kShapeSync:
            return syncSync(self, true, other, false);
        case kShapeCircle:
            return other.shape->radius > 0.0f && syncCircle(self, other, true);
        case kShapeRect:
            return syncRect(self, other, true);
        default:
            return syncSync(other, true, self, true);
        }
    default:
        // Self is the circle in this row, so its radius is checked once for the four routines
        // below.
        if (!(self.shape->radius > 0.0f)) {
            return false;
        }
        switch (otherId) {
        case kShapeSync:
            return syncCircle(other, self, false);
        case kShapeCircle:
            // Other goes first because circleCircle() checks the radius of its first argument, and
            // self's has just been checked.
            return circleCircle(other, self);
        case kShapeSyncEdge:
            return syncCircle(other, self, true);
        default:
            return rectCircle(other, self);
        }
    }
}

// The four numbers depend on the id: offset and radius for a circle, with d ignored, and left,
// top, right, bottom otherwise. The angle is left alone, and a circle leaves the stored edges as
// they were.
void assignShape(CollisionShape& shape, int32_t id, float a, float b, float c, float d) {
    if (id == kShapeCircle) {
        shape.offsetX = a;
        shape.offsetY = b;
        shape.radius = c;
        shape.radiusSq = c * c;
        return;
    }
    shape.left = a;
    shape.top = b;
    shape.right = c;
    shape.bottom = d;
    refreshDerived(shape, id);
}

void refreshDerived(CollisionShape& shape, int32_t id) {
    if (id == kShapeCircle) {
        shape.radiusSq = shape.radius * shape.radius;
        return;
    }
    // For edges -10, -15, 30 and 15 the offset is (10, 0), the sides are 40 and 30, radiusSq is
    // 2500 and the radius is 50. distanceStages() builds on these values, so edges changed without
    // this call would be judged by the old ones.
    shape.offsetX = (shape.left + shape.right) / 2.0f;
    shape.offsetY = (shape.top + shape.bottom) / 2.0f;
    const float w = shape.right - shape.left;
    const float h = shape.bottom - shape.top;
    shape.radiusSq = w * w + h * h;
    shape.radius = std::sqrt(shape.radiusSq);
}
