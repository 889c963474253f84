/*
 * Turns collision shapes into conservative bounds that let a scan reject far objects cheaply.
 * shapeBoxAt() gives the box around a placed shape, and centreWindow() turns the question round:
 * given a box, where may a circle's centre lie and still reach it. Both round outward and fall
 * back to unbounded results when they cannot be sure, so an error costs a needless exact test and
 * not a lost hit.
 */
#include "Src/objects/collision_broad_phase.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr ShapeBox kEverywhere{-kInf, -kInf, kInf, kInf, true};

// Rounds outward to float, with a small margin for the rounding of the
// squared distances in the routines.
float lowerBound(double v) {
    // The margin has a relative and an absolute part: 100 becomes 99.999899, and 0 still moves by
    // 1e-6.
    const double padded = v - (std::fabs(v) * 1e-6 + 1e-6);
    auto f = static_cast<float>(padded);
    // The conversion to float may round up past the padded value; one step down restores a true
    // lower bound.
    if (double(f) > padded) {
        f = std::nextafter(f, -kInf);
    }
    return f;
}

float upperBound(double v) {
    const double padded = v + (std::fabs(v) * 1e-6 + 1e-6);
    auto f = static_cast<float>(padded);
    if (double(f) < padded) {
        f = std::nextafter(f, kInf);
    }
    return f;
}

ShapeBox boxOf(double minX, double minY, double maxX, double maxY) {
    if (!(std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) &&
          std::isfinite(maxY))) {
        return kEverywhere;
    }
    return {lowerBound(minX), lowerBound(minY), upperBound(maxX), upperBound(maxY), false};
}

}  // namespace

ShapeBox shapeBoxAt(double cx, double cy, int32_t shapeId, const CollisionShape& s) {
    switch (shapeId) {
        case kShapeCircle: {
            // The circle routines use the radius and, against rectangles, its
            // stored square; a negative radius still reaches |radius|.
            double reach = std::fabs(double(s.radius));
            if (s.radiusSq > 0.0f) {
                reach = std::max(reach, std::sqrt(double(s.radiusSq)));
            }
            const double x = cx + double(s.offsetX);
            const double y = cy + double(s.offsetY);
            return boxOf(x - reach, y - reach, x + reach, y + reach);
        }
        case kShapeRect: {
            const double l = cx + double(s.left);
            const double r = cx + double(s.right);
            const double t = cy + double(s.top);
            const double b = cy + double(s.bottom);
            // min and max keep the box ordered even when left is greater than right or top greater
            // than bottom.
            return boxOf(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b));
        }
        default:
            return kEverywhere;
    }
}

CentreWindow centreWindow(const ShapeReach& s, const ShapeBox& q) {
    if (!s.circle || !std::isfinite(s.radius) || !std::isfinite(s.offsetX) ||
        !std::isfinite(s.offsetY)) {
        return {-kInf, kInf, -kInf, kInf, true};
    }
    // Rounding error grows with the size of the numbers involved, so the margin is scaled by the
    // sum of their magnitudes.
    const double scale = std::max(std::fabs(double(q.minX)), std::fabs(double(q.maxX))) +
                         std::max(std::fabs(double(q.minY)), std::fabs(double(q.maxY))) +
                         std::fabs(s.offsetX) + std::fabs(s.offsetY) + s.radius;
    const double reach = s.radius + scale * 1e-6 + 1e-6;
    // The offset is subtracted because the window bounds the object's centre, not the circle's.
    // For a box from 100 to 200, offset 10 and radius 5, the window on x is 85 to 195 before the
    // margins.
    return {lowerBound(double(q.minX) - s.offsetX - reach),
            upperBound(double(q.maxX) - s.offsetX + reach),
            lowerBound(double(q.minY) - s.offsetY - reach),
            upperBound(double(q.maxY) - s.offsetY + reach), false};
}
