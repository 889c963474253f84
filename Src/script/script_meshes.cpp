// Script functions: the current object's meshes (loading, generated grids,
// shadow copies, position and motion, rotation, effect flags, textures,
// material colours, draw states and shaders) and the water surfaces.
//
// Meshes come from the mesh manager and attach to the object's first slot;
// the mesh they replace vanishes (the manager frees it at its next update,
// and the object's link is cleared then). The draw-state kinds are the two
// tables of mesh_draw_states.cpp.

#include <cstdint>
#include <iostream>
#include <string>
#include <unordered_set>

#include "Src/bulletml/evaluation_context.h"
#include "Src/core/archive_manager.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/render/effect.h"
#include "Src/render/texture.h"
#include "Src/render/water.h"
#include "Src/script/script_mesh_functions.h"
#include "Src/sprites/mesh.h"
#include "Src/sprites/mesh_draw_states.h"
#include "Src/sprites/mesh_manager.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

namespace script::meshes {

namespace {

constexpr int32_t kSlots = 4;  // materials, texture stages, water texture sets

// Generated-shape flag bit: random vertex colours after the shape is made.
constexpr int32_t kShapeRandomColors = 0x100;

bool validSlot(int32_t index) { return index >= 0 && index < kSlots; }

Mesh* meshOf(ObjectMesh* mesh) { return dynamic_cast<Mesh*>(mesh); }

// The current object's first mesh, or null.
Mesh* currentMesh() {
    const BulletObject* object = currentObject();
    return object != nullptr ? meshOf(object->coldView().mesh_) : nullptr;
}

template <class Change>
void withMesh(Change change) {
    if (Mesh* mesh = currentMesh()) {
        change(*mesh);
    }
}

WNameId wideNameOf(std::string_view name) { return scriptWideName(toWideString(name)); }

// `mesh` becomes the object's first mesh; the one it replaces vanishes.
void attach(BulletObject& object, Mesh* mesh) {
    if (object.coldView().mesh_ != nullptr && object.coldView().mesh_ != mesh) {
        object.coldView().mesh_->setVanish(1);
    }
    object.setMeshes(mesh, object.coldView().mesh2_);
    object.linkMeshes(object.meshSync_);
}

// The model of the pack "mesh", or null after reporting it missing.
Mesh* loadMesh(std::string_view name) {
    if (meshManager == nullptr) {
        return nullptr;
    }
    Mesh* mesh = meshManager->createMesh(std::string(name));
    if (mesh == nullptr) {
        const std::string line = "mesh ファイル" + std::string(name) + "が見つかりません";
        std::cout << line << std::endl;
        writeDebugLine(line);
    }
    return mesh;
}

// Whether the entry can be read: a name the pack lacks is reported once per
// run and changes nothing, where the loaders would stop the game.
bool inPack(const char* pack, const std::string& file) {
    if (archiveEntryExists(pack, file)) {
        return true;
    }
    static std::unordered_set<std::string> reported;
    if (reported.insert(file).second) {
        writeDebugLine(file + " が見つかりません");
    }
    return false;
}

// The cached texture of the name, or one loaded from the pack "texture"
// (`cube` as a cube texture); none when neither has it.
std::shared_ptr<Texture> packTexture(std::string_view name, bool cube) {
    const std::string file(name);
    if (textureManager == nullptr || (!textureManager->findByName(file) && !inPack("texture", file))) {
        return nullptr;
    }
    return cube ? textureManager->getCubeTexture(file) : textureManager->getTextureDefault(file);
}

// A generated grid of that name at (x, y, z), attached to the object.
void makeShape(const std::string& name, float x, float y, float z, float width, float height,
               int32_t columns, int32_t rows, int32_t flags) {
    BulletObject* object = currentObject();
    if (object == nullptr || meshManager == nullptr) {
        return;
    }
    // Both names first: a new one past the scripts' cap stops the script
    // before a mesh is made.
    const NameId id = scriptName(name);
    const WNameId wideName = wideNameOf(name);
    Mesh* mesh = meshManager->newMesh(id);
    mesh->createShape(width, height, columns, rows, static_cast<uint8_t>(flags));
    if ((flags & kShapeRandomColors) != 0) {
        mesh->randomizeVertexColors();
    }
    mesh->position_ = {x, y, z};
    mesh->wideName_ = wideName;
    attach(*object, mesh);
}

void setAxis(int which, float value) {
    withMesh([&](Mesh& mesh) { mesh.position_[which] = value; });
}

float axis(int which) {
    const Mesh* mesh = currentMesh();
    return mesh != nullptr ? mesh->position_[which] : 0.0f;
}

void orFlags(uint32_t bits) {
    withMesh([&](Mesh& mesh) { mesh.effectFlags_ |= bits; });
}

void setColor(int kind, int32_t material, float a, float r, float g, float b) {
    if (!validSlot(material)) {
        return;
    }
    withMesh([&](Mesh& mesh) {
        mesh.setMaterialColor(kind, material, truncateToInt32(a), truncateToInt32(r),
                              truncateToInt32(g), truncateToInt32(b));
    });
}

}  // namespace

// ---- loading and attaching -----------------------------------------------------------------

void createMesh(ScriptValue name, float x, float y, float z) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return;
    }
    Mesh* mesh = loadMesh(name.text());
    if (mesh == nullptr) {
        return;
    }
    mesh->position_ = {x, y, z};
    mesh->wideName_ = wideNameOf(name.text());
    attach(*object, mesh);
}

// The model stays cached, hidden in the manager's list, for later creations.
void preloadMesh(ScriptValue name) {
    if (Mesh* mesh = loadMesh(name.text())) {
        mesh->wideName_ = wideNameOf(name.text());
        mesh->setVisible(0);
    }
}

void createShapeMesh(float x, float y, float z, float width, float height) {
    makeShape("_shapemesh_", x, y, z, width, height, 1, 1, 0);
}

void createNamedShapeMesh(float x, float y, float z, float width, float height,
                          ScriptValue name) {
    makeShape(std::string(name.text()), x, y, z, width, height, 1, 1, 0);
}

// Named after its placement: "_multishapemesh_0_0_0_64_32".
void createMultiShapeMesh(float x, float y, float z, float width, float height, int32_t columns,
                          int32_t rows, int32_t flags) {
    std::string name = "_multishapemesh";
    for (const float value : {x, y, z, width, height}) {
        name += '_';
        name += shortestNumberText(value);
    }
    makeShape(name, x, y, z, width, height, columns, rows, flags);
}

// A copy of the first mesh that only casts a shadow, as the second mesh.
void setEffectFlagShadow(float a, float b, float c) {
    BulletObject* object = currentObject();
    Mesh* source = currentMesh();
    if (source == nullptr || meshManager == nullptr) {
        return;
    }
    static const NameId kShadowMesh = NameId::intern("shadow_mesh");
    Mesh* shadow = meshManager->newMesh(kShadowMesh);
    source->copyTo(*shadow);
    shadow->position_ = source->position_;
    shadow->translate(source->position_[0], source->position_[1], source->position_[2]);
    shadow->effectFlags_ = mesh_flags::kShadowCopy;
    shadow->shadowPoint_ = {a, b, c};
    if (object->coldView().mesh2_ != nullptr) {
        object->coldView().mesh2_->setVanish(1);
    }
    object->setMeshes(object->coldView().mesh_, shadow);
    object->linkMeshes(object->meshSync_);
}

// ---- mesh state ----------------------------------------------------------------------------

float getMeshX() { return axis(0); }
float getMeshY() { return axis(1); }
float getMeshZ() { return axis(2); }
void setMeshX(float value) { setAxis(0, value); }
void setMeshY(float value) { setAxis(1, value); }
void setMeshZ(float value) { setAxis(2, value); }

void setMeshSpeed(float x, float y, float z) {
    withMesh([&](Mesh& mesh) { mesh.velocity_ = {x, y, z}; });
}
void setMaxPosition(float x, float y, float z) {
    withMesh([&](Mesh& mesh) { mesh.positionMax_ = {x, y, z}; });
}
void setMinPosition(float x, float y, float z) {
    withMesh([&](Mesh& mesh) { mesh.positionMin_ = {x, y, z}; });
}

// The bounds follow the new rotation at once.
void setRotateMesh(float x, float y, float z) {
    withMesh([&](Mesh& mesh) {
        mesh.rotation_ = {x, y, z};
        mesh.updateTransform();
    });
}
void setRotateSpeedMesh(float x, float y, float z) {
    withMesh([&](Mesh& mesh) { mesh.rotationSpeed_ = {x, y, z}; });
}

void setSyncMesh(int32_t on) {
    if (BulletObject* object = currentObject()) {
        object->meshSync_ = static_cast<uint8_t>(on);
        object->linkMeshes(object->meshSync_);
    }
}

// The effect is loaded and cached now; a name that does not load leaves the
// mesh as it was.
void setShader(ScriptValue name) {
    Mesh* mesh = currentMesh();
    if (mesh == nullptr || effectManager == nullptr) {
        return;
    }
    const std::string file(name.text());
    if (!effectManager->findByName(file) && !inPack("effect", file + "o")) {
        return;
    }
    if (!effectManager->load(file)) {
        return;
    }
    mesh->shaderName_ = NameId::intern(file);
    mesh->shaderOn_ = 1;
}

void setRandomVertexColor() {
    withMesh([](Mesh& mesh) { mesh.randomizeVertexColors(); });
}
void setRandomVertexColorRepeat(int32_t periodX, int32_t periodY, int32_t periodZ) {
    withMesh([&](Mesh& mesh) { mesh.setRandomVertexColorRepeat(periodX, periodY, periodZ); });
}

void setEffectFlagTransparent() { orFlags(mesh_flags::kTransparent); }
void setEffectFlagTransparentWithShadow() { orFlags(mesh_flags::kTransparentWithShadow); }
void setEffectFlagNoShadowMap() { orFlags(mesh_flags::kNoShadowMap); }
void setEffectFlagNoFog() { orFlags(mesh_flags::kNoFog); }
void setEffectFlagWater() { orFlags(mesh_flags::kWater | mesh_flags::kNoShadowMap); }

// A name without a texture leaves the stage as it was.
void setMeshMaterialTexture(ScriptValue name, int32_t material, int32_t stage) {
    Mesh* mesh = currentMesh();
    if (mesh == nullptr || !validSlot(material) || !validSlot(stage)) {
        return;
    }
    if (std::shared_ptr<Texture> texture = packTexture(name.text(), false)) {
        mesh->setMaterialTexture(material, stage, std::move(texture));
    }
}
void setMeshTexture(ScriptValue name, int32_t stage) { setMeshMaterialTexture(name, 0, stage); }

void setMeshAmbient(int32_t material, float a, float r, float g, float b) {
    setColor(Mesh::kAmbient, material, a, r, g, b);
}
void setMeshDiffuse(int32_t material, float a, float r, float g, float b) {
    setColor(Mesh::kDiffuse, material, a, r, g, b);
}
void setMeshEmissive(int32_t material, float a, float r, float g, float b) {
    setColor(Mesh::kEmissive, material, a, r, g, b);
}
void setMeshSpecular(int32_t material, float a, float r, float g, float b) {
    setColor(Mesh::kSpecular, material, a, r, g, b);
}

void setMeshDrawState(int32_t kind, float param) {
    withMesh([&](Mesh& mesh) { applyMeshDrawState(mesh, kScriptDrawStates, kind, param); });
}
// The material and the parameter are not used: the kind says it all.
void setMeshMaterialDrawState(int32_t /*material*/, int32_t kind, float /*param*/) {
    withMesh(
        [&](Mesh& mesh) { applyMeshDrawState(mesh, kScriptMaterialDrawStates, kind, 0.0f); });
}

// ---- water ---------------------------------------------------------------------------------

void createWaterMesh(int32_t textureSet, float x, float y, float z, float width, float depth,
                     float sixth) {
    if (waterManager != nullptr) {
        waterManager->createWater(textureSet, x, y, z, width, depth, sixth);
    }
}

void destroyWaterMesh() {
    if (waterManager != nullptr) {
        waterManager->destroyWaterMesh();
    }
}

void setWaterTexture(int32_t index, ScriptValue name) {
    if (waterManager == nullptr || !validSlot(index)) {
        return;
    }
    if (std::shared_ptr<Texture> texture = packTexture(name.text(), false)) {
        waterManager->setWaterTexture(index, std::move(texture));
    }
}

void setEnvMapTexture(int32_t index, ScriptValue name) {
    if (waterManager == nullptr || !validSlot(index)) {
        return;
    }
    if (std::shared_ptr<Texture> texture = packTexture(name.text(), true)) {
        waterManager->setEnvMapTexture(index, std::move(texture));
    }
}

void setWaterLightDirection(float x, float y, float z) {
    if (waterManager != nullptr) {
        waterManager->setLightDirection(x, y, z);
    }
}

void setWaterMaterial(float red, float green, float blue, float power) {
    if (waterManager != nullptr) {
        waterManager->setWaterMaterial(truncateToInt32(red), truncateToInt32(green),
                                       truncateToInt32(blue), power);
    }
}

void setWaterPointLight(float x, float y, float z, float range) {
    if (waterManager != nullptr) {
        waterManager->setPointLight(x, y, z, range);
    }
}

}  // namespace script::meshes
