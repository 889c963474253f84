// Matrix helpers in the row-vector convention: points are rows multiplied
// from the left, translations sit in the fourth row.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gfx/gfx_math.h"

namespace {

using namespace platform::gfx;

// Compares component by component with an absolute tolerance of 1e-4, which leaves room for float
// rounding in sines, square roots and divisions by w.
void expectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(GfxMath, TranslationIsInTheFourthRowAndMultiplyAppliesTheLeftFirst) {
    const Matrix t = translation(1, 2, 3);
    EXPECT_EQ(t.m[12], 1.0f);
    EXPECT_EQ(t.m[14], 3.0f);
    // Rotate a quarter turn about z, then move: (1, 0, 0) → (0, 1, 0) → (5, 1, 0).
    const Matrix m = multiply(rotationZ(static_cast<float>(M_PI / 2)), translation(5, 0, 0));
    // With the factors swapped, the move would come first and the turn would carry (6, 0, 0) to
    // (0, 6, 0).
    expectNear(transformCoord({1, 0, 0}, m), {5, 1, 0});
    // Normals ignore the translation.
    expectNear(transformNormal({1, 0, 0}, m), {0, 1, 0});
}

TEST(GfxMath, RotationsTurnTheAxesTheLeftHandedWay) {
    const float q = static_cast<float>(M_PI / 2);
    // A positive quarter turn takes y to z, z to x and x to y; a flipped sine sign in one of the
    // matrices would negate its result here.
    expectNear(transformCoord({0, 1, 0}, rotationX(q)), {0, 0, 1});
    expectNear(transformCoord({0, 0, 1}, rotationY(q)), {1, 0, 0});
    expectNear(transformCoord({1, 0, 0}, rotationZ(q)), {0, 1, 0});
}

TEST(GfxMath, InverseUndoesAndSingularIsRefused) {
    const Matrix m = multiply(multiply(rotationY(0.7f), translation(3, -2, 5)),
                              perspectiveFovLH(0.8f, 1.5f, 1.0f, 100.0f));
    Matrix inv;
    ASSERT_TRUE(inverse(m, inv));
    const Matrix id = multiply(m, inv);
    // A default-constructed Matrix is the identity, so the product is compared with it entry by
    // entry.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(id.m[i], Matrix{}.m[i], 1e-5f) << i;
    }
    Matrix zero{};
    // The fill is needed because Matrix{} starts as the identity, which does have an inverse.
    zero.m.fill(0.0f);
    // The output starts as a recognisable translation, so that a refused inverse which still wrote
    // to it would show.
    Matrix untouched = translation(1, 1, 1);
    EXPECT_FALSE(inverse(zero, untouched));
    EXPECT_EQ(untouched, translation(1, 1, 1));
}

TEST(GfxMath, LookAtPutsTheTargetOnThePositiveZAxis) {
    const Matrix view = lookAtLH({0, 10, -10}, {0, 0, -1}, {0, 0, 1});
    const Vector3 target = transformCoord({0, 0, -1}, view);
    // From eye to target is (0, -10, 9), whose length is sqrt(100 + 81); the view keeps that
    // distance and puts all of it on z.
    expectNear(target, {0, 0, std::sqrt(181.0f)});
    expectNear(transformCoord({0, 10, -10}, view), {0, 0, 0});
}

TEST(GfxMath, PerspectiveAndOrthoMapNearAndFarToZeroAndOne) {
    const Matrix p = perspectiveFovLH(0.3926991f, 16.0f / 9.0f, 1.0f, 2000.0f);
    // Depth reaches 0 and 1 only after the division by w, which transformCoord has to do itself.
    EXPECT_NEAR(transformCoord({0, 0, 1}, p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(transformCoord({0, 0, 2000}, p).z, 1.0f, 1e-5f);
    const Matrix o = orthoLH(1024, 576, 0, 10);
    // Half of 1024 is 512 and half of 576 is 288, so this point is the right, bottom, far corner
    // of the volume.
    expectNear(transformCoord({512, -288, 10}, o), {1, -1, 1});
}

TEST(GfxMath, NormaliseKeepsZeroAndScalesOthers) {
    EXPECT_EQ(normalize({0, 0, 0}), (Vector3{0, 0, 0}));
    expectNear(normalize({3, 0, 4}), {0.6f, 0, 0.8f});
    EXPECT_EQ(cross({1, 0, 0}, {0, 1, 0}), (Vector3{0, 0, 1}));
}

TEST(GfxMath, ProjectAndUnprojectThroughAViewport) {
    const Viewport vp{100, 50, 800, 400, 0.0f, 1.0f};
    const Matrix proj = perspectiveFovLH(1.0f, 2.0f, 1.0f, 100.0f);
    const Matrix view = lookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    // The world matrix moves by +1 on x, so model point (-1, 0, 0) ends at the origin, where the
    // view looks. The centre is then 100 + 800 / 2 = 500 across and 50 + 400 / 2 = 250 down.
    const Matrix world = translation(1, 0, 0);
    // The look-at point straight ahead lands in the viewport's centre.
    const Vector3 centre = project({-1, 0, 0}, vp, proj, view, world);
    EXPECT_NEAR(centre.x, 500.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 250.0f, 1e-3f);
    const Vector3 p{2.5f, -1.5f, 4.0f};
    const Vector3 screen = project(p, vp, proj, view, world);
    // Screen y grows downwards: the point lies below the axis, but must stay above the viewport's
    // bottom edge at 450.
    EXPECT_LT(screen.y, 250.0f + 200.0f);
    EXPECT_GT(screen.x, 500.0f);  // right of centre
    expectNear(unproject(screen, vp, proj, view, world), p);
}

}  // namespace
