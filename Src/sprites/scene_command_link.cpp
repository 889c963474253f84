/*
 * Passes camera, light, fog, mesh and render commands on to the Direct3D object and the managers
 * behind global pointers. The classes keep no state of their own, so a command given while its
 * target is missing is dropped, not queued for later. Most camera commands go through
 * onCameraVector(), which picks one of three operations; commands on an existing mesh go through
 * meshOf(), and new meshes get their setup from place(). The "set" commands store a value at once,
 * while the "change" commands hand a target and a frame count to the object that owns the value.
 */
#include "Src/sprites/scene_command_link.h"

#include <algorithm>
#include <array>

#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"
#include "Src/sprites/mesh_draw_states.h"
#include "Src/sprites/mesh_manager.h"

namespace {

using platform::gfx::Vector3;

// The pointer form of dynamic_cast gives null for an ObjectMesh that is not a Mesh, so callers
// test the result and do nothing for other kinds.
Mesh* meshOf(ObjectMesh& mesh) { return dynamic_cast<Mesh*>(&mesh); }

// Runs the operation of the camera vector (eye, look-at or up) on the
// Direct3D object, when there is one.
template <class Eye, class LookAt, class Up>
void onCameraVector(CameraVector v, Eye eye, LookAt lookAt, Up up) {
    if (d3dObject == nullptr) {
        return;
    }
    // Exactly one of the three callables runs; a value outside the enum runs none. They capture
    // the caller's arguments by reference, which holds because they are called before this
    // function returns.
    switch (v) {
        case CameraVector::Eye:
            eye(*d3dObject);
            break;
        case CameraVector::LookAt:
            lookAt(*d3dObject);
            break;
        case CameraVector::Up:
            up(*d3dObject);
            break;
    }
}

// The placement of a new mesh: vertices moved to the position, then the
// motion, box, rotation and name; the effect flags when given.
void place(Mesh& mesh, const MeshSetup& s) {
    mesh.translate(s.position[0], s.position[1], s.position[2]);
    mesh.wideName_ = s.name;
    mesh.position_ = s.position;
    mesh.velocity_ = s.velocity;
    mesh.rotation_ = s.rotation;
    // Has to follow the position and rotation above, so that the transform is built from the new
    // values. The rotation speed and the box limits are stored after it and play no part in this
    // call.
    mesh.updateTransform();
    mesh.rotationSpeed_ = s.rotationSpeed;
    mesh.positionMax_ = s.maximum;
    mesh.positionMin_ = s.minimum;
    // Without setFlags the mesh keeps the effect flags it was created with.
    if (s.setFlags) {
        mesh.effectFlags_ = s.effectFlags;
    }
}

}  // namespace

void SceneCommands::setCamera(CameraVector v, float x, float y, float z) {
    onCameraVector(
        v, [&](D3DObject& d) { d.setEye(x, y, z); }, [&](D3DObject& d) { d.setLookAt(x, y, z); },
        [&](D3DObject& d) { d.setUpVec(x, y, z); });
}

// The frame count comes first here but last in changeCameraSpeed(). Numbers convert silently, so
// swapped arguments would still compile.
void SceneCommands::changeCamera(CameraVector v, int32_t frames, float x, float y, float z) {
    onCameraVector(
        v, [&](D3DObject& d) { d.changeEye(frames, x, y, z); },
        [&](D3DObject& d) { d.changeLookAt(frames, x, y, z); },
        [&](D3DObject& d) { d.changeUpVec(frames, x, y, z); });
}

void SceneCommands::setCameraSpeed(CameraVector v, float x, float y, float z) {
    using Speeds = std::array<ControlledValue, 3> TransformManager::*;
    // Indexed by the enum's value, so the entries must stay in the order of CameraVector;
    // reordering either one alone would set the speed of the wrong vector.
    static constexpr Speeds kSpeeds[] = {&TransformManager::eyeSpeed_,
                                         &TransformManager::lookAtSpeed_,
                                         &TransformManager::upSpeed_};
    if (d3dObject != nullptr) {
        // The member pointers belong to TransformManager, a base of the Direct3D object, so they
        // can be applied to it directly. The three elements are x, y and z.
        std::array<ControlledValue, 3>& speeds = d3dObject->*kSpeeds[static_cast<size_t>(v)];
        speeds[0].set(x);
        speeds[1].set(y);
        speeds[2].set(z);
    }
}

void SceneCommands::changeCameraSpeed(CameraVector v, float x, float y, float z,
                                      int32_t frames) {
    onCameraVector(
        v, [&](D3DObject& d) { d.changeEyeSpeed(x, y, z, frames); },
        [&](D3DObject& d) { d.changeLookAtSpeed(x, y, z, frames); },
        [&](D3DObject& d) { d.changeUpVecSpeed(x, y, z, frames); });
}

void SceneCommands::setPlainShadowPoint(float x, float y, float z) {
    if (d3dObject != nullptr) {
        d3dObject->plainShadowPoint_ = {x, y, z};
    }
}

void SceneCommands::setFog(uint32_t colour, float start, float end) {
    if (d3dObject != nullptr) {
        d3dObject->fog_.set(colour, start, end);
    }
}

void SceneCommands::changeFog(uint32_t colour, float start, float end, int32_t frames) {
    if (d3dObject != nullptr) {
        d3dObject->changeFog(colour, start, end, frames);
    }
}

void SceneCommands::setDirectionalLight(float a, float r, float g, float b, float x, float y,
                                        float z) {
    if (d3dObject != nullptr) {
        d3dObject->setDirectionalLight(a, r, g, b, x, y, z);
    }
}

void SceneCommands::changeDirectionalLight(float a, float r, float g, float b, float x, float y,
                                           float z, int32_t frames) {
    if (d3dObject != nullptr) {
        d3dObject->changeDirectionalLight(a, r, g, b, x, y, z, frames);
    }
}

// Unlike the directional and ambient lights, the point light has no timed change in this class.
void SceneCommands::setPointLight(float a, float r, float g, float b, float x, float y, float z,
                                  float range) {
    if (d3dObject != nullptr) {
        d3dObject->setPointLight(a, r, g, b, x, y, z, range);
    }
}

void SceneCommands::setAmbientLight(float a, float r, float g, float b, int32_t second) {
    if (d3dObject != nullptr) {
        d3dObject->setAmbientLight(a, r, g, b, second);
    }
}

// The frame count leads here, whereas changeDirectionalLight() and changeFog() take it last.
void SceneCommands::changeAmbientLight(int32_t frames, float a, float r, float g, float b,
                                       int32_t second) {
    if (d3dObject != nullptr) {
        d3dObject->changeAmbientLight(frames, a, r, g, b, second);
    }
}

void SceneCommands::setBumpVector(float x, float y, float z) {
    if (d3dObject != nullptr) {
        d3dObject->bumpVector_ = {x, y, z};
    }
}

void SceneCommands::changeBumpVector(float x, float y, float z, int32_t frames) {
    if (d3dObject != nullptr) {
        d3dObject->changeBumpVector({x, y, z}, frames);
    }
}

// The channels are stored as given, without clamping, and the redraw flag goes up even when the
// colour is the same as before.
void SceneCommands::setBackgroundColor(int32_t r, int32_t g, int32_t b) {
    if (d3dObject != nullptr) {
        d3dObject->bgRed_ = r;
        d3dObject->bgGreen_ = g;
        d3dObject->bgBlue_ = b;
        d3dObject->redrawNeeded_ = 1;
    }
}

void SceneCommands::loadShader(const std::string& file) {
    if (effectManager != nullptr) {
        effectManager->load(file);
    }
}

// Null when there is no mesh manager or the manager returns no mesh; the setup is then not
// applied, so callers must test the result.
ObjectMesh* SceneCommands::createMesh(const std::string& file, const MeshSetup& setup) {
    Mesh* mesh = meshManager != nullptr ? meshManager->createMesh(file) : nullptr;
    if (mesh != nullptr) {
        place(*mesh, setup);
    }
    return mesh;
}

ObjectMesh* SceneCommands::createShapeMesh(float width, float height, const MeshSetup& setup) {
    if (meshManager == nullptr) {
        return nullptr;
    }
    // Interned once, on the first call, and shared by all shape meshes, so the name does not tell
    // one from another.
    static const NameId kShapeMesh = NameId::intern("_shapemesh_");
    Mesh* mesh = meshManager->newMesh(kShapeMesh);
    mesh->createShape(width, height, 1, 1, 0);
    place(*mesh, setup);
    return mesh;
}

// No pointer comes back and no setup is applied; the mesh stays with the manager under the given
// name.
void SceneCommands::preloadMesh(const std::string& file, WNameId name) {
    if (meshManager != nullptr) {
        meshManager->createHiddenMesh(file, name);
    }
}

void SceneCommands::setAllMeshAcceleration(float x, float y, float z) {
    if (meshManager != nullptr) {
        meshManager->setAccelAll(x, y, z);
    }
}

void SceneCommands::setAllMeshVelocity(float x, float y, float z) {
    if (meshManager != nullptr) {
        meshManager->setSpeedAll(x, y, z);
    }
}

void SceneCommands::setMeshValue(ObjectMesh& mesh, MeshValue which, float value) {
    // A value other than Speed selects the direction.
    if (Mesh* m = meshOf(mesh)) {
        (which == MeshValue::Speed ? m->speed_ : m->direction_).set(value);
    }
}

void SceneCommands::changeMeshValue(ObjectMesh& mesh, MeshValue which, float target,
                                    int32_t frames) {
    // Counts below 1 are raised to 1, so a request for 0 or -5 frames becomes a change over one
    // frame, while 30 stays 30.
    if (Mesh* m = meshOf(mesh)) {
        (which == MeshValue::Speed ? m->speed_ : m->direction_).change(target, std::max(frames, 1));
    }
}

void SceneCommands::setMeshColor(ObjectMesh& mesh, int32_t kind, int32_t material, int32_t a,
                                 int32_t r, int32_t g, int32_t b) {
    if (Mesh* m = meshOf(mesh)) {
        m->setMaterialColor(kind, material, a, r, g, b);
    }
}

void SceneCommands::changeMeshColor(ObjectMesh& mesh, int32_t kind, int32_t material, int32_t a,
                                    int32_t r, int32_t g, int32_t b, int32_t frames) {
    if (Mesh* m = meshOf(mesh)) {
        m->changeMaterialColor(kind, material, a, r, g, b, frames);
    }
}

void SceneCommands::clearMeshColor(ObjectMesh& mesh, int32_t kind) {
    if (Mesh* m = meshOf(mesh)) {
        m->clearMaterialColor(kind);
    }
}

void SceneCommands::setMeshTexture(ObjectMesh& mesh, int32_t material, int32_t stage,
                                   const std::string& file) {
    Mesh* m = meshOf(mesh);
    // Both are tested before the file is looked up, so an object that is not a Mesh causes no
    // texture request.
    if (m != nullptr && textureManager != nullptr) {
        m->setMaterialTexture(material, stage, textureManager->getTextureDefault(file));
    }
}

void SceneCommands::setMeshDrawState(ObjectMesh& mesh, int32_t preset) {
    if (Mesh* m = meshOf(mesh)) {
        // The preset number has its meaning within kCommandDrawStates, the table handed over with
        // it.
        applyMeshDrawState(*m, kCommandDrawStates, preset, 0.0f);
    }
}

void SceneCommands::setMeshShadowPoint(ObjectMesh& mesh, float x, float y, float z) {
    if (Mesh* m = meshOf(mesh)) {
        m->shadowPoint_ = {x, y, z};
    }
}

// ---- Render words ----

void RenderLink::setFogEnabled(int32_t on) {
    if (d3dObject != nullptr) {
        // The switch is stored as well as applied. Both lines belong together, or the stored value
        // and the state in effect would drift apart.
        d3dObject->fogSwitch_ = on;
        d3dObject->setFogEnabled(on);
    }
}
void RenderLink::clearBumpModes() {
    if (textureManager != nullptr) {
        textureManager->clearBumpModes();
    }
}
void RenderLink::removeVisibleMeshes() {
    if (meshManager != nullptr) {
        meshManager->removeVisibleMeshes();
    }
}
void RenderLink::destroyAllMeshes() {
    if (meshManager != nullptr) {
        meshManager->destroyAllMeshes();
    }
}
// Serves both directions: the projection is reset whether full draw goes on or off, and also when
// render target 1 does not exist.
void RenderLink::setFullDraw(int32_t on) {
    if (d3dObject == nullptr) {
        return;
    }
    if (RenderTarget* target = d3dObject->getRenderTarget(1)) {
        target->setPreview(on);
    }
    d3dObject->setDefaultProjection();
}
