/*
 * Loads an X file into one merged model with faces sorted by material. Data passes through three
 * forms: bytes are checked, unpacked and parsed into a tree of XObject; the frames and meshes of
 * the tree are flattened into a Builder, with transforms applied; the Builder is then arranged
 * into the index, vertex and range lists of XModel. Counts from the file are checked against
 * limits or the numbers really present before they size or index anything, and a misfit in a mesh
 * or frame fails the whole load.
 */
#include "platform/gfx/x_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/gfx/gfx_math.h"
#include "platform/gfx/x_file_parse.h"

namespace platform::gfx {
namespace {

// Upper limit on the corners of a single polygon; readFaces() refuses a face that claims more.
constexpr uint32_t kMaxFaceCorners = 256;

// Reads numbers of one object in order, refusing to run past its end.
class NumberReader {
public:
    // Keeps a reference to the object's numbers, so the object must outlive the reader.
    explicit NumberReader(const XObject& object) : numbers_(object.numbers) {}

    bool real(float& v) {
        if (pos_ >= numbers_.size() || !std::isfinite(numbers_[pos_])) {
            return false;
        }
        v = static_cast<float>(numbers_[pos_++]);
        // Checked again after the narrowing, since a finite double such as 1e300 does not fit a
        // float.
        return std::isfinite(v);
    }
    // A whole number in 0..limit.
    bool count(uint32_t& v, uint64_t limit) {
        if (pos_ >= numbers_.size()) {
            return false;
        }
        const double d = numbers_[pos_++];
        // Written as !(d >= 0.0) so that NaN is refused along with negatives. The position has
        // already moved on, so a failed read cannot be retried. `limit` must fit 32 bits because
        // of the cast below.
        if (!(d >= 0.0) || d > static_cast<double>(limit) || d != std::floor(d)) {
            return false;
        }
        v = static_cast<uint32_t>(d);
        return true;
    }
    size_t left() const { return numbers_.size() - pos_; }

private:
    const std::vector<double>& numbers_;
    size_t pos_ = 0;
};

// The && chain fixes the reading order r, g, b, a and stops at the first failure. Without `alpha`
// just three numbers are consumed and c.a stays 1.
bool readColor(NumberReader& r, ColorValue& c, bool alpha) {
    c.a = 1.0f;
    return r.real(c.r) && r.real(c.g) && r.real(c.b) && (!alpha || r.real(c.a));
}

// Takes eleven numbers in file order: four of diffuse, the power, three of specular, three of
// emissive. A texture name is optional, and if several children give one, the last wins.
bool readMaterial(const XObject& object, XMaterial& out) {
    NumberReader r(object);
    Material& m = out.material;
    if (!readColor(r, m.diffuse, true) || !r.real(m.power) || !readColor(r, m.specular, false) ||
        !readColor(r, m.emissive, false)) {
        return false;
    }
    for (const XObject& child : object.children) {
        if ((child.type == "TextureFilename" || child.type == "TextureFileName") &&
            !child.strings.empty()) {
            out.textureFilename = child.strings.front();
        }
    }
    return true;
}

// The faces of one Mesh object as read from the file, each polygon a list of
// corners into the file's position array.
struct Polygon {
    uint32_t first = 0;  // into the corner array
    uint32_t count = 0;
};

// Reads a face count, then for each face its corner count and indices. The numbers 2, 3,0,1,2,
// 3,0,2,3 give faces {0, 3} and {3, 3} over the corners 0,1,2,0,2,3. `corners` is appended to, and
// each index is checked to be below vertexCount.
bool readFaces(NumberReader& r, uint32_t vertexCount, std::vector<Polygon>& faces,
               std::vector<uint32_t>& corners) {
    uint32_t faceCount = 0;
    // Each face takes at least four numbers: its corner count and three corners.
    if (!r.count(faceCount, std::min<uint64_t>(kMaxXFaces, r.left() / 4))) {
        return false;
    }
    faces.resize(faceCount);
    for (Polygon& face : faces) {
        uint32_t n = 0;
        if (!r.count(n, kMaxFaceCorners) || n < 3 || n > r.left()) {
            return false;
        }
        face.first = static_cast<uint32_t>(corners.size());
        face.count = n;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t index = 0;
            // With no vertices, vertexCount - 1 would wrap to the largest 32-bit number and let
            // any index through.
            if (vertexCount == 0 || !r.count(index, vertexCount - 1)) {
                return false;
            }
            corners.push_back(index);
        }
    }
    return true;
}

// The model being merged from all Mesh objects.
struct Builder {
    std::vector<MeshVertex> vertices;  // split by (position, normal)
    std::vector<uint32_t> triangles;   // three vertex indices each
    std::vector<uint32_t> attributes;  // material per triangle
    std::vector<XMaterial> materials;
    // Where material references are looked up; the objects must live as long as the builder is
    // used.
    const std::vector<XObject>* topLevel = nullptr;
};

// Searches depth first, each object before its children, and returns the first Material with that
// name. Branches deeper than kMaxDepth are treated as holding no match.
const XObject* findNamed(const std::vector<XObject>& objects, std::string_view name, int depth) {
    if (depth > kMaxDepth) {
        return nullptr;
    }
    for (const XObject& object : objects) {
        if (object.type == "Material" && object.name == name) {
            return &object;
        }
        if (const XObject* found = findNamed(object.children, name, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

// Adds one mesh to the builder, with positions and normals taken through `transform`. It first
// reads positions and faces, then the optional normals, texture coordinates and materials from the
// children, and finally emits split vertices and triangles. On false the builder may be half
// filled, so the caller must give up the load.
bool addMesh(const XObject& mesh, const Matrix& transform, Builder& b) {
    NumberReader r(mesh);
    uint32_t positionCount = 0;
    // Three numbers make a position, so a count above left() / 3 is refused before it can size the
    // vector.
    if (!r.count(positionCount, std::min<uint64_t>(kMaxXVertices, r.left() / 3))) {
        return false;
    }
    std::vector<Vector3> positions(positionCount);
    for (Vector3& p : positions) {
        if (!r.real(p.x) || !r.real(p.y) || !r.real(p.z)) {
            return false;
        }
    }
    std::vector<Polygon> faces;
    std::vector<uint32_t> corners;
    if (!readFaces(r, positionCount, faces, corners)) {
        return false;
    }

    std::vector<Vector3> normals;
    std::vector<uint32_t> normalCorners;
    std::vector<float> uvs;
    std::vector<uint32_t> faceMaterials(faces.size(), 0);
    // Face material numbers in the file start at 0 for each mesh; adding this base makes them
    // indices into the merged list.
    const uint32_t materialBase = static_cast<uint32_t>(b.materials.size());
    uint32_t materialCount = 0;
    for (const XObject& child : mesh.children) {
        NumberReader c(child);
        if (child.type == "MeshNormals") {
            uint32_t n = 0;
            if (!c.count(n, std::min<uint64_t>(kMaxXVertices, c.left() / 3))) {
                return false;
            }
            normals.resize(n);
            for (Vector3& v : normals) {
                if (!c.real(v.x) || !c.real(v.y) || !c.real(v.z)) {
                    return false;
                }
            }
            std::vector<Polygon> normalFaces;
            if (!readFaces(c, n, normalFaces, normalCorners) ||
                normalFaces.size() != faces.size()) {
                return false;
            }
            for (size_t f = 0; f < faces.size(); ++f) {
                // Equal corner counts per face let faces[f].first + k index `corners` and
                // `normalCorners` alike further down.
                if (normalFaces[f].count != faces[f].count) {
                    return false;
                }
            }
        } else if (child.type == "MeshTextureCoords") {
            uint32_t n = 0;
            // Texture coordinates belong to positions, not to face corners, so there must be
            // exactly one pair for each position.
            if (!c.count(n, kMaxXVertices) || n != positionCount) {
                return false;
            }
            uvs.resize(static_cast<size_t>(n) * 2);
            for (float& v : uvs) {
                if (!c.real(v)) {
                    return false;
                }
            }
        } else if (child.type == "MeshMaterialList") {
            uint32_t faceIndexCount = 0;
            if (!c.count(materialCount, 1u << 16) ||
                !c.count(faceIndexCount, std::min<uint64_t>(faces.size(), c.left()))) {
                return false;
            }
            for (uint32_t f = 0; f < faceIndexCount; ++f) {
                // The test for zero keeps materialCount - 1 from wrapping round.
                if (materialCount == 0 || !c.count(faceMaterials[f], materialCount - 1)) {
                    return false;
                }
            }
            // Fewer indices than faces: the last one holds for the rest.
            for (size_t f = faceIndexCount; f < faces.size() && faceIndexCount > 0; ++f) {
                // With indices 0, 1 and five faces, the faces get 0, 1, 1, 1, 1.
                faceMaterials[f] = faceMaterials[faceIndexCount - 1];
            }
            // Inline materials come first, then the referenced ones, and a face's number picks
            // from that order. Extra entries are ignored, but too few fail the mesh.
            std::vector<const XObject*> listed;
            for (const XObject& m : child.children) {
                if (m.type == "Material") {
                    listed.push_back(&m);
                }
            }
            for (std::string_view ref : child.references) {
                const XObject* m = findNamed(*b.topLevel, ref, 0);
                if (m == nullptr) {
                    return false;
                }
                listed.push_back(m);
            }
            if (listed.size() < materialCount) {
                return false;
            }
            for (uint32_t m = 0; m < materialCount; ++m) {
                XMaterial material;
                if (!readMaterial(*listed[m], material)) {
                    return false;
                }
                b.materials.push_back(std::move(material));
            }
        }
    }
    // The faces then all hold material number 0, which needs an entry to point to.
    if (materialCount == 0) {
        XMaterial white;
        white.material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        b.materials.push_back(white);
    }

    // One output vertex per (position, normal) pair the faces use.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> split;
    std::vector<uint32_t> polygon;
    // A cube corner used with three different normals becomes three vertices. Texture coordinates
    // need no part in the key because they follow from the position. The map lives for one mesh
    // only, so separate meshes never share vertices.
    for (size_t f = 0; f < faces.size(); ++f) {
        polygon.clear();
        for (uint32_t k = 0; k < faces[f].count; ++k) {
            const uint32_t p = corners[faces[f].first + k];
            // UINT32_MAX stands for a mesh without normals, which leaves one vertex per position.
            const uint32_t n = normals.empty() ? UINT32_MAX : normalCorners[faces[f].first + k];
            const auto [it, added] =
                split.try_emplace({p, n}, static_cast<uint32_t>(b.vertices.size()));
            if (added) {
                // The map already promised this index to the new vertex, so the only way not to
                // push it is to fail the load. The limit covers all meshes together.
                if (b.vertices.size() >= kMaxXVertices) {
                    return false;
                }
                MeshVertex v;
                const Vector3 at = transformCoord(positions[p], transform);
                v.x = at.x;
                v.y = at.y;
                v.z = at.z;
                if (n != UINT32_MAX) {
                    // Normalised after the transform, because a scale in the matrix changes the
                    // length.
                    const Vector3 dir = normalize(transformNormal(normals[n], transform));
                    v.nx = dir.x;
                    v.ny = dir.y;
                    v.nz = dir.z;
                }
                if (!uvs.empty()) {
                    v.u0 = uvs[static_cast<size_t>(p) * 2];
                    v.v0 = uvs[static_cast<size_t>(p) * 2 + 1];
                }
                b.vertices.push_back(v);
            }
            polygon.push_back(it->second);
        }
        // Polygons become fans around their first corner.
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            if (b.attributes.size() >= kMaxXFaces) {
                return false;
            }
            // Corners 0 to 4 give (0,1,2), (0,2,3) and (0,3,4), so n corners make n - 2 triangles.
            b.triangles.insert(b.triangles.end(), {polygon[0], polygon[k], polygon[k + 1]});
            b.attributes.push_back(materialBase + faceMaterials[f]);
        }
    }
    return true;
}

// Walks a frame and its nested frames, handing down the combined matrix as `parent`. Nesting
// beyond kMaxDepth fails the load, which also bounds the recursion.
bool addFrame(const XObject& frame, const Matrix& parent, Builder& b, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    Matrix local = identityMatrix();
    // The matrix is looked for in a pass of its own, so it applies to meshes and frames that stand
    // before it in the file too. Without one the frame keeps the identity.
    for (const XObject& child : frame.children) {
        if (child.type == "FrameTransformMatrix") {
            NumberReader r(child);
            for (float& v : local.m) {
                if (!r.real(v)) {
                    return false;
                }
            }
        }
    }
    const Matrix world = multiply(local, parent);
    for (const XObject& child : frame.children) {
        if ((child.type == "Mesh" && !addMesh(child, world, b)) ||
            (child.type == "Frame" && !addFrame(child, world, b, depth + 1))) {
            return false;
        }
    }
    return true;
}

// Sorts faces by material and gives each material its own contiguous block
// of vertices, in the order its faces first use them.
void arrange(Builder& b, XModel& out) {
    const size_t faceCount = b.attributes.size();
    std::vector<uint32_t> order(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f) {
        order[f] = f;
    }
    // Stability keeps the faces of one material in the order in which they were read.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t l, uint32_t r) { return b.attributes[l] < b.attributes[r]; });
    std::vector<uint32_t> remap(b.vertices.size(), UINT32_MAX);
    out.indices.reserve(faceCount * 3);
    for (uint32_t f = 0; f < faceCount; ++f) {
        const uint32_t face = order[f];
        const uint32_t attribute = b.attributes[face];
        if (out.ranges.empty() || out.ranges.back().attribId != attribute) {
            // A new range starts at sorted face f and at the current end of the vertex list; both
            // of its counts start at 0 and grow below.
            out.ranges.push_back({attribute, f, 0, static_cast<uint32_t>(out.vertices.size()), 0});
        }
        AttributeRange& range = out.ranges.back();
        ++range.faceCount;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = b.triangles[static_cast<size_t>(face) * 3 + k];
            // A vertex first placed for an earlier material is placed again.
            if (remap[v] == UINT32_MAX || remap[v] < range.vertexStart) {
                // If the current range starts at vertex 4 and remap[v] is 2, the copy belongs to
                // an earlier material, so v gets a second copy. This keeps each range's indices
                // inside its own vertex block.
                remap[v] = static_cast<uint32_t>(out.vertices.size());
                out.vertices.push_back(b.vertices[v]);
                ++range.vertexCount;
            }
            out.indices.push_back(remap[v]);
        }
    }
    out.materials = std::move(b.materials);
}

// Runs the stages of the load in order and puts a text in `reason` at the first that fails. `out`
// is touched only by arrange() at the end.
HRESULT readModel(const uint8_t* bytes, size_t size, XModel& out, std::string& reason) {
    if (bytes == nullptr || size < kXHeaderSize || std::memcmp(bytes, "xof ", 4) != 0) {
        reason = "no X file header";
        return kInvalidXFile;
    }
    // Bytes 8 to 11 name the format and bytes 12 to 15 the float size; bytes 4 to 7 are not looked
    // at.
    const std::string_view format(reinterpret_cast<const char*>(bytes) + 8, 4);
    const std::string_view floats(reinterpret_cast<const char*>(bytes) + 12, 4);
    const bool binary = format == "bin " || format == "bzip";
    const bool packed = format == "tzip" || format == "bzip";
    if ((!binary && format != "txt " && format != "tzip") || (floats != "0032" && floats != "0064")) {
        reason = "unknown format \"" + std::string(format) + "\" with float size \"" + std::string(floats) + "\"";
        return kInvalidXFile;
    }
    std::span<const uint8_t> body(bytes + kXHeaderSize, size - kXHeaderSize);
    // Declared outside the branch because `body` becomes a view of it and is still read by the
    // parser.
    std::vector<uint8_t> unpacked;
    if (packed) {
        if (!unpackXBody(body, unpacked)) {
            reason = "the compressed body does not unpack";
            return kInvalidXFile;
        }
        body = unpacked;
    }
    std::vector<XObject> objects;
    if (!parseXBody(body, binary, floats == "0064", objects)) {
        reason = std::string(binary ? "binary" : "text") + " body does not parse";
        return kInvalidXFile;
    }
    Builder b;
    // `objects` is complete by now and must not change while the builder points at it.
    b.topLevel = &objects;
    for (const XObject& object : objects) {
        // Other top-level objects are passed over here; materials among them are reached through
        // references from a mesh.
        if ((object.type == "Mesh" && !addMesh(object, identityMatrix(), b)) ||
            (object.type == "Frame" && !addFrame(object, identityMatrix(), b, 0))) {
            reason = "a " + std::string(object.type) + " holds data that does not fit its counts";
            return kInvalidXFile;
        }
    }
    if (b.attributes.empty()) {
        reason = "no mesh with faces";
        return kInvalidXFile;
    }
    arrange(b, out);
    return S_OK;
}

}  // namespace

// Leaves either a complete model or an empty one: `out` is reset first, and again on failure.
// `reason` may be null and is written only on failure.
HRESULT loadXModel(const void* data, size_t size, XModel& out, std::string* reason) {
    out = XModel{};
    std::string why;
    const HRESULT hr = readModel(static_cast<const uint8_t*>(data), size, out, why);
    if (FAILED(hr)) {
        out = XModel{};
        if (reason != nullptr) {
            *reason = std::move(why);
        }
    }
    return hr;
}

}  // namespace platform::gfx
