#pragma once
// The global script functions of meshes and water (script_meshes.cpp);
// script_functions.def names them.
//
// The mesh functions act on the current object's first mesh (`mesh_`):
// loaded X-file models of the pack "mesh" and generated grids attach there,
// replacing (and vanishing) the mesh before. Without an object or a mesh
// they do nothing and answer 0. Material, stage and slot indexes outside
// 0 to 3 are ignored, and so are names the texture packs lack. The water
// functions act on the water manager. Units: positions in world units,
// angles in degrees, colours 0 to 255. Main thread only.

#include <cstdint>

#include "Src/script/script_binding.h"

namespace script::meshes {

void createMesh(ScriptValue name, float x, float y, float z);
void preloadMesh(ScriptValue name);
void createShapeMesh(float x, float y, float z, float width, float height);
void createNamedShapeMesh(float x, float y, float z, float width, float height,
                          ScriptValue name);
void createMultiShapeMesh(float x, float y, float z, float width, float height, int32_t columns,
                          int32_t rows, int32_t flags);
void setEffectFlagShadow(float a, float b, float c);

float getMeshX();
float getMeshY();
float getMeshZ();
void setMeshX(float value);
void setMeshY(float value);
void setMeshZ(float value);
void setMeshSpeed(float x, float y, float z);
void setMaxPosition(float x, float y, float z);
void setMinPosition(float x, float y, float z);
void setRotateMesh(float x, float y, float z);
void setRotateSpeedMesh(float x, float y, float z);
void setSyncMesh(int32_t on);
void setShader(ScriptValue name);
void setRandomVertexColor();
void setRandomVertexColorRepeat(int32_t periodX, int32_t periodY, int32_t periodZ);
void setEffectFlagTransparent();
void setEffectFlagTransparentWithShadow();
void setEffectFlagNoShadowMap();
void setEffectFlagNoFog();
void setEffectFlagWater();
void setMeshMaterialTexture(ScriptValue name, int32_t material, int32_t stage);
void setMeshTexture(ScriptValue name, int32_t stage);
void setMeshAmbient(int32_t material, float a, float r, float g, float b);
void setMeshDiffuse(int32_t material, float a, float r, float g, float b);
void setMeshEmissive(int32_t material, float a, float r, float g, float b);
void setMeshSpecular(int32_t material, float a, float r, float g, float b);
void setMeshDrawState(int32_t kind, float param);
void setMeshMaterialDrawState(int32_t material, int32_t kind, float param);

void createWaterMesh(int32_t textureSet, float x, float y, float z, float width, float depth,
                     float sixth);
void destroyWaterMesh();
void setWaterTexture(int32_t index, ScriptValue name);
void setEnvMapTexture(int32_t index, ScriptValue name);
void setWaterLightDirection(float x, float y, float z);
void setWaterMaterial(float red, float green, float blue, float power);
void setWaterPointLight(float x, float y, float z, float range);

}  // namespace script::meshes
