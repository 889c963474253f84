#pragma once
// The scene and mesh commands' target (SceneCommandTarget of the runtime)
// over the Direct3D object's camera, fog, lights and bump vector, the mesh
// manager, the texture manager and the effect cache. Each operation reads
// the managers' global pointers at its call and does nothing while the one
// it needs is missing. Main thread only.

#include "Src/runtime/command_targets.h"
#include "Src/runtime/scene_commands.h"

class SceneCommands final : public SceneCommandTarget {
public:
    void setCamera(CameraVector v, float x, float y, float z) override;
    void changeCamera(CameraVector v, int32_t frames, float x, float y, float z) override;
    void setCameraSpeed(CameraVector v, float x, float y, float z) override;
    void changeCameraSpeed(CameraVector v, float x, float y, float z, int32_t frames) override;
    void setPlainShadowPoint(float x, float y, float z) override;

    void setFog(uint32_t colour, float start, float end) override;
    void changeFog(uint32_t colour, float start, float end, int32_t frames) override;
    void setDirectionalLight(float a, float r, float g, float b, float x, float y,
                             float z) override;
    void changeDirectionalLight(float a, float r, float g, float b, float x, float y, float z,
                                int32_t frames) override;
    void setPointLight(float a, float r, float g, float b, float x, float y, float z,
                       float range) override;
    void setAmbientLight(float a, float r, float g, float b, int32_t second) override;
    void changeAmbientLight(int32_t frames, float a, float r, float g, float b,
                            int32_t second) override;
    void setBumpVector(float x, float y, float z) override;
    void changeBumpVector(float x, float y, float z, int32_t frames) override;
    void setBackgroundColor(int32_t r, int32_t g, int32_t b) override;
    void loadShader(const std::string& file) override;

    ObjectMesh* createMesh(const std::string& file, const MeshSetup& setup) override;
    ObjectMesh* createShapeMesh(float width, float height, const MeshSetup& setup) override;
    void preloadMesh(const std::string& file, WNameId name) override;
    void setAllMeshAcceleration(float x, float y, float z) override;
    void setAllMeshVelocity(float x, float y, float z) override;

    void setMeshValue(ObjectMesh& mesh, MeshValue which, float value) override;
    void changeMeshValue(ObjectMesh& mesh, MeshValue which, float target, int32_t frames) override;
    void setMeshColor(ObjectMesh& mesh, int32_t kind, int32_t material, int32_t a, int32_t r,
                      int32_t g, int32_t b) override;
    void changeMeshColor(ObjectMesh& mesh, int32_t kind, int32_t material, int32_t a, int32_t r,
                         int32_t g, int32_t b, int32_t frames) override;
    void clearMeshColor(ObjectMesh& mesh, int32_t kind) override;
    void setMeshTexture(ObjectMesh& mesh, int32_t material, int32_t stage,
                        const std::string& file) override;
    void setMeshDrawState(ObjectMesh& mesh, int32_t preset) override;
    void setMeshShadowPoint(ObjectMesh& mesh, float x, float y, float z) override;
};

// The documents' render words (RenderControl of the runtime): the fog
// switch, the bump modes, the meshes and full draw (render target 1's
// preview over the whole screen, or back in its corner, and the default
// projection again).
class RenderLink final : public RenderControl {
public:
    void setFogEnabled(int32_t on) override;
    void clearBumpModes() override;
    void removeVisibleMeshes() override;
    void destroyAllMeshes() override;
    void setFullDraw(int32_t on) override;
};
