// Scene commands: the camera (`seteye` … `changeupvecspeed`,
// `plainshadowpoint`), fog, lights, the bump vector, the background colour
// and effect preloading (`setshader`).

#include <algorithm>
#include <cmath>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/scene_commands.h"

namespace {

// Receiver of the scene commands. Null means none is installed, and the commands then return 0
// without effect. The pointer isn't owned, so whoever installs a target must clear it before
// destroying it.
SceneCommandTarget* installedSceneTarget = nullptr;

}  // namespace

SceneCommandTarget* sceneCommandTarget() { return installedSceneTarget; }
void setSceneCommandTarget(SceneCommandTarget* target) { installedSceneTarget = target; }

namespace bml_commands {

namespace {

struct Xyz {
    float x, y, z;
};

// The braces fix the order in which the attributes are read: x, then y, then z.
Xyz worldPoint(const BulletML_Node& node) {
    return {static_cast<float>(attr(node, A::worldx)), static_cast<float>(attr(node, A::worldy)),
            static_cast<float>(attr(node, A::worldz))};
}

int32_t frames(const BulletML_Node& node) { return attrInt(node, A::term); }

// The camera commands of one kind: set, change over frames, set the speeds,
// change the speeds.
enum class CameraOp : uint8_t { Set, Change, SetSpeed, ChangeSpeed };

// Common body of the camera handlers. The same three attributes are a position or vector for Set
// and Change, and a speed for SetSpeed and ChangeSpeed. The term is read only by the two timed
// forms, after the point.
int camera(const BulletML_Node& node, CameraVector v, CameraOp op) {
    SceneCommandTarget* target = sceneCommandTarget();
    if (target == nullptr) {
        return 0;
    }
    const Xyz p = worldPoint(node);
    switch (op) {
        case CameraOp::Set:
            target->setCamera(v, p.x, p.y, p.z);
            break;
        case CameraOp::Change:
            target->changeCamera(v, frames(node), p.x, p.y, p.z);
            // The frame count comes before the coordinates here but after them in
            // changeCameraSpeed below. Mixing them up can still compile, because int and float
            // convert to each other.
            break;
        case CameraOp::SetSpeed:
            target->setCameraSpeed(v, p.x, p.y, p.z);
            break;
        case CameraOp::ChangeSpeed:
            target->changeCameraSpeed(v, p.x, p.y, p.z, frames(node));
            break;
    }
    return 0;
}

// Opaque, with the low byte of each channel.
uint32_t fogColour(const BulletML_Node& node) {
    // The mask wraps instead of clamping: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    // cmd_setbgcolor clamps its channels, so the same numbers can give different colours there.
    const auto low = [&node](A a) { return static_cast<uint32_t>(attrInt(node, a)) & 0xFFu; };
    const uint32_t red = low(A::red);
    const uint32_t green = low(A::green);
    const uint32_t blue = low(A::blue);
    // Packed as alpha, red, green, blue from the top byte down: 255, 128, 0 gives 0xFFFF8000.
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

struct LightParams {
    float a, r, g, b, x, y, z;
};

// Light channels stay floats and are neither masked nor clamped, unlike the fog and background
// colours.
LightParams lightParams(const BulletML_Node& node) {
    const auto f = [&node](A a) { return static_cast<float>(attr(node, a)); };
    return {f(A::alpha), f(A::red), f(A::green), f(A::blue), f(A::x), f(A::y), f(A::z)};
}

// (x, y, z) of unit length; the zero vector stays zero.
Xyz unit(Xyz v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Without this test a zero vector would be divided by zero and give NaN parts. Otherwise (3,
    // 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (length == 0.0f) {
        return v;
    }
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

// Builds one handler that forwards to camera() with a fixed vector and operation. The first
// argument is pasted into the function name, so it must match the command's handler name exactly.
#define VELLIS_CAMERA(name, vector, op)                                      \
    int cmd_##name(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) { \
        return camera(node, CameraVector::vector, CameraOp::op);            \
    }
VELLIS_CAMERA(seteye, Eye, Set)
VELLIS_CAMERA(setlookat, LookAt, Set)
VELLIS_CAMERA(setupvec, Up, Set)
VELLIS_CAMERA(changeeye, Eye, Change)
VELLIS_CAMERA(changelookat, LookAt, Change)
VELLIS_CAMERA(changeupvec, Up, Change)
VELLIS_CAMERA(seteyespeed, Eye, SetSpeed)
VELLIS_CAMERA(setlookatspeed, LookAt, SetSpeed)
VELLIS_CAMERA(setupvecspeed, Up, SetSpeed)
VELLIS_CAMERA(changeeyespeed, Eye, ChangeSpeed)
VELLIS_CAMERA(changelookatspeed, LookAt, ChangeSpeed)
VELLIS_CAMERA(changeupvecspeed, Up, ChangeSpeed)
#undef VELLIS_CAMERA

// A shadow copy in the object's second slot takes the point; otherwise the
// camera keeps it.
int cmd_plainshadowpoint(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SceneCommandTarget* target = sceneCommandTarget();
    if (target == nullptr) {
        return 0;
    }
    const Xyz p = worldPoint(node);
    BulletObject* object = currentObject();
    // Both conditions matter: with no current object, or with an empty second slot, the point goes
    // to the camera.
    if (object != nullptr && object->coldView().mesh2_ != nullptr) {
        target->setMeshShadowPoint(*object->coldView().mesh2_, p.x, p.y, p.z);
    } else {
        target->setPlainShadowPoint(p.x, p.y, p.z);
    }
    return 0;
}

int cmd_setfog(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        const uint32_t colour = fogColour(node);
        // The near and far distances of the fog come from the `worldminz` and `worldmaxz`
        // attributes; they aren't checked for order.
        const auto nearZ = static_cast<float>(attr(node, A::worldminz));
        const auto farZ = static_cast<float>(attr(node, A::worldmaxz));
        target->setFog(colour, nearZ, farZ);
    }
    return 0;
}

int cmd_changefog(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        const uint32_t colour = fogColour(node);
        const auto nearZ = static_cast<float>(attr(node, A::worldminz));
        const auto farZ = static_cast<float>(attr(node, A::worldmaxz));
        target->changeFog(colour, nearZ, farZ, frames(node));
    }
    return 0;
}

// `directional` and `point` name their lights; any other type sets the
// ambient colour.
int cmd_setlight(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SceneCommandTarget* target = sceneCommandTarget();
    if (target == nullptr) {
        return 0;
    }
    // The seven common values are read before the type is looked at, so an ambient light reads x,
    // y and z as well and then drops them.
    const LightParams l = lightParams(node);
    const int32_t type = typeKeyword(node);
    if (isKeyword(type, K::directional)) {
        target->setDirectionalLight(l.a, l.r, l.g, l.b, l.x, l.y, l.z);
    } else if (isKeyword(type, K::point)) {
        // Only a point light has a radius, so the attribute is read in this branch alone.
        target->setPointLight(l.a, l.r, l.g, l.b, l.x, l.y, l.z,
                              static_cast<float>(attr(node, A::radius)));
    } else {
        target->setAmbientLight(l.a, l.r, l.g, l.b, attrInt(node, A::flag));
    }
    return 0;
}

// The point light has no timed change: `point` changes the ambient colour.
int cmd_changelight(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SceneCommandTarget* target = sceneCommandTarget();
    if (target == nullptr) {
        return 0;
    }
    const LightParams l = lightParams(node);
    if (isKeyword(typeKeyword(node), K::directional)) {
        target->changeDirectionalLight(l.a, l.r, l.g, l.b, l.x, l.y, l.z, frames(node));
    } else {
        // The term is read before the flag and is the first argument here, while the directional
        // call takes it last.
        const int32_t term = frames(node);
        target->changeAmbientLight(term, l.a, l.r, l.g, l.b, attrInt(node, A::flag));
    }
    return 0;
}

int cmd_setbumpvector(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        // The target gets a unit vector, so only the direction of the written point counts: (0, 0,
        // 5) and (0, 0, 1) have the same effect.
        const Xyz v = unit(worldPoint(node));
        target->setBumpVector(v.x, v.y, v.z);
    }
    return 0;
}

int cmd_changebumpvector(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        const Xyz v = unit(worldPoint(node));
        // Only the end vector is normalised here; the frame count is passed on beside it.
        target->changeBumpVector(v.x, v.y, v.z, frames(node));
    }
    return 0;
}

int cmd_setbgcolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        // Out-of-range channels stop at the nearest end: 300 becomes 255 and -5 becomes 0.
        const auto channel = [&node](A a) { return std::clamp(attrInt(node, a), 0, 255); };
        const int32_t red = channel(A::red);
        const int32_t green = channel(A::green);
        const int32_t blue = channel(A::blue);
        target->setBackgroundColor(red, green, blue);
    }
    return 0;
}

// The file text as written, ".fx" included.
int cmd_setshader(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        target->loadShader(node.file_.text());
    }
    return 0;
}

}  // namespace bml_commands
