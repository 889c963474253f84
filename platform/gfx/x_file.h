#pragma once
// X-file models in memory, read into the lit-mesh vertex format (0x252) the
// mesh layer draws.
//
// Both encodings ("txt " and "bin ", 32- or 64-bit floats) and their
// compressed forms ("tzip", "bzip": a 32-bit unpacked size, then blocks of
// 16-bit unpacked and packed sizes, "CK" and deflate data) are read. Every
// frame's meshes are merged into one model with the frame transforms
// applied; normals, texture coordinates, material lists and materials with
// their texture file names are kept.
//
// The result is already in drawing order: faces sorted by material, and each
// material's faces using one contiguous block of vertices of its own (a
// vertex two materials share is duplicated), described by one attribute
// range per material that has faces.
//
// Every count and index in the file is checked against the bytes given and
// against the other counts before anything is allocated or read: a file that
// lies about itself is refused with kInvalidXFile, never read past its end.
// Pure functions without state; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/hresult.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

// "Not an X file the reader can trust".
constexpr HRESULT kInvalidXFile = D3DXERR_INVALIDDATA;

// Largest model the reader builds: vertices after splitting and triangles
// after fanning polygons. Larger files are refused as invalid.
constexpr uint32_t kMaxXVertices = 1u << 20;
constexpr uint32_t kMaxXFaces = 1u << 20;

// One vertex of format 0x252 (position, normal, diffuse, two texture
// coordinate sets), 44 bytes as the vertex buffers hold it.
struct MeshVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    uint32_t diffuse = 0;
    float u0 = 0.0f, v0 = 0.0f;
    float u1 = 0.0f, v1 = 0.0f;
    friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};
static_assert(sizeof(MeshVertex) == 44);

// The faces of one material: faces faceStart.. and the vertices they use,
// vertexStart..vertexStart + vertexCount - 1.
struct AttributeRange {
    uint32_t attribId = 0;
    uint32_t faceStart = 0;
    uint32_t faceCount = 0;
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    friend bool operator==(const AttributeRange&, const AttributeRange&) = default;
};

struct XMaterial {
    Material material;
    std::string textureFilename;  // empty when the material names no texture
};

// A model as read: vertices carry the file's positions, normals and first
// texture coordinates (diffuse 0, second set 0, as a clone into 0x252 gives).
// `indices` holds three per face; `ranges` one per material with faces, in
// material order; `materials` every material of the file's material lists
// (one white material when the file has none).
struct XModel {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<AttributeRange> ranges;
    std::vector<XMaterial> materials;
};

// Reads a whole file; `out` is left empty on failure, and `reason` (when
// given) says in English why the file was rejected.
HRESULT loadXModel(const void* data, size_t size, XModel& out, std::string* reason = nullptr);

}  // namespace platform::gfx
