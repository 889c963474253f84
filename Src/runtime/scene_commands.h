#pragma once
// What the scene and mesh commands (cmd_scene.cpp, cmd_mesh.cpp) drive in
// the render and sprite subsystems, which sit above the runtime in the link
// graph: the camera, fog, lights, bump vector and background colour, the
// mesh manager and the meshes objects hold.
//
// The sprite module implements SceneCommandTarget and the game installs it
// at start-up (setSceneCommandTarget); while none is installed those
// commands do nothing, as a game without a 3-D layer would. The operations
// on an object's mesh take the ObjectMesh of its slot and do nothing for a
// mesh the manager did not make.
//
// Units: world units, degrees, colour channels 0..255, frames.
//
// Thread rule: main thread only, like the commands.

#include <array>
#include <cstdint>
#include <string>

#include "Src/core/name_id.h"

class ObjectMesh;

// The three camera vectors.
enum class CameraVector : uint8_t { Eye, LookAt, Up };

// The two values that push a mesh along a direction on the x-z plane.
enum class MeshValue : uint8_t { Speed, Direction };

// Where and how a new mesh starts.
struct MeshSetup {
    using Vec3 = std::array<float, 3>;
    Vec3 position{};
    Vec3 velocity{};
    Vec3 maximum{};
    Vec3 minimum{};
    Vec3 rotation{};       // degrees
    Vec3 rotationSpeed{};  // degrees per frame
    WNameId name;
    // The effect flags, when set; otherwise the mesh keeps its default.
    bool setFlags = false;
    uint32_t effectFlags = 0;
};

class SceneCommandTarget {
public:
    virtual ~SceneCommandTarget() = default;

    // ---- camera ----
    virtual void setCamera(CameraVector v, float x, float y, float z) = 0;
    virtual void changeCamera(CameraVector v, int32_t frames, float x, float y, float z) = 0;
    // The vector's three speeds at once (no change running).
    virtual void setCameraSpeed(CameraVector v, float x, float y, float z) = 0;
    virtual void changeCameraSpeed(CameraVector v, float x, float y, float z, int32_t frames) = 0;
    virtual void setPlainShadowPoint(float x, float y, float z) = 0;

    // ---- fog, lights, bump vector, background ----
    // colour: 0xAARRGGBB.
    virtual void setFog(uint32_t colour, float start, float end) = 0;
    virtual void changeFog(uint32_t colour, float start, float end, int32_t frames) = 0;
    virtual void setDirectionalLight(float a, float r, float g, float b, float x, float y,
                                     float z) = 0;
    virtual void changeDirectionalLight(float a, float r, float g, float b, float x, float y,
                                        float z, int32_t frames) = 0;
    virtual void setPointLight(float a, float r, float g, float b, float x, float y, float z,
                               float range) = 0;
    virtual void setAmbientLight(float a, float r, float g, float b, int32_t second) = 0;
    virtual void changeAmbientLight(int32_t frames, float a, float r, float g, float b,
                                    int32_t second) = 0;
    // A unit vector.
    virtual void setBumpVector(float x, float y, float z) = 0;
    virtual void changeBumpVector(float x, float y, float z, int32_t frames) = 0;
    // Channels already 0..255; the next frame redraws the 3-D layer.
    virtual void setBackgroundColor(int32_t r, int32_t g, int32_t b) = 0;
    // Loads the compiled effect of `file` into the effect cache.
    virtual void loadShader(const std::string& file) = 0;

    // ---- the mesh manager ----
    // A new mesh of the model `file` placed by `setup`; null when the pack
    // "mesh" has no such model.
    virtual ObjectMesh* createMesh(const std::string& file, const MeshSetup& setup) = 0;
    // A new flat one-cell grid of width × height placed by `setup`.
    virtual ObjectMesh* createShapeMesh(float width, float height, const MeshSetup& setup) = 0;
    // Loads and caches the model under an invisible mesh named `name`.
    virtual void preloadMesh(const std::string& file, WNameId name) = 0;
    // Acceleration or velocity of every visible mesh.
    virtual void setAllMeshAcceleration(float x, float y, float z) = 0;
    virtual void setAllMeshVelocity(float x, float y, float z) = 0;

    // ---- one mesh ----
    // Current and target at once, or a change over frames (below 1: 1).
    virtual void setMeshValue(ObjectMesh& mesh, MeshValue which, float value) = 0;
    virtual void changeMeshValue(ObjectMesh& mesh, MeshValue which, float target,
                                 int32_t frames) = 0;
    // kind: 0 ambient, 1 diffuse, 2 emissive, 3 specular; material 0..3
    // (others are ignored). At once, or over frames.
    virtual void setMeshColor(ObjectMesh& mesh, int32_t kind, int32_t material, int32_t a,
                              int32_t r, int32_t g, int32_t b) = 0;
    virtual void changeMeshColor(ObjectMesh& mesh, int32_t kind, int32_t material, int32_t a,
                                 int32_t r, int32_t g, int32_t b, int32_t frames) = 0;
    // Zeroes one colour kind of material 0.
    virtual void clearMeshColor(ObjectMesh& mesh, int32_t kind) = 0;
    // The texture `file` on a material's stage (both 0..3; others ignored).
    virtual void setMeshTexture(ObjectMesh& mesh, int32_t material, int32_t stage,
                                const std::string& file) = 0;
    // The draw state of `preset` (1..10; others the plain state) with its
    // bump texture or texture matrix.
    virtual void setMeshDrawState(ObjectMesh& mesh, int32_t preset) = 0;
    // The shadow point of a shadow copy.
    virtual void setMeshShadowPoint(ObjectMesh& mesh, float x, float y, float z) = 0;
};

// The installed target; null while there is none.
SceneCommandTarget* sceneCommandTarget();
void setSceneCommandTarget(SceneCommandTarget* target);
