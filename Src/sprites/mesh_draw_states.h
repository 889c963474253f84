#pragma once
// The draw-state tables of the mesh commands and the mesh script functions:
// each maps a kind number to the renderer draw state a mesh takes, the
// generated bump textures it shows and whether the reflection texture
// matrix is set. The tables are data (mesh_draw_states.cpp); one routine
// applies a row.
//
// Bump textures are found by name in the texture manager and made there on
// first use, so every table that names "_bumptexture4" shares one texture:
// the first use in a run decides its size, wave kind and (for the rows whose
// mode comes from the parameter) its bump mode. Main thread only.

#include <cstdint>
#include <span>

#include "platform/gfx/gfx_types.h"

class Mesh;

// How a row sets the bump mode of its texture.
enum class BumpModeRule : uint8_t {
    Keep,        // never
    Fixed,       // to `mode`, whether the texture was found or made
    FromParam,   // to the parameter truncated toward zero, when made
};

struct BumpTextureUse {
    const char* name;
    int32_t side;  // square, in texels
    unsigned waveKind;
    int32_t stage;  // of material 0
    BumpModeRule rule;
    int32_t mode;
};

struct MeshDrawState {
    int32_t kind;
    int32_t state;
    bool textureMatrix;
    std::span<const BumpTextureUse> bumps;
};

struct MeshDrawStateTable {
    std::span<const MeshDrawState> rows;
    int32_t otherState;  // the state of a kind without a row
};

// `setmeshdrawstate` of the bullet documents.
extern const MeshDrawStateTable kCommandDrawStates;
// SetMeshDrawState and SetMeshMaterialDrawState of the scripts.
extern const MeshDrawStateTable kScriptDrawStates;
extern const MeshDrawStateTable kScriptMaterialDrawStates;

// The row of `kind`: its bump textures (when the texture manager is up)
// and the texture matrix (when the Direct3D object is), then the state.
void applyMeshDrawState(Mesh& mesh, const MeshDrawStateTable& table, int32_t kind, float param);

// The texture coordinates' matrix of the reflection states: rows (1, 0, 0),
// (0, 1, 0), (1, -1, 1), (0, 0, 0) and the fourth column (0, 0, 0, 1).
platform::gfx::Matrix reflectionTextureMatrix();
