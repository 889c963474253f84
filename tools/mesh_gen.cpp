/*
 * Builds box and grid meshes as flat lists of doubles and writes four of them as X files. Each
 * model function opens the Mesh object, writes positions and faces, then passes the writer to
 * `finishMesh`, which adds the remaining sections and closes the object. The face lists carry
 * their own count as first element, while the other counts are computed when written.
 * `writeDemoMeshes` chooses the text or binary form of each model and stops at the first failed
 * write.
 */
#include "tools/mesh_gen.h"

#include <cstdint>
#include <vector>

#include "platform/os/file_system.h"

namespace mesh_gen {

using vellis_tools::XFileWriter;

namespace {

struct Axis {
    double x, y, z;
};

// Normals, texture coordinates and the material list, after the Mesh
// object's positions and faces; closes the Mesh object.
void finishMesh(XFileWriter& w, const std::vector<double>& normals,
                const std::vector<double>& normalFaces, const std::vector<double>& uv,
                const std::vector<double>& faceMaterials, const std::vector<Material>& materials) {
    // `faceMaterials` holds one entry per triangle, so its length is the face count the material
    // list needs.
    const auto faces = static_cast<double>(faceMaterials.size());
    // Three doubles make a normal: a box passes 18 values, written as a count of 6.
    w.open("MeshNormals").ints({static_cast<double>(normals.size() / 3)}).floats(normals);
    // No count is written here because `normalFaces` already begins with it.
    w.ints(normalFaces).close();
    w.open("MeshTextureCoords").ints({static_cast<double>(uv.size() / 2)}).floats(uv).close();
    w.open("MeshMaterialList").ints({static_cast<double>(materials.size()), faces});
    w.ints(faceMaterials);
    for (const Material& m : materials) {
        w.open("Material").floats({m.r, m.g, m.b, m.a}).floats({m.power});
        w.floats({m.specular, m.specular, m.specular}).floats({m.emissive, m.emissive, m.emissive});
        if (!m.texture.empty()) {
            w.open("TextureFilename").string(m.texture).close();
        }
        w.close();
    }
    // The first close ends the material list, the second the Mesh object that the caller opened.
    w.close().close();
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    if (!platform::os::writeFileAtomic(path, bytes)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

XFileWriter boxModel(const Box& box, const std::vector<Material>& materials) {
    struct Face {
        Axis normal, u, v;  // u × v points inwards for a clockwise quad
        // Full edge lengths, used for texture repeats, whereas `u` and `v` reach only from the
        // centre to an edge.
        double uSize, vSize;
        bool cap;
    };
    const double w = box.w / 2, h = box.h / 2, d = box.d / 2;
    // Row order fixes the vertex and normal numbering: face f owns vertices 4f to 4f + 3 and
    // normal f.
    const Face faces[] = {
        {{0, 0, -1}, {w, 0, 0}, {0, h, 0}, box.w, box.h, false},
        {{0, 0, 1}, {-w, 0, 0}, {0, h, 0}, box.w, box.h, false},
        {{-1, 0, 0}, {0, 0, -d}, {0, h, 0}, box.d, box.h, false},
        {{1, 0, 0}, {0, 0, d}, {0, h, 0}, box.d, box.h, false},
        {{0, 1, 0}, {w, 0, 0}, {0, 0, d}, box.w, box.d, true},
        {{0, -1, 0}, {w, 0, 0}, {0, 0, -d}, box.w, box.d, true},
    };
    const Axis half{w, h, d};
    std::vector<double> positions;
    // Braces make this one element, the triangle count 12; parentheses would make twelve zeros.
    // `normalFaces` starts the same way.
    std::vector<double> triangles{12};
    std::vector<double> normals;
    std::vector<double> normalFaces{12};
    std::vector<double> uv;
    std::vector<double> faceMaterials;
    for (int f = 0; f < 6; ++f) {
        const Face& face = faces[f];
        // The face's centre, the box standing on y = 0.
        const Axis c{face.normal.x * half.x, face.normal.y * half.y + h, face.normal.z * half.z};
        // Repeats along each edge: a 3-unit edge with a tile of 1.5 gives 2.
        const double us = face.uSize / box.tile, vs = face.vSize / box.tile;
        // The corner order sets the winding. With u to the right and v up it runs lower left,
        // upper left, upper right, lower right; reordering it would turn the faces inside out.
        for (const auto& [a, b] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
            positions.insert(positions.end(), {c.x + a * face.u.x + b * face.v.x,
                                               c.y + a * face.u.y + b * face.v.y,
                                               c.z + a * face.u.z + b * face.v.z});
            // Maps a from -1..1 to 0..us, and b the other way round, so the +v edge gets texture
            // coordinate 0.
            uv.insert(uv.end(), {(a + 1) / 2.0 * us, (1 - b) / 2.0 * vs});
        }
        const double o = 4.0 * f;
        const auto n = static_cast<double>(f);
        // Each leading 3 is a corner count. For face 2, o is 8, giving triangles 8, 9, 10 and 8,
        // 10, 11.
        triangles.insert(triangles.end(), {3, o, o + 1, o + 2, 3, o, o + 2, o + 3});
        normals.insert(normals.end(), {face.normal.x, face.normal.y, face.normal.z});
        normalFaces.insert(normalFaces.end(), {3, n, n, n, 3, n, n, n});
        const int material = face.cap ? box.capMaterial : box.sideMaterial;
        // Two entries, one per triangle of the quad. The index is written as given, so it must
        // name an entry of `materials`.
        faceMaterials.insert(faceMaterials.end(), 2, static_cast<double>(material));
    }
    XFileWriter out;
    // 24 is six faces of four corners; corners are not shared between faces.
    out.open("Mesh").ints({24}).floats(positions).ints(triangles);
    finishMesh(out, normals, normalFaces, uv, faceMaterials, materials);
    return out;
}

XFileWriter gridModel(double width, double depth, double zStart, int columns, int rows,
                      double tile, const Material& material) {
    std::vector<double> positions;
    std::vector<double> uv;
    // Both loops include the last line, so 8 × 16 cells give 9 × 17 = 153 vertices. `columns` and
    // `rows` must be at least 1, since both are divisors.
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            // `width * i` is already a double, so no fraction is lost: width 48 with 8 columns
            // steps by 6 from -24 to 24.
            const double x = -width / 2 + width * i / columns;
            const double z = zStart + depth * j / rows;
            positions.insert(positions.end(), {x, 0.0, z});
            uv.insert(uv.end(), {(x + width / 2) / tile, (z - zStart) / tile});
        }
    }
    const int faces = 2 * columns * rows;
    std::vector<double> triangles{static_cast<double>(faces)};
    std::vector<double> normalFaces{static_cast<double>(faces)};
    const int stride = columns + 1;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // Corners a (i, j), b (i, j + 1), c (i + 1, j + 1), d (i + 1, j):
            // clockwise seen from above.
            const double a = j * stride + i, b = a + stride, c = b + 1, d = a + 1;
            triangles.insert(triangles.end(), {3, a, b, c, 3, a, c, d});
            // All corners point at normal 0, the single upward one passed to `finishMesh`.
            normalFaces.insert(normalFaces.end(), {3, 0, 0, 0, 3, 0, 0, 0});
        }
    }
    const auto vertices = static_cast<double>((columns + 1) * (rows + 1));
    XFileWriter out;
    out.open("Mesh").ints({vertices}).floats(positions).ints(triangles);
    finishMesh(out, {0, 1, 0}, normalFaces, uv, std::vector<double>(faces, 0.0), {material});
    return out;
}

bool writeDemoMeshes(const std::string& folder, std::string& error) {
    const std::string base = folder + "/";
    // The floor of the stage's fly-through: 48 × 96 units in 8 × 16 cells,
    // the checker every 6 units, dim under the fog.
    const Material ground{0.22, 0.26, 0.42, 1.0, 8.0, 0.1, 0.0, "demo_checker.bmp"};
    // Pillars of pale stone, 1.4 × 8 × 1.4.
    const Material stone{0.55, 0.5, 0.45, 1.0, 24.0, 0.25, 0.0, "rectwhite.bmp"};
    // A block of two materials: bright sides, darker caps.
    const Material amber{0.9, 0.55, 0.2, 1.0, 16.0, 0.5, 0.05, "halfrect.dds"};
    // Second in the block's material list, hence the `capMaterial` of 1 there.
    const Material caps{0.35, 0.3, 0.45, 1.0, 0.0, 0.0, 0.0, ""};
    // The slab the bump material goes on: 6 × 0.3 × 6.
    const Material slab{0.6, 0.6, 0.7, 1.0, 32.0, 0.4, 0.0, "ring.png"};
    // `&&` stops at the first failure, leaving `error` about that file; files written before it
    // stay in the folder.
    return write(base + "ground.x", gridModel(48, 96, -16, 8, 16, 6, ground).text(), error) &&
           write(base + "pillar.x", boxModel({1.4, 8, 1.4, 1.4, 0, 0}, {stone}).binary(), error) &&
           write(base + "block.x", boxModel({3, 3, 3, 1.5, 0, 1}, {amber, caps}).binary(true),
                 error) &&
           write(base + "slab.x",
                 boxModel({6, 0.3, 6, 3, 0, 0}, {slab}).text(/*compressed=*/true), error);
}

}  // namespace mesh_gen
