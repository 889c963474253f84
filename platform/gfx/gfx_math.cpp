/*
 * Builds and applies 4x4 float matrices for a row-vector convention: points multiply from the
 * left, translation sits in the fourth row, and the left factor of a product acts first. The
 * builders lay out their elements through one row-major helper, and the rest reads and writes them
 * through the same indexing. The projection path chains world, view and projection into one
 * matrix, divides by w and maps the result to the viewport; the reverse path inverts that same
 * chain. No state is kept between calls.
 */
#include "platform/gfx/gfx_math.h"

#include <cmath>

namespace platform::gfx {
namespace {

// Row-major index: row 3, column 1 is element 13, the y translation.
float& at(Matrix& m, int row, int col) { return m.m[static_cast<size_t>(row * 4 + col)]; }
float at(const Matrix& m, int row, int col) { return m.m[static_cast<size_t>(row * 4 + col)]; }

Matrix rows(float a, float b, float c, float d, float e, float f, float g, float h, float i,
            float j, float k, float l, float m, float n, float o, float p) {
    return Matrix{{a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p}};
}

}  // namespace

Matrix identityMatrix() { return Matrix{}; }

// Applying the result to a row vector equals applying a and then b, so swapping the arguments
// changes the transform. The sum builds in a separate matrix, so a and b stay intact while they
// are read.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += at(a, r, k) * at(b, k, c);
            }
            at(out, r, c) = sum;
        }
    }
    return out;
}

Matrix transpose(const Matrix& m) {
    Matrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            at(out, r, c) = at(m, c, r);
        }
    }
    return out;
}

// Reduces the left half of a 4x8 table to the identity while the same row operations turn the
// right half into the inverse. Returns false for a matrix it treats as singular and then leaves
// out untouched; src is copied first, so both arguments may be the same matrix.
bool inverse(const Matrix& src, Matrix& out) {
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = at(src, r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        // The limit is absolute, not relative to the matrix's scale, so a matrix with very small
        // elements can be rejected even though it is invertible.
        if (std::fabs(a[pivot][col]) < 1e-12) {
            return false;
        }
        if (pivot != col) {
            for (int c = 0; c < 8; ++c) {
                std::swap(a[pivot][c], a[col][c]);
            }
        }
        // Taken before the loop because the loop overwrites the pivot itself.
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) {
            a[col][c] *= scale;
        }
        // Clears the column above as well as below the pivot, so no back substitution is needed.
        for (int r = 0; r < 4; ++r) {
            if (r != col && a[r][col] != 0.0) {
                // Copied because the inner loop sets this element to about zero on its way across
                // the row.
                const double f = a[r][col];
                for (int c = 0; c < 8; ++c) {
                    a[r][c] -= f * a[col][c];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            at(out, r, c) = static_cast<float>(a[r][c + 4]);
        }
    }
    return true;
}

float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(const Vector3& v) { return std::sqrt(dot(v, v)); }

// A zero vector comes back as a default Vector3 instead of dividing by zero.
Vector3 normalize(const Vector3& v) {
    const float len = length(v);
    if (len == 0.0f) {
        return {};
    }
    return {v.x / len, v.y / len, v.z / len};
}

// The camera axes form the columns, and the last row moves eye to the origin. The target must
// differ from eye and up must not be parallel to the view direction, or the cross product vanishes
// and the matrix is singular.
Matrix lookAtLH(const Vector3& eye, const Vector3& target, const Vector3& up) {
    const Vector3 z = normalize({target.x - eye.x, target.y - eye.y, target.z - eye.z});
    const Vector3 x = normalize(cross(up, z));
    // Already unit length, since z and x are perpendicular unit vectors.
    const Vector3 y = cross(z, x);
    return rows(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -dot(x, eye),
                -dot(y, eye), -dot(z, eye), 1.0f);
}

// Copies view z into w, so the later divide gives depth 0 at zNear and 1 at zFar. With planes 1
// and 101, q is 1.01 and z = 101 gives (101 * 1.01 - 1.01) / 101 = 1. fovY is the full vertical
// angle in radians.
Matrix perspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    const float q = zFar / (zFar - zNear);
    return rows(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1.0f, 0, 0, -zNear * q, 0);
}

// Depth is linear and w stays 1: with planes 1 and 5, z = 3 gives 0.75 - 0.25 = 0.5.
Matrix orthoLH(float width, float height, float zNear, float zFar) {
    return rows(2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 1.0f / (zFar - zNear), 0, 0,
                0, zNear / (zNear - zFar), 1.0f);
}

// A positive quarter turn takes +y to +z.
Matrix rotationX(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return rows(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

// A positive quarter turn takes +z to +x, hence the minus sign in the first row.
Matrix rotationY(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return rows(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

// A positive quarter turn takes +x to +y.
Matrix rotationZ(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return rows(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

Matrix translation(float x, float y, float z) {
    return rows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

Vector3 transformCoord(const Vector3& v, const Matrix& m) {
    const float x = v.x * at(m, 0, 0) + v.y * at(m, 1, 0) + v.z * at(m, 2, 0) + at(m, 3, 0);
    const float y = v.x * at(m, 0, 1) + v.y * at(m, 1, 1) + v.z * at(m, 2, 1) + at(m, 3, 1);
    const float z = v.x * at(m, 0, 2) + v.y * at(m, 1, 2) + v.z * at(m, 2, 2) + at(m, 3, 2);
    const float w = v.x * at(m, 0, 3) + v.y * at(m, 1, 3) + v.z * at(m, 2, 3) + at(m, 3, 3);
    // With w at zero there is no finite point, so the undivided coordinates are returned.
    if (w == 0.0f) {
        return {x, y, z};
    }
    return {x / w, y / w, z / w};
}

// Skips the fourth row, so translation has no effect. The result is not renormalised: scale in m
// changes its length.
Vector3 transformNormal(const Vector3& v, const Matrix& m) {
    return {v.x * at(m, 0, 0) + v.y * at(m, 1, 0) + v.z * at(m, 2, 0),
            v.x * at(m, 0, 1) + v.y * at(m, 1, 1) + v.z * at(m, 2, 1),
            v.x * at(m, 0, 2) + v.y * at(m, 1, 2) + v.z * at(m, 2, 2)};
}

Vector3 project(const Vector3& v, const Viewport& viewport, const Matrix& projection,
                const Matrix& view, const Matrix& world) {
    const Vector3 p = transformCoord(v, multiply(multiply(world, view), projection));
    const auto w = static_cast<float>(viewport.width);
    const auto h = static_cast<float>(viewport.height);
    // Maps -1..1 to the viewport, flipping y because pixel rows grow downwards. In an 800x600
    // viewport at the origin, (0, 1) lands on (400, 0).
    return {static_cast<float>(viewport.x) + (1.0f + p.x) * w / 2.0f,
            static_cast<float>(viewport.y) + (1.0f - p.y) * h / 2.0f,
            viewport.minZ + p.z * (viewport.maxZ - viewport.minZ)};
}

Vector3 unproject(const Vector3& v, const Viewport& viewport, const Matrix& projection,
                  const Matrix& view, const Matrix& world) {
    Matrix inv;
    if (!inverse(multiply(multiply(world, view), projection), inv)) {
        // A chain that cannot be inverted yields a default Vector3, with no separate error signal.
        return {};
    }
    const auto w = static_cast<float>(viewport.width);
    const auto h = static_cast<float>(viewport.height);
    const float depth = viewport.maxZ - viewport.minZ;
    // Undoes the viewport mapping of project step by step; an empty depth range gives depth 0
    // instead of a division by zero.
    const Vector3 ndc{(v.x - static_cast<float>(viewport.x)) * 2.0f / w - 1.0f,
                      1.0f - (v.y - static_cast<float>(viewport.y)) * 2.0f / h,
                      depth != 0.0f ? (v.z - viewport.minZ) / depth : 0.0f};
    return transformCoord(ndc, inv);
}

}  // namespace platform::gfx
