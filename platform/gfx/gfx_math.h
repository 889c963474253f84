#pragma once
// Matrix and vector helpers of the renderer, in its row-vector convention:
// a point is a row (x, y, z, 1) multiplied from the left, v' = v × M, so a
// translation sits in the fourth row and `multiply(a, b)` applies a first.
// Coordinates are left-handed (x right, y up, z into the screen); a
// projection maps the visible depth to 0..1.
//
// Pure functions without state; any thread.

#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    friend bool operator==(const Vector4&, const Vector4&) = default;
};

Matrix identityMatrix();
// a × b: the transform that applies a, then b.
Matrix multiply(const Matrix& a, const Matrix& b);
// The inverse; false (and `out` untouched) when the matrix is singular.
bool inverse(const Matrix& m, Matrix& out);
Matrix transpose(const Matrix& m);

// View from `eye` towards `at` with `up` roughly up.
Matrix lookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
// Perspective with a vertical field of view in radians and aspect width / height.
Matrix perspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix orthoLH(float width, float height, float zNear, float zFar);
// Rotations by `angle` radians about one axis (clockwise seen along the axis
// towards the origin, as a left-handed system turns).
Matrix rotationX(float angle);
Matrix rotationY(float angle);
Matrix rotationZ(float angle);
Matrix translation(float x, float y, float z);

float dot(const Vector3& a, const Vector3& b);
Vector3 cross(const Vector3& a, const Vector3& b);
float length(const Vector3& v);
// v / |v|; the zero vector stays zero.
Vector3 normalize(const Vector3& v);
// The point (x, y, z, 1) × m, divided by the resulting w (w 0: no division).
Vector3 transformCoord(const Vector3& v, const Matrix& m);
// The direction (x, y, z, 0) × m: rotation and scale, no translation.
Vector3 transformNormal(const Vector3& v, const Matrix& m);
// A point through world, view and projection into viewport pixels (z from
// minZ to maxZ).
Vector3 project(const Vector3& v, const Viewport& viewport, const Matrix& projection,
                const Matrix& view, const Matrix& world);
// The inverse of `project`: viewport pixels and depth back to a point.
// A singular product gives the zero vector.
Vector3 unproject(const Vector3& v, const Viewport& viewport, const Matrix& projection,
                  const Matrix& view, const Matrix& world);

}  // namespace platform::gfx
