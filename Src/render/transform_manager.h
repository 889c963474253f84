#pragma once
// TransformManager: the camera of the 3-D layer and the keeper of the three
// device transforms (projection, view, world). A base of the one D3DObject.
//
// The camera is an eye point, a look-at point and an up vector. Each can be
// set at once, moved by an amount, or moved to a target over frames, and
// each drifts by a per-axis speed that can itself change over frames.
// `update` runs once per logic step and rebuilds the view with a
// left-handed look-at matrix; the projection is a fixed left-handed
// perspective (π/8 vertical, 16:9, near 1, far 2000). Matrices are
// row-major in the row-vector convention the device uses.
//
// Timed changes of eye, look-at and up count a frame count of 0 as 1 and do
// not correct a negative one: such a change never lands and keeps
// `isMoving` true until stopped or replaced.
//
// The device is the owner's (null while there is none: transforms are then
// only stored). Main thread only.

#include <array>
#include <cstdint>

#include "Src/objects/controlled_value.h"
#include "base/hresult.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gfx_math.h"

class TransformManager {
public:
    using Vector3 = platform::gfx::Vector3;
    using Matrix = platform::gfx::Matrix;

    TransformManager() = default;
    virtual ~TransformManager() = default;

    // Current and applied point at once; a running change goes on from there.
    Vector3 setEye(float x, float y, float z);
    Vector3 setLookAt(float x, float y, float z);
    Vector3 setUpVec(float x, float y, float z);
    // Applied += delta, current = applied; flags the camera changed.
    Vector3 addEye(float dx, float dy, float dz);
    Vector3 addLookAt(float dx, float dy, float dz);
    Vector3 addUpVec(float dx, float dy, float dz);
    void changeEye(int32_t frames, float x, float y, float z);
    void changeLookAt(int32_t frames, float x, float y, float z);
    void changeUpVec(int32_t frames, float x, float y, float z);
    void changeEyeSpeed(float x, float y, float z, int32_t frames);
    void changeLookAtSpeed(float x, float y, float z, int32_t frames);
    void changeUpVecSpeed(float x, float y, float z, int32_t frames);
    // Every change stops and every speed becomes 0.
    void stopCameraMotion();

    // The per-frame camera step; returns the view matrix.
    Matrix update();
    // Builds and sends the view from the applied vectors; E_FAIL (logged,
    // nothing sent) unless the projection mode is 0 or 1.
    HRESULT applyView();
    // Stores the projection values; in mode 1 also builds and sends the
    // matrix. Returns the projection matrix.
    Matrix setDefaultProjection();
    // World = identity, sent.
    void resetWorld();
    // World = rotations about z, y, x by the world angles, then the
    // translation to the world position; sent.
    void applyWorld();
    // After a device reset: world, projection and view again; the first
    // failing result, or the last one.
    HRESULT restoreTransforms();
    // The camera's part of the redraw decision.
    bool isMoving() const;

    // One timed change of a point: the same rules as ControlledValue except
    // that only 0 frames count as 1.
    struct PointChange {
        Vector3 current;
        Vector3 step;
        Vector3 target;
        int32_t frames = 0;
        int32_t changing = 0;
        void start(int32_t count, const Vector3& to);
        void advance();
    };

    int32_t projectionMode_ = -1;
    Matrix projection_;
    Matrix view_;
    Matrix world_;
    Vector3 appliedEye_;
    Vector3 appliedLookAt_;
    Vector3 appliedUp_;
    Vector3 plainShadowPoint_{0.0f, -24.99f, 0.0f};
    int32_t cameraChanged_ = 1;
    PointChange eye_;
    PointChange lookAt_;
    PointChange up_;
    std::array<ControlledValue, 3> eyeSpeed_;
    std::array<ControlledValue, 3> lookAtSpeed_;
    std::array<ControlledValue, 3> upSpeed_;
    float fieldOfView_ = 0.0f;
    float aspect_ = 0.0f;
    float nearZ_ = 0.0f;
    float farZ_ = 0.0f;
    Vector3 worldPosition_;
    Vector3 worldAngles_;

protected:
    // The device transforms go to; set by the owner.
    platform::gfx::Device* transformDevice_ = nullptr;

private:
    HRESULT send(platform::gfx::TransformState state, const Matrix& matrix);
    static Vector3 setPoint(PointChange& point, Vector3& applied, const Vector3& v);
    Vector3 addPoint(PointChange& point, Vector3& applied, const Vector3& delta);
};

// The camera as a scope found it: a pass that looks from elsewhere for its
// length gets the eye, look-at and up points (applied and current) and the
// view they give back when the scope ends. Main thread only.
class SavedCamera {
public:
    using Vector3 = TransformManager::Vector3;

    explicit SavedCamera(TransformManager& camera)
        : camera_(camera),
          eye_(camera.eye_),
          lookAt_(camera.lookAt_),
          up_(camera.up_),
          appliedEye_(camera.appliedEye_),
          appliedLookAt_(camera.appliedLookAt_),
          appliedUp_(camera.appliedUp_) {}
    ~SavedCamera();
    SavedCamera(const SavedCamera&) = delete;
    SavedCamera& operator=(const SavedCamera&) = delete;

    // Looks from `eye` at `at` with `up` and applies that view.
    void lookFrom(const Vector3& eye, const Vector3& at, const Vector3& up);

private:
    TransformManager& camera_;
    TransformManager::PointChange eye_, lookAt_, up_;
    Vector3 appliedEye_, appliedLookAt_, appliedUp_;
};
