/*
 * Turns a kind number into a mesh's draw state by way of constant tables, and applies the matching
 * row. The caller picks one of three tables; applyMeshDrawState scans it for the kind, puts the
 * row's bump textures on material 0, sets the texture matrix where the row asks for it and stores
 * the state last. The textures live in the shared texture manager, so what one call creates there
 * is found again by later calls and other meshes.
 */
#include "Src/sprites/mesh_draw_states.h"

#include <array>
#include <memory>

#include "Src/bulletml/evaluation_context.h"
#include "Src/core/name_id.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/sprites/mesh.h"

namespace {

using R = BumpModeRule;

// ---- bump textures -------------------------------------------------------------------------

constexpr BumpTextureUse kBump4[] = {{"_bumptexture4", 32, 1, 0, R::Keep, 0}};
constexpr BumpTextureUse kBump7[] = {{"_bumptexture7", 32, 2, 0, R::Fixed, 0}};
constexpr BumpTextureUse kBump9[] = {{"_bumptexture9", 32, 3, 0, R::Fixed, 1}};
constexpr BumpTextureUse kBump10[] = {{"_bumptexture10", 32, 2, 0, R::Fixed, 2}};

// All three rows name the same texture, so the order of use matters: if kind 8 runs first it makes
// a 32-texel texture, and kind 4 then gets that one, not 256 texels.
constexpr BumpTextureUse kScriptBump4Large[] = {{"_bumptexture4", 256, 1, 0, R::FromParam, 0}};
constexpr BumpTextureUse kScriptBump4[] = {{"_bumptexture4", 32, 1, 0, R::FromParam, 0}};
constexpr BumpTextureUse kScriptBump4Fine[] = {{"_bumptexture4", 32, 3, 0, R::FromParam, 0}};
// Fills stages 0 and 2 and leaves stage 1 as it was.
constexpr BumpTextureUse kScriptBump10[] = {{"_bumptexture10_0", 128, 1, 0, R::FromParam, 0},
                                            {"_bumptexture10_2", 128, 1, 2, R::FromParam, 0}};

constexpr std::span<const BumpTextureUse> kNone{};

// ---- the tables ----------------------------------------------------------------------------

// The material table; the bullet documents know its first ten rows.
constexpr std::array<MeshDrawState, 13> kMaterialRows{{
    {1, 4, false, kNone},
    {2, 2, false, kNone},
    {3, 10, false, kNone},
    {4, 11, false, kBump4},
    {5, 13, true, kNone},
    {6, 14, true, kNone},
    {7, 17, false, kBump7},
    {8, 18, false, kNone},
    {9, 17, false, kBump9},
    {10, 17, false, kBump10},
    {11, 19, true, kNone},
    {15, 20, true, kNone},
    {16, 21, false, kNone},
}};
// Cuts the table by position, not by kind: the prefix ends at kind 10, so a row inserted above it
// would push kind 10 out of the command table.
constexpr size_t kCommandRows = 10;

constexpr std::array<MeshDrawState, 18> kScriptRows{{
    {1, 4, false, kNone},
    {2, 2, false, kNone},
    {3, 10, false, kNone},
    {4, 11, false, kScriptBump4Large},
    {5, 13, true, kNone},
    {6, 14, true, kNone},
    {7, 1, false, kNone},
    {8, 22, false, kScriptBump4},
    {9, 22, false, kScriptBump4Fine},
    {10, 17, false, kScriptBump10},
    {11, 14, true, kNone},
    {12, 19, true, kNone},
    {13, 23, false, kNone},
    {14, 24, true, kNone},
    {15, 20, true, kNone},
    {16, 21, false, kNone},
    {18, 25, false, kNone},
    {28, 26, false, kScriptBump4},
}};

// The named texture, made on first use; `made` tells which.
std::shared_ptr<Texture> bumpTexture(const BumpTextureUse& use, bool& made) {
    std::shared_ptr<Texture> texture = textureManager->findByName(use.name);
    // Set before the creation is tried, so it is also true when that fails; the caller tests the
    // texture first.
    made = !texture;
    if (made) {
        texture = textureManager->createWaveTexture(use.side, use.side, use.waveKind);
        if (texture) {
            texture->setNameId(NameId::intern(use.name));
        }
    }
    return texture;
}

}  // namespace

// A kind without a row takes the second value: 17 gives state 1 here but 3 from the script table.
const MeshDrawStateTable kCommandDrawStates{std::span(kMaterialRows).first(kCommandRows), 1};
const MeshDrawStateTable kScriptDrawStates{kScriptRows, 3};
const MeshDrawStateTable kScriptMaterialDrawStates{kMaterialRows, 1};

platform::gfx::Matrix reflectionTextureMatrix() {
    platform::gfx::Matrix m;
    // With row vectors the third coordinate shifts the other two: (0.25, 0.5, 1) becomes (1.25,
    // -0.5, 1).
    m.m = {1, 0, 0, 0, 0, 1, 0, 0, 1, -1, 1, 0, 0, 0, 0, 1};
    return m;
}

void applyMeshDrawState(Mesh& mesh, const MeshDrawStateTable& table, int32_t kind, float param) {
    const MeshDrawState* row = nullptr;
    for (const MeshDrawState& candidate : table.rows) {
        if (candidate.kind == kind) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) {
        // An unknown kind changes the state alone; textures set by an earlier call stay on the
        // mesh.
        mesh.drawState_ = table.otherState;
        return;
    }
    if (textureManager != nullptr) {
        for (const BumpTextureUse& use : row->bumps) {
            bool made = false;
            std::shared_ptr<Texture> texture = bumpTexture(use, made);
            if (!texture) {
                continue;
            }
            if (use.rule == R::Fixed) {
                texture->bumpMode_ = use.mode;
            } else if (use.rule == R::FromParam && made) {
                // A parameter of 1.9 gives mode 1. A texture that was found keeps its mode,
                // because other meshes may show it.
                texture->bumpMode_ = truncateToInt32(param);
            }
            mesh.setMaterialTexture(0, use.stage, std::move(texture));
        }
    }
    if (row->textureMatrix && d3dObject != nullptr) {
        d3dObject->setTextureMatrix(reflectionTextureMatrix());
    }
    mesh.drawState_ = row->state;
}
