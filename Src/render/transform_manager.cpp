/*
 * Moves a camera's eye, look-at and up points over time and turns them into the view matrix, and
 * also builds the projection and world matrices for the device. Each point has a working copy
 * inside its PointChange and an applied copy, and the view is built from the applied copies alone.
 * The setters write both copies without sending anything, while update advances the working
 * copies, copies them over and applies the view. Matrices reach the device through send, so the
 * same calls work with no device. SavedCamera borrows the camera for a scope and puts the points
 * back at its end.
 */
#include "Src/render/transform_manager.h"

#include "Src/objects/timed_change.h"
#include "shared/debug_info.h"

using namespace platform::gfx;

namespace {

constexpr float kFieldOfView = 0.3926991f;  // π / 8
constexpr float kAspect = 1.7777778f;       // 16 / 9
constexpr float kNear = 1.0f;
constexpr float kFar = 2000.0f;

Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Vector3 speedOf(const std::array<ControlledValue, 3>& speed) {
    return {speed[0].current_, speed[1].current_, speed[2].current_};
}

void changeSpeed(std::array<ControlledValue, 3>& speed, float x, float y, float z,
                 int32_t frames) {
    speed[0].change(x, frames);
    speed[1].change(y, frames);
    speed[2].change(z, frames);
}

}  // namespace

// The step is worked out once, from where the point stands now: going from x = 10 to x = 40 in 3
// frames gives 10 a frame. Starting again during a change replaces target, count and step, and the
// new path begins at the point reached so far.
void TransformManager::PointChange::start(int32_t count, const Vector3& to) {
    if (count == 0) {
        count = 1;
    }
    frames = count;
    target = to;
    changing = 1;
    const auto n = static_cast<float>(count);
    step = {(to.x - current.x) / n, (to.y - current.y) / n, (to.z - current.z) / n};
}

void TransformManager::PointChange::advance() {
    switch (advanceTimedChange(changing, frames, false)) {
    case TimedStep::Rest:
        return;
    case TimedStep::Land:
        // Landing copies the target instead of adding a last step, so rounding from the repeated
        // additions does not stay in the point.
        current = target;
        return;
    case TimedStep::Step:
        current = add(current, step);
        return;
    }
}

// A running change keeps its old step and target. After a jump it therefore moves by the same
// amount per frame and still lands on the original target.
Vector3 TransformManager::setPoint(PointChange& point, Vector3& applied, const Vector3& v) {
    point.current = applied = v;
    return v;
}

// The sum starts from the applied point, not from the working copy, and then overwrites the
// working copy. The return value is the delta, not the new position.
Vector3 TransformManager::addPoint(PointChange& point, Vector3& applied, const Vector3& delta) {
    applied = add(applied, delta);
    point.current = applied;
    cameraChanged_ = 1;
    return delta;
}

Vector3 TransformManager::setEye(float x, float y, float z) {
    return setPoint(eye_, appliedEye_, {x, y, z});
}

Vector3 TransformManager::setLookAt(float x, float y, float z) {
    return setPoint(lookAt_, appliedLookAt_, {x, y, z});
}

Vector3 TransformManager::setUpVec(float x, float y, float z) {
    return setPoint(up_, appliedUp_, {x, y, z});
}

Vector3 TransformManager::addEye(float dx, float dy, float dz) {
    return addPoint(eye_, appliedEye_, {dx, dy, dz});
}

Vector3 TransformManager::addLookAt(float dx, float dy, float dz) {
    return addPoint(lookAt_, appliedLookAt_, {dx, dy, dz});
}

Vector3 TransformManager::addUpVec(float dx, float dy, float dz) {
    return addPoint(up_, appliedUp_, {dx, dy, dz});
}

void TransformManager::changeEye(int32_t frames, float x, float y, float z) {
    eye_.start(frames, {x, y, z});
}

void TransformManager::changeLookAt(int32_t frames, float x, float y, float z) {
    lookAt_.start(frames, {x, y, z});
}

void TransformManager::changeUpVec(int32_t frames, float x, float y, float z) {
    up_.start(frames, {x, y, z});
}

void TransformManager::changeEyeSpeed(float x, float y, float z, int32_t frames) {
    changeSpeed(eyeSpeed_, x, y, z, frames);
}

void TransformManager::changeLookAtSpeed(float x, float y, float z, int32_t frames) {
    changeSpeed(lookAtSpeed_, x, y, z, frames);
}

void TransformManager::changeUpVecSpeed(float x, float y, float z, int32_t frames) {
    changeSpeed(upSpeed_, x, y, z, frames);
}

void TransformManager::stopCameraMotion() {
    // Clearing the flags leaves the points where they are. The old frames, step and target may
    // stay behind because start overwrites them.
    eye_.changing = lookAt_.changing = up_.changing = 0;
    for (auto* speeds : {&eyeSpeed_, &lookAtSpeed_, &upSpeed_}) {
        for (ControlledValue& v : *speeds) {
            v.stop();
        }
    }
}

TransformManager::Matrix TransformManager::update() {
    // Speeds advance first, so the amounts added below are already this frame's values.
    for (auto* speeds : {&eyeSpeed_, &lookAtSpeed_, &upSpeed_}) {
        for (ControlledValue& v : *speeds) {
            v.update();
        }
    }
    eye_.advance();
    lookAt_.advance();
    up_.advance();
    // Speed is added after the timed change, even on the landing frame: a target of 10 with a
    // speed of 0.5 leaves the point at 10.5.
    eye_.current = add(eye_.current, speedOf(eyeSpeed_));
    lookAt_.current = add(lookAt_.current, speedOf(lookAtSpeed_));
    up_.current = add(up_.current, speedOf(upSpeed_));
    appliedEye_ = eye_.current;
    appliedLookAt_ = lookAt_.current;
    appliedUp_ = up_.current;
    // When the projection mode is rejected, view_ is not rebuilt and the previous matrix is
    // returned.
    applyView();
    return view_;
}

HRESULT TransformManager::send(TransformState state, const Matrix& matrix) {
    // Having no device counts as success, so callers that check the result carry on with the
    // matrix they stored.
    if (transformDevice_ == nullptr) {
        return S_OK;
    }
    return transformDevice_->setTransform(state, matrix);
}

HRESULT TransformManager::applyView() {
    // The unsigned cast lets one comparison reject negative modes too: the initial -1 becomes
    // 4294967295. No view is built until the mode is set to 0 or 1.
    if (static_cast<uint32_t>(projectionMode_) > 1u) {
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    view_ = lookAtLH(appliedEye_, appliedLookAt_, appliedUp_);
    return send(TransformState::View, view_);
}

TransformManager::Matrix TransformManager::setDefaultProjection() {
    fieldOfView_ = kFieldOfView;
    aspect_ = kAspect;
    nearZ_ = kNear;
    farZ_ = kFar;
    // The four values above are stored in every mode because restoreTransforms builds its
    // projection from them without looking at the mode.
    if (projectionMode_ == 1) {
        projection_ = perspectiveFovLH(fieldOfView_, aspect_, nearZ_, farZ_);
        send(TransformState::Projection, projection_);
    }
    return projection_;
}

void TransformManager::resetWorld() {
    world_ = identityMatrix();
    send(TransformState::World, world_);
}

void TransformManager::applyWorld() {
    Matrix world = identityMatrix();
    world = multiply(world, rotationZ(worldAngles_.z));
    world = multiply(world, rotationY(worldAngles_.y));
    world = multiply(world, rotationX(worldAngles_.x));
    // With row vectors the leftmost factor acts first. The translation comes last so that the
    // rotations do not swing the world position around the origin.
    world = multiply(world, translation(worldPosition_.x, worldPosition_.y, worldPosition_.z));
    world_ = world;
    send(TransformState::World, world_);
}

// Builds each matrix anew from the stored values and leaves world_, projection_ and view_
// untouched. The projection values start at 0, so they must have been set before this can give a
// usable projection.
HRESULT TransformManager::restoreTransforms() {
    HRESULT hr = send(TransformState::World,
                      translation(worldPosition_.x, worldPosition_.y, worldPosition_.z));
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    hr = send(TransformState::Projection, perspectiveFovLH(fieldOfView_, aspect_, nearZ_, farZ_));
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    hr = send(TransformState::View, lookAtLH(appliedEye_, appliedLookAt_, appliedUp_));
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
    }
    return hr;
}

bool TransformManager::isMoving() const {
    if (eye_.changing != 0 || lookAt_.changing != 0 || up_.changing != 0) {
        return true;
    }
    for (size_t axis = 0; axis < 3; ++axis) {
        for (const auto* speeds : {&eyeSpeed_, &lookAtSpeed_, &upSpeed_}) {
            const ControlledValue& v = (*speeds)[axis];
            if (v.changing_ != 0 || v.framesLeft_ > 0) {
                return true;
            }
        }
    }
    // The flag starts at 1, so a new camera reports movement before anything has been changed.
    return cameraChanged_ != 0;
}

// Whole PointChange values go back, so a timed change that was running resumes with the frames it
// had left. The view is applied again because lookFrom sent a different one to the device.
SavedCamera::~SavedCamera() {
    camera_.eye_ = eye_;
    camera_.lookAt_ = lookAt_;
    camera_.up_ = up_;
    camera_.appliedEye_ = appliedEye_;
    camera_.appliedLookAt_ = appliedLookAt_;
    camera_.appliedUp_ = appliedUp_;
    camera_.applyView();
}

void SavedCamera::lookFrom(const Vector3& eye, const Vector3& at, const Vector3& up) {
    camera_.setEye(eye.x, eye.y, eye.z);
    camera_.setLookAt(at.x, at.y, at.z);
    camera_.setUpVec(up.x, up.y, up.z);
    // The three setters only store points, so one call here sends a single view made from all of
    // them.
    camera_.applyView();
}
