// Mesh commands: free meshes (`mesh`, `preloadmesh`), the object's meshes
// (`objmesh`, `objshapemesh`), every visible mesh's motion
// (`setmeshaccel`, `setmeshvelocity`) and what the object's first mesh
// shows and how it moves (`setmesh*`, `changemesh*`, `setinvisible`).

#include <string>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/scene_commands.h"

namespace bml_commands {

namespace {

// `flag` bits of the mesh-creating commands.
constexpr int32_t kFlagTransparent = 16;
constexpr int32_t kFlagShadowCopy = 32;
constexpr int32_t kFlagNoFog = 64;
// Effect flags they give.
constexpr uint32_t kEffectTransparent = 0x10;
constexpr uint32_t kEffectShadowCopy = 0x20;
constexpr uint32_t kEffectNoFog = 0x40;

// `objshapemesh` `flag2` bit: no emissive and no specular colour.
constexpr int32_t kFlag2Matte = 1;

MeshSetup::Vec3 vec3(const BulletML_Node& node, A x, A y, A z) {
    return {static_cast<float>(attr(node, x)), static_cast<float>(attr(node, y)),
            static_cast<float>(attr(node, z))};
}

// The eighteen placement parameters, the label as name and the effect flags
// of `flag` (no fog replaces transparent; neither keeps the default).
MeshSetup readSetup(const BulletML_Node& node) {
    MeshSetup s;
    s.position = vec3(node, A::worldx, A::worldy, A::worldz);
    s.velocity = vec3(node, A::worldvx, A::worldvy, A::worldvz);
    s.maximum = vec3(node, A::worldmaxx, A::worldmaxy, A::worldmaxz);
    s.minimum = vec3(node, A::worldminx, A::worldminy, A::worldminz);
    s.rotation = vec3(node, A::rotatex, A::rotatey, A::rotatez);
    s.rotationSpeed = vec3(node, A::rotatevx, A::rotatevy, A::rotatevz);
    s.name = node.label_;
    const int32_t flag = attrInt(node, A::flag);
    if ((flag & kFlagTransparent) != 0) {
        s.setFlags = true;
        s.effectFlags = kEffectTransparent;
    }
    if ((flag & kFlagNoFog) != 0) {
        s.setFlags = true;
        s.effectFlags = kEffectNoFog;
    }
    return s;
}

struct MadeMeshes {
    ObjectMesh* mesh = nullptr;
    ObjectMesh* shadow = nullptr;
};

// The mesh of the node's model and, with flag bit 32, its shadow copy
// (named label + "_shadow", effect flags exactly 0x20).
MadeMeshes makeMeshes(SceneCommandTarget& target, const BulletML_Node& node) {
    MeshSetup setup = readSetup(node);
    const std::string file(node.file_.text());
    MadeMeshes made;
    made.mesh = target.createMesh(file, setup);
    if (made.mesh != nullptr && (attrInt(node, A::flag) & kFlagShadowCopy) != 0) {
        setup.name = WNameId::intern(setup.name.text() + L"_shadow");
        setup.setFlags = true;
        setup.effectFlags = kEffectShadowCopy;
        made.shadow = target.createMesh(file, setup);
    }
    return made;
}

// The object's meshes become `mesh` and `shadow` (either may be null); the
// ones they replace vanish. The new ones are linked to the object so that
// their end clears its slots.
void replaceObjectMeshes(BulletObject& object, ObjectMesh* mesh, ObjectMesh* shadow) {
    for (ObjectMesh* old : {object.coldView().mesh_, object.coldView().mesh2_}) {
        if (old != nullptr && old != mesh && old != shadow) {
            old->setVanish(1);
        }
    }
    object.setMeshes(mesh, shadow);
    object.linkMeshes(object.meshSync_);
}

// The installed target and the current object's first mesh, or nulls.
struct ObjectMeshTarget {
    SceneCommandTarget* target = nullptr;
    ObjectMesh* mesh = nullptr;
    explicit operator bool() const { return target != nullptr && mesh != nullptr; }
};

ObjectMeshTarget objectMesh() {
    SceneCommandTarget* target = sceneCommandTarget();
    BulletObject* object = currentObject();
    if (target == nullptr || object == nullptr || object->coldView().mesh_ == nullptr) {
        return {};
    }
    return {target, object->coldView().mesh_};
}

// The colour kind of the text value: 1 diffuse, 2 emissive, 3 specular,
// anything else ambient.
int32_t colourKind(const BulletML_Node& node) {
    const int32_t kind = truncateToInt32(textValue(node));
    return kind >= 1 && kind <= 3 ? kind : 0;
}

int meshColour(const BulletML_Node& node, bool timed) {
    if (const ObjectMeshTarget t = objectMesh()) {
        const int32_t kind = colourKind(node);
        const int32_t material = attrInt(node, A::num);
        const int32_t a = attrInt(node, A::alpha);
        const int32_t r = attrInt(node, A::red);
        const int32_t g = attrInt(node, A::green);
        const int32_t b = attrInt(node, A::blue);
        if (timed) {
            t.target->changeMeshColor(*t.mesh, kind, material, a, r, g, b, attrInt(node, A::term));
        } else {
            t.target->setMeshColor(*t.mesh, kind, material, a, r, g, b);
        }
    }
    return 0;
}

int meshValue(const BulletML_Node& node, MeshValue which, A value, bool timed) {
    if (const ObjectMeshTarget t = objectMesh()) {
        const auto v = static_cast<float>(attr(node, value));
        if (timed) {
            t.target->changeMeshValue(*t.mesh, which, v, attrInt(node, A::term));
        } else {
            t.target->setMeshValue(*t.mesh, which, v);
        }
    }
    return 0;
}

}  // namespace

int cmd_mesh(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        makeMeshes(*target, node);
    }
    return 0;
}

int cmd_objmesh(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SceneCommandTarget* target = sceneCommandTarget();
    BulletObject* object = currentObject();
    if (target == nullptr || object == nullptr) {
        return 0;
    }
    const MadeMeshes made = makeMeshes(*target, node);
    if (made.mesh != nullptr) {
        replaceObjectMeshes(*object, made.mesh, made.shadow);
    }
    return 0;
}

int cmd_objshapemesh(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SceneCommandTarget* target = sceneCommandTarget();
    BulletObject* object = currentObject();
    if (target == nullptr || object == nullptr) {
        return 0;
    }
    const auto width = static_cast<float>(attr(node, A::width));
    const auto height = static_cast<float>(attr(node, A::height));
    ObjectMesh* mesh = target->createShapeMesh(width, height, readSetup(node));
    if (mesh == nullptr) {
        return 0;
    }
    if ((attrInt(node, A::flag2) & kFlag2Matte) != 0) {
        target->clearMeshColor(*mesh, 2);
        target->clearMeshColor(*mesh, 3);
    }
    replaceObjectMeshes(*object, mesh, nullptr);
    return 0;
}

int cmd_preloadmesh(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        target->preloadMesh(std::string(node.file_.text()), node.label_);
    }
    return 0;
}

int cmd_setmeshaccel(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        const MeshSetup::Vec3 v = vec3(node, A::worldvx, A::worldvy, A::worldvz);
        target->setAllMeshAcceleration(v[0], v[1], v[2]);
    }
    return 0;
}

int cmd_setmeshvelocity(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SceneCommandTarget* target = sceneCommandTarget()) {
        const MeshSetup::Vec3 v = vec3(node, A::worldvx, A::worldvy, A::worldvz);
        target->setAllMeshVelocity(v[0], v[1], v[2]);
    }
    return 0;
}

int cmd_setmeshspeed(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return meshValue(node, MeshValue::Speed, A::speed, false);
}

int cmd_changemeshspeed(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return meshValue(node, MeshValue::Speed, A::speed, true);
}

int cmd_setmeshdirection(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return meshValue(node, MeshValue::Direction, A::direction, false);
}

int cmd_changemeshdirection(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return meshValue(node, MeshValue::Direction, A::direction, true);
}

int cmd_setmeshcolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return meshColour(node, false);
}

int cmd_changemeshcolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return meshColour(node, true);
}

int cmd_setmeshtexture(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (const ObjectMeshTarget t = objectMesh()) {
        const int32_t num = attrInt(node, A::num);
        const int32_t stage = attrInt(node, A::stage);
        t.target->setMeshTexture(*t.mesh, num, stage, std::string(node.file_.text()));
    }
    return 0;
}

int cmd_setmeshdrawstate(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (const ObjectMeshTarget t = objectMesh()) {
        t.target->setMeshDrawState(*t.mesh, attrInt(node, A::num));
    }
    return 0;
}

// Hides (any `num` but 0) or shows both meshes and the main image.
int cmd_setinvisible(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const int visible = attrInt(node, A::num) == 0 ? 1 : 0;
    for (ObjectMesh* mesh : {object->coldView().mesh_, object->coldView().mesh2_}) {
        if (mesh != nullptr) {
            mesh->setVisible(visible);
        }
    }
    if (object->sprite_ != nullptr) {
        object->sprite_->setVisible(visible);
    }
    return 0;
}

}  // namespace bml_commands
